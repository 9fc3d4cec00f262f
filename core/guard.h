/*
 * One at a time across the setup and the uninstaller (guard.cpp, library guard, which both
 * programs link): the guard that every setup and every uninstaller holds for its whole run,
 * and the removal's mark, a mutex of its own name that every uninstaller raises before it
 * claims the guard and holds as long as the guard, so that a program that met the guard can
 * tell which of the two holds it.
 */
#ifndef ARBOLIX_CORE_GUARD_H
#define ARBOLIX_CORE_GUARD_H

#include <windows.h>

/*
 * 1 when what CreateMutexA gave (made, and error, the last error it left) says that a mutex
 * of its name was there already: one this program opened, one of another user that it may not
 * open, or an object of another type under the name.
 */
int IsMutexThere(HANDLE made, DWORD error);

/*
 * Claims the named mutex name, not owned. Returns 1 to go on: its handle is in *held (closed
 * by the caller, or as the process ends; not inherited by the programs the caller starts), or
 * NULL when the system could not make one. Returns 0, with *held NULL, when it is there
 * already, also one of another user or an object of another type under its name.
 */
int ClaimNamedMutex(const char *name, HANDLE *held);

/* ClaimNamedMutex for the guard (SETUP_GUARD_NAME). */
int ClaimSetupGuard(HANDLE *guard);

/* 1 when the removal's mark (REMOVAL_MARK_NAME) is there: an uninstaller runs. */
int IsRemovalMarked(void);

#endif
