/*
 * Where the setup puts its shortcuts, which an earlier log may name, from the one table of
 * shortcut places, and the folders that every program shares.
 */
#include <windows.h>
#include <shlobj.h>

#include "core/identity.h"
#include "shell/internal.h"
#include "shell/shell.h"

/*
 * Every kind of shortcut the setup makes, in the order of SHORTCUT_PROGRAMS, SHORTCUT_DESKTOP:
 * the all-users folder, the user's folder and the link's name. A row here is all that a
 * reinstall and the uninstaller need to find a new shortcut again.
 */
static const ShortcutPlace shortcutPlaces[] = {
    {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, SHORTCUT_FILE_NAME},
    {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, SHORTCUT_FILE_NAME},
};
#define SHORTCUT_PLACE_COUNT (sizeof shortcutPlaces / sizeof shortcutPlaces[0])
static_assert(2 * SHORTCUT_PLACE_COUNT <= SHORTCUT_PATH_LIMIT,
              "SHORTCUT_PATH_LIMIT holds two paths for each shortcut place");

const ShortcutPlace *GetShortcutPlace(size_t kind)
{
    return kind < SHORTCUT_PLACE_COUNT ? &shortcutPlaces[kind] : NULL;
}

int ShortcutFolderId(int kind, int allUsers)
{
    return allUsers ? shortcutPlaces[kind].allUsersFolder : shortcutPlaces[kind].userFolder;
}

size_t FindShortcutPaths(char paths[SHORTCUT_PATH_LIMIT][MAX_PATH])
{
    size_t count = 0;
    for (const ShortcutPlace &place : shortcutPlaces) {
        const int folders[] = {place.allUsersFolder, place.userFolder};
        /* a folder the shell does not have, or a link path that would not fit, holds none */
        for (int csidl : folders)
            if (GetShellFolderPath(csidl, paths[count]) &&
                AppendPathName(paths[count], place.linkName))
                count++;
    }
    return count;
}

/* Where Windows names Program Files (this program's view, the 32-bit and the 64-bit one)
   and the folder of the users' profiles. */
#define WINDOWS_FOLDERS_KEY "Software\\Microsoft\\Windows\\CurrentVersion"
#define PROFILE_LIST_KEY "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
static const char *const programFilesValues[] = {"ProgramFilesDir", "ProgramFilesDir (x86)",
                                                 "ProgramW6432Dir"};

/* path's long form in place when it has one (a short name such as PROGRA~1 names the same). */
static void TakeLongForm(char *path)
{
    char longForm[MAX_PATH];
    DWORD length = GetLongPathNameA(path, longForm, MAX_PATH);
    if (length && length < MAX_PATH)
        lstrcpyA(path, longForm);
}

/* 1 when candidate (of length got, as a Win32 call returned it) names folder (normal, long). */
static int NamesFolder(const char *folder, char *candidate, DWORD got)
{
    char normal[MAX_PATH];
    if (!got || got >= MAX_PATH || !GetNormalPath(candidate, normal))
        return 0;
    TakeLongForm(normal);
    return lstrcmpiA(folder, normal) == 0;
}

int IsSharedFolder(const char *folder)
{
    char normal[MAX_PATH], candidate[MAX_PATH];
    if (IsRootFolder(folder))
        return 1;
    if (!GetNormalPath(folder, normal))
        return 0;
    if (IsRootFolder(normal))
        return 1;
    TakeLongForm(normal);
    if (NamesFolder(normal, candidate, GetWindowsDirectoryA(candidate, MAX_PATH)) ||
        NamesFolder(normal, candidate, GetSystemDirectoryA(candidate, MAX_PATH)) ||
        NamesFolder(normal, candidate, GetSystemWow64DirectoryA(candidate, MAX_PATH)))
        return 1;
    for (const char *value : programFilesValues) {
        ReadMachineString(WINDOWS_FOLDERS_KEY, value, candidate, MAX_PATH);
        if (NamesFolder(normal, candidate, lstrlenA(candidate)))
            return 1;
    }
    /* the 64-bit Program Files, which a 32-bit program's view of the registry may not name */
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, WINDOWS_FOLDERS_KEY, 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) == ERROR_SUCCESS) {
        LONG status = QueryStringValue(key, "ProgramFilesDir", candidate, MAX_PATH);
        RegCloseKey(key);
        if (status == ERROR_SUCCESS && NamesFolder(normal, candidate, lstrlenA(candidate)))
            return 1;
    }
    char profiles[MAX_PATH];
    ReadMachineString(PROFILE_LIST_KEY, "ProfilesDirectory", profiles, MAX_PATH);
    if (profiles[0] &&
        NamesFolder(normal, candidate, ExpandEnvironmentStringsA(profiles, candidate, MAX_PATH)))
        return 1;
    return GetShellFolderPath(CSIDL_PROFILE, candidate) &&
           NamesFolder(normal, candidate, lstrlenA(candidate));
}
