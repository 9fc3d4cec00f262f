/*
 * Fuzz target: an earlier uninstall log as the setup reads it. The input is the file's bytes,
 * read through ReadLogLine from a memory stream into a buffer of exactly LOG_LINE_SIZE
 * characters, each line taken apart by ParseLogLine as the setup and the uninstaller take it,
 * and the folder lines gathered in a carry buffer of the file's size plus 100, as the log
 * preparation gathers them.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log/logread.h"

#define REQUIRE(condition)       \
    do {                         \
        if (!(condition))        \
            __builtin_trap();    \
    } while (0)

/*
 * ParseLogLine on a line of length characters: a kind with the path right after it, at least
 * one character and no line feed, the rest of the line as read; or 0 with the line untouched.
 */
static int TakeApart(char *line, size_t length, char **path)
{
    char before[LOG_LINE_SIZE];
    memcpy(before, line, length + 1);
    *path = NULL;
    int kind = ParseLogLine(line, path);
    if (kind == 0) {
        REQUIRE(*path == NULL);
        REQUIRE(memcmp(before, line, length + 1) == 0);
        return 0;
    }
    REQUIRE(kind == 'f' || kind == 'd');
    REQUIRE(kind == before[0] && *path == line + 1);
    size_t pathLength = strlen(*path);
    REQUIRE(pathLength >= 1 && pathLength <= LOG_LINE_SIZE - 2);
    REQUIRE(memchr(*path, '\n', pathLength) == NULL);
    /* only the line feed at the end goes */
    REQUIRE(memcmp(*path, before + 1, pathLength) == 0);
    REQUIRE(pathLength == length - 1 ||
            (pathLength == length - 2 && before[length - 1] == '\n'));
    return kind;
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

        char *path;
        if (TakeApart(line, length, &path) == 'd') {
            /* the carry buffer is sized by the file, so the lines read from it must fit with
               a line end of their own */
            size_t pathLength = strlen(path);
            REQUIRE(carried + 1 + pathLength + 1 + 1 <= carrySize);
            carry[carried] = 'd';
            memcpy(carry + carried + 1, path, pathLength);
            carry[carried + 1 + pathLength] = '\n';
            carried += 1 + pathLength + 1;
            carry[carried] = '\0';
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
