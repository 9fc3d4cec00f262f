/*
 * Shell integration as other folders call it: where the shortcut goes, the shortcuts
 * themselves, and the registry's string values read and written. What shell/ uses alone is
 * in shell/shellown.h.
 */
#ifndef ARBOLIX_SHELL_SHELL_H
#define ARBOLIX_SHELL_SHELL_H

#include <windows.h>

#include "paths/paths.h"

/*
 * Where the setup puts its shortcut: fills shortcuts with the all-users and the user's
 * programs and desktop folders, each "" when the shell has none, and SHORTCUT_FILE_NAME.
 */
void FindShortcutPlaces(ShortcutPlaces *shortcuts);

/*
 * linkName in the programs or desktop folder, recorded with an "f" line before it is
 * written. 1 when the link was saved; 0 when not, or when the folder is not available or
 * the link path would not fit (nothing logged then).
 */
int CreateProgramsShortcut(const char *linkName, const char *targetPath);
int CreateDesktopShortcut(const char *linkName, const char *targetPath);

/*
 * 1 when folder (a full path) is one that other programs share, so that none of its files can
 * be told to be the setup's own: the root of a drive or a share (IsRootFolder), the Windows
 * folder, the system folders, Program Files itself (each view of it) and the folder of the
 * users' profiles or the user's own profile folder. Short and long names, case and a trailing
 * separator do not matter. 0 for any other folder, among them those below these.
 */
int IsSharedFolder(const char *folder);

/* Writes one REG_SZ value below HKEY_LOCAL_MACHINE; failures are passed over silently. */
void WriteMachineString(const char *subKey, const char *valueName, const char *data);

/* Writes one REG_DWORD value below HKEY_LOCAL_MACHINE; failures are passed over silently. */
void WriteMachineDword(const char *subKey, const char *valueName, DWORD data);

/*
 * Reads a string value below HKEY_LOCAL_MACHINE into buffer (size bytes). buffer holds the
 * empty string when the value cannot be read, is empty, or does not fit as terminated text;
 * it is always terminated. The key is closed before it returns.
 */
void ReadMachineString(const char *subKey, const char *valueName, char *buffer, DWORD size);

/* Opens sub-key below root for reading; the key, or NULL. The caller closes it. */
HKEY OpenKeyForRead(HKEY root, const char *subKey);

/*
 * Empties buffer, then reads valueName of key into it (size bytes, its type not examined).
 * Returns the registry's status: ERROR_SUCCESS only when the value's bytes fit and end in a
 * terminator within them; ERROR_MORE_DATA when it is longer than the buffer, or
 * ERROR_INVALID_DATA when it is not terminated text (buffer empty in both cases).
 */
LONG QueryStringValue(HKEY key, const char *valueName, char *buffer, DWORD size);

/*
 * QueryStringValue for a value that must be of type REG_SZ: one of another type leaves the
 * buffer empty and gives ERROR_INVALID_DATATYPE.
 */
LONG QuerySzValue(HKEY key, const char *valueName, char *buffer, DWORD size);

#endif
