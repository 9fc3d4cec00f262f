/*
 * Round trips: the real setup installs, the registered uninstall command (started as the list
 * of programs starts it) removes; what is left is read back from the prefix's disk and
 * registry.
 */
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>
#include <string.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"
#include "tests/uninstall/robot.h"
#include "archive/write.h"

static const char QUESTION[] = REMOVE_QUESTION;
static const std::string DONE = Shown(REMOVED_NOTICE, "");

/* The four folders that may hold our shortcut. */
static std::vector<std::string> ShortcutPaths()
{
    static const int folders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                                  CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY};
    std::vector<std::string> paths;
    for (int csidl : folders)
        if (!FolderOf(csidl).empty())
            paths.push_back(ShortcutIn(csidl));
    return paths;
}

/* Everything of ours the machine shows: registry values and shortcuts, as one text. */
static std::string MachineState()
{
    const Registration r = ReadRegistration();
    std::string state = "uninstall=" + r.uninstallCommand + "|" + r.displayName + "|" +
                        r.displayIcon + " abx=" + r.documentType + " type=" +
                        r.typeDisplayName + "|" + r.documentIcon + "|" + r.openCommand +
                        " firstrun=" + (r.firstRunKey ? "1" : "0");
    for (const std::string &link : ShortcutPaths())
        state += " " + link + "=" + (PathExists(link) ? "1" : "0");
    return state;
}

/* One round trip: how often to install, what the user adds, how the question is answered. */
struct RoundTripRow {
    const char *name;
    int installs;
    bool userFiles;
    bool plantedLines;
    int answer;
};

static const RoundTripRow roundTripRows[] = {
    {"fresh install, Yes", 1, false, false, IDYES},
    {"fresh install with files of the user's, Yes", 1, true, false, IDYES},
    {"fresh install, No", 1, true, false, IDNO},
    {"installed twice into the same folder, Yes", 2, false, false, IDYES},
    {"installed twice, files of the user's, Yes", 2, true, false, IDYES},
    {"a log with planted lines, Yes", 1, false, true, IDYES},
};

/* What the user adds to an installed Arbolix, below the install folder. */
static const char *const userFiles[] = {"notes.txt", "Help\\mine.txt", "My Outlines\\a.abx"};

class RoundTrip : public RobotCase {
protected:
    /* The real setup (or program) into folder, all boxes answered as a user who wants it. */
    void Install(const std::string &folder, const std::string &program = SetupProgramPath())
    {
        InstallAsUser(run, program, folder);
    }
};

