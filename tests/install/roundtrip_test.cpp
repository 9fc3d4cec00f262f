/* Packing the Arbolix manifest and reading the archive back: listing, data, damage. */
#include <windows.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/payload.h"
#include "tests/archive/archivetest.h"
#include "tests/support/arbolixmanifest.h"
#include "tests/support/testsupport.h"
#include "tools/packer/filebytes.h"
#include "tools/packer/isotime.h"
#include "tools/packer/listing.h"

namespace {

// Packs the Arbolix manifest into one archive in memory and reads it back in several ways: through
// the index reader, the setup's own expander, the packer's expander and the text listing. The
// fixture packs once, and its tests share the manifest entries, the pack entries and the archive
// bytes, which they only read. The remaining tests need no fixture: they build small archives or
// manifests of their own to check unnamed flag bits, refused names, names that clash and the
// loading of source files. Failure tests compare the text of the error, so the wording of those
// messages is part of what is checked here.
typedef std::vector<unsigned char> Bytes;

/* The Arbolix manifest with the two programs of this build. */
bool PackArbolix(std::vector<ManifestEntry> &entries, std::vector<PackEntry> &packEntries,
                 Bytes &archive, std::string &error)
{
    // The order is fixed, as each step reads what the one before it filled in. The first step that
    // fails ends the chain, so error holds that step's message and the archive is not written.
    return ReadArbolixManifest(entries, error) &&
           LoadManifestEntries(entries, ArbolixManifestFolder(), packEntries, error) &&
           WriteArchive(packEntries, archive, error);
}

class ArbolixPayload : public ::testing::Test {
protected:
    // gtest calls this once, before the first test of the suite, so the packing is paid for only
    // once. The outcome is kept in packed and packError for SetUp to report.
    static void SetUpTestSuite()
    {
        std::string error;
        packed = PackArbolix(entries, packEntries, archive, error);
        packError = error;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so when the packing fails each test
    // reports packError instead of working on an incomplete archive.
    void SetUp() override { ASSERT_TRUE(packed) << packError; }

    // These are static because SetUpTestSuite has no object to work on and gtest makes a new
    // object for each test. A test that changed them would change what later tests see.
    static bool packed;
    static std::string packError;
    static std::vector<ManifestEntry> entries;
    static std::vector<PackEntry> packEntries;
    static Bytes archive;
};

// Static storage starts at zero, so packed is false until SetUpTestSuite has run.
bool ArbolixPayload::packed;
std::string ArbolixPayload::packError;
std::vector<ManifestEntry> ArbolixPayload::entries;
std::vector<PackEntry> ArbolixPayload::packEntries;
Bytes ArbolixPayload::archive;

TEST_F(ArbolixPayload, PackedTwiceGivesTheSameBytes)
{
    // The second packing goes into its own vectors, so that the shared archive stays as the first
    // packing left it and can be compared with it.
    std::vector<ManifestEntry> again;
    std::vector<PackEntry> againEntries;
    Bytes second;
    std::string error;
    ASSERT_TRUE(PackArbolix(again, againEntries, second, error)) << error;
    // Comparing inside EXPECT_TRUE reports only that the archives differ; EXPECT_EQ would also
    // print bytes of both vectors.
    EXPECT_TRUE(second == archive);
}

TEST_F(ArbolixPayload, ShapedAsTheSetupExpects)
{
    std::vector<ArchiveItem> items;
    std::string error;
    ASSERT_TRUE(ReadArchiveItems(archive, items, error)) << error;
    // This must stop the test on failure, because the fixed indexes 0 to 3 below rely on the
    // count.
    ASSERT_EQ(items.size(), 88u);

    const struct {
        const char *name;
        // Each half packs two 16-bit numbers, the higher one on top: 4u << 16 | 21 is 0x00040015,
        // which stands for 4.21. The shift binds tighter than the |, so no parentheses are needed.
        uint32_t versionMS, versionLS;
    } systemFiles[] = {{"mfc42.dll", 4u << 16 | 21, 0u << 16 | 7022},
                       {"msvcrt.dll", 5u << 16 | 0, 0u << 16 | 7022}};
    // The two system entries must come first and in this order, as the index is compared position
    // by position.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(systemFiles[i].name);
        EXPECT_EQ(items[i].name, systemFiles[i].name);
        EXPECT_EQ(items[i].record.flags, ENTRY_SYSTEM | ENTRY_VERSIONED);
        EXPECT_EQ(items[i].record.versionMS, systemFiles[i].versionMS);
        EXPECT_EQ(items[i].record.versionLS, systemFiles[i].versionLS);
        // Both sizes are zero: a system entry carries a name and a required version, but no file
        // data.
        EXPECT_EQ(items[i].record.storedSize, 0u);
        EXPECT_EQ(items[i].record.expandedSize, 0u);
    }
    EXPECT_EQ(items[2].name, "Arbolix.exe");
    EXPECT_EQ(items[3].name, "Uninstall.exe");

