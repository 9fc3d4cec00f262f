/* The CRC-32 and the setup check: computed, written, read back and compared. */
#include <string.h>
#include <zlib.h>

#include <algorithm>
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
            /* continued from a split, as the setup takes its file in pieces */
            uint32_t split = length / 3;
            ASSERT_EQ(ContinueChecksum(PayloadChecksum(bytes, split), bytes + split,
                                       length - split),
                      expected);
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

/*
 * A small program file as a linker lays it out: DOS header, PE headers (PE32 or PE32+) with
 * one section at file offset 0x200 (memory 0x1000), 0x400 bytes of noise data in it.
 */
const uint32_t kOptional = 0x80 + 24;
const uint32_t kCheckOffset = 0x300;

Bytes SmallProgram(bool wide)
{
    Bytes file = ToBytes(NoiseText(0x600, wide ? 5 : 4));
    memset(file.data(), 0, 0x200);
    auto put16 = [&file](uint32_t at, uint32_t value) {
        file[at] = (unsigned char)value;
        file[at + 1] = (unsigned char)(value >> 8);
    };
    auto put32 = [&](uint32_t at, uint32_t value) {
        put16(at, value & 0xFFFF);
        put16(at + 2, value >> 16);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put32(0x3C, 0x80);
    memcpy(&file[0x80], "PE\0\0", 4);
    put16(0x80 + 6, 1);
    uint32_t optionalSize = wide ? 240 : 224;
    put16(0x80 + 20, optionalSize);
    put16(kOptional, wide ? 0x20B : 0x10B);
    uint32_t directories = kOptional + (wide ? 112 : 96);
    put32(directories - 4, 16);
    put32(kOptional + 64, 0x12345678); /* the image checksum */
    uint32_t section = kOptional + optionalSize;
    memcpy(&file[section], ".rsrc\0\0\0", 8);
    put32(section + 8, 0x400);
    put32(section + 12, 0x1000);
    put32(section + 16, 0x400);
    put32(section + 20, 0x200);
    return file;
}

uint32_t CertificateEntry(bool wide)
{
    return kOptional + (wide ? 112 : 96) + 8 * 4;
}

/* zlib's CRC of file's first covered bytes with the three gaps cut out. */
uint32_t ZlibCrcLessGaps(const Bytes &file, uint32_t covered, bool wide)
{
    Bytes kept(file.begin(), file.begin() + covered);
    kept.erase(kept.begin() + kCheckOffset, kept.begin() + kCheckOffset + SETUP_CHECK_SIZE);
    uint32_t certificate = CertificateEntry(wide);
    kept.erase(kept.begin() + certificate, kept.begin() + certificate + 8);
    kept.erase(kept.begin() + kOptional + 64, kept.begin() + kOptional + 68);
    return ZlibCrc(kept.data(), (uint32_t)kept.size());
}

/* The check as the packer writes it, byte for byte: tag, length covered, zlib's CRC-32 of
   the file less the check itself, the image checksum and the certificate entry. */
TEST(SetupCheck, WrittenLayout)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        Bytes file = SmallProgram(wide);
        Bytes before = file;
        ASSERT_EQ(WriteSetupCheck(file.data(), (uint32_t)file.size(), kCheckOffset), 1);
        const uint32_t crc = ZlibCrcLessGaps(file, (uint32_t)file.size(), wide);
        const unsigned char expected[SETUP_CHECK_SIZE] = {
            'C', 'R', 'C', 'F', 0x00, 0x06, 0, 0, (unsigned char)crc, (unsigned char)(crc >> 8),
            (unsigned char)(crc >> 16), (unsigned char)(crc >> 24)};
        EXPECT_EQ(memcmp(&file[kCheckOffset], expected, SETUP_CHECK_SIZE), 0);
        /* nothing else written */
        memcpy(&file[kCheckOffset], &before[kCheckOffset], SETUP_CHECK_SIZE);
        EXPECT_TRUE(file == before);
    }
}

