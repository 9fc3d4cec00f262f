/*
 * End-to-end fault cases: setups with payloads of their own (fault_setup, hostile_setup: the shipped recipe),
 * driven by the robot while the disk, other processes or the surroundings fail them, each
 * checked afterwards on disk and in the uninstall log.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

/* The fault payload's files, in index order, as fuzz/seeds.cpp writes them. */
struct FaultFile {
    const char *name;
    std::string bytes;
};

static std::string Repeat(const std::string &text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; i++)
        result += text;
    return result;
}

static const std::vector<FaultFile> &FaultPayload()
{
    static const std::vector<FaultFile> files = {
        {"readme.txt", "Arbolix fault payload: read me.\r\n"},
        {"Help\\index.html", "<html><body>help</body></html>\r\n"},
        {"big.dat", Repeat("Arbolix data: 0123456789abcdef\r\n", 8192)},
        {"after.txt", "written after big.dat\r\n"},
        {"Help\\topics\\the-longest-name-of-all.html", "<html>long</html>"},
    };
    return files;
}

static std::string LogQuestion(const std::string &path)
{
    return Shown(LOG_NOT_CREATABLE_QUESTION, path.c_str());
}

static std::string FaultSetupPath()
{
    return WindowsPath(FAULT_SETUP_EXE);
}

static std::string HostileSetupPath()
{
    return WindowsPath(HOSTILE_SETUP_EXE);
}

/* The lines of the uninstall log in folder, each without its CR LF. */
static std::vector<std::string> LogLines(const std::string &folder)
{
    std::string bytes = ReadWholeFile(folder + "\\" LOG_FILE_NAME);
    std::vector<std::string> lines;
    if (bytes == MISSING)
        return lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start) + "<no line end>");
    return lines;
}

static bool HasLine(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &candidate : lines)
        if (candidate == line)
            return true;
    return false;
}

static DWORD Attributes(const std::string &path)
{
    return GetFileAttributesA(path.c_str());
}

