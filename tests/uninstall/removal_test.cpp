/*
 * The uninstaller's removal at the functions that decide it.
 *
 * What it costs in opens and looks by name: its CreateFileA and GetFileAttributesA calls
 * counted at link time (tests/support/filecalls.h) while it removes an install of files in
 * folders several deep. The folders on the way are held from one logged file to the next and
 * each folder is opened once to be removed, so the removal costs files + folders, not
 * files x depth.
 *
 * The closing message's list, looked at again just before it is shown: a path that is gone
 * by then (another program removed it after the removal could not) is not listed, and the
 * counts of the message follow.
 */
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "log/logread.h"
#include "paths/paths.h"
#include "product/uninstall/removal.h"
#include "tests/support/filecalls.h"
#include "tests/shell/shortcuttable.h"
#include "tests/support/testsupport.h"

namespace {

const int FOLDERS = DEEP_FOLDERS;
const int FILES = DEEP_FILES;
/* the log, the program, the install folder and what the run looks at once */
const int RUN_CONSTANT = 8;

class RemovalCalls : public TempFolderTest {
protected:
    RemovalCalls() : TempFolderTest("removal") {}
    void TearDown() override
    {
        EndRemoval();
        TempFolderTest::TearDown();
    }
    /* Uninstall.exe in folder, the log with its line last, and the removal set up for it. */
    void SetUpInstall(const std::string &folder, std::string log)
    {
        std::string program = folder + "\\" UNINSTALL_FILE_NAME;
        ASSERT_TRUE(WriteWholeFile(program, "program"));
        log += LOG_LINE_FILE + program + "\n";
        ASSERT_TRUE(WriteWholeFile(folder + "\\" LOG_FILE_NAME, log));
        ASSERT_EQ(SetUpRemoval(program.c_str()), 1);
    }
};

/*
 * The install as the setup leaves it: read-only files, and a log with the install folder's
 * line, the deepest new folder of each file's path and every file, in the order installed.
 */
TEST_F(RemovalCalls, EachFolderIsOpenedOnceForTheFilesAndOnceToGo)
{
    std::string folder = sandbox + "\\Arbolix";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    std::string log(1, LOG_LINE_FOLDER);
    log += folder + "\n";
    std::string parent;
    for (const std::string &file : DeepTreeFiles()) {
        std::string path = folder + "\\" + file;
        std::string fileParent = path.substr(0, path.rfind('\\'));
        if (fileParent != parent) {
            /* the folders on the way that are missing, the deepest of them logged */
            for (size_t at = fileParent.find('\\', folder.size() + 1); at != std::string::npos;
                 at = fileParent.find('\\', at + 1))
                CreateDirectoryA(fileParent.substr(0, at).c_str(), NULL);
            ASSERT_TRUE(CreateDirectoryA(fileParent.c_str(), NULL));
            log += LOG_LINE_FOLDER + fileParent + "\n";
            parent = fileParent;
        }
        ASSERT_TRUE(WriteWholeFile(path, path));
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        log += LOG_LINE_FILE + path + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(SetUpInstall(folder, log));

    StartCountingFileCalls();
    RemoveInstall(1);
    FileCallCount calls = StopCountingFileCalls();

    EXPECT_FALSE(PathExists(folder));
    /* one open a file; a folder is held, looked at by name once and opened to be removed,
       and held again on the way to the folders inside it once the files are gone */
    EXPECT_LE(calls.createFile + calls.getAttributes, FILES + 4 * FOLDERS + RUN_CONSTANT)
        << calls.createFile << " opens, " << calls.getAttributes << " looks";
}

/*
 * Every place of the table of shortcut places, for all users and for the user: the shortcut
 * the log names there goes with the install, so that a row added to the table is all that
 * the uninstaller needs. A shortcut of another name beside each, logged too, stays unreported.
 */
TEST_F(RemovalCalls, EveryShortcutPlaceOfTheTableGoes)
{
    std::string folder = sandbox + "\\Arbolix";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    std::string log(1, LOG_LINE_FOLDER);
    log += folder + "\n";
    const std::vector<std::string> shortcuts = TableShortcutPaths();
    ASSERT_FALSE(shortcuts.empty());
    std::vector<std::string> others;
    for (const std::string &shortcut : shortcuts) {
        std::string place = shortcut.substr(0, shortcut.rfind('\\'));
        ASSERT_NE(place, "") << shortcut;
        ASSERT_NE(CreateFolderTree(place.c_str()), ERROR_INVALID_NAME) << place;
        ASSERT_TRUE(WriteWholeFile(shortcut, "link")) << shortcut;
        ASSERT_TRUE(SetFileAttributesA(shortcut.c_str(), FILE_ATTRIBUTE_READONLY));
        log += LOG_LINE_FILE + shortcut + "\n";
        others.push_back(place + "\\Other.lnk");
    }
    for (const std::string &other : others) {
        ASSERT_TRUE(WriteWholeFile(other, "other")) << other;
        log += LOG_LINE_FILE + other + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(SetUpInstall(folder, log));

    RemoveInstall(1);

    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(removal.failedCount, 0) << removal.failed;
    for (const std::string &shortcut : shortcuts) {
        SCOPED_TRACE(shortcut);
        EXPECT_FALSE(PathExists(shortcut));
        SetFileAttributesA(shortcut.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(shortcut.c_str());
    }
    for (const std::string &other : others) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(PathExists(other));
        DeleteFileA(other.c_str());
    }
}

class FailureList : public TempFolderTest {
protected:
    FailureList() : TempFolderTest("failure-list") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
        EndRemoval();
        ASSERT_TRUE(WriteWholeFile(sandbox + "\\held.txt", "x"));
        ASSERT_TRUE(CreateDirectoryA((sandbox + "\\kept").c_str(), NULL));
        ASSERT_TRUE(WriteWholeFile(sandbox + "\\read-only.txt", "x"));
        ASSERT_TRUE(SetFileAttributesA((sandbox + "\\read-only.txt").c_str(),
                                       FILE_ATTRIBUTE_READONLY));
    }
    void TearDown() override
    {
        SetFileAttributesA((sandbox + "\\read-only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        EndRemoval();
        TempFolderTest::TearDown();
    }
};

const char REGISTRATION[] =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arbolix";

/* One list as the removal left it, and what must stand in it when it is shown. */
struct ListRow {
    const char *name;
    std::vector<std::string> listed; /* names below the sandbox, or REGISTRATION as it is */
    int notListed;                   /* failures counted beyond the list ("...and n more") */
    std::vector<std::string> still;  /* what must be left, in order */
};

TEST_F(FailureList, PathsGoneByThenAreNotListed)
{
    const ListRow rows[] = {
        {"all still there", {"held.txt", "kept", "read-only.txt"}, 0,
         {"held.txt", "kept", "read-only.txt"}},
        {"a file gone between two that stay", {"held.txt", "gone.txt", "kept"}, 0,
         {"held.txt", "kept"}},
        {"everything gone", {"gone.txt", "gone-folder", "gone-folder\\inside.txt"}, 0, {}},
        {"the first and the last gone", {"gone.txt", "held.txt", "gone-folder"}, 0, {"held.txt"}},
        {"the registration's entry stays", {REGISTRATION, "gone.txt"}, 0, {REGISTRATION}},
        {"more than the list holds", {"gone.txt", "held.txt"}, 4, {"held.txt"}},
    };
    for (const ListRow &row : rows) {
        SCOPED_TRACE(row.name);
        EndRemoval();
        auto full = [&](const std::string &name) {
            return name == REGISTRATION ? name : sandbox + "\\" + name;
        };
        std::string listed;
        for (const std::string &name : row.listed)
            listed += full(name) + "\n";
        ASSERT_LT(listed.size(), sizeof removal.failed);
        strcpy(removal.failed, listed.c_str());
        removal.failedShown = (int)row.listed.size();
        removal.failedCount = removal.failedShown + row.notListed;

        DropRemovedFailures();

        std::string expected;
        for (const std::string &name : row.still)
            expected += full(name) + "\n";
        EXPECT_EQ(std::string(removal.failed), expected);
        EXPECT_EQ(removal.failedShown, (int)row.still.size());
        EXPECT_EQ(removal.failedCount, (int)row.still.size() + row.notListed);
    }
}

} // namespace
