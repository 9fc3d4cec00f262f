/* Reading string values below HKEY_LOCAL_MACHINE. */
#include <windows.h>
#include <string.h>

#include "setup/setupapp.h"

// Returns NULL when the key cannot be opened; otherwise the caller has to close the key.
HKEY OpenKeyForRead(HKEY root, const char *subKey)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}

LONG QueryStringValue(HKEY key, const char *valueName, char *buffer, DWORD size)
{
    buffer[0] = '\0';
    DWORD got = size;
    LONG status = RegQueryValueExA(key, valueName, NULL, NULL, (BYTE *)buffer, &got);
    if (status != ERROR_SUCCESS) {
        /* the registry leaves the buffer undefined when the value does not fit */
        buffer[0] = '\0';
        return status;
    }
    // A registry string may be stored without its terminator, so success needs a zero within the
    // got bytes: "C:" stored as two bytes gives ERROR_INVALID_DATA and an empty buffer.
    if (got > size || got == 0 || !memchr(buffer, '\0', got)) {
        buffer[0] = '\0';
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

void ReadMachineString(const char *subKey, const char *valueName, char *buffer, DWORD size)
{
    buffer[0] = '\0';
    HKEY key = OpenKeyForRead(HKEY_LOCAL_MACHINE, subKey);
    if (!key)
        return;
    // The status can be dropped: a failure leaves buffer empty, which GetDefaultInstallFolder
    // takes as a missing value.
    QueryStringValue(key, valueName, buffer, size);
    RegCloseKey(key);
}
