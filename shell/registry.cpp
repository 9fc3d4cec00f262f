/*
 * String and number values below HKEY_LOCAL_MACHINE and other keys: written, read only as
 * terminated text, and deleted with the key that is left empty.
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

/* 1 when key holds no value and no sub-key. */
static int IsKeyEmpty(HKEY key)
{
    DWORD subKeys = 1;
    DWORD values = 1;
    return RegQueryInfoKeyA(key, NULL, NULL, NULL, &subKeys, NULL, NULL, &values, NULL, NULL,
                            NULL, NULL) == ERROR_SUCCESS &&
           subKeys == 0 && values == 0;
}

void RemoveEmptyKey(HKEY root, const char *subKey)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    int empty = IsKeyEmpty(key);
    RegCloseKey(key);
    if (empty)
        RegDeleteKeyA(root, subKey);
}

LONG RemoveValueAndEmptyKey(HKEY root, const char *subKey, const char *valueName,
                            const char *const *ours, size_t count)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    int own = count == 0;
    char value[REMOVED_TEXT_SIZE];
    if (!own && QuerySzValue(key, valueName, value, sizeof value) == ERROR_SUCCESS)
        for (size_t i = 0; i < count && !own; i++)
            own = ours[i][0] && lstrcmpiA(value, ours[i]) == 0;
    LONG status = own ? RegDeleteValueA(key, valueName) : ERROR_SUCCESS;
    int empty = own && status == ERROR_SUCCESS && IsKeyEmpty(key);
    RegCloseKey(key);
    if (empty)
        RegDeleteKeyA(root, subKey);
    return status;
}
