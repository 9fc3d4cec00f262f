/* Expanding one block: stored or zlib, and the notice for every block zlib refuses. */
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/payload.h"
#include "tests/payload/payloadtest.h"
#include "tests/support/testsupport.h"

namespace {

// Compresses one sample text and runs ExpandBlob over a table of blocks, some accepted and some
// refused. Equal stored and expanded sizes select a plain copy, even for bytes that are valid
// zlib; differing sizes select decompression, which must yield exactly the recorded length. Each
// case gets a fresh destination and a scripted answer, then checks the result, the prompts and the
// bytes.
Bytes Compressed(const std::string &text)
{
    uLongf length = compressBound((uLong)text.size());
    Bytes stream(length);
    // length goes in as the capacity and comes back as the bytes written; the resize then makes
    // back() the stream's real last byte.
    compress2(stream.data(), &length, (const Bytef *)text.data(), (uLong)text.size(), 9);
    stream.resize(length);
    return stream;
}

// expected only borrows its characters, so text and streamBytes must outlive the table.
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
    // A zlib stream ends with its Adler-32, so this spoils the check alone and leaves the deflate
    // data intact.
    wrongCheck.back() ^= 1;
    Bytes damaged = stream;
    // Index 2 is the first deflate byte, just after the two-byte zlib header.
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
        // Eight guard bytes follow the output: for the 51-byte text, indexes 51 to 58 must stay
        // 0xCC.
        std::vector<unsigned char> destination(c.expandedSize + 8, 0xCC);
        ScriptPrompts({IDOK});
        int result = ExpandBlob(c.block.data(), c.storedSize, destination.data(), c.expandedSize);
        if (c.expected) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(PromptCalls().size(), 0u);
            // Compared by length, since a compressed stream may contain zero bytes.
            EXPECT_EQ(std::string(destination.begin(), destination.begin() + c.expandedSize),
                      std::string(c.expected, c.expandedSize));
        } else {
            EXPECT_EQ(result, 0);
            // ASSERT, because the next lines index the first call.
            ASSERT_EQ(PromptCalls().size(), 1u);
            EXPECT_EQ(PromptCalls()[0].style, 0x30u);
            EXPECT_EQ(PromptCalls()[0].text, "Unable to decompress data");
        }
        /* nothing past the expanded length is touched */
        for (size_t i = c.expandedSize; i < destination.size(); i++)
            EXPECT_EQ(destination[i], 0xCC) << i;
    }
}

} // namespace
