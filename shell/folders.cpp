/* The special folders that shortcuts go to, found through the shell's folder service. */
#include <windows.h>
#include <shlobj.h>

#include "shell/shellown.h"

int IsWindowsNT(void)
{
    return (GetVersion() & 0x80000000u) ? 0 : 1;
}

int GetShellFolderPath(int csidl, char *path)
{
    /* every failure leaves an empty path */
    path[0] = '\0';
    HWND owner = GetActiveWindow();
    IMalloc *allocator = NULL;
    if (FAILED(SHGetMalloc(&allocator)) || !allocator)
        return 0;
    int found = 0;
    LPITEMIDLIST items = NULL;
    if (SUCCEEDED(SHGetSpecialFolderLocation(owner, csidl, &items)) && items) {
        found = SHGetPathFromIDListA(items, path) ? 1 : 0;
        allocator->Free(items);
    }
    allocator->Release();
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
