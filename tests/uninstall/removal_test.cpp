/*
 * What the uninstaller's removal costs in opens and looks by name: its CreateFileA and
 * GetFileAttributesA calls counted at link time (tests/support/filecalls.h) while it removes
 * an install of files in folders several deep. The folders on the way are held from one
 * logged file to the next and each folder is opened once to be removed, so the removal costs
 * files + folders, not files x depth.
 */
#include <windows.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "installlog/logread.h"
#include "product/uninstall/removal.h"
#include "tests/support/filecalls.h"
#include "tests/support/testsupport.h"

namespace {

/* Branches below the install folder, each a chain of folders this deep, files in each. */
const int BRANCHES = 2;
const int DEPTH = 5;
const int FILES_PER_FOLDER = 4;
/* each branch's own folder and its chain */
const int FOLDERS = BRANCHES * (DEPTH + 1);
const int FILES = BRANCHES * DEPTH * FILES_PER_FOLDER;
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
};

/*
 * The install as the setup leaves it: read-only files, and a log with the install folder's
 * line, the deepest new folder of each file's path and every file, in the order installed.
 */
TEST_F(RemovalCalls, EachFolderIsOpenedOnceForTheFilesAndOnceToGo)
{
    std::string folder = sandbox + "\\Arbolix";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    std::string log(1, LOG_FOLDER_KIND);
    log += folder + "\n";
    for (int branch = 0; branch < BRANCHES; branch++) {
        std::string path = folder + "\\Branch" + std::to_string(branch);
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
        for (int level = 1; level <= DEPTH; level++) {
            path += "\\Level" + std::to_string(level);
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
            log += LOG_FOLDER_KIND + path + "\n";
            for (int file = 0; file < FILES_PER_FOLDER; file++) {
                std::string name = path + "\\file" + std::to_string(file) + ".txt";
                ASSERT_TRUE(WriteWholeFile(name, name));
                ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
                log += LOG_FILE_KIND + name + "\n";
            }
        }
    }
    std::string program = folder + "\\" UNINSTALL_FILE_NAME;
    ASSERT_TRUE(WriteWholeFile(program, "program"));
    log += LOG_FILE_KIND + program + "\n";
    ASSERT_TRUE(WriteWholeFile(folder + "\\" LOG_FILE_NAME, log));
    ASSERT_EQ(SetUpRemoval(program.c_str()), 1);

    StartCountingFileCalls();
    RemoveInstall(1);
    FileCallCount removal = StopCountingFileCalls();

    EXPECT_FALSE(PathExists(folder));
    /* one open a file; a folder is held, looked at by name once and opened to be removed,
       and held again on the way to the folders inside it once the files are gone */
    EXPECT_LE(removal.createFile + removal.getAttributes, FILES + 4 * FOLDERS + RUN_CONSTANT)
        << removal.createFile << " opens, " << removal.getAttributes << " looks";
}

} // namespace