TEST_F(RoundTrip, RegisteredUninstallLeavesNothingOfOurs)
{
    for (const RoundTripRow &row : roundTripRows) {
        SCOPED_TRACE(row.name);
        RemoveInstallEffects(std::string());
        folders.push_back(NewTestFolder("roundtrip"));
        const std::string folder = folders.back();
        std::string machineBefore = MachineState();

        for (int i = 0; i < row.installs; i++)
            Install(folder);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(PathExists(folder + "\\" UNINSTALL_FILE_NAME));
        ASSERT_TRUE(PathExists(folder + "\\" LOG_FILE_NAME));
        const Registration installed = ReadRegistration();
        ASSERT_TRUE(installed.uninstallKey);
        ASSERT_TRUE(PathExists(ShortcutPaths()[0])) << "the all-users programs shortcut";
        ASSERT_EQ(installed.openCommand,
                  "\"" + folder + "\\" APPLICATION_FILE_NAME "\"" DOCUMENT_OPEN_ARGUMENTS);

        std::string victim;
        if (row.plantedLines) {
            /* a file beside the install folder, named by lines planted in the log */
            folders.push_back(NewTestFolder("victim"));
            ASSERT_TRUE(CreateDirectoryA(folders.back().c_str(), NULL));
            victim = folders.back() + "\\victim.txt";
            ASSERT_TRUE(WriteWholeFile(victim, "keep me"));
            std::string log = ReadWholeFile(folder + "\\" LOG_FILE_NAME);
            /* directly, through a ".." segment, as a line of another kind, and its folder */
            log += "f" + victim + "\r\nf" + folder + "\\..\\" + victim.substr(3) + "\r\nx" +
                   victim + "\r\nd" + folders.back() + "\r\n";
            ASSERT_TRUE(WriteWholeFile(folder + "\\" LOG_FILE_NAME, log));
        }
        if (row.userFiles) {
            for (const char *name : userFiles) {
                std::string path = folder + "\\" + name;
                CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), NULL);
                ASSERT_TRUE(WriteWholeFile(path, name));
            }
        }
        std::string machineInstalled = MachineState();
        std::map<std::string, TreeEntry> treeInstalled = ListTree(folder);

        /* the command line exactly as registered, as the list of programs starts it */
        std::string command = ReadRegistration().uninstallCommand;
        ASSERT_NE(MISSING, command);
        UninstallRun removal = RunUninstaller(command, row.answer);
        ASSERT_TRUE(removal.started) << command;
        ASSERT_EQ(row.answer == IDYES ? 2u : 1u, removal.boxes.size());
        EXPECT_EQ(QUESTION, removal.boxes[0].text);
        EXPECT_TRUE(removal.boxes[0].yesNo);
        EXPECT_TRUE(removal.exited);
        EXPECT_FALSE(removal.copyLeft);

        if (row.answer != IDYES) {
            EXPECT_EQ(machineInstalled, MachineState());
            EXPECT_EQ(treeInstalled, ListTree(folder));
            continue;
        }
        EXPECT_EQ(DONE, removal.boxes[1].text);
        EXPECT_TRUE(removal.boxes[1].okOnly);
        EXPECT_EQ(machineBefore, MachineState());
        EXPECT_EQ(MachineKeysOf(ReadRegistration()), "");
        if (row.userFiles) {
            /* the user's files and the folders that hold them, and nothing else */
            std::vector<std::string> names = TreeNames(folder);
            std::vector<std::string> expected = {"Help\\", "Help\\mine.txt", "My Outlines\\",
                                                 "My Outlines\\a.abx", "notes.txt"};
            EXPECT_EQ(expected, names);
            for (const char *name : userFiles)
                EXPECT_EQ(name, ReadWholeFile(folder + "\\" + name));
        } else {
            EXPECT_FALSE(PathExists(folder));
        }
        if (!victim.empty()) {
            EXPECT_EQ("keep me", ReadWholeFile(victim));
        }
    }
}

/*
 * Files of the Arbolix payload under other names, in this order: the first file below Help is
 * two folder levels down, and one name makes three folders at once, so the log names only
 * Help\topics and Samples\Trees\Oak, never Help, Samples or Samples\Trees.
 */
static const struct {
    const char *name;
    const char *shippedAs;
} nestedEntries[] = {
    {"Arbolix.exe", "Arbolix.exe"},
    {"Uninstall.exe", "Uninstall.exe"},
    {"Help\\topics\\intro.html", "Help\\welcome.html"},
    {"Help\\index.html", "Help\\index.html"},
    {"Samples\\Trees\\Oak\\Trees.abx", "Help\\Samples\\Trees.abx"},
};