    int documents = 0, pages = 0, pictures = 0;
    std::vector<std::string> stored;
    for (size_t i = 2; i < items.size(); i++) {
        const ArchiveItem &item = items[i];
        SCOPED_TRACE(item.name);
        // The flags are compared as a whole, so an entry that also had the system or versioned bit
        // would fail here.
        EXPECT_EQ(item.record.flags, ENTRY_LOGGED);
        EXPECT_GT(item.record.expandedSize, 0u);
        if (i >= 4) {
            // With a start position of 0, rfind can match only at the front, so the result is 0
            // for a name that begins with the folder and npos for any other.
            EXPECT_EQ(item.name.rfind("Help\\", 0), 0u);
            /* at most two folder levels: Help and a topic */
            size_t separators = 0;
            // Each comparison adds 0 or 1, so Help\Images\dot.gif counts 2, the most that is
            // allowed.
            for (char c : item.name)
                separators += c == '\\';
            EXPECT_LE(separators, 2u);
        }
        // For a name without a dot, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // name is taken as the extension.
        std::string extension = item.name.substr(item.name.find_last_of('.') + 1);
        documents += extension == "abx";
        pages += extension == "html";
        pictures += extension == "gif" || extension == "jpg";
        // Equal sizes are taken as the sign that the data was stored as it is, not compressed.
        if (item.record.storedSize == item.record.expandedSize)
            stored.push_back(item.name);
    }
    EXPECT_EQ(documents, 5);
    EXPECT_GT(pages, 0);
    // Two system entries, two programs and the three counts must make up the whole index. With 5
    // documents that leaves 79 pages and pictures; a file with any other extension would make the
    // sum fall short.
    EXPECT_EQ(2 + 2 + documents + pages + pictures, 88);
    /* the two small pictures that zlib would make longer; every other file is compressed */
    EXPECT_EQ(stored, (std::vector<std::string>{"Help\\Images\\bullet.gif",
                                                "Help\\Images\\dot.gif"}));
}

TEST_F(ArbolixPayload, EveryEntryExpandsToItsSourceFile)
{
    std::vector<ArchiveItem> items;
    std::string error;
    ASSERT_TRUE(ReadArchiveItems(archive, items, error)) << error;
    // Items and manifest entries are compared by the same index below, so their counts must agree
    // first.
    ASSERT_EQ(items.size(), entries.size());
    for (size_t i = 0; i < items.size(); i++) {
        const ArchiveItem &item = items[i];
        const ManifestEntry &entry = entries[i];
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.name, entry.name);
        Bytes source;
        // An entry without a source file leaves source empty, and must then expand to zero bytes.
        if (!entry.source.empty()) {
            std::string path = entry.source;
            // A colon as the second character marks a path with a drive, such as C:\x, which is
            // used as it stands. Other paths are taken relative to the manifest's folder.
            if (path.size() < 2 || path[1] != ':')
                path = ArbolixManifestFolder() + "\\" + path;
            ASSERT_TRUE(ReadFileBytes(path, source)) << path;
        }
        // This must stop the test on a mismatch: the buffer below is sized from the source file,
        // while the expander is told the size in the record.
        ASSERT_EQ(item.record.expandedSize, source.size());
        /* through the setup's own expander, as the install does */
        Bytes data(source.size() + 1, 0xA5);
        ResetPrompts();
        ASSERT_EQ(ExpandBlob(archive.data() + item.dataOffset, item.record.storedSize,
                             data.data(), item.record.expandedSize),
                  1);
        EXPECT_TRUE(PromptCalls().empty());
        // Drops the extra byte again before the comparison.
        data.resize(source.size());
        EXPECT_TRUE(data == source);
        /* and through the packer's */
        Bytes listed(3, 0xA5);
        ASSERT_TRUE(ExpandArchiveItem(archive, item, listed));
        EXPECT_TRUE(listed == source);
        /* the times as the manifest gave them */
        EXPECT_EQ(FormatIsoTime(item.record.lastWriteTime),
                  i < 4 ? PACKER_DEFAULT_TIME : "2026-11-16T09:00:00Z");
        EXPECT_EQ(item.record.attributes, 0x20u);
    }
}

