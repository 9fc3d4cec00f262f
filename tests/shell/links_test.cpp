/* Special folders and shortcuts, against the shell and the all-users folders of the prefix. */
#include <windows.h>
#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "log/logwrite.h"
#include "core/identity.h"
#include "core/core.h"
#include "shell/internal.h"
#include "tests/shell/shelltest.h"
#include "tests/support/testsupport.h"

namespace {

using FolderQuery = int (*)(char *);
using ShortcutOperation = int (*)(const char *, const char *);

TEST_F(ShellTest, IsWindowsNTFollowsThePlatform)
{
    OSVERSIONINFOA version;
    // GetVersionExA tells the form of the structure by this size and fails when it is not set
    // beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(IsWindowsNT(), version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0);
}

struct FolderCase {
    const char *name;
    int csidl;
    // False for folders that exist only in the shell's namespace and so have no path to give.
    bool inFileSystem;
};

const FolderCase folderCases[] = {
    {"all-users programs", CSIDL_COMMON_PROGRAMS, true},
    {"all-users desktop", CSIDL_COMMON_DESKTOPDIRECTORY, true},
    {"user's programs", CSIDL_PROGRAMS, true},
    {"user's desktop", CSIDL_DESKTOPDIRECTORY, true},
    {"computer (virtual)", CSIDL_DRIVES, false},
    {"control panel (virtual)", CSIDL_CONTROLS, false},
    {"recycle bin (virtual)", CSIDL_BITBUCKET, false},
};

TEST_F(ShellTest, GetShellFolderPathGivesFileSystemFoldersOnly)
{
    for (const FolderCase &c : folderCases) {
        SCOPED_TRACE(c.name);
        char path[MAX_PATH];
        // The buffer starts without a terminator, so the empty string expected for virtual folders
        // must come from the call itself.
        memset(path, '#', sizeof path);
        int found = GetShellFolderPath(c.csidl, path);
        if (c.inFileSystem) {
            EXPECT_NE(found, 0);
            EXPECT_EQ(path, FolderOf(c.csidl));
            EXPECT_TRUE(IsFolder(path));
        } else {
            EXPECT_EQ(found, 0);
            EXPECT_STREQ(path, "");
        }
    }
}

struct FolderQueryCase {
    const char *name;
    // The function under test, so that one loop covers both folders.
    FolderQuery query;
    int commonCsidl;
    int userCsidl;
};

const FolderQueryCase folderQueryCases[] = {
    {"programs", GetProgramsFolderPath, CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS},
    {"desktop", GetDesktopFolderPath, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY},
};

TEST_F(ShellTest, ShortcutFoldersAreTheAllUsersFoldersOnNT)
{
    // The all-users folders are expected on NT alone, so on another platform the test stops here
    // instead of failing at each path.
    ASSERT_EQ(IsWindowsNT(), 1);
    for (const FolderQueryCase &c : folderQueryCases) {
        SCOPED_TRACE(c.name);
        char path[MAX_PATH];
        memset(path, '#', sizeof path);
        EXPECT_NE(c.query(path), 0);
        EXPECT_EQ(path, FolderOf(c.commonCsidl));
        // Shows that the two folders really differ here. If they were one and the same, the check
        // before it could not tell which was asked for.
        EXPECT_NE(path, FolderOf(c.userCsidl));
    }
}

/* A fresh temporary folder, removed with everything in it at the end of the case. */
class LinkTest : public ShellTest {
protected:
    LinkTest() : ShellTest("links") {}
};

struct LinkCase {
    const char *name;
    const char *targetBelowFolder; /* nullptr: the target is in the drive root */
    // The target's folder below the sandbox: "" is the sandbox itself, and nullptr goes with a
    // target in the drive root.
    const char *workingBelowFolder;
};

const LinkCase linkCases[] = {
    {"target in a folder", "Arbolix.exe", ""},
    {"target two levels down", "Program Files\\Arbolix\\Arbolix.exe", "Program Files\\Arbolix"},
    {"target with blanks", "My Apps\\Arbolix 1.60.exe", "My Apps"},
    {"target in the drive root", nullptr, nullptr},
};

TEST_F(LinkTest, CreateShellLinkSetsTargetAndWorkingFolder)
{
    for (const LinkCase &c : linkCases) {
        SCOPED_TRACE(c.name);
        std::string target, working;
        if (c.targetBelowFolder) {
            target = sandbox + "\\" + c.targetBelowFolder;
            // The backslash is left out for an empty name, because the link's working folder is
            // later compared as exact text and "sandbox\" would differ from "sandbox". For "My
            // Apps\Arbolix 1.60.exe" the result is the sandbox followed by "\My Apps".
            working = sandbox + (c.workingBelowFolder[0] ? "\\" : "") + c.workingBelowFolder;
        } else {
            // This file lies outside the sandbox, so its name carries the process id against
            // clashes and it is deleted by hand at the end of the row. The working folder keeps
            // its backslash: "C:" alone would mean the current folder of that drive.
            target = "C:\\arbolix-linktest-" + std::to_string(GetCurrentProcessId()) + ".exe";
            working = "C:\\";
        }
        // The folder has to exist before the target can be written into it.
        CreateFolderTree(working.c_str());
        ASSERT_TRUE(IsFolder(working.c_str()));
        ASSERT_TRUE(WriteWholeFile(target, "MZ"));
        // Each row has its own link file, so a link left by an earlier row cannot be loaded in
        // place of one that was not saved.
        std::string linkPath = sandbox + "\\" + c.name + ".lnk";

        EXPECT_EQ(CreateShellLink(linkPath.c_str(), target.c_str()), 1);
        LoadedLink link = LoadLink(linkPath);
        EXPECT_TRUE(link.loaded);
        EXPECT_EQ(link.target, target);
        EXPECT_EQ(link.workingFolder, working);
        if (!c.targetBelowFolder)
            DeleteFileA(target.c_str());
    }
}

TEST_F(LinkTest, CreateShellLinkFailsWhenTheFileCannotBeSaved)
{
    std::string target = sandbox + "\\" APPLICATION_FILE_NAME;
    ASSERT_TRUE(WriteWholeFile(target, "MZ"));
    // A folder bearing the link's name makes the save fail. It must still be a folder afterwards.
    std::string inTheWay = sandbox + "\\" SHORTCUT_FILE_NAME;
    ASSERT_TRUE(CreateDirectoryA(inTheWay.c_str(), NULL));
    std::string missingFolder = sandbox + "\\missing\\Arbolix.lnk";

    EXPECT_EQ(CreateShellLink(inTheWay.c_str(), target.c_str()), 0);
    EXPECT_TRUE(IsFolder(inTheWay.c_str()));
    EXPECT_EQ(CreateShellLink(missingFolder.c_str(), target.c_str()), 0);
    // The missing parent folder is not created for the link's sake.
    EXPECT_FALSE(PathExists(missingFolder));
}

struct ShortcutCase {
    const char *name;
    ShortcutOperation operation;
    int csidl;
    const char *shellFolderName; /* its value in the User Shell Folders key */
};

const ShortcutCase shortcutCases[] = {
    {"programs", CreateProgramsShortcut, CSIDL_COMMON_PROGRAMS, "Common Programs"},
    {"desktop", CreateDesktopShortcut, CSIDL_COMMON_DESKTOPDIRECTORY, "Common Desktop"},
};

/*
 * Shortcuts into the all-users folders of the test prefix. The log is a stream opened here,
 * the same stream the log operations write to during an install run.
 */
class ShortcutTest : public LinkTest {
protected:
    std::string target;
    std::string logPath;
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns only from there. The wrapper stops this
        // one as well, before it uses a sandbox that may not be ready.
        ASSERT_NO_FATAL_FAILURE(LinkTest::SetUp());
        target = sandbox + "\\" APPLICATION_FILE_NAME;
        ASSERT_TRUE(WriteWholeFile(target, "MZ"));
        logPath = sandbox + "\\" LOG_FILE_NAME;
    }
    void OpenLog()
    {
        // Opening with "w" empties the file, so each row sees its own lines only. Text mode writes
        // "\n" as "\r\n", which is why the log is compared with CrLfLines.
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_NE(setupState.log, nullptr);
    }
    std::string CloseLog()
    {
        // Closing flushes the stream, so it comes before the file is read. The pointer is cleared
        // so that no later operation writes to a closed stream.
        if (setupState.log)
            fclose(setupState.log);
        setupState.log = NULL;
        return ReadWholeFile(logPath);
    }
};

