/* The archive format: header, the record walk, name and bounds checks, and the writer. */
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/write.h"
#include "tests/archive/archivetest.h"

namespace {

// The reads start at offsets 1, 5, 6 and 4, so at least two of them are not aligned to four bytes
// wherever the array itself lies. The lowest byte comes first: offset 1 holds 78 56 34 12 and must
// give 0x12345678. The overlapping reads at 4, 5 and 6 show that each call takes exactly four
// bytes from the address it is given.
TEST(ArchiveHeader, LittleEndianWhateverTheAlignment)
{
    const unsigned char bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0x01};
    EXPECT_EQ(ReadU32(bytes + 1), 0x12345678u);
    EXPECT_EQ(ReadU32(bytes + 5), 0x9ABCDEF0u);
    EXPECT_EQ(ReadU32(bytes + 6), 0x019ABCDEu);
    EXPECT_EQ(ReadU32(bytes + 4), 0xBCDEF012u);

    // Both fields start with a pattern that the bytes do not contain, so a field that
    // ReadPayloadHeader left alone would fail here. The header is read from offset 1 too, which
    // holds it to the same freedom of alignment.
    PayloadHeader header = {0xDEADBEEF, 0xDEADBEEF};
    ReadPayloadHeader(bytes + 1, &header);
    EXPECT_EQ(header.indexStoredSize, 0x12345678u);
    EXPECT_EQ(header.indexExpandedSize, 0x9ABCDEF0u);
}

TEST(ArchiveHeader, DataAreaStartsAtTheNextMultipleOf4)
{
    // The expected offset is the eight header bytes plus the stored size, rounded up to a multiple
    // of 4: 2034 gives 2042, then 2044, while 2036 gives 2044 at once. In the last two rows
    // 0xFFFFFFF8 + 8 wraps to 0 and 0xFFFFFFF4 + 8 just fits as 0xFFFFFFFC. An offset alone
    // therefore cannot tell a huge size from a small one, and the size has to be checked before
    // the offset is used.
    const struct {
        uint32_t indexStoredSize;
        uint32_t dataOffset;
    } cases[] = {
        {0, 8}, {1, 12}, {3, 12}, {4, 12}, {5, 16}, {2034, 2044}, {2036, 2044},
        /* 32-bit arithmetic, as the format defines it */
        {0xFFFFFFF8u, 0}, {0xFFFFFFF4u, 0xFFFFFFFCu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.indexStoredSize);
        // The expanded size is an arbitrary 77, since only the stored size may decide where the
        // data area starts.
        PayloadHeader header = {c.indexStoredSize, 77};
        EXPECT_EQ(DataAreaOffset(&header), c.dataOffset);
    }
}

/* One record as the walk must see it: where it is, its name and where its block is. */
struct WalkStep {
    uint32_t recordOffset;
    const char *name;
    // Counted from the start of the archive, whereas recordOffset counts from the start of the
    // index, behind the header.
    uint32_t dataOffset;
    uint32_t flags;
    uint32_t versionMS;
    uint32_t versionLS;
};

struct WalkCase {
    const char *what;
    std::vector<RawRecord> records;
    std::vector<WalkStep> steps; /* offsets in the index and, for blocks, in the archive */
};

// The offsets follow from the record sizes. In the first case "ab" takes 40 + 3 bytes, padded to
// 44, and "c" takes 40 + 2, also padded to 44. With the four zero bytes of the terminator the
// index is 92 bytes long, so the data begins at 8 + 92 = 100. The first block's 5 bytes are padded
// to 8, which puts the second block at 108. A change to the layout means working all these numbers
// out again.
TEST(IndexWalk, RecordsAtMultiplesOf4AndBlocksBehindEachOther)
{
    /* the index is stored, so the data area begins at 8 + its size rounded up */
    const WalkCase cases[] = {
        {"name at 40 with one zero byte after its NUL",
         {{1, 5, 5, "ab", 0, 0}, {1, 7, 7, "c", 0, 0}},
         {{0, "ab", 100, 1, 0, 0}, {44, "c", 108, 1, 0, 0}}},
        {"name length + 1 already a multiple of 4: the next record follows at once",
         {{1, 4, 4, "abc", 0, 0}, {1, 1, 1, "defghij", 0, 0}, {1, 1, 1, "x", 0, 0}},
         {{0, "abc", 148, 1, 0, 0}, {44, "defghij", 152, 1, 0, 0}, {92, "x", 156, 1, 0, 0}}},
        {"name at 48 behind the version pair",
         {{6, 0, 0, "mfc42.dll", 0x00040015, 0x00001B6E}, {1, 3, 3, "Arbolix.exe", 0, 0}},
         {{0, "mfc42.dll", 124, 6, 0x00040015, 0x00001B6E}, {60, "Arbolix.exe", 124, 1, 0, 0}}},
        {"entries of storedSize 0 do not move the data position",
         {{1, 5, 5, "a", 0, 0}, {1, 0, 0, "b", 0, 0}, {1, 0, 9, "c", 0, 0}, {1, 2, 2, "d", 0, 0}},
         {{0, "a", 188, 1, 0, 0}, {44, "b", 196, 1, 0, 0}, {88, "c", 196, 1, 0, 0},
          {132, "d", 196, 1, 0, 0}}},
        {"bits without meaning: the name stays at 40",
         {{0x80000000u, 1, 1, "hi", 0, 0}, {0x104, 2, 2, "v", 7, 8}, {0x10, 1, 1, "z", 0, 0}},
         {{0, "hi", 152, 0x80000000u, 0, 0}, {44, "v", 156, 0x104, 7, 8},
          {96, "z", 160, 0x10, 0, 0}}},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.what);
        // One filler block for each record, padded like a real one. The walk never looks into a
        // block, but CheckArchive below needs the archive to be long enough for all of them.
        Bytes data;
        for (const RawRecord &record : c.records) {
            data.insert(data.end(), record.storedSize, 0x5A);
            PadTo4(data);
        }
        Bytes archive = RawArchive(c.records, data);
        PayloadHeader header;
        ReadPayloadHeader(archive.data(), &header);
        const unsigned char *index = archive.data() + ARCHIVE_HEADER_SIZE;
        // The index is checked before it is walked, the same order that OpenArchiveIndex keeps.
        // The assertion ends the test on a fault, so the walk below does not run over an index
        // that the check refused.
        ASSERT_EQ(CheckArchive(archive.data(), (uint32_t)archive.size(), index,
                               header.indexExpandedSize, NULL),
                  ARCHIVE_OK);

        IndexWalk walk;
        // The walk is filled with garbage first, so that BeginIndexWalk has to set every field
        // that the steps below rely on. The record gets the same treatment before each read.
        memset(&walk, 0xCC, sizeof walk);
        BeginIndexWalk(&walk, index, header.indexExpandedSize, &header);
        EXPECT_EQ(walk.index, index);
        EXPECT_EQ(walk.indexSize, header.indexExpandedSize);
        for (const WalkStep &step : c.steps) {
            SCOPED_TRACE(step.name);
            EntryRecord record;
            memset(&record, 0xCC, sizeof record);
            const char *name = "garbage";
            // Reading does not move the walk: recordOffset and dataOffset still describe the
            // record just read when they are compared below. Only NextIndexEntry goes on, and it
            // needs this record for its flags and stored size.
            ASSERT_EQ(ReadIndexEntry(&walk, &record, &name), 1);
            EXPECT_EQ(walk.recordOffset, step.recordOffset);
            EXPECT_EQ(walk.dataOffset, step.dataOffset);
            EXPECT_STREQ(name, step.name);
            // Compares addresses, not text: the name must point into the index itself, at 48
            // behind a version pair and at 40 otherwise. A name is therefore valid only as long as
            // the index's memory is.
            EXPECT_EQ((const unsigned char *)name,
                      index + step.recordOffset +
                          ((step.flags & ENTRY_VERSIONED) ? 48 : 40));
            EXPECT_EQ(record.flags, step.flags);
            EXPECT_EQ(record.attributes, 0x20u);
            // Each half of a time is expected to be the stored size on a base of its own, so two
            // halves or two times read from each other's place would show.
            EXPECT_EQ(record.creationTime.low, 0x01000000u + record.storedSize);
            EXPECT_EQ(record.creationTime.high, 0x02000000u + record.storedSize);
            EXPECT_EQ(record.lastAccessTime.low, 0x03000000u + record.storedSize);
            EXPECT_EQ(record.lastAccessTime.high, 0x04000000u + record.storedSize);
            EXPECT_EQ(record.lastWriteTime.low, 0x05000000u + record.storedSize);
            EXPECT_EQ(record.lastWriteTime.high, 0x06000000u + record.storedSize);
            EXPECT_EQ(record.versionMS, step.versionMS);
            EXPECT_EQ(record.versionLS, step.versionLS);
            // Called after the comparisons, since it replaces the offsets they look at.
            NextIndexEntry(&walk, &record);
        }
        EntryRecord record;
        const char *name = "garbage";
        EXPECT_EQ(ReadIndexEntry(&walk, &record, &name), 0);
        // The walk that has ended stands on the terminator, the last four bytes of the index. In
        // the first case that is 88 + 4 = 92.
        EXPECT_EQ(walk.recordOffset + 4, header.indexExpandedSize);
    }
}

