/* The finishing phase: removal entry, document association, first run and shortcuts. */
#include <windows.h>

#include "installlog/installlog.h"
#include "setup/setup.h"
#include "shell/shell.h"

#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arbolix"
#define DOCUMENT_EXTENSION_KEY "Software\\Classes\\.abx"
#define DOCUMENT_TYPE_NAME "Arbolix.Document"
#define DISPLAY_NAME "Arbolix"
#define UNINSTALL_PROGRAM "Uninstall.exe"
#define APPLICATION_PROGRAM "Arbolix.exe"

void WriteUninstallEntry(const char *uninstallCommand, const char *displayName)
{
    WriteMachineString(UNINSTALL_KEY, "UninstallString", uninstallCommand);
    WriteMachineString(UNINSTALL_KEY, "DisplayName", displayName);
}

// Returns 1 only when the wanted shortcuts were made; the outcome of the registry writes and of
// the first run does not count. progressDialog is destroyed on both paths, so the caller must not
// use its handle afterwards.
int FinishInstall(int desktopWanted, HWND progressDialog)
{
    char uninstallPath[MAX_PATH];
    // A path of at most 259 characters, two quotes and the terminator take 262 bytes, exactly
    // MAX_PATH + 2.
    char uninstallCommand[MAX_PATH + 2];
    char applicationPath[MAX_PATH];
    char commandLine[MAX_PATH + 32];

    SetWindowTextA(setupState.statusLine, "Creating shortcut...");

    /* quoted, so that a folder with blanks cannot make the system run a shorter path */
    if (JoinPath(uninstallPath, setupState.installFolder, UNINSTALL_PROGRAM)) {
        wsprintfA(uninstallCommand, "\"%s\"", uninstallPath);
        WriteUninstallEntry(uninstallCommand, DISPLAY_NAME);
    }
    WriteMachineString(DOCUMENT_EXTENSION_KEY, NULL, DOCUMENT_TYPE_NAME);

    /* an application path that does not fit is neither started nor linked */
    int created = 0;
    if (JoinPath(applicationPath, setupState.installFolder, APPLICATION_PROGRAM)) {
        wsprintfA(commandLine, "\"%s\" /install", applicationPath);
        if (!setupState.skipFirstRun)
            WinExec(commandLine, SW_HIDE);
        created = CreateProgramsShortcut(SHORTCUT_FILE_NAME, applicationPath);
        // Tried even when the Start menu shortcut failed; a failure here clears created, while
        // success leaves an earlier 0 standing.
        if (desktopWanted && !CreateDesktopShortcut(SHORTCUT_FILE_NAME, applicationPath))
            created = 0;
    }

    // Prompt takes the active window as the owner of its box, so the progress dialog has to be
    // gone before either box comes up.
    DestroyWindow(progressDialog);
    if (!created) {
        Prompt(MB_OK | MB_ICONINFORMATION, "Unable to create shortcut to %s",
               applicationPath[0] ? applicationPath : setupState.installFolder);
        return 0;
    }
    // The inserted words bring their own trailing blank: with desktopWanted the text reads "Start
    // menu and to your desktop has been created", without it "Start menu has been created".
    Prompt(MB_OK | MB_ICONINFORMATION,
           "Installation Complete!\n\nA shortcut to the Start menu %shas been created.",
           desktopWanted ? "and to your desktop " : "");
    return 1;
}
