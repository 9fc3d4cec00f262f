/*
 * The uninstaller's temporary copy: the folder it goes in and how it is held until it runs
 * (copy.cpp, library uninstall_copy).
 */
#ifndef ARBOLIX_PRODUCT_UNINSTALL_COPY_H
#define ARBOLIX_PRODUCT_UNINSTALL_COPY_H

#include <windows.h>

/*
 * The security of a folder that only the user running this program can change: a protected
 * DACL (nothing inherited from the folder it lies in) with full control, for the folder and
 * everything in it, to the owner that this process gives new objects and to the system, and
 * to nobody else; that owner as its owner. Elevated, that owner is the Administrators group,
 * which the same user's processes that are not elevated hold for denying only.
 */
struct PrivateSecurity {
    SECURITY_DESCRIPTOR descriptor;
    BYTE owner[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE acl[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
};

/* Fills security; its descriptor points into it, so it is not copied. 1, or 0 on failure. */
int BuildPrivateSecurity(PrivateSecurity *security);

/*
 * Creates a new folder in parent (a folder path ending in a backslash, as GetTempPathA gives
 * it) with the security of BuildPrivateSecurity and puts its path in folder (MAX_PATH). The
 * folder is always one this call created, never one that was there. 1, or 0 when none could
 * be made; the caller removes it.
 */
int MakePrivateFolder(const char *parent, char *folder);

/*
 * Opens the copy at path for the process that runs it: inheritable, deleted when its last
 * handle closes, shared for reading only, so that nobody can write, rename, replace or delete
 * it while the handle is open, and the system can still load it as a program. The handle,
 * which the caller closes, or INVALID_HANDLE_VALUE.
 */
HANDLE HoldCopy(const char *path);

/*
 * For the running copy at path, held by copy (HoldCopy): moves it, through that handle, out of
 * its folder to the folder above, named after its folder with ".exe", and removes its folder,
 * now empty. The copy is still deleted when its last handle closes. 1 when the folder is gone;
 * 0 when the copy could not be moved (it stays in its folder) or its folder could not be
 * removed: the caller schedules what stays for the next start. Nothing is scheduled here.
 */
int LeaveCopyFolder(HANDLE copy, const char *path);

#endif
