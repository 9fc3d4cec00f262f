/*
 * Stands in for a program that the setup starts (the installed application, the runtime
 * installer, a web address handler): appends the command line it was started with and a line
 * feed to the file that ARBOLIX_START_RECORD names or, without that variable, to
 * "<its own path>.started", so that a test can see what was started, how often and which copy.
 */
#include <windows.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ARBOLIX_START_RECORD", path, sizeof path);
    if (length == 0) {
        length = GetModuleFileNameA(NULL, path, sizeof path);
        if (length == 0 || length + sizeof ".started" > sizeof path)
            return 1;
        strcpy(path + length, ".started");
    } else if (length >= sizeof path) {
        return 1;
    }
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const char *commandLine = GetCommandLineA();
    DWORD written = 0;
    WriteFile(file, commandLine, (DWORD)strlen(commandLine), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
    return 0;
}