TEST(IndexWalk, RecordSizesAndTheirStoredSizes)
{
    /* sizes are read from their own offsets: 4 stored, 8 expanded */
    Bytes archive = RawArchive({{1, 3, 0x00123456, "n", 0, 0}}, {1, 2, 3, 0});
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);
    IndexWalk walk;
    BeginIndexWalk(&walk, archive.data() + 8, header.indexExpandedSize, &header);
    EntryRecord record;
    const char *name;
    ASSERT_EQ(ReadIndexEntry(&walk, &record, &name), 1);
    EXPECT_EQ(record.storedSize, 3u);
    EXPECT_EQ(record.expandedSize, 0x00123456u);
}

struct NameCase {
    const char *name;
    uint32_t flags;
    // 1 when CheckEntryName must give ARCHIVE_OK, 0 when it must give ARCHIVE_BAD_NAME.
    int sound;
};

/* The superscript digits of code page 1252, the system code page of the tests. */
static const NameCodePage westernPage = {{"\xB9", "\xB2", "\xB3"}};

TEST(CheckEntryName, TableOfNames)
{
    // 120 + 1 + 200 = 321 characters, more than MAX_PATH. It is expected to be sound, so the name
    // check sets no such limit on length, and whoever joins a name to a folder has to see that the
    // result fits.
    const std::string longName = std::string(120, 'a') + "\\" + std::string(200, 'b');
    // Where a hex escape is followed by a letter from a to f, the literal is split in two, as in
    // "Pr\xfc" "fung.html"; joined, the compiler would take the letter as part of the escape. The
    // sound rows matter as much as the bad ones: "com10", "lpt", "console.txt" and "x.con" come
    // close to device names, and "a..b" and "...a" to parent folders, without being either.
    const NameCase cases[] = {
        {"Arbolix.exe", ENTRY_LOGGED, 1},
        {"Help\\index.html", ENTRY_LOGGED, 1},
        {"Help\\Topics\\a picture.gif", ENTRY_LOGGED, 1},
        {"Help\\.abx", ENTRY_LOGGED, 1},
        {"a..b", ENTRY_LOGGED, 1},
        {"...a", ENTRY_LOGGED, 1},
        {" leading blank", ENTRY_LOGGED, 1},
        {"!#$%&'()+,;=@[]^_`{}~-", ENTRY_LOGGED, 1},
        {"mfc42.dll", ENTRY_SYSTEM | ENTRY_VERSIONED, 1},
        {"sub\\x.dll", ENTRY_VERSIONED, 1},
        {"console.txt", ENTRY_LOGGED, 1},
        {"com10", ENTRY_LOGGED, 1},
        {"lpt", ENTRY_LOGGED, 1},
        {"conx.txt", ENTRY_LOGGED, 1},
        {"x.con", ENTRY_LOGGED, 1},
        {longName.c_str(), ENTRY_LOGGED, 1},
        {"Pr\xfc" "fung.html", ENTRY_LOGGED, 1},
        {"Help\\caf\xe9\\\x80\xff.txt", ENTRY_LOGGED, 1},
        {"\xe9t\xe9.dll", ENTRY_SYSTEM | ENTRY_VERSIONED, 1},
        {"", ENTRY_LOGGED, 0},
        {"", ENTRY_SYSTEM, 0},
        {"\\x", ENTRY_LOGGED, 0},
        {"\\\\server\\share\\x", ENTRY_LOGGED, 0},
        {"x\\", ENTRY_LOGGED, 0},
        {"a\\\\b", ENTRY_LOGGED, 0},
        {".", ENTRY_LOGGED, 0},
        {"..", ENTRY_LOGGED, 0},
        {"..\\x", ENTRY_LOGGED, 0},
        {"a\\..\\..\\x", ENTRY_LOGGED, 0},
        {"a\\.\\x", ENTRY_LOGGED, 0},
        {"C:\\x", ENTRY_LOGGED, 0},
        {"C:x", ENTRY_LOGGED, 0},
        {"a:stream", ENTRY_LOGGED, 0},
        {"a/b", ENTRY_LOGGED, 0},
        {"/x", ENTRY_LOGGED, 0},
        {"a<b", ENTRY_LOGGED, 0},
        {"a>b", ENTRY_LOGGED, 0},
        {"a\"b", ENTRY_LOGGED, 0},
        {"a|b", ENTRY_LOGGED, 0},
        {"a?b", ENTRY_LOGGED, 0},
        {"a*b", ENTRY_LOGGED, 0},
        {"a\tb", ENTRY_LOGGED, 0},
        {"a\x01", ENTRY_LOGGED, 0},
        {"a\x1f" "b", ENTRY_LOGGED, 0},
        {"a\x7f", ENTRY_LOGGED, 0},

        {"caf\xe9\x7f.txt", ENTRY_LOGGED, 0},
        {"\xe9\xe9\\x\x01", ENTRY_LOGGED, 0},
        {"\xe9t\xe9\\x.dll", ENTRY_SYSTEM, 0},
        {"readme.", ENTRY_LOGGED, 0},
        {"readme ", ENTRY_LOGGED, 0},
        {"Help.\\x", ENTRY_LOGGED, 0},
        {"Help \\x", ENTRY_LOGGED, 0},
        {"con", ENTRY_LOGGED, 0},
        {"CON", ENTRY_LOGGED, 0},
        {"Con.txt", ENTRY_LOGGED, 0},
        {"con .txt", ENTRY_LOGGED, 0},
        {"nul.abx", ENTRY_LOGGED, 0},
        {"aux", ENTRY_SYSTEM, 0},
        {"prn.tar.gz", ENTRY_LOGGED, 0},
        {"Help\\com1\\x.html", ENTRY_LOGGED, 0},
        {"lpt9.log", ENTRY_LOGGED, 0},
        {"COM0", ENTRY_LOGGED, 0},
        {"conin$", ENTRY_LOGGED, 0},
        {"CONOUT$.x", ENTRY_LOGGED, 0},
        {"clock$", ENTRY_LOGGED, 0},
        {"sub\\x.dll", ENTRY_SYSTEM | ENTRY_VERSIONED, 0},
        {"sub\\x.dll", ENTRY_SYSTEM, 0},
    };
    for (const NameCase &c : cases) {
        // The flags are shown as well because the same name can have two verdicts: "sub\\x.dll" is
        // sound for a plain versioned entry and refused for a system entry, whose name may not
        // hold a folder.
        SCOPED_TRACE(testing::Message() << '"' << c.name << "\" flags " << c.flags);
        EXPECT_EQ(CheckEntryName(c.name, c.flags, &westernPage),
                  c.sound ? ARCHIVE_OK : ARCHIVE_BAD_NAME);
    }
}

