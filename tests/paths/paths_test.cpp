/*
 * Path operations, folder creation, deleting by name and quoting a path on a command line,
 * against the real file system of the test prefix.
 */
#include <string.h>
#include <wchar.h>

#include <string>

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "tests/support/testsupport.h"

namespace {

// Calls each path function with tables of inputs and expected results, and lets those that touch
// the disk work in temporary folders. One limit runs through the tests: a buffer of MAX_PATH holds
// 259 characters and the terminator, so a result of 260 is refused. Functions that refuse a result
// leave an empty string, not a shortened one. Buffers are often filled with # first, so that a
// missing terminator or a write past the given size shows up. JoinPath and AppendPathName share
// one table and must agree on every row.
const std::string long259(259, 'a');

struct JoinCase {
    const char *folder;
    const char *name;
    const char *expected; /* nullptr: refused, the result is empty */
};

// Exactly one backslash joins the parts, whichever of them brings it. An empty folder adds none,
// so the name stays relative, while an empty name still leaves the folder with a backslash at its
// end. A bare C: gets one too, which makes the result a full path and not one relative to the
// drive's current folder.
const JoinCase joinCases[] = {
    {"C:\\Arbolix\\", "Uninstall.cfg", "C:\\Arbolix\\Uninstall.cfg"},
    {"C:\\Arbolix", "Uninstall.cfg", "C:\\Arbolix\\Uninstall.cfg"},
    {"C:\\Arbolix", "\\Help", "C:\\Arbolix\\Help"},
    {"C:\\Arbolix\\", "\\Help", "C:\\Arbolix\\Help"},
    {"", "\\Help", "\\Help"},
    {"", "Help", "Help"},
    {"C:", "Uninstall.cfg", "C:\\Uninstall.cfg"},
    {"C:\\", "Arbolix.exe", "C:\\Arbolix.exe"},
    {"\\\\server\\share", "Arbolix", "\\\\server\\share\\Arbolix"},
    {"C:\\Arbolix", "", "C:\\Arbolix\\"},
    /* 256 + 1 + 2 = 259 characters fit, one more does not */
    {"C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "xy", nullptr},
};

TEST(JoinPath, TableOfCases)
{
    for (const JoinCase &c : joinCases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        char destination[MAX_PATH];
        // The filler holds no terminator, so the comparison below passes only if JoinPath wrote
        // one itself, also when it refuses.
        memset(destination, '#', sizeof destination);
        int fits = JoinPath(destination, c.folder, c.name);
        EXPECT_EQ(fits, c.expected ? 1 : 0);
        EXPECT_STREQ(destination, c.expected ? c.expected : "");

        // The same join in place. When it does not fit, destination is empty, so the comparison
        // also demands that the folder already in path is wiped and not left as a plausible wrong
        // path.
        char path[MAX_PATH];
        strcpy(path, c.folder);
        EXPECT_EQ(AppendPathName(path, c.name), fits);
        EXPECT_STREQ(path, destination);
    }
}

TEST(JoinPath, LongestResultsThatFitAndThoseThatDoNot)
{
    std::string folder = "C:\\" + std::string(250, 'f');
    char destination[MAX_PATH];
    /* 253 + 1 + 5 = 259 */
    EXPECT_EQ(JoinPath(destination, folder.c_str(), "n.txt"), 1);
    EXPECT_EQ(strlen(destination), 259u);
    // 253 + 1 + 6 = 260, which leaves no room for the terminator.
    EXPECT_EQ(JoinPath(destination, folder.c_str(), "nn.txt"), 0);
    EXPECT_STREQ(destination, "");

    // With no folder there is no backslash to add, so the name may use all 259 characters.
    EXPECT_EQ(JoinPath(destination, "", long259.c_str()), 1);
    EXPECT_EQ(JoinPath(destination, "", (long259 + "b").c_str()), 0);
}

TEST(GetParentFolder, TableOfCases)
{
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {
        {"C:\\Arbolix", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\Arbolix\\Help\\faq\\index.html", "C:\\Arbolix\\Help\\faq"},
        {"C:\\Arbolix\\", "C:\\Arbolix"},
        {"Arbolix.exe", "Arbolix.exe"},
        {"", ""},
        {"\\\\server\\share\\Arbolix.exe", "\\\\server\\share"},
        {"\\Arbolix", "\\"},
        {"C:\\A", "C:\\"},
        {"C:\\AB\\c", "C:\\AB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char destination[MAX_PATH];
        memset(destination, '#', sizeof destination);
        GetParentFolder(c.path, destination);
        EXPECT_STREQ(destination, c.expected);
    }
}

TEST(GetParentFolder, TakesAtMost259Characters)
{
    /* only the backslashes among the first 259 characters count */
    std::string folder = "C:\\" + std::string(100, 'x');
    // The folder has 103 characters, so the backslash after it is at index 103 and the one before
    // tail at 404, beyond the limit. Cutting at the later one would give 404 characters, far more
    // than destination holds.
    std::string path = folder + "\\" + std::string(300, 'y') + "\\tail";
    char destination[MAX_PATH];
    GetParentFolder(path.c_str(), destination);
    EXPECT_EQ(std::string(destination), folder);
}

// The folders these tests create lie below sandbox, the path that TempFolderTest supplies.
class FolderTree : public TempFolderTest {
protected:
    FolderTree() : TempFolderTest("tree") {}
};

TEST_F(FolderTree, IsFolderTellsFoldersFromFilesAndNothing)
{
    ASSERT_TRUE(WriteWholeFile(sandbox + "\\file", "x"));
    EXPECT_EQ(IsFolder(sandbox.c_str()), 1);
    // A backslash at the end does not change the answer.
    EXPECT_EQ(IsFolder((sandbox + "\\").c_str()), 1);
    EXPECT_EQ(IsFolder((sandbox + "\\file").c_str()), 0);
    EXPECT_EQ(IsFolder((sandbox + "\\missing").c_str()), 0);
    EXPECT_EQ(IsFolder(""), 0);
}

TEST_F(FolderTree, ResultsOfCreation)
{
    ASSERT_TRUE(WriteWholeFile(sandbox + "\\file", "x"));
    // The result is 0 when something was created and a Windows error code otherwise. A file in the
    // way gives ERROR_INVALID_NAME, both as the last name and on the way to it. An empty path and
    // a drive root count as already there, so ERROR_ALREADY_EXISTS does not prove that the folder
    // exists.
    const struct {
        std::string path;
        int expected;
        bool existsAfter;
    } cases[] = {
        {"C:\\", ERROR_ALREADY_EXISTS, true},
        {"C:", ERROR_ALREADY_EXISTS, true},
        {"", ERROR_ALREADY_EXISTS, false},
        {"Q:\\", ERROR_ALREADY_EXISTS, false}, /* a root counts as present, drive or not */
        {"Arbolix\\Help", ERROR_INVALID_NAME, false},
        {sandbox, ERROR_ALREADY_EXISTS, true},
        {sandbox + "\\file", ERROR_INVALID_NAME, true},
        {sandbox + "\\file\\below", ERROR_INVALID_NAME, false},
        {sandbox + "\\new", 0, true},
        {sandbox + "\\A\\B\\C", 0, true},
        {sandbox + "\\T\\U\\", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateFolderTree(c.path.c_str()), c.expected);
        if (c.existsAfter && c.path.size() > 3) {
            EXPECT_TRUE(PathExists(c.path));
        }
        if (!c.existsAfter && !c.path.empty()) {
            EXPECT_FALSE(IsFolder(c.path.c_str()));
        }
    }
    // The level between is checked apart, as the loop looks only at the full path.
    EXPECT_EQ(IsFolder((sandbox + "\\A\\B").c_str()), 1);
    // The relative path must be refused before its first level is made in the current folder.
    EXPECT_FALSE(PathExists("Arbolix"));
}

TEST_F(FolderTree, PathOf259CharactersIsCreatedAndALongerOneRefused)
{
    std::string path = sandbox + "\\";
    // Adds names of at most 60 characters until the path has exactly 259. A backslash is added
    // only below 258 characters, so at least one character of a name can follow it and the path
    // never ends in a backslash. At exactly 258 the next round just makes the last name one
    // longer.
    while (path.size() < 259) {
        size_t room = 259 - path.size();
        path += std::string(room > 60 ? 60 : room, 'd');
        if (path.size() < 258)
            path += "\\";
    }
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(CreateFolderTree(path.c_str()), 0);
    EXPECT_EQ(IsFolder(path.c_str()), 1);
    // The same path again tells an existing folder from one just created.
    EXPECT_EQ(CreateFolderTree(path.c_str()), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CreateFolderTree((path + "e").c_str()), ERROR_INVALID_NAME);
}

TEST_F(FolderTree, UncPathCreatesOnlyBelowTheShare)
{
    /* \\?\C:\... has the shape of a UNC path, server "?" and share "C:", and reaches the
       temporary folder on every prefix, with or without network shares */
    std::string unc = "\\\\?\\" + sandbox;
    EXPECT_EQ(CreateFolderTree((unc + "\\Arbolix\\Help").c_str()), 0);
    // Looked up by the plain path, which shows that the folders landed in the sandbox and that
    // both levels were made.
    EXPECT_EQ(IsFolder((sandbox + "\\Arbolix").c_str()), 1);
    EXPECT_EQ(IsFolder((sandbox + "\\Arbolix\\Help").c_str()), 1);
    EXPECT_EQ(CreateFolderTree((unc + "\\Arbolix\\Help").c_str()), ERROR_ALREADY_EXISTS);
    /* a server and share with nothing below them: nothing to create */
    EXPECT_EQ(CreateFolderTree("\\\\?\\Q:"), ERROR_INVALID_NAME);
}

TEST(IsAbsoluteFolder, DrivePathsAndSharesOnly)
{
    // A drive needs a letter, a colon and a separator; C: and C:foo lack the last and depend on
    // the drive's current folder. A share needs two separators, a server name, one separator and a
    // share name, so a doubled separator after the server counts as an empty share name. Leading
    // blanks are not skipped.
    const struct {
        const char *path;
        int absolute;
    } cases[] = {
        {"C:\\Program Files\\Arbolix", 1},
        {"c:\\", 1},
        {"Z:\\a", 1},
        {"\\\\server\\share", 1},
        {"\\\\server\\share\\Arbolix", 1},
        {"", 0},
        {"Arbolix", 0},
        {"Arbolix\\Help", 0},
        {"C:", 0},
        {"C:foo", 0},
        {" C:\\Arbolix", 0},
        {"\\Arbolix", 0},
        {"1:\\Arbolix", 0},
        {"\\\\server", 0},
        {"\\\\server\\", 0},
        {"\\\\\\share", 0},
        {"\\\\server\\\\x", 0},
        /* a forward slash separates as a backslash does */
        {"C:/Arbolix", 1},
        {"c:/", 1},
        {"//server/share", 1},
        {"\\\\server/share\\Arbolix", 1},
        {"/Arbolix", 0},
        {"C:Arbolix/x", 0},
        {"//server", 0},
        {"//server//x", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsAbsoluteFolder(c.path), c.absolute);
    }
}

TEST(GetNormalPath, EverySpellingGivesTheFormWindowsTakes)
{
    const struct {
        const char *path;
        const char *normal; /* nullptr: refused, the result is empty */
    } cases[] = {
        {"C:\\Arbolix Apps\\Arbolix", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\\\Arbolix", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\x\\..\\Arbolix", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\.\\Arbolix", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\Arbolix.", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\Arbolix. .", "C:\\Arbolix Apps\\Arbolix"},
        {"C:/Arbolix Apps/Arbolix", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\Arbolix\\", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\Arbolix\\\\", "C:\\Arbolix Apps\\Arbolix"},
        {"C:\\Arbolix Apps\\Arbolix\\Help\\..\\Uninstall.cfg",
         "C:\\Arbolix Apps\\Arbolix\\Uninstall.cfg"},
        {"C:\\..\\Arbolix", "C:\\Arbolix"},
        /* a root keeps its backslash */
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\Arbolix\\..", "C:\\"},
        {"\\\\server\\share\\Arbolix", "\\\\server\\share\\Arbolix"},
        {"//server/share/x/../Arbolix", "\\\\server\\share\\Arbolix"},
        /* not full paths: they would depend on the current folder */
        {"Arbolix", nullptr},
        {"C:Arbolix", nullptr},
        {"\\Arbolix", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char normal[MAX_PATH];
        memset(normal, '#', sizeof normal);
        EXPECT_EQ(GetNormalPath(c.path, normal), c.normal ? 1 : 0);
        EXPECT_STREQ(normal, c.normal ? c.normal : "");
    }
    /* a form that would not fit is refused */
    std::string deep = "C:\\" + std::string(250, 'a') + "\\b\\..\\" + std::string(20, 'c');
    char normal[MAX_PATH];
    memset(normal, '#', sizeof normal);
    // Resolving b\.. shortens the path from 279 characters to 3 + 250 + 1 + 20 = 274, still more
    // than 259.
    EXPECT_EQ(GetNormalPath(deep.c_str(), normal), 0);
    EXPECT_STREQ(normal, "");
}

TEST(IsRootFolder, DriveAndShareRootsInEveryForm)
{
    const struct {
        const char *path;
        int root;
    } cases[] = {
        {"Q:\\", 1},
        {"Q:", 1},
        {"q:/", 1},
        {"Q:\\\\", 1},
        {"\\\\server\\share", 1},
        {"\\\\server\\share\\", 1},
        {"//server/share/", 1},
        {"\\\\server\\\\share", 1},
        {"\\\\server", 1},
        {"\\\\server\\", 1},
        {"\\\\?\\UNC\\server\\share", 1},
        {"\\\\?\\unc\\server\\share\\", 1},
        {"\\\\?\\UNC\\server", 1},
        {"\\\\?\\Q:\\", 1},
        {"\\\\?\\Q:", 1},
        {"\\\\.\\Q:\\", 1},
        {"\\\\?\\Volume{6c6f7a8e-0000-0000-0000-100000000000}\\", 1},
        {"Q:\\Arbolix", 0},
        {"Q:\\Arbolix\\", 0},
        {"\\\\server\\share\\Arbolix", 0},
        {"//server/share/Arbolix", 0},
        {"\\\\?\\UNC\\server\\share\\Arbolix", 0},
        {"\\\\?\\Q:\\Arbolix", 0},
        {"\\\\?\\Volume{6c6f7a8e-0000-0000-0000-100000000000}\\Arbolix", 0},
        /* a server called UNC is a server like any other */
        {"\\\\UNC\\share\\Arbolix", 0},
        {"\\\\?\\UNCx\\share", 0},
        {"Arbolix", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRootFolder(c.path), c.root);
    }
}

/* What one forced deletion met: the file's attributes before, or none there. */
struct ForcedDeleteCase {
    const char *name;
    bool exists;
    DWORD attributes;
    bool held; /* open elsewhere without delete sharing */
    int result;
    DWORD error; /* the last error when it was not deleted */
};

TEST(DeleteFileForced, ReadOnlyOrNotByName)
{
    // Only a missing file and a file in use make the deletion fail; read-only alone, or with
    // hidden and system, must not.
    const ForcedDeleteCase cases[] = {
        {"plain file", true, FILE_ATTRIBUTE_NORMAL, false, 1, 0},
        {"read-only file", true, FILE_ATTRIBUTE_READONLY, false, 1, 0},
        {"read-only, hidden and system", true,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, 1, 0},
        {"no such file", false, 0, false, 0, ERROR_FILE_NOT_FOUND},
        {"read-only file held by another", true, FILE_ATTRIBUTE_READONLY, true, 0,
         ERROR_SHARING_VIOLATION},
    };
    for (const ForcedDeleteCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = MakeTempFolder("forced-delete");
        std::string file = folder + "\\Uninstall.exe";
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.exists) {
            ASSERT_TRUE(WriteWholeFile(file, "program"));
            // Set after the content is written, because a read-only file could not be opened for
            // writing.
            ASSERT_TRUE(SetFileAttributesA(file.c_str(), c.attributes));
        }
        if (c.held) {
            // FILE_SHARE_DELETE is left out on purpose: while this handle is open, Windows refuses
            // the deletion with a sharing violation.
            held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        // Cleared so that an error left by the setup steps cannot pass for the one expected.
        SetLastError(0);
        EXPECT_EQ(DeleteFileForced(file.c_str()), c.result);
        if (c.result == 0) {
            // Read before the handle is closed, as later calls may change the last error.
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        // Of these rows only the held file is still there afterwards; the missing one never was,
        // so held serves as the expected answer.
        EXPECT_EQ(PathExists(file), c.held);
        /* what stays has lost read-only, so that a later attempt can delete it */
        if (c.held) {
            // DeleteWithoutLinks differs here: a file it could not delete keeps its read-only
            // attribute.
            EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        }
        RemoveTree(folder);
    }
}

/* One quoting: the buffer's size in characters, and what it must hold ("" when too small). */
struct QuoteCase {
    const char *name;
    const char *path;
    const char *arguments;
    // Smaller than the real array in every row, so that the characters behind it can be checked.
    size_t size;
    int result;
    const char *command;
};

TEST(QuoteCommandPath, PathInQuotesThenTheArguments)
{
    static const char uninstaller[] = "C:\\Program Files\\Arbolix\\Uninstall.exe";
    // The path has 38 characters and sizeof counts the terminator, so 39 + 2 = 41.
    const size_t fits = sizeof uninstaller + 2; /* the quotes and the terminator */
    // Arguments follow the closing quote exactly as given, so the caller brings the blank before
    // them, and quotes or percent signs in them are not touched. With /x and its blank the need is
    // 41 + 3 = 44 characters against the 43 offered. A text that does not fit is dropped whole,
    // since a command line cut short could still run something.
    const QuoteCase cases[] = {
        {"blanks in the path", uninstaller, "", 300, 1,
         "\"C:\\Program Files\\Arbolix\\Uninstall.exe\""},
        {"with a switch", "C:\\Apps\\Arbolix.exe", " /install", 300, 1,
         "\"C:\\Apps\\Arbolix.exe\" /install"},
        {"arguments taken as they are", "C:\\a b\\c.exe", "  \"x\" %s", 300, 1,
         "\"C:\\a b\\c.exe\"  \"x\" %s"},
        {"empty path", "", "", 300, 1, "\"\""},
        {"exactly fits", uninstaller, "", fits, 1, "\"C:\\Program Files\\Arbolix\\Uninstall.exe\""},
        {"one character short", uninstaller, "", fits - 1, 0, ""},
        {"the arguments do not fit", uninstaller, " /x", fits + 2, 0, ""},
        {"room for the terminator alone", "a", "", 1, 0, ""},
    };
    for (const QuoteCase &c : cases) {
        SCOPED_TRACE(c.name);
        char command[320];
        memset(command, '#', sizeof command);
        EXPECT_EQ(QuoteCommandPath(command, c.size, c.path, c.arguments), c.result);
        EXPECT_STREQ(command, c.command);
        // Checks from the stated size on, because only the characters before it are the function's
        // to write.
        for (size_t i = c.size; i < sizeof command; i++)
            ASSERT_EQ(command[i], '#') << "written past the size at " << i;
    }
    /* no room at all: nothing written */
    char untouched[4] = "###";
    // With size 0 even the terminator would be a write too far, so the buffer is not emptied as it
    // is on other refusals.
    EXPECT_EQ(QuoteCommandPath(untouched, 0, "a", ""), 0);
    EXPECT_STREQ(untouched, "###");
}

TEST(QuoteCommandPath, WideTextAlike)
{
    /* a folder name that no ANSI code page spells */
    static const WCHAR path[] = L"C:\\Users\\\x0416\x4E2D \x05D0\\Downloads\\runtime.exe";
    WCHAR command[80];
    // wmemset counts characters, and so do the sizes passed below; sizeof would give bytes and
    // overstate the room.
    wmemset(command, L'#', 80);
    EXPECT_EQ(QuoteCommandPath(command, 80, path, L" /silent"), 1);
    EXPECT_EQ(std::wstring(command),
              L"\"C:\\Users\\\x0416\x4E2D \x05D0\\Downloads\\runtime.exe\" /silent");
    // The element count already includes the terminator and the quotes need two more, so one more
    // is a character short.
    EXPECT_EQ(QuoteCommandPath(command, sizeof path / sizeof path[0] + 1, path, L""), 0);
    EXPECT_EQ(command[0], L'\0');
}

} // namespace
