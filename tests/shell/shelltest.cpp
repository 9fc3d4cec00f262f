/* The shell tests' COM apartment and the machine's shell folder settings. */
#include <windows.h>

#include "tests/shell/shelltest.h"
#include "tests/support/testsupport.h"

static const char userShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void ShellTest::SetUp()
{
    // SUCCEEDED also accepts S_FALSE, which means that COM was already initialized on this thread.
    // That too has to be balanced by CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL)));
    ASSERT_NO_FATAL_FAILURE(SetupStateTest::SetUp());
}

void ShellTest::TearDown()
{
    // The reverse of SetUp: the base class cleans up while COM is still available.
    SetupStateTest::TearDown();
    CoUninitialize();
}

void PutMachineString(const char *subKey, const char *valueName, const char *data)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                              NULL), ERROR_SUCCESS);
    // The size counts the terminator, so it is stored with the string.
    RegSetValueExA(key, valueName, 0, REG_SZ, (const BYTE *)data, (DWORD)strlen(data) + 1);
    RegCloseKey(key);
}

void DeleteMachineKey(const char *subKey)
{
    // Neither result is checked, so a key that is not there is no error.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, subKey);
}

std::string RedirectMachineShellFolder(const char *name, const std::string &folder)
{
    std::string previous;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, userShellFolders, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return previous;
    char data[1024];
    // One byte is held back for the terminator added below, as registry data may come without one.
    DWORD size = sizeof data - 1;
    if (RegQueryValueExA(key, name, NULL, NULL, (BYTE *)data, &size) == ERROR_SUCCESS) {
        data[size] = '\0';
        previous = data;
    }
    RegSetValueExA(key, name, 0, REG_EXPAND_SZ, (const BYTE *)folder.c_str(),
                   (DWORD)folder.size() + 1);
    RegCloseKey(key);
    return previous;
}

void RestoreMachineShellFolder(const char *name, const std::string &previous)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, userShellFolders, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return;
    // An empty string stands for a value that was not there before, so the value is deleted rather
    // than set to nothing.
    if (previous.empty())
        RegDeleteValueA(key, name);
    else
        RegSetValueExA(key, name, 0, REG_EXPAND_SZ, (const BYTE *)previous.c_str(),
                       (DWORD)previous.size() + 1);
    RegCloseKey(key);
}

std::string CrLfLines(std::initializer_list<std::string> lines)
{
    // Every line gets its ending, the last one too: {"a", "b"} gives "a\r\nb\r\n".
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}
