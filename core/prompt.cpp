/* The message box every phase reports through. Unit tests link a scripted one instead. */
#include <stdarg.h>

#include "core/core.h"

int Prompt(UINT style, const char *format, ...)
{
    char text[2048];
    va_list values;
    va_start(values, format);
    /* _vsnprintf leaves the buffer unterminated when the text is cut */
    _vsnprintf(text, sizeof text - 1, format, values);
    va_end(values);
    text[sizeof text - 1] = '\0';

    /* the status line may hold a name stored since its last paint; the box's loop paints it */
    if (setupState.statusLine)
        InvalidateRect(setupState.statusLine, NULL, TRUE);
    HWND owner = GetActiveWindow();
    if (!owner)
        owner = GetLastActivePopup(setupState.mainDialog);
    int answer = MessageBoxA(owner, text, SETUP_CAPTION, style);
    /* the box's message loop puts the cursor of the window under the mouse back */
    ForgetWaitCursor();
    return answer;
}
