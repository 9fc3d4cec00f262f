/*
 * The finishing phase against the registry and the all-users folders of the test prefix, with
 * a stand-in Arbolix.exe that records how it was started.
 */
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/install.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "shell/shell.h"
#include "tests/shell/shelltest.h"
#include "tests/support/testsupport.h"

namespace {

const char garbage[] = "left by an earlier install";

const std::string completeWithDesktop = Shown(INSTALL_COMPLETE_NOTICE, INSTALL_COMPLETE_DESKTOP);
const std::string completeWithoutDesktop = Shown(INSTALL_COMPLETE_NOTICE, "");

/* Both links gone, and whatever stood in their place. */
void ClearLinks()
{
    RemoveTree(ShortcutIn(CSIDL_COMMON_PROGRAMS));
    RemoveTree(ShortcutIn(CSIDL_COMMON_DESKTOPDIRECTORY));
}

/* The three values and both links as a machine without Arbolix would have them. */
void ClearMachine()
{
    DeleteMachineKey(UNINSTALL_KEY);
    DeleteMachineKey(DOCUMENT_EXTENSION_KEY);
    DeleteMachineKey(DOCUMENT_TYPE_KEY);
    ClearLinks();
}

/*
 * What the stand-in recorded (in recordPath) once every process started from applicationPath
 * has ended; "" when nothing was started.
 */
std::string FirstRunRecord(const std::string &applicationPath, const std::string &recordPath,
                           bool expectStart)
{
    /* a started process is found running or has written its line; allow a slow start */
    for (int waited = 0; waited < 20000; waited += 20) {
        WaitForProcessesOf(applicationPath);
        if (!expectStart || PathExists(recordPath))
            break;
        Sleep(20);
    }
    std::string text = ReadWholeFile(recordPath);
    return text == MISSING ? "" : text;
}

class FinishTest : public ShellTest {
protected:
    FinishTest() : ShellTest("finish") {}
    std::string record; /* where the stand-in application writes its command lines */
    HWND progress = NULL;
    HWND status = NULL;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ShellTest::SetUp());
        record = sandbox + "\\firstrun.txt";
        SetEnvironmentVariableA("ARBOLIX_START_RECORD", record.c_str());
        ClearMachine();
        status = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 20, NULL, NULL, NULL,
                                 NULL);
        ASSERT_NE(status, nullptr);
        setupState.statusLine = status;
    }
    void TearDown() override
    {
        if (IsWindow(progress))
            DestroyWindow(progress);
        DestroyWindow(status);
        ClearMachine();
        SetEnvironmentVariableA("ARBOLIX_START_RECORD", NULL);
        ShellTest::TearDown();
    }
    /*
     * The machine as a case starts from: the progress dialog up with the status line of the
     * last entry, values of an earlier install to be replaced, no links, nothing started.
     */
    void PrepareCase()
    {
        if (!IsWindow(progress))
            progress = CreateWindowExA(0, "STATIC", SETUP_CAPTION, WS_POPUP, 0, 0, 300, 80,
                                       NULL, NULL, NULL, NULL);
        ASSERT_NE(progress, nullptr);
        SetWindowTextA(status, "Installing Uninstall.exe...");
        ClearMachine();
        PutMachineString(UNINSTALL_KEY, UNINSTALL_COMMAND_VALUE, garbage);
        PutMachineString(UNINSTALL_KEY, DISPLAY_NAME_VALUE, garbage);
        PutMachineString(DOCUMENT_EXTENSION_KEY, NULL, garbage);
        PutMachineString(DOCUMENT_OPEN_COMMAND_KEY, NULL, garbage);
        DeleteFileA(record.c_str());
    }
    /* installFolder in setupState, made with the stand-in as applicationPath inside */
    void PrepareInstallFolder(const std::string &installFolder,
                              const std::string &applicationPath)
    {
        CreateFolderTree(installFolder.c_str());
        std::string recorder = WindowsPath(ARBOLIX_START_RECORDER);
        EXPECT_TRUE(CopyFileA(recorder.c_str(), applicationPath.c_str(), FALSE));
        ASSERT_LT(installFolder.size(), sizeof setupState.installFolder);
        strcpy(setupState.installFolder, installFolder.c_str());
    }
    std::string StatusText()
    {
        char text[100];
        GetWindowTextA(status, text, sizeof text);
        return text;
    }
};

