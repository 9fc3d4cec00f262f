/*
 * End-to-end cases of the system-file check and the finishing phase: the real setup under
 * Wine, driven by the robot; files, the log, the registry and the links read back from the
 * prefix, and the programs that the setup starts observed through stand-ins.
 */
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "install/install.h"
#include "core/identity.h"
#include "resources/resource.h"
#include "tests/archive/archivetest.h"
#include "tests/e2e/robot.h"
#include "tools/packer/listing.h"
#include "tools/packer/peimage.h"
#include "archive/write.h"

namespace {

const char *const urlProtocols[] = {"http", "https"};

const std::string completeWithDesktop = Shown(INSTALL_COMPLETE_NOTICE, INSTALL_COMPLETE_DESKTOP);
const std::string completeWithoutDesktop = Shown(INSTALL_COMPLETE_NOTICE, "");
const std::string runtimeQuestion = Shown(RUNTIME_DOWNLOAD_QUESTION, RUNTIME_DOWNLOAD_URL);

std::string ProgramsLink()
{
    return ShortcutIn(CSIDL_COMMON_PROGRAMS);
}

std::string DesktopLink()
{
    return ShortcutIn(CSIDL_COMMON_DESKTOPDIRECTORY);
}

/* The folder part of a stored name ("" for a name at the top). */
std::string StoredFolder(const std::string &name)
{
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

/* The texts of the boxes seen from index first on. */
std::vector<std::string> BoxTexts(const SetupRun &run, size_t first = 0)
{
    std::vector<std::string> texts;
    for (size_t i = first; i < run.boxes.size(); i++)
        texts.push_back(run.boxes[i].text);
    return texts;
}

/* The fixed file version of path as one 64-bit number (MS high); 0 without one. */
unsigned long long FileVersionOf(const std::string &path)
{
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    if (size == 0)
        return 0;
    std::vector<char> info(size);
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", (void **)&fixed, &length) || !fixed)
        return 0;
    return (unsigned long long)fixed->dwFileVersionMS << 32 | fixed->dwFileVersionLS;
}

/* The program of the Arbolix payload, as built. */
std::string ArbolixApplicationSource()
{
    for (const PayloadFile &file : ArbolixPayload())
        if (file.name == APPLICATION_FILE_NAME)
            return file.source;
    return "";
}

/*
 * Each case runs a copy of the setup from a folder of its own (beside which a stand-in
 * runtime installer may stand), installs into the default folder and undoes everything
 * afterwards. Every program the setup starts through a stand-in appends its command line
 * to one record file.
 */
std::string InstallSnapshot(const std::string &installFolder);

class FinishCase : public ::testing::Test {
protected:
    SetupRun run{};
    std::string root;
    std::string downloads;  /* where the setup copy is started from */
    std::string setup;      /* the setup copy */
    std::string record;     /* the stand-ins' command lines */
    std::string folder;     /* the install folder */
    std::string application;
    std::string handlers[2]; /* the URL commands as they were */
    std::vector<std::string> removeAfterwards;

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL)));
        folder = ExpectedDefaultFolder();
        application = folder + "\\" APPLICATION_FILE_NAME;
        RemoveInstallEffects(folder);
        root = NewTestFolder("finish");
        downloads = root + "\\Downloads";
        setup = downloads + "\\" SETUP_FILE_NAME;
        record = root + "\\started.txt";
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA(downloads.c_str(), NULL));
        ASSERT_TRUE(CopyFileA(SetupProgramPath().c_str(), setup.c_str(), FALSE));
        SetEnvironmentVariableA("ARBOLIX_START_RECORD", record.c_str());
        /* a web address goes to the recorder, never to a browser */
        std::string command = "\"" + WindowsPath(ARBOLIX_START_RECORDER) + "\" \"%1\"";
        for (int i = 0; i < 2; i++) {
            std::string key = std::string("Software\\Classes\\") + urlProtocols[i] +
                              "\\shell\\open\\command";
            handlers[i] = ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), NULL);
            ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), NULL, REG_SZ,
                                      command.c_str(), (DWORD)command.size() + 1),
                      ERROR_SUCCESS);
        }
    }

    void TearDown() override
    {
        StopSetup(run);
        WaitForStarted();
        for (int i = 0; i < 2; i++) {
            std::string key = std::string("Software\\Classes\\") + urlProtocols[i] +
                              "\\shell\\open\\command";
            if (handlers[i] == MISSING)
                RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), NULL);
            else
                RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), NULL, REG_SZ,
                                handlers[i].c_str(), (DWORD)handlers[i].size() + 1);
        }
        SetEnvironmentVariableA("ARBOLIX_START_RECORD", NULL);
        for (const std::string &path : removeAfterwards)
            RemoveTree(path);
        RemoveTree(ProgramsLink());
        RemoveTree(DesktopLink());
        RemoveInstallEffects(folder);
        RemoveTree(root);
        CoUninitialize();
    }

    /* The setup copy, with a payload of entries in place of the Arbolix payload. */
    bool MakeSetup(const std::vector<PackEntry> &entries)
    {
        std::vector<unsigned char> archive;
        std::string error;
        if (!WriteArchive(entries, archive, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return CopyFileA(SetupProgramPath().c_str(), setup.c_str(), FALSE) &&
               EmbedPayload(setup, archive);
    }

    /* The setup copy built by the packer's own code from the stub around a payload of entries:
       the archive and the setup's bytes in archive and built. */
    void BuildFromStub(const std::vector<PackEntry> &entries, std::vector<unsigned char> &archive,
                       std::vector<unsigned char> &built)
    {
        std::string error;
        ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
        std::string stub = ReadWholeFile(WindowsPath(ARBOLIX_SETUP_STUB));
        ASSERT_EQ(BuildSetupImage(std::vector<unsigned char>(stub.begin(), stub.end()), archive,
                                  built),
                  "");
        ASSERT_TRUE(WriteWholeFile(setup, std::string(built.begin(), built.end())));
    }

    /* A first install by the setup copy, which damaged copies then run over: its snapshot. */
    std::string InstallToRunOver()
    {
        PutRuntimeInstaller();
        run.rules = {{PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        Install(true);
        ExpectExitZero();
        std::string before = InstallSnapshot(folder);
        EXPECT_NE(before.find(folder + "\\" UNINSTALL_FILE_NAME), std::string::npos) << before;
        return before;
    }

    void PutRuntimeInstaller()
    {
        ASSERT_TRUE(CopyFileA(WindowsPath(ARBOLIX_START_RECORDER).c_str(),
                              RuntimeInstallerPath(downloads).c_str(), FALSE));
    }

    /* Everything the setup may have started through a stand-in or for real has ended. */
    void WaitForStarted()
    {
        WaitForProcessesOf(application);
        WaitForProcessesOf(RuntimeInstallerPath(downloads));
        WaitForProcessesOf(WindowsPath(ARBOLIX_START_RECORDER));
    }

    /* The command lines the stand-ins were started with, once they have ended. */
    std::string Started()
    {
        WaitForStarted();
        std::string text = ReadWholeFile(record);
        return text == MISSING ? "" : text;
    }

    /* The first-run record of the installed application, once it has ended. */
    std::string FirstRun()
    {
        WaitForProcessesOf(application);
        return ReadRegistration().firstRun;
    }

    /* Starts the setup copy, sets the desktop box and presses Install. */
    void Install(bool desktopWanted)
    {
        ASSERT_TRUE(StartSetup(run, setup, root.c_str()));
        if ((CheckState(run, IDC_DESKTOP) == BST_CHECKED) != desktopWanted)
            PressButton(run, IDC_DESKTOP);
        ASSERT_EQ(CheckState(run, IDC_DESKTOP), desktopWanted ? BST_CHECKED : BST_UNCHECKED);
        ASSERT_EQ(ControlText(run, IDC_FOLDER), folder);
        PressButton(run, IDOK);
    }

    void ExpectExitZero()
    {
        DWORD code = 12345;
        ASSERT_TRUE(WaitForExit(run, &code)) << "the setup did not end";
        EXPECT_EQ(0u, code);
    }

    /* The registration, the document type and the links as a finished install leaves them. */
    void ExpectFinished(bool desktopLink)
    {
        const Registration registered = ReadRegistration();
        EXPECT_EQ(registered.uninstallCommand, UninstallCommand(folder));
        EXPECT_EQ(registered.displayName, DISPLAY_NAME);
        EXPECT_EQ(registered.documentType, DOCUMENT_TYPE_NAME);
        LoadedLink links[] = {LoadLink(ProgramsLink()), LoadLink(DesktopLink())};
        bool expected[] = {true, desktopLink};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i ? "desktop link" : "programs link");
            EXPECT_EQ(links[i].loaded, expected[i]);
            EXPECT_EQ(links[i].target, expected[i] ? application : "");
            EXPECT_EQ(links[i].workingFolder, expected[i] ? folder : "");
        }
    }
};

/* The log of a fresh install of the Arbolix payload into folder, links included. */
std::string ExpectedArbolixLog(const std::string &folder, bool desktopLink)
{
    std::string log = "d" + folder + "\r\n";
    std::vector<std::string> madeFolders;
    for (const PayloadFile &file : ArbolixPayload()) {
        if (file.flags & ENTRY_SYSTEM)
            continue;
        std::string parent = StoredFolder(file.name);
        if (!parent.empty() &&
            std::find(madeFolders.begin(), madeFolders.end(), parent) == madeFolders.end()) {
            log += "d" + folder + "\\" + parent + "\r\n";
            for (std::string made = parent; !made.empty(); made = StoredFolder(made))
                madeFolders.push_back(made);
        }
        log += "f" + folder + "\\" + file.name + "\r\n";
    }
    log += "f" + ProgramsLink() + "\r\n";
    if (desktopLink)
        log += "f" + DesktopLink() + "\r\n";
    return log;
}

/* A fresh install with the runtime installer beside the setup: nothing is asked. */
TEST_F(FinishCase, FreshInstallWithTheRuntimeInstaller)
{
    const struct {
        const char *name;
        bool desktopWanted;
        std::string completion;
    } rows[] = {
        {"desktop box ticked", true, completeWithDesktop},
        {"desktop box cleared", false, completeWithoutDesktop},
    };
    std::vector<PayloadFile> payload = ArbolixPayload();
    ASSERT_FALSE(payload.empty());
    PutRuntimeInstaller();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        run.rules = {{PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        Install(row.desktopWanted);
        ExpectExitZero();

        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{row.completion});
        EXPECT_EQ(run.boxes.back().buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(run.boxes.back().progressShown);
        for (const PayloadFile &file : payload) {
            if (file.source.empty())
                continue;
            SCOPED_TRACE(file.name);
            std::string target = folder + "\\" + file.name;
            EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(file.source));
            EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
        }
        EXPECT_EQ(ReadWholeFile(folder + "\\" LOG_FILE_NAME),
                  ExpectedArbolixLog(folder, row.desktopWanted));
        ExpectFinished(row.desktopWanted);
        EXPECT_EQ(Started(), RuntimeInstallerStart(RuntimeInstallerPath(downloads)));
        EXPECT_EQ(FirstRun(), "\"" + application + "\" " FIRST_RUN_SWITCH);

        StopSetup(run);
        RemoveInstallEffects(folder);
        DeleteFileA(record.c_str());
    }
}

/*
 * Two system files without data, both missing: the runtime installer beside the setup is
 * started once; without it the download is offered once, and the install goes on without
 * the first run whatever the answer.
 */
TEST_F(FinishCase, RuntimePathForTwoEntries)
{
    static const struct {
        const char *name;
        bool runtimeInstaller;
        int answer;
        const char *started; /* R: the runtime installer, U: the download address */
    } rows[] = {
        {"runtime installer beside the setup", true, 0, "R"},
        {"no runtime installer, No", false, IDNO, ""},
        {"no runtime installer, Cancel", false, IDCANCEL, ""},
        {"no runtime installer, Yes", false, IDYES, "U"},
    };
    std::string applicationBytes = ReadWholeFile(ArbolixApplicationSource());
    std::vector<PackEntry> entries = {
        Entry(ENTRY_SYSTEM | ENTRY_VERSIONED, "arbolix-e2e-runtime-a.dll", "", 0x00010000),
        Entry(ENTRY_SYSTEM | ENTRY_VERSIONED, "arbolix-e2e-runtime-b.dll", "", 0x00010000),
        Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, applicationBytes),
    };
    const std::string handlerLine = "\"" + WindowsPath(ARBOLIX_START_RECORDER) +
                                    "\" \"" RUNTIME_DOWNLOAD_URL "\"\n";
    const std::string runtimeLine = RuntimeInstallerStart(RuntimeInstallerPath(downloads));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(MakeSetup(entries));
        DeleteFileA(RuntimeInstallerPath(downloads).c_str());
        if (row.runtimeInstaller)
            PutRuntimeInstaller();
        run.rules = {{PatternOf(RUNTIME_DOWNLOAD_QUESTION), row.answer},
                     {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        Install(true);
        ExpectExitZero();

        std::vector<std::string> boxes = {completeWithDesktop};
        if (!row.runtimeInstaller)
            boxes.insert(boxes.begin(), runtimeQuestion);
        EXPECT_EQ(BoxTexts(run), boxes);
        if (!row.runtimeInstaller) {
            EXPECT_EQ(run.boxes[0].buttons.size(), 3u);
            EXPECT_EQ(run.boxes[0].statusLine, "Creating uninstall file...");
        }
        EXPECT_EQ(ReadWholeFile(folder + "\\" LOG_FILE_NAME),
                  "d" + folder + "\r\nf" + application + "\r\nf" + ProgramsLink() +
                      "\r\nf" + DesktopLink() + "\r\n");
        ExpectFinished(true);
        EXPECT_EQ(Started(), row.started[0] == 'R'   ? runtimeLine
                             : row.started[0] == 'U' ? handlerLine
                                                     : "");
        EXPECT_EQ(FirstRun(), row.runtimeInstaller ? "\"" + application + "\" " FIRST_RUN_SWITCH
                                                   : MISSING);

        StopSetup(run);
        RemoveInstallEffects(folder);
        DeleteFileA(record.c_str());
    }
}

/*
 * A setup in a folder whose name the ANSI code page cannot spell (a downloads folder under a
 * Cyrillic or Chinese user name on a Western system) finds the runtime installer beside it
 * and starts it by its full path, as it does from a folder the code page can spell.
 */
TEST_F(FinishCase, RuntimeInstallerBesideASetupInAFolderOutsideTheCodePage)
{
    static const struct {
        const char *name;
        const wchar_t *folderName;
    } rows[] = {
        {"Cyrillic", L"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438"},
        {"Chinese", L"\u4e0b\u8f7d"},
        {"letters of the code page", L"T\u00e9l\u00e9chargements"},
    };
    std::string applicationBytes = ReadWholeFile(ArbolixApplicationSource());
    std::vector<PackEntry> entries = {
        Entry(ENTRY_SYSTEM | ENTRY_VERSIONED, "arbolix-e2e-runtime-a.dll", "", 0x00010000),
        Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, applicationBytes),
    };
    ASSERT_TRUE(MakeSetup(entries));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring own = WidePath(root) + L"\\" + row.folderName;
        std::wstring ownSetup = own + L"\\" SETUP_FILE_NAME;
        std::wstring installer = own + L"\\" RUNTIME_INSTALLER_FILE_NAME;
        ASSERT_TRUE(CreateDirectoryW(own.c_str(), NULL));
        ASSERT_TRUE(CopyFileW(WidePath(setup).c_str(), ownSetup.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(WidePath(WindowsPath(ARBOLIX_START_RECORDER)).c_str(),
                              installer.c_str(), FALSE));
        run.rules = {{PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO},
                     {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        ASSERT_TRUE(StartSetup(run, ownSetup, root.c_str()));
        if (CheckState(run, IDC_DESKTOP) != BST_CHECKED)
            PressButton(run, IDC_DESKTOP);
        ASSERT_EQ(ControlText(run, IDC_FOLDER), folder);
        PressButton(run, IDOK);
        ExpectExitZero();

        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{completeWithDesktop});
        WaitForProcessesOf(AnsiPath(installer));
        /* the stand-in records its command line in ANSI, the letters it cannot spell as '?' */
        EXPECT_EQ(Started(), RuntimeInstallerStart(AnsiPath(installer)));
        EXPECT_EQ(FirstRun(), "\"" + application + "\" " FIRST_RUN_SWITCH);

        StopSetup(run);
        RemoveInstallEffects(folder);
        DeleteFileA(record.c_str());
        DeleteFileW(installer.c_str());
        DeleteFileW(ownSetup.c_str());
        EXPECT_TRUE(RemoveDirectoryW(own.c_str()));
    }
}

/*
 * A shortcut that cannot be saved (a folder of its name in the way) is reported and leaves
 * the setup open; the second run in the same process asks nothing that the first asked.
 */
TEST_F(FinishCase, ShortcutFailureThenASecondRun)
{
    static const struct {
        const char *name;
        bool runtimeInstaller;
    } rows[] = {
        {"runtime installer missing", false},
        {"runtime installer beside the setup", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.runtimeInstaller)
            PutRuntimeInstaller();
        ASSERT_TRUE(CreateDirectoryA(ProgramsLink().c_str(), NULL));
        run.rules = {{PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO},
                     {PatternOf(SHORTCUT_FAILED_NOTICE), IDOK},
                     {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        Install(true);
        ASSERT_TRUE(WaitUntilIdle(run)) << "the setup ended after the failure";

        std::vector<std::string> firstRun = {Shown(SHORTCUT_FAILED_NOTICE, application.c_str())};
        if (!row.runtimeInstaller)
            firstRun.insert(firstRun.begin(), runtimeQuestion);
        EXPECT_EQ(BoxTexts(run), firstRun);
        EXPECT_EQ(run.boxes.back().buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(run.boxes.back().progressShown);
        EXPECT_TRUE(IsWindowVisible(run.mainDialog));
        EXPECT_EQ(LoadLink(DesktopLink()).target, application);
        EXPECT_TRUE(FolderExists(ProgramsLink()));

        ASSERT_TRUE(RemoveDirectoryA(ProgramsLink().c_str()));
        size_t seen = run.boxes.size();
        PressButton(run, IDOK);
        ExpectExitZero();
        EXPECT_EQ(BoxTexts(run, seen), std::vector<std::string>{completeWithDesktop});
        ExpectFinished(true);
        EXPECT_EQ(Started(), row.runtimeInstaller
                                 ? RuntimeInstallerStart(RuntimeInstallerPath(downloads))
                                 : "");
        EXPECT_EQ(FirstRun(), row.runtimeInstaller ? "\"" + application + "\" " FIRST_RUN_SWITCH
                                                   : MISSING);

        StopSetup(run);
        RemoveInstallEffects(folder);
        DeleteFileA(record.c_str());
    }
}

/*
 * A system file that carries its data: a present copy of equal version is left alone, one a
 * revision lower is replaced (and logged), with a setup whose payload is made for the case.
 */
TEST_F(FinishCase, VersionedSystemFileWithData)
{
    static const struct {
        const char *name;
        unsigned long long newerBy; /* the entry's version less the present copy's */
        bool replaced;
    } rows[] = {
        {"equal version", 0, false},
        {"present copy one revision lower", 1, true},
    };
    char systemFolder[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryA(systemFolder, sizeof systemFolder), 0u);
    std::string present = std::string(systemFolder) + "\\arbolix-e2e-versioned.dll";
    removeAfterwards.push_back(present);
    /* the present copy: a program with a file version of its own */
    std::string applicationSource = ArbolixApplicationSource();
    std::string presentBytes = ReadWholeFile(applicationSource);
    unsigned long long presentVersion = FileVersionOf(applicationSource);
    ASSERT_NE(presentVersion, 0u);
    const std::string newBytes = "the system file that the payload carries";

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RemoveTree(present);
        ASSERT_TRUE(WriteWholeFile(present, presentBytes));
        std::vector<PackEntry> entries = {
            Entry(ENTRY_SYSTEM | ENTRY_VERSIONED | ENTRY_LOGGED, "arbolix-e2e-versioned.dll",
                  newBytes, presentVersion + row.newerBy),
            Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, presentBytes),
        };
        ASSERT_TRUE(MakeSetup(entries));

        run.rules = {{PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
        Install(false);
        ExpectExitZero();

        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{completeWithoutDesktop});
        EXPECT_EQ(ReadWholeFile(present), row.replaced ? newBytes : presentBytes);
        EXPECT_EQ((GetFileAttributesA(present.c_str()) & FILE_ATTRIBUTE_READONLY) != 0,
                  row.replaced);
        std::string log = "d" + folder + "\r\n";
        if (row.replaced)
            log += "f" + present + "\r\n";
        log += "f" + application + "\r\n" + "f" + ProgramsLink() + "\r\n";
        EXPECT_EQ(ReadWholeFile(folder + "\\" LOG_FILE_NAME), log);
        if (!row.replaced) {
            EXPECT_EQ(std::count(run.statusTexts.begin(), run.statusTexts.end(),
                                 ProgressText("arbolix-e2e-versioned.dll")),
                      0);
        }
        EXPECT_EQ(FirstRun(), "\"" + application + "\" " FIRST_RUN_SWITCH);

        StopSetup(run);
        RemoveInstallEffects(folder);
    }
}

/* Everything of an install that a user would miss, as one text: each file and folder below
   the install folder with its attributes, write time and bytes; the three registry values;
   both links. */
std::string InstallSnapshot(const std::string &installFolder)
{
    std::string text;
    for (const auto &entry : ListTree(installFolder)) {
        std::string path = installFolder + "\\" + entry.first;
        bool folder = entry.second.attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (folder)
            path.pop_back();
        text += path + " " + std::to_string(entry.second.attributes) + " " +
                std::to_string(entry.second.written.dwLowDateTime) + "\n";
        if (!folder)
            text += entry.second.bytes + "\n";
    }
    const Registration registered = ReadRegistration();
    text += registered.uninstallCommand + "\n" + registered.displayName + "\n" +
            registered.documentType + "\n";
    for (const std::string &link : {ProgramsLink(), DesktopLink()}) {
        LoadedLink loaded = LoadLink(link);
        text += link + (loaded.loaded ? " -> " + loaded.target : " missing") + "\n";
    }
    return text;
}

/*
 * A damaged copy of the setup run over a working install: its message comes before anything
 * is touched, no progress dialog is shown, the dialog stays open, and the install, its log,
 * its registration and its links are exactly as they were.
 */
TEST_F(FinishCase, DamagedSetupLeavesTheInstallItRunsOverAsItWas)
{
    const std::string damaged = DAMAGED_PAYLOAD_NOTICE;
    std::vector<PackEntry> entries = {
        Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, ReadWholeFile(ArbolixApplicationSource())),
        Entry(ENTRY_LOGGED, "Help\\Topics\\intro.html", "<html>intro</html>"),
        Entry(ENTRY_LOGGED, "Help\\index.html", std::string(3001, 'h')),
    };
    std::vector<unsigned char> sound;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, sound, error)) << error;
    ASSERT_TRUE(MakeSetup(entries));
    const std::string before = InstallToRunOver();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(before.find("Help\\Topics\\intro.html"), std::string::npos) << before;

    std::vector<unsigned char> hugeIndex = sound;
    hugeIndex[0] = hugeIndex[1] = hugeIndex[2] = 0xFF;
    hugeIndex[3] = 0x7F;
    std::vector<unsigned char> truncated(sound.begin(), sound.end() - 4);
    std::vector<unsigned char> badIndex = sound;
    badIndex[10] ^= 0x55;
    /* damaged after it was built: the setup check was sealed over the sound archive */
    const struct {
        const char *name;
        const std::vector<unsigned char> *archive; /* NULL: the stub, without a payload */
        const std::vector<unsigned char> *checked; /* NULL: no setup check */
        std::string message;
    } rows[] = {
        {"a header that claims a huge index", &hugeIndex, &sound, damaged},
        {"the archive cut short", &truncated, &sound, damaged},
        {"an index that does not expand", &badIndex, &sound, damaged},
        {"an index that does not expand, no setup check", &badIndex, NULL, damaged},
        {"the archive sound, no setup check", &sound, NULL, damaged},
        {"no payload resource", NULL, NULL, damaged},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        /* the stub has no setup check */
        std::string program = row.checked ? SetupProgramPath() : WindowsPath(ARBOLIX_SETUP_STUB);
        ASSERT_TRUE(CopyFileA(program.c_str(), setup.c_str(), FALSE));
        if (row.archive) {
            ASSERT_TRUE(EmbedPayloadChecked(setup, *row.archive, row.checked));
        }
        run = SetupRun();
        run.rules = FailureNoticeRules();
        Install(true);
        ASSERT_TRUE(WaitUntilIdle(run)) << "the setup ended";
        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{row.message});
        EXPECT_EQ(0, run.progressDialogs);
        EXPECT_TRUE(IsWindowVisible(run.mainDialog));
        EXPECT_EQ(InstallSnapshot(folder), before);
        StopSetup(run);
    }
}