TEST(CheckEntryName, SuperscriptDigitsAreDevicesInTheirCodePage)
{
    /* U+00B9, U+00B2, U+00B3 in code page 1252, in UTF-8 (a system code page of 65001), and a
       code page without them (1250, where 0xB9 is a letter) */
    const NameCodePage utf8Page = {{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}};
    const NameCodePage noDigits = {{"", "", ""}};
    // The same bytes change meaning with the page. C2 B9 is one superscript digit in UTF-8, which
    // makes COM plus those bytes a device, but two separate characters in code page 1252, where
    // the name is sound. A lone B9 is the reverse. Two digits in a row name no device, and neither
    // does a NULL page's "com\xB2.txt". The ordinary digit in "com1.txt" is refused whatever the
    // page holds.
    const struct {
        const char *name;
        const NameCodePage *page;
        int sound;
    } cases[] = {
        {"COM\xB9", &westernPage, 0},
        {"com\xB2.txt", &westernPage, 0},
        {"LPT\xB3", &westernPage, 0},
        {"Help\\lpt\xB9.html", &westernPage, 0},
        {"Lpt\xB2 .log", &westernPage, 0},
        {"COM\xB9\xB9", &westernPage, 1},
        {"COM\xBC", &westernPage, 1},
        {"CO\xB9", &westernPage, 1},
        {"COM\xC2\xB9", &westernPage, 1},
        {"COM\xC2\xB9", &utf8Page, 0},
        {"lpt\xC2\xB3.txt", &utf8Page, 0},
        {"COM\xB9", &utf8Page, 1},
        {"COM\xB9", &noDigits, 1},
        {"com\xB2.txt", NULL, 1},
        {"com1.txt", &noDigits, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckEntryName(c.name, ENTRY_LOGGED, c.page),
                  c.sound ? ARCHIVE_OK : ARCHIVE_BAD_NAME);
    }
}

/* A sound archive by hand: two blocks of 5 and 3 bytes, padded, and an empty entry last. */
Bytes SoundRawArchive()
{
    // The resulting archive is 168 bytes long, and the tests below count on it. The records take
    // 52, 44 and 48 bytes and the terminator 4, so the index is 148 bytes long and the data area
    // starts at 156. The blocks lie at 156 and 164. The empty entry's position is 168, exactly the
    // end of the archive.
    Bytes data = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 'a', 'b', 'c', 0};
    return RawArchive({{1, 5, 5, "Help\\a.txt", 0, 0}, {1, 3, 3, "b", 0, 0},
                       {1, 0, 0, "empty", 0, 0}},
                      data);
}

struct FaultCase {
    const char *what;
    Bytes archive;
    // A smaller value makes the check see a cut archive, while the bytes behind the cut stay in
    // memory.
    long long archiveSize; /* -1: the archive's own size */
    int fault;
};

