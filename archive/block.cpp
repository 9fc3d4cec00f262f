/* Inflating one block of the payload archive, whole or in pieces, without Win32. */
#include <string.h>
#include <zlib.h>

#include "archive/archive.h"

int InflateBlockInPieces(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize,
                         unsigned char *window, uint32_t windowSize, BlockSink sink,
                         void *context)
{
    /* equal lengths mean a stored block, even when its bytes would pass for a zlib stream */
    if (storedSize == expandedSize) {
        if (!sink) {
            if (expandedSize)
                memcpy(window, source, expandedSize);
            return BLOCK_EXPANDED;
        }
        /* handed over where it lies in the archive: no copy, no buffer of its size */
        for (uint32_t done = 0; done < expandedSize;) {
            uint32_t piece = expandedSize - done < windowSize ? expandedSize - done : windowSize;
            if (!sink(context, source + done, piece))
                return BLOCK_NOT_TAKEN;
            done += piece;
        }
        return BLOCK_EXPANDED;
    }

    z_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.next_in = (Bytef *)source;
    stream.avail_in = storedSize;
    if (inflateInit(&stream) != Z_OK)
        return BLOCK_DAMAGED;
    int result = BLOCK_DAMAGED;
    uint32_t left = expandedSize; /* bytes the stream still owes */
    uint32_t filled = 0;          /* bytes of window not yet handed over */
    for (;;) {
        int status;
        uint32_t room = windowSize - filled < left ? windowSize - filled : left;
        if (room) {
            stream.next_out = window + filled;
            stream.avail_out = room;
            status = inflate(&stream, Z_NO_FLUSH);
            filled += room - stream.avail_out;
            left -= room - stream.avail_out;
        } else {
            /* everything recorded is out: the stream may only end now, with nothing more */
            unsigned char spare;
            stream.next_out = &spare;
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0)
                break;
        }
        int ended = status == Z_STREAM_END;
        /* a stream that ends short of its size is damaged */
        if (ended && left)
            break;
        /* a full window goes while more is owed; the last piece only once the stream has
           ended where it should, so that a stream too long or with a wrong check value
           hands over no more than its full windows */
        if (sink && filled && ((filled == windowSize && left) || ended)) {
            if (!sink(context, window, filled)) {
                result = BLOCK_NOT_TAKEN;
                break;
            }
            filled = 0;
        }
        if (ended) {
            result = BLOCK_EXPANDED;
            break;
        }
        /* Z_BUF_ERROR here is a stream cut short: no input left and no end */
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return result;
}

int InflateBlock(const unsigned char *source, uint32_t storedSize, unsigned char *destination,
                 uint32_t expandedSize)
{
    return InflateBlockInPieces(source, storedSize, expandedSize, destination, expandedSize,
                                NULL, NULL);
}
