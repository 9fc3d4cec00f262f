/* The DLL search of a program that runs elevated: the setup and the uninstaller. */
#include <windows.h>

#include "paths/paths.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD);

/*
 * Both are usually started elevated from a folder that others may write to (a downloads
 * folder, the install folder): DLLs are looked up in the system directory only, never beside
 * the program or in the current folder.
 */
void RestrictDllSearch(void)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesFunction setDefault =
        kernel ? (SetDefaultDllDirectoriesFunction)(void (*)(void))GetProcAddress(
                     kernel, "SetDefaultDllDirectories")
               : NULL;
    /* systems without it (Windows 7 before KB2533623) keep at least the next step */
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}
