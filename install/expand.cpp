/* Expanding one block of the payload archive, with the setup's notice when it fails. */
#include "core/core.h"
#include "core/identity.h"
#include "install/payload.h"

int ExpandBlobInPieces(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize,
                       unsigned char *window, uint32_t windowSize, BlockSink sink,
                       void *context)
{
    int result = InflateBlockInPieces(source, storedSize, expandedSize, window, windowSize,
                                      sink, context);
    // A sink that refuses a piece gives BLOCK_NOT_TAKEN, which passes without a notice here:
    // WriteEntryFile turns it into the disk space reason of its own question.
    if (result == BLOCK_DAMAGED)
        Prompt(MB_OK | MB_ICONEXCLAMATION, NOT_EXPANDED_NOTICE);
    return result;
}

int ExpandBlob(const unsigned char *source, uint32_t storedSize,
               unsigned char *destination, uint32_t expandedSize)
{
    // The destination is a window as large as the whole block, so no sink has to empty it.
    return ExpandBlobInPieces(source, storedSize, expandedSize, destination, expandedSize, NULL,
                              NULL) == BLOCK_EXPANDED;
}
