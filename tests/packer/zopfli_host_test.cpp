/*
 * The packer's zopfli blocks, on the build host (the only build with zopfli): every entry
 * reads back as its bytes, zopfli's stream is kept only where it is shorter, and the bytes
 * do not depend on the number of threads.
 */
#include <stdint.h>
#include <stdlib.h>
#include <zlib.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/write.h"
#include "tools/packer/listing.h"
#include "tools/packer/manifest.h"

namespace {

typedef std::vector<unsigned char> Bytes;

/* A few iterations keep the test quick; the rule does not depend on their number. */
const int testIterations = 2;

/* Deterministic pseudo-random numbers (a fixed LCG), the same on every machine. */
uint32_t NextRandom(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

/* size bytes of help-like text: words from a small vocabulary, lines of varying length. */
Bytes Text(size_t size, uint32_t seed)
{
    static const char *const words[] = {"tree",  "branch", "leaf",   "outline", "item",
                                        "level", "node",   "child",  "parent",  "sibling",
                                        "moves", "opens",  "closes", "the",     "a",
                                        "of",    "with",   "under",  "every",   "document"};
    Bytes text;
    uint32_t state = seed;
    while (text.size() < size) {
        const char *word = words[NextRandom(state) % (sizeof words / sizeof words[0])];
        text.insert(text.end(), word, word + strlen(word));
        text.push_back(NextRandom(state) % 9 ? ' ' : '\n');
    }
    text.resize(size);
    return text;
}

/* size bytes that do not compress. */
Bytes Noise(size_t size, uint32_t seed)
{
    Bytes noise(size);
    uint32_t state = seed;
    for (unsigned char &byte : noise)
        byte = (unsigned char)NextRandom(state);
    return noise;
}

/*
 * 2,500,000 bytes that zopfli goes through quickly: one letter, with stretches of noise
 * (which it stores) and of text, two of them across the boundaries of its parts.
 */
Bytes Stretches()
{
    Bytes data(2500000, 'a');
    Bytes noise = Noise(20000, 6), text = Text(20000, 7);
    for (size_t at : {400000, 999990, 1700000})
        std::copy(noise.begin(), noise.end(), data.begin() + at);
    for (size_t at : {100000, 1990000})
        std::copy(text.begin(), text.end(), data.begin() + at);
    return data;
}

Bytes ZopfliStream(const Bytes &data)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = testIterations;
    unsigned char *out = NULL;
    size_t outSize = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &outSize);
    Bytes stream(out, out + outSize);
    free(out);
    return stream;
}

/* What a row's block must be with zopfli. */
enum Expect {
    STORED,          /* the data itself */
    ZOPFLI_WHOLE,    /* zopfli's stream, as ZopfliCompress writes it (one part) */
    ZOPFLI_SHORTER,  /* a stream of several parts, shorter than zlib's */
    EMPTY            /* no block */
};

struct Row {
    const char *name;
    Bytes data;
    Expect expect;
};

/* The archive's block of each entry. */
std::vector<Bytes> Blocks(const Bytes &archive)
{
    std::vector<ArchiveItem> items;
    std::string error;
    std::vector<Bytes> blocks;
    EXPECT_TRUE(ReadArchiveItems(archive, items, error)) << error;
    for (const ArchiveItem &item : items)
        blocks.emplace_back(archive.begin() + item.dataOffset,
                            archive.begin() + item.dataOffset + item.record.storedSize);
    return blocks;
}