/* The files below folder, as paths relative to it, at any depth. */
static std::vector<std::string> FilesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    for (const auto &entry : ListTree(folder))
        if (!(entry.second.attributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(entry.first);
    return files;
}

/* The boxes of the run whose text matches pattern. */
static std::vector<SeenBox> BoxesMatching(const SetupRun &run, const std::string &pattern)
{
    std::vector<SeenBox> boxes;
    for (const SeenBox &box : run.boxes)
        if (MatchesPattern(pattern, box.text))
            boxes.push_back(box);
    return boxes;
}

/* Every file of the fault payload but those in skipped is installed, read-only, and logged. */
static void ExpectFaultPayloadInstalled(const std::string &folder,
                                        const std::vector<std::string> &skipped)
{
    std::vector<std::string> lines = LogLines(folder);
    for (const FaultFile &file : FaultPayload()) {
        bool skip = false;
        for (const std::string &name : skipped)
            skip = skip || name == file.name;
        if (skip)
            continue;
        SCOPED_TRACE(file.name);
        std::string path = folder + "\\" + file.name;
        EXPECT_TRUE(ReadWholeFile(path) == file.bytes) << "contents of " << path;
        EXPECT_NE(0u, Attributes(path) & FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(HasLine(lines, "f" + path));
    }
}


/* Linux system calls of the Wine process itself, for limits Win32 cannot set. */
#if defined(__i386__)
static intptr_t LinuxCall(intptr_t number, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    intptr_t result;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                     : "memory");
    return result;
}
#define LINUX_SIGNAL 48
#define LINUX_PRLIMIT64 340
#elif defined(__x86_64__)
static intptr_t LinuxCall(intptr_t number, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    intptr_t result;
    register intptr_t r10 __asm__("r10") = d;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
    return result;
}
#define LINUX_PRLIMIT64 302
#define LINUX_RT_SIGACTION 13
#endif
#define LINUX_RLIMIT_FSIZE 1
#define LINUX_SIGXFSZ 25
#define LINUX_SIG_DFL 0
#define LINUX_SIG_IGN 1

#if defined(__i386__) || defined(__x86_64__)
/* Sets what the signal does to this process: LINUX_SIG_IGN or LINUX_SIG_DFL. */
static void SetLinuxSignal(intptr_t number, intptr_t action)
{
#if defined(__i386__)
    LinuxCall(LINUX_SIGNAL, number, action, 0, 0);
#else
    /* the kernel's sigaction: handler, flags, restorer, mask */
    uintptr_t act[4] = {(uintptr_t)action, 0, 0, 0};
    LinuxCall(LINUX_RT_SIGACTION, number, (intptr_t)act, 0, sizeof act[3]);
#endif
}
#endif

/*
 * Starts program with every file it writes limited to limit bytes: a write past the limit is
 * cut short, as on a full disk (the signal that would end the process is ignored). Only the
 * setup gets the limit; this process keeps none. False when the limit cannot be set here.
 */
static bool StartWithFileSizeLimit(SetupRun &run, const std::string &program,
                                   unsigned long long limit, bool *limited)
{
    *limited = false;
#if defined(__i386__) || defined(__x86_64__)
    unsigned long long old[2] = {0, 0};
    if (LinuxCall(LINUX_PRLIMIT64, 0, LINUX_RLIMIT_FSIZE, 0, (intptr_t)old) != 0)
        return false;
    unsigned long long lower[2] = {limit, old[1]};
    SetLinuxSignal(LINUX_SIGXFSZ, LINUX_SIG_IGN);
    *limited = LinuxCall(LINUX_PRLIMIT64, 0, LINUX_RLIMIT_FSIZE, (intptr_t)lower, 0) == 0;
    bool started = StartSetup(run, program);
    LinuxCall(LINUX_PRLIMIT64, 0, LINUX_RLIMIT_FSIZE, (intptr_t)old, 0);
    SetLinuxSignal(LINUX_SIGXFSZ, LINUX_SIG_DFL);
    return started;
#else
    (void)run;
    (void)program;
    (void)limit;
    return false;
#endif
}

/* True when this process may write to a file that carries the read-only attribute. */
static bool ReadOnlyIsIgnored(const std::string &folder)
{
    std::string probe = folder + "\\read-only probe";
    if (!WriteWholeFile(probe, "probe") ||
        !SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    bool ignored = file != INVALID_HANDLE_VALUE;
    if (ignored)
        CloseHandle(file);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return ignored;
}

/* Runs the setup for one case and undoes whatever a run may have left behind. */
class FaultCase : public RobotCase {
protected:
    /* Answers for a whole run: new folders are created, failed entries passed over. */
    static std::vector<BoxRule> GoOnRules(int entryAnswer = IDYES)
    {
        return {{PatternOf(ENTRY_NOT_INSTALLED_QUESTION), entryAnswer},
                {PatternOf(CREATE_FOLDER_QUESTION), IDYES},
                {NOT_EXPANDED_NOTICE, IDOK},
                {PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO},
                {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
    }

    void Install(const std::string &folder)
    {
        SetControlText(run, IDC_FOLDER, folder);
        PressButton(run, IDOK);
    }

    void ExpectExitZero()
    {
        DWORD code = 12345;
        ASSERT_TRUE(WaitForExit(run, &code)) << "the setup did not end";
        EXPECT_EQ(0u, code);
        StopSetup(run);
    }
};

TEST_F(FaultCase, DiskFullCutsAFileShortAndTheLogStillListsIt)
{
    const unsigned long long limit = 65536;
    std::string folder = Folder("diskfull");
    std::string big = folder + "\\big.dat";
    run.rules = GoOnRules();
    bool limited = false;
    bool started = StartWithFileSizeLimit(run, FaultSetupPath(), limit, &limited);
    if (!limited)
        GTEST_SKIP() << "no file-size limit can be set for a Wine process here";
    ASSERT_TRUE(started);
    Install(folder);
    ExpectExitZero();

    std::vector<SeenBox> questions = BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION));
    ASSERT_EQ(1u, questions.size()) << "only big.dat is larger than the limit";
    EXPECT_EQ(EntryQuestion(big, ENTRY_DISK_SPACE_REASON), questions[0].text);
    EXPECT_EQ(IDYES, questions[0].pressed);
    /* the partial file stays, read-only, and is recorded for the next install to remove */
    EXPECT_EQ(limit, (unsigned long long)ReadWholeFile(big).size());
    EXPECT_NE(0u, Attributes(big) & FILE_ATTRIBUTE_READONLY);
    std::vector<std::string> lines = LogLines(folder);
    EXPECT_TRUE(HasLine(lines, "f" + big));
    /* Yes went on: the entries after it are there */
    ExpectFaultPayloadInstalled(folder, {"big.dat"});

    /* the next install, with room again, removes the partial file and writes it whole */
    /* a setup of the row before may still be up, and would hold the one-setup guard */
    StopSetup(run);
    run = SetupRun();
    run.rules = GoOnRules();
    ASSERT_TRUE(StartSetup(run, FaultSetupPath()));
    Install(folder);
    ExpectExitZero();
    EXPECT_TRUE(BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION)).empty());
    ExpectFaultPayloadInstalled(folder, {});
}

