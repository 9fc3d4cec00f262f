/*
 * The uninstaller's temporary copy runs elevated from the user's temporary folder, which
 * the same user's programs that are not elevated may write to. So it goes in a folder of its
 * own that only the elevated user may change, and it is held open without write or delete
 * sharing from the copy until the new process has started, so that it cannot be swapped.
 */
#include <windows.h>
#include <string.h>

#include "product/uninstall/copy.h"

/* Attempts to remove the copy's folder, a short pause apart. */
#define COPY_FOLDER_DELETE_TRIES 20

int BuildPrivateSecurity(PrivateSecurity *security)
{
    memset(security, 0, sizeof *security);
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    DWORD size = 0;
    BOOL got = GetTokenInformation(token, TokenOwner, security->owner, sizeof security->owner,
                                   &size);
    CloseHandle(token);
    if (!got)
        return 0;
    PSID owner = ((TOKEN_OWNER *)security->owner)->Owner;
    PSID system = (PSID)security->system;
    size = sizeof security->system;
    ACL *acl = (ACL *)security->acl;
    const DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return CreateWellKnownSid(WinLocalSystemSid, NULL, system, &size) &&
           InitializeAcl(acl, sizeof security->acl, ACL_REVISION) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, owner) &&
           AddAccessAllowedAceEx(acl, ACL_REVISION, inherited, FILE_ALL_ACCESS, system) &&
           InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&security->descriptor, owner, FALSE) &&
           SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED,
                                        SE_DACL_PROTECTED);
}

int MakePrivateFolder(const char *parent, char *folder)
{
    PrivateSecurity security;
    if (!BuildPrivateSecurity(&security))
        return 0;
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &security.descriptor;
    attributes.bInheritHandle = FALSE;
    /* a name that is taken may be a folder someone else prepared: only a new one will do */
    folder[0] = '\0';
    if (strlen(parent) + sizeof "arbolix-12345678" > MAX_PATH)
        return 0;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        wsprintfA(folder, "%sarbolix-%08lx", parent, (unsigned long)(seed + attempt));
        if (CreateDirectoryA(folder, &attributes))
            return 1;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    folder[0] = '\0';
    return 0;
}

HANDLE HoldCopy(const char *path)
{
    SECURITY_ATTRIBUTES inherited;
    inherited.nLength = sizeof inherited;
    inherited.lpSecurityDescriptor = NULL;
    inherited.bInheritHandle = TRUE;
    /* DELETE for FILE_FLAG_DELETE_ON_CLOSE; the loader opens the program for reading and
       shares deletion, so this handle leaves it room */
    return CreateFileA(path, GENERIC_READ | DELETE, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                       FILE_FLAG_DELETE_ON_CLOSE, NULL);
}

int LeaveCopyFolder(HANDLE copy, const char *path)
{
    char folder[MAX_PATH];
    char moved[MAX_PATH + 8];
    size_t length = strlen(path);
    const char *name = strrchr(path, '\\');
    if (!name || length >= MAX_PATH)
        return 0;
    memcpy(folder, path, name - path);
    folder[name - path] = '\0';
    /* beside the folder, under the folder's name, which nobody else could have taken */
    wsprintfA(moved, "%s.exe", folder);
    struct {
        FILE_RENAME_INFO info;
        WCHAR room[MAX_PATH + 8];
    } rename;
    memset(&rename, 0, sizeof rename);
    int characters = MultiByteToWideChar(CP_ACP, 0, moved, -1, rename.info.FileName,
                                         MAX_PATH + 8);
    if (characters <= 1)
        return 0;
    rename.info.FileNameLength = (DWORD)(characters - 1) * sizeof(WCHAR);
    /* by the handle that holds it: its sharing keeps everyone else from moving it */
    if (!SetFileInformationByHandle(copy, FileRenameInfo, &rename, sizeof rename))
        return 0;
    /* a program that looks into the folder (a scanner, a file list) holds it for a moment */
    for (int attempt = 0; attempt < COPY_FOLDER_DELETE_TRIES; attempt++) {
        if (RemoveDirectoryA(folder))
            return 1;
        Sleep(100);
    }
    return 0;
}
