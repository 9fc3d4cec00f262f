/* The end-to-end robot: drives the setup's windows from another process, as a person would. */
#include <stdio.h>
#include <string.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

/* The text control of a message box. */
#define MESSAGE_BOX_TEXT_ID 0xFFFF
/* How long one message to the setup may take before the robot looks again. */
#define SEND_TIMEOUT_MS 200

std::string SetupProgramPath()
{
    // A variable that is set but empty counts as unset, so the path built into the robot is used.
    const char *fromEnvironment = getenv("ARBOLIX_SETUP_EXE");
    if (fromEnvironment && *fromEnvironment)
        return WindowsPath(fromEnvironment);
    return WindowsPath(ARBOLIX_SETUP_EXE);
}

std::string NewTestFolder(const char *tag)
{
    static unsigned counter;
    /* process ids come back soon under Wine, and a program an earlier case started may still
       be at work in that case's folder; the start time keeps the names apart */
    static const unsigned long started = GetTickCount();
    // The counter goes up on each try, so a name already taken leads to the next one. The folder
    // is not created here; the name is free only at the moment of the check.
    for (;;) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "C:\\arbolix-e2e-%s-%lu-%lx-%u", tag,
                 (unsigned long)GetCurrentProcessId(), started, counter++);
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
            return path;
    }
}

// Walks both strings once and keeps only the latest '*' to fall back on, so there is no recursion.
// With "*ab" on "aab", the star first takes nothing, 'a' fits and 'b' fails on the second 'a'; the
// star then takes one character and "ab" fits the rest.
bool MatchesPattern(const std::string &pattern, const std::string &text)
{
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            p++;
            t++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            // A mismatch after a star lets that star take one character more and tries the rest of
            // the pattern again from there.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end stand for empty runs: "abc*" fits "abc".
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

static std::vector<HWND> SetupDialogs(const SetupRun &run)
{
    return DialogWindows(run.process.dwProcessId);
}

static bool IsMainDialog(HWND dialog)
{
    return GetDlgItem(dialog, IDC_FOLDER) && ServerText(dialog) == SETUP_CAPTION;
}

// Callers rule out the main dialog first; this test only tells the progress dialog from boxes.
static bool IsProgressDialog(HWND dialog)
{
    return GetDlgItem(dialog, IDC_STATUS) && !GetDlgItem(dialog, MESSAGE_BOX_TEXT_ID);
}

static SeenBox ReadBox(HWND box)
{
    // Only the ShownBox part is read here. The button, progress and status fields stay zero or
    // empty until Observe fills them in.
    SeenBox seen = {};
    (ShownBox &)seen = ReadMessageBox(box);
    return seen;
}

/* The rule that fits the box, or NULL. */
static const BoxRule *RuleFor(const SetupRun &run, const SeenBox &seen)
{
    for (const BoxRule &rule : run.rules)
        if (MatchesPattern(rule.pattern, seen.text))
            return &rule;
    return NULL;
}

/*
 * One look at the setup's windows: the progress dialog's status text is recorded, and a box
 * not seen before is recorded and answered. Returns the number of boxes and progress
 * dialogs up.
 */
static int Observe(SetupRun &run, bool answer)
{
    // The windows are sorted before any box is handled, because a box's record needs to know
    // whether a progress dialog is up, wherever that dialog comes in the list.
    int busy = 0;
    HWND progress = NULL;
    std::vector<HWND> boxes;
    for (HWND dialog : SetupDialogs(run)) {
        if (dialog == run.mainDialog)
            continue;
        if (IsProgressDialog(dialog))
            progress = dialog;
        else
            boxes.push_back(dialog);
    }
    std::string status;
    if (progress) {
        busy++;
        // Dialogs are told apart by window handle, compared with the last one seen only.
        if (progress != run.lastProgress) {
            run.progressDialogs++;
            run.lastProgress = progress;
        }
        HWND statusLine = GetDlgItem(progress, IDC_STATUS);
        status = ServerText(statusLine);
        /* a window destroyed during the read leaves garbage in Wine's buffer */
        if (IsWindow(statusLine) &&
            (run.statusTexts.empty() || run.statusTexts.back() != status))
            run.statusTexts.push_back(status);
    }
    bool answeredStillUp = false;
    for (HWND box : boxes) {
        busy++;
        // An answer is posted, so the box may stay up for several looks. It still counts as busy
        // but must not be recorded or answered again.
        if (box == run.answeredBox) {
            answeredStillUp = true;
            continue;
        }
        if (!answer)
            continue;
        /* a box is read once its text and buttons are in place */
        if (!IsWindowVisible(box))
            continue;
        SeenBox seen = ReadBox(box);
        seen.progressShown = progress != NULL;
        seen.statusLine = status;
        const BoxRule *rule = RuleFor(run, seen);
        HWND ruleButton = rule ? GetDlgItem(box, rule->button) : NULL;
        // A rule whose button is absent or hidden counts as no answer: pressed stays 0 and the box
        // is cancelled below. This is settled before the hook runs, so the hook sees the final
        // choice.
        seen.pressed = ruleButton && IsWindowVisible(ruleButton) ? rule->button : 0;
        if (rule && rule->before)
            rule->before(run, box, seen);
        run.boxes.push_back(seen);
        run.answeredBox = box;
        answeredStillUp = true;
        int button = seen.pressed ? seen.pressed : IDCANCEL;
        // Posted, so the robot does not wait for whatever the setup does in response to the click.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     (LPARAM)GetDlgItem(box, button));
        if (!seen.pressed)
            PostMessageA(box, WM_CLOSE, 0, 0);
    }
    // Once the answered box is gone its handle is dropped, since Windows may give the same value
    // to a later box, which would then be passed over.
    if (!answeredStillUp)
        run.answeredBox = NULL;
    return busy;
}

static bool HasExited(const SetupRun &run)
{
    return WaitForSingleObject(run.process.hProcess, 0) == WAIT_OBJECT_0;
}

/* True when the setup's thread took a message while no box and no progress dialog was up. */
static bool InMainLoop(SetupRun &run)
{
    // The second look is needed because a box's or dialog's own message loop would also take the
    // WM_NULL; an answer alone does not prove that the main loop is running.
    if (Observe(run, true))
        return false;
    DWORD_PTR ignored;
    if (!SendMessageTimeoutA(run.mainDialog, WM_NULL, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS,
                             &ignored))
        return false;
    return Observe(run, true) == 0;
}

bool WaitUntilIdle(SetupRun &run, DWORD timeoutMs)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    DWORD start = GetTickCount();
    int calm = 0;
    while (GetTickCount() - start < timeoutMs) {
        if (HasExited(run))
            return false;
        /* twice in a row, so that a moment between a run's windows is not taken for idle */
        calm = InMainLoop(run) ? calm + 1 : 0;
        if (calm == 2)
            return true;
        // After a first calm look the pause is longer, so the second look tests a real stretch of
        // time. Otherwise looks come 2 ms apart, to miss few status texts.
        Sleep(calm ? 30 : 2);
    }
    return false;
}

