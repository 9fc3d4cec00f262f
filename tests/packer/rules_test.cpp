/*
 * The packer's rules on names, built into the host packer's tests and into packer_tests
 * under Wine: both packers must give the same answers.
 */
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/packer/disk.h"
#include "tools/packer/manifest.h"
#include "tools/packer/peimage.h"
#include "tools/packer/writer.h"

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
        {1252, {"Été.html", "été.html"}, "line 2: entry \"été.html\": an earlier line"},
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
        {1252, "COM¹", "line 2: entry \"COM¹\": the name must be a relative path"},
        {1252, "com².txt", "line 2: entry \"com².txt\": the name must be"},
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

#endif

}  // namespace
