/* Shortcuts: link files written through the shell link object, recorded in the log. */
#include <windows.h>
#include <shlobj.h>

#include "log/logwrite.h"
#include "shell/internal.h"

int CreateShellLink(const char *linkPath, const char *targetPath)
{
    IShellLinkA *link = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                (void **)&link)) || !link)
        return 0;

    /* failures to set these show in the save, which decides the result */
    char workingFolder[MAX_PATH];
    GetParentFolder(targetPath, workingFolder);
    link->SetPath(targetPath);
    link->SetWorkingDirectory(workingFolder);

    int saved = 0;
    IPersistFile *file = NULL;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void **)&file)) && file) {
        WCHAR widePath[MAX_PATH];
        /* a path that does not convert whole is not saved under a cut name */
        if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH) > 0)
            saved = SUCCEEDED(file->Save(widePath, TRUE)) ? 1 : 0;
        file->Release();
    }
    link->Release();
    return saved;
}

/* folderPath (MAX_PATH) holds the folder; it becomes the link path, logged before the save. */
static int CreateShortcutIn(char *folderPath, const char *linkName, const char *targetPath)
{
    /* a link path that does not fit is neither logged nor written */
    if (!AppendPathName(folderPath, linkName))
        return 0;
    LogFile(folderPath);
    return CreateShellLink(folderPath, targetPath);
}

int CreateProgramsShortcut(const char *linkName, const char *targetPath)
{
    char linkPath[MAX_PATH];
    if (!GetProgramsFolderPath(linkPath))
        return 0;
    return CreateShortcutIn(linkPath, linkName, targetPath);
}

int CreateDesktopShortcut(const char *linkName, const char *targetPath)
{
    char linkPath[MAX_PATH];
    if (!GetDesktopFolderPath(linkPath))
        return 0;
    return CreateShortcutIn(linkPath, linkName, targetPath);
}