TEST_F(ShortcutTest, LinkIsLoggedAndSavedInItsFolder)
{
    for (const ShortcutCase &c : shortcutCases) {
        SCOPED_TRACE(c.name);
        std::string linkPath = ShortcutIn(c.csidl);
        // The link goes into an all-users folder outside the sandbox. It is removed before the
        // call, so that an old one cannot pass for the new, and again afterwards.
        RemoveTree(linkPath);
        OpenLog();

        EXPECT_EQ(c.operation(SHORTCUT_FILE_NAME, target.c_str()), 1);
        EXPECT_EQ(CloseLog(), CrLfLines({"f" + linkPath}));
        LoadedLink link = LoadLink(linkPath);
        EXPECT_TRUE(link.loaded);
        EXPECT_EQ(link.target, target);
        EXPECT_EQ(link.workingFolder, sandbox);
        RemoveTree(linkPath);
    }
}

TEST_F(ShortcutTest, LinkIsSavedWithoutAnOpenLog)
{
    // OpenLog is not called here: the shortcut must be made, and the operation must return 1, even
    // with no stream to log to.
    for (const ShortcutCase &c : shortcutCases) {
        SCOPED_TRACE(c.name);
        std::string linkPath = ShortcutIn(c.csidl);
        RemoveTree(linkPath);

        EXPECT_EQ(c.operation(SHORTCUT_FILE_NAME, target.c_str()), 1);
        EXPECT_EQ(LoadLink(linkPath).target, target);
        RemoveTree(linkPath);
    }
}

