/*
 * Reading back what the programs under test leave and show: paths as Wine sees them,
 * registry values and the registration, shortcuts, folder trees and the message boxes of
 * other processes.
 */
#include <string.h>

#include <algorithm>

#include <windows.h>
#include <shlobj.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"

/* The text control of a message box. */
#define MESSAGE_BOX_TEXT_ID 0xFFFF

std::string WindowsPath(const std::string &path)
{
    // The test for an empty path comes first, before its first character is looked at. "/tmp/a"
    // becomes "Z:\tmp\a".
    if (path.empty() || path[0] != '/')
        return path;
    std::string windows = "Z:" + path;
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

std::string TestProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    // A path that does not fit is reported with the buffer's full size as its length, so that case
    // is refused along with a plain failure.
    if (length == 0 || length >= sizeof path)
        return "";
    std::string folder(path, length);
    return folder.substr(0, folder.rfind('\\'));
}

std::string FolderOf(int csidl)
{
    char path[MAX_PATH];
    // Compared with S_OK and not with SUCCEEDED, because S_FALSE is a success code that stands for
    // a folder that does not exist.
    if (SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path) != S_OK)
        return "";
    return path;
}

std::string ReadRegistryString(HKEY root, const char *subKey, const char *valueName)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return MISSING;
    char data[1024];
    // At most 1023 bytes are accepted; a longer value makes the query fail and reads as MISSING.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, valueName, NULL, &type, (BYTE *)data, &size);
    // Closed before the status is looked at, so that every return below leaves no key open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return MISSING;
    // The type is checked before the bytes are taken as text, so a REG_EXPAND_SZ value shows up as
    // a type and never as its text.
    if (type != REG_SZ)
        return "<type " + std::to_string(type) + ">";
    /* the stored length counts the terminating zero */
    if (size == 0 || data[size - 1] != '\0')
        return "<unterminated>";
    // Built from the stored length, not up to the first zero: "abc" is stored as 4 bytes and gives
    // 3 characters, and a zero inside the data would stay visible in a comparison.
    return std::string(data, size - 1);
}

std::string ReadRegistryDword(HKEY root, const char *subKey, const char *valueName)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return MISSING;
    BYTE data[16];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, valueName, NULL, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return MISSING;
    // Type and size must both fit, since the registry does not tie one to the other. Four bytes of
    // REG_BINARY (type 3) give "<type 3, 4 bytes>".
    if (type != REG_DWORD || size != sizeof(DWORD))
        return "<type " + std::to_string(type) + ", " + std::to_string(size) + " bytes>";
    DWORD value;
    // Copied out because a byte array need not be aligned for a DWORD.
    memcpy(&value, data, sizeof value);
    return std::to_string(value);
}

