/* Stands in for the runtime installer: appends its command line to RuntimeSetup.log beside it. */
#include <windows.h>
#include <string.h>

// Builds the log's path from its own module path, then appends the unparsed command line and a
// newline, so repeated runs add to one log. Exit code 1 means the path or the log could not be
// had.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return 1;
    char *slash = strrchr(path, '\\');
    // sizeof counts the terminator: 18 bytes must fit from the backslash on.
    if (!slash || (size_t)(slash - path) + sizeof "\\RuntimeSetup.log" > sizeof path)
        return 1;
    strcpy(slash, "\\RuntimeSetup.log");
    HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return 1;
    const char *command = GetCommandLineA();
    DWORD written;
    WriteFile(log, command, (DWORD)strlen(command), &written, NULL);
    WriteFile(log, "\n", 1, &written, NULL);
    CloseHandle(log);
    return 0;
}