/* Text of lines that zlib shortens well, length bytes. */
std::string DocumentText(size_t length)
{
    std::string text;
    for (int line = 0; text.size() < length; line++)
        text += "Chapter " + std::to_string(line % 97) + ": the outline moves item " +
                std::to_string(line) + " one level down.\r\n";
    text.resize(length);
    return text;
}

/* Bytes that zlib cannot shorten, so that the packer stores them as they are. */
std::string NoiseBytes(size_t length)
{
    return NoiseText(length, 20031);
}

/*
 * A download damaged in transit, one byte in the middle of one file's data, run over a
 * working install: the setup, built by the packer's own code from the stub, finds out before
 * it changes anything, says so, and leaves the install, its log, its registration and its
 * links exactly as they were, whether the byte lies in a compressed block (which zlib would
 * refuse only after the earlier files are gone) or in a stored one (which nothing else
 * would notice), small or written in pieces straight from the archive.
 */
TEST_F(FinishCase, DamagedDownloadLeavesTheInstallItRunsOverAsItWas)
{
    const std::string damaged = DAMAGED_PAYLOAD_NOTICE;
    const std::vector<PackEntry> entries = {
        Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, ReadWholeFile(ArbolixApplicationSource())),
        Entry(ENTRY_LOGGED, "Help\\index.html", "<html>help</html>"),
        Entry(ENTRY_LOGGED, "Help\\Topics\\intro.html", "<html>intro</html>"),
        Entry(ENTRY_LOGGED, "Help\\Topics\\outline.html", DocumentText(20000)),
        Entry(ENTRY_LOGGED, "Samples\\Garden.abx", "ABX1 garden"),
        Entry(ENTRY_LOGGED, "Documents\\Manual.abx", DocumentText(3 << 20)),
        Entry(ENTRY_LOGGED, "empty.txt", ""),
        Entry(ENTRY_LOGGED, "Help\\Images\\photo.jpg", NoiseBytes(3001)),
        Entry(ENTRY_LOGGED, "Help\\Images\\tip.gif", "GIF89a tip"),
        /* above the whole-entry limit: written from the mapped archive piece by piece */
        Entry(ENTRY_LOGGED, "Data\\large.bin", NoiseBytes(ENTRY_WHOLE_LIMIT + 4096)),
    };
    std::vector<unsigned char> archive, built;
    std::string error;
    ASSERT_NO_FATAL_FAILURE(BuildFromStub(entries, archive, built));
    PutRuntimeInstaller();
    run.rules = {{PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
    Install(true);
    ExpectExitZero();
    const std::string before = InstallSnapshot(folder);
    ASSERT_NE(before.find("Documents\\Manual.abx"), std::string::npos);
    ASSERT_TRUE(ReadWholeFile(folder + "\\Data\\large.bin") == NoiseBytes(ENTRY_WHOLE_LIMIT + 4096))
        << "the large entry was not installed whole";
    ASSERT_NE(before.find(folder + "\\" UNINSTALL_FILE_NAME), std::string::npos);

    PayloadPlace place;
    ASSERT_EQ(FindPayloadResource(built, place), "");
    std::vector<ArchiveItem> items;
    ASSERT_TRUE(ReadArchiveItems(archive, items, error)) << error;
    const struct {
        const char *name;
        size_t entry;
        bool stored;
    } rows[] = {
        {"a byte flipped in a compressed block", 5, false},
        {"a byte flipped in a stored block", 7, true},
        {"a byte flipped in a stored block above the whole-entry limit", 9, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const EntryRecord &record = items[row.entry].record;
        ASSERT_EQ(record.storedSize == record.expandedSize, row.stored);
        std::vector<unsigned char> damagedSetup = built;
        damagedSetup[place.offset + items[row.entry].dataOffset + record.storedSize / 2] ^= 0x10;
        ASSERT_TRUE(WriteWholeFile(setup, std::string(damagedSetup.begin(), damagedSetup.end())));
        run = SetupRun();
        run.rules = FailureNoticeRules();
        run.rules.push_back({PatternOf(INSTALL_COMPLETE_NOTICE), IDOK});
        Install(true);
        ASSERT_TRUE(WaitUntilIdle(run)) << "the setup ended";
        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{damaged});
        EXPECT_EQ(0, run.progressDialogs);
        EXPECT_TRUE(IsWindowVisible(run.mainDialog));
        /* the snapshot holds megabytes: only the first line that changed is shown */
        std::string after = InstallSnapshot(folder);
        size_t differs = std::mismatch(before.begin(), before.end(), after.begin(), after.end())
                             .first - before.begin();
        size_t line = before.rfind('\n', differs) + 1;
        EXPECT_TRUE(after == before) << "the install changed from: "
                                     << before.substr(line, before.find('\n', line) - line);
        StopSetup(run);
    }
}

/* Where the section called name lies in the program file: false when it has none. */
static bool SectionInFile(const std::vector<unsigned char> &file, const char *name,
                          size_t *offset, size_t *size)
{
    auto read16 = [&file](size_t at) { return (size_t)(file[at] | file[at + 1] << 8); };
    auto read32 = [&](size_t at) { return read16(at) | read16(at + 2) << 16; };
    size_t pe = read32(0x3C);
    size_t table = pe + 24 + read16(pe + 20);
    for (size_t i = 0; i < read16(pe + 6); i++) {
        size_t header = table + 40 * i;
        if (strncmp((const char *)&file[header], name, 8) == 0) {
            *size = read32(header + 16);
            *offset = read32(header + 20);
            return *size != 0;
        }
    }
    return false;
}

/* The first place of needle in file at or after from; file.size() when there is none. */
static size_t PlaceOf(const std::vector<unsigned char> &file, const std::string &needle,
                      size_t from = 0)
{
    return std::search(file.begin() + from, file.end(), needle.begin(), needle.end()) -
           file.begin();
}

static std::string Utf16(const char *text)
{
    std::string wide;
    for (; *text; text++)
        wide += std::string(1, *text) + '\0';
    return wide;
}

/*
 * Starts program as StartSetup does: true once its main dialog is up and idle; false, without
 * waiting out the robot's time, when a box comes up before it (the program refused to start,
 * as for resources it cannot find) or it ends.
 */
static bool StartOrRefuse(SetupRun &run, const std::string &program, const char *folder)
{
    if (!LaunchSetup(run, program, folder))
        return false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ROBOT_TIMEOUT_MS &&
           WaitForSingleObject(run.process.hProcess, 0) != WAIT_OBJECT_0) {
        for (HWND dialog : DialogWindows(run.process.dwProcessId)) {
            bool main = GetDlgItem(dialog, IDC_FOLDER) != NULL;
            if (main && IsWindowVisible(dialog))
                run.mainDialog = dialog;
            /* a message box shown (a dialog being made is not yet visible, nor all of its
               controls there) */
            if (!main && !run.mainDialog && IsWindowVisible(dialog) && GetDlgItem(dialog, 0xFFFF))
                return false;
        }
        if (run.mainDialog && WaitUntilIdle(run))
            return true;
        Sleep(10);
    }
    return false;
}

