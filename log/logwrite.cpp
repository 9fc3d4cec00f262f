/* The install run's log lines: one "d" line per created folder, one "f" line per file. */
#include "core/core.h"
#include "log/logwrite.h"
#include "paths/paths.h"

/*
 * One line: kind, path, line feed. Written piece by piece rather than through fprintf, whose
 * formatter would be the largest part of the setup.
 */
static void WriteLogLine(char kind, const char *path)
{
    if (!setupState.log)
        return;
    fputc(kind, setupState.log);
    fputs(path, setupState.log);
    fputc('\n', setupState.log);
}

void LogFile(const char *path)
{
    WriteLogLine(LOG_LINE_FILE, path);
}

void LogFolder(const char *path)
{
    WriteLogLine(LOG_LINE_FOLDER, path);
}

void CreateFolderLogged(const char *path)
{
    if (CreateFolderTree(path) == 0)
        LogFolder(path);
}

void CloseInstallLog(void)
{
    if (!setupState.log)
        return;
    fclose(setupState.log);
    setupState.log = NULL;
}