TEST(CheckArchive, FindsEveryFaultKind)
{
    const Bytes sound = SoundRawArchive();
    /* offsets in the sound archive: index at 8; records at 0, 52 and 96 of the index */
    const uint32_t index = 8, second = index + 52, third = index + 96;
    // The data takes the last 12 bytes and the terminator the 4 before them: 168 - 12 - 4 = 152,
    // which is offset 144 of the index.
    const uint32_t terminator = (uint32_t)sound.size() - 12 - 4;
    // Each helper changes a fresh copy, so every case differs from the sound archive in a single
    // field or byte.
    auto with = [&](size_t offset, uint32_t value) {
        Bytes bytes = sound;
        SetU32(bytes, offset, value);
        return bytes;
    };
    auto withByte = [&](size_t offset, unsigned char value) {
        Bytes bytes = sound;
        bytes[offset] = value;
        return bytes;
    };
    // Taking out the terminator shortens the index from 148 to 144 bytes, and both sizes in the
    // header must follow. Otherwise the first data bytes would be read as part of the index and
    // another fault would be found.
    Bytes noTerminator = sound;
    noTerminator.erase(noTerminator.begin() + terminator, noTerminator.begin() + terminator + 4);
    SetU32(noTerminator, 0, terminator - 8);
    SetU32(noTerminator, 4, terminator - 8);
    // Overwrites the 12 bytes from the last name to the end of the index: the name, its NUL, the
    // padding and the terminator. A search for the NUL must stop at the index's end and not go on
    // into the data.
    Bytes nameToTheEnd = sound;
    for (uint32_t i = third + 40; i < terminator + 4; i++)
        nameToTheEnd[i] = 'A';

    // Several cases sit right on a limit. The second block starts at 164, so 4 bytes end at 168
    // and pass, and 5 do not. An index of 160 bytes ends exactly at the archive's end, which the
    // header check allows, but leaves no room for blocks. A stored size of 0xFFFFFFFF at 156 would
    // wrap to 155 in 32 bits and look as if it fitted. With flags 5 the second record's name is
    // looked for at offset 48, which falls on the third record's stored size, whose zero bytes
    // read as an empty name.
    const FaultCase cases[] = {
        {"the sound archive", sound, -1, ARCHIVE_OK},
        {"without the last padding the empty entry's position is past the end", sound,
         (long long)sound.size() - 1, ARCHIVE_BLOCK_OUTSIDE},
        {"no header at all", sound, 7, ARCHIVE_TRUNCATED_HEADER},
        {"an empty archive", sound, 0, ARCHIVE_TRUNCATED_HEADER},
        {"index one byte past the end", with(0, (uint32_t)sound.size() - 7), -1,
         ARCHIVE_INDEX_OUTSIDE},
        {"index size that would wrap", with(0, 0xFFFFFFFCu), -1, ARCHIVE_INDEX_OUTSIDE},
        {"index exactly to the end, blocks then outside", with(0, (uint32_t)sound.size() - 8), -1,
         ARCHIVE_BLOCK_OUTSIDE},
        {"index without terminator", noTerminator, -1, ARCHIVE_NO_TERMINATOR},
        {"terminator replaced by flags: a record without room", with(terminator, 1), -1,
         ARCHIVE_RECORD_OUTSIDE},
        {"last name without NUL to the end of the index", nameToTheEnd, -1,
         ARCHIVE_RECORD_OUTSIDE},
        {"first block past the end", with(index + 4, 500), -1, ARCHIVE_BLOCK_OUTSIDE},
        {"block size that would wrap the data position", with(index + 4, 0xFFFFFFFFu), -1,
         ARCHIVE_BLOCK_OUTSIDE},
        {"second block one byte too long", with(second + 4, 5), -1, ARCHIVE_BLOCK_OUTSIDE},
        {"second block ends at the end", with(second + 4, 4), -1, ARCHIVE_OK},
        {"the empty entry claims a block", with(third + 4, 1), -1, ARCHIVE_BLOCK_OUTSIDE},
        {"hostile first name", withByte(index + 40, '\\'), -1, ARCHIVE_BAD_NAME},
        {"drive in the second name", withByte(second + 41, ':'), -1, ARCHIVE_BAD_NAME},
        {"empty name", withByte(second + 40, 0), -1, ARCHIVE_BAD_NAME},
        {"versioned flag: the name is read at 48, where an empty string is", with(second, 5),
         -1, ARCHIVE_BAD_NAME},
        {"a system entry's name with a folder", with(index, 3), -1, ARCHIVE_BAD_NAME},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t size = c.archiveSize < 0 ? (uint32_t)c.archive.size() : (uint32_t)c.archiveSize;
        // The header is checked first because the expanded size passed on below is read from it,
        // and that is only meaningful when the header is whole. When the header is refused,
        // CheckArchive must report the same fault by itself, even when it is told that the index
        // has no bytes.
        int fault = CheckArchiveHeader(c.archive.data(), size);
        if (fault == ARCHIVE_OK)
            fault = CheckArchive(c.archive.data(), size, c.archive.data() + 8,
                                 ReadU32(c.archive.data() + 4), NULL);
        else
            EXPECT_EQ(CheckArchive(c.archive.data(), size, c.archive.data() + 8, 0, NULL), fault);
        EXPECT_EQ(fault, c.fault);
    }
}

TEST(CheckArchive, RecordsCutShortByTheIndexSize)
{
    /* the same index read with fewer bytes: every cut lands in a record, a name or a flag */
    const Bytes sound = SoundRawArchive();
    const uint32_t indexSize = ReadU32(sound.data() + 4);
    // The header stays as it is and only the size handed to the check shrinks, so the blocks keep
    // their places and the sole thing that can go wrong is the index running out.
    for (uint32_t size = 0; size < indexSize; size++) {
        SCOPED_TRACE(size);
        int fault =
            CheckArchive(sound.data(), (uint32_t)sound.size(), sound.data() + 8, size, NULL);
        // The start of the record in which the cut falls; 144 is the terminator.
        uint32_t recordStart = size < 52 ? 0 : size < 96 ? 52 : size < 144 ? 96 : 144;
        // The length of that record up to and including its NUL, without padding: 40 + 10 + 1, 40
        // + 1 + 1 and 40 + 5 + 1.
        uint32_t nameEnd = recordStart == 0 ? 51 : recordStart == 52 ? 42 : 46;
        // With fewer than four bytes of a record left there are no flags to read, and with the
        // whole name present the record is complete and only the next flags are lacking: both
        // count as a missing terminator. In between the record itself is cut. A size of 60 leaves
        // 8 bytes of the second record and gives ARCHIVE_RECORD_OUTSIDE, while 95 holds its name
        // up to the NUL at 93 and gives ARCHIVE_NO_TERMINATOR.
        if (recordStart == 144 || size < recordStart + 4 || size >= recordStart + nameEnd)
            EXPECT_EQ(fault, ARCHIVE_NO_TERMINATOR);
        else
            EXPECT_EQ(fault, ARCHIVE_RECORD_OUTSIDE);
    }
}

/* A reader that records how it was called, and gives what the case says. */
struct ReaderCall {
    int fault;  /* what the reader returns; with ARCHIVE_OK it expands the index */
    int calls;
    const unsigned char *block;
    uint32_t storedSize;
    uint32_t expandedSize;
    // Owns the expanded index that the reader hands out, so the call record has to outlive every
    // use of that index.
    Bytes memory;
};

