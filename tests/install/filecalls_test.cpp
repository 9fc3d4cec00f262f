/*
 * What a run costs in opens and looks by name: the CreateFileA and GetFileAttributesA calls
 * of an install, of the reinstall's deletion of the earlier log's files and of the reinstall,
 * counted at link time (tests/support/filecalls.h). The folders on the way are held from one
 * file to the next, so each folder is opened once a run, not once a file: a run that opens
 * them again for every file costs files x depth and fails here.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/install.h"
#include "install/payload.h"
#include "log/logwrite.h"
#include "tests/archive/archivetest.h"
#include "tests/support/filecalls.h"
#include "tests/support/testsupport.h"

namespace {

const int FOLDERS = DEEP_FOLDERS;
const int FILES = DEEP_FILES;
/* the log, the install folder and what a phase looks at once */
const int RUN_CONSTANT = 6;

/* The deep tree as a payload, each file holding its own name. */
std::vector<PackEntry> DeepPayload()
{
    std::vector<PackEntry> entries;
    for (const std::string &name : DeepTreeFiles())
        entries.push_back(MakePackEntry(ENTRY_LOGGED, name, name));
    return entries;
}

class FileCalls : public SetupStateTest {
protected:
    FileCalls() : SetupStateTest("filecalls") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupStateTest::SetUp());
        folder = sandbox + "\\Arbolix";
        strcpy(setupState.installFolder, folder.c_str());
        std::string error;
        ASSERT_TRUE(WriteArchive(DeepPayload(), archive, error)) << error;
    }
    void TearDown() override
    {
        CloseInstallLog();
        SetupStateTest::TearDown();
    }

    /* The payload phase, its calls counted. */
    FileCallCount InstallCounted()
    {
        StartCountingFileCalls();
        EXPECT_EQ(InstallArchive(archive.data(), (uint32_t)archive.size()), 1);
        return StopCountingFileCalls();
    }

    /* Every file of the payload is there with its data. */
    void ExpectInstalled()
    {
        for (const PackEntry &entry : DeepPayload())
            EXPECT_EQ(ReadWholeFile(folder + "\\" + entry.name), entry.name) << entry.name;
    }

    std::string folder;
    Bytes archive;
};

/*
 * One open a file and one a folder, plus a constant. A folder the run makes costs the open
 * that finds it missing and the folder tree's two looks before and after making it.
 */
TEST_F(FileCalls, EachFolderIsOpenedOnceARun)
{
    ASSERT_EQ(PrepareInstallLog(), 1);
    FileCallCount fresh = InstallCounted();
    ExpectInstalled();
    EXPECT_LE(fresh.createFile + fresh.getAttributes,
              FILES + FOLDERS + 3 * FOLDERS + RUN_CONSTANT)
        << fresh.createFile << " opens, " << fresh.getAttributes << " looks";
    CloseInstallLog();

    /* the reinstall: the earlier log's files go, then the payload again into its folders */
    StartCountingFileCalls();
    ASSERT_EQ(PrepareInstallLog(), 1);
    FileCallCount deletions = StopCountingFileCalls();
    /* the files went and their folders stayed */
    for (const std::string &name : TreeNames(folder))
        EXPECT_TRUE(name == LOG_FILE_NAME || name.back() == '\\') << name;
    EXPECT_TRUE(PathExists(folder + "\\Branch1\\Level1\\Level2\\Level3\\Level4\\Level5"));
    /* the ownership rule looks at each folder by name once, as it holds it */
    EXPECT_LE(deletions.createFile + deletions.getAttributes,
              FILES + 2 * FOLDERS + RUN_CONSTANT)
        << deletions.createFile << " opens, " << deletions.getAttributes << " looks";

    FileCallCount again = InstallCounted();
    ExpectInstalled();
    EXPECT_LE(again.createFile + again.getAttributes, FILES + FOLDERS + RUN_CONSTANT)
        << again.createFile << " opens, " << again.getAttributes << " looks";
}

} // namespace
