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
            log += LOG_FOLDER_KIND + fileParent + "\n";
            parent = fileParent;
        }
        ASSERT_TRUE(WriteWholeFile(path, path));
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        log += LOG_FILE_KIND + path + "\n";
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