TEST_F(RoundTrip, FoldersThatNoLogLineNamesGoToo)
{
    std::vector<PackEntry> entries;
    for (const auto &nested : nestedEntries) {
        for (const PayloadFile &file : ArbolixPayload()) {
            if (file.name != nested.shippedAs)
                continue;
            PackEntry entry;
            entry.record = EntryRecord();
            entry.record.flags = ENTRY_LOGGED;
            entry.record.attributes = FILE_ATTRIBUTE_ARCHIVE;
            entry.record.creationTime = ArchiveTime{file.time.dwLowDateTime,
                                                    file.time.dwHighDateTime};
            entry.record.lastAccessTime = entry.record.creationTime;
            entry.record.lastWriteTime = entry.record.creationTime;
            entry.name = nested.name;
            std::string data = ReadWholeFile(file.source);
            ASSERT_NE(MISSING, data) << file.source;
            entry.data.assign(data.begin(), data.end());
            entries.push_back(entry);
        }
    }
    ASSERT_EQ(sizeof nestedEntries / sizeof nestedEntries[0], entries.size());
    std::vector<unsigned char> archive;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
    folders.push_back(NewTestFolder("nested-setup"));
    ASSERT_TRUE(CreateDirectoryA(folders.back().c_str(), NULL));
    const std::string setup = folders.back() + "\\ArbolixSetup.exe";
    ASSERT_TRUE(CopyFileA(SetupProgramPath().c_str(), setup.c_str(), FALSE));
    ASSERT_TRUE(EmbedPayload(setup, archive));

    RemoveInstallEffects(std::string());
    std::string machineBefore = MachineState();
    const std::string folder = Folder("nested");
    Install(folder, setup);
    if (HasFatalFailure())
        return;
    /* the case holds only while the log leaves out the folders above the deepest */
    std::string log = ReadWholeFile(folder + "\\" LOG_FILE_NAME);
    EXPECT_NE(std::string::npos, log.find("d" + folder + "\\Help\\topics\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("d" + folder + "\\Help\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("d" + folder + "\\Samples\r\n")) << log;
    EXPECT_TRUE(FolderExists(folder + "\\Samples\\Trees\\Oak"));

    std::string command = ReadRegistration().uninstallCommand;
    ASSERT_NE(MISSING, command);
    UninstallRun removal = RunUninstaller(command, IDYES);
    ASSERT_TRUE(removal.started) << command;
    ASSERT_EQ(2u, removal.boxes.size());
    EXPECT_EQ(DONE, removal.boxes[1].text);
    EXPECT_EQ(std::vector<std::string>(), TreeNames(folder));
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(machineBefore, MachineState());
}

/* The install folder base\Arbolix as a user may type it: Windows takes each as that folder. */
struct Spelling {
    const char *name;
    std::string typed;
};

static std::vector<Spelling> Spellings(const std::string &base)
{
    std::string slashed = base + "\\Arbolix";
    for (char &c : slashed)
        if (c == '\\')
            c = '/';
    return {
        {"a doubled backslash", base + "\\\\Arbolix"},
        {"a folder and ..", base + "\\x\\..\\Arbolix"},
        {"a . name", base + "\\.\\Arbolix"},
        {"a trailing dot", base + "\\Arbolix."},
        {"forward slashes", slashed},
    };
}

/* The paths of the log's lines that lie in base, as the log spells them. */
static std::vector<std::string> LoggedPathsIn(const std::string &log, const std::string &base)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        std::string path = log.substr(start + 1, end - start - 1);
        if (lstrcmpiA(path.substr(0, base.size()).c_str(), base.c_str()) == 0)
            paths.push_back(path);
        start = end + 2;
    }
    return paths;
}

/*
 * Every spelling, typed into the real setup, installs into the one folder, which the
 * question, the log and the registration name in its normal form. And a log that an earlier
 * setup wrote with the folder as typed is read in the folder the uninstaller runs from. Either
 * way the registered uninstall leaves nothing.
 */
TEST_F(RoundTrip, EverySpellingOfTheFolderIsRemovedWhole)
{
    for (size_t row = 0; row < Spellings("").size(); row++) {
        for (bool earlierLog : {false, true}) {
            RemoveInstallEffects(std::string());
            folders.push_back(NewTestFolder("Arbolix Apps"));
            const std::string base = folders.back();
            const std::string folder = base + "\\Arbolix";
            const Spelling spelling = Spellings(base)[row];
            SCOPED_TRACE(std::string(spelling.name) + ": " + spelling.typed +
                         (earlierLog ? ", in an earlier log" : ", typed"));
            std::string machineBefore = MachineState();

            Install(earlierLog ? folder : spelling.typed);
            if (HasFatalFailure())
                return;
            ASSERT_FALSE(run.boxes.empty());
            EXPECT_EQ(Shown(CREATE_FOLDER_QUESTION, folder.c_str()), run.boxes[0].text);
            std::string log = ReadWholeFile(folder + "\\" LOG_FILE_NAME);
            ASSERT_NE(MISSING, log);
            EXPECT_EQ(std::string::npos, log.find('/')) << log;
            std::vector<std::string> logged = LoggedPathsIn(log, base);
            EXPECT_GT(logged.size(), 10u) << log;
            for (const std::string &path : logged)
                EXPECT_TRUE(path == folder ||
                            path.compare(0, folder.size() + 1, folder + "\\") == 0)
                    << path;
            std::string command = ReadRegistration().uninstallCommand;
            EXPECT_EQ("\"" + folder + "\\" UNINSTALL_FILE_NAME "\"", command);
            if (earlierLog) {
                /* the log as the setup wrote it before it took the normal form */
                std::string earlier = Filled(log, folder, spelling.typed);
                ASSERT_NE(log, earlier);
                ASSERT_TRUE(WriteWholeFile(folder + "\\" LOG_FILE_NAME, earlier));
            }

            UninstallRun removal = RunUninstaller(command, IDYES);
            ASSERT_TRUE(removal.started) << command;
            ASSERT_EQ(2u, removal.boxes.size());
            EXPECT_EQ(DONE, removal.boxes[1].text);
            EXPECT_FALSE(removal.copyLeft);
            /* nothing in base: no folder of the spelling either (base\x) */
            EXPECT_EQ(std::vector<std::string>(), TreeNames(base));
            EXPECT_EQ(machineBefore, MachineState());
        }
    }
}

