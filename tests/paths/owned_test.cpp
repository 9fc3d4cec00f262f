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

/* The places an install run and the uninstaller hand over: the shell's folders, our name. */
const ShortcutPlaces *ShellShortcuts()
{
    // Static storage starts zeroed, so a null name means not filled yet. FindShortcutPlaces sets
    // the name, so the shell is asked on the first call and later calls return the same object.
    static ShortcutPlaces shortcuts;
    if (!shortcuts.name)
        FindShortcutPlaces(&shortcuts);
    return &shortcuts;
}

TEST(IsOwnedFile, PathsAgainstTheInstallFolder)
{
    // The folder must match whole components: ArbolixOld begins with the same letters but is
    // refused, whether or not the install folder ends in a backslash. Dots inside a longer name
    // (..data, a..b) are harmless, but a component of nothing but dots and blanks is refused even
    // where the path would end up inside again. The folder itself is not owned, and an empty
    // install folder owns nothing.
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
        // The shell's places are handed over here too, so a 0 means that neither the folder rule
        // nor the shortcut rule took the path.
        EXPECT_EQ(IsOwnedFile(c.path, c.installFolder, ShellShortcuts()), c.owned);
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
    // The folder is spelled with the capital and the path with the small letter, so folding ASCII
    // letters alone would give 0 here.
    EXPECT_EQ(IsOwnedFile(("c:\\" + lower + "RBOLIX\\a.exe").c_str(), installFolder.c_str(),
                          ShellShortcuts()),
              1);
    // Folding must not loosen the end of the folder name: the 2 after it makes this another
    // folder.
    EXPECT_EQ(IsOwnedFile(("C:\\" + lower + "rbolix2\\a.exe").c_str(), installFolder.c_str(),
                          ShellShortcuts()),
              0);
}

TEST(IsOwnedFile, NoWayOutThroughAFolderLink)
{
    /* Wine shows a unix symlink to a folder as a link; a merged-/usr system has /bin -> usr/bin */
    DWORD attributes = GetFileAttributesA("Z:\\bin");
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link at Z:\\bin";
    // A link counts wherever it stands below the install folder: on the way, as the last name, in
    // another case, or with nothing existing behind it. The path through usr is allowed because it
    // reaches the same folder without passing the link.
    const struct {
        const char *installFolder;
        const char *path;
        int owned;
    } cases[] = {
        {"Z:\\", "Z:\\usr\\bin\\ls", 1},
        {"Z:\\", "Z:\\bin\\ls", 0},
        {"Z:\\", "Z:\\bin", 0},
        {"Z:\\", "Z:\\BIN\\missing\\file", 0},
        {"Z:\\bin", "Z:\\bin\\ls", 1}, /* a link chosen as the install folder is the user's */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.installFolder) + " | " + c.path);
        EXPECT_EQ(IsOwnedFile(c.path, c.installFolder, ShellShortcuts()), c.owned);
    }
}

TEST(FindNameInFolder, TheTextAloneWithoutLookingAtLinks)
{
    DWORD attributes = GetFileAttributesA("Z:\\bin");
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link at Z:\\bin";
    const struct {
        const char *folder;
        const char *path;
        size_t inFolder;
        size_t below;
    } cases[] = {
        {"Z:\\", "Z:\\bin\\ls", 3, 0},
        {"Z:\\", "Z:\\usr\\bin\\ls", 3, 3},
        {"Z:\\usr", "Z:\\usr\\\\bin", 8, 8},
        {"Z:\\usr", "Z:\\usr\\..\\bin", 0, 0},
        {"Z:\\usr", "Z:\\usrx\\bin", 0, 0},
        {"Z:\\usr", "Z:\\usr", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
        EXPECT_EQ(FindNameInFolder(c.path, c.folder), c.inFolder);
        EXPECT_EQ(FindNameBelowFolder(c.path, c.folder), c.below);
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
        // The shortcut must lie directly in the folder, under exactly its name apart from case.
        // The row without a backslash joins the name to the folder's last component, which gives a
        // neighbour of the folder and not a file in it.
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
            EXPECT_EQ(IsOwnedFile(c.path.c_str(), folder, ShellShortcuts()), c.owned);
        }
    }
    EXPECT_EQ(IsOwnedFile("C:\\Arbolix.lnk", folder, ShellShortcuts()), 0);
    // Below the install folder the file's name does not matter, so this shortcut is owned by the
    // folder rule although no shortcut folder holds it.
    EXPECT_EQ(IsOwnedFile("C:\\Program Files\\Arbolix\\Arbolix.lnk", folder, ShellShortcuts()),
              1);
}

/* The shell's four folders, each found, in the order the shortcut rule takes them. */
TEST(FindShortcutPlaces, TheShellsProgramsAndDesktopFolders)
{
    const int csidls[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_DESKTOPDIRECTORY};
    ShortcutPlaces shortcuts;
    // The filler shows that each folder and the name are really written, since zeros could pass
    // for a folder that was not available.
    memset(&shortcuts, '#', sizeof shortcuts);
    FindShortcutPlaces(&shortcuts);
    for (int i = 0; i < SHORTCUT_FOLDER_COUNT; i++) {
        char shellFolder[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathA(NULL, csidls[i], NULL, SHGFP_TYPE_CURRENT, shellFolder), S_OK);
        // The index ties the two arrays together: a change in the order or number of the folders
        // must be made in csidls as well.
        EXPECT_STREQ(shortcuts.folders[i], shellFolder) << i;
    }
    EXPECT_STREQ(shortcuts.name, SHORTCUT_FILE_NAME);
}

/* The shortcut rule takes the folders and the name it is handed, and nothing of the shell. */
TEST(IsOwnedFile, ShortcutInTheFoldersItIsHanded)
{
    ShortcutPlaces shortcuts;
    // Zeroing leaves folders 0 and 2 empty, the form of a folder that is not available. Of the two
    // filled below, one ends in a backslash and one does not, and both must work.
    memset(&shortcuts, 0, sizeof shortcuts);
    strcpy(shortcuts.folders[1], "C:\\Links");
    strcpy(shortcuts.folders[3], "D:\\Desk\\");
    // A name other than the setup's own shows that the rule reads it from here; the Arbolix.lnk
    // row is refused for that reason.
    shortcuts.name = "Other.lnk";
    const struct {
        const char *path;
        int owned;
    } cases[] = {
        {"C:\\Links\\Other.lnk", 1},
        {"c:\\links\\OTHER.LNK", 1},
        {"D:\\Desk\\Other.lnk", 1},
        {"C:\\Links\\Arbolix.lnk", 0},
        {"C:\\Links\\Sub\\Other.lnk", 0},
        /* a folder not available ("") is no folder: the bare name is not ours */
        {"Other.lnk", 0},
        {"\\Other.lnk", 0},
        {"C:\\Program Files\\Arbolix\\Other.lnk", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsOwnedFile(c.path, folder, &shortcuts), c.owned);
    }
    /* the shell's own folders are not consulted */
    char programs[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_COMMON_PROGRAMS, NULL, SHGFP_TYPE_CURRENT, programs),
              S_OK);
    // The name is right and the folder is a real shortcut folder, but it is not among those handed
    // over.
    EXPECT_EQ(IsOwnedFile((std::string(programs) + "\\Other.lnk").c_str(), folder, &shortcuts),
              0);
}

} // namespace
