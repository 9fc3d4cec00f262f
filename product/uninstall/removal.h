/*
 * The removal of an install (removal.cpp, library uninstall_removal): what Uninstall.exe
 * deletes, in which order, and the one message that says how it went. The program and its
 * temporary copy (uninstall.cpp) decide where it runs; this decides what goes.
 */
#ifndef ARBOLIX_PRODUCT_UNINSTALL_REMOVAL_H
#define ARBOLIX_PRODUCT_UNINSTALL_REMOVAL_H

#include <windows.h>
#include <stddef.h>

#include "paths/paths.h"
#include "shell/shell.h"

/* What one removal run works on and what it could not remove. */
struct Removal {
    char program[MAX_PATH];     /* this program's file, as it was started */
    char folder[MAX_PATH];      /* the install folder: the program's folder, in normal form */
    char longFolder[MAX_PATH];  /* the same folder in long names, or "" when no different */
    char shortFolder[MAX_PATH]; /* the same folder in short names, or "" when no different */
    char log[MAX_PATH];         /* "Uninstall.cfg" in folder */
    char shortcuts[SHORTCUT_PATH_LIMIT][MAX_PATH]; /* where the setup puts its shortcuts */
    size_t shortcutCount;
    FolderChain held;           /* the folders on the way to the last path worked on */
    char (*folders)[MAX_PATH];  /* the folders that may be removed once empty, heap */
    size_t folderCount;
    size_t folderCapacity;
    char failed[1536];          /* the paths not removed, one a line, as many as fit */
    int failedCount;
    int failedShown;
    int logUnread;              /* 1 when the log could not be opened */
    int restartPending;         /* 1 when something goes only at the next start */
    int shared;                 /* 1 when folder is one other programs share (IsSharedFolder) */
};

/* The one removal of this process; zero until SetUpRemoval, again after EndRemoval. */
extern Removal removal;

/*
 * Shows text in a message box with the product's setup caption, which the user met when
 * installing. This program has no window, so the box has no owner. The button pressed, or 0.
 */
int ShowMessage(UINT style, const char *text);

/*
 * Fills the paths of a removal for the program at program (an Uninstall.exe in its install
 * folder); 0 when they do not fit.
 */
int SetUpRemoval(const char *program);

/*
 * The removal itself, in the order in which nothing still needs what goes: the recorded
 * files, the log, this program (when programRemovable; else it is noted as not removed), the
 * folders, each after those inside it, up to the install folder, each when empty, the
 * registration. In a folder that other programs share only the shortcuts and the registration
 * go. What could not go is in removal.failed; nothing is shown.
 */
void RemoveInstall(int programRemovable);

/*
 * Looks again at each path in removal.failed and drops those that are gone by now (a file or
 * folder that another program removed after this one could not), counted out of failedCount
 * and failedShown; the registration's entries stay. The rest keep their order.
 */
void DropRemovedFailures(void);

/*
 * The one closing message: what could not be removed and is still there
 * (DropRemovedFailures), or that all went well; with removal.restartPending it adds that some
 * files go at the next start.
 */
void ReportOutcome(void);

/* Releases what the removal holds and empties it. */
void EndRemoval(void);

/* RemoveInstall, then ReportOutcome, then EndRemoval. */
void RunRemoval(int programRemovable);

#endif