std::vector<std::string> RegistryValueNames(HKEY root, const char *subKey)
{
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; i++) {
        char name[256];
        // The length is the buffer's size on the way in and the name's length on the way out, so
        // it has to be set again for each value.
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

bool RegistryKeyExists(HKEY root, const char *subKey)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

Registration ReadRegistration()
{
    const HKEY machine = HKEY_LOCAL_MACHINE;
    // The bool members start without a value, so a new one must be assigned below before the
    // result is returned.
    Registration r;
    r.uninstallKey = RegistryKeyExists(machine, UNINSTALL_KEY);
    r.uninstallValues = RegistryValueNames(machine, UNINSTALL_KEY);
    // The registry promises no order for its values; sorting lets a test compare the names with a
    // fixed list.
    std::sort(r.uninstallValues.begin(), r.uninstallValues.end());
    r.uninstallCommand = ReadRegistryString(machine, UNINSTALL_KEY, UNINSTALL_COMMAND_VALUE);
    r.displayName = ReadRegistryString(machine, UNINSTALL_KEY, DISPLAY_NAME_VALUE);
    r.displayVersion = ReadRegistryString(machine, UNINSTALL_KEY, DISPLAY_VERSION_VALUE);
    r.publisher = ReadRegistryString(machine, UNINSTALL_KEY, PUBLISHER_VALUE);
    r.displayIcon = ReadRegistryString(machine, UNINSTALL_KEY, DISPLAY_ICON_VALUE);
    r.installLocation = ReadRegistryString(machine, UNINSTALL_KEY, INSTALL_LOCATION_VALUE);
    r.estimatedSize = ReadRegistryDword(machine, UNINSTALL_KEY, ESTIMATED_SIZE_VALUE);
    r.noModify = ReadRegistryDword(machine, UNINSTALL_KEY, NO_MODIFY_VALUE);
    r.noRepair = ReadRegistryDword(machine, UNINSTALL_KEY, NO_REPAIR_VALUE);
    r.extensionKey = RegistryKeyExists(machine, DOCUMENT_EXTENSION_KEY);
    r.documentType = ReadRegistryString(machine, DOCUMENT_EXTENSION_KEY, NULL);
    for (const char *key : {DOCUMENT_TYPE_KEY, DOCUMENT_ICON_KEY, DOCUMENT_SHELL_KEY,
                            DOCUMENT_OPEN_KEY, DOCUMENT_OPEN_COMMAND_KEY})
        if (RegistryKeyExists(machine, key))
            r.typeKeys.push_back(key);
    r.typeDisplayName = ReadRegistryString(machine, DOCUMENT_TYPE_KEY, NULL);
    r.documentIcon = ReadRegistryString(machine, DOCUMENT_ICON_KEY, NULL);
    r.openCommand = ReadRegistryString(machine, DOCUMENT_OPEN_COMMAND_KEY, NULL);
    r.firstRunKey = RegistryKeyExists(HKEY_CURRENT_USER, FIRST_RUN_KEY);
    r.firstRun = ReadRegistryString(HKEY_CURRENT_USER, FIRST_RUN_KEY, FIRST_RUN_VALUE);
    return r;
}

// The first-run key is left out, as it lies below HKEY_CURRENT_USER.
std::string MachineKeysOf(const Registration &registration)
{
    std::string keys;
    if (registration.uninstallKey)
        keys += UNINSTALL_KEY "\n";
    if (registration.extensionKey)
        keys += DOCUMENT_EXTENSION_KEY "\n";
    for (const std::string &key : registration.typeKeys)
        keys += key + "\n";
    return keys;
}

// The result starts as not loaded with empty texts, and each step that fails leaves its part that
// way. A link can therefore be loaded and still have an empty target.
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
        // IPersistFile takes UTF-16 paths, so the ANSI path is converted first.
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH);
        if (PathExists(linkPath) && SUCCEEDED(file->Load(widePath, STGM_READ))) {
            char text[MAX_PATH];
            memset(text, '#', sizeof text);
            // GetPath answers S_FALSE when the link holds no path, which SUCCEEDED would let
            // through; hence the exact comparison.
            if (link->GetPath(text, MAX_PATH, NULL, 0) == S_OK)
                result.target = text;
            memset(text, '#', sizeof text);
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
                result.workingFolder = text;
            result.loaded = true;
        }
        // QueryInterface added a reference of its own, so both interfaces are released, this one
        // only when it was obtained.
        file->Release();
    }
    link->Release();
    return result;
}

