/*
 * Reading the uninstall log, line by line. Free of Win32 so that it also builds natively
 * (the fuzzer reads logs through it).
 */
#ifndef ARBOLIX_INSTALLLOG_LOGREAD_H
#define ARBOLIX_INSTALLLOG_LOGREAD_H

#include <stdio.h>

/* A read takes at most 323 characters, line feed included, and the terminator. */
#define LOG_LINE_SIZE 324

/*
 * Reads the next line of a log opened in text mode into line (LOG_LINE_SIZE characters).
 * Returns 1 with the line, its line feed kept when it had one (CR LF reads as one line feed
 * on any platform), or 0 at the end of the content: the end of the file or a Ctrl-Z byte.
 * A line longer than 323 characters is consumed whole and returned as the empty string, so
 * that its tail is never taken for a line of its own.
 */
int ReadLogLine(FILE *stream, char *line);

#endif
