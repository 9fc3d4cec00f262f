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
 * waits and deletes, nothing depends on timing or on another program. As a backstop for a
 * system that keeps a file that was just run, the copy and its folder are also scheduled for
 * deletion at the next start; when they are gone by then, nothing happens.
 * When no copy can be started at all, this process does the removal itself and reports its
 * own file as not removed.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "installlog/logread.h"
#include "paths/paths.h"
#include "core/identity.h"
#include "product/uninstall/copy.h"
#include "shell/shell.h"

#define FINISH_SWITCH "/finish"

/* How long the copy waits for the original program to exit, in milliseconds. */
#define ORIGINAL_EXIT_WAIT 30000
/* Attempts to delete the original program's file, a short pause apart. */
#define PROGRAM_DELETE_TRIES 20

/* What one removal run works on and what it could not remove. */
struct Removal {
    char program[MAX_PATH];     /* this program's file, as it was started */
    char folder[MAX_PATH];      /* the install folder: the program's folder, in normal form */
    char longFolder[MAX_PATH];  /* the same folder in long names, or "" when no different */
    char shortFolder[MAX_PATH]; /* the same folder in short names, or "" when no different */
    char log[MAX_PATH];         /* "Uninstall.cfg" in folder */
    ShortcutPlaces shortcuts;   /* where the setup puts the shortcut */
    char (*folders)[MAX_PATH];  /* the folders that may be removed once empty, heap */
    size_t folderCount;
    size_t folderCapacity;
    char failed[1536];          /* the paths not removed, one a line, as many as fit */
    int failedCount;
    int failedShown;
    int logUnread;              /* 1 when the log could not be opened */
};

static Removal removal;

/*
 * Shows text in a message box with the product's setup caption, which the user met when
 * installing. This program has no window, so the box has no owner. The button pressed, or 0.
 */
static int ShowMessage(UINT style, const char *text)
{
    return MessageBoxA(NULL, text, SETUP_CAPTION, style);
}

/* Notes a path that could not be removed; the list keeps as many as fit. */
static void AddFailure(const char *path)
{
    size_t used = strlen(removal.failed);
    size_t length = strlen(path);
    removal.failedCount++;
    if (used + length + 2 > sizeof removal.failed)
        return;
    memcpy(removal.failed + used, path, length);
    removal.failed[used + length] = '\n';
    removal.failed[used + length + 1] = '\0';
    removal.failedShown++;
}

/*
 * The position of the name in an "f" line's path (in normal form) when it names a file of
 * this install (FindOwnedName), else 0. The log spells the folder as the user typed it, which
 * may differ from the spelling this program was started with in long or short (8.3) names,
 * so each spelling counts.
 */
static size_t FindInstalledName(const char *path)
{
    size_t name = FindOwnedName(path, removal.folder, &removal.shortcuts);
    if (!name && removal.longFolder[0])
        name = FindOwnedName(path, removal.longFolder, &removal.shortcuts);
    if (!name && removal.shortFolder[0])
        name = FindOwnedName(path, removal.shortFolder, &removal.shortcuts);
    return name;
}

/*
 * 1 when path (in normal form) is spelled inside the install folder in one of its spellings,
 * whether or not a link on the way leads elsewhere.
 */
static int IsSpelledInside(const char *path)
{
    const char *spellings[] = {removal.folder, removal.longFolder, removal.shortFolder};
    for (size_t i = 0; i < sizeof spellings / sizeof spellings[0]; i++)
        if (spellings[i][0] && FindNameInFolder(path, spellings[i]))
            return 1;
    return 0;
}