struct FinishCase {
    const char *name;
    int desktopWanted;
    int skipFirstRun;
    bool programsBlocked; /* a folder in place of the link */
    bool desktopBlocked;
    const char *folderTail; /* what installFolder has after the folder's own name */
    int result;
    uint64_t folderBytes;          /* the payload's bytes for the install folder */
    const char *estimatedSize;     /* what the list of programs is told, in kilobytes */
};

const FinishCase finishCases[] = {
    {"desktop wanted", 1, 0, false, false, "", 1, 2048, "2"},
    {"desktop not wanted", 0, 0, false, false, "", 1, 2049, "3"},
    {"programs shortcut failed, desktop wanted", 1, 0, true, false, "", 0, 1, "1"},
    {"desktop shortcut failed", 1, 0, false, true, "", 0, 0, "0"},
    {"programs shortcut failed, desktop not wanted", 0, 0, true, false, "", 0, 1023, "1"},
    /* more than 4 GB: the kilobytes still fit */
    {"first run skipped", 1, 1, false, false, "", 1, 5000000000ull, "4882813"},
    {"install folder ending in a backslash", 1, 0, false, false, "\\", 1, 1024, "1"},
};

/* Every value of the list of programs, in the order the registry lists them (by name). */
const std::vector<std::string> uninstallValues = {
    DISPLAY_ICON_VALUE,     DISPLAY_NAME_VALUE, DISPLAY_VERSION_VALUE, ESTIMATED_SIZE_VALUE,
    INSTALL_LOCATION_VALUE, NO_MODIFY_VALUE,    NO_REPAIR_VALUE,       PUBLISHER_VALUE,
    UNINSTALL_COMMAND_VALUE};

TEST_F(FinishTest, TableOfOutcomes)
{
    const std::string programsLink = ShortcutIn(CSIDL_COMMON_PROGRAMS);
    const std::string desktopLink = ShortcutIn(CSIDL_COMMON_DESKTOPDIRECTORY);
    for (const FinishCase &c : finishCases) {
        SCOPED_TRACE(c.name);
        PrepareCase();
        if (c.programsBlocked) {
            ASSERT_TRUE(CreateDirectoryA(programsLink.c_str(), NULL));
        }
        if (c.desktopBlocked) {
            ASSERT_TRUE(CreateDirectoryA(desktopLink.c_str(), NULL));
        }

        std::string installFolder = sandbox + "\\" + std::to_string(&c - finishCases) +
                                    " Arbolix Test";
        std::string application = installFolder + "\\" APPLICATION_FILE_NAME;
        PrepareInstallFolder(installFolder + c.folderTail, application);
        std::string logPath = sandbox + "\\" + std::to_string(&c - finishCases) + ".cfg";
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_NE(setupState.log, nullptr);
        setupState.skipFirstRun = c.skipFirstRun;
        ScriptPrompts({IDOK});

        EXPECT_EQ(FinishInstall(c.desktopWanted, progress, c.folderBytes), c.result);

        EXPECT_FALSE(IsWindow(progress));
        EXPECT_EQ(StatusText(), PROGRESS_SHORTCUTS);
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].style, (UINT)MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(PromptCalls()[0].text,
                  !c.result         ? Shown(SHORTCUT_FAILED_NOTICE, application.c_str())
                  : c.desktopWanted ? completeWithDesktop
                                    : completeWithoutDesktop);

        const Registration registered = ReadRegistration();
        const std::string quoted = "\"" + application + "\"";
        const struct {
            const char *name;
            std::string read;
            std::string expected;
        } values[] = {
            {UNINSTALL_COMMAND_VALUE, registered.uninstallCommand,
             UninstallCommand(installFolder)},
            {DISPLAY_NAME_VALUE, registered.displayName, DISPLAY_NAME},
            {DISPLAY_VERSION_VALUE, registered.displayVersion, PRODUCT_VERSION},
            {PUBLISHER_VALUE, registered.publisher, PUBLISHER_NAME},
            {DISPLAY_ICON_VALUE, registered.displayIcon, quoted + APPLICATION_ICON_SUFFIX},
            {INSTALL_LOCATION_VALUE, registered.installLocation, installFolder + c.folderTail},
            {ESTIMATED_SIZE_VALUE, registered.estimatedSize, c.estimatedSize},
            {NO_MODIFY_VALUE, registered.noModify, "1"},
            {NO_REPAIR_VALUE, registered.noRepair, "1"},
            {DOCUMENT_EXTENSION_KEY, registered.documentType, DOCUMENT_TYPE_NAME},
            {DOCUMENT_TYPE_KEY, registered.typeDisplayName, DOCUMENT_TYPE_DISPLAY_NAME},
            {DOCUMENT_ICON_KEY, registered.documentIcon, quoted + APPLICATION_ICON_SUFFIX},
            {DOCUMENT_OPEN_COMMAND_KEY, registered.openCommand, quoted + DOCUMENT_OPEN_ARGUMENTS},
        };
        for (const auto &v : values)
            EXPECT_EQ(v.read, v.expected) << v.name;
        EXPECT_EQ(registered.uninstallValues, uninstallValues);

        fclose(setupState.log);
        setupState.log = NULL;
        EXPECT_EQ(ReadWholeFile(logPath), c.desktopWanted
                                              ? CrLfLines({"f" + programsLink, "f" + desktopLink})
                                              : CrLfLines({"f" + programsLink}));
        LoadedLink links[] = {LoadLink(programsLink), LoadLink(desktopLink)};
        bool expected[] = {!c.programsBlocked, c.desktopWanted && !c.desktopBlocked};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i ? "desktop link" : "programs link");
            EXPECT_EQ(links[i].loaded, expected[i]);
            EXPECT_EQ(links[i].target, expected[i] ? application : "");
            EXPECT_EQ(links[i].workingFolder, expected[i] ? installFolder : "");
        }

        EXPECT_EQ(FirstRunRecord(application, record, !c.skipFirstRun),
                  c.skipFirstRun ? "" : "\"" + application + "\" " FIRST_RUN_SWITCH "\n");
        EXPECT_EQ(WaitForProcessesOf(application), 0);
        RemoveTree(programsLink);
        RemoveTree(desktopLink);
    }
}

