/* The install run behind the Install button, its progress dialog and the default folder. */
#include <windows.h>
#include <string.h>

#include "installlog/installlog.h"
#include "payload/payload.h"
#include "resources/resource.h"
#include "setup/setup.h"
#include "setup/setupapp.h"
#include "shell/shell.h"

#define CREATE_FOLDER_QUESTION "Folder %s does not exist.\n\nWould like to create it?"
#define FOLDER_TOO_LONG_NOTICE \
    "Folder %s is too long.\n\nPlease choose a folder whose name has at most %d characters."

void GetDefaultInstallFolder(char *folder)
{
    ReadMachineString(PROGRAM_FILES_KEY, PROGRAM_FILES_VALUE, folder, MAX_PATH);
    /* a value with no room left for the product folder counts as missing, not cut */
    if (folder[0] != '\0' && AppendPathName(folder, PRODUCT_FOLDER_NAME))
        return;
    strcpy(folder, FALLBACK_PROGRAM_FILES);
    AppendPathName(folder, PRODUCT_FOLDER_NAME);
}

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

/* 1 to go on: the folder exists, is the default folder, or the user agreed to create it. */
static int ConfirmInstallFolder(void)
{
    char defaultFolder[MAX_PATH];
    GetDefaultInstallFolder(defaultFolder);
    if (strlen(setupState.installFolder) > MAX_INSTALL_FOLDER_LENGTH) {
        /* refused before anything exists: the log and program paths inside would not fit */
        Prompt(MB_OK | MB_ICONEXCLAMATION, FOLDER_TOO_LONG_NOTICE, setupState.installFolder,
               MAX_INSTALL_FOLDER_LENGTH);
        return 0;
    }
    if (IsFolder(setupState.installFolder) ||
        lstrcmpiA(setupState.installFolder, defaultFolder) == 0)
        return 1;
    return Prompt(MB_YESNOCANCEL | MB_ICONQUESTION, CREATE_FOLDER_QUESTION,
                  setupState.installFolder) == IDYES;
}

int RunInstall(HWND mainDialog)
{
    if (!ConfirmInstallFolder())
        return 0;

    HWND progressDialog = CreateDialogParamA(setupState.instance,
                                             MAKEINTRESOURCEA(IDD_PROGRESS), mainDialog,
                                             ProgressDialogProc, 0);
    setupState.statusLine = GetDlgItem(progressDialog, IDC_STATUS);

    int result = PrepareInstallLog();
    if (result)
        result = InstallPayload();
    if (result) {
        int desktopWanted = IsDlgButtonChecked(mainDialog, IDC_DESKTOP) == BST_CHECKED;
        /* the finishing phase destroys the progress dialog whatever it returns */
        result = FinishInstall(desktopWanted, progressDialog);
        progressDialog = NULL;
    }
    CloseInstallLog();

    if (progressDialog)
        DestroyWindow(progressDialog);
    setupState.statusLine = NULL;
    /* the main dialog's messages come next, and with them the cursor of the window under it */
    setupState.waitCursorShown = 0;
    return result;
}
