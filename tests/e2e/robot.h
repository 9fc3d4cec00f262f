/*
 * The end-to-end robot: starts ArbolixSetup.exe under Wine, finds its windows, reads and sets
 * the main dialog's controls, presses its buttons and keys, answers every message box by a
 * rule (recording caption, text and buttons), records the progress dialog's status texts and
 * waits for the exit code. Case files (*_cases.cpp) build on it, one for each area of cases.
 */
#ifndef ARBOLIX_TESTS_E2E_ROBOT_H
#define ARBOLIX_TESTS_E2E_ROBOT_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "tests/support/testsupport.h"
#include "archive/write.h"

/* How long the robot waits for the setup to reach a state before it gives up. */
#define ROBOT_TIMEOUT_MS 30000

/* Answer a box whose text matches pattern ('*' any run of characters, '?' one) with button. */
struct SetupRun;
struct SeenBox;
struct BoxRule {
    std::string pattern;
    int button; /* IDYES, IDNO, IDCANCEL, IDOK, ... */
    /* called with the box before it is answered, when set (to look at it, move it, ...) */
    void (*before)(SetupRun &run, HWND box, const SeenBox &seen) = nullptr;
};

/*
 * One box (message box or other dialog of the setup) as the robot saw and answered it: what
 * it showed (ReadMessageBox) and what came of it.
 */
struct SeenBox : ShownBox {
    int pressed;                      /* the button id the robot pressed; 0 when no rule fit */
    bool progressShown;               /* a progress dialog of the setup existed meanwhile */
    std::string statusLine;           /* its status text then ("" without one) */
};

/* A running setup and everything the robot has seen of it. */
struct SetupRun {
    PROCESS_INFORMATION process;
    HWND mainDialog;
    std::vector<BoxRule> rules;           /* tried in order; the first that matches answers */
    std::vector<SeenBox> boxes;           /* every box, in the order they appeared */
    std::vector<std::string> statusTexts; /* successive distinct texts of the status line */
    int progressDialogs;                  /* progress dialogs seen (distinct windows) */
    HWND lastProgress;
    HWND answeredBox;                     /* the box answered last, until it is gone */
};

/* The setup under test (from the build), as a Windows path. */
std::string SetupProgramPath();

/*
 * Starts program as StartSetup does, without waiting for anything: false, with a message,
 * when it cannot be started.
 */
bool LaunchSetup(SetupRun &run, const std::string &program = SetupProgramPath(),
                 const char *currentFolder = NULL);

/*
 * Starts program (the setup by default) with the current folder currentFolder (NULL: the
 * robot's) and waits for its main dialog. What run saw of an earlier process is forgotten;
 * its rules stay. False, with the process stopped, when it did not
 * appear in time.
 */
bool StartSetup(SetupRun &run, const std::string &program = SetupProgramPath(),
                const char *currentFolder = NULL);

/* LaunchSetup and StartSetup for a program path that the ANSI code page cannot spell. */
bool LaunchSetup(SetupRun &run, const std::wstring &program, const char *currentFolder);
bool StartSetup(SetupRun &run, const std::wstring &program, const char *currentFolder);

/*
 * Watches the setup, answering boxes and recording status texts, until it is back in its
 * main dialog's own message loop with no box and no progress dialog (true), or until it
 * ends or the time is up (false).
 */
bool WaitUntilIdle(SetupRun &run, DWORD timeoutMs = ROBOT_TIMEOUT_MS);

/*
 * Watches the setup as WaitUntilIdle does until its process ends. True with its exit code in
 * exitCode; false when it is still running when the time is up.
 */
bool WaitForExit(SetupRun &run, DWORD *exitCode, DWORD timeoutMs = ROBOT_TIMEOUT_MS);

/* Watches until a box that matches pattern is up (true) or the time is up; answers nothing. */
bool WaitForBox(SetupRun &run, const std::string &pattern, DWORD timeoutMs = ROBOT_TIMEOUT_MS);

/* Stops the setup if it still runs and releases its handles. Safe to call twice. */
void StopSetup(SetupRun &run);

/* The status line of the setup's progress dialog; NULL when none is up. */
HWND ProgressStatusLine(const SetupRun &run);
/* The main dialog's control with id. */
HWND Control(const SetupRun &run, int id);
/* A control's text (WM_GETTEXT), "" when it cannot be read. */
std::string ControlText(const SetupRun &run, int id);
/* Puts text into a control (WM_SETTEXT), as a paste would: EN_CHANGE follows. */
void SetControlText(const SetupRun &run, int id, const std::string &text);
/* BM_GETCHECK of a check box; BM_SETCHECK followed by the notification a click sends. */
int CheckState(const SetupRun &run, int id);
/* Presses a button of the main dialog (BM_CLICK); returns when the press was taken. */
void PressButton(const SetupRun &run, int id);
/*
 * Types a key into the window that has the focus, through the setup's message loop (posted
 * key messages, so that its dialog manager sees them as a keyboard would deliver them).
 */