struct LongFolderCase {
    size_t length;
    bool uninstallEntry; /* "<folder>\Uninstall.exe" fits in 259 characters */
    bool application;    /* "<folder>\Arbolix.exe" fits */
};

const LongFolderCase longFolderCases[] = {
    {245, true, true},
    {246, false, true},
    {247, false, true},
    {248, false, false},
};

/* Paths that would not fit are not cut: what they name is neither registered nor started. */
TEST_F(FinishTest, InstallFolderTooLongForItsPaths)
{
    const std::string programsLink = ShortcutIn(CSIDL_COMMON_PROGRAMS);
    for (const LongFolderCase &c : longFolderCases) {
        SCOPED_TRACE(c.length);
        PrepareCase();
        /* folders of at most 200 characters a level, down to the length wanted; a backslash
           only where a name follows it, whatever the length of the test's own folder */
        std::string installFolder = sandbox + "\\";
        while (installFolder.size() < c.length) {
            size_t level = std::min<size_t>(200, c.length - installFolder.size());
            installFolder += std::string(level, 'a' + (char)(installFolder.size() % 26));
            if (installFolder.size() + 2 <= c.length)
                installFolder += "\\";
        }
        ASSERT_EQ(installFolder.size(), c.length);
        std::string application = installFolder + "\\" APPLICATION_FILE_NAME;
        if (c.application)
            PrepareInstallFolder(installFolder, application);
        else
            strcpy(setupState.installFolder, installFolder.c_str());
        ScriptPrompts({IDOK});

        EXPECT_EQ(FinishInstall(0, progress, 0), c.application ? 1 : 0);

        EXPECT_FALSE(IsWindow(progress));
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].text, c.application ? completeWithoutDesktop
                                                        : Shown(SHORTCUT_FAILED_NOTICE,
                                                                installFolder.c_str()));
        const Registration registered = ReadRegistration();
        const std::string quoted = "\"" + application + "\"";
        EXPECT_EQ(registered.uninstallCommand,
                  c.uninstallEntry ? UninstallCommand(installFolder) : garbage);
        EXPECT_EQ(registered.displayName, c.uninstallEntry ? DISPLAY_NAME : garbage);
        EXPECT_EQ(registered.documentType, DOCUMENT_TYPE_NAME);
        EXPECT_EQ(registered.openCommand,
                  c.application ? quoted + DOCUMENT_OPEN_ARGUMENTS : garbage);
        EXPECT_EQ(registered.displayIcon,
                  c.uninstallEntry ? quoted + APPLICATION_ICON_SUFFIX : MISSING);
        EXPECT_EQ(LoadLink(programsLink).target, c.application ? application : "");
        if (c.application) {
            EXPECT_EQ(FirstRunRecord(application, record, true),
                      "\"" + application + "\" " FIRST_RUN_SWITCH "\n");
        }
        RemoveTree(programsLink);
    }
}

} // namespace
