/* One at a time across the setup and the uninstaller: the guard and the removal's mark. */
#include <windows.h>

#include "core/guard.h"
#include "core/identity.h"

int IsMutexThere(HANDLE made, DWORD error)
{
    /* without a handle: one of another user that this program may not open, or an object of
       another type under the name; either way it is there */
    return made ? error == ERROR_ALREADY_EXISTS
                : error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE;
}

int ClaimNamedMutex(const char *name, HANDLE *held)
{
    *held = CreateMutexA(NULL, FALSE, name);
    if (IsMutexThere(*held, GetLastError())) {
        if (*held)
            CloseHandle(*held);
        *held = NULL;
        return 0;
    }
    /* any other failure leaves nothing held; refusing would leave the user no program */
    return 1;
}

int ClaimSetupGuard(HANDLE *guard)
{
    return ClaimNamedMutex(SETUP_GUARD_NAME, guard);
}

int IsRemovalMarked(void)
{
    /* a mark made for the look alone is gone again at once; an uninstaller that raises its
       mark meanwhile gets this same mutex, and holds it */
    HANDLE probe;
    if (!ClaimNamedMutex(REMOVAL_MARK_NAME, &probe))
        return 1;
    if (probe)
        CloseHandle(probe);
    return 0;
}
