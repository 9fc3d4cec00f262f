/* Expanding one block of the payload archive, with the setup's notice when it fails. */
#include "payload/payload.h"
#include "product/identity.h"
#include "setup/setup.h"

int ExpandBlob(const unsigned char *source, uint32_t storedSize,
               unsigned char *destination, uint32_t expandedSize)
{
    if (ExpandBlock(source, storedSize, destination, expandedSize) == BLOCK_EXPANDED)
        return 1;
    Prompt(MB_OK | MB_ICONEXCLAMATION, NOT_EXPANDED_NOTICE);
    return 0;
}
