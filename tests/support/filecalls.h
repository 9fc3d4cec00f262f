/*
 * Counting a test program's CreateFileA and GetFileAttributesA calls (filecalls.cpp, library
 * filecalls). A program that links it has both imports wrapped at link time (-Wl,--wrap), so
 * that every call of its code, the shipped code's included, goes through the counter to the
 * real function. A count, not a time: it holds on every machine.
 */
#ifndef ARBOLIX_TESTS_FILECALLS_H
#define ARBOLIX_TESTS_FILECALLS_H

struct FileCallCount {
    int createFile;
    int getAttributes;
};

/* Counts from zero until StopCountingFileCalls. */
void StartCountingFileCalls(void);

/* The calls since StartCountingFileCalls; counting stops. */
FileCallCount StopCountingFileCalls(void);

#endif