// Walks the tree depth first with two paths side by side: folder opens things on disk, relative
// builds the keys. For "C:\T" and "", a folder Sub gets the key "Sub\" and the call below it
// receives "C:\T\Sub" and "Sub\", so its file a.txt is stored as "Sub\a.txt".
static void ListBelow(const std::string &folder, const std::string &relative,
                      std::map<std::string, TreeEntry> &tree)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched adds nothing, so a missing folder lists the same as an
    // empty one.
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Following "." would search the same folder again without end, and ".." would leave the
        // tree.
        if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, ".."))
            continue;
        std::string name = relative + found.cFileName;
        std::string path = folder + "\\" + found.cFileName;
        TreeEntry entry = {found.dwFileAttributes, found.ftLastWriteTime, ""};
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Stored before going down, so that a folder with nothing in it is listed too.
            tree[name + "\\"] = entry;
            ListBelow(path, name + "\\", tree);
            continue;
        }
        // Other handles may only be reading: a file that another process holds open for writing
        // fails here and is listed as unreadable.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            entry.bytes = "<unreadable>";
        } else {
            char buffer[4096];
            DWORD got;
            // A successful read of zero bytes marks the end of the file.
            while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0)
                entry.bytes.append(buffer, got);
            CloseHandle(file);
        }
        tree[name] = entry;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool operator==(const TreeEntry &a, const TreeEntry &b)
{
    return a.attributes == b.attributes && a.bytes == b.bytes;
}

std::map<std::string, TreeEntry> ListTree(const std::string &folder)
{
    std::map<std::string, TreeEntry> tree;
    ListBelow(folder, "", tree);
    return tree;
}

std::vector<std::string> TreeNames(const std::string &folder)
{
    std::vector<std::string> names;
    // The map sorts by path, so the order does not depend on the file system, and a folder comes
    // before its contents because its name is the start of theirs.
    for (const auto &entry : ListTree(folder))
        names.push_back(entry.first);
    return names;
}

// EnumWindows hands its callback a single LPARAM; this carries the process asked for in and the
// windows found out.
struct DialogSearch {
    DWORD processId;
    std::vector<HWND> dialogs;
};

static BOOL CALLBACK CollectDialog(HWND window, LPARAM context)
{
    DialogSearch *search = (DialogSearch *)context;
    char className[16];
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // "#32770" is the system's window class for dialogs, message boxes included. A longer class
    // name is cut to 15 characters and so cannot match it.
    if ((!search->processId || owner == search->processId) &&
        GetClassNameA(window, className, sizeof className) && !strcmp(className, "#32770"))
        search->dialogs.push_back(window);
    // Returning FALSE would end the enumeration at this window.
    return TRUE;
}

std::vector<HWND> DialogWindows(DWORD processId)
{
    DialogSearch search = {processId, {}};
    EnumWindows(CollectDialog, (LPARAM)&search);
    return search.dialogs;
}

std::string ServerText(HWND window)
{
    char text[4096];
    // Leaves an empty text when the window is gone or has none.
    text[0] = '\0';
    GetWindowTextA(window, text, sizeof text);
    return text;
}

static BOOL CALLBACK CollectChild(HWND window, LPARAM context)
{
    ((std::vector<HWND> *)context)->push_back(window);
    return TRUE;
}

ShownBox ReadMessageBox(HWND box)
{
    ShownBox seen;
    seen.caption = ServerText(box);
    std::vector<HWND> children;
    EnumChildWindows(box, CollectChild, (LPARAM)&children);
    // Looked up before the loop, because its presence decides whether static controls count as
    // text below.
    HWND textControl = GetDlgItem(box, MESSAGE_BOX_TEXT_ID);
    if (textControl)
        seen.text = ServerText(textControl);
    for (HWND child : children) {
        // EnumChildWindows also reports the children of children; only direct, visible ones belong
        // to the box.
        if (GetParent(child) != box || !IsWindowVisible(child))
            continue;
        // Starts empty, so that a child that has closed in the meantime matches neither class.
        char className[16] = "";
        GetClassNameA(child, className, sizeof className);
        if (!strcmp(className, "Button")) {
            seen.buttons.push_back(ServerText(child));
        } else if (!textControl && !strcmp(className, "Static")) {
            // Reached only without a message box's text control. Statics "Copying" and "50%" are
            // joined as two lines, and an empty one, such as an icon's, adds no blank line.
            std::string text = ServerText(child);
            if (!text.empty())
                seen.text += (seen.text.empty() ? "" : "\n") + text;
        }
    }
    return seen;
}
