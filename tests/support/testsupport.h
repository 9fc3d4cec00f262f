/* What the unit tests share: the scripted Prompt, temporary folders and whole-file access. */
#ifndef ARBOLIX_TESTS_TESTSUPPORT_H
#define ARBOLIX_TESTS_TESTSUPPORT_H

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

/*
 * The scripted Prompt (library testsupport; tests of the real message box link only
 * testfiles). One call of it: its style and its formatted text.
 */
struct PromptCall {
    UINT style;
    std::string text;
};

/* The answers the next Prompt calls return, in order; once they are used up, IDCANCEL. */
void ScriptPrompts(std::initializer_list<int> answers);
/* Every Prompt call since the last ScriptPrompts or ResetPrompts. */
const std::vector<PromptCall> &PromptCalls();
void ResetPrompts();

/*
 * The test programs' allocator (allocations.cpp): malloc and free of all their code, the
 * shipped code's and zlib's included, wrapped at link time. While armed, the wrapper counts
 * the malloc calls, makes the failAt-th return NULL (0: none) and keeps track of the blocks
 * that are not freed. Allocations made before arming are not watched.
 */
struct AllocationCount {
    int calls;         /* malloc calls while armed */
    int failed;        /* of them, how many were made to fail */
    int unfreed;       /* blocks allocated while armed and not freed */
    int untracked;     /* blocks beyond what the wrapper can keep track of (a test fault) */
    size_t liveBytes;  /* bytes of the unfreed blocks */
    size_t peakBytes;  /* the most bytes alive at once while armed */
};
void ArmAllocations(int failAt);
AllocationCount DisarmAllocations();
/* While paused (non-zero), calls are neither counted nor failed: the tests' own bookkeeping. */
void PauseAllocations(int paused);

/* setupState back to zero, as at process start. */
void ResetSetupState();

/*
 * A new empty folder below the temporary folder, named after tag, whose path has no
 * trailing backslash. Removed with RemoveTree.
 */
std::string MakeTempFolder(const char *tag);
/* Deletes path and everything below it, read-only files included. */
void RemoveTree(const std::string &path);

/*
 * text with every placeholder replaced by value; what value brings in is not searched again.
 * The tests' one way to fill placeholders into expected texts and fixtures.
 */
std::string Filled(const std::string &text, const std::string &placeholder,
                   const std::string &value);

/* The whole file as bytes; "<missing>" when it cannot be opened. */
std::string ReadWholeFile(const std::string &path);
/* Writes bytes as they are (binary); returns false when the file cannot be written. */
bool WriteWholeFile(const std::string &path, const std::string &bytes);
/* True when the path exists (file or folder). */
bool PathExists(const std::string &path);

/*
 * Waits (up to 30 s each) for every running process started from exePath to end; the number
 * found, or -1 when the processes cannot be listed.
 */
int WaitForProcessesOf(const std::string &exePath);

#endif
