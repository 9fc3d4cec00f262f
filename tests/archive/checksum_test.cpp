/* The payload's checksum and its payload check: computed, written, read back and compared. */
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "tests/archive/archivetest.h"

namespace {

uint32_t ZlibCrc(const unsigned char *bytes, uint32_t size)
{
    return (uint32_t)crc32(0, bytes, size);
}

/*
 * The CRC-32 of zlib whatever the length and the alignment: below the 64 bytes that folding
 * needs, across the 16-byte steps and the 64-byte lanes, from every offset within 16 bytes;
 * the folding path and the tables' path alike.
 */
TEST(PayloadChecksum, IsZlibsCrc32AtEveryLengthAndAlignment)
{
    const struct {
        const char *text;
        uint32_t crc;
    } known[] = {{"", 0}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u}};
    for (const auto &k : known) {
        SCOPED_TRACE(k.text);
        const unsigned char *bytes = (const unsigned char *)k.text;
        EXPECT_EQ(PayloadChecksum(bytes, (uint32_t)strlen(k.text)), k.crc);
        EXPECT_EQ(TableChecksum(bytes, (uint32_t)strlen(k.text)), k.crc);
    }

    Bytes noise = ToBytes(NoiseText(70000, 7));
    std::vector<uint32_t> lengths;
    for (uint32_t length = 0; length <= 260; length++)
        lengths.push_back(length);
    for (uint32_t length : {1023u, 1024u, 4097u, 65536u + 13u, 69000u})
        lengths.push_back(length);
    for (uint32_t offset = 0; offset < 16; offset++) {
        for (uint32_t length : lengths) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " +
                         std::to_string(length));
            const unsigned char *bytes = noise.data() + offset;
            uint32_t expected = ZlibCrc(bytes, length);
            ASSERT_EQ(PayloadChecksum(bytes, length), expected);
            ASSERT_EQ(TableChecksum(bytes, length), expected);
        }
    }
}

/* Every byte of a block changed on its own, and every bit of one byte, changes the checksum. */
TEST(PayloadChecksum, AnyByteChangedIsSeen)
{
    Bytes block = ToBytes(NoiseText(1500, 11));
    const uint32_t sound = PayloadChecksum(block.data(), (uint32_t)block.size());
    for (size_t at = 0; at < block.size(); at++) {
        block[at] ^= 0x5A;
        ASSERT_NE(PayloadChecksum(block.data(), (uint32_t)block.size()), sound) << "byte " << at;
        block[at] ^= 0x5A;
    }
    for (int bit = 0; bit < 8; bit++) {
        block[700] ^= (unsigned char)(1 << bit);
        EXPECT_NE(PayloadChecksum(block.data(), (uint32_t)block.size()), sound) << "bit " << bit;
        block[700] ^= (unsigned char)(1 << bit);
    }
    EXPECT_EQ(PayloadChecksum(block.data(), (uint32_t)block.size()), sound);
}

/* The payload check as the packer writes it, byte for byte. */
TEST(PayloadCheck, WrittenLayout)
{
    Bytes archive = ToBytes("an archive of 26 bytes....");
    unsigned char check[PAYLOAD_CHECK_SIZE + 1];
    memset(check, 0xA5, sizeof check);
    WritePayloadCheck(archive.data(), (uint32_t)archive.size(), check);
    const uint32_t crc = ZlibCrc(archive.data(), (uint32_t)archive.size());
    const unsigned char expected[PAYLOAD_CHECK_SIZE] = {
        'C', 'R', 'C', '1', 26, 0, 0, 0, (unsigned char)crc, (unsigned char)(crc >> 8),
        (unsigned char)(crc >> 16), (unsigned char)(crc >> 24)};
    EXPECT_EQ(memcmp(check, expected, PAYLOAD_CHECK_SIZE), 0);
    EXPECT_EQ(check[PAYLOAD_CHECK_SIZE], 0xA5) << "written past the check";
}

/*
 * The check read back and compared with an archive: the archive it was written for, one byte
 * of it changed, cut short or grown, and checks that are too short, too long or of another
 * tag. Only the first passes, and a check that cannot be read is never taken for none.
 */
TEST(PayloadCheck, ReadBackAndCompared)
{
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "a.txt", std::string(500, 'a')),
                                      MakePackEntry(ENTRY_LOGGED, "b.bin", NoiseText(300, 3))};
    Bytes sound;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, sound, error)) << error;
    const uint32_t crc = ZlibCrc(sound.data(), (uint32_t)sound.size());
    Bytes check(PAYLOAD_CHECK_SIZE);
    WritePayloadCheck(sound.data(), (uint32_t)sound.size(), check.data());

    Bytes flipped = sound;
    flipped[sound.size() / 2] ^= 0x01;
    Bytes cut(sound.begin(), sound.end() - 1);
    Bytes grown = sound;
    grown.push_back(0);
    Bytes shortCheck(check.begin(), check.end() - 1);
    Bytes longCheck = check;
    longCheck.push_back(0);
    Bytes otherTag = check;
    otherTag[3] = '2';
    Bytes lowerTag = check;
    lowerTag[0] = 'c';
    const Bytes noCheck;
    const struct {
        const char *what;
        const Bytes *check;
        const Bytes *archive;
        int result;
        uint32_t checksum; /* what *checksum holds afterwards */
    } cases[] = {
        {"the archive it was written for", &check, &sound, PAYLOAD_CHECK_OK, crc},
        {"one bit changed", &check, &flipped, PAYLOAD_CHECK_MISMATCH,
         ZlibCrc(flipped.data(), (uint32_t)flipped.size())},
        {"cut short by a byte", &check, &cut, PAYLOAD_CHECK_WRONG_LENGTH, 0},
        {"grown by a byte", &check, &grown, PAYLOAD_CHECK_WRONG_LENGTH, 0},
        {"a check of 11 bytes", &shortCheck, &sound, PAYLOAD_CHECK_UNREADABLE, 0},
        {"a check of 13 bytes", &longCheck, &sound, PAYLOAD_CHECK_UNREADABLE, 0},
        {"a check of 0 bytes", &noCheck, &sound, PAYLOAD_CHECK_UNREADABLE, 0},
        {"the tag CRC2", &otherTag, &sound, PAYLOAD_CHECK_UNREADABLE, 0},
        {"the tag cRC1", &lowerTag, &sound, PAYLOAD_CHECK_UNREADABLE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t checksum = 0xDEADBEEF;
        EXPECT_EQ(CheckPayload(c.check->data(), (uint32_t)c.check->size(), c.archive->data(),
                               (uint32_t)c.archive->size(), &checksum),
                  c.result);
        EXPECT_EQ(checksum, c.checksum);

        PayloadCheck fields = {0xDEADBEEF, 0xDEADBEEF};
        int readable = ReadPayloadCheck(c.check->data(), (uint32_t)c.check->size(), &fields);
        EXPECT_EQ(readable, c.result != PAYLOAD_CHECK_UNREADABLE);
        EXPECT_EQ(fields.archiveSize, readable ? (uint32_t)sound.size() : 0u);
        EXPECT_EQ(fields.checksum, readable ? crc : 0u);
    }
}

} // namespace