TEST(ZopfliBlocks, ExpandToTheirDataAndAreNoLongerThanZlib)
{
    ASSERT_TRUE(PackerHasZopfli()) << "install libzopfli-dev (scripts/deps.sh) and rebuild";
    /* zopfli works in parts of 1,000,000 bytes: the last rows span two and three of them */
    Bytes stretches = Stretches();
    std::vector<Row> rows = {
        {"text.html", Text(30000, 1), ZOPFLI_WHOLE},
        {"noise.gif", Noise(3000, 2), STORED},
        {"empty.txt", Bytes(), EMPTY},
        {"tiny.txt", Bytes{'o', 'k'}, STORED},
        {"short.txt", Text(200, 3), ZOPFLI_WHOLE},
        {"two\\parts.abx", Bytes(stretches.begin(), stretches.begin() + 1000001), ZOPFLI_SHORTER},
        {"three\\parts.abx", stretches, ZOPFLI_SHORTER},
    };
    std::vector<PackEntry> entries(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        entries[i].record = EntryRecord();
        entries[i].record.flags = ENTRY_LOGGED;
        entries[i].name = rows[i].name;
        entries[i].data = rows[i].data;
    }
    Bytes zlibOnly = {0xEE}, zopfli = {0xEE}, zopfliOneThread = {0xEE};
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, zlibOnly, error)) << error;
    PackOptions options;
    options.zopfliIterations = testIterations;
    options.threads = 5;
    ASSERT_TRUE(WriteArchive(entries, zopfli, error, options)) << error;
    options.threads = 1;
    ASSERT_TRUE(WriteArchive(entries, zopfliOneThread, error, options)) << error;
    EXPECT_TRUE(zopfli == zopfliOneThread) << "the threads changed the bytes";

    std::vector<ArchiveItem> items;
    ASSERT_TRUE(ReadArchiveItems(zopfli, items, error)) << error;
    ASSERT_EQ(items.size(), rows.size());
    std::vector<Bytes> zlibBlocks = Blocks(zlibOnly), zopfliBlocks = Blocks(zopfli);
    ASSERT_EQ(zlibBlocks.size(), rows.size());
    ASSERT_EQ(zopfliBlocks.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(items[i].name, row.name);
        Bytes expanded = {0xEE};
        EXPECT_TRUE(ExpandArchiveItem(zopfli, items[i], expanded));
        EXPECT_TRUE(expanded == row.data) << "expands to " << expanded.size() << " bytes";
        /* the block as the setup reads it: zlib's own uncompress, to exactly its size */
        if (items[i].record.storedSize < items[i].record.expandedSize) {
            Bytes out(row.data.size() + 1, 0xEE);
            uLongf length = out.size();
            EXPECT_EQ(uncompress(out.data(), &length, zopfliBlocks[i].data(),
                                 zopfliBlocks[i].size()),
                      Z_OK);
            out.resize(length);
            EXPECT_TRUE(out == row.data);
        }
        const Bytes &block = zopfliBlocks[i];
        EXPECT_LE(block.size(), zlibBlocks[i].size());
        switch (row.expect) {
        case STORED:
            EXPECT_TRUE(block == row.data);
            EXPECT_TRUE(zlibBlocks[i] == row.data);
            break;
        case ZOPFLI_WHOLE:
            EXPECT_TRUE(block == ZopfliStream(row.data)) << block.size() << " bytes";
            EXPECT_LT(block.size(), zlibBlocks[i].size());
            break;
        case ZOPFLI_SHORTER:
            EXPECT_LT(block.size(), zlibBlocks[i].size());
            break;
        case EMPTY:
            EXPECT_TRUE(block.empty());
            break;
        }
    }
}

/* size letters from the first alphabetSize of the alphabet, drawn at random. */
Bytes Letters(size_t size, unsigned alphabetSize, uint32_t seed)
{
    Bytes letters(size);
    uint32_t state = seed;
    for (unsigned char &letter : letters)
        letter = (unsigned char)('a' + NextRandom(state) % alphabetSize);
    return letters;
}

/* The shorter stream is kept, zlib's when both are as long. */
TEST(ZopfliBlocks, ZlibKeptUnlessZopfliIsShorter)
{
    ASSERT_TRUE(PackerHasZopfli());
    enum Outcome { ZLIB_SHORTER, SAME_LENGTH, ZOPFLI_SHORTER_ONE };
    struct Case {
        const char *what;
        Bytes data;
        Outcome outcome; /* what the row is for: the two streams as zlib and zopfli make them */
    } cases[] = {
        {"random letters", Letters(110, 16, 1), ZLIB_SHORTER},
        {"one letter many times", Bytes(5000, 'a'), SAME_LENGTH},
        {"text", Text(5000, 10), ZOPFLI_SHORTER_ONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PackEntry> entries(1);
        entries[0].record = EntryRecord();
        entries[0].record.flags = ENTRY_LOGGED;
        entries[0].name = "file.txt";
        entries[0].data = c.data;
        Bytes zlibOnly, zopfli;
        std::string error;
        ASSERT_TRUE(WriteArchive(entries, zlibOnly, error)) << error;
        PackOptions options;
        options.zopfliIterations = testIterations;
        ASSERT_TRUE(WriteArchive(entries, zopfli, error, options)) << error;
        Bytes zlibBlock = Blocks(zlibOnly).at(0), block = Blocks(zopfli).at(0);
        Bytes zopfliStream = ZopfliStream(c.data);
        Outcome outcome = zlibBlock.size() < zopfliStream.size()   ? ZLIB_SHORTER
                          : zlibBlock.size() == zopfliStream.size() ? SAME_LENGTH
                                                                    : ZOPFLI_SHORTER_ONE;
        ASSERT_EQ(outcome, c.outcome) << "the row no longer shows what it is for: zlib "
                                      << zlibBlock.size() << ", zopfli "
                                      << zopfliStream.size();
        ASSERT_FALSE(zlibBlock == zopfliStream);
        EXPECT_TRUE(block == (outcome == ZOPFLI_SHORTER_ONE ? zopfliStream : zlibBlock))
            << "kept " << block.size() << " bytes";
    }
}

} // namespace
