/*
 * The special folders, found through the shell's folder service, and the item lists the shell
 * hands out for them, given back through its allocator.
 */
#include <windows.h>
#include <shlobj.h>

#include "shell/internal.h"

int IsWindowsNT(void)
{
    return (GetVersion() & 0x80000000u) ? 0 : 1;
}

int GetFolderItems(HWND owner, int csidl, FolderItemList *folder)
{
    if (FAILED(SHGetMalloc(&folder->allocator)) || !folder->allocator)
        return 0;
    /* a failed call leaves nothing to give back */
    if (FAILED(SHGetSpecialFolderLocation(owner, csidl, &folder->items)) || !folder->items) {
        folder->allocator->Release();
        return 0;
    }
    return 1;
}

void ReleaseFolderItems(FolderItemList *folder)
{
    folder->allocator->Free(folder->items);
    folder->allocator->Release();
}

int GetShellFolderPath(int csidl, char *path)
{
    /* every failure leaves an empty path */
    path[0] = '\0';
    FolderItemList folder;
    if (!GetFolderItems(GetActiveWindow(), csidl, &folder))
        return 0;
    int found = SHGetPathFromIDListA(folder.items, path) ? 1 : 0;
    ReleaseFolderItems(&folder);
    return found;
}

int GetDesktopFolderPath(char *path)
{
    return GetShellFolderPath(ShortcutFolderId(SHORTCUT_DESKTOP, IsWindowsNT()), path);
}

int GetProgramsFolderPath(char *path)
{
    return GetShellFolderPath(ShortcutFolderId(SHORTCUT_PROGRAMS, IsWindowsNT()), path);
}