// Notes its arguments before anything can fail, so they can be compared even when it returns a
// fault. It sets *index only on success; on the other paths the caller's pointer is as
// OpenArchiveIndex left it.
int RecordingReader(void *context, const unsigned char *block, uint32_t storedSize,
                    uint32_t expandedSize, unsigned char **index)
{
    ReaderCall *call = (ReaderCall *)context;
    call->calls++;
    call->block = block;
    call->storedSize = storedSize;
    call->expandedSize = expandedSize;
    if (call->fault != ARCHIVE_OK)
        return call->fault;
    // One byte more than the index needs, and none of them zero, so that neither an index left
    // partly unwritten nor the byte behind it can pass for a terminator.
    call->memory.assign(expandedSize + 1, 0xA5);
    if (InflateBlock(block, storedSize, call->memory.data(), expandedSize) != BLOCK_EXPANDED)
        return ARCHIVE_INDEX_DAMAGED;
    *index = call->memory.data();
    return ARCHIVE_OK;
}

TEST(OpenArchiveIndex, HeaderThenReaderThenCheck)
{
    const Bytes sound = SoundRawArchive();
    Bytes badName = sound;
    // Replaces the first letter of the first name with a backslash. Header and layout stay sound,
    // so only the check that follows the reader can object.
    badName[8 + 40] = '\\';
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Help\\a.txt", "hello hello"),
                                      MakePackEntry(ENTRY_LOGGED, "b.txt", "")};
    Bytes packed;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, packed, error)) << error;
    // If the writer had stored this index as it is, the zlib case below would only repeat the
    // stored one, so the test stops here.
    ASSERT_NE(ReadU32(packed.data()), ReadU32(packed.data() + 4)) << "the index is zlib";

    struct Case {
        const char *what;
        Bytes archive;
        uint32_t archiveSize;
        int readerFault;
        int fault;
        bool readerCalled;
        bool indexGiven;
    };
    // The rows fix the order of the three steps. A header fault means that the reader is not
    // called. A reader's fault wins over the bad name, since there is no index to check yet. A
    // fault of the final check still leaves the index with the caller, who has to give its memory
    // back in that case as well as on success. The last row ends the archive at 164, where the
    // second block would start.
    const Case cases[] = {
        {"a sound archive, index stored", sound, (uint32_t)sound.size(), ARCHIVE_OK, ARCHIVE_OK,
         true, true},
        {"a sound archive, index zlib", packed, (uint32_t)packed.size(), ARCHIVE_OK,
         ARCHIVE_OK, true, true},
        {"no header: the reader is not asked", sound, 7, ARCHIVE_OK, ARCHIVE_TRUNCATED_HEADER,
         false, false},
        {"an index past the end: the reader is not asked", sound, 12, ARCHIVE_OK,
         ARCHIVE_INDEX_OUTSIDE, false, false},
        {"a reader without memory, before the bad name", badName, (uint32_t)badName.size(),
         ARCHIVE_NO_MEMORY, ARCHIVE_NO_MEMORY, true, false},
        {"a reader that refuses the size", sound, (uint32_t)sound.size(),
         ARCHIVE_INDEX_TOO_LARGE, ARCHIVE_INDEX_TOO_LARGE, true, false},
        {"an index that does not expand", sound, (uint32_t)sound.size(), ARCHIVE_INDEX_DAMAGED,
         ARCHIVE_INDEX_DAMAGED, true, false},
        {"the check's fault keeps the index for the caller", badName,
         (uint32_t)badName.size(), ARCHIVE_OK, ARCHIVE_BAD_NAME, true, true},
        {"the check against the real length", sound, (uint32_t)sound.size() - 4, ARCHIVE_OK,
         ARCHIVE_BLOCK_OUTSIDE, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReaderCall call = {c.readerFault, 0, NULL, 0, 0, Bytes()};
        PayloadHeader header = {0xDEADBEEF, 0xDEADBEEF};
        // Starts as a pointer that is not NULL, so a NULL afterwards must have been put there by
        // OpenArchiveIndex.
        unsigned char *index = (unsigned char *)&call;
        EXPECT_EQ(OpenArchiveIndex(c.archive.data(), c.archiveSize, NULL, RecordingReader,
                                   &call, &header, &index),
                  c.fault);
        EXPECT_EQ(call.calls, c.readerCalled ? 1 : 0);
        EXPECT_EQ(index, c.indexGiven ? call.memory.data() : NULL);
        // Without a reader call there are no arguments to compare, and with 7 bytes not even a
        // whole header.
        if (!c.readerCalled)
            continue;
        EXPECT_EQ(header.indexStoredSize, ReadU32(c.archive.data()));
        EXPECT_EQ(header.indexExpandedSize, ReadU32(c.archive.data() + 4));
        EXPECT_EQ(call.block, c.archive.data() + ARCHIVE_HEADER_SIZE);
        EXPECT_EQ(call.storedSize, header.indexStoredSize);
        EXPECT_EQ(call.expandedSize, header.indexExpandedSize);
        if (c.fault == ARCHIVE_OK) {
            IndexWalk walk;
            EntryRecord record;
            const char *name;
            BeginIndexWalk(&walk, index, header.indexExpandedSize, &header);
            ASSERT_TRUE(ReadIndexEntry(&walk, &record, &name));
            EXPECT_STREQ(name, "Help\\a.txt");
        }
    }
}

