/* Where the setup puts its shortcut, which an earlier log may name. */
#include <windows.h>
#include <shlobj.h>

#include "core/identity.h"
#include "shell/shell.h"

void FindShortcutPlaces(ShortcutPlaces *shortcuts)
{
    static const int folders[SHORTCUT_FOLDER_COUNT] = {
        CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_DESKTOPDIRECTORY};
    for (size_t i = 0; i < SHORTCUT_FOLDER_COUNT; i++) {
        char *folder = shortcuts->folders[i];
        if (SHGetFolderPathA(NULL, folders[i], NULL, SHGFP_TYPE_CURRENT, folder) != S_OK)
            folder[0] = '\0';
    }
    shortcuts->name = SHORTCUT_FILE_NAME;
}
