/* The main setup dialog and the shell's folder browser. */
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "core/core.h"
#include "setup/setupapp.h"
#include "shell/shell.h"

/* Set while RunInstall is under way: the message boxes of a run dispatch to this dialog. */
static int installRunning;

int BrowseForFolder(const char *title, char *folder)
{
    HWND owner = GetActiveWindow();
    FolderItemList desktop;
    if (!GetFolderItems(owner, CSIDL_DESKTOP, &desktop))
        return 0;

    int result = 0;
    char chosen[MAX_PATH];
    chosen[0] = '\0';
    BROWSEINFOA browse;
    browse.hwndOwner = owner;
    browse.pidlRoot = desktop.items;
    browse.pszDisplayName = chosen;
    browse.lpszTitle = title;
    browse.ulFlags = 0;
    browse.lpfn = NULL;
    browse.lParam = 0;
    browse.iImage = 0;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    if (item) {
        if (SHGetPathFromIDListA(item, chosen)) {
            strcpy(folder, chosen);
            result = 1;
        }
        desktop.allocator->Free(item);
    }
    ReleaseFolderItems(&desktop);
    return result;
}

/*
 * The EN_CHANGE row: installFolder follows the box, Install follows installFolder. A run
 * works on the folder it confirmed from start to end, so edits made during a run (while one
 * of its questions is up) stay in the box and are taken when it is over.
 */
static void FollowFolderText(HWND dialog)
{
    if (installRunning)
        return;
    GetDlgItemTextA(dialog, IDC_FOLDER, setupState.installFolder, MAX_PATH);
    EnableWindow(GetDlgItem(dialog, IDOK), setupState.installFolder[0] != '\0');
}

static void EndSetup(HWND dialog)
{
    EndDialog(dialog, 1);
    PostQuitMessage(0);
}

static void OnInitDialog(HWND dialog)
{
    HICON icon = LoadIconA(setupState.instance, MAKEINTRESOURCEA(IDI_SETUP));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)icon);
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    GetDefaultInstallFolder(setupState.installFolder);
    SetDlgItemTextA(dialog, IDC_FOLDER, setupState.installFolder);
    CheckDlgButton(dialog, IDC_DESKTOP, BST_CHECKED);
}

static void OnInstall(HWND dialog)
{
    GetDlgItemTextA(dialog, IDC_FOLDER, setupState.installFolder, MAX_PATH);
    int desktopWanted = IsDlgButtonChecked(dialog, IDC_DESKTOP) == BST_CHECKED;
    installRunning = 1;
    int result = RunInstall(dialog, desktopWanted);
    installRunning = 0;
    if (result)
        EndSetup(dialog);
    else
        FollowFolderText(dialog);
}

static void OnBrowse(HWND dialog)
{
    if (BrowseForFolder(BROWSE_TITLE, setupState.installFolder))
        SetDlgItemTextA(dialog, IDC_FOLDER, setupState.installFolder);
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OnInitDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    if (HIWORD(wParam) == EN_CHANGE) {
        FollowFolderText(dialog);
        return TRUE;
    }
    switch (LOWORD(wParam)) {
    case IDOK:
        /* Install and Enter during a run would start a second run inside the first */
        if (!installRunning)
            OnInstall(dialog);
        break;
    case IDCANCEL:
        /* Cancel, Escape and the close box would end the program under a run still going */
        if (!installRunning)
            EndSetup(dialog);
        break;
    case IDC_BROWSE:
        if (!installRunning)
            OnBrowse(dialog);
        break;
    }
    return FALSE;
}
