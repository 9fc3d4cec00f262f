/* The setup program's entry: a safe DLL search, COM, the main dialog and its message loop. */
#include <windows.h>

#include "core/guard.h"
#include "paths/paths.h"
#include "resources/resource.h"
#include "core/core.h"
#include "setup/setupapp.h"

/*
 * The system's own text for error (its line end dropped), or the error's number when the
 * system has no text for it.
 */
static void ReportDialogFailure(DWORD error)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, error, 0, text, sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' '))
        length--;
    text[length] = '\0';
    if (length == 0)
        wsprintfA(text, "Error %lu", error);
    Prompt(MB_OK | MB_ICONEXCLAMATION, "%s", text);
}

/* The main dialog and its message loop; the exit code. */
static int RunSetupDialog(void)
{
    setupState.mainDialog = CreateDialogParamA(setupState.instance, MAKEINTRESOURCEA(IDD_SETUP),
                                               NULL, SetupDialogProc, 0);
    /* without the dialog nothing would ever post the quit message */
    if (!setupState.mainDialog) {
        ReportDialogFailure(GetLastError());
        return 0;
    }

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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    RestrictDllSearch();
    HANDLE guard;
    /* a second setup, or an uninstaller, would run over the first one's files and log */
    if (!ClaimSetupGuard(&guard)) {
        ShowRunningSetup();
        return 0;
    }
    setupState.instance = instance;
    CoInitialize(NULL);
    int exitCode = RunSetupDialog();
    if (guard)
        CloseHandle(guard);
    return exitCode;
}
