/* Which paths of an earlier log count as this setup's own files. */
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "core/identity.h"
#include "shell/shell.h"
#include "tests/support/testsupport.h"

namespace {

// Runs tables of paths through IsOwnedFile, which says yes on either of two grounds: the path
// names something below the install folder, or it is the shortcut file lying directly in one of
// the folders of a ShortcutPlaces. The shell's real places reach the tests through one shared
// object, while the last test hands over places of its own to show that the rule uses nothing
// else. FindNameInFolder and FindNameBelowFolder are checked for the offsets they return, the
// first on the text alone, the second with links taken into account. The tests about links need a
// folder link at Z:\bin and skip themselves where there is none.
const char folder[] = "C:\\Program Files\\Arbolix";

/* The extra paths an install run and the uninstaller hand over: the shell's shortcut paths. */
struct ShortcutList {
    char paths[SHORTCUT_PATH_LIMIT][MAX_PATH];
    size_t count;
};

const ShortcutList &ShellShortcuts()
{
    static ShortcutList shortcuts;
    static bool found = false;
    if (!found)
        shortcuts.count = FindShortcutPaths(shortcuts.paths);
    found = true;
    return shortcuts;
}

/* IsOwnedFile with the shell's shortcut paths as the extra paths. */
int Owned(const char *path, const char *installFolder)
{
    return IsOwnedFile(path, installFolder, ShellShortcuts().paths, ShellShortcuts().count);
}

/* The folder that the link fixture makes (links.cmake), as Wine sees it. */
std::string LinkFixture()
{
    return WindowsPath(ARBOLIX_LINK_FIXTURE);
}

/* True when the fixture's folder link is there and Wine shows it as one. */
bool LinkFixtureIsThere()
{
    DWORD attributes = GetFileAttributesA((LinkFixture() + "\\folderlink").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(IsOwnedFile, PathsAgainstTheInstallFolder)
{
    const struct {
        const char *installFolder;
        const char *path;
        int owned;
    } cases[] = {
        {folder, "C:\\Program Files\\Arbolix\\Arbolix.exe", 1},
        {folder, "c:\\PROGRAM FILES\\arbolix\\Help\\index.html", 1},
        {folder, "C:\\Program Files\\Arbolix/Help/index.html", 1},
        {folder, "C:\\Program Files\\Arbolix\\\\Arbolix.exe", 1},
        {folder, "C:\\Program Files\\Arbolix\\..data", 1},
        {folder, "C:\\Program Files\\Arbolix\\a..b\\c.txt", 1},
        {"C:\\Program Files\\Arbolix\\", "C:\\Program Files\\Arbolix\\Arbolix.exe", 1},
        {folder, "C:\\Program Files\\Arbolix", 0},
        {folder, "C:\\Program Files\\Arbolix\\", 0},
        {folder, "C:\\Program Files\\Arbolix\\\\", 0},
        {folder, "C:\\Program Files\\ArbolixOld\\Arbolix.exe", 0},
        {"C:\\Program Files\\Arbolix\\", "C:\\Program Files\\ArbolixOld\\Arbolix.exe", 0},
        {folder, "C:\\Program Files\\Arbolix.exe", 0},
        {folder, "C:\\Program Files\\Arbolix\\..\\Other\\a.exe", 0},
        {folder, "C:\\Program Files\\Arbolix/../Other/a.exe", 0},
        {folder, "C:\\Program Files\\Arbolix\\Help\\..\\..\\Other\\a.exe", 0},
        {folder, "C:\\Program Files\\Arbolix\\Help\\..", 0},
        {folder, "C:\\Program Files\\Arbolix\\...\\a.exe", 0},
        {folder, "C:\\Program Files\\Arbolix\\.. \\a.exe", 0},
        {folder, "C:\\Program Files\\Arbolix\\.\\a.exe", 0},
        {folder, "C:\\Windows\\system32\\kernel32.dll", 0},
        {folder, "\\\\?\\C:\\Program Files\\Arbolix\\Arbolix.exe", 0},
        {folder, "Arbolix.exe", 0},
        {folder, "", 0},
        {"", "C:\\Program Files\\Arbolix\\Arbolix.exe", 0},
        {"", "Arbolix.exe", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.installFolder) + " | " + c.path);
        EXPECT_EQ(Owned(c.path, c.installFolder), c.owned);
    }
}

/* A character of the system code page, or "" when it has none for it. */
std::string SystemCodePage(const wchar_t *text)
{
    char bytes[16];
    BOOL lost = FALSE;
    // With -1 as the length the count includes the terminator, so one single-byte character gives
    // 2 and a failed call gives 0. The flag is set when a default character had to stand in, which
    // would make the test compare the wrong letter.
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, NULL, &lost);
    return length > 1 && !lost ? std::string(bytes) : std::string();
}

TEST(IsOwnedFile, CaseIsFoldedBeyondAscii)
{
    std::string upper = SystemCodePage(L"\u00c4");
    std::string lower = SystemCodePage(L"\u00e4");
    if (upper.empty() || lower.empty())
        GTEST_SKIP() << "the system code page has no A with diaeresis";
    std::string installFolder = "C:\\" + upper + "rbolix";
    EXPECT_EQ(Owned(("c:\\" + lower + "RBOLIX\\a.exe").c_str(), installFolder.c_str()), 1);
    EXPECT_EQ(Owned(("C:\\" + lower + "rbolix2\\a.exe").c_str(), installFolder.c_str()), 0);
}

/*
 * Through a folder link a path spelled inside the folder names a file elsewhere, by the check
 * by name and by the one that holds the folders alike. The links are
 * the fixture's (Wine's CreateSymbolicLinkA makes none), seen through Z:.
 */
TEST(IsOwnedFile, NoWayOutThroughAFolderLink)
{
    ASSERT_TRUE(LinkFixtureIsThere()) << LinkFixture() << "\\folderlink";
    const std::string f = LinkFixture();
    const std::string inLink = f + "\\folderlink";
    const struct {
        std::string installFolder;
        std::string path;
        int owned;
        int held; /* the folders on the way held; the file itself is the deletion's to check */
    } cases[] = {
        {f, f + "\\real\\file.txt", 1, 1},
        {f, f + "\\real\\sub\\missing.txt", 1, 1},
        {f, f + "\\folderlink\\file.txt", 0, 0},
        {f, f + "\\folderlink\\sub\\missing.txt", 0, 0},
        {f, f + "\\folderlink", 0, 1},
        {f, f + "\\FOLDERLINK\\missing\\file", 0, 0},
        /* a link chosen as the install folder is the user's */
        {inLink, inLink + "\\file.txt", 1, 1},
        {inLink, inLink + "\\sub\\missing.txt", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.installFolder + " | " + c.path);
        EXPECT_EQ(Owned(c.path.c_str(), c.installFolder.c_str()), c.owned);
        FolderChain chain = {};
        size_t held = FindOwnedNameHeld(c.path.c_str(), c.installFolder.c_str(),
                                        ShellShortcuts().paths, ShellShortcuts().count, &chain);
        ReleaseFolderChain(&chain);
        EXPECT_EQ(held != 0, c.held != 0);
    }
}

TEST(FindNameInFolderText, TheTextAloneWithoutLookingAtLinks)
{
    ASSERT_TRUE(LinkFixtureIsThere()) << LinkFixture() << "\\folderlink";
    const std::string f = LinkFixture();
    const size_t below = f.size() + 1;
    const struct {
        std::string folder;
        std::string path;
        size_t inFolder;
        size_t below;
    } cases[] = {
        {f, f + "\\folderlink\\file.txt", below, 0},
        {f, f + "\\real\\file.txt", below, below},
        {f + "\\real", f + "\\real\\\\file.txt", below + 6, below + 6},
        {f + "\\real", f + "\\real\\..\\folderlink", 0, 0},
        {f + "\\real", f + "\\realx\\file.txt", 0, 0},
        {f + "\\real", f + "\\real", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.path);
        EXPECT_EQ(FindNameInFolderText(c.path.c_str(), c.folder.c_str()), c.inFolder);
        EXPECT_EQ(FindNameBelowFolder(c.path.c_str(), c.folder.c_str()), c.below);
    }
}

TEST(IsOwnedFile, ShortcutFilesDirectlyInTheShortcutFolders)
{
    const int csidls[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_DESKTOPDIRECTORY};
    for (int csidl : csidls) {
        char shellFolder[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, shellFolder), S_OK);
        std::string base = shellFolder;
        const struct {
            std::string path;
            int owned;
        } cases[] = {
            {base + "\\Arbolix.lnk", 1},
            {base + "\\ARBOLIX.LNK", 1},
            {base + "\\Sub\\Arbolix.lnk", 0},
            {base + "\\Other.lnk", 0},
            {base + "\\Arbolix.exe", 0},
            {base + "\\..\\Arbolix.lnk", 0},
            {base + "Arbolix.lnk", 0},
            {base, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(Owned(c.path.c_str(), folder), c.owned);
        }
    }
    EXPECT_EQ(Owned("C:\\Arbolix.lnk", folder), 0);
    EXPECT_EQ(Owned("C:\\Program Files\\Arbolix\\Arbolix.lnk", folder), 1);
}

/* The shell's four folders, each found, with the link's name, in the order of the table. */
TEST(FindShortcutPaths, TheShellsProgramsAndDesktopFolders)
{
    const int csidls[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_DESKTOPDIRECTORY};
    char paths[SHORTCUT_PATH_LIMIT][MAX_PATH];
    memset(paths, '#', sizeof paths);
    ASSERT_EQ(FindShortcutPaths(paths), sizeof csidls / sizeof csidls[0]);
    for (size_t i = 0; i < sizeof csidls / sizeof csidls[0]; i++) {
        std::string shellFolder = FolderOf(csidls[i]);
        ASSERT_NE(shellFolder, "");
        EXPECT_EQ(paths[i], shellFolder + "\\" SHORTCUT_FILE_NAME) << i;
    }
}

/* The extra paths are taken as they are handed, and nothing of the shell. */
TEST(IsOwnedFile, ExtraPathsAsTheyAreHanded)
{
    const char extra[][MAX_PATH] = {"C:\\Links\\Other.lnk", "D:\\Desk\\Other.lnk",
                                    "E:\\Start\\Menu\\Run.lnk"};
    const size_t count = sizeof extra / sizeof extra[0];
    const struct {
        const char *path;
        size_t name; /* the position FindExtraName gives, 0 for none */
        int owned;
    } cases[] = {
        {"C:\\Links\\Other.lnk", 9, 1},
        {"c:\\links\\OTHER.LNK", 9, 1},
        {"D:\\Desk\\Other.lnk", 8, 1},
        {"E:\\Start\\Menu\\Run.lnk", 14, 1},
        {"C:\\Links\\Arbolix.lnk", 0, 0},
        {"C:\\Links\\Sub\\Other.lnk", 0, 0},
        {"C:\\Links", 0, 0},
        {"Other.lnk", 0, 0},
        {"\\Other.lnk", 0, 0},
        {"C:\\Program Files\\Arbolix\\Other.lnk", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FindExtraName(c.path, extra, count), c.name);
        EXPECT_EQ(IsOwnedFile(c.path, folder, extra, count), c.owned);
    }
    /* the last one left out of the count is not one of them, nor are the shell's folders */
    EXPECT_EQ(IsOwnedFile("E:\\Start\\Menu\\Run.lnk", folder, extra, count - 1), 0);
    EXPECT_EQ(IsOwnedFile(ShellShortcuts().paths[0], folder, extra, count), 0);
}

} // namespace
