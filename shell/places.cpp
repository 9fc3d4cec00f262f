/* Where the setup puts its shortcut, which an earlier log may name. */
#include <windows.h>
#include <shlobj.h>

#include "core/identity.h"
#include "shell/shellown.h"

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
