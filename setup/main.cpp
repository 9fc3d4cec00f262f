/* The setup program's entry: a safe DLL search, COM, the main dialog and its message loop. */
#include <windows.h>

#include "resources/resource.h"
#include "setup/setup.h"
#include "setup/setupapp.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFunction)(DWORD);

/*
 * A setup is usually started elevated from a downloads folder: DLLs are looked up in the
 * system directory only, never beside the program or in the current folder.
 */
static void RestrictDllSearch(void)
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    RestrictDllSearch();
    setupState.instance = instance;
    CoInitialize(NULL);
    setupState.mainDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_SETUP), NULL,
                                               SetupDialogProc, 0);
    /* without the dialog nothing would ever post the quit message */
    if (!setupState.mainDialog)
        return 0;

    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, NULL, 0, 0)) != 0) {
        if (got == -1)
            return 0;
        if (IsDialogMessageA(setupState.mainDialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}