TEST_F(ShortcutTest, FailedSaveKeepsTheLogLine)
{
    for (const ShortcutCase &c : shortcutCases) {
        SCOPED_TRACE(c.name);
        std::string linkPath = ShortcutIn(c.csidl);
        RemoveTree(linkPath);
        // A folder in the link's place makes the save fail after the link was logged. The line
        // stays in the log although the operation returns 0, so a logged path does not prove that
        // the link exists.
        ASSERT_TRUE(CreateDirectoryA(linkPath.c_str(), NULL));
        OpenLog();

        EXPECT_EQ(c.operation(SHORTCUT_FILE_NAME, target.c_str()), 0);
        EXPECT_EQ(CloseLog(), CrLfLines({"f" + linkPath}));
        EXPECT_TRUE(IsFolder(linkPath.c_str()));
        RemoveTree(linkPath);
    }
}

TEST_F(ShortcutTest, LinkPathOfAtMost259CharactersIsTaken)
{
    for (const ShortcutCase &c : shortcutCases) {
        SCOPED_TRACE(c.name);
        std::string shellFolder = FolderOf(c.csidl);
        struct {
            // The length of the whole path without its terminator: 259 fills MAX_PATH exactly, 260
            // is one too many.
            size_t linkPathLength;
            int expected;
        } lengths[] = {{259, 1}, {260, 0}, {300, 0}};
        for (const auto &length : lengths) {
            SCOPED_TRACE(length.linkPathLength);
            // Takes off the folder, the backslash and ".lnk". With a folder of 40 characters and a
            // length of 259 that leaves 214 times 'n', and 40 + 1 + 214 + 4 is 259 again.
            std::string name(length.linkPathLength - shellFolder.size() - 1 - 4, 'n');
            name += ".lnk";
            std::string linkPath = shellFolder + "\\" + name;
            RemoveTree(linkPath);
            OpenLog();

            EXPECT_EQ(c.operation(name.c_str(), target.c_str()), length.expected);
            // A path that is too long is turned down before anything is logged, unlike a failed
            // save, which keeps its line.
            EXPECT_EQ(CloseLog(), length.expected ? CrLfLines({"f" + linkPath}) : "");
            EXPECT_EQ(LoadLink(linkPath).target, length.expected ? target : "");
            RemoveTree(linkPath);
        }
    }
}

/* Each shortcut folder pointed elsewhere through the machine's shell folder settings. */
TEST_F(ShortcutTest, ShellFolderElsewhere)
{
    std::string missing = sandbox + "\\missing";
    std::string rootLink = "C:\\" SHORTCUT_FILE_NAME;
    for (const ShortcutCase &c : shortcutCases) {
        SCOPED_TRACE(c.name);
        // Only this first call returns the original setting. The second one below would return the
        // missing folder, so its result is dropped.
        std::string previous = RedirectMachineShellFolder(c.shellFolderName, missing);

        /* a folder that is not there: nothing logged, nothing written */
        OpenLog();
        EXPECT_EQ(c.operation(SHORTCUT_FILE_NAME, target.c_str()), 0);
        EXPECT_EQ(CloseLog(), "");
        EXPECT_FALSE(PathExists(missing));

        /* a drive root ends in a backslash already: no second one before the name */
        RedirectMachineShellFolder(c.shellFolderName, "C:\\");
        RemoveTree(rootLink);
        OpenLog();
        EXPECT_EQ(c.operation(SHORTCUT_FILE_NAME, target.c_str()), 1);
        EXPECT_EQ(CloseLog(), CrLfLines({"f" + rootLink}));
        EXPECT_EQ(LoadLink(rootLink).target, target);
        RemoveTree(rootLink);

        // The checks since the redirection are EXPECTs, which let the test go on, so a mismatch
        // cannot leave the machine's setting pointing elsewhere.
        RestoreMachineShellFolder(c.shellFolderName, previous);
        char path[MAX_PATH];
        // Confirms that the old folder is back before the next row or test relies on it.
        ASSERT_NE(GetShellFolderPath(c.csidl, path), 0);
        ASSERT_EQ(path, FolderOf(c.csidl));
    }
}

} // namespace