TEST_F(ArbolixPayload, ListingShowsEveryEntryInIndexOrder)
{
    // The stale text must be gone afterwards, otherwise it would stand in front of the heading
    // checked below.
    std::string listing = "garbage", error;
    ASSERT_TRUE(ListArchive(archive, listing, error)) << error;
    std::vector<std::string> lines;
    std::istringstream stream(listing);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // One heading, one line for each of the 88 entries and one closing line. The newline at the
    // end of the text adds no line, because getline then finds nothing more to read.
    ASSERT_EQ(lines.size(), 1u + 88u + 1u);
    EXPECT_EQ(lines[0].rfind("flags", 0), 0u);
    EXPECT_EQ(lines[1],
              "system,versioned           0         0 stored 4.21.0.7022     "
              "2026-12-01T00:00:00Z 2026-12-01T00:00:00Z 2026-12-01T00:00:00Z 0x20       "
              "mfc42.dll");
    EXPECT_EQ(lines[2],
              "system,versioned           0         0 stored 5.0.0.7022      "
              "2026-12-01T00:00:00Z 2026-12-01T00:00:00Z 2026-12-01T00:00:00Z 0x20       "
              "msvcrt.dll");
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(entries[i].name);
        const std::string &line = lines[1 + i];
        // The cut takes one character more than the name, so the space before it is checked too
        // and a longer name with the same ending does not pass.
        EXPECT_EQ(line.substr(line.size() - entries[i].name.size() - 1),
                  " " + entries[i].name);
        if (i >= 2) {
            // The space after the word matters: a line with further flags would go on with a
            // comma, as in "system,versioned".
            EXPECT_EQ(line.rfind("logged ", 0), 0u);
        }
    }
    EXPECT_EQ(lines.back().rfind("88 entries;", 0), 0u) << lines.back();
}