bool WaitForExit(SetupRun &run, DWORD *exitCode, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        Observe(run, true);
        // The 2 ms wait on the process is also the pause between looks.
        if (WaitForSingleObject(run.process.hProcess, 2) == WAIT_OBJECT_0) {
            Observe(run, true);
            return GetExitCodeProcess(run.process.hProcess, exitCode) != 0;
        }
    }
    return false;
}

bool WaitForBox(SetupRun &run, const std::string &pattern, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        // Looks without answering, so the matching box is still up when the case gets control.
        // Status texts are recorded all the same.
        Observe(run, false);
        for (HWND dialog : SetupDialogs(run)) {
            if (dialog == run.mainDialog || IsProgressDialog(dialog) || !IsWindowVisible(dialog))
                continue;
            if (MatchesPattern(pattern, ReadBox(dialog).text))
                return true;
        }
        if (HasExited(run))
            return false;
        Sleep(2);
    }
    return false;
}

bool LaunchSetup(SetupRun &run, const std::wstring &program, const char *currentFolder)
{
    // The process handles in run are overwritten below, so an earlier process is ended and
    // released first. run must start out zeroed, as StopSetup goes by its process handle.
    StopSetup(run);
    run.mainDialog = NULL;
    run.boxes.clear();
    run.statusTexts.clear();
    run.progressDialogs = 0;
    run.lastProgress = NULL;
    run.answeredBox = NULL;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, hence a string of its own; the quotes keep a
    // path with spaces in one piece.
    std::wstring commandLine = L"\"" + program + L"\"";
    std::wstring current = currentFolder ? WidePath(currentFolder) : std::wstring();
    if (!CreateProcessW(program.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL,
                        currentFolder ? current.c_str() : NULL, &startup, &run.process)) {
        fprintf(stderr, "robot: cannot start %s (error %lu)\n", AnsiPath(program).c_str(),
                GetLastError());
        run.process = PROCESS_INFORMATION();
        return false;
    }
    return true;
}

bool LaunchSetup(SetupRun &run, const std::string &program, const char *currentFolder)
{
    return LaunchSetup(run, WidePath(program), currentFolder);
}