void PressKey(const SetupRun &run, UINT virtualKey);
/*
 * Types text into the window that has the focus, character by character through the setup's
 * message loop, and waits until control id shows expected (false when it does not in time).
 */
bool TypeText(const SetupRun &run, const std::string &text, int id, const std::string &expected);
/* The close box of the main dialog's caption (WM_SYSCOMMAND SC_CLOSE, posted). */
void PressCloseBox(const SetupRun &run);
/* The window that has the keyboard focus in the setup's thread, or NULL. */
HWND FocusWindow(const SetupRun &run);

/* True when text matches pattern: '*' any run of characters, '?' one character. */
bool MatchesPattern(const std::string &pattern, const std::string &text);

/* ---- What the case files share besides the robot ---- */

/* "C:\arbolix-e2e-<tag>-<process id>-<n>", not yet existing, below the prefix's C:\. */
std::string NewTestFolder(const char *tag);
/* The default install folder as the setup computes it, from the prefix's registry. */
std::string ExpectedDefaultFolder();
/* The source tree's file at relative (slashes), as a Windows path. */
std::string SourcePath(const char *relative);
/* The planted marker DLL of the build, as a Windows path. */
std::string PlantedDllPath();

/* One entry of the Arbolix payload as its manifest (resources/payload) describes it. */
struct PayloadFile {
    uint32_t flags;        /* ENTRY_LOGGED, ENTRY_SYSTEM, ENTRY_VERSIONED */
    std::string name;      /* as stored: Help\index.html */
    std::string source;    /* Windows path of the file it was packed from; "" without data */
    FILETIME time;         /* the write time recorded (all three times unless given apart) */
};
/*
 * The entries of the Arbolix payload, in their order, as the packer reads its manifest; empty
 * when the manifest cannot be read or parsed.
 */
std::vector<PayloadFile> ArbolixPayload();

/*
 * The screen's DPI for the programs started from now on, as the user's display settings give
 * it (HKEY_CURRENT_USER\Control Panel\Desktop, LogPixels); 0 removes the setting, back to the
 * system's 96. Returns the setting it replaced (0 for none).
 */
DWORD SetLogPixels(DWORD dpi);

/* Waits until no Arbolix.exe runs any more (the first run that the setup started). */
bool WaitForApplicationToEnd();

/*
 * Installs with program (a setup) into folder, every box answered as a user who wants it
 * installed, and waits until the setup and the Arbolix it starts have ended; fatal failures
 * when the install does not complete.
 */
void InstallAsUser(SetupRun &run, const std::string &program, const std::string &folder);

/* An entry for a test payload (attributes ARCHIVE), with the times of 2003-04-05, about noon. */
PackEntry Entry(uint32_t flags, const std::string &name, const std::string &data,
                unsigned long long version = 0);
/*
 * Replaces the payload resource of the setup at path with archive, then seals the file with
 * its setup check, as the packer's last step does (SealSetup).
 */
bool EmbedPayload(const std::string &path, const std::vector<unsigned char> &archive);

/* The setup check of the program at path written anew over the whole file (SealSetupImage). */
bool SealSetup(const std::string &path);

/*
 * EmbedPayload of checkedArchive, then archive put in its place without sealing again, as a
 * setup damaged after it was built carries it; with checkedArchive NULL no check, for a
 * program that has none (the stub): false for one that has.
 */
bool EmbedPayloadChecked(const std::string &path, const std::vector<unsigned char> &archive,
                         const std::vector<unsigned char> *checkedArchive);

/* The answers every full install needs: the completion message and the runtime offer. */
std::vector<BoxRule> CompletionRules();
/*
 * OK to each notice of a failure the setup shows (a damaged payload, a block that cannot be
 * expanded, a shortcut that was not made), so that the wrong one of them is seen and answered.
 */
std::vector<BoxRule> FailureNoticeRules();

/* Files and folders: RemoveTree, ReadWholeFile, WriteWholeFile, PathExists (testsupport.h). */
bool FolderExists(const std::string &path);

/*
 * Undoes everything an install run may leave outside the test folders: the install folder
 * tree, the product's uninstall and document-type keys below HKLM, the first-run record
 * below HKCU and the "Arbolix.lnk" shortcuts in the all-users and the user's programs and
 * desktop folders.
 */
void RemoveInstallEffects(const std::string &installFolder);

/*
 * A case that runs the setup: its run, stopped afterwards, and the install folders it used,
 * removed afterwards with everything else an install leaves (RemoveInstallEffects).
 */
class RobotCase : public ::testing::Test {
protected:
    SetupRun run{};
    std::vector<std::string> folders;

    void TearDown() override;
    /* A folder of the case below C:\, removed afterwards; it does not exist yet. */
    std::string Folder(const char *tag);
};

#endif
