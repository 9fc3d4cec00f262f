/*
 * Shell integration: special folders, shortcuts and the registry writers.
 */
#ifndef ARBOLIX_SHELL_SHELL_H
#define ARBOLIX_SHELL_SHELL_H

#include <windows.h>

#include "paths/paths.h"

/* Opens or creates sub-key below root for writing; the key, or NULL. The caller closes it. */
HKEY OpenKeyForWrite(HKEY root, const char *subKey);

/* Stores data as a REG_SZ value (NULL name: the key's default value); the registry's status. */
LONG SetStringValue(HKEY key, const char *valueName, const char *data);

/* Writes one REG_SZ value below HKEY_LOCAL_MACHINE; failures are passed over silently. */
void WriteMachineString(const char *subKey, const char *valueName, const char *data);

/* 1 on the Windows NT family (bit 31 of GetVersion clear), 0 on other Windows versions. */
int IsWindowsNT(void);

/*
 * The file-system path of a special folder (CSIDL) in path (MAX_PATH), emptied first.
 * Non-zero when path holds it, 0 when the folder is not available or not in the file system.
 */
int GetShellFolderPath(int csidl, char *path);

/*
 * Where the setup puts its shortcut: fills shortcuts with the all-users and the user's
 * programs and desktop folders, each "" when the shell has none, and SHORTCUT_FILE_NAME.
 */
void FindShortcutPlaces(ShortcutPlaces *shortcuts);

/* The all-users desktop and programs folders on the NT family, the user's elsewhere. */
int GetDesktopFolderPath(char *path);
int GetProgramsFolderPath(char *path);

/* Saves a shell link at linkPath to targetPath, working folder the target's folder: 1 or 0. */
int CreateShellLink(const char *linkPath, const char *targetPath);

/*
 * linkName in the programs or desktop folder, recorded with an "f" line before it is
 * written. 1 when the link was saved; 0 when not, or when the folder is not available or
 * the link path would not fit (nothing logged then).
 */
int CreateProgramsShortcut(const char *linkName, const char *targetPath);
int CreateDesktopShortcut(const char *linkName, const char *targetPath);

/* "UninstallString" and "DisplayName" below the product's uninstall key. */
void WriteUninstallEntry(const char *uninstallCommand, const char *displayName);

#endif
