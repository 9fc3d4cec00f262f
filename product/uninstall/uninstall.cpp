/*
 * Uninstall.exe: removes Arbolix as the setup recorded it in "Uninstall.cfg" beside this
 * program, and the product's registration.
 *
 * A running program cannot delete its own file, so after the user agreed the program copies
 * itself into a new folder of the temporary folder that only this user, elevated, may change
 * (copy.h), and starts that copy with FINISH_SWITCH, handing it an inherited handle of this
 * process and the path of this program; this process then exits. The copy waits on the
 * handle until this program's file is free, does the whole removal (the program file and its
 * folder included) and shows the one closing message. The copy is open with
 * FILE_FLAG_DELETE_ON_CLOSE through a handle that it inherits, so the system deletes it when
 * its last handle closes, as the copy exits; that handle shares reading only, so nothing can
 * replace the copy before it runs. Before it exits, the copy moves itself through that handle
 * out of its folder, which then goes. Unlike a batch file or a hidden cmd.exe that
 * waits and deletes, nothing depends on timing or on another program. Only what is still there
 * after that (the folder, when something held it) is scheduled for deletion at the next start,
 * and the closing message says so: a name left scheduled could be made a link to elsewhere.
 * The copy obeys FINISH_SWITCH only for a proven original (ProveOriginal): anyone may type
 * the switch.
 * When no copy can be started at all, this process does the removal itself and reports its
 * own file as not removed.
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "core/guard.h"
#include "paths/paths.h"
#include "core/identity.h"
#include "product/uninstall/copy.h"
#include "product/uninstall/removal.h"

#define FINISH_SWITCH "/finish"

/* How long the copy waits for the original program to exit, in milliseconds. */
#define ORIGINAL_EXIT_WAIT 30000

/* Starts of the copy whose process died as the system set it up, a short pause apart. */
#define FINISHER_START_TRIES 5
#define FINISHER_START_PAUSE_MS 100

/* How long an uninstaller that met another one looks for its question, and how often. */
#define RUNNING_REMOVAL_WAIT_MS 3000
#define RUNNING_REMOVAL_POLL_MS 100

/* The text control of a message box. */
#define MESSAGE_BOX_TEXT_ID 0xFFFF

/* The removal question of another uninstaller: a box of another process that asks it. */
static BOOL CALLBACK FindRemoveQuestion(HWND window, LPARAM found)
{
    char name[16];
    char text[sizeof REMOVE_QUESTION + 1];
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) ||
        !GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0 ||
        !GetWindowTextA(window, text, sizeof text) || lstrcmpA(text, SETUP_CAPTION) != 0 ||
        !GetDlgItemTextA(window, MESSAGE_BOX_TEXT_ID, text, sizeof text) ||
        lstrcmpA(text, REMOVE_QUESTION) != 0)
        return TRUE;
    *(HWND *)found = window;
    return FALSE;
}

/*
 * 1 while the uninstaller whose mark this is asks its question: its thread owns the mark
 * until the user agreed. A mark this one may not wait on counts as one that removes.
 */
static int IsAsking(HANDLE mark)
{
    DWORD waited = mark ? WaitForSingleObject(mark, 0) : WAIT_FAILED;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        ReleaseMutex(mark);
    return waited == WAIT_TIMEOUT;
}

/*
 * For an uninstaller that met another one's mark (a handle of it, or NULL): brings that one's
 * question to the front, or says that Arbolix is already being removed, and returns once
 * that box is answered.
 */
static void ShowRunningRemoval(HANDLE mark)
{
    HWND question = NULL;
    /* one that has only just raised its mark has not asked yet: it gets a moment */
    for (DWORD waited = 0; IsAsking(mark); waited += RUNNING_REMOVAL_POLL_MS) {
        EnumWindows(FindRemoveQuestion, (LPARAM)&question);
        if (question) {
            SetForegroundWindow(question);
            return;
        }
        if (waited >= RUNNING_REMOVAL_WAIT_MS)
            break;
        Sleep(RUNNING_REMOVAL_POLL_MS);
    }
    ShowMessage(MB_OK | MB_ICONINFORMATION, ALREADY_REMOVING_NOTICE);
}

/*
 * Raises the removal's mark, owned by this thread, and claims the guard that one setup or
 * uninstaller at a time holds (core/guard.h): 1 to go on, with both in *guard and *mark
 * (either may be NULL when the system could not make it), held until the process ends;
 * ReleaseMutex(*mark) once the removal begins. 0, with both NULL, when another uninstaller
 * runs (its question is then brought to the front, or this one says that Arbolix is already
 * being removed) or a setup holds the guard (this one says so), once that box is answered.
 */
