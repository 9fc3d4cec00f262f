/*
 * The removal that Uninstall.exe does (removal.h): the files and folders of the log, the
 * program, the registration, and the one closing message.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log/logread.h"
#include "paths/paths.h"
#include "core/identity.h"
#include "product/uninstall/removal.h"
#include "shell/shell.h"

/* Attempts to delete the original program's file, a short pause apart. */
#define PROGRAM_DELETE_TRIES 20

Removal removal;

int ShowMessage(UINT style, const char *text)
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

/* The install folder as this program was started, in long names, in short (8.3) names. */
#define FOLDER_SPELLINGS 3

/*
 * The install folder's spellings in spellings: removal.folder, then longFolder and
 * shortFolder, "" when no different. The log spells the folder as the user typed it, which
 * may differ from the spelling this program was started with, so each spelling counts.
 */
static void GetFolderSpellings(const char *spellings[FOLDER_SPELLINGS])
{
    spellings[0] = removal.folder;
    spellings[1] = removal.longFolder;
    spellings[2] = removal.shortFolder;
}

/* The first position that find gives path against a spelling of the install folder, or 0. */
static size_t FindInSpellings(const char *path, size_t (*find)(const char *, const char *))
{
    const char *spellings[FOLDER_SPELLINGS];
    GetFolderSpellings(spellings);
    for (const char *spelling : spellings) {
        size_t name = spelling[0] ? find(path, spelling) : 0;
        if (name)
            return name;
    }
    return 0;
}

/* FindOwnedNameHeld and FindNameBelowFolderHeld with the removal's shortcuts and chain. */
static size_t FindOwnedInFolder(const char *path, const char *folder)
{
    return FindOwnedNameHeld(path, folder, removal.shortcuts, removal.shortcutCount,
                             &removal.held);
}

static size_t FindBelowInFolder(const char *path, const char *folder)
{
    return FindNameBelowFolderHeld(path, folder, &removal.held);
}

/*
 * The position of the name in an "f" line's path (in normal form) when it names a file of
 * this install (FindOwnedName) in any spelling of the install folder, else 0.
 */
static size_t FindInstalledName(const char *path)
{
    /* in a shared folder no file can be told to be this install's but the shortcut */
    if (removal.shared)
        return FindExtraName(path, removal.shortcuts, removal.shortcutCount);
    return FindInSpellings(path, FindOwnedInFolder);
}

/*
 * 1 when path (in normal form) is spelled inside the install folder in one of its spellings,
 * whether or not a link on the way leads elsewhere.
 */
static int IsSpelledInside(const char *path)
{
    return FindInSpellings(path, FindNameInFolderText) != 0;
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
 * first name characters (DeleteInChain); a file already gone, or a folder in its place, is
 * no failure.
 */
static void RemoveFile(const char *path, size_t name)
{
    DWORD error = DeleteInChain(&removal.held, path, name, 0);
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
    size_t name = FindInSpellings(path, FindBelowInFolder);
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
        if (kind && removal.shared) {
            size_t name = kind == LOG_LINE_FILE ? FindInstalledName(path) : 0;
            if (name)
                RemoveFile(path, name);
        } else if (kind == LOG_LINE_FILE) {
            AddFoldersOnTheWay(path);
            /* the log and this program go last, once nothing needs them */
            if (lstrcmpiA(path, removal.log) == 0 || lstrcmpiA(path, removal.program) == 0)
                continue;
            size_t name = FindInstalledName(path);
            if (name)
                RemoveFile(path, name);
            else if (IsSpelledInside(path) && IsFilePresent(path))
                AddFailure(path);
        } else if (kind == LOG_LINE_FOLDER) {
            /* the folder itself is the first on the way to a name inside it */
            char probe[MAX_PATH];
            if (JoinPath(probe, path, "x"))
                AddFoldersOnTheWay(probe);
        }
    }
    fclose(stream);
    return 1;
}

/*
 * Descending byte order with the separator below every other byte: a folder's path begins
 * its children's, so they come before it, and the folders of one branch come together, so
 * that the chain of held folders moves on from one to the next instead of starting again.
 */