/* 1 when path names a file (not a folder) that is there. */
static int IsFilePresent(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static int IsGoneError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

/*
 * Deletes one recorded file, read-only or not, never through a junction or link after its
 * first name characters (DeleteWithoutLinks); a file already gone, or a folder in its place,
 * is no failure.
 */
static void RemoveFile(const char *path, size_t name)
{
    DWORD error = DeleteWithoutLinks(path, name, 0);
    if (error != ERROR_SUCCESS && error != ERROR_DIRECTORY_NOT_SUPPORTED && !IsGoneError(error))
        AddFailure(path);
}

/*
 * Keeps a folder for later, when the files are gone, once; 0 when memory ran out. A drive's
 * or a share's root is never kept: even empty it is the drive's or the share's, not ours.
 */
static int AddFolder(const char *path)
{
    if (strlen(path) >= MAX_PATH)
        return 0;
    if (IsRootFolder(path))
        return 1;
    for (size_t i = 0; i < removal.folderCount; i++)
        if (lstrcmpiA(removal.folders[i], path) == 0)
            return 1;
    if (removal.folderCount == removal.folderCapacity) {
        size_t capacity = removal.folderCapacity ? removal.folderCapacity * 2 : 16;
        void *grown = realloc(removal.folders, capacity * MAX_PATH);
        if (!grown)
            return 0;
        removal.folders = (char(*)[MAX_PATH])grown;
        removal.folderCapacity = capacity;
    }
    strcpy(removal.folders[removal.folderCount++], path);
    return 1;
}

/*
 * Keeps every folder on the way from the install folder to path, below the install folder and
 * spelled from removal.folder, when path lies inside it. The log names only the deepest folder
 * that one file's path created (Help\topics, never Help), so the folders above go this way.
 * One spelling keeps a folder inside another the longer of the two.
 */
static void AddFoldersOnTheWay(const char *path)
{
    const char *spellings[] = {removal.folder, removal.longFolder, removal.shortFolder};
    size_t name = 0;
    for (size_t i = 0; i < sizeof spellings / sizeof spellings[0] && !name; i++)
        if (spellings[i][0])
            name = FindNameBelowFolder(path, spellings[i]);
    char folder[MAX_PATH];
    if (!name || !JoinPath(folder, removal.folder, path + name))
        return;
    size_t folderLength = strlen(removal.folder);
    for (;;) {
        char parent[MAX_PATH];
        GetParentFolder(folder, parent);
        if (strlen(parent) <= folderLength || strcmp(parent, folder) == 0)
            return;
        if (!AddFolder(parent))
            return;
        strcpy(folder, parent);
    }
}

/*
 * Reads the log: deletes the files of its "f" lines that belong to this install and keeps
 * for RemoveFolders the folders of its "d" lines inside the install folder and every folder
 * on the way to a logged path. Paths are compared in normal form, as Windows took them when
 * they were written. A file spelled inside the install folder that is not this install's to
 * delete (a link on the way) and is still there is reported as not removed. Every other line
 * is passed over, as the setup passes them over. 0 when the log cannot be opened.
 */
static int ReadLog(void)
{
    FILE *stream = fopen(removal.log, "rt");
    if (!stream)
        return 0;
    char line[LOG_LINE_SIZE];
    while (ReadLogLine(stream, line)) {
        char *path;
        int kind = ParseLogLine(line, &path);
        /* an earlier setup logged the folder as typed: C:\Apps\\Arbolix, C:/Arbolix, ... */
        char normal[MAX_PATH];
        if (kind && GetNormalPath(path, normal))
            path = normal;
        if (kind == LOG_FILE_KIND) {
            AddFoldersOnTheWay(path);
            /* the log and this program go last, once nothing needs them */
            if (lstrcmpiA(path, removal.log) == 0 || lstrcmpiA(path, removal.program) == 0)
                continue;
            size_t name = FindInstalledName(path);
            if (name)
                RemoveFile(path, name);
            else if (IsSpelledInside(path) && IsFilePresent(path))
                AddFailure(path);
        } else if (kind == LOG_FOLDER_KIND) {
            /* the folder itself is the first on the way to a name inside it */
            char probe[MAX_PATH];
            if (JoinPath(probe, path, "x"))
                AddFoldersOnTheWay(probe);
        }
    }
    fclose(stream);
    return 1;
}

/* Longer paths first: a folder inside another is always the longer of the two. */
static int CompareDepth(const void *left, const void *right)
{
    size_t leftLength = strlen((const char *)left);
    size_t rightLength = strlen((const char *)right);
    if (leftLength != rightLength)
        return leftLength > rightLength ? -1 : 1;
    return 0;
}

/*
 * Removes the kept folders deepest first. A folder that still holds something (a file the
 * user put there, or one that could not go and is reported itself) is kept without a word;
 * DeleteWithoutLinks never removes one (ERROR_DIR_NOT_EMPTY). An empty one that stays is
 * reported.
 */
static void RemoveFolders(void)
{
    if (removal.folderCount > 1)
        qsort(removal.folders, removal.folderCount, MAX_PATH, CompareDepth);
    /* every kept folder is spelled from removal.folder: the folders below it are checked */
    size_t folderLength = strlen(removal.folder);
    for (size_t i = 0; i < removal.folderCount; i++) {
        const char *path = removal.folders[i];
        DWORD error = DeleteWithoutLinks(path, folderLength, 1);
        if (error != ERROR_SUCCESS && error != ERROR_DIR_NOT_EMPTY && error != ERROR_DIRECTORY &&
            !IsGoneError(error))
            AddFailure(path);
    }
}

/* Deletes the original program's file once its process has let go of it. */
static void RemoveProgram(void)
{
    for (int attempt = 0; attempt < PROGRAM_DELETE_TRIES; attempt++) {
        if (DeleteFileForced(removal.program) || IsGoneError(GetLastError()))
            return;
        Sleep(100);
    }
    AddFailure(removal.program);
}

/* The default value of the ".abx" key, while it still names our document type. */
static void RemoveAssociation(void)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DOCUMENT_EXTENSION_KEY, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    char type[64];
    DWORD subKeys = 1;
    DWORD values = 1;
    int ours = QuerySzValue(key, NULL, type, sizeof type) == ERROR_SUCCESS &&
               lstrcmpiA(type, DOCUMENT_TYPE_NAME) == 0;
    if (ours && RegDeleteValueA(key, NULL) != ERROR_SUCCESS) {
        AddFailure("HKEY_LOCAL_MACHINE\\" DOCUMENT_EXTENSION_KEY);
        ours = 0;
    }
    if (ours && RegQueryInfoKeyA(key, NULL, NULL, NULL, &subKeys, NULL, NULL, &values, NULL,
                                 NULL, NULL, NULL) != ERROR_SUCCESS)
        ours = 0;
    RegCloseKey(key);
    /* the key goes too when nothing else was kept in it */
    if (ours && subKeys == 0 && values == 0)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, DOCUMENT_EXTENSION_KEY);
}

