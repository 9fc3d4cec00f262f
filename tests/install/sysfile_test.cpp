/* The system-file check: versions read from real files and the runtime installer's path. */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "install/payload.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "tests/archive/archivetest.h"
#include "tests/support/testsupport.h"

/*
 * The lookup takes the version functions from the system's version.dll at run time, so this
 * program is linked with its GetProcAddress import wrapped (-Wl,--wrap, tests/install): while
 * decoyVersionFile is set, a lookup of "GetFileVersionInfoA" gets a function that fails, as
 * the real one does for a file it cannot read, and leaves in the buffer what a failed call may
 * leave there: here the real version information of decoyVersionFile, so that a lookup that
 * believes the buffer anyway reads a version. Every other lookup goes to the real function.
 */
#ifdef _WIN64
#define WRAPPED_IMPORT(kind) "__" kind "___imp_GetProcAddress"
#else
/* the linker wraps the name without the leading underscore of 32-bit symbols */
#define WRAPPED_IMPORT(kind) "___" kind "__imp__GetProcAddress@8"
#endif

// Checks how the setup compares the version an entry requires with the copy already present, and
// what it does with the answer: leave the copy alone, replace it, start the runtime installer or
// ask the download question. Present copies are made from one fixture library whose version bytes
// are patched before it is written to the sandbox. Failures are forced in two ways, through a
// wrapped GetProcAddress and through allocations armed to fail. The tests go from single version
// reads up to InstallArchive and InstallEntry, and the later ones also check the global
// setupState, which must be prepared before a call and carries the runtime answer from one entry
// to the next.
typedef FARPROC(WINAPI *LookupFunction)(HMODULE, LPCSTR);
extern "C" {
// With --wrap, a reference to the __real_ name resolves to the original symbol. What is wrapped is
// the import pointer, not a function, so this is a variable, and calling through it reaches the
// system's GetProcAddress.
extern LookupFunction realGetProcAddress __asm__(WRAPPED_IMPORT("real"));
// Declared ahead of its body because the pointer below is initialised with its address.
static FARPROC WINAPI SeamGetProcAddress(HMODULE module, LPCSTR name);
// Code linked into this program that calls through the GetProcAddress import pointer finds this
// variable instead, and so lands in SeamGetProcAddress. It must not be static, or the linker could
// not resolve the wrapped name to it.
LookupFunction wrappedGetProcAddress __asm__(WRAPPED_IMPORT("wrap")) = SeamGetProcAddress;
}

typedef BOOL(WINAPI *VersionInfoFunction)(LPCSTR, DWORD, DWORD, LPVOID);
// NULL turns the diversion off, which is the state outside the one test that sets it. The string
// it points to must outlive the calls made meanwhile.
static const char *decoyVersionFile;
// Set by SeamGetProcAddress before it hands out FailingVersionInfo, so it is filled in by the time
// that function runs.
static VersionInfoFunction realVersionInfo;
// Lets a test prove that the failing function was really reached.
static int failedVersionInfoCalls;

