/* Where the setup puts its shortcut, which an earlier log may name, and the folders that every
   program shares. */
#include <windows.h>
#include <shlobj.h>

#include "core/identity.h"
#include "shell/shellown.h"
#include "shell/shell.h"

/* In the order of ShortcutPlaces::folders: for each kind, all users' folder, then the user's. */
static const int shortcutFolders[SHORTCUT_FOLDER_COUNT] = {
    CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_DESKTOPDIRECTORY};

int ShortcutFolderId(int kind, int allUsers)
{
    return shortcutFolders[2 * kind + (allUsers ? 0 : 1)];
}

void FindShortcutPlaces(ShortcutPlaces *shortcuts)
{
    for (size_t i = 0; i < SHORTCUT_FOLDER_COUNT; i++) {
        char *folder = shortcuts->folders[i];
        if (SHGetFolderPathA(NULL, shortcutFolders[i], NULL, SHGFP_TYPE_CURRENT, folder) != S_OK)
            folder[0] = '\0';
    }
    shortcuts->name = SHORTCUT_FILE_NAME;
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
    return SHGetFolderPathA(NULL, CSIDL_PROFILE, NULL, SHGFP_TYPE_CURRENT, candidate) == S_OK &&
           NamesFolder(normal, candidate, lstrlenA(candidate));
}