/*
 * One byte flipped anywhere in the setup file, in one built by the packer and in one signed
 * after its build: the headers, the code, the constant data, the imports, the resource
 * directory (the address of the payload's data entry among it), each resource and the check.
 * Each damaged copy says that it is damaged when Install is pressed, or does not start at
 * all, and changes nothing of the install it runs over. Only a byte of the code that runs
 * before the check may make it crash instead; those are counted.
 */
TEST_F(FinishCase, AByteFlippedAnywhereInTheFileChangesNothing)
{
    const std::string damaged = DAMAGED_PAYLOAD_NOTICE;
    const std::vector<PackEntry> entries = {
        Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, ReadWholeFile(ArbolixApplicationSource())),
        Entry(ENTRY_LOGGED, "Help\\index.html", DocumentText(5000)),
        Entry(ENTRY_LOGGED, "Help\\Images\\photo.jpg", NoiseBytes(3001)),
    };
    std::vector<unsigned char> archive, built;
    ASSERT_NO_FATAL_FAILURE(BuildFromStub(entries, archive, built));
    std::string signedText = ReadWholeFile(WindowsPath(ARBOLIX_SIGNED_SETUP_EXE));
    const std::vector<unsigned char> signedSetup(signedText.begin(), signedText.end());
    const std::string before = InstallToRunOver();
    ASSERT_FALSE(HasFatalFailure() || HasNonfatalFailure());

    int crashed = 0, refused = 0, flips = 0;
    const std::vector<unsigned char> *files[] = {&built, &signedSetup};
    for (const std::vector<unsigned char> *file : files) {
        const bool isSigned = file == &signedSetup;
        SCOPED_TRACE(isSigned ? "signed after its build" : "as packer build wrote it");
        PayloadPlace place;
        ASSERT_EQ(FindPayloadResource(*file, place), "");
        size_t pe = (*file)[0x3C] | (*file)[0x3D] << 8;
        size_t text = 0, textSize = 0, rdata = 0, rdataSize = 0, idata = 0, idataSize = 0;
        size_t rsrc = 0, rsrcSize = 0;
        ASSERT_TRUE(SectionInFile(*file, ".text", &text, &textSize));
        ASSERT_TRUE(SectionInFile(*file, ".rdata", &rdata, &rdataSize));
        ASSERT_TRUE(SectionInFile(*file, ".idata", &idata, &idataSize));
        ASSERT_TRUE(SectionInFile(*file, ".rsrc", &rsrc, &rsrcSize));
        /* the payload's data entry: its address (the resources lie on a page in the file and
           in memory alike, so its low 12 bits are those of the data's offset) and size */
        size_t rva = 0;
        for (size_t at = rsrc; at + 16 <= place.offset && !rva; at += 4) {
            uint32_t address = (*file)[at] | (*file)[at + 1] << 8;
            uint32_t size = (*file)[at + 4] | (*file)[at + 5] << 8 | (*file)[at + 6] << 16 |
                            (uint32_t)(*file)[at + 7] << 24;
            if (size == place.size && (address & 0xFFF) == ((place.offset - rsrc) & 0xFFF))
                rva = at;
        }
        ASSERT_NE(rva, 0u) << "the payload's data entry";
        const struct {
            const char *name;
            size_t offset;
            bool mayCrash; /* code or data that runs or is read before the check */
        } flipsAt[] = {
            {"the DOS header's text", 0x4E, false},
            {"the time stamp of the PE header", pe + 8, false},
            {"the first code", text + 16, true},
            {"the middle of the code", text + textSize / 2, true},
            {"the end of the code", text + textSize - 64, true},
            {"a letter of the completion message", PlaceOf(*file, INSTALL_COMPLETE_NOTICE), false},
            {"the middle of the constant data", rdata + rdataSize / 2, true},
            {"the imports", idata + idataSize / 2, true},
            {"the resource directory's root", rsrc + 14, true},
            {"the payload's data entry, its address", rva + 2, false},
            {"the main dialog", PlaceOf(*file, Utf16("Browse"), rsrc), true},
            {"the version information", PlaceOf(*file, Utf16("VS_VERSION_INFO"), rsrc) + 4, false},
            {"the manifest", PlaceOf(*file, "<assembly", rsrc) + 3, true},
            {"the payload's first byte", place.offset, false},
            {"the payload's last byte", place.offset + place.size - 1, false},
            {"the check's tag", place.checkOffset + 1, false},
            {"the check's covered length", place.checkOffset + 5, false},
            {"the check's checksum", place.checkOffset + 9, false},
        };
        for (const auto &flip : flipsAt) {
            SCOPED_TRACE(flip.name);
            ASSERT_LT(flip.offset, file->size());
            std::vector<unsigned char> damagedSetup = *file;
            damagedSetup[flip.offset] ^= 0x20;
            ASSERT_TRUE(WriteWholeFile(setup, std::string(damagedSetup.begin(), damagedSetup.end())));
            run = SetupRun();
            run.rules = FailureNoticeRules();
            run.rules.push_back({PatternOf(INSTALL_COMPLETE_NOTICE), IDOK});
            flips++;
            if (!StartOrRefuse(run, setup, root.c_str())) {
                /* the system refused the program, or it ended before its dialog */
                refused++;
                printf("%s: did not start (%s)\n", flip.name, isSigned ? "signed" : "unsigned");
                EXPECT_TRUE(flip.mayCrash) << "did not start";
            } else {
                PressButton(run, IDOK);
                if (WaitUntilIdle(run)) {
                    EXPECT_EQ(BoxTexts(run), std::vector<std::string>{damaged});
                    EXPECT_EQ(0, run.progressDialogs);
                } else {
                    crashed++;
                    printf("%s: ended without the message (%s)\n", flip.name,
                           isSigned ? "signed" : "unsigned");
                    EXPECT_TRUE(flip.mayCrash) << "ended without the message";
                }
            }
            StopSetup(run);
            EXPECT_EQ(InstallSnapshot(folder), before);
        }
    }
    /* the code that may crash before the check: all of it up to the check is in .text */
    printf("%d flips: %d crashed, %d not started\n", flips, crashed, refused);
}

