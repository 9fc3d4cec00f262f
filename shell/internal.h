/*
 * What the files of shell/ call of each other, and its tests: the special folders, the shell
 * link object and the table of shortcut places. Other folders include shell/shell.h.
 */
#ifndef ARBOLIX_SHELL_INTERNAL_H
#define ARBOLIX_SHELL_INTERNAL_H

#include <windows.h>

#include "shell/shell.h"

/* The kinds of shortcut, rows of the table of shortcut places (places.cpp). */
#define SHORTCUT_PROGRAMS 0
#define SHORTCUT_DESKTOP 1

/* One kind of shortcut: its folder for all users and for the user alone, and its name. */
struct ShortcutPlace {
    int allUsersFolder; /* a CSIDL */
    int userFolder;     /* a CSIDL */
    const char *linkName;
};

/* The table's row for kind (0 on), or NULL past its last row. */
const ShortcutPlace *GetShortcutPlace(size_t kind);

/*
 * The CSIDL of the kind's folder (SHORTCUT_PROGRAMS or SHORTCUT_DESKTOP), that of all users
 * when allUsers is non-zero, else the user's: from the table of shortcut places.
 */
int ShortcutFolderId(int kind, int allUsers);

/* 1 on the Windows NT family (bit 31 of GetVersion clear), 0 on other Windows versions. */
int IsWindowsNT(void);

/*
 * The file-system path of a special folder (CSIDL) in path (MAX_PATH), emptied first.
 * Non-zero when path holds it, 0 when the folder is not available or not in the file system.
 */
int GetShellFolderPath(int csidl, char *path);

/* The all-users desktop and programs folders on the NT family, the user's elsewhere. */
int GetDesktopFolderPath(char *path);
int GetProgramsFolderPath(char *path);

/* Saves a shell link at linkPath to targetPath, working folder the target's folder: 1 or 0. */
int CreateShellLink(const char *linkPath, const char *targetPath);

#endif