TEST(ListArchive, FlagsAsWordsAndOtherBitsAsANumber)
{
    std::vector<PackEntry> entries(2);
    // Zeroes the versions, times and attributes too. The listing then shows a zero version as "-"
    // and a zero file time as the start of 1601.
    memset(&entries[0].record, 0, sizeof entries[0].record);
    // The bits without a word are printed together as one hexadecimal number after the known
    // words, so this value must give "logged,0x30".
    entries[0].record.flags = 0x30 | ENTRY_LOGGED;
    entries[0].name = "odd";
    entries[0].data = {'o', 'd', 'd'};
    entries[1].record = entries[0].record;
    entries[1].record.flags = 0x40;
    entries[1].name = "other";
    Bytes archive;
    std::string listing, error;
    ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
    ASSERT_TRUE(ListArchive(archive, listing, error)) << error;
    // The leading newline ties the match to the start of a line, so nothing can stand before the
    // flags.
    EXPECT_NE(listing.find("\nlogged,0x30                3         3 stored -               "
                           "1601-01-01T00:00:00Z"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("\n0x40                       0         0 stored"),
              std::string::npos)
        << listing;
}

/* A name that the setup refuses is named: its entry's number and its bytes, escaped. */
TEST(ReadArchiveItems, ARefusedNameGivesItsNumberAndItsBytes)
{
    // Entry numbers in the messages count from 1. The literal with \x81 is split in two because a
    // hex escape takes every hex digit that follows, and the f of "fung" would otherwise become
    // part of it.
    struct Case {
        std::vector<RawRecord> records;
        const char *error;
    } cases[] = {
        {{{ENTRY_LOGGED, 0, 0, "a.txt", 0, 0}, {ENTRY_LOGGED, 0, 0, "..\\outside.txt", 0, 0}},
         "damaged archive: entry 2 has a name the setup refuses: \"..\\outside.txt\": the name "
         "has the segment \"..\", which would lead outside its folder"},
        {{{ENTRY_LOGGED, 0, 0, "bad\x01\"name\x7F", 0, 0}},
         "damaged archive: entry 1 has a name the setup refuses: \"bad\\x01\\x22name\\x7F\": the "
         "name has the control character 0x01, which Windows does not allow in names"},
        /* 0xFC is "\xC3\xBC" in code page 1252; 0x81 is no character there */
        {{{ENTRY_LOGGED, 0, 0, "a", 0, 0}, {ENTRY_LOGGED, 0, 0, "b", 0, 0},
          {ENTRY_SYSTEM, 0, 0, "Pr\xFC\x81" "fung\\x.dll", 0, 0}},
         "damaged archive: entry 3 has a name the setup refuses: \"Pr\xC3\xBC\\x81fung\\x.dll\": a "
         "system entry's name must be a bare file name, without a folder: it goes to the system "
         "folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<ArchiveItem> items;
        std::string error;
        EXPECT_FALSE(ReadArchiveItems(RawArchive(c.records, {}), items, error));
        EXPECT_EQ(error, c.error);
    }
}

/*
 * Names that the setup would install over each other, or a file where another entry needs
 * its folder, are refused when an archive is read (list, extract, verify, build --archive),
 * naming both entries.
 */
TEST(ReadArchiveItems, NamesThatClashNameBothEntries)
{
    struct Case {
        std::vector<RawRecord> records;
        const char *error; /* "" when the archive is read */
    } cases[] = {
        {{{ENTRY_LOGGED, 0, 0, "Help", 0, 0}, {ENTRY_LOGGED, 0, 0, "Help\\x.txt", 0, 0}},
         "the setup cannot install this archive: entry 2 \"Help\\x.txt\": entry 1 has \"Help\" "
         "as a file, which this entry needs as a folder"},
        {{{ENTRY_LOGGED, 0, 0, "Help\\x.txt", 0, 0}, {ENTRY_LOGGED, 0, 0, "a", 0, 0},
          {ENTRY_LOGGED, 0, 0, "HELP", 0, 0}},
         "the setup cannot install this archive: entry 3 \"HELP\": entry 1 has \"Help\\x.txt\", "
         "which needs \"HELP\" as a folder, not a file"},
        /* 0xE9 and 0xC9 are one letter in code page 1252 */
        {{{ENTRY_LOGGED, 0, 0, "\xE9t\xE9.html", 0, 0}, {ENTRY_LOGGED, 0, 0, "\xC9T\xC9.HTML", 0, 0}},
         "the setup cannot install this archive: entry 2 \"\xC3\x89T\xC3\x89.HTML\": entry 1 already "
         "has this name (\"\xC3\xA9t\xC3\xA9.html\", as Windows compares names)"},
        /* a system entry goes to the system folder: no clash with the install folder's names */
        {{{ENTRY_SYSTEM, 0, 0, "a.dll", 0, 0}, {ENTRY_LOGGED, 0, 0, "a.dll\\b.txt", 0, 0}}, ""},
        {{{ENTRY_LOGGED, 0, 0, "Help\\a.txt", 0, 0}, {ENTRY_LOGGED, 0, 0, "help\\b.txt", 0, 0}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<ArchiveItem> items;
        std::string error;
        // An empty expected error means that the reading must succeed, so the wanted result is
        // true exactly when the first character of the text is the terminator.
        EXPECT_EQ(ReadArchiveItems(RawArchive(c.records, {}), items, error), !*c.error);
        EXPECT_EQ(error, c.error);
        // A refused archive must leave no items behind, not even those before the entry that
        // clashes.
        EXPECT_EQ(items.size(), *c.error ? 0u : c.records.size());
    }
}

/*
 * A damaged archive is reported, never read past its end; what fails the header check is no
 * archive at all (the format has no magic number to tell them apart).
 */
TEST_F(ArbolixPayload, DamagedArchivesAreReported)
{
    // Each case either shortens the archive or changes one byte. Judging by the offsets used, the
    // index's stored size starts at byte 0 and its expanded size at byte 4, both low byte first. A
    // stored size that the remaining bytes cannot hold is expected to fail the header check; a
    // wrong expanded size is expected to be reported as damage.
    struct Damage {
        const char *what;
        size_t keep;      /* bytes kept from the start (SIZE_MAX: all) */
        size_t offset;    /* a byte to change, or SIZE_MAX */
        unsigned char xorWith;
        const char *message; /* how the error begins */
    } damages[] = {
        {"empty", 0, SIZE_MAX, 0, "not an Arbolix archive or setup"},
        {"header cut", 7, SIZE_MAX, 0, "not an Arbolix archive or setup"},
        {"header only", 8, SIZE_MAX, 0, "not an Arbolix archive or setup"},
        {"index cut", 40, SIZE_MAX, 0, "not an Arbolix archive or setup"},
        {"last block cut", archive.size() - 4, SIZE_MAX, 0, "damaged archive: "},
        {"index stored size grown", SIZE_MAX, 2, 0x10, "not an Arbolix archive or setup"},
        {"index expanded size grown", SIZE_MAX, 5, 0x01, "damaged archive: "},
        {"index expanded size huge", SIZE_MAX, 7, 0x80, "damaged archive: "},
        {"index stream damaged", SIZE_MAX, 20, 0xFF, "damaged archive: "},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        // Each case works on its own copy. SIZE_MAX is tested before it is used, because adding it
        // to begin() would leave the vector.
        Bytes damaged(archive.begin(),
                      d.keep == SIZE_MAX ? archive.end() : archive.begin() + d.keep);
        if (d.offset != SIZE_MAX)
            damaged[d.offset] ^= d.xorWith;
        std::string listing = "garbage", error;
        EXPECT_FALSE(ListArchive(damaged, listing, error));
        EXPECT_EQ(error.rfind(d.message, 0), 0u) << error;
        // A failed listing must clear the old text, not leave it or a partial listing behind.
        EXPECT_EQ(listing, "");
    }
}

TEST(LoadManifestEntries, UnreadableSourceNamesTheLineAndWhy)
{
    std::vector<ManifestEntry> entries;
    std::vector<PackEntry> packEntries;
    std::string error;
    ASSERT_TRUE(ParseManifest("logged | a | -\n\nlogged | b | no-such-file\n", {}, entries,
                              error));
    std::string folder = MakeTempFolder("packer");
    EXPECT_FALSE(LoadManifestEntries(entries, folder, packEntries, error));
    EXPECT_EQ(error, "line 3: entry \"b\": cannot read " + folder +
                         "/no-such-file: No such file or directory");
    /* a folder is no source file either */
    ASSERT_TRUE(CreateDirectoryA((folder + "\\no-such-file").c_str(), NULL));
    EXPECT_FALSE(LoadManifestEntries(entries, folder, packEntries, error));
    EXPECT_EQ(error, "line 3: entry \"b\": cannot read " + folder + "/no-such-file: it is a folder");
    RemoveTree(folder);
}

TEST(LoadManifestEntries, SourcesRelativeToTheBaseOrAbsolute)
{
    std::string folder = MakeTempFolder("packer");
    ASSERT_TRUE(WriteWholeFile(folder + "\\one.txt", "one"));
    ASSERT_TRUE(WriteWholeFile(folder + "\\empty.txt", ""));
    // The second entry reaches the same file by its absolute path, so entries one and two must
    // load the same bytes.
    std::string text = "logged | one | one.txt\nlogged | two | " + folder +
                       "\\one.txt\nlogged | three | empty.txt\nlogged | four | -\n";
    std::vector<ManifestEntry> entries;
    std::vector<PackEntry> packEntries;
    std::string error;
    ASSERT_TRUE(ParseManifest(text, {}, entries, error)) << error;
    ASSERT_TRUE(LoadManifestEntries(entries, folder, packEntries, error)) << error;
    ASSERT_EQ(packEntries.size(), 4u);
    EXPECT_EQ(std::string(packEntries[0].data.begin(), packEntries[0].data.end()), "one");
    EXPECT_EQ(std::string(packEntries[1].data.begin(), packEntries[1].data.end()), "one");
    // An empty file and the source "-" both give an entry without data, and neither is an error.
    EXPECT_TRUE(packEntries[2].data.empty());
    EXPECT_TRUE(packEntries[3].data.empty());
    EXPECT_EQ(packEntries[3].name, "four");
    RemoveTree(folder);
}

} // namespace
