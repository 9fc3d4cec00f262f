/* Writing string values below HKEY_LOCAL_MACHINE. */
#include <string.h>

#include "shell/shell.h"

HKEY OpenKeyForWrite(HKEY root, const char *subKey)
{
    HKEY key = NULL;
    DWORD disposition;
    if (RegCreateKeyExA(root, subKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return NULL;
    return key;
}

LONG SetStringValue(HKEY key, const char *valueName, const char *data)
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