bool StartSetup(SetupRun &run, const std::wstring &program, const char *currentFolder)
{
    if (!LaunchSetup(run, program, currentFolder))
        return false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ROBOT_TIMEOUT_MS && !HasExited(run)) {
        for (HWND dialog : SetupDialogs(run))
            if (IsMainDialog(dialog) && IsWindowVisible(dialog))
                run.mainDialog = dialog;
        // WaitUntilIdle has a time limit of its own, so the whole start can take longer than
        // ROBOT_TIMEOUT_MS.
        if (run.mainDialog && WaitUntilIdle(run))
            return true;
        Sleep(10);
    }
    StopSetup(run);
    return false;
}

bool StartSetup(SetupRun &run, const std::string &program, const char *currentFolder)
{
    return StartSetup(run, WidePath(program), currentFolder);
}

void StopSetup(SetupRun &run)
{
    if (run.process.hProcess) {
        if (!HasExited(run)) {
            TerminateProcess(run.process.hProcess, 99);
            WaitForSingleObject(run.process.hProcess, ROBOT_TIMEOUT_MS);
        }
        CloseHandle(run.process.hProcess);
        CloseHandle(run.process.hThread);
    }
    // Zeroed handles make a second call do nothing. The boxes and status texts stay for the case
    // to check.
    run.process = PROCESS_INFORMATION();
}

HWND ProgressStatusLine(const SetupRun &run)
{
    // Searches the windows afresh, since run.lastProgress may still hold a dialog that has been
    // destroyed.
    for (HWND window : SetupDialogs(run))
        if (window != run.mainDialog && IsProgressDialog(window))
            return GetDlgItem(window, IDC_STATUS);
    return NULL;
}

HWND Control(const SetupRun &run, int id)
{
    // run.mainDialog is set by StartSetup; after LaunchSetup alone it is NULL.
    return GetDlgItem(run.mainDialog, id);
}

std::string ControlText(const SetupRun &run, int id)
{
    char text[1024];
    text[0] = '\0';
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(Control(run, id), WM_GETTEXT, sizeof text, (LPARAM)text,
                             SMTO_NORMAL, ROBOT_TIMEOUT_MS, &length))
        return std::string();
    // The length leaves out the terminator, so at most 1023 characters fit; a length beyond the
    // buffer is taken as a failed read.
    return std::string(text, length < sizeof text ? length : 0);
}

void SetControlText(const SetupRun &run, int id, const std::string &text)
{
    DWORD_PTR ignored;
    SendMessageTimeoutA(Control(run, id), WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_NORMAL,
                        ROBOT_TIMEOUT_MS, &ignored);
}

int CheckState(const SetupRun &run, int id)
{
    DWORD_PTR state = 0;
    // -1 keeps a failed read apart from 0, an unchecked box.
    if (!SendMessageTimeoutA(Control(run, id), BM_GETCHECK, 0, 0, SMTO_NORMAL,
                             ROBOT_TIMEOUT_MS, &state))
        return -1;
    return (int)state;
}

void PressButton(const SetupRun &run, int id)
{
    /* sent, so that it is taken before anything the robot sends next; a run it starts may
       outlast the wait, and goes on */
    DWORD_PTR ignored;
    SendMessageTimeoutA(Control(run, id), BM_CLICK, 0, 0, SMTO_NORMAL, SEND_TIMEOUT_MS,
                        &ignored);
}

HWND FocusWindow(const SetupRun &run)
{
    // GetFocus would only see the robot's own thread, so the setup's thread is asked for by id.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(run.process.dwThreadId, &info))
        return NULL;
    return info.hwndFocus;
}

void PressKey(const SetupRun &run, UINT virtualKey)
{
    HWND target = FocusWindow(run);
    if (!target)
        target = run.mainDialog;
    UINT scan = MapVirtualKeyA(virtualKey, 0);
    // The low word is the repeat count and the scan code starts at bit 16: Return, scan code 0x1C,
    // gives 0x1C0001. The key-up adds the two top bits, previously down and now released.
    PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    if (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE)
        PostMessageA(target, WM_CHAR, virtualKey == VK_RETURN ? '\r' : 0x1B, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

bool TypeText(const SetupRun &run, const std::string &text, int id, const std::string &expected)
{
    HWND target = FocusWindow(run);
    if (!target)
        return false;
    // Without the cast a character such as 0xE9 would be sign-extended to 0xFFFFFFE9 where char is
    // signed.
    for (char c : text)
        PostMessageA(target, WM_CHAR, (unsigned char)c, 1);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ROBOT_TIMEOUT_MS) {
        // The posted characters are taken later, so the control is polled. An unreadable control
        // reads as "", so an empty expected text would match that too.
        if (ControlText(run, id) == expected)
            return true;
        Sleep(10);
    }
    return false;
}

void PressCloseBox(const SetupRun &run)
{
    // Posted, so the robot stays free to answer a box that closing may bring up.
    PostMessageA(run.mainDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}