TEST_F(FaultCase, FileHeldOpenByAnotherProcess)
{
    static const struct {
        const char *name;
        int answer;
    } rows[] = {{"Yes goes on", IDYES}, {"No stops with the dialog open", IDNO}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = Folder("inuse");
        std::string held = folder + "\\readme.txt";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        ASSERT_TRUE(WriteWholeFile(held, "held open"));
        /* this process is the other one: it holds the file without sharing */
        HANDLE file = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                  OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);

        /* a setup of the row before may still be up, and would hold the one-setup guard */
        StopSetup(run);
        run = SetupRun();
        run.rules = GoOnRules(row.answer);
        ASSERT_TRUE(StartSetup(run, FaultSetupPath()));
        Install(folder);
        if (row.answer == IDYES) {
            ExpectExitZero();
        } else {
            ASSERT_TRUE(WaitUntilIdle(run)) << "the setup did not stay open";
            EXPECT_TRUE(IsWindowVisible(run.mainDialog));
        }
        std::vector<SeenBox> questions =
            BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION));
        ASSERT_EQ(1u, questions.size());
        EXPECT_EQ(EntryQuestion(held, ENTRY_IN_USE_REASON), questions[0].text);
        CloseHandle(file);
        EXPECT_EQ("held open", ReadWholeFile(held));
        EXPECT_FALSE(HasLine(LogLines(folder), "f" + held)) << "it was never opened";

        if (row.answer == IDYES) {
            ExpectFaultPayloadInstalled(folder, {"readme.txt"});
            continue;
        }
        /* nothing after the refused entry was installed */
        EXPECT_FALSE(PathExists(folder + "\\Help"));
        EXPECT_FALSE(PathExists(folder + "\\big.dat"));
        /* released, a second press of Install succeeds */
        run.boxes.clear();
        PressButton(run, IDOK);
        ExpectExitZero();
        EXPECT_TRUE(BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION)).empty());
        ExpectFaultPayloadInstalled(folder, {});
    }
}

