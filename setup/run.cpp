/* The install run behind the Install button, its progress dialog and the default folder. */
#include <windows.h>
#include <string.h>

#include "log/logwrite.h"
#include "install/install.h"
#include "core/identity.h"
#include "resources/resource.h"
#include "core/core.h"
#include "setup/setupapp.h"
#include "shell/shell.h"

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

/*
 * The longest install folder this payload can go into: every path the run derives from it
 * (the uninstaller and the log, LONGEST_FOLDER_FILE_NAME at most, and each entry's target)
 * must fit in MAX_PATH - 1 characters.
 */
static int LongestInstallFolder(const Payload *payload)
{
    int longest = MAX_INSTALL_FOLDER_LENGTH;
    int forNames = MAX_PATH - 1 - 1 - (int)payload->longestFolderName;
    /* a name too long for any folder leaves room for none */
    if (forNames < 0)
        forNames = 0;
    return forNames < longest ? forNames : longest;
}

/*
 * 1 to go on: the folder can work and exists, is the default folder, or the user agreed; a
 * folder that other programs share (IsSharedFolder) is refused.
 * From here on installFolder holds the folder in its normal form, the one Windows takes it
 * in, so that the log and the registration name it as the uninstaller will find it; the box
 * keeps what the user typed.
 */
static int ConfirmInstallFolder(const Payload *payload)
{
    /* refused before anything exists: a relative folder would make every path relative */
    if (!IsAbsoluteFolder(setupState.installFolder)) {
        Prompt(MB_OK | MB_ICONEXCLAMATION, FOLDER_NOT_FULL_NOTICE, setupState.installFolder);
        return 0;
    }
    int longest = LongestInstallFolder(payload);
    char normal[MAX_PATH];
    if (!GetNormalPath(setupState.installFolder, normal) || strlen(normal) > (size_t)longest) {
        Prompt(MB_OK | MB_ICONEXCLAMATION, FOLDER_TOO_LONG_NOTICE,
               normal[0] ? normal : setupState.installFolder, longest);
        return 0;
    }
    /* in a folder that other programs share no file could be told to be this install's: a
       later setup or the uninstaller would delete theirs */
    if (IsSharedFolder(normal)) {
        char base[MAX_PATH];
        strcpy(base, normal);
        size_t length = strlen(base);
        if (length && base[length - 1] == '\\')
            base[length - 1] = '\0';
        Prompt(MB_OK | MB_ICONEXCLAMATION, FOLDER_SHARED_NOTICE, normal, base);
        return 0;
    }
    strcpy(setupState.installFolder, normal);
    char defaultFolder[MAX_PATH];
    GetDefaultInstallFolder(defaultFolder);
    if (GetNormalPath(defaultFolder, normal) && lstrcmpiA(setupState.installFolder, normal) == 0)
        return 1;
    if (IsFolder(setupState.installFolder))
        return 1;
    return Prompt(MB_YESNOCANCEL | MB_ICONQUESTION, CREATE_FOLDER_QUESTION,
                  setupState.installFolder) == IDYES;
}

int RunInstall(HWND mainDialog, int desktopWanted)
{
    RUN_CLOCKS_BEGIN();
    /* a damaged setup must find out before it has touched an earlier install */
    Payload payload;
    if (!OpenPayload(&payload))
        return 0;
    RUN_CLOCK("payload-open");
    if (!ConfirmInstallFolder(&payload)) {
        ClosePayload(&payload);
        return 0;
    }
    RUN_CLOCK("folder-confirmed");

    HWND progressDialog = CreateDialogParamA(setupState.instance,
                                             MAKEINTRESOURCEA(IDD_PROGRESS), mainDialog,
                                             ProgressDialogProc, 0);
    setupState.statusLine = GetDlgItem(progressDialog, IDC_STATUS);
    RUN_CLOCK("dialog-created");

    int result = PrepareInstallLog();
    RUN_CLOCK("log-prepared");
    if (result)
        result = InstallPayload(&payload);
    if (result) {
        /* the finishing phase destroys the progress dialog whatever it returns */
        result = FinishInstall(desktopWanted, progressDialog, payload.folderBytes);
        progressDialog = NULL;
    }
    CloseInstallLog();

    if (progressDialog)
        DestroyWindow(progressDialog);
    setupState.statusLine = NULL;
    ClosePayload(&payload);
    /* the main dialog's messages come next, and with them the cursor of the window under it */
    ForgetWaitCursor();
    RUN_CLOCKS_WRITE();
    return result;
}
