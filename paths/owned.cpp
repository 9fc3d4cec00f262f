/*
 * Which files of an earlier log may be deleted. Setup runs elevated and the log lies in a
 * folder the user picked, so a planted log must not reach files this setup never installs.
 */
#include <windows.h>
#include <string.h>

#include "paths/internal.h"

/* Paths are in the system code page, so case is folded by the system's rules, not ASCII. */
static int SameText(const char *a, int aLength, const char *b, int bLength)
{
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, aLength, b, bLength) ==
           CSTR_EQUAL;
}

/*
 * 1 when a name of path is made of dots and blanks only: ".." steps out of the folder, and
 * Win32 drops trailing dots and blanks, so "..." or ".. " could do the same.
 */
static int HasDotName(const char *path)
{
    size_t position = 0;
    while (path[position] != '\0') {
        int dots = 0;
        int other = 0;
        while (path[position] != '\0' && !IsSeparator(path[position])) {
            if (path[position] == '.')
                dots = 1;
            else if (path[position] != ' ')
                other = 1;
            position = NextCharacter(path, position);
        }
        if (dots && !other)
            return 1;
        if (path[position] != '\0')
            position++;
    }
    return 0;
}

/*
 * 1 when a folder below the install folder on the way to the file, or the file itself, leads
 * elsewhere (IsNameElsewhere): through a junction or a link, a path inside the folder names a
 * file elsewhere. A cloud or deduplicated file or folder on the way is a plain one.
 */
static int PassesNameElsewhere(const char *path, size_t start)
{
    char work[MAX_PATH];
    size_t length = strlen(path);
    if (length >= MAX_PATH)
        return 1;
    memcpy(work, path, length + 1);
    size_t position = start;
    for (;;) {
        int end = work[position] == '\0';
        if (end || (IsSeparator(work[position]) && position > start)) {
            char kept = work[position];
            work[position] = '\0';
            int elsewhere = IsNameElsewhere(work);
            work[position] = kept;
            if (elsewhere)
                return 1;
        }
        if (end)
            return 0;
        position = NextCharacter(work, position);
    }
}

size_t FindNameInFolderText(const char *path, const char *folder)
{
    size_t folderLength = strlen(folder);
    if (folderLength == 0 || folderLength >= MAX_PATH || strlen(path) <= folderLength)
        return 0;
    /* the folder's length in path must end on a character, not inside a double-byte one */
    size_t position = 0;
    while (position < folderLength)
        position = NextCharacter(path, position);
    if (position != folderLength)
        return 0;
    if (!SameText(path, (int)folderLength, folder, (int)folderLength))
        return 0;
    size_t rest = folderLength;
    if (!IsSeparator(folder[folderLength - 1])) {
        if (!IsSeparator(path[rest]))
            return 0;
        rest++;
    }
    while (IsSeparator(path[rest]))
        rest++;
    if (path[rest] == '\0' || HasDotName(path + rest))
        return 0;
    return rest;
}

size_t FindNameBelowFolder(const char *path, const char *folder)
{
    size_t rest = FindNameInFolderText(path, folder);
    if (rest == 0 || PassesNameElsewhere(path, rest))
        return 0;
    return rest;
}

/*
 * 1 when a folder that the chain holds and that has not been looked at by name yet leads
 * elsewhere by name (IsNameElsewhere), as PassesNameElsewhere takes it; each is looked at
 * once while held. Wine shows a host's symbolic link by name, but not by the handle opened
 * through it.
 */
static int HoldsNameElsewhere(FolderChain *chain)
{
    for (; chain->named < chain->count; chain->named++) {
        char *end = chain->path + chain->ends[chain->named];
        char kept = *end;
        *end = '\0';
        int elsewhere = IsNameElsewhere(chain->path);
        *end = kept;
        if (elsewhere)
            return 1;
    }
    return 0;
}

size_t FindNameBelowFolderHeld(const char *path, const char *folder, FolderChain *chain)
{
    size_t rest = FindNameInFolderText(path, folder);
    if (rest == 0)
        return 0;
    /* a folder missing or closed to us is the deletion's to report */
    if (!HoldFolderChain(chain, path, rest)) {
        DWORD error = GetLastError();
        if (error == ERROR_CANT_ACCESS_FILE || error == ERROR_FILENAME_EXCED_RANGE)
            return 0;
    }
    return HoldsNameElsewhere(chain) ? 0 : rest;
}

size_t FindExtraName(const char *path, const char (*extra)[MAX_PATH], size_t extraCount)
{
    for (size_t i = 0; i < extraCount; i++) {
        if (!SameText(path, -1, extra[i], -1))
            continue;
        /* the last name: after the last separator, stepping over double-byte characters */
        size_t name = 0;
        for (size_t position = 0; path[position] != '\0'; position = NextCharacter(path, position))
            if (IsSeparator(path[position]))
                name = position + 1;
        return name;
    }
    return 0;
}

size_t FindOwnedName(const char *path, const char *installFolder, const char (*extra)[MAX_PATH],
                     size_t extraCount)
{
    size_t name = FindNameBelowFolder(path, installFolder);
    return name ? name : FindExtraName(path, extra, extraCount);
}

size_t FindOwnedNameHeld(const char *path, const char *installFolder,
                         const char (*extra)[MAX_PATH], size_t extraCount, FolderChain *chain)
{
    size_t name = FindNameBelowFolderHeld(path, installFolder, chain);
    return name ? name : FindExtraName(path, extra, extraCount);
}

int IsOwnedFile(const char *path, const char *installFolder, const char (*extra)[MAX_PATH],
                size_t extraCount)
{
    return FindOwnedName(path, installFolder, extra, extraCount) != 0;
}