/* The layout of a written archive, read back with zlib directly rather than our reader. */
TEST(WriteArchive, LayoutAsTheReaderExpects)
{
    const std::string text(3000, 'x');
    // 37 bytes without a pattern, which zlib cannot make smaller, and a length that needs three
    // bytes of padding.
    const std::string picture = NoiseText(37, 5);
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, "mfc42.dll", "", 0x00040015, 0x00001B6E),
        MakePackEntry(ENTRY_LOGGED, "Help\\index.html", text),
        MakePackEntry(ENTRY_LOGGED, "Help\\Topics\\small.gif", picture),
        MakePackEntry(ENTRY_LOGGED, "empty.txt", ""),
    };
    // The archive and the error text both hold leftovers: WriteArchive must replace the first and
    // empty the second, or the sizes and offsets below would be wrong.
    Bytes archive(5, 0xEE);
    std::string error = "garbage";
    ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_GE(archive.size(), 8u);
    EXPECT_EQ(archive.size() % 4, 0u);

    uint32_t indexStored = ReadU32(archive.data());
    uint32_t indexExpanded = ReadU32(archive.data() + 4);
    Bytes index(indexExpanded);
    // Equal sizes are the format's only sign that the bytes are stored as they are; otherwise they
    // are a zlib stream, which must be shorter.
    if (indexStored == indexExpanded) {
        memcpy(index.data(), archive.data() + 8, indexExpanded);
    } else {
        EXPECT_LT(indexStored, indexExpanded);
        uLongf length = indexExpanded;
        ASSERT_EQ(uncompress(index.data(), &length, archive.data() + 8, indexStored), Z_OK);
        ASSERT_EQ(length, indexExpanded);
    }
    for (uint32_t i = 8 + indexStored; i % 4; i++)
        EXPECT_EQ(archive[i], 0) << "index padding at " << i;

    /* record 1 at 0 with its name at 48, the others with theirs at 40; then the terminator */
    const uint32_t starts[] = {0, 60, 116, 180};
    const uint32_t nameLength[] = {9, 15, 21, 9};
    EXPECT_EQ(indexExpanded, 236u);
    EXPECT_EQ(ReadU32(index.data() + indexExpanded - 4), 0u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(entries[i].name);
        const unsigned char *record = index.data() + starts[i];
        EXPECT_EQ(ReadU32(record), entries[i].record.flags);
        EXPECT_EQ(ReadU32(record + 8), entries[i].data.size());
        EXPECT_EQ(ReadU32(record + 12), 0x20u);
        EXPECT_EQ(ReadU32(record + 16), 0x8C5A8000u);
        EXPECT_EQ(ReadU32(record + 20), 0x01C08DEFu);
        EXPECT_EQ(ReadU32(record + 24), 0x14E3C000u);
        EXPECT_EQ(ReadU32(record + 28), 0x01C1C35Du);
        EXPECT_EQ(ReadU32(record + 32), 0x4AE58000u);
        EXPECT_EQ(ReadU32(record + 36), 0x01C2FB8Au);
        uint32_t nameAt = i == 0 ? 48 : 40;
        EXPECT_EQ(std::string((const char *)record + nameAt), entries[i].name);
        EXPECT_EQ(strlen((const char *)record + nameAt), nameLength[i]);
        uint32_t nul = starts[i] + nameAt + nameLength[i];
        for (uint32_t p = nul; p < RoundUp4(nul + 1); p++)
            EXPECT_EQ(index[p], 0) << "name padding at " << p;
    }
    EXPECT_EQ(ReadU32(index.data() + 40), 0x00040015u);
    EXPECT_EQ(ReadU32(index.data() + 44), 0x00001B6Eu);

    // The first entry has no data, so the block at the start of the data area belongs to the
    // second one, "Help\\index.html".
    uint32_t data = (uint32_t)RoundUp4(8 + indexStored);
    /* no data: no block */
    EXPECT_EQ(ReadU32(index.data() + 4), 0u);
    /* the text compresses, at the best level */
    uint32_t textStored = ReadU32(index.data() + 60 + 4);
    ASSERT_LT(textStored, text.size());
    EXPECT_EQ(archive[data], 0x78);
    EXPECT_EQ(archive[data + 1], 0xDA);
    Bytes expanded(text.size());
    uLongf length = text.size();
    ASSERT_EQ(uncompress(expanded.data(), &length, archive.data() + data, textStored), Z_OK);
    EXPECT_EQ(std::string(expanded.begin(), expanded.end()), text);
    for (uint32_t p = data + textStored; p % 4; p++)
        EXPECT_EQ(archive[p], 0) << "block padding at " << p;
    // Moves on by the padded length, as NextIndexEntry does, to the third entry's block.
    data = (uint32_t)RoundUp4(data + textStored);
    /* noise would grow: stored as it is, the lengths equal */
    EXPECT_EQ(ReadU32(index.data() + 116 + 4), picture.size());
    EXPECT_EQ(std::string(archive.begin() + data, archive.begin() + data + picture.size()),
              picture);
    // The picture's block is the last: the empty entry behind it adds nothing, so the archive must
    // end with this block's padding.
    EXPECT_EQ(RoundUp4(data + picture.size()), archive.size());
    EXPECT_EQ(ReadU32(index.data() + 180 + 4), 0u);
}

