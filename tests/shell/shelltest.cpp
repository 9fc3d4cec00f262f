/* Reading back what the shell code leaves behind: links, registry values, processes. */
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "tests/shell/shelltest.h"
#include "tests/support/testsupport.h"

static const char userShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void ShellTest::SetUp()
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL)));
    ResetSetupState();
    ResetPrompts();
}

void ShellTest::TearDown()
{
    ResetSetupState();
    CoUninitialize();
}

LoadedLink LoadLink(const std::string &linkPath)
{
    LoadedLink result = {false, "", ""};
    IShellLinkA *link = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                (void **)&link)))
        return result;
    IPersistFile *file = NULL;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void **)&file))) {
        WCHAR widePath[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH);
        if (PathExists(linkPath) && SUCCEEDED(file->Load(widePath, STGM_READ))) {
            char text[MAX_PATH];
            memset(text, '#', sizeof text);
            if (link->GetPath(text, MAX_PATH, NULL, 0) == S_OK)
                result.target = text;
            memset(text, '#', sizeof text);
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
                result.workingFolder = text;
            result.loaded = true;
        }
        file->Release();
    }
    link->Release();
    return result;
}

std::string FolderOf(int csidl)
{
    char path[MAX_PATH];
    if (SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path) != S_OK)
        return "";
    return path;
}

std::string MachineString(const char *subKey, const char *valueName)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char data[1024];
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, valueName, NULL, &type, (BYTE *)data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return "<missing>";
    if (type != REG_SZ)
        return "<type " + std::to_string(type) + ">";
    /* the stored length counts the terminating zero */
    if (size == 0 || data[size - 1] != '\0')
        return "<unterminated>";
    return std::string(data, size - 1);
}

void PutMachineString(const char *subKey, const char *valueName, const char *data)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                              NULL), ERROR_SUCCESS);
    RegSetValueExA(key, valueName, 0, REG_SZ, (const BYTE *)data, (DWORD)strlen(data) + 1);
    RegCloseKey(key);
}

void DeleteMachineKey(const char *subKey)
{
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
    if (previous.empty())
        RegDeleteValueA(key, name);
    else
        RegSetValueExA(key, name, 0, REG_EXPAND_SZ, (const BYTE *)previous.c_str(),
                       (DWORD)previous.size() + 1);
    RegCloseKey(key);
}

std::string TestProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "";
    std::string folder(path, length);
    return folder.substr(0, folder.rfind('\\'));
}

std::string CrLfLines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}