TEST_F(FaultCase, ObstaclesInTheWay)
{
    enum Obstacle { FOLDER_FOR_FILE, FILE_FOR_FOLDER, FILE_FOR_INSTALL_FOLDER };
    static const struct {
        const char *name;
        Obstacle obstacle;
    } rows[] = {
        {"a folder where a file goes", FOLDER_FOR_FILE},
        {"a file where a folder goes", FILE_FOR_FOLDER},
        {"an install folder that cannot be created", FILE_FOR_INSTALL_FOLDER},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string root = Folder("obstacle");
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), NULL));
        std::string folder = root + "\\Arbolix";
        std::string blocker;
        std::vector<std::string> failed;
        switch (row.obstacle) {
        case FOLDER_FOR_FILE:
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
            blocker = folder + "\\after.txt";
            ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), NULL));
            failed = {"after.txt"};
            break;
        case FILE_FOR_FOLDER:
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
            blocker = folder + "\\Help";
            ASSERT_TRUE(WriteWholeFile(blocker, "a file named Help"));
            failed = {"Help\\index.html", "Help\\topics\\the-longest-name-of-all.html"};
            break;
        case FILE_FOR_INSTALL_FOLDER:
            blocker = root + "\\blocker";
            ASSERT_TRUE(WriteWholeFile(blocker, "a file on the install folder's way"));
            folder = blocker + "\\Arbolix";
            for (const FaultFile &file : FaultPayload())
                failed.push_back(file.name);
            break;
        }

        /* a setup of the row before may still be up, and would hold the one-setup guard */
        StopSetup(run);
        run = SetupRun();
        run.rules = GoOnRules();
        run.rules.insert(run.rules.begin(), {PatternOf(LOG_NOT_CREATABLE_QUESTION), IDYES});
        ASSERT_TRUE(StartSetup(run, FaultSetupPath()));
        Install(folder);
        ExpectExitZero();

        std::vector<SeenBox> questions =
            BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION));
        ASSERT_EQ(failed.size(), questions.size());
        for (size_t i = 0; i < failed.size(); i++)
            EXPECT_EQ(EntryQuestion(folder + "\\" + failed[i], ENTRY_IN_USE_REASON),
                      questions[i].text);
        std::vector<SeenBox> logQuestions = BoxesMatching(run, PatternOf(LOG_NOT_CREATABLE_QUESTION));
        if (row.obstacle == FILE_FOR_INSTALL_FOLDER) {
            ASSERT_EQ(1u, logQuestions.size());
            EXPECT_EQ(LogQuestion(folder + "\\" LOG_FILE_NAME), logQuestions[0].text);
            EXPECT_EQ("a file on the install folder's way", ReadWholeFile(blocker));
            continue;
        }
        EXPECT_TRUE(logQuestions.empty());
        /* the obstacle is left as it was, and nothing claims it in the log */
        if (row.obstacle == FOLDER_FOR_FILE)
            EXPECT_TRUE(FolderExists(blocker));
        else
            EXPECT_EQ("a file named Help", ReadWholeFile(blocker));
        std::vector<std::string> lines = LogLines(folder);
        EXPECT_FALSE(HasLine(lines, "f" + blocker));
        EXPECT_FALSE(HasLine(lines, "d" + blocker));
        ExpectFaultPayloadInstalled(folder, failed);
    }
}

