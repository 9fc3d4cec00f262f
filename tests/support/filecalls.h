/*
 * Counting a test program's CreateFileA and GetFileAttributesA calls (filecalls.cpp, library
 * filecalls). A program that links it has both imports wrapped at link time (-Wl,--wrap), so
 * that every call of its code, the shipped code's included, goes through the counter to the
 * real function. A count, not a time: it holds on every machine.
 */
#ifndef ARBOLIX_TESTS_FILECALLS_H
#define ARBOLIX_TESTS_FILECALLS_H

#include <string>
#include <vector>

struct FileCallCount {
    int createFile;
    int getAttributes;
};

/* Counts from zero until StopCountingFileCalls. */
void StartCountingFileCalls(void);

/* The calls since StartCountingFileCalls; counting stops. */
FileCallCount StopCountingFileCalls(void);

/*
 * The tree the count tests install and remove: DEEP_BRANCHES folders below the install folder,
 * each with a chain of DEEP_LEVELS folders inside it, and DEEP_FILES_PER_FOLDER files in each
 * folder of a chain; DEEP_FOLDERS folders and DEEP_FILES files in all.
 */
#define DEEP_BRANCHES 2
#define DEEP_LEVELS 5
#define DEEP_FILES_PER_FOLDER 4
#define DEEP_FOLDERS (DEEP_BRANCHES * (DEEP_LEVELS + 1))
#define DEEP_FILES (DEEP_BRANCHES * DEEP_LEVELS * DEEP_FILES_PER_FOLDER)

/*
 * The tree's files by their names below the install folder, in the order in which a payload
 * lists them: a branch's Level1 with its files, then Level1\Level2 with its files, and so on.
 */
std::vector<std::string> DeepTreeFiles(void);

#endif