static BOOL WINAPI FailingVersionInfo(LPCSTR, DWORD handle, DWORD size, LPVOID buffer)
{
    failedVersionInfoCalls++;
    // The caller's own file name is ignored and the decoy's is used, with the caller's buffer and
    // size. The result is dropped, since the call has to fail in any case.
    realVersionInfo(decoyVersionFile, handle, size, buffer);
    // Set after the real call, which may change the last error itself.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

static FARPROC WINAPI SeamGetProcAddress(HMODULE module, LPCSTR name)
{
    // The real lookup comes first even when its result is replaced, because FailingVersionInfo
    // needs the real address.
    FARPROC found = realGetProcAddress(module, name);
    // GetProcAddress also accepts an ordinal in place of a name, a value up to 0xFFFF that is no
    // pointer. That test must come before strcmp, which would otherwise read from such an address.
    if (decoyVersionFile && found && (ULONG_PTR)name > 0xFFFF &&
        strcmp(name, "GetFileVersionInfoA") == 0) {
        // The step through void (*)(void) keeps GCC from warning about a cast between unlike
        // function types.
        realVersionInfo = (VersionInfoFunction)(void (*)(void))found;
        return (FARPROC)(void (*)(void))FailingVersionInfo;
    }
    return found;
}

namespace {

const std::string downloadQuestion = Shown(RUNTIME_DOWNLOAD_QUESTION, RUNTIME_DOWNLOAD_URL);

uint32_t Version(uint32_t high, uint32_t low)
{
    // Version(4, 21) gives 0x00040015. The low part must stay below 65536, as higher bits would
    // run into the high part.
    return high << 16 | low;
}

/* A copy of the version fixture library at path, with its fixed version set to ms.ls. */
bool WriteVersionedCopy(const std::string &path, uint32_t ms, uint32_t ls,
                        uint16_t fixedLength = 52)
{
    std::string bytes = ReadWholeFile(TestProgramFolder() + "\\versionfixture.dll");
    const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE'};
    // The four bytes are the signature that opens VS_FIXEDFILEINFO, low byte first. The length is
    // given because the array has no terminator.
    size_t at = bytes.find(std::string(signature, 4));
    // The signature must occur exactly once. With a second match it would be unclear which place
    // holds the version, so the copy is not written.
    if (at == std::string::npos || bytes.find(std::string(signature, 4), at + 1) !=
                                       std::string::npos)
        return false;
    // The two halves of the file version lie 8 and 12 bytes after the start of the signature, low
    // byte first: 0x00040015 is written as 15 00 04 00.
    for (int i = 0; i < 4; i++) {
        bytes[at + 8 + i] = (char)(ms >> (8 * i));
        bytes[at + 12 + i] = (char)(ls >> (8 * i));
    }
    /* the root block's value length sits 4 bytes before its key "VS_VERSION_INFO" */
    const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
    // The key is UTF-16, 15 characters in 30 bytes. Its length is given explicitly because the
    // text would otherwise end at the first zero byte.
    size_t keyAt = bytes.find(key);
    // The key has to stand before the fixed block it introduces, and at least 4 bytes into the
    // file, so that keyAt - 4 cannot wrap round.
    if (keyAt == std::string::npos || keyAt < 4 || keyAt > at)
        return false;
    // The length is a 16-bit field, low byte first: the usual 52 is written as 34 00. Only the
    // declared length changes; the block itself stays in the file.
    bytes[keyAt - 4] = (char)fixedLength;
    bytes[keyAt - 3] = (char)(fixedLength >> 8);
    return WriteWholeFile(path, bytes);
}

class SystemFileTest : public SetupStateTest {
protected:
    SystemFileTest() : SetupStateTest("sysfile") {}
};

TEST_F(SystemFileTest, ReadFileVersionFromRealFiles)
{
    const std::string fixture = TestProgramFolder() + "\\versionfixture.dll";
    ASSERT_TRUE(PathExists(fixture));
    ASSERT_TRUE(WriteWholeFile(sandbox + "\\plain.txt", "no version here"));
    // Both halves have their top bit set, so a value that went wrong on its way through a signed
    // or narrower type would show.
    ASSERT_TRUE(WriteVersionedCopy(sandbox + "\\top.dll", 0xFFFF0001u, 0x80000002u));
    // The version 9.9 is still in the file behind the wrong length, so a reader that ignores the
    // length would return it instead of zeros.
    ASSERT_TRUE(WriteVersionedCopy(sandbox + "\\short.dll", Version(9, 9), 9, 48));
    ASSERT_TRUE(WriteVersionedCopy(sandbox + "\\none.dll", Version(9, 9), 9, 0));
    const struct {
        std::string path;
        uint32_t ms;
        uint32_t ls;
    } cases[] = {
        {fixture, Version(4, 21), Version(0, 7022)},
        {sandbox + "\\top.dll", 0xFFFF0001u, 0x80000002u},
        {sandbox + "\\missing.dll", 0, 0},
        {sandbox + "\\plain.txt", 0, 0},
        {sandbox, 0, 0},
        /* a fixed block that is not the 52 bytes of VS_FIXEDFILEINFO is no version */
        {sandbox + "\\short.dll", 0, 0},
        {sandbox + "\\none.dll", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        FileVersion version = {0xDEADBEEF, 0xDEADBEEF};
        version = ReadFileVersion(c.path.c_str());
        EXPECT_EQ(version.versionMS, c.ms);
        EXPECT_EQ(version.versionLS, c.ls);
    }
}

/* A present file whose version information cannot be read reads as 0.0.0.0: older. */
TEST_F(SystemFileTest, FailedVersionInfoReadsAsNoVersion)
{
    const std::string path = sandbox + "\\present.dll";
    const std::string decoy = sandbox + "\\decoy.dll";
    /* the decoy is the same library at a higher version: the buffer's size fits it */
    ASSERT_TRUE(WriteVersionedCopy(path, Version(4, 21), Version(0, 7022)));
    ASSERT_TRUE(WriteVersionedCopy(decoy, Version(9, 9), Version(9, 9)));
    const FileVersion required = {Version(4, 21), Version(0, 7022)};
    // This and the next check are made with the diversion off: the present copy reads as equal and
    // the decoy as 9.9. Zeros further down can then only come from the failed call.
    ASSERT_EQ(IsInstalledOlder(path.c_str(), &required), 0);
    ASSERT_EQ(ReadFileVersion(decoy.c_str()).versionMS, Version(9, 9));

    failedVersionInfoCalls = 0;
    // From here until it is reset, a lookup of the version function gets the failing one. No check
    // that could leave the test early stands in between, so the diversion cannot stay on for later
    // tests.
    decoyVersionFile = decoy.c_str();
    FileVersion read = {0xDEADBEEF, 0xDEADBEEF};
    read = ReadFileVersion(path.c_str());
    int older = IsInstalledOlder(path.c_str(), &required);
    decoyVersionFile = NULL;
    // One call comes from ReadFileVersion and one from IsInstalledOlder. A count of 0 would mean
    // that the wrapped import was passed by and the test proved nothing.
    EXPECT_EQ(failedVersionInfoCalls, 2);
    EXPECT_EQ(read.versionMS, 0u);
    EXPECT_EQ(read.versionLS, 0u);
    EXPECT_EQ(older, 1);
}

/* No memory for the version information: the present copy counts as 0.0.0.0, older. */
TEST_F(SystemFileTest, NoMemoryForTheVersionInfoReadsAsNoVersion)
{
    const std::string path = sandbox + "\\present.dll";
    ASSERT_TRUE(WriteVersionedCopy(path, Version(4, 21), Version(0, 7022)));
    EntryRecord record = EntryRecord();
    record.flags = ENTRY_VERSIONED;
    // The sizes are not zero, so this is an entry with data of its own, and runtimePrompt must
    // stay 0 below.
    record.storedSize = record.expandedSize = 5;
    record.versionMS = Version(4, 21);
    record.versionLS = Version(0, 7022);
    const struct {
        // 0 lets all allocations succeed and 1 makes the first one fail.
        int failAt;
        uint32_t ms, ls;
        int finished; /* FinishedByVersionCheck: 1 leaves the equal copy alone */
    } cases[] = {
        {0, Version(4, 21), Version(0, 7022), 1},
        {1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failAt);
        ArmAllocations(c.failAt);
        FileVersion read = {0xDEADBEEF, 0xDEADBEEF};
        read = ReadFileVersion(path.c_str());
        // Counting ends before the checks, so it covers the version read alone.
        AllocationCount count = DisarmAllocations();
        EXPECT_EQ(read.versionMS, c.ms);
        EXPECT_EQ(read.versionLS, c.ls);
        // One allocation is attempted in both cases: the failed one is counted as well, and it is
        // not tried again.
        EXPECT_EQ(count.calls, 1);
        EXPECT_EQ(count.unfreed, 0);

        /* the entry then goes on to be installed over the copy, without a question */
        ScriptPrompts({});
        ArmAllocations(c.failAt);
        int finished = FinishedByVersionCheck(path.c_str(), &record);
        count = DisarmAllocations();
        EXPECT_EQ(finished, c.finished);
        // Confirms that the failure took place inside FinishedByVersionCheck and was not merely
        // armed.
        EXPECT_EQ(count.failed, c.failAt ? 1 : 0);
        EXPECT_EQ(count.unfreed, 0);
        EXPECT_TRUE(PromptCalls().empty());
        EXPECT_EQ(setupState.runtimePrompt, 0);
    }
}

TEST_F(SystemFileTest, IsInstalledOlderComparesUnsignedHighHalfFirst)
{
    const struct {
        const char *what;
        bool present;
        uint32_t presentMS, presentLS;
        uint32_t entryMS, entryLS;
        int older;
    } cases[] = {
        {"equal is not older", true, Version(4, 21), Version(0, 7022), Version(4, 21),
         Version(0, 7022), 0},
        {"one revision lower", true, Version(4, 21), Version(0, 7021), Version(4, 21),
         Version(0, 7022), 1},
        {"one revision higher", true, Version(4, 21), Version(0, 7023), Version(4, 21),
         Version(0, 7022), 0},
        {"5.0.0.0 is newer than 4.21.65535.65535", true, Version(5, 0), 0, Version(4, 21),
         0xFFFFFFFFu, 0},
        {"4.21.65535.65535 is older than 5.0.0.0", true, Version(4, 21), 0xFFFFFFFFu,
         Version(5, 0), 0, 1},
        {"a high half with its top bit set is higher", true, 0x80000000u, 0, 0x7FFFFFFFu,
         0xFFFFFFFFu, 0},
        {"below a high half with its top bit set", true, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u,
         0, 1},
        {"a low half with its top bit set is higher", true, Version(1, 0), 0x80000000u,
         Version(1, 0), 0x7FFFFFFFu, 0},
        {"below a low half with its top bit set", true, Version(1, 0), 0x7FFFFFFFu,
         Version(1, 0), 0x80000000u, 1},
        {"missing is older than 0.0.0.1", false, 0, 0, 0, 1, 1},
        {"missing is older than 4.21.0.7022", false, 0, 0, Version(4, 21), Version(0, 7022), 1},
        {"missing is not older than 0.0.0.0", false, 0, 0, 0, 0, 0},
        {"any version is not older than 0.0.0.0", true, Version(1, 0), 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = sandbox + "\\present.dll";
        // Removes the copy of the case before, which would otherwise still be there for the cases
        // that need a missing file.
        DeleteFileA(path.c_str());
        if (c.present) {
            ASSERT_TRUE(WriteVersionedCopy(path, c.presentMS, c.presentLS));
        }
        FileVersion version = {c.entryMS, c.entryLS};
        EXPECT_EQ(IsInstalledOlder(path.c_str(), &version), c.older);
    }
}

/* A versioned entry with data, looked up by its name in the current folder. */
TEST_F(SystemFileTest, VersionedEntryWithDataReplacesOnlyAnOlderCopy)
{
    std::string folder = sandbox + "\\Arbolix";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    strcpy(setupState.installFolder, folder.c_str());
    std::string logPath = sandbox + "\\Uninstall.cfg";
    char previous[MAX_PATH];
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end.
    GetCurrentDirectoryA(sizeof previous, previous);
    // The entry's name has no folder, so the present copy is found only while the install folder
    // is the current one.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    const char name[] = "arbolixtestlib.dll";
    const std::string target = folder + "\\" + name;
    const struct {
        const char *what;
        uint32_t presentLS; /* 0: no present copy */
        bool replaced;
    } cases[] = {
        {"equal version left alone", Version(0, 7022), false},
        {"one revision lower replaced", Version(0, 7021), true},
        {"missing installed", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A read-only file cannot be deleted, so the attributes are cleared first. In the first
        // case there is no file yet, and both calls then fail without harm.
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(target.c_str());
        std::string before = MISSING;
        if (c.presentLS) {
            ASSERT_TRUE(WriteVersionedCopy(target, Version(4, 21), c.presentLS));
            before = ReadWholeFile(target);
        }
        // Mode "w" empties the log for each case, and text mode writes each line end as \r\n,
        // which the comparison below expects.
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_TRUE(setupState.log != NULL);
        // The second entry shows that the install goes on after the first one is skipped, and that
        // it still finds the right data in the archive.
        std::vector<PackEntry> entries = {
            MakePackEntry(ENTRY_VERSIONED | ENTRY_LOGGED, name, "the new library", Version(4, 21),
                          Version(0, 7022)),
            MakePackEntry(ENTRY_LOGGED, "after.txt", "after"),
        };
        Bytes archive;
        std::string error;
        ASSERT_TRUE(WriteArchive(entries, archive, error));
        ScriptPrompts({});
        EXPECT_EQ(InstallArchive(archive.data(), (uint32_t)archive.size()), 1);
        EXPECT_EQ(PromptCalls().size(), 0u);
        // The log must be closed before it is read back, since its last lines may still be in the
        // stream's buffer.
        fclose(setupState.log);
        setupState.log = NULL;
        EXPECT_EQ(ReadWholeFile(target), c.replaced ? "the new library" : before);
        EXPECT_EQ(ReadWholeFile(folder + "\\after.txt"), "after");
        // Each installed file gives one line, "f" and its full path, in archive order. A copy that
        // was left alone gives none.
        EXPECT_EQ(ReadWholeFile(logPath),
                  (c.replaced ? "f" + target + "\r\n" : std::string()) + "f" + folder +
                      "\\after.txt\r\n");
        EXPECT_EQ(setupState.runtimePrompt, 0);
        EXPECT_EQ(setupState.skipFirstRun, 0);
    }
    SetCurrentDirectoryA(previous);
}

/* Waits (up to 5 s) until the stand-in runtime installer has written lines lines. */
void WaitForRuntimeRecord(const std::string &path, size_t lines)
{
    // 200 rounds of 25 ms make the 5 seconds. Running out of time is not reported here; the
    // caller's comparison of the record then fails.
    for (int i = 0; i < 200; i++) {
        std::string text = ReadWholeFile(path);
        // Line ends are counted rather than text, so a line that is only half written does not end
        // the wait.
        if (text != MISSING && (size_t)std::count(text.begin(), text.end(), '\n') >= lines)
            return;
        Sleep(25);
    }
}

struct RuntimeEntry {
    bool upToDate; /* named by a present copy of the required version */
    uint32_t ms, ls;
};

struct RuntimeCase {
    const char *what;
    bool installerPresent;
    std::vector<RuntimeEntry> entries;
    // How often the whole list of entries is installed, with setupState kept from one run to the
    // next.
    int runs;
    // Answers for the prompts in the order they are asked; 0 stands for a question that could not
    // be shown.
    std::vector<int> answers;
    size_t started;   /* times the runtime installer started */
    size_t questions; /* times the download question was asked */
    // The last answer, IDYES when the installer was started, or 0 when no question was shown and
    // nothing was started.
    int runtimePrompt;
    int skipFirstRun;
};

TEST_F(SystemFileTest, RuntimePathAtMostOncePerProcess)
{
    const std::string own = TestProgramFolder();
    const std::string installer = RuntimeInstallerPath(own);
    const std::string record = installer + ".started";
    const std::string recorder = WindowsPath(ARBOLIX_START_RECORDER);
    const std::string present = sandbox + "\\present.dll";
    ASSERT_TRUE(WriteVersionedCopy(present, Version(5, 0), Version(0, 7022)));
    ASSERT_TRUE(PathExists(recorder));

    // The first two entries get names with no file behind them, so they count as older than any
    // required version above zero. The third is matched by the copy written above, which has
    // exactly its version.
    const RuntimeEntry mfc = {false, Version(4, 21), Version(0, 7022)};
    const RuntimeEntry msvcrt = {false, Version(5, 0), Version(0, 7022)};
    const RuntimeEntry current = {true, Version(5, 0), Version(0, 7022)};
    const RuntimeCase cases[] = {
        {"installer beside the setup: started once for two entries", true, {mfc, msvcrt}, 1,
         {}, 1, 0, IDYES, 0},
        {"a second run in the process starts nothing", true, {mfc, msvcrt}, 2, {}, 1, 0, IDYES,
         0},
        {"first entry up to date: the second starts it", true, {current, msvcrt}, 1, {}, 1, 0,
         IDYES, 0},
        {"no installer, No: asked once for two entries", false, {mfc, msvcrt}, 1, {IDNO}, 0, 1,
         IDNO, 1},
        {"no installer, Cancel", false, {mfc, msvcrt}, 1, {IDCANCEL}, 0, 1, IDCANCEL, 1},
        {"no installer, Yes: the address goes to the shell", false, {mfc, msvcrt}, 1, {IDYES}, 0, 1, IDYES, 1},
        {"no installer: a second run asks nothing again", false, {mfc, msvcrt}, 2, {IDNO, IDNO},
         0, 1, IDNO, 1},
        {"a question that could not be shown is asked again", false, {mfc, msvcrt}, 1,
         {0, IDNO}, 0, 2, IDNO, 1},
        {"never shown at all: runtimePrompt stays 0", false, {mfc, msvcrt}, 1, {0, 0}, 0, 2, 0,
         1},
        {"all up to date: nothing", false, {current, current}, 1, {}, 0, 0, 0, 0},
    };
    // Created without WS_VISIBLE, so nothing appears on the screen. The window only holds a text
    // that the install must leave unchanged.
    HWND status = CreateWindowA("STATIC", "Creating uninstall file...", WS_POPUP, 0, 0, 400, 20,
                                NULL, NULL, NULL, NULL);
    ASSERT_TRUE(status != NULL);
    for (const RuntimeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts as a fresh process would, with runtimePrompt at 0. Otherwise the answer
        // of the case before would keep the question from being asked.
        ResetSetupState();
        setupState.statusLine = status;
        SetWindowTextA(status, "Creating uninstall file...");
        strcpy(setupState.installFolder, (sandbox + "\\Arbolix").c_str());
        DeleteFileA(record.c_str());
        DeleteFileA(installer.c_str());
        if (c.installerPresent) {
            // FALSE lets the copy overwrite an existing file.
            ASSERT_TRUE(CopyFileA(recorder.c_str(), installer.c_str(), FALSE));
        }
        // The answers are passed as a braced list of matching length. The table has at most two
        // for a case; a case with three would need another branch here.
        switch (c.answers.size()) {
        case 0: ScriptPrompts({}); break;
        case 1: ScriptPrompts({c.answers[0]}); break;
        default: ScriptPrompts({c.answers[0], c.answers[1]}); break;
        }
        // Nothing is reset between runs, so the second run must find the earlier start or answer
        // in setupState and do nothing more.
        for (int run = 0; run < c.runs; run++) {
            for (size_t i = 0; i < c.entries.size(); i++) {
                const RuntimeEntry &e = c.entries[i];
                // An entry that is up to date uses the full path of the present copy as its name.
                // The others get a name made from their index, such as arbolix-runtime-0.dll.
                std::string name = e.upToDate ? present : "arbolix-runtime-" +
                                                              std::to_string(i) + ".dll";
                PackEntry entry = MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, name, "", e.ms,
                                                e.ls);
                // The entry has no data, so NULL is passed for it. The result must be 1 whatever
                // the answer was: a refused download does not stop the install.
                EXPECT_EQ(InstallEntry(name.c_str(), &entry.record, NULL), 1);
            }
        }
        /* a start that fails does so at once; one that succeeds writes its line soon */
        std::string lines;
        if (c.started) {
            WaitForRuntimeRecord(record, c.started);
            /* a second start, had there been one, writes soon after the first */
            Sleep(300);
            lines = ReadWholeFile(record);
        } else {
            EXPECT_FALSE(PathExists(record));
        }
        // The whole record is compared with the text of a single start, so a second start would
        // fail here by its extra line.
        EXPECT_EQ(lines, c.started ? RuntimeInstallerStart(installer) : std::string());
        size_t questions = 0;
        for (const PromptCall &call : PromptCalls()) {
            EXPECT_EQ(call.style, 0x23u);
            EXPECT_EQ(call.text, downloadQuestion);
            questions++;
        }
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(setupState.runtimePrompt, c.runtimePrompt);
        EXPECT_EQ(setupState.skipFirstRun, c.skipFirstRun);
        /* no progress line, no folder, no file */
        char text[100] = "garbage";
        GetWindowTextA(status, text, sizeof text);
        EXPECT_STREQ(text, "Creating uninstall file...");
        EXPECT_FALSE(PathExists(sandbox + "\\Arbolix"));
    }
    // Windows does not delete a program file that is still running, so this tries up to 100 times,
    // 20 ms apart, about 2 seconds in all.
    for (int i = 0; i < 100 && PathExists(installer); i++) {
        DeleteFileA(installer.c_str());
        if (PathExists(installer))
            Sleep(20);
    }
    EXPECT_FALSE(PathExists(installer));
    DeleteFileA(record.c_str());
    // Cleared before the window goes, so that setupState does not keep the handle of a destroyed
    // window.
    setupState.statusLine = NULL;
    DestroyWindow(status);
}

} // namespace
