/* The message box every phase reports through. Unit tests link a scripted one instead. */
#include <stdarg.h>

#include "setup/setup.h"

int Prompt(UINT style, const char *format, ...)
{
    char text[2048];
    va_list values;
    va_start(values, format);
    /* _vsnprintf leaves the buffer unterminated when the text is cut */
    _vsnprintf(text, sizeof text - 1, format, values);
    va_end(values);
    text[sizeof text - 1] = '\0';

    HWND owner = GetActiveWindow();
    if (!owner)
        owner = GetLastActivePopup(setupState.mainDialog);
    return MessageBoxA(owner, text, SETUP_CAPTION, style);
}