static int ClaimRemoval(HANDLE *guard, HANDLE *mark)
{
    *guard = NULL;
    /* the mark before the guard, so that whoever meets the guard held finds the mark with
       it; owned while this one asks */
    *mark = CreateMutexA(NULL, TRUE, REMOVAL_MARK_NAME);
    if (IsMutexThere(*mark, GetLastError())) {
        ShowRunningRemoval(*mark);
    } else if (!ClaimSetupGuard(guard)) {
        ShowMessage(MB_OK | MB_ICONEXCLAMATION, SETUP_RUNNING_REMOVAL_NOTICE);
    } else {
        return 1;
    }
    if (*mark)
        CloseHandle(*mark);
    *mark = NULL;
    return 0;
}

/*
 * Starts the temporary copy that finishes the removal once this process has exited.
 * 1 when it runs; 0 when no copy could be started (nothing of it is left then).
 */
static int StartFinisher(const char *program)
{
    char temp[MAX_PATH];
    char folder[MAX_PATH];
    char copy[MAX_PATH];
    char commandLine[2 * MAX_PATH + 64];
    HANDLE self = NULL;
    HANDLE copyFile = INVALID_HANDLE_VALUE;
    int started = 0;

    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp || !MakePrivateFolder(temp, folder))
        return 0;
    copy[0] = '\0';
    if (!JoinPath(copy, folder, UNINSTALL_FILE_NAME) || !CopyFileA(program, copy, TRUE))
        goto cleanup;
    /* the installed program is read-only, and so is its copy: a read-only file cannot be
       opened for deletion */
    SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
    copyFile = HoldCopy(copy);
    if (copyFile == INVALID_HANDLE_VALUE)
        goto cleanup;
    /* the copy asks which program this process runs: Windows answers only with the right to */
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
        self = NULL;
        goto cleanup;
    }
    wsprintfA(commandLine, "\"%s\" " FINISH_SWITCH " %lu %lu %s", copy,
              (unsigned long)(ULONG_PTR)self, (unsigned long)(ULONG_PTR)copyFile, program);

    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    /* the copy works from the temporary folder, so that no process holds the install
       folder, or the copy's own folder, as its current folder. A busy machine now and then
       loses a new process before it runs (ERROR_INTERNAL_ERROR); that says nothing about the
       copy, which is started again */
    for (int attempt = 0; attempt < FINISHER_START_TRIES && !started; attempt++) {
        if (CreateProcessA(copy, commandLine, NULL, NULL, TRUE, 0, NULL, temp, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            started = 1;
        } else if (GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        } else {
            Sleep(FINISHER_START_PAUSE_MS);
        }
    }

cleanup:
    if (self)
        CloseHandle(self);
    if (copyFile != INVALID_HANDLE_VALUE)
        CloseHandle(copyFile); /* the copy keeps it open; without a copy this deletes the file */
    if (!started) {
        if (copy[0])
            DeleteFileForced(copy);
        RemoveDirectoryA(folder);
    }
    return started;
}

/* The command line after the program's name. */
static const char *SkipProgramName(const char *commandLine)
{
    if (*commandLine == '"') {
        commandLine++;
        while (*commandLine && *commandLine != '"')
            commandLine++;
        if (*commandLine == '"')
            commandLine++;
    } else {
        while (*commandLine && *commandLine != ' ' && *commandLine != '\t')
            commandLine++;
    }
    while (*commandLine == ' ' || *commandLine == '\t')
        commandLine++;
    return commandLine;
}

/* The file identity (volume and index) of an open file, in *identity; 1, or 0 for no file. */
static int GetFileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION *identity)
{
    return GetFileInformationByHandle(file, identity) != 0;
}

/* 1 when path and program name the same file, in long names or as they are. */
static int IsSameProgramPath(const char *path, const char *program)
{
    char longPath[MAX_PATH], longProgram[MAX_PATH];
    DWORD pathLength = GetLongPathNameA(path, longPath, MAX_PATH);
    DWORD programLength = GetLongPathNameA(program, longProgram, MAX_PATH);
    if (pathLength && pathLength < MAX_PATH && programLength && programLength < MAX_PATH)
        return lstrcmpiA(longPath, longProgram) == 0;
    return lstrcmpiA(path, program) == 0;
}

/*
 * 1 when the command line of FINISH_SWITCH is the one the original gave this copy: original
 * is the handle of another process, which runs program, named "Uninstall.exe"; and copy is
 * a handle of this very program's file (same volume and file index), as the original opened
 * it for this copy. Anything else (the current process's pseudo-handle, a handle of another
 * kind or another program, this program run from anywhere but its copy) is no original.
 */
