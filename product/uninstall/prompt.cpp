/* The uninstaller's message box, with the setup's caption and formatting rules. */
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
    /* the uninstaller has no window of its own: the box stands alone unless one is active */
    return MessageBoxA(GetActiveWindow(), text, SETUP_CAPTION, style);
}