/* The application's first-run record, and its key when nothing else is kept in it. */
static void RemoveFirstRunRecord(void)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, FIRST_RUN_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return;
    DWORD subKeys = 1;
    DWORD values = 1;
    int removed = RegDeleteValueA(key, FIRST_RUN_VALUE) == ERROR_SUCCESS;
    if (removed && RegQueryInfoKeyA(key, NULL, NULL, NULL, &subKeys, NULL, NULL, &values, NULL,
                                    NULL, NULL, NULL) != ERROR_SUCCESS)
        removed = 0;
    RegCloseKey(key);
    if (removed && subKeys == 0 && values == 0)
        RegDeleteKeyA(HKEY_CURRENT_USER, FIRST_RUN_KEY);
}

static void RemoveRegistration(void)
{
    LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        AddFailure("HKEY_LOCAL_MACHINE\\" UNINSTALL_KEY);
    RemoveAssociation();
    RemoveFirstRunRecord();
}

/* The one closing message: what could not be removed, or that all went well. */
static void ReportOutcome(void)
{
    const char *unread = "";
    if (removal.logUnread)
        unread = LOG_UNREAD_NOTE;
    char text[2048];
    UINT style = MB_OK | MB_SETFOREGROUND;
    if (removal.failedCount == 0) {
        _snprintf(text, sizeof text - 1, REMOVED_NOTICE, unread);
        style |= MB_ICONINFORMATION;
    } else {
        char more[64];
        more[0] = '\0';
        if (removal.failedShown < removal.failedCount)
            wsprintfA(more, MORE_NOT_REMOVED, removal.failedCount - removal.failedShown);
        _snprintf(text, sizeof text - 1, PARTLY_REMOVED_NOTICE, unread, removal.failed, more);
        style |= MB_ICONEXCLAMATION;
    }
    /* _snprintf leaves the buffer unterminated when the text is cut */
    text[sizeof text - 1] = '\0';
    ShowMessage(style, text);
}

