/*
 * Reading the uninstall log, line by line. Free of Win32 so that it also builds natively
 * (the fuzzer reads logs through it).
 */
#ifndef ARBOLIX_LOG_LOGREAD_H
#define ARBOLIX_LOG_LOGREAD_H

#include <stdio.h>

/* A read takes at most 323 characters, line feed included, and the terminator. */
#define LOG_LINE_SIZE 324

/* The kinds of line: a file the setup installed, a folder it created. */
#define LOG_LINE_FILE 'f'
#define LOG_LINE_FOLDER 'd'

/*
 * Reads the next line of a log opened in text mode into line (LOG_LINE_SIZE characters).
 * Returns 1 with the line, its line feed kept when it had one (CR LF reads as one line feed
 * on any platform), or 0 at the end of the content: the end of the file or a Ctrl-Z byte.
 * A line longer than 323 characters is consumed whole and returned as the empty string, so
 * that its tail is never taken for a line of its own.
 */
int ReadLogLine(FILE *stream, char *line);

/*
 * Takes apart a line that ReadLogLine returned. Returns LOG_LINE_FILE or LOG_LINE_FOLDER when
 * the line is of that kind and names a path, with *path at the path in line: the text after
 * the kind, at least one character, its line feed cut off in line. Returns 0 for every other
 * line (another or no kind, a kind alone, the empty string of an over-long line), which the
 * log's readers pass over; *path and line are then unchanged.
 */
int ParseLogLine(char *line, char **path);

#endif
