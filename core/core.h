/*
 * The shared state and helpers that every layer above uses: the one state record, Prompt,
 * the status line and the wait cursor, the run's clocks. The lowest layer of the setup: it
 * includes nothing but the product's identity, so that the mechanisms (paths, log, shell)
 * and the install phases can all call it.
 */
#ifndef ARBOLIX_CORE_CORE_H
#define ARBOLIX_CORE_CORE_H

#include <windows.h>
#include <stdio.h>

#include "core/identity.h"

/* Process-wide state, one instance (setupState), zero at start, alive for the whole process. */
struct SetupState {
    HINSTANCE instance;         /* the module that holds the dialogs and the payload */
    HWND mainDialog;            /* the main setup dialog */
    HWND statusLine;            /* the progress dialog's status control, only during a run */
    char installFolder[MAX_PATH]; /* the folder box's text; in an install run, its normal form */
    FILE *log;                  /* the open uninstall log stream, or none */
    int skipFirstRun;           /* 1 once the runtime installer could not be started */
    int runtimePrompt;          /* non-zero once the runtime path has run in this process */
};

extern SetupState setupState;

/*
 * Formats the message (at most 2047 characters are kept, always terminated) and shows it in
 * a message box with the caption "Arbolix Setup" and the style unchanged, owned by the
 * thread's active window or else by the last active pop-up of the main dialog.
 * Returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO), or 0 when no box could be shown.
 */
int Prompt(UINT style, const char *format, ...);

/*
 * Sets the system wait cursor; the previous cursor is neither saved nor restored. The cursor
 * changes only while messages are processed, so once set it is not set again until
 * ForgetWaitCursor.
 */
void SetWaitCursor(void);

/*
 * Called when messages may have replaced the wait cursor (a message box's loop, the main
 * dialog's messages after a run): the next SetWaitCursor sets it again.
 */
void ForgetWaitCursor(void);

/*
 * Puts "Installing <name>..." into the status line (a name that does not fit the
 * 312-character line is cut) and sets the wait cursor.
 */
void ShowProgress(const char *name);

/*
 * ShowProgress for an entry of expandedSize bytes: a large one is painted on the screen at
 * once, so that its name stands while it is expanded and written.
 */
void ShowEntryProgress(const char *name, DWORD expandedSize);

/*
 * A bench build (ARBOLIX_RUN_CLOCKS) notes the time at named steps of an install run and
 * writes them out at its end; in every other build the steps compile to nothing. Between
 * RUN_ENTRY_CLOCKS_BEGIN and RUN_ENTRY_CLOCKS_END, RUN_ENTRY_CLOCK adds the time since the
 * step before to its step's sum, so that the steps of all entries add up to the phase.
 */
#ifdef ARBOLIX_RUN_CLOCKS
void BeginRunClocks(void);
void NoteRunClock(const char *step);
void BeginEntryClocks(void);
void NoteEntryClock(const char *step);
void EndEntryClocks(void);
void WriteRunClocks(void);
#define RUN_CLOCKS_BEGIN() BeginRunClocks()
#define RUN_CLOCK(step) NoteRunClock(step)
#define RUN_ENTRY_CLOCKS_BEGIN() BeginEntryClocks()
#define RUN_ENTRY_CLOCK(step) NoteEntryClock(step)
#define RUN_ENTRY_CLOCKS_END() EndEntryClocks()
#define RUN_CLOCKS_WRITE() WriteRunClocks()
#else
#define RUN_CLOCKS_BEGIN() ((void)0)
#define RUN_CLOCK(step) ((void)0)
#define RUN_ENTRY_CLOCKS_BEGIN() ((void)0)
#define RUN_ENTRY_CLOCK(step) ((void)0)
#define RUN_ENTRY_CLOCKS_END() ((void)0)
#define RUN_CLOCKS_WRITE() ((void)0)
#endif

#endif
