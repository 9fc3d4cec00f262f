/* The uninstaller's robot: finds the boxes of the uninstaller's processes and presses buttons. */
#include <string.h>

#include <stdio.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"
#include "tests/uninstall/robot.h"

namespace {

/* A box waits at most this long to come, a run at most this long to end (milliseconds). */
const DWORD BOX_WAIT = 15000;
const DWORD END_WAIT = 15000;

struct BoxSearch {
    DWORD startedProcess;
    std::string tempFolder; /* the started process's copy runs from here */
};

// The path must be longer than the folder and have a backslash right after it, so a folder whose
// name merely begins the same does not match: for "C:\T\run-1" (10 characters),
// "C:\T\run-12\a.exe" has '2' at index 10 and is refused. The folder must come without a closing
// backslash; case is ignored.
bool StartsWithFolder(const std::string &path, const std::string &folder)
{
    return path.size() > folder.size() && path[folder.size()] == '\\' &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), (int)folder.size(),
                          folder.c_str(), (int)folder.size()) == CSTR_EQUAL;
}

/* A box of the started process, or of a process whose program lies in the run's temp folder. */
bool IsRunsProcess(DWORD process, const BoxSearch &search)
{
    if (process == search.startedProcess)
        return true;
    // A process that has ended since its window was found, or that cannot be opened, counts as not
    // ours.
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle)
        return false;
    char image[MAX_PATH];
    DWORD size = sizeof image;
    bool ours = QueryFullProcessImageNameA(handle, 0, image, &size) &&
                StartsWithFolder(image, search.tempFolder);
    CloseHandle(handle);
    return ours;
}

HWND FindBox(const BoxSearch &search)
{
    for (HWND window : DialogWindows(0)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // The process comes last in the test because it may have to be opened; visibility and
        // caption sort out other windows first.
        if (IsWindowVisible(window) && ServerText(window) == SETUP_CAPTION &&
            IsRunsProcess(process, search))
            return window;
    }
    return NULL;
}

HWND WaitForBox(const BoxSearch &search)
{
    // Up to 300 looks, 50 ms apart. Just the sleeps are counted, so the time the searches take
    // comes on top of BOX_WAIT.
    for (DWORD waited = 0; waited < BOX_WAIT; waited += 50) {
        HWND found = FindBox(search);
        if (found)
            return found;
        Sleep(50);
    }
    return NULL;
}

UninstallBox ReadBox(HWND box)
{
    UninstallBox seen;
    seen.text = ReadMessageBox(box).text;
    // Each flag also demands that the other kind of button is absent, so both can never be true,
    // and a box with Yes, No and OK sets neither.
    seen.yesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO) && !GetDlgItem(box, IDOK);
    seen.okOnly = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDNO);
    return seen;
}

// Posts the message a clicked button sends its dialog. Posting returns at once, so the caller does
// not wait for whatever the other process does on the click.
void Press(HWND box, int button)
{
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 (LPARAM)GetDlgItem(box, button));
}

/* A new empty folder below the temporary folder for one run; "" when none can be made. */
std::string MakeRunFolder()
{
    static unsigned counter;
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small, so
    // either result means temp holds no usable path.
    if (length == 0 || length >= sizeof temp)
        return std::string();
    for (;;) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%sarbolix-uninstall-run-%lu-%u", temp,
                 (unsigned long)GetCurrentProcessId(), counter++);
        if (CreateDirectoryA(path, NULL))
            return path;
        // A name left over from an earlier process with the same id just moves on to the next
        // counter; another error would repeat for each name, so it ends the loop.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

/* Sets TMP and TEMP for the processes this one starts; returns the earlier values. */
std::string SwapVariable(const char *name, const std::string &value, bool *had)
{
    char earlier[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, earlier, sizeof earlier);
    *had = length > 0 && length < sizeof earlier;
    SetEnvironmentVariableA(name, value.c_str());
    return *had ? std::string(earlier) : std::string();
}

