/*
 * The packer's rules on names and its bounds on what it reads, built into the host packer's
 * tests and into packer_tests under Wine: both packers must give the same answers.
 */
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/write.h"
#include "tools/packer/disk.h"
#include "tools/packer/listing.h"
#include "tools/packer/manifest.h"
#include "tools/packer/namerules.h"
#include "tools/packer/peimage.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/support/testsupport.h"
#endif

namespace {

typedef std::vector<unsigned char> Bytes;

/* The manifest's lines of one name each, parsed in code page codePage. */
std::string ParseNames(const std::vector<std::string> &names, unsigned codePage)
{
    std::string text;
    for (const std::string &name : names)
        text += "logged | " + name + " | -\n";
    std::vector<ManifestEntry> entries;
    std::string error;
    return ParseManifest(text, ManifestDefines(), entries, error, codePage) ? "" : error;
}

TEST(PackerNameRules, DuplicatesComparedAsWindowsFoldsTheCodePage)
{
    const struct {
        unsigned codePage;
        std::vector<std::string> names;
        const char *error; /* "" when every name is packed */
    } cases[] = {
        {1252, {"Été.html", "été.html"},
         "line 2: entry \"été.html\": line 1 already has this name"},
        {1252, {"Help\\Ärger.txt", "HELP\\ärger.TXT"}, "line 2: entry"},
        {1252, {"ÿ.txt", "Ÿ.txt"}, "line 2: entry \"Ÿ.txt\""},
        {1252, {"a.txt", "b.txt", "Œuvre", "œuvre"}, "line 4: entry \"œuvre\""},
        {1251, {"Жук.txt", "жук.txt"}, "line 2: entry"},
        {1253, {"Ωmega", "ωmega"}, "line 2: entry"},
        {932, {"Ωmega", "ωmega"}, "line 2: entry"},
        /* what the file system's table leaves apart is packed */
        {1252, {"straße.txt", "STRASSE.txt"}, ""},
        {1253, {"µ.txt", "Μ.txt"}, ""},
        {1254, {"ı.txt", "I.txt"}, ""},
        {1252, {"Été.html", "Ete.html"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.back() + " in code page " + std::to_string(c.codePage));
        std::string error = ParseNames(c.names, c.codePage);
        if (!*c.error)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.find(c.error), 0u) << error;
    }
}

TEST(PackerNameRules, SuperscriptDevicesAndSplitFormsRefusedWithTheirLine)
{
    const struct {
        unsigned codePage;
        const char *name;
        const char *error; /* "" when the name is packed */
    } cases[] = {
        {1252, "COM¹", "line 2: entry \"COM¹\": the segment \"COM¹\" is a device name of Windows"},
        {1252, "com².txt", "line 2: entry \"com².txt\": the segment \"com².txt\" is a device name"},
        {1252, "Help\\lpt³.html", "line 2: entry"},
        {1252, "LPT¹ .log", "line 2: entry"},
        /* 0xB9 is "ą" in code page 1250, which has no superscript digits */
        {1250, "COMą", ""},
        {1252, "COM¼", ""},
        /* 0x95 0x5C and 0x83 0x5C in code page 932: the setup would split at the 0x5C */
        {932, "表.txt", "line 2: entry \"表.txt\": the name has the character \"表\", whose form "
                        "in code page 932 holds a byte below 0x80"},
        {932, "Help\\ソフト.html", "line 2: entry \"Help\\ソフト.html\": the name has the "
                                   "character \"ソ\""},
        {932, "文書.txt", ""},
        {932, "Help\\ｶﾀｶﾅ.txt", ""},
        /* every byte below 0x80 inside a character counts, not only 0x5C: "Ａ" is 0x82 0x60 */
        {932, "Ａ.txt", "line 2: entry \"Ａ.txt\": the name has the character \"Ａ\""},
        {936, "文档.txt", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in code page " + std::to_string(c.codePage));
        std::string error = ParseNames({"first.txt", c.name}, c.codePage);
        if (!*c.error)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.find(c.error), 0u) << error;
    }
}

TEST(PackerNameRules, OnlyCodePagesThatKeepAsciiBytes)
{
    for (unsigned codePage : {1252u, 1250u, 1251u, 437u, 850u, 932u, 936u, 949u, 950u})
        EXPECT_EQ(CheckNameCodePage(codePage), "") << codePage;
    EXPECT_EQ(CheckNameCodePage(500), "code page 500 does not keep ASCII's bytes, so the setup "
                                      "would read its names otherwise");
    EXPECT_EQ(CheckNameCodePage(1026).find("code page 1026 does not keep"), 0u);
    EXPECT_EQ(CheckNameCodePage(64999), "code page 64999 is not known here");
}

/* ---- Bounds on hostile files ---- */

void Put16(Bytes &data, size_t at, uint32_t value)
{
    data[at] = (unsigned char)value;
    data[at + 1] = (unsigned char)(value >> 8);
}

void Put32(Bytes &data, size_t at, uint32_t value)
{
    Put16(data, at, value & 0xFFFF);
    Put16(data, at + 2, value >> 16);
}

/* A resource directory at `at` of tree: its entries (id or name field, offset field). */
void PutDirectory(Bytes &tree, size_t at, const std::vector<std::pair<uint32_t, uint32_t>> &entries)
{
    if (tree.size() < at + 16 + 8 * entries.size())
        tree.resize(at + 16 + 8 * entries.size());
    Put16(tree, at + 14, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        Put32(tree, at + 16 + 8 * i, entries[i].first);
        Put32(tree, at + 20 + 8 * i, entries[i].second);
    }
}

/* An i386 program of one section at RVA 0x1000, file offset 0x200: the resource tree. */
Bytes ProgramWithResources(const Bytes &tree)
{
    Bytes program(0x200 + tree.size(), 0);
    program[0] = 'M';
    program[1] = 'Z';
    Put32(program, 0x3C, 0x40);
    memcpy(&program[0x40], "PE\0\0", 4);
    Put16(program, 0x44, 0x14C);
    Put16(program, 0x46, 1);
    Put16(program, 0x54, 0xE0);
    size_t optional = 0x58;
    Put16(program, optional, 0x10B);
    Put32(program, optional + 32, 0x1000);
    Put32(program, optional + 36, 0x200);
    Put32(program, optional + 92, 16);
    Put32(program, optional + 96 + 8 * 2, 0x1000);
    Put32(program, optional + 96 + 8 * 2 + 4, (uint32_t)tree.size());
    size_t section = optional + 0xE0;
    memcpy(&program[section], ".rsrc", 5);
    Put32(program, section + 8, (uint32_t)tree.size());
    Put32(program, section + 12, 0x1000);
    Put32(program, section + 16, (uint32_t)tree.size());
    Put32(program, section + 20, 0x200);
    std::copy(tree.begin(), tree.end(), program.begin() + 0x200);
    return program;
}

/* The fields of a subdirectory entry and of a named one. */
const uint32_t SUBDIRECTORY = 0x80000000u;

/*
 * A tree of `types` types, each with its own name directory of one name, whose language
 * directory has `languages` entries; or, with shared, every type leading to one name
 * directory and every name to one language directory. Every language leads to one data
 * entry of 16 bytes at the end of the tree.
 */
Bytes ResourceTree(size_t types, size_t languages, bool shared)
{
    Bytes tree;
    size_t names = 16 + 8 * types;
    size_t nameCount = shared ? 1 : types;
    size_t languageDirectories = names + nameCount * 24;
    size_t languageCount = shared ? 1 : types;
    size_t dataEntry = languageDirectories + languageCount * (16 + 8 * languages);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (size_t t = 0; t < types; t++)
        entries.push_back({(uint32_t)(t + 1),
                           SUBDIRECTORY | (uint32_t)(names + (shared ? 0 : 24 * t))});
    PutDirectory(tree, 0, entries);
    for (size_t n = 0; n < nameCount; n++) {
        size_t languageDirectory = languageDirectories + n * (16 + 8 * languages);
        PutDirectory(tree, names + 24 * n, {{1, SUBDIRECTORY | (uint32_t)languageDirectory}});
        entries.clear();
        for (size_t l = 0; l < languages; l++)
            entries.push_back({(uint32_t)l, (uint32_t)dataEntry});
        PutDirectory(tree, languageDirectory, entries);
    }
    tree.resize(dataEntry + 16);
    Put32(tree, dataEntry, 0x1000);
    Put32(tree, dataEntry + 4, 16);
    return tree;
}

TEST(PackerBounds, HostileResourceTreesAreDamagedAtOnce)
{
    /* a directory that leads back to the root, at each level */
    Bytes loop = ResourceTree(2, 1, false);
    Put32(loop, 16 + 8 * 1 + 4, SUBDIRECTORY | 0);
    Bytes nameLoop = ResourceTree(1, 1, false);
    Put32(nameLoop, 24 + 16 + 4, SUBDIRECTORY | 24);
    /* a type whose name has more characters than a resource name may */
    Bytes longName = ResourceTree(1, 1, false);
    size_t nameAt = longName.size();
    longName.resize(nameAt + 2 + 2 * 300, 'x');
    Put16(longName, nameAt, 300);
    Put32(longName, 16, 0x80000000u | (uint32_t)nameAt);
    const struct {
        const char *what;
        Bytes tree;
        const char *error;
    } cases[] = {
        {"a sound tree without the payload", ResourceTree(3, 2, false), "no payload resource"},
        {"every type leads to one name directory (the levels multiply)",
         ResourceTree(200, 200, true), "damaged resources"},
        {"a type that leads back to the root", loop, "damaged resources"},
        {"a name that leads to its own directory", nameLoop, "damaged resources"},
        {"a directory of 1025 entries", ResourceTree(1, 1025, false), "damaged resources"},
        {"4,100 resources in all", ResourceTree(5, 820, false), "damaged resources"},
        {"a name of 300 characters", longName, "damaged resources"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PayloadPlace place;
        EXPECT_EQ(FindPayloadResource(ProgramWithResources(c.tree), place), c.error);
    }
}

/* An archive whose index block is stored bytes, claiming expandedSize bytes expanded. */
Bytes ArchiveClaiming(const Bytes &indexBlock, uint32_t expandedSize)
{
    Bytes archive(8 + indexBlock.size(), 0);
    Put32(archive, 0, (uint32_t)indexBlock.size());
    Put32(archive, 4, expandedSize);
    std::copy(indexBlock.begin(), indexBlock.end(), archive.begin() + 8);
    return archive;
}

TEST(PackerBounds, IndexThatClaimsMoreThanTheLimitIsRefusedUnread)
{
    /* 4 MiB of bytes that claim a 1000-fold expansion, within deflate's ratio */
    Bytes archive = ArchiveClaiming(Bytes(4u << 20, 0), 4000u << 20);
    std::vector<ArchiveItem> items;
    std::string error;
    EXPECT_FALSE(ReadArchiveItems(archive, items, error));
    EXPECT_EQ(error, "damaged archive: the index claims 4194304000 bytes, over the 8388608 "
                     "that an index may have");

    /* the packer writes no index it would refuse */
    std::vector<PackEntry> entries(29000);
    for (size_t i = 0; i < entries.size(); i++) {
        entries[i].record.flags = ENTRY_LOGGED;
        entries[i].name = std::to_string(i) + std::string(250, 'n');
    }
    Bytes written;
    EXPECT_FALSE(WriteArchive(entries, written, error));
    EXPECT_EQ(error.find("the index would have "), 0u) << error;
    EXPECT_NE(error.find(" bytes, over the 8388608 that an index may have"), std::string::npos);
}

#ifdef _WIN32
TEST(PackerNameRules, FoldedAsThisSystemUpcasesFileNames)
{
    /* the table both packers fold with, unit by unit against the system's own */
    typedef WCHAR(WINAPI * Upcase)(WCHAR);
    Upcase upcase = (Upcase)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                   "RtlUpcaseUnicodeChar");
    ASSERT_TRUE(upcase != NULL);
    int differ = 0;
    for (uint32_t unit = 1; unit < 0x10000; unit++) {
        if (unit >= 0xD800 && unit < 0xE000)
            continue;
        WCHAR wide[2] = {(WCHAR)unit, 0}, upper[2] = {upcase((WCHAR)unit), 0};
        char text[8], expected[8];
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, NULL, NULL);
        WideCharToMultiByte(CP_UTF8, 0, upper, -1, expected, sizeof expected, NULL, NULL);
        if (FoldNameCase(text) != expected && ++differ <= 5)
            ADD_FAILURE() << "U+" << std::hex << unit << " folds to another unit than U+"
                          << (unsigned)upper[0];
    }
    EXPECT_EQ(differ, 0);
}

