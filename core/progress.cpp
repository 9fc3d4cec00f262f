/* Feedback during an install run: the status line and the wait cursor. */
#include <string.h>

#include "core/identity.h"
#include "core/core.h"

/* The least time in milliseconds between two paints of the status line. */
#define STATUS_PAINT_INTERVAL 40

/* 1 while nothing can have replaced the wait cursor set last. */
static int waitCursorShown;

/*
 * An entry of at least this many expanded bytes is named on the screen before its expansion,
 * whatever the interval. Under Wine one such entry takes about 8 ms to expand and write
 * (4 MB: 37 ms, as long as the interval), its paint 0.1 ms: the name of a large file then
 * stands for as long as it takes, at a cost of about 1 per cent of that time.
 */
#define LARGE_ENTRY_SIZE (1024 * 1024)

/*
 * Puts text into the status line. A static control paints itself at once when its text is
 * set, and under Wine that costs more than writing a small file; so the text is stored for
 * every entry, but painted at most once per interval, or at once when paintNow is set. A
 * text stored without its paint is painted by the next one, at the latest when "Creating
 * shortcut..." replaces it.
 */
static void SetStatusText(const char *text, int paintNow)
{
    static DWORD lastPaint;
    static int painted;
    DWORD now = GetTickCount();
    if (paintNow) {
        SetWindowTextA(setupState.statusLine, text);
        /* Wine keeps what a busy thread paints off the screen until it looks for messages; a
           look for a message the line never gets takes none and shows the paint */
        MSG message;
        PeekMessageA(&message, setupState.statusLine, WM_NULL, WM_NULL, PM_NOREMOVE);
    } else if (!painted || now - lastPaint >= STATUS_PAINT_INTERVAL) {
        if (!painted)
            RUN_CLOCK("first-status");
        SetWindowTextA(setupState.statusLine, text);
        if (!painted)
            RUN_CLOCK("first-status-painted");
    } else {
        /* the window's own text, as SetWindowTextA keeps it, without the control's paint; a
           message box that comes up meanwhile has it painted (Prompt) */
        DefWindowProcA(setupState.statusLine, WM_SETTEXT, 0, (LPARAM)text);
        return;
    }
    lastPaint = now;
    painted = 1;
}

void SetWaitCursor(void)
{
    /* setting it again would change nothing, and under Wine costs more than writing a small
       file; the setup processes no messages between two entries */
    if (waitCursorShown)
        return;
    SetCursor(LoadCursorA(NULL, IDC_WAIT));
    waitCursorShown = 1;
}

void ForgetWaitCursor(void)
{
    waitCursorShown = 0;
}

void ShowEntryProgress(const char *name, DWORD expandedSize)
{
    static const char prefix[] = PROGRESS_ENTRY_PREFIX;
    static const char suffix[] = PROGRESS_ENTRY_SUFFIX;
    char text[312];
    size_t room = sizeof text - (sizeof prefix - 1) - (sizeof suffix - 1) - 1;
    size_t length = strlen(name);
    if (length > room)
        length = room;
    memcpy(text, prefix, sizeof prefix - 1);
    memcpy(text + sizeof prefix - 1, name, length);
    memcpy(text + sizeof prefix - 1 + length, suffix, sizeof suffix);
    SetStatusText(text, expandedSize >= LARGE_ENTRY_SIZE);
    SetWaitCursor();
}

void ShowProgress(const char *name)
{
    ShowEntryProgress(name, 0);
}