/*
 * A drive root, Program Files itself and the user's profile folder are refused as the install
 * folder when Install is pressed, in one message that names the folder and a folder of its
 * own: a log planted in the root beforehand, which lists another user's file, is never read,
 * and nothing is written anywhere.
 */
TEST_F(FinishCase, RootAndSharedFoldersAreRefusedBeforeAnything)
{
    ASSERT_TRUE(MakeSetup({Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, "app")}));
    const std::string victim = "C:\\ArbolixTestVictim\\thesis.doc";
    const std::string planted = "C:\\" LOG_FILE_NAME;
    removeAfterwards = {"C:\\ArbolixTestVictim", planted};
    ASSERT_TRUE(CreateDirectoryA("C:\\ArbolixTestVictim", NULL));
    ASSERT_TRUE(WriteWholeFile(victim, "another user's work"));
    ASSERT_TRUE(WriteWholeFile(planted, "f" + victim + "\r\n"));
    std::string programFiles = folder.substr(0, folder.rfind('\\'));
    char profile[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_PROFILE, NULL, SHGFP_TYPE_CURRENT, profile), S_OK);
    const struct {
        std::string typed, named, base;
    } rows[] = {
        {"C:\\", "C:\\", "C:"},
        {"c:/", "c:\\", "c:"},
        {programFiles + "\\", programFiles, programFiles},
        {profile, profile, profile},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        run = SetupRun();
        run.rules = {{PatternOf(FOLDER_SHARED_NOTICE), IDOK}};
        ASSERT_TRUE(StartSetup(run, setup, root.c_str()));
        SetControlText(run, IDC_FOLDER, row.typed);
        PressButton(run, IDOK);
        ASSERT_TRUE(WaitUntilIdle(run)) << "the setup ended";
        EXPECT_EQ(BoxTexts(run), std::vector<std::string>{Shown(
                                     FOLDER_SHARED_NOTICE, row.named.c_str(), row.base.c_str())});
        EXPECT_EQ(0, run.progressDialogs);
        StopSetup(run);
        EXPECT_EQ(ReadWholeFile(victim), "another user's work");
        EXPECT_EQ(ReadWholeFile(planted), "f" + victim + "\r\n");
        EXPECT_FALSE(ReadRegistration().uninstallKey);
        EXPECT_FALSE(PathExists(std::string(profile) + "\\" LOG_FILE_NAME));
        EXPECT_FALSE(PathExists(programFiles + "\\" LOG_FILE_NAME));
    }
}

