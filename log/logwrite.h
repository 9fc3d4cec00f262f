/*
 * The install run's uninstall log "Uninstall.cfg": the lines it writes to setupState.log while
 * the run creates folders and files. Its reader is logread.h, which needs no setup state.
 */
#ifndef ARBOLIX_LOG_LOGWRITE_H
#define ARBOLIX_LOG_LOGWRITE_H

#include "log/logread.h"

/* CreateFolderTree, then a "d" line for path when that created it. */
void CreateFolderLogged(const char *path);

/* An "f" or "d" line with path, when a log is open; nothing otherwise. */
void LogFile(const char *path);
void LogFolder(const char *path);

/* Closes the log when one is open; harmless when none is. */
void CloseInstallLog(void);

#endif
