/* Feedback during an install run: the status line and the wait cursor. */
#include <string.h>

#include "setup/setup.h"

void SetWaitCursor(void)
{
    SetCursor(LoadCursorA(NULL, IDC_WAIT));
}

void ShowProgress(const char *name)
{
    static const char prefix[] = "Installing ";
    static const char suffix[] = "...";
    char text[312];
    // Leaves 312 - 11 - 3 - 1 = 297 characters for the name; a longer one is cut there, so that
    // prefix, name, suffix and terminator still fit in text.
    size_t room = sizeof text - (sizeof prefix - 1) - (sizeof suffix - 1) - 1;
    size_t length = strlen(name);
    if (length > room)
        length = room;
    memcpy(text, prefix, sizeof prefix - 1);
    memcpy(text + sizeof prefix - 1, name, length);
    // sizeof suffix counts the terminator too, which ends the whole string.
    memcpy(text + sizeof prefix - 1 + length, suffix, sizeof suffix);
    SetWindowTextA(setupState.statusLine, text);
    SetWaitCursor();
}
