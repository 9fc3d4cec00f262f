/* Arbolix.exe of the payload, started as the setup and a user start it. */
#include <windows.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"

namespace {


/* Arbolix.exe and the Welcome sample copied into a fresh folder, laid out as installed. */
std::string InstallArbolix()
{
    std::string folder = MakeTempFolder("app");
    std::string samples = WindowsPath(ARBOLIX_SOURCE_DIR) +
                          "\\resources\\payload\\content\\Help\\Samples\\";
    if (!CopyFileA(WindowsPath(ARBOLIX_APP_EXE).c_str(),
                   (folder + "\\" APPLICATION_FILE_NAME).c_str(), FALSE) ||
        !CreateDirectoryA((folder + "\\Help").c_str(), NULL) ||
        !CreateDirectoryA((folder + "\\Help\\Samples").c_str(), NULL) ||
        !CopyFileA((samples + "Welcome.abx").c_str(),
                   (folder + "\\Help\\Samples\\Welcome.abx").c_str(), FALSE) ||
        !CopyFileA((samples + "Trees.abx").c_str(), (folder + "\\Trees.abx").c_str(), FALSE))
        return std::string();
    return folder;
}

/* Starts commandLine; the process handle, or NULL. */
HANDLE Start(const std::string &commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string buffer = commandLine;
    if (!CreateProcessA(NULL, &buffer[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* The exit code after the process ended by itself within timeout, or -1. */
long WaitForExit(HANDLE process, DWORD timeout)
{
    DWORD code = 0;
    if (WaitForSingleObject(process, timeout) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code))
        return -1;
    return (long)code;
}

/* The "FirstRun" value; MISSING without it. */
std::string ReadFirstRun()
{
    return ReadRegistration().firstRun;
}

/* Sets "FirstRun" to value, or deletes it when value is NULL. */
void WriteFirstRun(const char *value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, FIRST_RUN_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return;
    if (value)
        RegSetValueExA(key, FIRST_RUN_VALUE, 0, REG_SZ, (const BYTE *)value, lstrlenA(value) + 1);
    else
        RegDeleteValueA(key, FIRST_RUN_VALUE);
    RegCloseKey(key);
}

/*
 * Arbolix.exe in a folder of the case's own; afterwards the folder goes and the prefix's
 * first-run record is as it was, whatever the case found.
 */
class ArbolixApp : public testing::Test {
protected:
    void SetUp() override
    {
        const Registration before = ReadRegistration();
        hadKey = before.firstRunKey;
        saved = before.firstRun;
        folder = InstallArbolix();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override
    {
        /* a window that a failed case left open */
        if (window.hProcess) {
            TerminateProcess(window.hProcess, 1);
            WaitForSingleObject(window.hProcess, 20000);
            CloseHandle(window.hThread);
            CloseHandle(window.hProcess);
        }
        if (!hadKey)
            RegDeleteKeyA(HKEY_CURRENT_USER, FIRST_RUN_KEY);
        else
            WriteFirstRun(saved == MISSING ? NULL : saved.c_str());
        RemoveTree(folder);
    }

    bool hadKey;
    std::string saved;
    std::string folder;
    PROCESS_INFORMATION window = {}; /* the Arbolix.exe whose window a case reads */
};

TEST_F(ArbolixApp, InstallSwitchRecordsTheFirstRunAndExitsWithoutAWindow)
{
    const char *switches[] = {"/install", "/INSTALL", "  /Install"};
    for (const char *switchText : switches) {
        SCOPED_TRACE(switchText);
        WriteFirstRun("garbage");
        std::string commandLine = "\"" + folder + "\\Arbolix.exe\" " + switchText;
        HANDLE process = Start(commandLine);
        ASSERT_NE(process, (HANDLE)NULL);
        /* a program that opened its window would still be running */
        EXPECT_EQ(WaitForExit(process, 20000), 0);
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        CloseHandle(process);
        EXPECT_EQ(ReadFirstRun(), commandLine);
    }
}

struct WindowCase {
    const char *arguments; /* after the program; each %s: the install folder */
    const char *caption;
    const char *text;      /* a part of the shown text */
};

const WindowCase windowCases[] = {
    {"", "Arbolix 1.60 - Welcome to Arbolix", "Welcome to Arbolix 1.60\r\n    Arbolix shows"},
    {"\"%s\\Trees.abx\"", "Arbolix 1.60 - Trees of the park", "\r\n        Oak\r\n"},
    {"%s\\Trees.abx", "Arbolix 1.60 - Trees of the park", "Broadleaf trees"},
    /* several dropped files: the first is shown */
    {"\"%s\\Trees.abx\" \"%s\\Arbolix.exe\"", "Arbolix 1.60 - Trees of the park", "Broadleaf"},
    /* the notice after the name of what was not a document */
    {"\"%s\\Arbolix.exe\"", "Arbolix 1.60", strchr(NOT_A_DOCUMENT_NOTICE, '\n') + 1},
    {"\"%s\\missing.abx\"", "Arbolix 1.60", "missing.abx\r\ncannot be shown"},
};

struct FoundWindow {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter)
{
    FoundWindow *found = (FoundWindow *)parameter;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[64];
    if (processId == found->processId && GetClassNameA(window, className, sizeof className) &&
        lstrcmpA(className, WINDOW_CLASS) == 0) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

TEST_F(ArbolixApp, WindowNamesArbolixAndShowsTheDocument)
{
    for (const WindowCase &c : windowCases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        for (size_t at; (at = arguments.find("%s")) != std::string::npos;)
            arguments.replace(at, 2, folder);
        std::string commandLine = "\"" + folder + "\\Arbolix.exe\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION &process = window;
        ASSERT_TRUE(CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                                   &startup, &process));
        /* the window is listed while it is still being created: wait until it is shown */
        FoundWindow found = {process.dwProcessId, NULL};
        for (int i = 0; i < 400 && !(found.window && IsWindowVisible(found.window)); i++) {
            WaitForInputIdle(process.hProcess, 100);
            found.window = NULL;
            EnumWindows(FindProcessWindow, (LPARAM)&found);
            if (!(found.window && IsWindowVisible(found.window)))
                Sleep(50);
        }
        ASSERT_NE(found.window, (HWND)NULL);
        char caption[256] = "garbage";
        GetWindowTextA(found.window, caption, sizeof caption);
        EXPECT_STREQ(caption, c.caption);
        EXPECT_TRUE(IsWindowVisible(found.window));
        HWND view = FindWindowExA(found.window, NULL, "EDIT", NULL);
        ASSERT_NE(view, (HWND)NULL);
        /* WM_GETTEXT itself: GetWindowTextA does not ask another process's control */
        std::string text(4096, '#');
        text.resize(SendMessageA(view, WM_GETTEXT, text.size(), (LPARAM)&text[0]));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        /* read-only: the document is shown, not edited */
        EXPECT_TRUE(GetWindowLongA(view, GWL_STYLE) & ES_READONLY);

        PostMessageA(found.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(process.hProcess, 20000), 0);
        if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        process = PROCESS_INFORMATION();
    }
}

} // namespace
