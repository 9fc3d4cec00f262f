/*
 * Runs the real Uninstall.exe from a prepared install folder and answers its message boxes,
 * as a user at the screen would.
 */
#ifndef ARBOLIX_TESTS_UNINSTALL_ROBOT_H
#define ARBOLIX_TESTS_UNINSTALL_ROBOT_H

#include <windows.h>

#include <string>
#include <vector>

/* One message box that the uninstaller showed: its text and which buttons it had. */
struct UninstallBox {
    std::string text;
    bool yesNo;  /* Yes and No buttons */
    bool okOnly; /* one OK button */
};

/* What a run showed and left. */
struct UninstallRun {
    bool started;
    std::vector<UninstallBox> boxes;
    bool exited;        /* the started process ended in time */
    bool copyLeft;      /* something was left in the run's temporary folder */
};

/*
 * Starts commandLine (the registered form: the quoted program path) with its temporary
 * folder set to a fresh folder of its own, answers the question with answer (IDYES or
 * IDNO) and the closing message with OK, and waits a bounded time until the started process
 * and its temporary copy are gone. A box that does not come within the wait ends the run.
 * With tempMissing the temporary folder named to the process does not exist; with
 * inheritHandles the process inherits this one's inheritable handles.
 */
UninstallRun RunUninstaller(const std::string &commandLine, int answer, bool tempMissing = false,
                            bool inheritHandles = false);

#endif