TEST(ArchiveLayout, OneRoundingTo4)
{
    const struct {
        uint64_t n;
        uint64_t rounded;
    } cases[] = {
        {0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {2034, 2036},
        /* 64-bit: a sum of u32s near the top rounds up past 4 GiB instead of to 0 */
        {0xFFFFFFFDu, 0x100000000u}, {0xFFFFFFFFu, 0x100000000u}, {0x100000001u, 0x100000004u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(RoundUp4(c.n), c.rounded);
    }
    // Covers both sides of two multiples of 4. Five bytes must grow by three zero bytes, while 0,
    // 4 and 8 must stay as they are; adding a full four there would move every later offset. The
    // bytes already present must not change.
    for (size_t size = 0; size <= 8; size++) {
        SCOPED_TRACE(size);
        Bytes bytes(size, 0xEE);
        PadTo4(bytes);
        EXPECT_EQ(bytes.size() % 4, 0u);
        ASSERT_LT(bytes.size() - size, 4u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + size), Bytes(size, 0xEE));
        EXPECT_EQ(Bytes(bytes.begin() + size, bytes.end()), Bytes(bytes.size() - size, 0));
    }
}

TEST(ArchiveLayout, HeaderFieldsWhereTheReaderFindsThem)
{
    Bytes archive;
    // All eight bytes differ, so a swapped field or a reversed byte order cannot go unnoticed. The
    // header is read twice, at the named offsets and through ReadPayloadHeader, which ties writer
    // and reader to the same constants.
    PutPayloadHeader(archive, PayloadHeader{0x13121110u, 0x17161514u});
    ASSERT_EQ(archive.size(), ARCHIVE_HEADER_SIZE);
    EXPECT_EQ(ReadU32(archive.data() + HEADER_INDEX_STORED_SIZE_OFFSET), 0x13121110u);
    EXPECT_EQ(ReadU32(archive.data() + HEADER_INDEX_EXPANDED_SIZE_OFFSET), 0x17161514u);
    PayloadHeader header = {0, 0};
    ReadPayloadHeader(archive.data(), &header);
    EXPECT_EQ(header.indexStoredSize, 0x13121110u);
    EXPECT_EQ(header.indexExpandedSize, 0x17161514u);
}

/* A field of a record: where the layout puts it and the value it holds. */
struct FieldAt {
    const char *name;
    uint32_t offset;
    uint32_t value;
};

/* Every field that record stores, at its named offset (the version only with ENTRY_VERSIONED). */
std::vector<FieldAt> FieldsOf(const EntryRecord &record)
{
    std::vector<FieldAt> fields = {
        {"flags", RECORD_FLAGS_OFFSET, record.flags},
        {"storedSize", RECORD_STORED_SIZE_OFFSET, record.storedSize},
        {"expandedSize", RECORD_EXPANDED_SIZE_OFFSET, record.expandedSize},
        {"attributes", RECORD_ATTRIBUTES_OFFSET, record.attributes},
        {"creationTime.low", RECORD_CREATION_TIME_OFFSET, record.creationTime.low},
        {"creationTime.high", RECORD_CREATION_TIME_OFFSET + 4, record.creationTime.high},
        {"lastAccessTime.low", RECORD_LAST_ACCESS_TIME_OFFSET, record.lastAccessTime.low},
        {"lastAccessTime.high", RECORD_LAST_ACCESS_TIME_OFFSET + 4, record.lastAccessTime.high},
        {"lastWriteTime.low", RECORD_LAST_WRITE_TIME_OFFSET, record.lastWriteTime.low},
        {"lastWriteTime.high", RECORD_LAST_WRITE_TIME_OFFSET + 4, record.lastWriteTime.high},
    };
    // Without the flag the name starts where the version pair would be, so reading these two
    // offsets would give bytes of the name.
    if (record.flags & ENTRY_VERSIONED) {
        fields.push_back({"versionMS", RECORD_VERSION_MS_OFFSET, record.versionMS});
        fields.push_back({"versionLS", RECORD_VERSION_LS_OFFSET, record.versionLS});
    }
    return fields;
}

/* A record with flags whose every other field has four bytes of its own: 10 11 12 13, 14... */
EntryRecord DistinctRecord(uint32_t flags)
{
    EntryRecord record;
    uint32_t *fields[] = {&record.storedSize,          &record.expandedSize,
                          &record.attributes,          &record.creationTime.low,
                          &record.creationTime.high,   &record.lastAccessTime.low,
                          &record.lastAccessTime.high, &record.lastWriteTime.low,
                          &record.lastWriteTime.high,  &record.versionMS,
                          &record.versionLS};
    // The first field, storedSize, becomes 0x13121110 and each one after it starts four higher, up
    // to 0x3B3A3938 for versionLS. No byte occurs twice, so a wrong offset or byte order gives a
    // wrong value. That storedSize is a multiple of 4 also matters to the data offset expected
    // further down.
    uint32_t low = 0x10;
    for (uint32_t *field : fields) {
        *field = low | (low + 1) << 8 | (low + 2) << 16 | (low + 3) << 24;
        low += 4;
    }
    record.flags = flags;
    return record;
}

TEST(ArchiveLayout, WriterAndReaderAgreeFieldByField)
{
    // The record size is the name's offset plus its length and NUL, rounded up: "abcd" gives 40 +
    // 5 = 45, then 48, and "x.dll" behind a version pair gives 48 + 6 = 54, then 56.
    const struct {
        const char *what;
        uint32_t flags;
        std::string name;
        uint32_t nameAt; /* as the format puts it */
        uint32_t size;   /* of the record with its NUL and padding */
    } cases[] = {
        {"plain: the name at 40, two bytes of padding", ENTRY_LOGGED, "a", 40, 44},
        {"plain: the NUL ends on a multiple of 4", ENTRY_LOGGED, "abc", 40, 44},
        {"plain: three bytes of padding after the NUL", ENTRY_LOGGED, "abcd", 40, 48},
        {"system without a version: its version fields are not written", ENTRY_SYSTEM,
         "mfc42.dll", 40, 52},
        {"versioned: the version pair, then the name at 48", ENTRY_SYSTEM | ENTRY_VERSIONED,
         "x.dll", 48, 56},
        {"bits without meaning beside versioned", 0x80000000u | ENTRY_VERSIONED, "Help\\b", 48,
         56},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EntryRecord record = DistinctRecord(c.flags);
        /* a record before it, so that every offset counts from this record's first byte */
        Bytes index(8, 0xEE);
        PutIndexRecord(index, record, c.name);
        ASSERT_EQ(index.size(), 8 + c.size);
        EXPECT_EQ(Bytes(index.begin(), index.begin() + 8), Bytes(8, 0xEE));
        const unsigned char *bytes = index.data() + 8;
        for (const FieldAt &field : FieldsOf(record)) {
            SCOPED_TRACE(field.name);
            EXPECT_EQ(ReadU32(bytes + field.offset), field.value);
        }
        EXPECT_EQ(RecordNameOffset(c.flags), c.nameAt);
        EXPECT_EQ(std::string((const char *)bytes + c.nameAt), c.name);
        for (uint32_t at = c.nameAt + (uint32_t)c.name.size(); at < c.size; at++)
            EXPECT_EQ(bytes[at], 0) << "the NUL or padding at " << at;

        /* read back, garbage in the record first, then walked on to the terminator */
        PutU32(index, 0);
        // 8 + 0x102 = 0x10A, which rounds up to 0x10C. The size does not match the index built
        // here; it only gives the walk a data position that is easy to recognise.
        PayloadHeader header = {0x102, 0}; /* the data area at 0x10C */
        IndexWalk walk;
        BeginIndexWalk(&walk, index.data(), (uint32_t)index.size(), &header);
        // Steps over the eight filler bytes, which are not a record and would be read as one.
        walk.recordOffset = 8;
        EntryRecord read;
        memset(&read, 0xA5, sizeof read);
        const char *name = NULL;
        ASSERT_EQ(ReadIndexEntry(&walk, &read, &name), 1);
        std::vector<FieldAt> written = FieldsOf(record), back = FieldsOf(read);
        ASSERT_EQ(back.size(), written.size());
        for (size_t i = 0; i < written.size(); i++) {
            SCOPED_TRACE(written[i].name);
            EXPECT_EQ(back[i].value, written[i].value);
        }
        // The record that was written has version values other than zero and the one read into was
        // full of garbage, so two zeros here mean that the writer left the pair out and the reader
        // cleared the fields itself.
        if (!(c.flags & ENTRY_VERSIONED)) {
            EXPECT_EQ(read.versionMS, 0u);
            EXPECT_EQ(read.versionLS, 0u);
        }
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.name);
        NextIndexEntry(&walk, &read);
        EXPECT_EQ(walk.recordOffset, 8 + c.size);
        EXPECT_EQ(walk.dataOffset, 0x10Cu + 0x13121110u); /* past storedSize, a multiple of 4 */
        EXPECT_EQ(ReadIndexEntry(&walk, &read, &name), 0);
    }
}