TEST_F(FaultCase, InstallFoldersNearThePathLimitAndWithUnusualCharacters)
{
    std::string unusual;
    if (GetACP() == 1252)
        unusual = "Ar bo.lix 1.60 \xE9t\xE9 \xFC";
    /* with 218 characters the payload's longest name makes a target of exactly 259 */
    static const struct {
        const char *name;
        size_t length; /* 0: the unusual name */
    } rows[] = {
        {"259 characters for the longest target", 218},
        {"260 characters for the longest target", 219},
        {"the longest folder for \"Uninstall.exe\"", 245},
        {"blanks, dots and characters of the code page", 0},
    };
    size_t longestName = 0;
    for (const FaultFile &file : FaultPayload())
        longestName = std::max(longestName, strlen(file.name));
    ASSERT_EQ(259u - 1 - 218, longestName);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = Folder("limits") + "\\";
        if (row.length == 0) {
            if (unusual.empty()) {
                ADD_FAILURE() << "no characters chosen for code page " << GetACP();
                continue;
            }
            folder += unusual;
        } else {
            while (folder.size() < row.length)
                folder += (char)('a' + folder.size() % 26);
            ASSERT_EQ(row.length, folder.size());
        }
        /* a setup of the row before may still be up, and would hold the one-setup guard */
        StopSetup(run);
        run = SetupRun();
        run.rules = GoOnRules();
        run.rules.push_back({PatternOf(FOLDER_TOO_LONG_NOTICE), IDOK});
        ASSERT_TRUE(StartSetup(run, FaultSetupPath()));
        Install(folder);
        if (folder.size() > 218) {
            /* refused with the limit of this payload, before anything exists */
            ASSERT_TRUE(WaitUntilIdle(run));
            ASSERT_EQ(1u, run.boxes.size());
            EXPECT_EQ(Shown(FOLDER_TOO_LONG_NOTICE, folder.c_str(), 218), run.boxes[0].text);
            EXPECT_EQ(0, run.progressDialogs);
            EXPECT_FALSE(PathExists(folder));
            StopSetup(run);
            continue;
        }
        ExpectExitZero();

        EXPECT_EQ(0u, BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION)).size());
        ExpectFaultPayloadInstalled(folder, {});
        std::vector<std::string> expectedTree = {"Uninstall.cfg"};
        for (const FaultFile &file : FaultPayload())
            expectedTree.push_back(file.name);
        /* refused whole: no file under a cut or wrapped name, anywhere in the folder */
        std::vector<std::string> tree = FilesBelow(folder);
        std::sort(tree.begin(), tree.end());
        std::sort(expectedTree.begin(), expectedTree.end());
        EXPECT_EQ(expectedTree, tree);
        /* every line of the log but the shortcuts' is a path below the folder, byte for byte */
        for (const std::string &line : LogLines(folder)) {
            SCOPED_TRACE(line);
            if (!MatchesPattern("f*\\Arbolix.lnk", line)) {
                EXPECT_EQ(folder, line.substr(1, folder.size()));
            }
        }
    }
}

TEST_F(FaultCase, ExpandedSizeFarBeyondMemoryFailsThatEntryOnly)
{
    std::string folder = Folder("huge");
    std::string huge = folder + "\\huge.bin";
    run.rules = GoOnRules();
    ASSERT_TRUE(StartSetup(run, HostileSetupPath()));
    Install(folder);
    ExpectExitZero();

    std::vector<SeenBox> questions = BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION));
    ASSERT_EQ(1u, questions.size());
    EXPECT_TRUE(MatchesPattern(EntryQuestion(huge, "*"), questions[0].text)) << questions[0].text;
    /* the file was created before its data failed: it stays empty and is recorded */
    EXPECT_EQ("", ReadWholeFile(huge));
    std::vector<std::string> lines = LogLines(folder);
    EXPECT_TRUE(HasLine(lines, "f" + huge));
    EXPECT_EQ("written after huge.bin\r\n", ReadWholeFile(folder + "\\after.txt"));
    EXPECT_TRUE(HasLine(lines, "f" + folder + "\\after.txt"));
}

/*
 * Read-only files: under Wine a process of root writes them anyway, so this case runs itself
 * again in a Wine of its own whose processes lack the capabilities that override file
 * permissions, and passes when that run passes.
 */
