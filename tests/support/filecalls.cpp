/* The counter behind the wrapped CreateFileA and GetFileAttributesA imports (filecalls.h). */
#include <windows.h>

#include "tests/support/filecalls.h"

#ifdef _WIN64
// The linker's wrapping acts on the import pointer __imp_CreateFileA, so "real" gives
// __real___imp_CreateFileA and "wrap" gives __wrap___imp_CreateFileA. The byte count serves the
// 32-bit names alone.
#define WRAPPED_IMPORT(kind, name, bytes) "__" kind "___imp_" name
#else
/* the linker wraps the name without the leading underscore of 32-bit symbols */
#define WRAPPED_IMPORT(kind, name, bytes) "___" kind "__imp__" name "@" bytes
#endif

typedef HANDLE(WINAPI *CreateFileFunction)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
typedef DWORD(WINAPI *GetAttributesFunction)(LPCSTR);

// Declared ahead because the wrapped pointer below is initialised with its address.
static HANDLE WINAPI CountedCreateFile(LPCSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile);
static DWORD WINAPI CountedGetAttributes(LPCSTR name);

extern "C" {
// The wrapped symbols are pointers to functions, not functions, so both sides are declared as
// variables of the pointer types.
extern CreateFileFunction realCreateFile __asm__(WRAPPED_IMPORT("real", "CreateFileA", "28"));
extern GetAttributesFunction realGetAttributes __asm__(
    WRAPPED_IMPORT("real", "GetFileAttributesA", "4"));
CreateFileFunction wrappedCreateFile __asm__(WRAPPED_IMPORT("wrap", "CreateFileA", "28")) =
    CountedCreateFile;
GetAttributesFunction wrappedGetAttributes __asm__(
    WRAPPED_IMPORT("wrap", "GetFileAttributesA", "4")) = CountedGetAttributes;
}

static int counting;
static FileCallCount counted;

static HANDLE WINAPI CountedCreateFile(LPCSTR name, DWORD access, DWORD share,
                                       LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile)
{
    // Counted before the call is passed on, so an open that fails counts too; arguments and result
    // go through unchanged.
    if (counting)
        counted.createFile++;
    return realCreateFile(name, access, share, security, disposition, flags, templateFile);
}

static DWORD WINAPI CountedGetAttributes(LPCSTR name)
{
    if (counting)
        counted.getAttributes++;
    return realGetAttributes(name);
}

void StartCountingFileCalls(void)
{
    // Both counts are cleared before counting is switched on, so nothing from an earlier run
    // remains.
    counted.createFile = 0;
    counted.getAttributes = 0;
    counting = 1;
}

FileCallCount StopCountingFileCalls(void)
{
    counting = 0;
    return counted;
}

std::vector<std::string> DeepTreeFiles(void)
{
    std::vector<std::string> files;
    // Each branch starts a new path, and each level lengthens it: Branch0\Level1, then
    // Branch0\Level1\Level2. The branch folder itself gets no file, so 2 branches of 5 levels with
    // 4 files give 40 names, from Branch0\Level1\file0.txt on.
    for (int branch = 0; branch < DEEP_BRANCHES; branch++) {
        std::string folder = "Branch" + std::to_string(branch);
        for (int level = 1; level <= DEEP_LEVELS; level++) {
            folder += "\\Level" + std::to_string(level);
            for (int file = 0; file < DEEP_FILES_PER_FOLDER; file++)
                files.push_back(folder + "\\file" + std::to_string(file) + ".txt");
        }
    }
    return files;
}
