/* Line reader for the uninstall log; standard C only, so that it builds natively as well. */
#include <stdio.h>
#include <string.h>

#include "log/logread.h"

#define LOG_CONTENT_END 0x1A

/* The next character with CR LF read as one line feed, the way a text-mode stream gives it. */
static int ReadLogCharacter(FILE *stream)
{
    int c = getc(stream);
    if (c != '\r')
        return c;
    int next = getc(stream);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        ungetc(next, stream);
    return c;
}

/* Ctrl-Z ends the content: the rest is consumed so that every later read finds the end. */
static void SkipRestOfContent(FILE *stream)
{
    while (getc(stream) != EOF) {
    }
}

int ParseLogLine(char *line, char **path)
{
    if (line[0] != LOG_LINE_FILE && line[0] != LOG_LINE_FOLDER)
        return 0;
    size_t length = strlen(line + 1);
    if (length > 0 && line[length] == '\n')
        length--;
    if (length == 0)
        return 0;
    line[length + 1] = '\0';
    *path = line + 1;
    return line[0];
}

int ReadLogLine(FILE *stream, char *line)
{
    size_t length = 0;
    int tooLong = 0;
    for (;;) {
        int c = ReadLogCharacter(stream);
        if (c == LOG_CONTENT_END) {
            SkipRestOfContent(stream);
            c = EOF;
        }
        if (c == EOF) {
            if (length == 0 && !tooLong)
                return 0;
            break;
        }
        if (tooLong) {
            if (c == '\n')
                break;
            continue;
        }
        if (length == LOG_LINE_SIZE - 1) {
            /* a line that does not fit is dropped whole, its tail included */
            tooLong = 1;
            if (c == '\n')
                break;
            continue;
        }
        line[length++] = (char)c;
        if (c == '\n')
            break;
    }
    line[tooLong ? 0 : length] = '\0';
    return 1;
}
