/*
 * Starts an installer and times it from inside Wine, so that Wine's own start-up and the
 * shell around it stay out of the numbers.
 *
 *   driver.exe run RESULTFILE COMMANDLINE
 *       starts COMMANDLINE and waits for it; RESULTFILE gets "whole exitcode".
 *   driver.exe setup RESULTFILE SETUPEXE FOLDER
 *       starts the setup, puts FOLDER into its folder box, presses Install, answers the final
 *       message and waits for the exit. RESULTFILE gets
 *       "whole payload peakworkingset peakpagefile exitcode startup firstentry click" and the
 *       final message's text: startup runs from the start to the click, firstentry from the
 *       click to the first "Installing ..." on the status line; click is the time of the click
 *       on the performance counter, which a setup built with ARBOLIX_RUN_CLOCKS also uses.
 *   driver.exe uninstall RESULTFILE
 *       starts the command registered as the product's "UninstallString" in a job object,
 *       answers its question Yes and its message OK, and waits until no process of the job is
 *       left: an uninstaller hands its work to a copy of itself and returns at once, and the
 *       driver holds no handle to that copy. RESULTFILE gets "whole exitcode answered".
 *   driver.exe hold
 *       stays on the desktop until it is killed, so that Wine's desktop and services run
 *       for the whole bench, as they do in a Windows session.
 *
 * The payload phase runs from the Install click to the first "Creating shortcut..." on the
 * status line. The status line is polled with GetWindowTextA, which for another process's
 * window returns the stored text without sending the setup a message, so the setup is not
 * slowed down by being watched.
 */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/identity.h"

#define IDC_FOLDER 1000
#define IDC_STATUS 1003
#define MESSAGE_TEXT_ID 0xFFFF

static LARGE_INTEGER frequency;

static double Seconds(LONGLONG from, LONGLONG to)
{
    return (double)(to - from) / frequency.QuadPart;
}

static LONGLONG Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

struct Search {
    DWORD process;
    int control;   /* a child the window must have, or 0 for a message box */
    HWND exclude1, exclude2;
    HWND found;
};

static BOOL CALLBACK SearchWindow(HWND window, LPARAM parameter)
{
    Search *search = (Search *)parameter;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || window == search->exclude1 ||
        window == search->exclude2)
        return TRUE;
    char className[16];
    if (!GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770"))
        return TRUE;
    int control = search->control ? search->control : MESSAGE_TEXT_ID;
    if (!GetDlgItem(window, control))
        return TRUE;
    search->found = window;
    return FALSE;
}

/* A visible dialog of process with the child control (0: a message box), else NULL. */
static HWND FindDialog(DWORD process, int control, HWND exclude1, HWND exclude2)
{
    Search search = {process, control, exclude1, exclude2, NULL};
    EnumWindows(SearchWindow, (LPARAM)&search);
    return search.found;
}

static int Start(char *commandLine, PROCESS_INFORMATION *process)
{
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, process);
}