/*
 * Every byte of the file changed on its own is found, but those of the three gaps (a signer
 * sets the image checksum and the certificate entry): a changed header gives its own result,
 * any other byte the mismatch.
 */
TEST(SetupCheck, EveryByteButTheGapsIsCovered)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        Bytes file = SmallProgram(wide);
        ASSERT_EQ(WriteSetupCheck(file.data(), (uint32_t)file.size(), kCheckOffset), 1);
        uint32_t checksum = 0;
        ASSERT_EQ(CheckSetupFile(file.data(), (uint32_t)file.size(), kCheckOffset, &checksum),
                  SETUP_CHECK_OK);
        const uint32_t certificate = CertificateEntry(wide);
        for (uint32_t at = 0; at < file.size(); at++) {
            bool gap = (at >= kOptional + 64 && at < kOptional + 68) ||
                       (at >= certificate && at < certificate + 8);
            if (at >= kCheckOffset && at < kCheckOffset + SETUP_CHECK_SIZE)
                continue; /* the check's own bytes: their cases below */
            file[at] ^= 0x10;
            int result = CheckSetupFile(file.data(), (uint32_t)file.size(), kCheckOffset,
                                        &checksum);
            file[at] ^= 0x10;
            if (gap) {
                ASSERT_EQ(result, SETUP_CHECK_OK) << "byte " << at;
            } else if (at >= 0x200) {
                ASSERT_EQ(result, SETUP_CHECK_MISMATCH) << "byte " << at;
            } else {
                ASSERT_NE(result, SETUP_CHECK_OK) << "byte " << at;
            }
        }
    }
}

/* Writes a signature after the covered bytes of file as a signer does: padding to 8 bytes,
   the table, and the certificate entry pointing at it. */
void Sign(Bytes &file, uint32_t padding, uint32_t tableSize, bool wide)
{
    uint32_t start = (uint32_t)file.size() + padding;
    file.resize(start + tableSize, 0x77);
    uint32_t entry = CertificateEntry(wide);
    for (int i = 0; i < 4; i++) {
        file[entry + i] = (unsigned char)(start >> (8 * i));
        file[entry + 4 + i] = (unsigned char)(tableSize >> (8 * i));
    }
    file[kOptional + 64] ^= 0xFF; /* and a new image checksum */
}

/*
 * The check's own bytes and what may follow the covered bytes: a signature passes, whatever
 * padding comes before it; anything else after them, a file cut short, or a check that cannot
 * be read does not.
 */
