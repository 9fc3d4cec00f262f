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
 * One uninstaller started and not yet waited for, for a case that does something while it
 * asks or removes: its process and the temporary folder of its own that its copy runs from.
 */
struct UninstallProcess {
    PROCESS_INFORMATION process;
    std::string tempFolder;
};

/*
 * Starts commandLine (the registered form: the quoted program path) with its temporary
 * folder set to a fresh folder of its own (with tempMissing, one that does not exist below
 * it), inheriting this process's inheritable handles with inheritHandles; false, with nothing
 * left, when it cannot be started.
 */
bool StartUninstaller(UninstallProcess &started, const std::string &commandLine,
                      bool tempMissing = false, bool inheritHandles = false);

/* The next visible box of the uninstaller or of its copy, within a bounded wait; or NULL. */
HWND WaitForUninstallBox(const UninstallProcess &started);

/* What a box shows, and a press of one of its buttons (posted, as a click). */
UninstallBox ReadUninstallBox(HWND box);
void PressUninstallBox(HWND box, int button);

/*
 * Waits a bounded time until the started process has ended and its temporary copy is gone:
 * true with its exit code in *exitCode (when not NULL) when the process ended; *copyLeft is
 * whether something stayed in its temporary folder. The process is stopped if it still runs,
 * and its handles and temporary folder are released. Safe to call twice.
 */
bool EndUninstaller(UninstallProcess &started, DWORD *exitCode = nullptr,
                    bool *copyLeft = nullptr);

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
