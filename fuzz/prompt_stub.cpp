/* The fuzz build's Prompt: formats into the setup's 2048-character buffer, shows nothing. */
#include <stdarg.h>
#include <stdio.h>

#include "setup/setup.h"

static int promptCount;

int Prompt(UINT style, const char *format, ...)
{
    char text[2048];
    va_list values;
    va_start(values, format);
    vsnprintf(text, sizeof text, format, values);
    va_end(values);
    promptCount++;
    /* a question is declined, a notice acknowledged */
    return (style & MB_YESNOCANCEL) == MB_YESNOCANCEL ? IDNO : IDOK;
}

int PromptCount(void)
{
    return promptCount;
}

void ResetPromptCount(void)
{
    promptCount = 0;
}