TEST(SetupCheck, OnlyASignatureMayFollow)
{
    Bytes sealed = SmallProgram(false);
    ASSERT_EQ(WriteSetupCheck(sealed.data(), (uint32_t)sealed.size(), kCheckOffset), 1);
    auto changed = [&sealed](void (*change)(Bytes &)) {
        Bytes file = sealed;
        change(file);
        return file;
    };
    const struct {
        const char *what;
        Bytes file;
        int result;
    } cases[] = {
        {"as sealed", sealed, SETUP_CHECK_OK},
        {"signed, no padding", changed([](Bytes &f) { Sign(f, 0, 0x300, false); }), SETUP_CHECK_OK},
        {"signed after 7 bytes of padding", changed([](Bytes &f) { Sign(f, 7, 0x88, false); }),
         SETUP_CHECK_OK},
        {"signed after 8 bytes of padding", changed([](Bytes &f) { Sign(f, 8, 0x88, false); }),
         SETUP_CHECK_WRONG_LENGTH},
        {"a signature and a byte after it",
         changed([](Bytes &f) { Sign(f, 0, 0x88, false); f.push_back(0); }),
         SETUP_CHECK_WRONG_LENGTH},
        {"a byte appended, no signature", changed([](Bytes &f) { f.push_back(0); }),
         SETUP_CHECK_WRONG_LENGTH},
        {"cut short by a byte", changed([](Bytes &f) { f.pop_back(); }), SETUP_CHECK_WRONG_LENGTH},
        {"the tag's last letter changed", changed([](Bytes &f) { f[kCheckOffset + 3] ^= 1; }),
         SETUP_CHECK_UNREADABLE},
        {"the covered length changed", changed([](Bytes &f) { f[kCheckOffset + 4] ^= 1; }),
         SETUP_CHECK_WRONG_LENGTH},
        {"the checksum changed", changed([](Bytes &f) { f[kCheckOffset + 11] ^= 1; }),
         SETUP_CHECK_MISMATCH},
        {"no program", changed([](Bytes &f) { f[1] = 'Y'; }), SETUP_CHECK_NO_PROGRAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t checksum = 0;
        EXPECT_EQ(CheckSetupFile(c.file.data(), (uint32_t)c.file.size(), kCheckOffset,
                                 &checksum),
                  c.result);
    }
}

/* A reader over a file's bytes that gives at most `piece` bytes a call and may end early. */
struct PieceSource {
    const Bytes *file;
    size_t at, end, piece;
    unsigned calls;
};

uint32_t ReadSource(void *context, unsigned char *buffer, uint32_t size)
{
    PieceSource *source = (PieceSource *)context;
    size_t taken = std::min({(size_t)size, source->piece, source->end - source->at});
    memcpy(buffer, source->file->data() + source->at, taken);
    source->at += taken;
    source->calls++;
    return (uint32_t)taken;
}

/*
 * The file taken in pieces, as the setup reads its own: the same results as in one piece
 * whatever the pieces (short reads splitting the gaps among them), each byte read once, and
 * a file that ends before the covered length is not taken for a whole one.
 */
TEST(SetupCheck, ReadInPiecesOnce)
{
    Bytes file = SmallProgram(true);
    ASSERT_EQ(WriteSetupCheck(file.data(), (uint32_t)file.size(), kCheckOffset), 1);
    Bytes flipped = file;
    flipped[0x5FF] ^= 0x01;
    Bytes buffer(SETUP_HEADERS_SIZE);
    const struct {
        const char *what;
        const Bytes *file;
        size_t piece, end;
        int result;
    } cases[] = {
        {"in one piece", &file, 4096, file.size(), SETUP_CHECK_OK},
        {"in pieces of 7 bytes", &file, 7, file.size(), SETUP_CHECK_OK},
        {"in pieces of 1 byte", &file, 1, file.size(), SETUP_CHECK_OK},
        {"its last byte changed, in pieces of 100", &flipped, 100, file.size(),
         SETUP_CHECK_MISMATCH},
        {"ending a byte early", &file, 64, file.size() - 1, SETUP_CHECK_WRONG_LENGTH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PieceSource source = {c.file, 0, c.end, c.piece, 0};
        EXPECT_EQ(CheckSetupPieces(ReadSource, &source, buffer.data(), (uint32_t)buffer.size(),
                                   c.file->size(), c.file->data() + kCheckOffset,
                                   SETUP_CHECK_SIZE, kCheckOffset),
                  c.result);
        if (c.result != SETUP_CHECK_WRONG_LENGTH) {
            EXPECT_EQ(source.at, c.file->size()) << "every byte read, none twice";
        }
    }
}

/* Memory addresses to file offsets through the section table, for data that lies whole in a
   section's bytes in the file. */
TEST(SetupCheck, ProgramFileOffset)
{
    Bytes file = SmallProgram(false);
    const struct {
        uint32_t rva, size;
        int found;
        uint32_t offset;
    } cases[] = {
        {0x1100, SETUP_CHECK_SIZE, 1, 0x300},
        {0x1000, 0x400, 1, 0x200},
        {0x13F4, SETUP_CHECK_SIZE, 1, 0x5F4},
        {0x13F5, SETUP_CHECK_SIZE, 0, 0},
        {0x0FFF, 1, 0, 0},
        {0x800, SETUP_CHECK_SIZE, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rva);
        uint32_t offset = 0;
        EXPECT_EQ(ProgramFileOffset(file.data(), 0x200, c.rva, c.size, &offset), c.found);
        if (c.found) {
            EXPECT_EQ(offset, c.offset);
        }
    }
}

} // namespace
