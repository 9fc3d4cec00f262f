/* Temporary folders and whole-file access on the real file system of the test prefix. */
#include <stdio.h>
#include <string.h>

#include <windows.h>
#include <tlhelp32.h>

#include "tests/support/testsupport.h"

// Gives tests real files to work on and takes them away again. A fixture with a tag gets a fresh
// folder in SetUp, and TearDown deletes it recursively. Around that stand whole-file reading and
// writing, placeholder filling, conversion between ANSI and UTF-16 paths, a check that a marker
// DLL does leave its marker, and a wait for started programs to end.
std::string MakeTempFolder(const char *tag)
{
    static unsigned counter;
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return std::string();
    // The path comes with a trailing backslash, which the format below would double: "C:\Temp\"
    // becomes "C:\Temp" here.
    if (temp[length - 1] == '\\')
        temp[length - 1] = '\0';
    /* process ids come back soon under Wine, and a program an earlier test started may
       still be at work in that test's folder; the start time keeps the names apart */
    static const unsigned long started = GetTickCount();
    for (;;) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\arbolix-%s-%lu-%lx-%u", temp, tag,
                 (unsigned long)GetCurrentProcessId(), started, counter++);
        if (CreateDirectoryA(path, NULL))
            return path;
        // Only a name already taken is worth another try with the next counter value; repeating
        // after another error could loop forever.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

void RemoveTree(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Windows refuses to delete read-only files and folders, so the attribute goes first; the copy
    // read above still tells which of the two this is.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                RemoveTree(path + "\\" + found.cFileName);
        } while (FindNextFileA(search, &found));
        // An open search holds the folder, so it has to be closed before the removal.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

void TempFolderTest::SetUp()
{
    if (!tag)
        return;
    sandbox = MakeTempFolder(tag);
    ASSERT_FALSE(sandbox.empty());
}

void TempFolderTest::TearDown()
{
    // Googletest calls TearDown even after a failed SetUp; sandbox is then empty, and RemoveTree
    // returns at once because no such path exists.
    if (tag)
        RemoveTree(sandbox);
}

std::string Filled(const std::string &text, const std::string &placeholder,
                   const std::string &value)
{
    std::string result;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(placeholder, from);
        if (at == std::string::npos)
            return result + text.substr(from);
        result += text.substr(from, at - from) + value;
        // The search goes on in text, never in result: filling "X-X" for X with "aX" gives "aX-aX"
        // and stops. The placeholder must not be empty, or the position would not advance.
        from = at + placeholder.size();
    }
}

std::string ReadWholeFile(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return MISSING;
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

bool WriteWholeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the close counts because buffered bytes may
    // reach the disk only then.
    return fclose(file) == 0 && ok;
}

bool PathExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WineSearchesForUxtheme(void)
{
    char overrides[512] = "";
    GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
    return strstr(overrides, "uxtheme=n,b") != NULL;
}

bool PlantedMarkerWorks(const std::string &plantedDll, const std::string &control)
{
    if (!CopyFileA(plantedDll.c_str(), control.c_str(), FALSE))
        return false;
    HMODULE loaded = LoadLibraryA(control.c_str());
    if (!loaded)
        return false;
    FreeLibrary(loaded);
    return PathExists(control + ".loaded");
}

std::wstring WidePath(const std::string &path)
{
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, NULL, 0);
    // The length includes the terminating zero; a failed conversion reports 0, and one character
    // then keeps the buffer usable.
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], (int)wide.size());
    // Drops that zero again: "ab" needs 3 characters and is cut back to 2.
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

std::string AnsiPath(const std::wstring &path)
{
    int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, NULL, 0, NULL, NULL);
    std::string ansi(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &ansi[0], (int)ansi.size(), NULL, NULL);
    ansi.resize(strlen(ansi.c_str()));
    return ansi;
}

// Works on one snapshot, so a process started later is not seen. The snapshot gives bare file
// names, which serve as a cheap first filter; the full image path then rules out programs of the
// same name in other folders.
int WaitForProcessesOf(const std::string &exePath)
{
    const char *fileName = strrchr(exePath.c_str(), '\\');
    fileName = fileName ? fileName + 1 : exePath.c_str();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int found = 0;
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, fileName) != 0)
            continue;
        // The wait needs SYNCHRONIZE and the path query the other right; a process that cannot be
        // opened is not counted.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (!process)
            continue;
        char image[MAX_PATH];
        DWORD size = sizeof image;
        if (QueryFullProcessImageNameA(process, 0, image, &size) &&
            lstrcmpiA(image, exePath.c_str()) == 0) {
            found++;
            // The outcome of the wait is not looked at, so the count tells how many were found,
            // not how many ended.
            WaitForSingleObject(process, 30000);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}