static int RunCommand(const char *resultFile, char *commandLine)
{
    PROCESS_INFORMATION process;
    LONGLONG start = Now();
    if (!Start(commandLine, &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    LONGLONG end = Now();
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FILE *out = fopen(resultFile, "w");
    if (!out)
        return 1;
    fprintf(out, "%.6f %lu\n", Seconds(start, end), code);
    fclose(out);
    return 0;
}

static int RunSetup(const char *resultFile, const char *setup, const char *folder)
{
    char commandLine[MAX_PATH + 2];
    wsprintfA(commandLine, "\"%s\"", setup);
    PROCESS_INFORMATION process;
    LONGLONG start = Now();
    if (!Start(commandLine, &process)) {
        /* the image did not load: said in the result, as the user sees nothing at all */
        DWORD error = GetLastError();
        FILE *out = fopen(resultFile, "w");
        if (out) {
            fprintf(out, "-1 -1 0 0 %lu -1 -1\nthe setup did not start: CreateProcess error %lu\n",
                    (unsigned long)error, (unsigned long)error);
            fclose(out);
        }
        return 1;
    }
    DWORD id = process.dwProcessId;
    const DWORD patience = 600000;
    // BENCH_POLL_MS: a slower poll, to see what watching costs the setup
    char pollText[16] = "";
    DWORD poll = GetEnvironmentVariableA("BENCH_POLL_MS", pollText, sizeof pollText) ? atoi(pollText) : 1;
    if (poll < 1)
        poll = 1;

    HWND main = NULL, progress = NULL, box = NULL, status = NULL;
    while (!(main = FindDialog(id, IDC_FOLDER, NULL, NULL))) {
        if (WaitForSingleObject(process.hProcess, 1) != WAIT_TIMEOUT)
            break;
    }
    LONGLONG click = 0, firstEntry = 0, shortcut = 0;
    char text[400] = "";
    PROCESS_MEMORY_COUNTERS memory;
    memset(&memory, 0, sizeof memory);
    if (main) {
        // a user's click comes to a dialog that has finished coming up: without the wait the
        // click reached a setup still busy with that, and the work counted as the run's
        WaitForInputIdle(process.hProcess, 5000);
        SendMessageA(GetDlgItem(main, IDC_FOLDER), WM_SETTEXT, 0, (LPARAM)folder);
        click = Now();
        PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     (LPARAM)GetDlgItem(main, IDOK));
        for (DWORD waited = 0; waited < patience; waited += poll) {
            if (!status) {
                progress = FindDialog(id, IDC_STATUS, main, NULL);
                if (progress)
                    status = GetDlgItem(progress, IDC_STATUS);
            }
            if (status && !shortcut) {
                char line[64] = "";
                GetWindowTextA(status, line, sizeof line);
                if (!strcmp(line, PROGRESS_SHORTCUTS))
                    shortcut = Now();
                else if (!firstEntry && !strncmp(line, PROGRESS_ENTRY_PREFIX,
                                                 sizeof PROGRESS_ENTRY_PREFIX - 1))
                    firstEntry = Now();
            }
            // the message box is looked for less often until the payload phase is over
            if (shortcut || waited % (16 * poll) == 0) {
                box = FindDialog(id, 0, main, progress);
                if (box)
                    break;
            }
            if (WaitForSingleObject(process.hProcess, shortcut ? 1 : poll) != WAIT_TIMEOUT)
                break;
        }
    }
    if (box) {
        // the peaks stay put, so reading them with the last message up gets the run's highest
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
        GetDlgItemTextA(box, MESSAGE_TEXT_ID, text, sizeof text);
        int answer = GetDlgItem(box, IDYES) ? IDCANCEL : IDOK;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    LONGLONG end = Now();
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    for (char *c = text; *c; ++c)
        if (*c == '\r' || *c == '\n')
            *c = ' ';
    FILE *out = fopen(resultFile, "w");
    if (!out)
        return 1;
    fprintf(out, "%.6f %.6f %lu %lu %lu %.6f %.6f %.6f\n%s\n", Seconds(start, end),
            shortcut ? Seconds(click, shortcut) : -1.0, (unsigned long)memory.PeakWorkingSetSize,
            (unsigned long)memory.PeakPagefileUsage, code, Seconds(start, click),
            firstEntry ? Seconds(click, firstEntry) : -1.0, Seconds(0, click), text);
    fclose(out);
    return shortcut ? 0 : 1;
}

/*
 * A visible message box of another process that is not last, else NULL: while an uninstall
 * runs, only its processes show one.
 */
struct BoxSearch {
    HWND last;
    HWND found;
};

static BOOL CALLBACK SearchBox(HWND window, LPARAM parameter)
{
    BoxSearch *search = (BoxSearch *)parameter;
    char className[16];
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (window == search->last || id == GetCurrentProcessId() || !IsWindowVisible(window) ||
        !GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770") ||
        !GetDlgItem(window, MESSAGE_TEXT_ID))
        return TRUE;
    search->found = window;
    return FALSE;
}

static int RunUninstall(const char *resultFile)
{
    char command[2 * MAX_PATH] = "";
    DWORD size = sizeof command - 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return 1;
    LONG status =
        RegQueryValueExA(key, UNINSTALL_COMMAND_VALUE, NULL, NULL, (BYTE *)command, &size);
    RegCloseKey(key);
    HANDLE job = CreateJobObjectA(NULL, NULL);
    if (status != ERROR_SUCCESS || !job)
        return 1;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LONGLONG start = Now();
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup,
                        &process))
        return 1;
    /* in the job before it runs, so that the copy it starts is in the job too */
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    /* the job's accounting polled, rather than its notification through a completion port,
       which is not relied on under Wine 8 */
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    int answered = 0;
    HWND last = NULL;
    const DWORD patience = 600000;
    for (DWORD waited = 0; waited < patience; waited++) {
        if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                      sizeof accounting, NULL) &&
            accounting.ActiveProcesses == 0)
            break;
        if (waited % 4 == 0) {
            BoxSearch search = {last, NULL};
            EnumWindows(SearchBox, (LPARAM)&search);
            if (search.found) {
                int answer = GetDlgItem(search.found, IDYES) ? IDYES : IDOK;
                PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
                last = search.found;
                answered++;
            }
        }
        Sleep(1);
    }
    LONGLONG end = Now();
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    TerminateJobObject(job, 1);
    CloseHandle(job);
    FILE *out = fopen(resultFile, "w");
    if (!out)
        return 1;
    fprintf(out, "%.6f %lu %d\n", Seconds(start, end), code, answered);
    fclose(out);
    return 0;
}

int main(int argc, char **argv)
{
    QueryPerformanceFrequency(&frequency);
    if (argc >= 4 && !strcmp(argv[1], "run")) {
        // the command line after the result file, exactly as it was given
        char *line = GetCommandLineA();
        for (int skip = 0; skip < 3; ++skip) {
            int quoted = 0;
            while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
                if (*line == '"')
                    quoted = !quoted;
                ++line;
            }
            while (*line == ' ' || *line == '\t')
                ++line;
        }
        return RunCommand(argv[2], line);
    }
    if (argc == 2 && !strcmp(argv[1], "hold")) {
        // a process on the desktop for the whole run, as a Windows session always has one
        GetDesktopWindow();
        Sleep(INFINITE);
    }
    if (argc == 5 && !strcmp(argv[1], "setup"))
        return RunSetup(argv[2], argv[3], argv[4]);
    if (argc == 3 && !strcmp(argv[1], "uninstall"))
        return RunUninstall(argv[2]);
    fprintf(stderr, "usage: driver run RESULTFILE COMMANDLINE | driver setup RESULTFILE SETUP FOLDER | driver uninstall RESULTFILE | driver hold\n");
    return 2;
}
