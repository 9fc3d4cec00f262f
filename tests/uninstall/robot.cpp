/* The uninstaller's robot: finds the boxes of the uninstaller's processes and presses buttons. */
#include <string.h>

#include <stdio.h>

#include "product/identity.h"
#include "tests/uninstall/robot.h"

namespace {

/* A box waits at most this long to come, a run at most this long to end (milliseconds). */
const DWORD BOX_WAIT = 15000;
const DWORD END_WAIT = 15000;

struct BoxSearch {
    DWORD startedProcess;
    std::string tempFolder; /* the started process's copy runs from here */
    HWND found;
};

bool StartsWithFolder(const std::string &path, const std::string &folder)
{
    return path.size() > folder.size() && path[folder.size()] == '\\' &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), (int)folder.size(),
                          folder.c_str(), (int)folder.size()) == CSTR_EQUAL;
}

/* A box of the started process, or of a process whose program lies in the run's temp folder. */
bool IsRunsProcess(DWORD process, const BoxSearch &search)
{
    if (process == search.startedProcess)
        return true;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle)
        return false;
    char image[MAX_PATH];
    DWORD size = sizeof image;
    bool ours = QueryFullProcessImageNameA(handle, 0, image, &size) &&
                StartsWithFolder(image, search.tempFolder);
    CloseHandle(handle);
    return ours;
}

BOOL CALLBACK FindBox(HWND window, LPARAM parameter)
{
    BoxSearch *search = (BoxSearch *)parameter;
    char className[16];
    char caption[64];
    if (!IsWindowVisible(window) || !GetClassNameA(window, className, sizeof className) ||
        strcmp(className, "#32770") != 0)
        return TRUE;
    GetWindowTextA(window, caption, sizeof caption);
    if (strcmp(caption, SETUP_CAPTION) != 0)
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!IsRunsProcess(process, *search))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND WaitForBox(BoxSearch &search)
{
    for (DWORD waited = 0; waited < BOX_WAIT; waited += 50) {
        search.found = NULL;
        EnumWindows(FindBox, (LPARAM)&search);
        if (search.found)
            return search.found;
        Sleep(50);
    }
    return NULL;
}

UninstallBox ReadBox(HWND box)
{
    UninstallBox seen;
    char text[4096];
    text[0] = '\0';
    /* a message box keeps its text in the static control 0xFFFF */
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.text = text;
    seen.yesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO) && !GetDlgItem(box, IDOK);
    seen.okOnly = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDNO);
    return seen;
}

void Press(HWND box, int button)
{
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 (LPARAM)GetDlgItem(box, button));
}

bool IsEmptyFolder(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    bool empty = true;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            empty = false;
    } while (empty && FindNextFileA(search, &found));
    FindClose(search);
    return empty;
}

/* A new empty folder below the temporary folder for one run; "" when none can be made. */
std::string MakeRunFolder()
{
    static unsigned counter;
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return std::string();
    for (;;) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%sarbolix-uninstall-run-%lu-%u", temp,
                 (unsigned long)GetCurrentProcessId(), counter++);
        if (CreateDirectoryA(path, NULL))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

/* The run's folder and the files in it (a copy that was left behind). */
void RemoveRunFolder(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string path = folder + "\\" + found.cFileName;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

/* Sets TMP and TEMP for the processes this one starts; returns the earlier values. */
std::string SwapVariable(const char *name, const std::string &value, bool *had)
{
    char earlier[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, earlier, sizeof earlier);
    *had = length > 0 && length < sizeof earlier;
    SetEnvironmentVariableA(name, value.c_str());
    return *had ? std::string(earlier) : std::string();
}

void RestoreVariable(const char *name, const std::string &value, bool had)
{
    SetEnvironmentVariableA(name, had ? value.c_str() : NULL);
}

void Walk(const std::string &folder, const std::string &relative,
          std::map<std::string, std::string> &tree)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, ".."))
            continue;
        std::string name = relative + found.cFileName;
        std::string path = folder + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[name + "\\"] = "";
            Walk(path, name + "\\", tree);
            continue;
        }
        std::string content = std::to_string(found.dwFileAttributes) + ":";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            content += "<unreadable>";
        } else {
            char buffer[4096];
            DWORD got;
            while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0)
                content.append(buffer, got);
            CloseHandle(file);
        }
        tree[name] = content;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

} // namespace

std::map<std::string, std::string> FolderTree(const std::string &folder)
{
    std::map<std::string, std::string> tree;
    Walk(folder, "", tree);
    return tree;
}

UninstallRun RunUninstaller(const std::string &commandLine, int answer, bool tempMissing)
{
    UninstallRun run = {false, {}, false, false};
    BoxSearch search = {0, MakeRunFolder(), NULL};
    std::string named = tempMissing ? search.tempFolder + "\\missing" : search.tempFolder;

    bool hadTmp, hadTemp;
    std::string tmp = SwapVariable("TMP", named, &hadTmp);
    std::string temp = SwapVariable("TEMP", named, &hadTemp);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    run.started = CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                                 &process) != 0;
    RestoreVariable("TMP", tmp, hadTmp);
    RestoreVariable("TEMP", temp, hadTemp);
    if (!run.started) {
        RemoveRunFolder(search.tempFolder);
        return run;
    }
    search.startedProcess = process.dwProcessId;

    HWND box = WaitForBox(search);
    if (box) {
        run.boxes.push_back(ReadBox(box));
        Press(box, answer);
        if (answer == IDYES) {
            /* the closing message; wait until the question has gone first */
            for (DWORD waited = 0; IsWindow(box) && waited < BOX_WAIT; waited += 20)
                Sleep(20);
            HWND closing = WaitForBox(search);
            if (closing) {
                run.boxes.push_back(ReadBox(closing));
                Press(closing, IDOK);
            }
        }
    }
    run.exited = WaitForSingleObject(process.hProcess, END_WAIT) == WAIT_OBJECT_0;
    if (!run.exited)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    /* the temporary copy deletes itself once it has ended */
    DWORD waited = 0;
    while (!IsEmptyFolder(search.tempFolder) && waited < END_WAIT) {
        Sleep(50);
        waited += 50;
    }
    run.copyLeft = !IsEmptyFolder(search.tempFolder);
    RemoveRunFolder(search.tempFolder);
    return run;
}
