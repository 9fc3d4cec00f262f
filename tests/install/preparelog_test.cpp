/* The uninstall log, read back from its bytes on disk after real install runs. */
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/install.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "shell/shell.h"
#include "tests/shell/shortcuttable.h"
#include "tests/support/testsupport.h"

namespace {

/* Every "@" of text filled with folder. */
std::string Filled(const std::string &text, const std::string &folder)
{
    // The leading :: is needed, because inside this namespace the two-argument Filled hides the
    // global one.
    return ::Filled(text, "@", folder);
}

std::string NotCreatableText(const std::string &logPath)
{
    // The whole message as the user sees it, so the tests check the path in it along with the
    // wording.
    return Shown(LOG_NOT_CREATABLE_QUESTION, logPath.c_str());
}

bool IsReadOnly(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // count as read-only. A true result therefore also proves that the file is still there.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool WriteReadOnlyFile(const std::string &path)
{
    // DeleteFileA refuses a read-only file, so a test that expects such a file to be gone also
    // shows that the attribute was cleared first.
    return WriteWholeFile(path, "installed") &&
           SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

// The tests play an install run: Prepare opens the log, the log functions add lines,
// CloseInstallLog ends the run, and LogBytes gives what reached the disk. A "d" line names a
// folder and an "f" line a file. Preparing again in the same folder makes the log on disk the
// earlier one: its files are deleted, its folder lines carried over. The open log lives in
// setupState, shared by all these calls.
class InstallLog : public SetupStateTest {
protected:
    InstallLog() : SetupStateTest("log") {}
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave the log open, and Windows would not
        // let the file be deleted while the stream holds it. Closing a second time after a normal
        // test is harmless.
        CloseInstallLog();
        SetupStateTest::TearDown();
    }
    /* PrepareInstallLog for folder, as an install run calls it. */
    int Prepare(const std::string &folder)
    {
        EXPECT_LT(folder.size(), (size_t)MAX_PATH);
        // PrepareInstallLog has no parameter and takes the folder from setupState, so it must be
        // set before the call.
        strcpy(setupState.installFolder, folder.c_str());
        return PrepareInstallLog();
    }
    std::string LogBytes(const std::string &folder)
    {
        // Expectations spell out "\r\n" because these are the bytes on disk, not lines read in
        // text mode.
        return ReadWholeFile(folder + "\\" LOG_FILE_NAME);
    }
};

TEST_F(InstallLog, FreshInstallStartsWithTheInstallFolder)
{
    const struct {
        const char *folder;
        const char *folderLine; /* the text the install folder's line holds */
    } cases[] = {
        {"\\Arbolix", "\\Arbolix"},
        {"\\Programs\\Arbolix", "\\Programs\\Arbolix"},
        {"\\Trailing\\", "\\Trailing\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        std::string folder = sandbox + c.folder;
        // A folder typed with a trailing backslash keeps it in its own "d" line, while the paths
        // below it are built without it, so that no doubled backslash gets into the expected log.
        std::string bare = folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
        ResetPrompts();
        /* each case a new run, which begins with the cursor of the main dialog */
        SetCursor(LoadCursorA(NULL, IDC_ARROW));
        ForgetWaitCursor();
        ASSERT_EQ(Prepare(folder), 1);
        // Without the arrow set above, the second case would pass on the wait cursor left by the
        // first.
        EXPECT_EQ(GetCursor(), LoadCursorA(NULL, IDC_WAIT));
        EXPECT_TRUE(PromptCalls().empty());
        ASSERT_NE(setupState.log, nullptr);
        EXPECT_EQ(IsFolder(folder.c_str()), 1);

        /* Help and Help\faq are both missing: only the folder asked for is recorded */
        CreateFolderLogged((bare + "\\Help\\faq").c_str());
        LogFile((bare + "\\Help\\faq\\index.html").c_str());
        // Help was made on the way to Help\faq and exists by now, so this call adds no line, as
        // the expected bytes below show.
        CreateFolderLogged((bare + "\\Help").c_str());
        LogFile((bare + "\\" APPLICATION_FILE_NAME).c_str());
        CloseInstallLog();
        EXPECT_EQ(setupState.log, nullptr);

        EXPECT_EQ(ReadWholeFile(bare + "\\" LOG_FILE_NAME),
                  "d" + sandbox + c.folderLine + "\r\n" +
                      Filled("d@\\Help\\faq\r\nf@\\Help\\faq\\index.html\r\nf@\\Arbolix.exe\r\n",
                             bare));
        EXPECT_EQ(IsFolder((bare + "\\Help\\faq").c_str()), 1);
        EXPECT_FALSE(IsReadOnly(bare + "\\" LOG_FILE_NAME));
    }
}

TEST_F(InstallLog, ExistingFolderWithoutLogHoldsOnlyThisRun)
{
    // The sandbox exists before the run, so unlike in a fresh install there is no "d" line for the
    // install folder itself.
    ASSERT_EQ(Prepare(sandbox), 1);
    CreateFolderLogged((sandbox + "\\Help").c_str());
    LogFile((sandbox + "\\Help\\index.html").c_str());
    CloseInstallLog();
    EXPECT_EQ(LogBytes(sandbox), Filled("d@\\Help\r\nf@\\Help\\index.html\r\n", sandbox));
    EXPECT_TRUE(PromptCalls().empty());
}

TEST_F(InstallLog, ReinstallDeletesLoggedFilesAndCarriesFolderLines)
{
    const std::string f = sandbox + "\\Arbolix";
    ASSERT_EQ(CreateFolderTree((f + "\\Help\\faq").c_str()), 0);
    ASSERT_TRUE(WriteReadOnlyFile(f + "\\" APPLICATION_FILE_NAME));
    ASSERT_TRUE(WriteReadOnlyFile(f + "\\Help\\index.html"));
    ASSERT_TRUE(WriteWholeFile(f + "\\Help\\faq\\q.html", "writable"));
    // The log does not mention this file, so the reinstall has to leave it alone, attribute
    // included.
    ASSERT_TRUE(WriteReadOnlyFile(f + "\\Unlisted.txt"));
    // Gone.txt is listed but was never created: a logged file that is already missing must not
    // lead to a question.
    ASSERT_TRUE(WriteWholeFile(f + "\\" LOG_FILE_NAME,
                               Filled("d@\r\n"
                                  "f@\\Arbolix.exe\r\n"
                                  "d@\\Help\r\n"
                                  "f@\\Help\\index.html\r\n"
                                  "f@\\Gone.txt\r\n"
                                  "d@\\Help\\faq\r\n"
                                  "f@\\Help\\faq\\q.html\r\n",
                                  f)));

    ASSERT_EQ(Prepare(f), 1);
    EXPECT_TRUE(PromptCalls().empty());
    /* gone before anything is installed */
    EXPECT_FALSE(PathExists(f + "\\" APPLICATION_FILE_NAME));
    EXPECT_FALSE(PathExists(f + "\\Help\\index.html"));
    EXPECT_FALSE(PathExists(f + "\\Help\\faq\\q.html"));
    EXPECT_TRUE(IsReadOnly(f + "\\Unlisted.txt"));
    EXPECT_EQ(IsFolder((f + "\\Help\\faq").c_str()), 1);

    LogFile((f + "\\" APPLICATION_FILE_NAME).c_str());
    CloseInstallLog();
    // The carried folder lines keep their order and come before the lines of the new run; the
    // earlier file lines are gone.
    EXPECT_EQ(LogBytes(f), Filled("d@\r\nd@\\Help\r\nd@\\Help\\faq\r\nf@\\Arbolix.exe\r\n", f));
}

/*
 * The shortcuts an earlier install made are its own too: the reinstall removes them first,
 * each place of the table of shortcut places, so that a row added there is all it needs.
 */
TEST_F(InstallLog, ReinstallDeletesTheShortcutsTheEarlierLogNames)
{
    const std::string f = sandbox + "\\Arbolix";
    const std::vector<std::string> shortcuts = TableShortcutPaths();
    ASSERT_FALSE(shortcuts.empty());
    std::vector<std::string> others;
    std::string lines = "d" + f + "\r\n";
    for (const std::string &shortcut : shortcuts) {
        const std::string folder = shortcut.substr(0, shortcut.rfind('\\'));
        ASSERT_NE(folder, "") << shortcut;
        ASSERT_NE(CreateFolderTree(folder.c_str()), ERROR_INVALID_NAME) << folder;
        ASSERT_TRUE(WriteReadOnlyFile(shortcut)) << shortcut;
        lines += "f" + shortcut + "\r\n";
        /* beside each, a shortcut of another name, which no log line makes ours */
        others.push_back(folder + "\\Other.lnk");
    }
    for (const std::string &other : others) {
        ASSERT_TRUE(WriteReadOnlyFile(other));
        lines += "f" + other + "\r\n";
    }
    ASSERT_EQ(CreateFolderTree(f.c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(f + "\\" LOG_FILE_NAME, lines));

    ASSERT_EQ(Prepare(f), 1);
    CloseInstallLog();
    for (const std::string &shortcut : shortcuts) {
        SCOPED_TRACE(shortcut);
        EXPECT_FALSE(PathExists(shortcut));
    }
    for (const std::string &other : others) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(IsReadOnly(other));
    }
    std::vector<std::string> planted = others;
    planted.insert(planted.end(), shortcuts.begin(), shortcuts.end());
    for (const std::string &path : planted) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
}

TEST_F(InstallLog, NoMemoryToCarryFolderLinesStillDeletesTheLoggedFiles)
{
    const std::string f = sandbox + "\\Arbolix";
    const std::string earlierLog =
        Filled("d@\r\nf@\\Arbolix.exe\r\nd@\\Help\r\nf@\\Help\\a.txt\r\n", f);
    /* failAt 0: the one allocation there is; 1: the carry buffer cannot be had */
    const struct {
        int failAt;
        const char *logAfter; /* with "@" for the folder */
    } cases[] = {
        {0, "d@\r\nd@\\Help\r\nf@\\b.txt\r\n"},
        /* nothing to carry the folder lines in: they are lost, as without an earlier log */
        {1, "f@\\b.txt\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failAt);
        ResetPrompts();
        /* the case before leaves the folders in place */
        CreateFolderTree((f + "\\Help").c_str());
        ASSERT_EQ(IsFolder((f + "\\Help").c_str()), 1);
        ASSERT_TRUE(WriteReadOnlyFile(f + "\\" APPLICATION_FILE_NAME));
        ASSERT_TRUE(WriteReadOnlyFile(f + "\\Help\\a.txt"));
        ASSERT_TRUE(WriteWholeFile(f + "\\" LOG_FILE_NAME, earlierLog));

        // The counting covers Prepare alone and ends before the checks. One allocation is expected
        // in both cases, and none may stay unfreed.
        ArmAllocations(c.failAt);
        int prepared = Prepare(f);
        AllocationCount count = DisarmAllocations();
        EXPECT_EQ(prepared, 1);
        EXPECT_EQ(count.calls, 1);
        EXPECT_EQ(count.failed, c.failAt ? 1 : 0);
        EXPECT_EQ(count.unfreed, 0);
        /* no question: the run goes on, and the earlier files are gone all the same */
        EXPECT_TRUE(PromptCalls().empty());
        EXPECT_FALSE(PathExists(f + "\\" APPLICATION_FILE_NAME));
        EXPECT_FALSE(PathExists(f + "\\Help\\a.txt"));
        LogFile((f + "\\b.txt").c_str());
        CloseInstallLog();
        // In the second case even the "d@" line is missing: the folder exists already, so this run
        // does not record it anew.
        EXPECT_EQ(LogBytes(f), Filled(c.logAfter, f));
    }
}

TEST_F(InstallLog, FailedRunIsTheEarlierLogOfTheNextRun)
{
    const std::string f = sandbox + "\\Arbolix";
    // The first run creates the folder, which is where the "d@" line in all the later logs comes
    // from.
    ASSERT_EQ(Prepare(f), 1);
    CreateFolderLogged((f + "\\Help").c_str());
    LogFile((f + "\\Help\\a.txt").c_str());
    ASSERT_TRUE(WriteReadOnlyFile(f + "\\Help\\a.txt"));
    CloseInstallLog(); /* the run stopped here */

    ASSERT_EQ(Prepare(f), 1);
    EXPECT_FALSE(PathExists(f + "\\Help\\a.txt"));
    CreateFolderLogged((f + "\\Extra").c_str());
    LogFile((f + "\\b.txt").c_str());
    CloseInstallLog();
    // Help and the install folder are carried over, Extra is new, and a.txt has no line any more
    // because its file was deleted.
    EXPECT_EQ(LogBytes(f), Filled("d@\r\nd@\\Help\r\nd@\\Extra\r\nf@\\b.txt\r\n", f));

    /* the folder lines keep accumulating; file lines describe the last run only */
    ASSERT_TRUE(WriteReadOnlyFile(f + "\\b.txt"));
    ASSERT_EQ(Prepare(f), 1);
    EXPECT_FALSE(PathExists(f + "\\b.txt"));
    CloseInstallLog();
    EXPECT_EQ(LogBytes(f), Filled("d@\r\nd@\\Help\r\nd@\\Extra\r\n", f));
    EXPECT_TRUE(PromptCalls().empty());
}

TEST_F(InstallLog, LogLeftOpenIsWrittenOutBeforeItIsRead)
{
    ASSERT_EQ(Prepare(sandbox), 1);
    CreateFolderLogged((sandbox + "\\Help").c_str());
    LogFile((sandbox + "\\a.txt").c_str());
    ASSERT_TRUE(WriteReadOnlyFile(sandbox + "\\a.txt"));
    // The second call comes without a close in between. The lines of the first may still sit in
    // the stream's buffer; were the file read before they are written out, a.txt would survive and
    // the Help line would be lost.
    ASSERT_EQ(Prepare(sandbox), 1);
    EXPECT_FALSE(PathExists(sandbox + "\\a.txt"));
    CloseInstallLog();
    EXPECT_EQ(LogBytes(sandbox), Filled("d@\\Help\r\n", sandbox));
    /* no stream of the first call is left holding the file */
    EXPECT_TRUE(DeleteFileA((sandbox + "\\" LOG_FILE_NAME).c_str()));
}

TEST_F(InstallLog, LinesOfAnEarlierLog)
{
    // The long line in the table is "d", these 322 characters and then "f@\b.txt". A reader that
    // cut it after 323 characters would take the rest for a file line and delete b.txt.
    const std::string pad(322, 'x');
    // The kind letter must be lower case and first in the line, so "F", "D" and " d" are not
    // recognised. In the Ctrl-Z entry the literal is split after "\x1a", because the "d" that
    // follows is a hexadecimal digit and would become part of the escape.
    const struct {
        const char *name;
        std::string earlier;
        std::string carried;
        bool aGone;
        bool bGone;
    } cases[] = {
        {"other kinds dropped", "F@\\a.txt\r\nx@\\b.txt\r\n\r\nD@\\One\r\n d@\\Two\r\n\r\n", "",
         false, false},
        {"f alone and a last line of f and one character", "f\r\nf\nfx", "", false, false},
        {"d alone names no folder", "d\r\nd@\\One\r\nd\nd", "d@\\One\r\n", false, false},
        {"bare line feeds", "d@\\One\nf@\\a.txt\nd@\\Two\n", "d@\\One\r\nd@\\Two\r\n", true,
         false},
        {"Ctrl-Z ends the content", "d@\\One\r\n\x1a" "d@\\Two\r\nf@\\a.txt\r\n", "d@\\One\r\n",
         false, false},
        {"over-long lines dropped whole",
         "d" + std::string(400, 'y') + "\r\nf@\\a.txt\r\nd" + pad + "f@\\b.txt\r\nd@\\One\r\n",
         "d@\\One\r\n", true, false},
        {"last folder line without a line end", "f@\\b.txt\r\nd@\\One\r\nd@\\Two",
         "d@\\One\r\nd@\\Two\r\n", false, true},
        {"file line naming a folder", "f@\\Sub\r\nf@\\a.txt\r\n", "", true, false},
        {"only folder lines", "d@\\One\r\nd@\\Two\r\nd@\\Three\r\n",
         "d@\\One\r\nd@\\Two\r\nd@\\Three\r\n", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, named after the case, so no log or file is left over
        // from the one before.
        const std::string f = sandbox + "\\" + c.name;
        ASSERT_EQ(CreateFolderTree((f + "\\Sub").c_str()), 0);
        ASSERT_TRUE(WriteReadOnlyFile(f + "\\a.txt"));
        ASSERT_TRUE(WriteReadOnlyFile(f + "\\b.txt"));
        ASSERT_TRUE(WriteWholeFile(f + "\\" LOG_FILE_NAME, Filled(c.earlier, f)));

        ResetPrompts();
        ASSERT_EQ(Prepare(f), 1);
        EXPECT_TRUE(PromptCalls().empty());
        LogFile((f + "\\new.txt").c_str());
        CloseInstallLog();

        EXPECT_EQ(LogBytes(f), Filled(c.carried + "f@\\new.txt\r\n", f));
        // The file must exist exactly when it is not expected to be gone, hence the inequality.
        EXPECT_NE(PathExists(f + "\\a.txt"), c.aGone);
        EXPECT_NE(PathExists(f + "\\b.txt"), c.bGone);
        // Holds in every case, but matters most where an "f" line names this folder: a file line
        // must not remove a folder.
        EXPECT_EQ(IsFolder((f + "\\Sub").c_str()), 1);
    }
}

TEST_F(InstallLog, PlantedLogDeletesOnlyFilesOfThisSetup)
{
    const std::string f = sandbox + "\\Arbolix";
    // The same path in capitals, used for one line below: Windows paths ignore case, so the file
    // it names still belongs to this setup.
    std::string upper = f;
    CharUpperA(&upper[0]);
    ASSERT_EQ(CreateFolderTree((f + "\\Help").c_str()), 0);
    ASSERT_EQ(CreateFolderTree((sandbox + "\\ArbolixOld").c_str()), 0);
    ASSERT_EQ(CreateFolderTree((sandbox + "\\Outside").c_str()), 0);
    // Targets the log names but must not reach: plain paths elsewhere, paths that leave through
    // "..", a folder whose name merely begins like the install folder, and shortcuts of the right
    // name in the wrong place.
    const std::vector<std::string> outside = {
        sandbox + "\\Outside\\x.txt",
        sandbox + "\\Outside\\y.txt",
        sandbox + "\\Outside\\z.txt",
        sandbox + "\\ArbolixOld\\w.txt",
        sandbox + "\\Outside\\Arbolix.lnk",
        sandbox + "\\" SHORTCUT_FILE_NAME,
    };
    // Files whose logged spelling differs from the real path by case, slashes, a doubled
    // backslash, "." or "..", but which resolve to the inside of the install folder. Comparing the
    // raw text would miss some of them.
    const std::vector<std::string> owned = {
        f + "\\own.txt",
        f + "\\Help\\own.txt",
        f + "\\" SHORTCUT_FILE_NAME,
        f + "\\doubled.txt",
        f + "\\dotted.txt",
        f + "\\through.txt",
    };
    for (const std::string &path : outside)
        ASSERT_TRUE(WriteReadOnlyFile(path));
    for (const std::string &path : owned)
        ASSERT_TRUE(WriteReadOnlyFile(path));
    ASSERT_TRUE(WriteWholeFile(f + "\\" LOG_FILE_NAME,
                               "f" + sandbox + "\\Outside\\x.txt\r\n"
                               "f" + f + "\\..\\Outside\\y.txt\r\n"
                               "f" + f + "/../Outside/z.txt\r\n"
                               "f" + f + "Old\\w.txt\r\n"
                               "f" + sandbox + "\\Outside\\Arbolix.lnk\r\n"
                               "f" + sandbox + "\\Arbolix.lnk\r\n"
                               "f" + upper + "\\OWN.TXT\r\n"
                               "f" + f + "/Help/own.txt\r\n"
                               "f" + f + "\\Arbolix.lnk\r\n"
                               /* an earlier setup logged the folder as it was typed */
                               "f" + sandbox + "\\\\Arbolix\\doubled.txt\r\n"
                               "f" + sandbox + "\\.\\Arbolix\\dotted.txt\r\n"
                               "f" + sandbox + "\\Outside\\..\\Arbolix\\through.txt\r\n"
                               "f" + f + "\r\n"));

    ASSERT_EQ(Prepare(f), 1);
    CloseInstallLog();
    for (const std::string &path : outside) {
        SCOPED_TRACE(path);
        // Still read-only means that the file was neither deleted nor had its attribute cleared on
        // the way.
        EXPECT_TRUE(IsReadOnly(path));
    }
    for (const std::string &path : owned) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(PathExists(path));
    }
    EXPECT_EQ(IsFolder(f.c_str()), 1);
    // The planted log had no folder lines to carry and the folder already existed, so the new log
    // starts empty.
    EXPECT_EQ(LogBytes(f), "");
}

TEST_F(InstallLog, LogInTheWayAnsweredYesInstallsWithoutALog)
{
    /* a folder of the log's name keeps the log from being created */
    ASSERT_EQ(CreateFolderTree((sandbox + "\\" LOG_FILE_NAME).c_str()), 0);
    ScriptPrompts({IDYES});
    ASSERT_EQ(Prepare(sandbox), 1);
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].style, (UINT)(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(PromptCalls()[0].text, NotCreatableText(sandbox + "\\" LOG_FILE_NAME));
    EXPECT_EQ(setupState.log, nullptr);

    // With no log open, the folder is still created; only the recording falls away, and no further
    // question follows.
    CreateFolderLogged((sandbox + "\\Help").c_str());
    LogFile((sandbox + "\\Help\\index.html").c_str());
    LogFolder((sandbox + "\\Help").c_str());
    CloseInstallLog();
    EXPECT_EQ(IsFolder((sandbox + "\\Help").c_str()), 1);
    EXPECT_EQ(IsFolder((sandbox + "\\" LOG_FILE_NAME).c_str()), 1);
    EXPECT_FALSE(PathExists(sandbox + "\\Uninstall.cfg\\Uninstall.cfg"));
    EXPECT_EQ(PromptCalls().size(), 1u);
}

TEST_F(InstallLog, FolderThatCannotBeMadeAsksAndOnlyYesGoesOn)
{
    ASSERT_TRUE(WriteWholeFile(sandbox + "\\File", "a file where a folder should be"));
    const std::string f = sandbox + "\\File\\Arbolix";
    const struct {
        int answer;
        int result;
    } cases[] = {{IDYES, 1}, {IDNO, 0}, {IDCANCEL, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // The same obstacle for each answer: only Yes goes on, without a log, while No and Cancel
        // both stop the run with 0.
        ScriptPrompts({c.answer});
        EXPECT_EQ(Prepare(f), c.result);
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].style, (UINT)(MB_YESNOCANCEL | MB_ICONQUESTION));
        EXPECT_EQ(PromptCalls()[0].text, NotCreatableText(f + "\\" LOG_FILE_NAME));
        EXPECT_EQ(setupState.log, nullptr);
        CloseInstallLog();
        EXPECT_EQ(ReadWholeFile(sandbox + "\\File"), "a file where a folder should be");
    }
}

TEST_F(InstallLog, LogHeldOpenAnsweredNoStillDeletedTheEarlierFiles)
{
    ASSERT_TRUE(WriteReadOnlyFile(sandbox + "\\a.txt"));
    // The order this test pins down: the earlier files are deleted before the new log is created.
    // When that fails and the user says No, a.txt is already gone, but the earlier log is
    // untouched and keeps its folder line.
    const std::string earlier = Filled("d@\\Help\r\nf@\\a.txt\r\n", sandbox);
    ASSERT_TRUE(WriteWholeFile(sandbox + "\\" LOG_FILE_NAME, earlier));
    /* readable by others, but nobody may write it while this handle is open */
    HANDLE held = CreateFileA((sandbox + "\\" LOG_FILE_NAME).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ScriptPrompts({IDNO});
    EXPECT_EQ(Prepare(sandbox), 0);
    CloseHandle(held);
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].text, NotCreatableText(sandbox + "\\" LOG_FILE_NAME));
    EXPECT_EQ(setupState.log, nullptr);
    EXPECT_FALSE(PathExists(sandbox + "\\a.txt"));
    EXPECT_EQ(LogBytes(sandbox), earlier);
}

TEST_F(InstallLog, LogPathThatDoesNotFitAsksAboutTheFolder)
{
    /* the folder fits a path buffer, the log's path in it does not */
    std::string f = sandbox + "\\";
    // The folder is filled up to exactly 255 characters. A backslash and "Uninstall.cfg" add 14,
    // which makes 269 and exceeds MAX_PATH, so the question can only name the folder.
    f += std::string(255 - f.size(), 'l');
    ScriptPrompts({IDYES});
    ASSERT_EQ(Prepare(f), 1);
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].text, NotCreatableText(f));
    EXPECT_EQ(setupState.log, nullptr);
    EXPECT_EQ(IsFolder(f.c_str()), 1);
}

TEST_F(InstallLog, WritersWithoutALogDoNothing)
{
    // Prepare was not called, so no log is open. The two log calls must neither fail nor create a
    // file, while CreateFolderLogged still has to make its folder.
    LogFile((sandbox + "\\a.txt").c_str());
    LogFolder((sandbox + "\\Help").c_str());
    CreateFolderLogged((sandbox + "\\Help").c_str());
    CloseInstallLog();
    EXPECT_EQ(IsFolder((sandbox + "\\Help").c_str()), 1);
    EXPECT_FALSE(PathExists(sandbox + "\\" LOG_FILE_NAME));
    EXPECT_FALSE(PathExists(sandbox + "\\Help\\Uninstall.cfg"));
    EXPECT_TRUE(PromptCalls().empty());
}

} // namespace
