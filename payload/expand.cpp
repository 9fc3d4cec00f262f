/* Expanding one block of the payload archive. */
#include <string.h>
#include <zlib.h>

#include "payload/payload.h"
#include "product/identity.h"
#include "setup/setup.h"

int ExpandBlob(const unsigned char *source, uint32_t storedSize,
               unsigned char *destination, uint32_t expandedSize)
{
    /* equal lengths mean a stored block, even when its bytes would pass for a zlib stream */
    if (storedSize == expandedSize) {
        memcpy(destination, source, expandedSize);
        return 1;
    }
    uLongf length = expandedSize;
    /* a stream that ends short of expandedSize would leave the rest of the buffer undefined */
    if (uncompress(destination, &length, source, storedSize) == Z_OK && length == expandedSize)
        return 1;
    Prompt(MB_OK | MB_ICONEXCLAMATION, NOT_EXPANDED_NOTICE);
    return 0;
}
