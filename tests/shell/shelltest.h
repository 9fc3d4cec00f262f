/* What the shell tests share: COM on the test thread and the machine's shell folders. */
#ifndef ARBOLIX_TESTS_SHELL_SHELLTEST_H
#define ARBOLIX_TESTS_SHELL_SHELLTEST_H

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

/*
 * Every case runs in a single-threaded apartment with setupState as at process start, and
 * with a temporary folder of its own (sandbox) when a fixture gives its tag.
 */
class ShellTest : public SetupStateTest {
protected:
    explicit ShellTest(const char *folderTag = NULL) : SetupStateTest(folderTag) {}
    void SetUp() override;
    void TearDown() override;
};

/* Stores data as REG_SZ below HKEY_LOCAL_MACHINE, creating the key. */
void PutMachineString(const char *subKey, const char *valueName, const char *data);
/* Deletes subKey below HKEY_LOCAL_MACHINE with everything below it. */
void DeleteMachineKey(const char *subKey);

/*
 * Points a machine shell folder ("Common Programs", "Common Desktop") of the User Shell
 * Folders key elsewhere and returns what it was; RestoreMachineShellFolder puts it back.
 */
std::string RedirectMachineShellFolder(const char *name, const std::string &folder);
void RestoreMachineShellFolder(const char *name, const std::string &previous);


/* The lines of a text written through a text-mode stream, each ending in CR LF. */
std::string CrLfLines(std::initializer_list<std::string> lines);

#endif
