/* One setup at a time: the way to the first setup, or to the removal, that holds the guard. */
#include <windows.h>

#include "core/guard.h"
#include "core/identity.h"
#include "resources/resource.h"
#include "core/core.h"
#include "setup/setupapp.h"

/* How long a second setup looks for the first one's main dialog, and how often. */
#define RUNNING_SETUP_WAIT_MS 3000
#define RUNNING_SETUP_POLL_MS 100

static BOOL CALLBACK FindMainDialog(HWND window, LPARAM found)
{
    char name[16];
    char caption[sizeof SETUP_CAPTION + 1];
    if (!GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0)
        return TRUE;
    if (!GetWindowTextA(window, caption, sizeof caption) ||
        lstrcmpA(caption, SETUP_CAPTION) != 0 || !GetDlgItem(window, IDC_FOLDER))
        return TRUE;
    *(HWND *)found = window;
    return FALSE;
}

void ShowRunningSetup(void)
{
    /* an uninstaller raises its mark before it claims the guard: when the guard is held and
       the mark is there, Arbolix is going, and this setup would lay new files beside it */
    if (IsRemovalMarked()) {
        Prompt(MB_OK | MB_ICONINFORMATION, "%s", REMOVAL_RUNNING_NOTICE);
        return;
    }
    HWND mainDialog = NULL;
    /* a setup that has only just claimed the guard has no dialog yet: it gets a moment */
    for (DWORD waited = 0;; waited += RUNNING_SETUP_POLL_MS) {
        EnumWindows(FindMainDialog, (LPARAM)&mainDialog);
        if (mainDialog || waited >= RUNNING_SETUP_WAIT_MS)
            break;
        Sleep(RUNNING_SETUP_POLL_MS);
    }
    /* a setup that hangs, or that could not show its dialog, or another program holds the
       guard: the user is told rather than left with nothing */
    if (!mainDialog) {
        Prompt(MB_OK | MB_ICONINFORMATION, "%s", SETUP_RUNNING_NOTICE);
        return;
    }
    /* its message box or progress dialog when one is up, else the main dialog itself */
    SetForegroundWindow(GetLastActivePopup(mainDialog));
}
