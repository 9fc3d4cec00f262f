/*
 * Shell integration: special folders, shortcuts, the registry writers and the finishing
 * phase of an install run.
 */
#ifndef ARBOLIX_SHELL_SHELL_H
#define ARBOLIX_SHELL_SHELL_H

#include <windows.h>

/* Opens or creates sub-key below root for writing; the key, or NULL. The caller closes it. */
HKEY OpenKeyForWrite(HKEY root, const char *subKey);

/* Stores data as a REG_SZ value (NULL name: the key's default value); the registry's status. */
LONG SetStringValue(HKEY key, const char *valueName, const char *data);

/* Writes one REG_SZ value below HKEY_LOCAL_MACHINE; failures are passed over silently. */
void WriteMachineString(const char *subKey, const char *valueName, const char *data);

#endif