/* The top-level window of class className that process id shows, or NULL after timeoutMs. */
static HWND WaitForWindowOf(DWORD processId, const char *className, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        HWND window = NULL;
        while ((window = FindWindowExA(NULL, window, className, NULL)) != NULL) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == processId)
                return window;
        }
        Sleep(50);
    }
    return NULL;
}

/*
 * After an install of the Arbolix payload the list of programs has the whole entry (the size
 * from the payload's files in the install folder), and a document opened as Explorer opens it
 * (ShellExecute "open") starts the installed Arbolix.exe with that document.
 */
TEST_F(RoundTrip, ListOfProgramsEntryAndDocumentsThatOpen)
{
    RemoveInstallEffects(std::string());
    folders.push_back(NewTestFolder("documents"));
    const std::string folder = folders.back();
    Install(folder);
    if (HasFatalFailure())
        return;
    const std::string application = folder + "\\" APPLICATION_FILE_NAME;
    ASSERT_TRUE(WaitForApplicationToEnd());

    uint64_t bytes = 0;
    for (const PayloadFile &file : ArbolixPayload()) {
        if (file.flags & ENTRY_SYSTEM)
            continue;
        WIN32_FILE_ATTRIBUTE_DATA facts;
        ASSERT_TRUE(GetFileAttributesExA((folder + "\\" + file.name).c_str(),
                                         GetFileExInfoStandard, &facts))
            << file.name;
        bytes += (uint64_t)facts.nFileSizeHigh << 32 | facts.nFileSizeLow;
    }
    ASSERT_GT(bytes, 0u);
    const Registration registered = ReadRegistration();
    EXPECT_EQ(registered.displayVersion, PRODUCT_VERSION);
    EXPECT_EQ(registered.publisher, PUBLISHER_NAME);
    EXPECT_EQ(registered.displayIcon, "\"" + application + "\"" APPLICATION_ICON_SUFFIX);
    EXPECT_EQ(registered.installLocation, folder);
    EXPECT_EQ(registered.estimatedSize, std::to_string((bytes + 1023) / 1024));
    EXPECT_EQ(registered.noModify, "1");
    EXPECT_EQ(registered.noRepair, "1");
    EXPECT_EQ(registered.typeDisplayName, DOCUMENT_TYPE_DISPLAY_NAME);

    const std::string document = folder + "\\Help\\Samples\\Garden.abx";
    SHELLEXECUTEINFOA execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = "open";
    execute.lpFile = document.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&execute)) << GetLastError();
    ASSERT_NE(execute.hProcess, nullptr);
    char image[MAX_PATH] = "";
    DWORD length = sizeof image;
    EXPECT_TRUE(QueryFullProcessImageNameA(execute.hProcess, 0, image, &length));
    EXPECT_EQ(lstrcmpiA(image, application.c_str()), 0) << image;
    HWND window = WaitForWindowOf(GetProcessId(execute.hProcess), WINDOW_CLASS, 20000);
    EXPECT_NE(window, nullptr) << "Arbolix.exe shows no window";
    if (window) {
        char title[256] = "";
        GetWindowTextA(window, title, sizeof title);
        EXPECT_STREQ(title, PRODUCT_TITLE " - A year in the garden");
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(execute.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(execute.hProcess, 1);
    CloseHandle(execute.hProcess);

    UninstallRun removal = RunUninstaller(ReadRegistration().uninstallCommand, IDYES);
    ASSERT_TRUE(removal.started);
    ASSERT_EQ(2u, removal.boxes.size());
    EXPECT_EQ(DONE, removal.boxes[1].text);
    EXPECT_EQ(MachineKeysOf(ReadRegistration()), "");
}
