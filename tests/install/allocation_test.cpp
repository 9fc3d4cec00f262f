/*
 * The payload phase when memory cannot be had: each of its allocations made to fail in turn
 * through the test programs' wrapped allocator (tests/support/allocations.cpp), the message
 * or question that follows read back, and nothing left allocated.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/payload.h"
#include "core/core.h"
#include "tests/archive/archivetest.h"
#include "tests/support/testsupport.h"

namespace {

const char damaged[] = DAMAGED_PAYLOAD_NOTICE;
const char notExpanded[] = NOT_EXPANDED_NOTICE;

class AllocationFailure : public SetupStateTest {
protected:
    AllocationFailure() : SetupStateTest("alloc") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupStateTest::SetUp());
        logPath = sandbox + "\\Uninstall.cfg";
    }

    void TearDown() override
    {
        DisarmAllocations();
        SetupStateTest::TearDown();
    }

    /* A fresh install folder and log for one run; its path. */
    std::string BeginRun(int run)
    {
        std::string folder = sandbox + "\\Run" + std::to_string(run);
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        strcpy(setupState.installFolder, folder.c_str());
        setupState.log = fopen(logPath.c_str(), "wt");
        EXPECT_TRUE(setupState.log != NULL);
        return folder;
    }

    std::string EndRun()
    {
        fclose(setupState.log);
        setupState.log = NULL;
        return ReadWholeFile(logPath);
    }

    std::string logPath;
};

/*
 * A stored index and stored blocks: zlib allocates nothing, so the setup's own allocations
 * are all there is: 1 the index, 2 and 3 the entries' buffers.
 */
TEST_F(AllocationFailure, IndexAndEntryBuffersInStoredArchive)
{
    Bytes data = ToBytes("alpha");
    PadTo4(data);
    Bytes bravo = ToBytes("bravo!!");
    data.insert(data.end(), bravo.begin(), bravo.end());
    PadTo4(data);
    const Bytes archive = RawArchive(
        {{ENTRY_LOGGED, 5, 5, "a.txt", 0, 0}, {ENTRY_LOGGED, 7, 7, "b.txt", 0, 0}}, data);
    const struct {
        const char *what;
        int failAt;
        int answer; /* to the question, if one is asked */
        int result;
        int calls;
        const char *message; /* "a"/"b": the question about that file; else the notice */
        const char *a;       /* the file's bytes afterwards, or MISSING */
        const char *b;
        const char *logged; /* the files logged, in order */
    } cases[] = {
        {"nothing fails", 0, IDCANCEL, 1, 3, "", "alpha", "bravo!!", "ab"},
        {"no index: nothing installed", 1, IDCANCEL, 0, 1, damaged, MISSING, MISSING, ""},
        {"no buffer for a, Yes", 2, IDYES, 1, 3, "a", "", "bravo!!", "ab"},
        {"no buffer for a, No", 2, IDNO, 0, 2, "a", "", MISSING, "a"},
        {"no buffer for a, Cancel", 2, IDCANCEL, 0, 2, "a", "", MISSING, "a"},
        {"no buffer for b, Yes", 3, IDYES, 1, 3, "b", "alpha", "", "ab"},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = BeginRun(++run);
        ScriptPrompts({c.answer});
        ArmAllocations(c.failAt);
        int result = InstallArchive(archive.data(), (uint32_t)archive.size());
        AllocationCount count = DisarmAllocations();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(count.calls, c.calls);
        EXPECT_EQ(count.failed, c.failAt ? 1 : 0);
        EXPECT_EQ(count.unfreed, 0);
        EXPECT_EQ(count.untracked, 0);

        std::string expected = c.message;
        if (expected == "a" || expected == "b")
            expected = EntryQuestion(folder + "\\" + expected + ".txt", ENTRY_IN_USE_REASON);
        if (expected.empty()) {
            EXPECT_TRUE(PromptCalls().empty());
        } else {
            /* no notice that the data cannot be expanded: the block was never tried */
            ASSERT_EQ(PromptCalls().size(), 1u);
            EXPECT_EQ(PromptCalls()[0].text, expected);
            EXPECT_EQ(PromptCalls()[0].style, expected == damaged ? 0x30u : 0x23u);
        }
        EXPECT_EQ(ReadWholeFile(folder + "\\a.txt"), c.a);
        EXPECT_EQ(ReadWholeFile(folder + "\\b.txt"), c.b);
        std::string logged;
        for (const char *name = c.logged; *name; name++)
            logged += "f" + folder + "\\" + *name + ".txt\r\n";
        EXPECT_EQ(EndRun(), logged);
    }
}

/*
 * A compressed archive: zlib's own allocations come between the setup's. Every one of them in
 * turn fails; each run ends in one of the known messages and frees all it got.
 */
TEST_F(AllocationFailure, EveryAllocationOfACompressedArchive)
{
    const std::string text(3000, 'x');
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "Help\\one.html", text),
        MakePackEntry(ENTRY_LOGGED, "two.html", text + "two"),
    };
    Bytes archive;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;

    int run = 0;
    int notices = 0;
    int questions = 0;
    for (int failAt = 1;; failAt++) {
        SCOPED_TRACE(failAt);
        const std::string folder = BeginRun(++run);
        ScriptPrompts({IDYES, IDYES, IDYES, IDYES});
        ArmAllocations(failAt);
        int result = InstallArchive(archive.data(), (uint32_t)archive.size());
        AllocationCount count = DisarmAllocations();
        EndRun();
        EXPECT_EQ(count.unfreed, 0);
        EXPECT_EQ(count.untracked, 0);
        if (count.failed == 0) {
            /* past the last allocation: the whole payload installed */
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(PromptCalls().empty());
            EXPECT_EQ(ReadWholeFile(folder + "\\two.html"), text + "two");
            break;
        }
        ASSERT_FALSE(PromptCalls().empty());
        for (const PromptCall &call : PromptCalls()) {
            if (call.text == damaged || call.text == notExpanded) {
                EXPECT_EQ(call.style, 0x30u);
                notices++;
            } else {
                EXPECT_TRUE(
                    call.text == EntryQuestion(folder + "\\Help\\one.html", ENTRY_IN_USE_REASON) ||
                    call.text == EntryQuestion(folder + "\\two.html", ENTRY_IN_USE_REASON))
                    << call.text;
                EXPECT_EQ(call.style, 0x23u);
                questions++;
            }
        }
        ASSERT_LT(failAt, 100);
    }
    /* zlib's allocations were among those failed: some refusals came from inside it */
    EXPECT_GT(run, 4);
    EXPECT_GT(notices, 1);
    EXPECT_GT(questions, 1);
}

} // namespace