static int ProveOriginal(HANDLE original, HANDLE copy, const char *program)
{
    const char *name = strrchr(program, '\\');
    if (!name || lstrcmpiA(name + 1, UNINSTALL_FILE_NAME) != 0)
        return 0;
    DWORD originalId = GetProcessId(original);
    if (originalId == 0 || originalId == GetCurrentProcessId())
        return 0;
    char image[MAX_PATH];
    DWORD imageLength = sizeof image;
    if (!QueryFullProcessImageNameA(original, 0, image, &imageLength) ||
        !IsSameProgramPath(image, program))
        return 0;
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    if (length == 0 || length >= sizeof self)
        return 0;
    /* opened for no access, so that it does not conflict with the copy's own sharing */
    HANDLE own = CreateFileA(self, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             NULL, OPEN_EXISTING, 0, NULL);
    if (own == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION mine, held;
    int same = GetFileIdentity(own, &mine) && GetFileIdentity(copy, &held) &&
               mine.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
               mine.nFileIndexHigh == held.nFileIndexHigh &&
               mine.nFileIndexLow == held.nFileIndexLow;
    CloseHandle(own);
    return same;
}

/*
 * The removal itself for the copy, for a proven original (ProveOriginal): waits for the
 * original to exit, then removes the install. 1 when it did (the closing message is still to
 * come, ReportOutcome); 0 after the refusal was shown, nothing changed.
 */
static int FinishFor(HANDLE original, HANDLE copy, const char *program)
{
    if (!ProveOriginal(original, copy, program)) {
        ShowMessage(MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND, FINISH_REFUSED_NOTICE);
        return 0;
    }
    DWORD waited = WaitForSingleObject(original, ORIGINAL_EXIT_WAIT);
    if (waited == WAIT_FAILED)
        return 0;
    CloseHandle(original);
    if (!SetUpRemoval(program))
        return 0;
    RemoveInstall(1);
    return 1;
}

/* What of the copy's own is still there at its end, scheduled for the next start: 1 if any. */
static int ScheduleWhatStays(const char *self)
{
    char folder[MAX_PATH];
    GetParentFolder(self, folder);
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES)
        return 0;
    /* the copy itself goes as it exits (its handle deletes it on close); its folder, which
       something held, is empty only then */
    if (GetFileAttributesA(self) != INVALID_FILE_ATTRIBUTES)
        MoveFileExA(self, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    return 1;
}

/*
 * The copy's part: after FINISH_SWITCH, the original's process handle, the handle that holds
 * this copy and the original program's path. Once the removal is done, the copy leaves its
 * folder and the folder goes; what cannot go yet is scheduled and the closing message, last,
 * says so. The copy itself goes as it exits.
 */
static void Finish(const char *arguments)
{
    char *end;
    HANDLE original = (HANDLE)(ULONG_PTR)strtoul(arguments, &end, 10);
    if (end == arguments || *end != ' ')
        return;
    const char *next = end + 1;
    HANDLE copy = (HANDLE)(ULONG_PTR)strtoul(next, &end, 10);
    if (end == next || *end != ' ')
        return;
    int removed = FinishFor(original, copy, end + 1);
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    /* a refused command line leaves everything as it was, this program wherever it is too */
    if (removed && length > 0 && length < sizeof self && !LeaveCopyFolder(copy, self))
        removal.restartPending = ScheduleWhatStays(self);
    if (removed) {
        ReportOutcome();
        EndRemoval();
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    /* before anything can load a DLL: this program runs elevated from the install folder */
    RestrictDllSearch();
    const char *arguments = SkipProgramName(GetCommandLineA());
    size_t switchLength = strlen(FINISH_SWITCH);
    if (strncmp(arguments, FINISH_SWITCH, switchLength) == 0 &&
        arguments[switchLength] == ' ') {
        Finish(arguments + switchLength + 1);
        return 0;
    }

    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, program, sizeof program);
    if (length == 0 || length >= sizeof program)
        return 0;
    /* one setup or uninstaller at a time, from the question to the closing message; the
       system releases both when this process and its copy have ended */
    HANDLE guard, mark;
    if (!ClaimRemoval(&guard, &mark))
        return 0;
    if (ShowMessage(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, REMOVE_QUESTION) != IDYES)
        return 0;
    /* removing now: another uninstaller no longer finds a question to bring forward */
    if (mark)
        ReleaseMutex(mark);
    /* the copy inherits both (CreateProcessA inherits every inheritable handle), so they are
       held without a gap until it ends; it never needs their values */
    if (guard)
        SetHandleInformation(guard, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (mark)
        SetHandleInformation(mark, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (StartFinisher(program))
        return 0;

    /* no copy could run: remove what can go while this program is running */
    char system[MAX_PATH];
    if (GetSystemDirectoryA(system, sizeof system))
        SetCurrentDirectoryA(system);
    if (SetUpRemoval(program))
        RunRemoval(0);
    return 0;
}