TEST_F(FaultCase, ReadOnlyLogAndReadOnlyFileOfAnEarlierInstall)
{
    std::string scratch = Folder("readonly");
    ASSERT_TRUE(CreateDirectoryA(scratch.c_str(), NULL));
    if (ReadOnlyIsIgnored(scratch)) {
        ASSERT_EQ(0u, GetEnvironmentVariableA("ARBOLIX_FAULT_NESTED", NULL, 0))
            << "read-only files are writable even without the permission overrides";
        const char *self = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string base = std::string(FAULT_BINARY_DIR) + "/fault-readonly";
        std::string script =
            "prefix='" + std::string(FAULT_BINARY_DIR) + "/wineprefix-readonly'\n"
            "exec >'" + base + ".out' 2>&1 </dev/null\n"
            "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner,-linux_immutable \\\n"
            "  env WINEPREFIX=\"$prefix\" ARBOLIX_FAULT_NESTED=1 sh -c '\n"
            "    wine reg add \"HKCU\\\\Software\\\\Wine\\\\X11 Driver\" /v Managed /d N /f\n"
            "    wine \"$0\" --gtest_filter=\"$1\"\n"
            "    status=$?\n"
            "    wineserver -k\n"
            "    exit $status' '" + std::string(FAULT_TESTS_EXE) + "' 'FaultCase." + self + "'\n"
            "echo $? >'" + base + ".status'\n";
        ASSERT_TRUE(WriteWholeFile(WindowsPath(base + ".sh"), script));
        /* a status of an earlier run must not pass for this one's */
        std::string status = WindowsPath(base + ".status");
        DeleteFileA(status.c_str());
        ASSERT_FALSE(PathExists(status));
        std::string commandLine = "\"Z:\\bin\\sh\" \"" + base + ".sh\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                            &process))
            GTEST_SKIP() << "no shell of the host to run a Wine without permission overrides";
        CloseHandle(process.hThread);
        /* the status file ends the run: Wine does not pass on a host program's exit code */
        for (int i = 0; i < 2400 && !PathExists(status); i++)
            Sleep(100);
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        std::string result = ReadWholeFile(status);
        std::string log = ReadWholeFile(WindowsPath(base + ".out"));
        if (log.find("setpriv: ") != std::string::npos)
            GTEST_SKIP() << "the capabilities cannot be dropped here:\n" << log;
        EXPECT_EQ("0\n", result) << log;
        EXPECT_NE(std::string::npos, log.find("[  PASSED  ] 1 test.")) << log;
        return;
    }

    static const struct {
        const char *name;
        bool readOnlyLog;
        int logAnswer;
    } rows[] = {
        {"read-only log, Yes goes on without it", true, IDYES},
        {"read-only log, No stops", true, IDNO},
        {"read-only file of an earlier install, no log listing it", false, IDYES},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = Folder("readonly");
        std::string log = folder + "\\" LOG_FILE_NAME;
        std::string earlier = folder + "\\readme.txt";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        const std::string oldLog = "d" + folder + "\\Old\r\n";
        if (row.readOnlyLog) {
            ASSERT_TRUE(WriteWholeFile(log, oldLog));
            ASSERT_TRUE(SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        ASSERT_TRUE(WriteWholeFile(earlier, "from an earlier install"));
        ASSERT_TRUE(SetFileAttributesA(earlier.c_str(), FILE_ATTRIBUTE_READONLY));

        /* a setup of the row before may still be up, and would hold the one-setup guard */
        StopSetup(run);
        run = SetupRun();
        run.rules = GoOnRules();
        run.rules.insert(run.rules.begin(), {PatternOf(LOG_NOT_CREATABLE_QUESTION), row.logAnswer});
        ASSERT_TRUE(StartSetup(run, FaultSetupPath()));
        Install(folder);
        std::vector<SeenBox> logQuestions;
        if (row.logAnswer == IDYES) {
            ExpectExitZero();
        } else {
            ASSERT_TRUE(WaitUntilIdle(run)) << "the setup did not stay open";
        }
        logQuestions = BoxesMatching(run, PatternOf(LOG_NOT_CREATABLE_QUESTION));
        EXPECT_TRUE(BoxesMatching(run, PatternOf(ENTRY_NOT_INSTALLED_QUESTION)).empty());
        if (!row.readOnlyLog) {
            EXPECT_TRUE(logQuestions.empty());
            ExpectFaultPayloadInstalled(folder, {});
            continue;
        }
        ASSERT_EQ(1u, logQuestions.size());
        EXPECT_EQ(LogQuestion(log), logQuestions[0].text);
        /* the log is left as it was */
        EXPECT_EQ(oldLog, ReadWholeFile(log));
        EXPECT_NE(0u, Attributes(log) & FILE_ATTRIBUTE_READONLY);
        if (row.logAnswer == IDNO) {
            EXPECT_EQ("from an earlier install", ReadWholeFile(earlier));
            EXPECT_FALSE(PathExists(folder + "\\big.dat"));
            continue;
        }
        /* installed without a log: every file is there, the read-only one replaced */
        for (const FaultFile &file : FaultPayload()) {
            SCOPED_TRACE(file.name);
            EXPECT_TRUE(ReadWholeFile(folder + "\\" + file.name) == file.bytes);
        }
    }
}

/* Hostile surroundings rather than faults: the same setup, the same clean-up. */
class HostileInput : public FaultCase {
};

TEST_F(HostileInput, RuntimeInstallerIsStartedOnlyFromBesideTheSetup)
{
    static const struct {
        const char *name;
        bool beside;
    } rows[] = {
        {"planted in the current folder and on PATH only", false},
        {"beside the setup as well", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string root = Folder("runtime");
        std::string downloads = root + "\\Downloads";
        std::string current = root + "\\Current";
        std::string onPath = root + "\\OnPath";
        std::string folder = root + "\\Installed";
        for (const std::string &path : {root, downloads, current, onPath})
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
        std::string program = downloads + "\\ArbolixSetup.exe";
        ASSERT_TRUE(CopyFileA(HostileSetupPath().c_str(), program.c_str(), FALSE));
        std::vector<std::string> planted = {RuntimeInstallerPath(current),
                                            RuntimeInstallerPath(onPath)};
        std::string besideRecorder = RuntimeInstallerPath(downloads);
        if (row.beside)
            planted.push_back(besideRecorder);
        for (const std::string &path : planted)
            ASSERT_TRUE(
                CopyFileA(WindowsPath(ARBOLIX_START_RECORDER).c_str(), path.c_str(), FALSE));

        /* the recorder works: started by its path it leaves its mark */
        std::string control = RuntimeInstallerPath(root);
        ASSERT_TRUE(
            CopyFileA(WindowsPath(ARBOLIX_START_RECORDER).c_str(), control.c_str(), FALSE));
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::string commandLine = "\"" + control + "\" " RUNTIME_INSTALLER_SWITCH;
        ASSERT_TRUE(CreateProcessA(control.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL,
                                   NULL, &startup, &process));
        WaitForSingleObject(process.hProcess, ROBOT_TIMEOUT_MS);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        ASSERT_TRUE(PathExists(control + ".started"));

        char savedPath[8192] = "";
        DWORD savedLength = GetEnvironmentVariableA("PATH", savedPath, sizeof savedPath);
        ASSERT_LT(savedLength, sizeof savedPath);
        SetEnvironmentVariableA("PATH", (onPath + ";" + savedPath).c_str());
        /* a setup of the row before may still be up, and would hold the one-setup guard */
        StopSetup(run);
        run = SetupRun();
        run.rules = GoOnRules();
        bool started = StartSetup(run, program, current.c_str());
        SetEnvironmentVariableA("PATH", savedPath);
        ASSERT_TRUE(started);
        Install(folder);
        ExpectExitZero();

        std::vector<SeenBox> offers = BoxesMatching(run, PatternOf(RUNTIME_DOWNLOAD_QUESTION));
        if (row.beside) {
            /* it runs on its own: wait for its mark */
            for (int i = 0; i < 500 && !PathExists(besideRecorder + ".started"); i++)
                Sleep(10);
            EXPECT_TRUE(
                MatchesPattern("*" RUNTIME_INSTALLER_FILE_NAME "*" RUNTIME_INSTALLER_SWITCH "\n",
                               ReadWholeFile(besideRecorder + ".started")));
            EXPECT_TRUE(offers.empty());
        } else {
            /* not found where it belongs: the download is offered instead */
            EXPECT_EQ(1u, offers.size());
        }
        /* a planted copy started by mistake would run on its own: give it time to leave a mark */
        Sleep(1000);
        EXPECT_FALSE(PathExists(RuntimeInstallerPath(current) + ".started"));
        EXPECT_FALSE(PathExists(RuntimeInstallerPath(onPath) + ".started"));
        EXPECT_TRUE(PathExists(folder + "\\readme.txt"));
    }
}
