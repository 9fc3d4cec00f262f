/*
 * String and number values below HKEY_LOCAL_MACHINE and other keys: written, and read only as
 * terminated text.
 */
#include <windows.h>
#include <string.h>

#include "shell/shell.h"

/* Opens or creates sub-key below root for writing; the key, or NULL. The caller closes it. */
static HKEY OpenKeyForWrite(HKEY root, const char *subKey)
{
    HKEY key = NULL;
    DWORD disposition;
    if (RegCreateKeyExA(root, subKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return NULL;
    return key;
}

/* Stores data as a REG_SZ value (NULL name: the key's default value); the registry's status. */
static LONG SetStringValue(HKEY key, const char *valueName, const char *data)
{
    return RegSetValueExA(key, valueName, 0, REG_SZ, (const BYTE *)data,
                          (DWORD)strlen(data) + 1);
}

void WriteMachineString(const char *subKey, const char *valueName, const char *data)
{
    HKEY key = OpenKeyForWrite(HKEY_LOCAL_MACHINE, subKey);
    if (!key)
        return;
    SetStringValue(key, valueName, data);
    RegCloseKey(key);
}

void WriteMachineDword(const char *subKey, const char *valueName, DWORD data)
{
    HKEY key = OpenKeyForWrite(HKEY_LOCAL_MACHINE, subKey);
    if (!key)
        return;
    RegSetValueExA(key, valueName, 0, REG_DWORD, (const BYTE *)&data, sizeof data);
    RegCloseKey(key);
}

HKEY OpenKeyForRead(HKEY root, const char *subKey)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}

/* QueryStringValue; a value of another type than type refuses it, unless type is REG_NONE. */
static LONG QueryText(HKEY key, const char *valueName, char *buffer, DWORD size, DWORD type)
{
    buffer[0] = '\0';
    DWORD got = size;
    DWORD found = REG_NONE;
    LONG status = RegQueryValueExA(key, valueName, NULL, &found, (BYTE *)buffer, &got);
    if (status == ERROR_SUCCESS && (got > size || got == 0 || !memchr(buffer, '\0', got)))
        status = ERROR_INVALID_DATA;
    else if (status == ERROR_SUCCESS && type != REG_NONE && found != type)
        status = ERROR_INVALID_DATATYPE;
    /* the registry leaves the buffer undefined when the value does not fit */
    if (status != ERROR_SUCCESS)
        buffer[0] = '\0';
    return status;
}

LONG QueryStringValue(HKEY key, const char *valueName, char *buffer, DWORD size)
{
    return QueryText(key, valueName, buffer, size, REG_NONE);
}

LONG QuerySzValue(HKEY key, const char *valueName, char *buffer, DWORD size)
{
    return QueryText(key, valueName, buffer, size, REG_SZ);
}

void ReadMachineString(const char *subKey, const char *valueName, char *buffer, DWORD size)
{
    buffer[0] = '\0';
    HKEY key = OpenKeyForRead(HKEY_LOCAL_MACHINE, subKey);
    if (!key)
        return;
    QueryStringValue(key, valueName, buffer, size);
    RegCloseKey(key);
}
