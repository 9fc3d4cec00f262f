/*
 * What the setup program's entry, main dialog and install run call of each other: for the
 * setup program and the tests of its registry reader and one-setup guard (tests/setup).
 */
#ifndef ARBOLIX_SETUP_SETUPAPP_H
#define ARBOLIX_SETUP_SETUPAPP_H

#include <windows.h>

#include "core/identity.h"

#define PROGRAM_FILES_KEY "Software\\Microsoft\\Windows\\CurrentVersion"
#define PROGRAM_FILES_VALUE "ProgramFilesDir"
#define FALLBACK_PROGRAM_FILES "C:\\Program Files"

/*
 * The longest install folder a run accepts: the longest path the run derives from it (the
 * folder and LONGEST_FOLDER_FILE_NAME) must still fit in MAX_PATH - 1 characters.
 */
#define MAX_INSTALL_FOLDER_LENGTH (MAX_PATH - 1 - (int)LONGEST_FOLDER_FILE_NAME_LENGTH)

/*
 * For a setup that met the guard (core/guard.h) held: brings the running setup's main dialog,
 * or the box or progress dialog it has up, to the front. When an uninstaller holds the guard
 * (the removal's mark is there), says that Arbolix is being removed; when no main dialog of a
 * setup comes up within a few seconds, says that a setup is already running. Either box is one
 * of its own, and it returns once the box is answered.
 */
void ShowRunningSetup(void);

/* The dialog procedure of the main setup dialog (IDD_SETUP). */
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/*
 * Shows the shell's folder browser with title, owned by the active window. Returns 1 when
 * the user chose a file-system folder, whose path then stands in folder (MAX_PATH); 0 when
 * the browser was cancelled or failed or the choice has no file-system path, with folder
 * unchanged. Everything the shell handed out is freed before it returns.
 */
int BrowseForFolder(const char *title, char *folder);

/*
 * One install run into setupState.installFolder, called from the main dialog's Install
 * command. In order: the payload is checked whole, a folder that cannot work (not a full
 * path, too long for the payload's names) is refused, installFolder is replaced by its
 * normal form (GetNormalPath), which the rest of the run uses, the folder question, the
 * progress dialog (owned by mainDialog), the log, the payload, the finishing phase with
 * desktopWanted (the desktop box as it was when Install was pressed), and the log closed on
 * every path past the question. Nothing on disk or in the registry changes before the
 * question has been answered Yes. Returns the last phase's result: non-zero when everything succeeded, 0 when
 * the payload is damaged, the user declined or a phase failed. The progress dialog is gone
 * and no log is open when it returns. The caller keeps installFolder unchanged meanwhile,
 * and takes it from the box again afterwards.
 */
int RunInstall(HWND mainDialog, int desktopWanted);

/* The dialog procedure of the progress dialog (IDD_PROGRESS): FALSE for every message. */
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/*
 * Fills folder (MAX_PATH) with the machine's Program Files folder plus "\Arbolix", read
 * from the registry on every call. A value that is missing, empty, unreadable, longer than
 * the buffer, unterminated, or too long for the product folder to fit counts as missing:
 * the folder is then "C:\Program Files\Arbolix".
 */
void GetDefaultInstallFolder(char *folder);

#endif
