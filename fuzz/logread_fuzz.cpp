/*
 * Fuzz target: an earlier uninstall log as the setup reads it. The input is the file's bytes,
 * read through ReadLogLine from a memory stream into a buffer of exactly LOG_LINE_SIZE
 * characters, then sorted the way the log preparation sorts lines: an "f" line's path
 * trimmed of its line feed, "d" lines gathered in a carry buffer of the file's size plus 100.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "installlog/logread.h"

#define REQUIRE(condition)       \
    do {                         \
        if (!(condition))        \
            __builtin_trap();    \
    } while (0)

/* The path of an "f" line, as the setup passes it on: the text after "f" less its line feed. */
static void TakeFilePath(const char *line, size_t length)
{
    const char *text = line + 1;
    size_t textLength = length - 1;
    if (textLength < 2)
        return;
    char path[LOG_LINE_SIZE];
    memcpy(path, text, textLength + 1);
    if (path[textLength - 1] == '\n')
        path[--textLength] = '\0';
    REQUIRE(textLength >= 1 && textLength <= LOG_LINE_SIZE - 2);
    REQUIRE(memchr(path, '\n', textLength) == NULL);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *stream = fmemopen((void *)data, size, "r");
    if (!stream)
        return 0;
    char *line = (char *)malloc(LOG_LINE_SIZE);
    size_t carrySize = size + 100;
    char *carry = (char *)malloc(carrySize);
    carry[0] = '\0';
    size_t carried = 0;
    size_t taken = 0;
    size_t lines = 0;
    for (;;) {
        /* garbage, so that a read that leaves the buffer unterminated shows */
        memset(line, 0xA5, LOG_LINE_SIZE);
        int result = ReadLogLine(stream, line);
        REQUIRE(result == 0 || result == 1);
        if (!result)
            break;
        /* every line takes at least one byte of the file, so the reads end */
        REQUIRE(++lines <= size);
        const char *end = (const char *)memchr(line, '\0', LOG_LINE_SIZE);
        REQUIRE(end != NULL);
        size_t length = (size_t)(end - line);
        REQUIRE(length <= LOG_LINE_SIZE - 1);
        /* a line feed only at the end, and no Ctrl-Z: it ends the content */
        const char *feed = (const char *)memchr(line, '\n', length);
        REQUIRE(feed == NULL || feed == line + length - 1);
        REQUIRE(memchr(line, 0x1A, length) == NULL);
        taken += length;
        REQUIRE(taken <= size);

        if (line[0] == 'f') {
            TakeFilePath(line, length);
        } else if (line[0] == 'd') {
            /* the carry buffer is sized by the file, so the lines read from it must fit */
            REQUIRE(carried + length + 1 <= carrySize);
            memcpy(carry + carried, line, length + 1);
            carried += length;
        }
    }
    /* the end of the content stays the end */
    memset(line, 0xA5, LOG_LINE_SIZE);
    REQUIRE(ReadLogLine(stream, line) == 0);
    free(carry);
    free(line);
    fclose(stream);
    return 0;
}
