/* The system-file check: versions of present files and the runtime installer. */
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/payload.h"
#include "paths/paths.h"

/* what follows the quoted program path on the runtime installer's command line */
#define RUNTIME_INSTALLER_ARGUMENTS " " RUNTIME_INSTALLER_SWITCH

typedef DWORD(WINAPI *VersionSizeFunction)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI *VersionInfoFunction)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *VersionQueryFunction)(LPCVOID, LPCSTR, LPVOID *, PUINT);

/* A function of module; the detour through void (*)(void) matches any function type. */
static void (*FindFunction(HMODULE module, const char *name))(void)
{
    return (void (*)(void))GetProcAddress(module, name);
}

/* The fixed version block of fileName, read through the version functions of library. */
static FileVersion ReadVersionWith(HMODULE library, const char *fileName)
{
    FileVersion version = {0, 0};
    VersionSizeFunction getSize =
        (VersionSizeFunction)FindFunction(library, "GetFileVersionInfoSizeA");
    VersionInfoFunction getInfo =
        (VersionInfoFunction)FindFunction(library, "GetFileVersionInfoA");
    VersionQueryFunction query = (VersionQueryFunction)FindFunction(library, "VerQueryValueA");
    if (!getSize || !getInfo || !query)
        return version;

    DWORD handle = 0;
    DWORD size = getSize(fileName, &handle);
    if (size < sizeof(VS_FIXEDFILEINFO))
        return version;
    void *buffer = malloc(size);
    if (!buffer)
        return version;
    /* a file whose information cannot be read (gone, locked, damaged) has no version: the
       buffer holds nothing of it then */
    VS_FIXEDFILEINFO *block = NULL;
    UINT length = 0;
    if (getInfo(fileName, handle, size, buffer) &&
        query(buffer, "\\", (LPVOID *)&block, &length) && block &&
        length == sizeof(VS_FIXEDFILEINFO)) {
        version.versionMS = block->dwFileVersionMS;
        version.versionLS = block->dwFileVersionLS;
    }
    free(buffer);
    return version;
}

FileVersion ReadFileVersion(const char *fileName)
{
    FileVersion version = {0, 0};
    /* by full path from the system directory: never a planted copy beside the setup */
    char libraryPath[MAX_PATH];
    UINT length = GetSystemDirectoryA(libraryPath, sizeof libraryPath);
    if (length == 0 || length >= sizeof libraryPath ||
        !AppendPathName(libraryPath, "version.dll"))
        return version;
    HMODULE library = LoadLibraryA(libraryPath);
    if (!library)
        return version;
    version = ReadVersionWith(library, fileName);
    FreeLibrary(library);
    return version;
}

int IsInstalledOlder(const char *fileName, const FileVersion *version)
{
    FileVersion present = ReadFileVersion(fileName);
    if (present.versionMS != version->versionMS)
        return present.versionMS < version->versionMS;
    return present.versionLS < version->versionLS;
}

/*
 * Starts the runtime installer beside the setup by its full path, its command line quoted,
 * hidden and without waiting. Returns 1 when it started. The wide forms, here alone: the
 * setup's folder (a downloads folder under any user name) may have characters that the ANSI
 * code page cannot spell, and an ANSI path would name a file that is not there.
 */
static int StartRuntimeInstaller(void)
{
    static const WCHAR name[] = L"" RUNTIME_INSTALLER_FILE_NAME;
    WCHAR program[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    while (length > 0 && program[length - 1] != L'\\')
        length--;
    if (length == 0 || length + sizeof name / sizeof name[0] > MAX_PATH)
        return 0;
    memcpy(program + length, name, sizeof name);
    /* quoted, so that blanks in the folder cannot make another program run */
    WCHAR command[MAX_PATH + sizeof RUNTIME_INSTALLER_ARGUMENTS + 2];
    if (!QuoteCommandPath(command, sizeof command / sizeof command[0], program,
                          L"" RUNTIME_INSTALLER_ARGUMENTS))
        return 0;
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(program, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

/* The runtime path of an entry without data: at most once per process. */
static void TakeRuntimePath(void)
{
    if (setupState.runtimePrompt != 0)
        return;
    setupState.runtimePrompt = IDYES;
    if (StartRuntimeInstaller())
        return;
    setupState.skipFirstRun = 1;
    setupState.runtimePrompt =
        Prompt(MB_YESNOCANCEL | MB_ICONQUESTION, RUNTIME_DOWNLOAD_QUESTION,
               RUNTIME_DOWNLOAD_URL);
    if (setupState.runtimePrompt == IDYES)
        ShellExecuteA(NULL, NULL, RUNTIME_DOWNLOAD_URL, NULL, NULL, SW_SHOWNORMAL);
}

int FinishedByVersionCheck(const char *name, const EntryRecord *record)
{
    FileVersion version = {record->versionMS, record->versionLS};
    if (!IsInstalledOlder(name, &version))
        return 1;
    if (record->storedSize != 0)
        return 0;
    TakeRuntimePath();
    return 1;
}
