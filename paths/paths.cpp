/* Path operations, folder-tree creation and deleting a read-only file by name. */
#include <windows.h>
#include <string.h>

#include "paths/internal.h"

/* folder, one backslash, name less one leading backslash; 0 (and "") when it would not fit. */
static int ComposePath(char *destination, const char *folder, size_t folderLength,
                       const char *name)
{
    if (folderLength == 0) {
        size_t nameLength = strlen(name);
        if (nameLength >= MAX_PATH) {
            destination[0] = '\0';
            return 0;
        }
        memmove(destination, name, nameLength + 1);
        return 1;
    }
    if (name[0] == '\\')
        name++;
    size_t separator = folder[folderLength - 1] == '\\' ? 0 : 1;
    size_t nameLength = strlen(name);
    if (folderLength + separator + nameLength >= MAX_PATH) {
        destination[0] = '\0';
        return 0;
    }
    if (destination != folder)
        memmove(destination, folder, folderLength);
    if (separator)
        destination[folderLength] = '\\';
    memmove(destination + folderLength + separator, name, nameLength + 1);
    return 1;
}

int JoinPath(char *destination, const char *folder, const char *name)
{
    return ComposePath(destination, folder, strlen(folder), name);
}

int AppendPathName(char *path, const char *name)
{
    return ComposePath(path, path, strlen(path), name);
}

void GetParentFolder(const char *path, char *destination)
{
    size_t length = 0;
    size_t lastBackslash = (size_t)-1;
    while (length < MAX_PATH - 1 && path[length] != '\0') {
        if (path[length] == '\\')
            lastBackslash = length;
        destination[length] = path[length];
        length++;
    }
    destination[length] = '\0';
    if (lastBackslash == (size_t)-1)
        return;
    /* keep the backslash of a drive root, so that the parent of C:\Arbolix is C:\ */
    destination[lastBackslash <= 3 ? lastBackslash + 1 : lastBackslash] = '\0';
}

int IsFolder(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

/* 1 when path begins with a drive: a letter and a colon ("C:"). */
static int HasDriveLetter(const char *path)
{
    char drive = path[0];
    return ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && path[1] == ':';
}

int IsAbsoluteFolder(const char *path)
{
    if (HasDriveLetter(path))
        return IsSeparator(path[2]);
    if (!IsSeparator(path[0]) || !IsSeparator(path[1]))
        return 0;
    /* \\server\share, each part present */
    const char *server = path + 2;
    const char *serverEnd = server;
    while (*serverEnd && !IsSeparator(*serverEnd))
        serverEnd++;
    if (!*serverEnd || serverEnd == server)
        return 0;
    const char *share = serverEnd + 1;
    return share[0] != '\0' && !IsSeparator(share[0]);
}

int GetNormalPath(const char *path, char *destination)
{
    destination[0] = '\0';
    if (!IsAbsoluteFolder(path))
        return 0;
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, NULL);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    /* C:\Arbolix\ and C:\Arbolix are one folder; a root keeps the backslash that makes it one */
    while (length > 1 && full[length - 1] == '\\' && !IsRootFolder(full)) {
        full[length - 1] = '\0';
        length--;
    }
    memcpy(destination, full, length + 1);
    return 1;
}

/* The position after the name that starts at position: up to a separator or the end. */
static size_t SkipName(const char *path, size_t position)
{
    while (path[position] != '\0' && !IsSeparator(path[position]))
        position++;
    return position;
}

static size_t SkipSeparators(const char *path, size_t position)
{
    while (IsSeparator(path[position]))
        position++;
    return position;
}

int IsRootFolder(const char *path)
{
    /* the names that make the root: the drive, the volume, or the server and the share */
    int rootNames = 2;
    size_t position = 2;
    if (HasDriveLetter(path))
        return path[SkipSeparators(path, 2)] == '\0';
    if (!IsSeparator(path[0]) || !IsSeparator(path[1]))
        return 0;
    /* \\?\ and \\.\ lead to a drive or a volume, or through UNC\ to a share */
    if ((path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
        position = 4;
        rootNames = 1;
        if ((path[4] | 0x20) == 'u' && (path[5] | 0x20) == 'n' && (path[6] | 0x20) == 'c' &&
            (IsSeparator(path[7]) || path[7] == '\0')) {
            position = 7;
            rootNames = 2;
        }
    }
    for (int name = 0; name < rootNames; name++) {
        position = SkipName(path, SkipSeparators(path, position));
        if (path[position] == '\0')
            return 1;
    }
    return path[SkipSeparators(path, position)] == '\0';
}

/* Position at which folder creation begins: after a UNC share, or after a drive's root. */
static int FindCreationStart(const char *path, size_t *start)
{
    if (path[0] == '\\' && path[1] == '\\') {
        const char *server = strchr(path + 3, '\\');
        if (!server) {
            *start = strlen(path);
            return 1;
        }
        const char *share = strchr(server + 1, '\\');
        *start = share ? (size_t)(share - path) + 1 : strlen(path);
        return 1;
    }
    if (HasDriveLetter(path)) {
        *start = 3;
        return 1;
    }
    return 0;
}

int CreateFolderTree(const char *path)
{
    if (IsFolder(path))
        return ERROR_ALREADY_EXISTS;
    size_t length = strlen(path);
    if (length <= 3)
        return ERROR_ALREADY_EXISTS;
    if (length >= MAX_PATH)
        return ERROR_INVALID_NAME;

    char work[MAX_PATH];
    memcpy(work, path, length + 1);
    size_t start;
    if (!FindCreationStart(work, &start))
        return ERROR_INVALID_NAME;

    /* a folder that exists already makes its CreateDirectoryA fail, which is passed over */
    for (size_t i = start; i < length; i++) {
        if (work[i] != '\\')
            continue;
        work[i] = '\0';
        CreateDirectoryA(work, NULL);
        work[i] = '\\';
    }
    CreateDirectoryA(work, NULL);
    return IsFolder(path) ? 0 : ERROR_INVALID_NAME;
}

int DeleteFileForced(const char *path)
{
    /* a read-only file cannot be deleted by name */
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) ? 1 : 0;
}
