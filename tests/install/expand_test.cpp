/* Expanding one block: stored or zlib, and the notice for every block zlib refuses. */
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "install/payload.h"
#include "tests/archive/archivetest.h"
#include "tests/support/testsupport.h"

namespace {

Bytes Compressed(const std::string &text)
{
    uLongf length = compressBound((uLong)text.size());
    Bytes stream(length);
    compress2(stream.data(), &length, (const Bytef *)text.data(), (uLong)text.size(), 9);
    stream.resize(length);
    return stream;
}

struct ExpandCase {
    const char *what;
    Bytes block;
    uint32_t storedSize;
    uint32_t expandedSize;
    const char *expected; /* nullptr: refused with the notice */
};

TEST(ExpandBlob, StoredOrZlibAndEveryRefusal)
{
    const std::string text = "Arbolix 1.60 Arbolix 1.60 Arbolix 1.60 Arbolix 1.60";
    const Bytes stream = Compressed(text);
    /* a valid zlib stream of the text, taken as it is when its lengths are equal */
    const std::string streamBytes(stream.begin(), stream.end());
    Bytes wrongCheck = stream;
    wrongCheck.back() ^= 1;
    Bytes damaged = stream;
    damaged[2] ^= 0xFF;
    const ExpandCase cases[] = {
        {"stored", ToBytes("plain bytes"), 11, 11, "plain bytes"},
        {"stored bytes that form a valid zlib stream are copied", stream,
         (uint32_t)stream.size(), (uint32_t)stream.size(), streamBytes.c_str()},
        {"compressed", stream, (uint32_t)stream.size(), (uint32_t)text.size(), text.c_str()},
        {"empty", Bytes(), 0, 0, ""},
        {"storedSize 0 with an expanded size", stream, 0, 5, nullptr},
        {"wrong Adler-32", wrongCheck, (uint32_t)stream.size(), (uint32_t)text.size(), nullptr},
        {"damaged stream", damaged, (uint32_t)stream.size(), (uint32_t)text.size(), nullptr},
        {"stream cut short", stream, (uint32_t)stream.size() - 4, (uint32_t)text.size(),
         nullptr},
        {"expands to fewer bytes than recorded", stream, (uint32_t)stream.size(),
         (uint32_t)text.size() + 1, nullptr},
        {"expands to more bytes than recorded", stream, (uint32_t)stream.size(),
         (uint32_t)text.size() - 1, nullptr},
        {"not zlib at all", ToBytes("plain bytes"), 11, 30, nullptr},
    };
    for (const ExpandCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> destination(c.expandedSize + 8, 0xCC);
        ScriptPrompts({IDOK});
        int result = ExpandBlob(c.block.data(), c.storedSize, destination.data(), c.expandedSize);
        if (c.expected) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(PromptCalls().size(), 0u);
            EXPECT_EQ(std::string(destination.begin(), destination.begin() + c.expandedSize),
                      std::string(c.expected, c.expandedSize));
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(PromptCalls().size(), 1u);
            EXPECT_EQ(PromptCalls()[0].style, 0x30u);
            EXPECT_EQ(PromptCalls()[0].text, NOT_EXPANDED_NOTICE);
        }
        /* nothing past the expanded length is touched */
        for (size_t i = c.expandedSize; i < destination.size(); i++)
            EXPECT_EQ(destination[i], 0xCC) << i;
    }
}

} // namespace

namespace {

/* What a sink saw: the pieces' bytes in order and their lengths; refuses piece refuseAt. */
struct PieceRecord {
    std::string bytes;
    std::vector<uint32_t> lengths;
    size_t refuseAt; /* 1-based; 0: takes every piece */
};

int RecordPiece(void *context, const unsigned char *piece, uint32_t length)
{
    PieceRecord *record = (PieceRecord *)context;
    if (record->lengths.size() + 1 == record->refuseAt)
        return 0;
    record->bytes.append((const char *)piece, length);
    record->lengths.push_back(length);
    return 1;
}

struct PiecesCase {
    const char *what;
    bool compressed;
    uint32_t size;        /* of the data */
    int64_t claimedDelta; /* expandedSize = size + this */
    int damageAt;         /* from the stream's end: a byte flipped there (0: none) */
    size_t refuseAt;
    int result;
    size_t pieces; /* the pieces taken */
};

TEST(InflateBlockInPieces, WindowsStoredBlocksAndEveryFailure)
{
    const uint32_t window = 1000;
    const PiecesCase cases[] = {
        {"stream of several windows and a part", true, 4321, 0, 0, 0, BLOCK_EXPANDED, 5},
        {"stream of exactly two windows", true, 2000, 0, 0, 0, BLOCK_EXPANDED, 2},
        {"stream smaller than the window", true, 999, 0, 0, 0, BLOCK_EXPANDED, 1},
        {"empty stream", true, 0, 0, 0, 0, BLOCK_EXPANDED, 0},
        {"stored block of several windows", false, 4321, 0, 0, 0, BLOCK_EXPANDED, 5},
        {"stored block of exactly one window", false, 1000, 0, 0, 0, BLOCK_EXPANDED, 1},
        {"sink refuses the third piece", true, 4321, 0, 0, 3, BLOCK_NOT_TAKEN, 2},
        {"sink refuses a stored block's first", false, 4321, 0, 0, 1, BLOCK_NOT_TAKEN, 0},
        {"sink refuses the last piece", true, 4321, 0, 0, 5, BLOCK_NOT_TAKEN, 4},
        /* the stream's end comes before the claimed size: its last piece is never written */
        {"claims a byte more", true, 4321, 1, 0, 0, BLOCK_DAMAGED, 4},
        /* the stream ends with the fourth window, owing a fifth: that one is not written */
        {"claims a window more", true, 4000, 1000, 0, 0, BLOCK_DAMAGED, 3},
        {"claims a byte less", true, 4321, -1, 0, 0, BLOCK_DAMAGED, 4},
        {"wrong Adler-32 after all the data", true, 4321, 0, 1, 0, BLOCK_DAMAGED, 4},
    };
    for (const PiecesCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = NoiseText(c.size, c.size);
        Bytes block = c.compressed ? Compressed(data) : ToBytes(data);
        if (c.damageAt)
            block[block.size() - c.damageAt] ^= 0x40;
        uint32_t expandedSize = (uint32_t)(c.size + c.claimedDelta);
        std::vector<unsigned char> windowBytes(window + 8, 0xCC);
        PieceRecord record = {"", {}, c.refuseAt};
        int result =
            InflateBlockInPieces(block.data(), (uint32_t)block.size(), expandedSize,
                                 windowBytes.data(), window, RecordPiece, &record);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record.lengths.size(), c.pieces);
        /* what was taken is the data's beginning, in full windows but the last */
        EXPECT_EQ(record.bytes, data.substr(0, record.bytes.size()));
        for (size_t i = 0; i < record.lengths.size(); i++) {
            bool last = i + 1 == c.pieces && c.result == BLOCK_EXPANDED;
            EXPECT_EQ(record.lengths[i], last ? c.size - window * i : window) << i;
        }
        if (c.result == BLOCK_EXPANDED) {
            EXPECT_EQ(record.bytes, data);
        }
        for (size_t i = window; i < windowBytes.size(); i++)
            EXPECT_EQ(windowBytes[i], 0xCC) << i;
    }
}

} // namespace
