/*
 * The closing message's list, looked at again just before it is shown: a path that is gone
 * by then (another program removed it after the removal could not) is not listed, and the
 * counts of the message follow.
 */
#include <windows.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "product/uninstall/removal.h"
#include "tests/support/testsupport.h"

namespace {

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
