/*
 * Shell integration as other folders call it: where the shortcuts go, the shortcuts
 * themselves, the special folders' item lists, and the registry's string values read and
 * written. What shell/ uses alone is in shell/internal.h.
 */
#ifndef ARBOLIX_SHELL_SHELL_H
#define ARBOLIX_SHELL_SHELL_H

#include <windows.h>
#include <shlobj.h>

#include "paths/paths.h"

/* At most this many shortcut paths: two for each kind of shortcut, room for four kinds. */
#define SHORTCUT_PATH_LIMIT 8

/*
 * Every path at which the setup may have put a shortcut, from the table of shortcut places:
 * for each kind its all-users and its user's folder (GetShellFolderPath), each with the
 * kind's link name, in paths; a folder the shell does not have is left out. The count of
 * paths filled, for the extra owned paths of IsOwnedFile.
 */
size_t FindShortcutPaths(char paths[SHORTCUT_PATH_LIMIT][MAX_PATH]);

/*
 * The shell's allocator and an item list it handed out, held together until
 * ReleaseFolderItems gives the list back through that allocator.
 */
struct FolderItemList {
    IMalloc *allocator;
    LPITEMIDLIST items;
};

/*
 * The item list of the special folder csidl (SHGetSpecialFolderLocation with owner, which
 * may be NULL), with the shell's allocator (SHGetMalloc), in *folder: 1, and the caller
 * calls ReleaseFolderItems. 0 when there is no allocator or the folder is not available:
 * nothing is held then.
 */
int GetFolderItems(HWND owner, int csidl, FolderItemList *folder);

/* Gives the item list that GetFolderItems put in folder back to its allocator, and releases
   that. */
void ReleaseFolderItems(FolderItemList *folder);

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

/* The longest text that RemoveValueAndEmptyKey compares, with its terminator. */
#define REMOVED_TEXT_SIZE (MAX_PATH + 16)

/*
 * Deletes valueName (NULL: the key's default value) of subKey below root, then subKey itself
 * when nothing else is kept in it. With count texts in ours the value goes only while it is
 * one of them (REG_SZ, in any case, shorter than REMOVED_TEXT_SIZE; an empty text matches
 * nothing); with count 0 whatever it holds. The registry's status of the deletion, the key
 * kept when it failed; ERROR_SUCCESS too when nothing was to go (no such key, or with ours
 * a value that is none of them).
 */
LONG RemoveValueAndEmptyKey(HKEY root, const char *subKey, const char *valueName,
                            const char *const *ours, size_t count);

/* Deletes subKey below root when it holds no value and no sub-key. */
void RemoveEmptyKey(HKEY root, const char *subKey);

#endif