void RestoreVariable(const char *name, const std::string &value, bool had)
{
    // NULL deletes the variable, so one that was not there before does not stay behind.
    SetEnvironmentVariableA(name, had ? value.c_str() : NULL);
}

} // namespace

// After true, the caller owns the process handles and the run's folder until EndUninstaller
// releases them.
bool StartUninstaller(UninstallProcess &started, const std::string &commandLine,
                      bool tempMissing, bool inheritHandles)
{
    started = UninstallProcess{};
    started.tempFolder = MakeRunFolder();
    std::string named = tempMissing ? started.tempFolder + "\\missing" : started.tempFolder;

    bool hadTmp, hadTemp;
    std::string tmp = SwapVariable("TMP", named, &hadTmp);
    // GetTempPath asks for TMP before TEMP, so both are set. The child gets its own copy of the
    // environment in CreateProcessA, which is why they can be restored right after it.
    std::string temp = SwapVariable("TEMP", named, &hadTemp);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // CreateProcessA takes a writable command line, hence the copy with its own terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    bool ran = CreateProcessA(NULL, line.data(), NULL, NULL, inheritHandles, 0, NULL, NULL,
                              &startup, &started.process) != 0;
    RestoreVariable("TMP", tmp, hadTmp);
    RestoreVariable("TEMP", temp, hadTemp);
    if (!ran) {
        RemoveTree(started.tempFolder);
        started = UninstallProcess{};
    }
    return ran;
}

HWND WaitForUninstallBox(const UninstallProcess &started)
{
    BoxSearch search = {started.process.dwProcessId, started.tempFolder};
    return WaitForBox(search);
}

UninstallBox ReadUninstallBox(HWND box)
{
    return ReadBox(box);
}

void PressUninstallBox(HWND box, int button)
{
    Press(box, button);
}

bool EndUninstaller(UninstallProcess &started, DWORD *exitCode, bool *copyLeft)
{
    // Nothing was started, or it was already ended: exitCode and copyLeft stay untouched.
    if (!started.process.hProcess)
        return false;
    bool exited = WaitForSingleObject(started.process.hProcess, END_WAIT) == WAIT_OBJECT_0;
    if (!exited)
        TerminateProcess(started.process.hProcess, 1);
    // The code is passed on only after the process ended by itself; after TerminateProcess it
    // would be the 1 given there.
    if (exited && exitCode)
        GetExitCodeProcess(started.process.hProcess, exitCode);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);

    /* the temporary copy deletes itself once it has ended */
    DWORD waited = 0;
    while (!TreeNames(started.tempFolder).empty() && waited < END_WAIT) {
        Sleep(50);
        waited += 50;
    }
    // Must be read before RemoveTree, which would clear away the copy it reports.
    if (copyLeft)
        *copyLeft = !TreeNames(started.tempFolder).empty();
    RemoveTree(started.tempFolder);
    started = UninstallProcess{};
    return exited;
}

UninstallRun RunUninstaller(const std::string &commandLine, int answer, bool tempMissing,
                            bool inheritHandles)
{
    UninstallRun run = {false, {}, false, false};
    UninstallProcess started;
    run.started = StartUninstaller(started, commandLine, tempMissing, inheritHandles);
    if (!run.started)
        return run;

    HWND box = WaitForUninstallBox(started);
    if (box) {
        run.boxes.push_back(ReadBox(box));
        Press(box, answer);
        if (answer == IDYES) {
            /* the closing message; wait until the question has gone first */
            for (DWORD waited = 0; IsWindow(box) && waited < BOX_WAIT; waited += 20)
                Sleep(20);
            // Both boxes are found by the same caption and processes, so a search while the
            // question still stood could return it again.
            HWND closing = WaitForUninstallBox(started);
            if (closing) {
                run.boxes.push_back(ReadBox(closing));
                Press(closing, IDOK);
            }
        }
    }
    // Reached without a box too, so a run that showed nothing is still waited for, ended if need
    // be and cleaned up.
    run.exited = EndUninstaller(started, nullptr, &run.copyLeft);
    return run;
}
