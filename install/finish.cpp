/* The finishing phase: removal entry, document association, first run and shortcuts. */
#include <windows.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/install.h"
#include "paths/paths.h"
#include "shell/shell.h"

/* "UninstallString" and "DisplayName" below the product's uninstall key. */
static void WriteUninstallEntry(const char *uninstallCommand, const char *displayName)
{
    WriteMachineString(UNINSTALL_KEY, UNINSTALL_COMMAND_VALUE, uninstallCommand);
    WriteMachineString(UNINSTALL_KEY, DISPLAY_NAME_VALUE, displayName);
}

int FinishInstall(int desktopWanted, HWND progressDialog)
{
    char uninstallPath[MAX_PATH];
    char uninstallCommand[MAX_PATH + 2];
    char applicationPath[MAX_PATH];
    char commandLine[MAX_PATH + 32];

    SetWindowTextA(setupState.statusLine, PROGRESS_SHORTCUTS);

    /* quoted, so that a folder with blanks cannot make the system run a shorter path */
    if (JoinPath(uninstallPath, setupState.installFolder, UNINSTALL_FILE_NAME) &&
        QuoteCommandPath(uninstallCommand, sizeof uninstallCommand, uninstallPath, ""))
        WriteUninstallEntry(uninstallCommand, DISPLAY_NAME);
    WriteMachineString(DOCUMENT_EXTENSION_KEY, NULL, DOCUMENT_TYPE_NAME);

    /* an application path that does not fit is neither started nor linked */
    int created = 0;
    if (JoinPath(applicationPath, setupState.installFolder, APPLICATION_FILE_NAME)) {
        if (!setupState.skipFirstRun &&
            QuoteCommandPath(commandLine, sizeof commandLine, applicationPath,
                             " " FIRST_RUN_SWITCH))
            WinExec(commandLine, SW_HIDE);
        created = CreateProgramsShortcut(SHORTCUT_FILE_NAME, applicationPath);
        if (desktopWanted && !CreateDesktopShortcut(SHORTCUT_FILE_NAME, applicationPath))
            created = 0;
    }

    DestroyWindow(progressDialog);
    if (!created) {
        Prompt(MB_OK | MB_ICONINFORMATION, SHORTCUT_FAILED_NOTICE,
               applicationPath[0] ? applicationPath : setupState.installFolder);
        return 0;
    }
    Prompt(MB_OK | MB_ICONINFORMATION, INSTALL_COMPLETE_NOTICE,
           desktopWanted ? INSTALL_COMPLETE_DESKTOP : "");
    return 1;
}