static int CompareTreeOrder(const void *left, const void *right)
{
    const unsigned char *a = (const unsigned char *)left;
    const unsigned char *b = (const unsigned char *)right;
    while (*a && *a == *b) {
        a++;
        b++;
    }
    unsigned leftByte = *a == '\\' ? 1u : *a;
    unsigned rightByte = *b == '\\' ? 1u : *b;
    return leftByte == rightByte ? 0 : leftByte > rightByte ? -1 : 1;
}

/*
 * Removes the kept folders, each after the folders inside it. A folder that still holds
 * something (a file the user put there, or one that could not go and is reported itself) is
 * kept without a word; DeleteInChain never removes one (ERROR_DIR_NOT_EMPTY). The chain lets
 * go of each folder before it goes: held without delete sharing it could not. An empty one
 * that stays is reported.
 */
static void RemoveFolders(void)
{
    if (removal.folderCount > 1)
        qsort(removal.folders, removal.folderCount, MAX_PATH, CompareTreeOrder);
    /* every kept folder is spelled from removal.folder: the folders below it are checked */
    size_t folderLength = strlen(removal.folder);
    for (size_t i = 0; i < removal.folderCount; i++) {
        const char *path = removal.folders[i];
        DWORD error = DeleteInChain(&removal.held, path, folderLength, 1);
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

/*
 * The default value of subKey below HKEY_LOCAL_MACHINE while it is still one of the count
 * texts the setup wrote there (RemoveValueAndEmptyKey); a value that another program has
 * changed stays. The key goes too when nothing else was kept in it.
 */
static void RemoveOwnDefault(const char *subKey, const char *const *ours, size_t count)
{
    if (RemoveValueAndEmptyKey(HKEY_LOCAL_MACHINE, subKey, NULL, ours, count) !=
        ERROR_SUCCESS) {
        char failed[MAX_PATH];
        wsprintfA(failed, "HKEY_LOCAL_MACHINE\\%.200s", subKey);
        AddFailure(failed);
    }
}

/*
 * The association of ".abx" and the document type it names, as far as they are still ours:
 * the icon and open command as the setup wrote them for this install folder, in each of its
 * spellings.
 */
static void RemoveAssociation(void)
{
    const char *type = DOCUMENT_TYPE_NAME;
    RemoveOwnDefault(DOCUMENT_EXTENSION_KEY, &type, 1);

    const char *spellings[FOLDER_SPELLINGS];
    GetFolderSpellings(spellings);
    const size_t count = FOLDER_SPELLINGS;
    char icons[count][MAX_PATH + sizeof APPLICATION_ICON_SUFFIX + 2];
    char commands[count][MAX_PATH + sizeof DOCUMENT_OPEN_ARGUMENTS + 2];
    const char *iconTexts[count];
    const char *commandTexts[count];
    for (size_t i = 0; i < count; i++) {
        char application[MAX_PATH];
        icons[i][0] = '\0';
        commands[i][0] = '\0';
        if (spellings[i][0] && JoinPath(application, spellings[i], APPLICATION_FILE_NAME)) {
            QuoteCommandPath(icons[i], sizeof icons[i], application, APPLICATION_ICON_SUFFIX);
            QuoteCommandPath(commands[i], sizeof commands[i], application,
                             DOCUMENT_OPEN_ARGUMENTS);
        }
        iconTexts[i] = icons[i];
        commandTexts[i] = commands[i];
    }
    RemoveOwnDefault(DOCUMENT_OPEN_COMMAND_KEY, commandTexts, count);
    RemoveEmptyKey(HKEY_LOCAL_MACHINE, DOCUMENT_OPEN_KEY);
    RemoveEmptyKey(HKEY_LOCAL_MACHINE, DOCUMENT_SHELL_KEY);
    RemoveOwnDefault(DOCUMENT_ICON_KEY, iconTexts, count);
    const char *displayName = DOCUMENT_TYPE_DISPLAY_NAME;
    RemoveOwnDefault(DOCUMENT_TYPE_KEY, &displayName, 1);
}

/* The application's first-run record, and its key when nothing else is kept in it. */
static void RemoveFirstRunRecord(void)
{
    RemoveValueAndEmptyKey(HKEY_CURRENT_USER, FIRST_RUN_KEY, FIRST_RUN_VALUE, NULL, 0);
}

static void RemoveRegistration(void)
{
    LONG status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        AddFailure("HKEY_LOCAL_MACHINE\\" UNINSTALL_KEY);
    RemoveAssociation();
    RemoveFirstRunRecord();
}

void DropRemovedFailures(void)
{
    char *line = removal.failed;
    char *kept = removal.failed;
    while (*line) {
        char *end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line) + 1 : strlen(line);
        /* the registration's entries are no file names; what could not change there stays */
        int gone = 0;
        if (strncmp(line, "HKEY_", 5) != 0) {
            char path[MAX_PATH];
            size_t pathLength = end ? (size_t)(end - line) : length;
            if (pathLength < sizeof path) {
                memcpy(path, line, pathLength);
                path[pathLength] = '\0';
                gone = GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
                       IsGoneError(GetLastError());
            }
        }
        if (gone) {
            removal.failedCount--;
            removal.failedShown--;
        } else {
            memmove(kept, line, length);
            kept += length;
        }
        line += length;
    }
    *kept = '\0';
}

void ReportOutcome(void)
{
    /* another program, or the system, may have removed what could not go here meanwhile */
    DropRemovedFailures();
    const char *unread = "";
    if (removal.logUnread)
        unread = LOG_UNREAD_NOTE;
    char text[2048];
    char shared[2 * MAX_PATH + 256];
    if (removal.shared) {
        _snprintf(shared, sizeof shared - 1, SHARED_FOLDER_NOTE, removal.folder, removal.log);
        shared[sizeof shared - 1] = '\0';
        unread = shared;
    }
    UINT style = MB_OK | MB_SETFOREGROUND;
    if (removal.failedCount == 0 && removal.shared) {
        _snprintf(text, sizeof text - 1, SHARED_REMOVED_NOTICE, unread);
        style |= MB_ICONINFORMATION;
    } else if (removal.failedCount == 0) {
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
    if (removal.restartPending && strlen(text) + sizeof RESTART_NOTE <= sizeof text)
        strcat(text, RESTART_NOTE);
    ShowMessage(style, text);
}

void RemoveInstall(int programRemovable)
{
    if (!ReadLog())
        removal.logUnread = 1;
    if (removal.shared) {
        /* the log stays for the user, and so does this program, a file in that folder too */
        RemoveRegistration();
        return;
    }
    /* also an install folder that the setup found already there: this program's folder */
    AddFolder(removal.folder);
    RemoveFile(removal.log, strlen(removal.folder));
    if (programRemovable)
        RemoveProgram();
    else
        AddFailure(removal.program);
    RemoveFolders();
    ReleaseFolderChain(&removal.held);
    RemoveRegistration();
}

void EndRemoval(void)
{
    ReleaseFolderChain(&removal.held);
    free(removal.folders);
    memset(&removal, 0, sizeof removal);
}

void RunRemoval(int programRemovable)
{
    RemoveInstall(programRemovable);
    ReportOutcome();
    EndRemoval();
}

/* Empties spelling, of length as the system gave it, unless it spells removal.folder otherwise. */
static void KeepOtherSpelling(char *spelling, DWORD length)
{
    if (length == 0 || length >= MAX_PATH || lstrcmpiA(spelling, removal.folder) == 0)
        spelling[0] = '\0';
}

int SetUpRemoval(const char *program)
{
    if (strlen(program) >= MAX_PATH)
        return 0;
    strcpy(removal.program, program);
    char parent[MAX_PATH];
    GetParentFolder(program, parent);
    if (!GetNormalPath(parent, removal.folder))
        strcpy(removal.folder, parent);
    KeepOtherSpelling(removal.longFolder,
                      GetLongPathNameA(removal.folder, removal.longFolder, MAX_PATH));
    KeepOtherSpelling(removal.shortFolder,
                      GetShortPathNameA(removal.folder, removal.shortFolder, MAX_PATH));
    removal.shortcutCount = FindShortcutPaths(removal.shortcuts);
    removal.shared = IsSharedFolder(removal.folder);
    return JoinPath(removal.log, removal.folder, LOG_FILE_NAME);
}