/* 8,000 bytes that zlib cannot shorten, as one stream of stored deflate blocks. */
Bytes IncompressibleStream()
{
    Bytes data(8000);
    uint32_t state = 1;
    for (unsigned char &byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = (unsigned char)(state >> 24);
    }
    uLongf length = compressBound((uLong)data.size());
    Bytes stream(length);
    compress2(stream.data(), &length, data.data(), (uLong)data.size(), 0);
    stream.resize(length);
    return stream;
}

TEST(PackerBounds, LyingSizesTakeTheMemoryOfWhatTheStreamHolds)
{
    /* a claim of 8,000,000 bytes, 1000 times the stream: within deflate's ratio and the
       index limit, yet the stream ends after 8,000 */
    const Bytes stream = IncompressibleStream();
    const uint32_t claimed = 8000000;
    ASSERT_LE(claimed, stream.size() * 1032);
    Bytes archive = ArchiveClaiming(stream, claimed);
    std::vector<ArchiveItem> items;
    std::string error;
    ArmAllocations(0);
    EXPECT_FALSE(ReadArchiveItems(archive, items, error));
    AllocationCount count = DisarmAllocations();
    EXPECT_EQ(error, "damaged archive: the index does not expand to its size");
    EXPECT_LT(count.peakBytes, 1u << 20);

    /* an entry's block, as extract and verify expand it */
    ArchiveItem item;
    memset(&item.record, 0, sizeof item.record);
    item.record.flags = ENTRY_LOGGED;
    item.record.storedSize = (uint32_t)stream.size();
    item.record.expandedSize = claimed;
    item.dataOffset = 8;
    Bytes data;
    ArmAllocations(0);
    EXPECT_FALSE(ExpandArchiveItem(archive, item, data));
    count = DisarmAllocations();
    EXPECT_LT(count.peakBytes, 1u << 20);
    EXPECT_TRUE(data.empty());
}
#endif

}  // namespace