TEST(WriteArchive, SameEntriesSameBytes)
{
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "a.txt", std::string(999, 'q')),
        MakePackEntry(ENTRY_LOGGED, "b.bin", NoiseText(100, 1)),
    };
    // Two separate results from the same entries must match byte for byte, so nothing that changes
    // between calls, such as the time or memory left uninitialised, may get into an archive.
    Bytes first, second;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, first, error));
    ASSERT_TRUE(WriteArchive(entries, second, error));
    EXPECT_EQ(first, second);
}

TEST(WriteArchive, ACompressibleIndexIsCompressed)
{
    std::vector<PackEntry> entries;
    // The entries have no data, so the archive is little more than its index: 10 records of 56
    // bytes, 30 of 60 and the terminator, 2364 bytes in all. The names and fields are so alike
    // that zlib must make it smaller.
    for (int i = 0; i < 40; i++)
        entries.push_back(MakePackEntry(ENTRY_LOGGED, "Help\\page" + std::to_string(i) + ".html",
                                        ""));
    Bytes archive;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, archive, error));
    EXPECT_LT(ReadU32(archive.data()), ReadU32(archive.data() + 4));
    EXPECT_EQ(archive[8], 0x78);
}

TEST(WriteArchive, RefusesEntriesNamingTheOneInError)
{
    // The message counts entries from 1 and shows control characters as hex escapes, so that even
    // a name with a tab or a NUL can be read. The name with a NUL is given its length of 10,
    // because a plain literal would end at "nul". Flags of 0 are refused because a record that
    // begins with four zero bytes is the terminator, and the reader would stop there.
    const struct {
        uint32_t flags;
        std::string name;
        const char *mention;
    } cases[] = {
        {ENTRY_LOGGED, "..\\x", "entry 2 \"..\\x\""},
        {ENTRY_LOGGED, "C:\\x", "entry 2 \"C:\\x\""},
        {ENTRY_LOGGED, "\\x", "entry 2 \"\\x\""},
        {ENTRY_LOGGED, "", "entry 2 \"\""},
        {ENTRY_LOGGED, "con", "entry 2 \"con\""},
        {ENTRY_LOGGED, "tab\there", "entry 2 \"tab\\x09here\""},
        {ENTRY_LOGGED, std::string("nul\0inside", 10), "entry 2 \"nul\\x00inside\""},
        {ENTRY_SYSTEM, "sys\\x.dll", "entry 2 \"sys\\x.dll\": a system entry"},
        {0, "ok.txt", "entry 2 \"ok.txt\": flags must not be 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mention);
        // Sound entries stand on both sides, so the number in the message must be that of the bad
        // entry and not just the first or the last.
        std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "fine.txt", "1"),
                                          MakePackEntry(c.flags, c.name, "2"),
                                          MakePackEntry(ENTRY_LOGGED, "also.txt", "3")};
        Bytes archive;
        std::string error;
        EXPECT_FALSE(WriteArchive(entries, archive, error));
        // Position 0: the message must begin with the entry, and more text may follow.
        EXPECT_EQ(error.find(c.mention), 0u) << error;
    }
}

/* Written archives read back through the reader: every record, every block in place. */
TEST(WriteArchive, RoundTripThroughTheReader)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::vector<PackEntry> entries;
        uint32_t state = seed;
        for (int i = 0; i < (int)(seed % 7) + 1; i++) {
            // A fixed generator whose arithmetic wraps at 32 bits, so each seed gives the same
            // entries on every run and a failure can be repeated from the seed in the trace.
            // Multiplier and increment are odd, so the lowest bit flips at each step, and
            // versioned and plain entries take turns. The choice of data uses higher bits, which
            // do not follow that simple pattern.
            state = state * 1103515245u + 12345u;
            uint32_t kind = (state >> 16) % 4;
            std::string data = kind == 0   ? ""
                               : kind == 1 ? std::string((state >> 8) % 5000, 'z')
                               : kind == 2 ? NoiseText((state >> 8) % 50, state)
                                           : NoiseText(3, state) + std::string(200, 'y');
            uint32_t flags = (state & 1) ? ENTRY_LOGGED | ENTRY_VERSIONED : ENTRY_LOGGED;
            // The run of n's varies the length of the name and with it the padding behind it,
            // while the number at the end keeps the names apart. The two version halves are
            // complements, so they can never be equal.
            entries.push_back(MakePackEntry(flags, "d\\f" + std::string(i % 5, 'n') +
                                                       std::to_string(i),
                                            data, state, ~state));
        }
        Bytes archive;
        std::string error;
        ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
        PayloadHeader header;
        ReadPayloadHeader(archive.data(), &header);
        Bytes index(header.indexExpandedSize);
        uLongf length = index.size();
        // The index is expanded with zlib directly, so a fault shared by the writer and
        // InflateBlock could not hide here.
        if (header.indexStoredSize == header.indexExpandedSize)
            memcpy(index.data(), archive.data() + 8, index.size());
        else
            ASSERT_EQ(uncompress(index.data(), &length, archive.data() + 8,
                                 header.indexStoredSize),
                      Z_OK);
        ASSERT_EQ(CheckArchive(archive.data(), (uint32_t)archive.size(), index.data(),
                               (uint32_t)index.size(), NULL),
                  ARCHIVE_OK);
        IndexWalk walk;
        BeginIndexWalk(&walk, index.data(), (uint32_t)index.size(), &header);
        for (const PackEntry &entry : entries) {
            EntryRecord record;
            const char *name;
            ASSERT_EQ(ReadIndexEntry(&walk, &record, &name), 1);
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(name, entry.name);
            EXPECT_EQ(record.flags, entry.record.flags);
            EXPECT_EQ(record.expandedSize, entry.data.size());
            EXPECT_EQ(record.versionMS, (record.flags & ENTRY_VERSIONED) ? entry.record.versionMS
                                                                         : 0u);
            Bytes data(record.expandedSize);
            // Also the way for an entry without data, where both sizes are 0 and there is no
            // stream to expand.
            if (record.storedSize == record.expandedSize) {
                memcpy(data.data(), archive.data() + walk.dataOffset, data.size());
            } else {
                uLongf got = data.size();
                ASSERT_EQ(uncompress(data.data(), &got, archive.data() + walk.dataOffset,
                                     record.storedSize),
                          Z_OK);
            }
            EXPECT_TRUE(data == entry.data) << entry.name;
            NextIndexEntry(&walk, &record);
        }
        EntryRecord record;
        const char *name;
        EXPECT_EQ(ReadIndexEntry(&walk, &record, &name), 0);
        // After the last entry the data position must be the end of the archive, which shows that
        // the last block is padded too and that no stray bytes follow it.
        EXPECT_EQ(walk.dataOffset, archive.size());
    }
}

} // namespace