/*
 * The removal itself, in the order in which nothing still needs what goes: the recorded
 * files, the log, this program (when programRemovable; else it is reported), the folders
 * deepest first up to the install folder, each when empty, the registration; then the
 * message.
 */
static void RunRemoval(int programRemovable)
{
    if (!ReadLog())
        removal.logUnread = 1;
    /* also an install folder that the setup found already there: this program's folder */
    AddFolder(removal.folder);
    RemoveFile(removal.log, strlen(removal.folder));
    if (programRemovable)
        RemoveProgram();
    else
        AddFailure(removal.program);
    RemoveFolders();
    RemoveRegistration();
    ReportOutcome();
    free(removal.folders);
}

/* Fills the paths of a removal for the program at program; 0 when they do not fit. */
static int SetUpRemoval(const char *program)
{
    if (strlen(program) >= MAX_PATH)
        return 0;
    strcpy(removal.program, program);
    char parent[MAX_PATH];
    GetParentFolder(program, parent);
    if (!GetNormalPath(parent, removal.folder))
        strcpy(removal.folder, parent);
    DWORD length = GetLongPathNameA(removal.folder, removal.longFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || lstrcmpiA(removal.longFolder, removal.folder) == 0)
        removal.longFolder[0] = '\0';
    length = GetShortPathNameA(removal.folder, removal.shortFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || lstrcmpiA(removal.shortFolder, removal.folder) == 0)
        removal.shortFolder[0] = '\0';
    FindShortcutPlaces(&removal.shortcuts);
    return JoinPath(removal.log, removal.folder, LOG_FILE_NAME);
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
    /* the backstops, before the copy is held open in a way that keeps others from opening
       it; the copy first, so that its folder is empty when its turn comes */
    MoveFileExA(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    copyFile = HoldCopy(copy);
    if (copyFile == INVALID_HANDLE_VALUE)
        goto cleanup;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE, TRUE, 0)) {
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
       folder, or the copy's own folder, as its current folder */
    if (CreateProcessA(copy, commandLine, NULL, NULL, TRUE, 0, NULL, temp, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = 1;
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

/*
 * The removal itself for the copy: the original's process handle and the original program's
 * path. It acts only for a program named "Uninstall.exe" whose process handle is valid.
 */
static void FinishFor(HANDLE original, const char *program)
{
    const char *name = strrchr(program, '\\');
    if (!name || lstrcmpiA(name + 1, UNINSTALL_FILE_NAME) != 0)
        return;
    DWORD waited = WaitForSingleObject(original, ORIGINAL_EXIT_WAIT);
    if (waited == WAIT_FAILED)
        return;
    CloseHandle(original);
    if (!SetUpRemoval(program))
        return;
    RunRemoval(1);
}

/*
 * The copy's part: after FINISH_SWITCH, the original's process handle, the handle that holds
 * this copy and the original program's path. Once the removal is done, the copy leaves its
 * folder and the folder goes; the copy itself goes as it exits.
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
    FinishFor(original, end + 1);
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    if (length > 0 && length < sizeof self)
        LeaveCopyFolder(copy, self);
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
    if (ShowMessage(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, REMOVE_QUESTION) != IDYES)
        return 0;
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
