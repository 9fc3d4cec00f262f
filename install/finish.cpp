/* The finishing phase: removal entry, document type and association, first run and shortcuts. */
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

/*
 * What the list of programs shows beside the name: version, publisher, icon, folder and size
 * (folderBytes in kilobytes, rounded up). Arbolix has nothing to modify or repair, so the
 * list offers only removal.
 */
static void WriteProgramDetails(const char *applicationIcon, uint64_t folderBytes)
{
    WriteMachineString(UNINSTALL_KEY, DISPLAY_VERSION_VALUE, PRODUCT_VERSION);
    WriteMachineString(UNINSTALL_KEY, PUBLISHER_VALUE, PUBLISHER_NAME);
    if (applicationIcon[0])
        WriteMachineString(UNINSTALL_KEY, DISPLAY_ICON_VALUE, applicationIcon);
    WriteMachineString(UNINSTALL_KEY, INSTALL_LOCATION_VALUE, setupState.installFolder);
    uint64_t kilobytes = (folderBytes + 1023) / 1024;
    WriteMachineDword(UNINSTALL_KEY, ESTIMATED_SIZE_VALUE,
                      kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)kilobytes);
    WriteMachineDword(UNINSTALL_KEY, NO_MODIFY_VALUE, 1);
    WriteMachineDword(UNINSTALL_KEY, NO_REPAIR_VALUE, 1);
}

/* The type that ".abx" names: its name in Explorer, its icon and its open command. */
static void WriteDocumentType(const char *applicationIcon, const char *openCommand)
{
    WriteMachineString(DOCUMENT_TYPE_KEY, NULL, DOCUMENT_TYPE_DISPLAY_NAME);
    WriteMachineString(DOCUMENT_ICON_KEY, NULL, applicationIcon);
    WriteMachineString(DOCUMENT_OPEN_COMMAND_KEY, NULL, openCommand);
}

int FinishInstall(int desktopWanted, HWND progressDialog, uint64_t folderBytes)
{
    char uninstallPath[MAX_PATH];
    char uninstallCommand[MAX_PATH + 2];
    char applicationPath[MAX_PATH];
    char applicationIcon[MAX_PATH + sizeof APPLICATION_ICON_SUFFIX + 2];
    char openCommand[MAX_PATH + sizeof DOCUMENT_OPEN_ARGUMENTS + 2];
    char commandLine[MAX_PATH + 32];

    SetWindowTextA(setupState.statusLine, PROGRESS_SHORTCUTS);

    /* an application path that does not fit is neither registered, started nor linked */
    int application = JoinPath(applicationPath, setupState.installFolder, APPLICATION_FILE_NAME);
    applicationIcon[0] = '\0';
    openCommand[0] = '\0';
    if (application) {
        QuoteCommandPath(applicationIcon, sizeof applicationIcon, applicationPath,
                         APPLICATION_ICON_SUFFIX);
        QuoteCommandPath(openCommand, sizeof openCommand, applicationPath,
                         DOCUMENT_OPEN_ARGUMENTS);
    }

    /* quoted, so that a folder with blanks cannot make the system run a shorter path */
    if (JoinPath(uninstallPath, setupState.installFolder, UNINSTALL_FILE_NAME) &&
        QuoteCommandPath(uninstallCommand, sizeof uninstallCommand, uninstallPath, "")) {
        WriteUninstallEntry(uninstallCommand, DISPLAY_NAME);
        WriteProgramDetails(applicationIcon, folderBytes);
    }
    WriteMachineString(DOCUMENT_EXTENSION_KEY, NULL, DOCUMENT_TYPE_NAME);
    /* the first run is not started when the runtime is missing, so the setup registers it */
    if (application)
        WriteDocumentType(applicationIcon, openCommand);

    int created = 0;
    if (application) {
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