/* A payload whose name leaves no room for any install folder is refused before anything. */
TEST_F(FinishCase, NameTooLongForAnyFolderRefusesEveryFolder)
{
    std::vector<PackEntry> entries = {Entry(ENTRY_LOGGED, std::string(258, 'n'), "n")};
    ASSERT_TRUE(MakeSetup(entries));
    run.rules = {{PatternOf(FOLDER_TOO_LONG_NOTICE), IDOK}};
    Install(true);
    ASSERT_TRUE(WaitUntilIdle(run)) << "the setup ended";
    ASSERT_EQ(BoxTexts(run).size(), 1u);
    EXPECT_EQ(BoxTexts(run)[0], Shown(FOLDER_TOO_LONG_NOTICE, folder.c_str(), 0));
    EXPECT_FALSE(PathExists(folder));
    StopSetup(run);
}

/* What the user does in the main dialog while a question of the run is up. */
enum MidRunAct { CHANGE_FOLDER, EMPTY_FOLDER, PRESS_CANCEL, PRESS_ESCAPE, PRESS_CLOSE_BOX };
MidRunAct midRunAct;
std::string midRunFolder;

void ActDuringTheQuestion(SetupRun &run, HWND, const SeenBox &)
{
    switch (midRunAct) {
    case CHANGE_FOLDER:
        SetControlText(run, IDC_FOLDER, midRunFolder);
        PressButton(run, IDC_DESKTOP);
        break;
    case EMPTY_FOLDER:
        SetControlText(run, IDC_FOLDER, "");
        break;
    case PRESS_CANCEL:
        PressButton(run, IDCANCEL);
        break;
    case PRESS_ESCAPE: {
        /* typed into the main dialog's folder box, as after a click into it */
        HWND box = Control(run, IDC_FOLDER);
        UINT scan = MapVirtualKeyA(VK_ESCAPE, 0);
        PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 1 | (scan << 16));
        PostMessageA(box, WM_CHAR, 0x1B, 1 | (scan << 16));
        PostMessageA(box, WM_KEYUP, VK_ESCAPE, 1 | (scan << 16) | 0xC0000000u);
        break;
    }
    case PRESS_CLOSE_BOX:
        PressCloseBox(run);
        break;
    }
    /* taken by the setup before the question is answered */
    DWORD_PTR ignored;
    SendMessageTimeoutA(run.mainDialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

/*
 * While a question of the run is up the main dialog is still there to type into and close:
 * the run goes on with the folder and the desktop choice it confirmed, ends with its
 * completion message, and nothing reaches the folder typed meanwhile or the current folder.
 */
TEST_F(FinishCase, MainDialogDuringAQuestionOfTheRun)
{
    const std::string applicationBytes = ReadWholeFile(ArbolixApplicationSource());
    const struct {
        const char *name;
        std::string pattern;
        int answer;
    } questions[] = {
        {"the download question", PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO},
        {"an entry's failure question", PatternOf(ENTRY_NOT_INSTALLED_QUESTION), IDYES},
        {"the log question", PatternOf(LOG_NOT_CREATABLE_QUESTION), IDYES},
    };
    static const struct {
        const char *name;
        MidRunAct act;
    } acts[] = {
        {"folder box changed", CHANGE_FOLDER}, {"folder box emptied", EMPTY_FOLDER},
        {"Cancel", PRESS_CANCEL},              {"Escape", PRESS_ESCAPE},
        {"close box", PRESS_CLOSE_BOX},
    };
    midRunFolder = root + "\\Elsewhere";
    for (size_t q = 0; q < sizeof questions / sizeof questions[0]; q++) {
        for (const auto &act : acts) {
            SCOPED_TRACE(std::string(questions[q].name) + ", " + act.name);
            std::vector<PackEntry> entries = {
                Entry(ENTRY_LOGGED, APPLICATION_FILE_NAME, applicationBytes),
                Entry(ENTRY_LOGGED, "Help\\index.html", "<html>help</html>"),
                Entry(ENTRY_LOGGED, "Help\\Topics\\intro.html", "<html>intro</html>"),
            };
            if (q == 0)
                entries.insert(entries.begin(), Entry(ENTRY_SYSTEM | ENTRY_VERSIONED,
                                                      "arbolix-e2e-runtime-a.dll", "", 0x10000));
            ASSERT_TRUE(MakeSetup(entries));
            DeleteFileA(RuntimeInstallerPath(downloads).c_str());
            if (q == 1) {
                /* a folder where the help page belongs */
                ASSERT_EQ(0, SHCreateDirectoryExA(NULL, (folder + "\\Help\\index.html").c_str(),
                                                  NULL));
            } else if (q == 2) {
                ASSERT_EQ(0, SHCreateDirectoryExA(NULL, (folder + "\\" LOG_FILE_NAME).c_str(),
                                                  NULL));
            }
            midRunAct = act.act;
            run = SetupRun();
            run.rules = {{questions[q].pattern, questions[q].answer, ActDuringTheQuestion},
                         {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK}};
            Install(true);
            ExpectExitZero();

            std::vector<std::string> texts = BoxTexts(run);
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_TRUE(MatchesPattern(questions[q].pattern, texts[0])) << texts[0];
            EXPECT_EQ(texts[1], completeWithDesktop);
            EXPECT_EQ(ReadWholeFile(application), applicationBytes);
            EXPECT_EQ(ReadWholeFile(folder + "\\Help\\Topics\\intro.html"), "<html>intro</html>");
            ExpectFinished(true);
            if (q != 2) {
                std::string log = ReadWholeFile(folder + "\\" LOG_FILE_NAME);
                EXPECT_NE(log.find("f" + application + "\r\n"), std::string::npos) << log;
                EXPECT_NE(log.find("f" + DesktopLink() + "\r\n"), std::string::npos) << log;
            }
            EXPECT_FALSE(PathExists(midRunFolder));
            EXPECT_FALSE(PathExists(root + "\\" APPLICATION_FILE_NAME));
            EXPECT_FALSE(PathExists(root + "\\Help"));
            EXPECT_FALSE(PathExists(root + "\\" LOG_FILE_NAME));

            StopSetup(run);
            WaitForStarted();
            RemoveTree(ProgramsLink());
            RemoveTree(DesktopLink());
            RemoveInstallEffects(folder);
            RemoveTree(midRunFolder);
        }
    }
}

} // namespace
