/* The phase that prepares the uninstall log: an earlier install's files go, its folders stay. */
#include <stdlib.h>
#include <string.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/install.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "shell/shell.h"

/* The size of an open file in bytes, the stream left at its start; -1 when it is unknown. */
static long MeasureLog(FILE *stream)
{
    long size = -1;
    if (fseek(stream, 0, SEEK_END) == 0)
        size = ftell(stream);
    rewind(stream);
    return size;
}

/*
 * An earlier install's file goes, read-only or not, never through a link; a file that will
 * not go is passed over. The line is taken in its normal form, as installFolder is: an
 * earlier setup kept the folder as it was typed.
 */
static void DeleteLoggedFile(const char *path, const char (*shortcuts)[MAX_PATH],
                             size_t shortcutCount, FolderChain *chain)
{
    char normal[MAX_PATH];
    if (!GetNormalPath(path, normal))
        return;
    size_t name =
        FindOwnedNameHeld(normal, setupState.installFolder, shortcuts, shortcutCount, chain);
    if (name)
        DeleteInChain(chain, normal, name, 0);
}

/*
 * Appends the folder line of path to carry (room characters with its terminator), with a line
 * end of its own, so that the line written after it starts a line too.
 */
static void CarryFolderLine(char *carry, size_t room, const char *path)
{
    size_t used = strlen(carry);
    size_t length = strlen(path);
    if (used + 1 + length + 1 >= room)
        return;
    carry[used] = LOG_LINE_FOLDER;
    memcpy(carry + used + 1, path, length);
    carry[used + 1 + length] = '\n';
    carry[used + 1 + length + 1] = '\0';
}

/*
 * Deletes the files of the earlier log at logPath and returns its folder lines in a heap
 * buffer that the caller releases; NULL when there is no earlier log or no memory for them.
 */
static char *ReadEarlierLog(const char *logPath)
{
    FILE *earlier = fopen(logPath, "rt");
    if (!earlier)
        return NULL;
    /* the log may name our shortcut; a first install, with no log, spends no time on them */
    char shortcuts[SHORTCUT_PATH_LIMIT][MAX_PATH];
    size_t shortcutCount = FindShortcutPaths(shortcuts);
    char *carry = NULL;
    size_t room = 0;
    long size = MeasureLog(earlier);
    if (size >= 0) {
        room = (size_t)size + 100;
        carry = (char *)malloc(room);
        if (carry)
            carry[0] = '\0';
    }
    /* the log lists the files in the order they were installed: a folder is opened once */
    FolderChain chain = {};
    char line[LOG_LINE_SIZE];
    while (ReadLogLine(earlier, line)) {
        char *path;
        int kind = ParseLogLine(line, &path);
        if (kind == LOG_LINE_FILE)
            DeleteLoggedFile(path, shortcuts, shortcutCount, &chain);
        else if (kind == LOG_LINE_FOLDER && carry)
            CarryFolderLine(carry, room, path);
    }
    ReleaseFolderChain(&chain);
    fclose(earlier);
    return carry;
}

int PrepareInstallLog(void)
{
    SetWaitCursor();
    /* a log still open from an earlier run goes to disk first, so that it is read whole */
    CloseInstallLog();

    char logPath[MAX_PATH];
    if (!JoinPath(logPath, setupState.installFolder, LOG_FILE_NAME))
        logPath[0] = '\0';
    RUN_CLOCK("log-begun");
    int folderCreated = CreateFolderTree(setupState.installFolder) == 0;
    RUN_CLOCK("folder-made");

    char *carry = logPath[0] ? ReadEarlierLog(logPath) : NULL;
    RUN_CLOCK("earlier-log-read");
    setupState.log = logPath[0] ? fopen(logPath, "wt") : NULL;
    RUN_CLOCK("log-opened");

    /* the install folder's own line comes before the carried ones */
    if (folderCreated)
        LogFolder(setupState.installFolder);

    if (!setupState.log) {
        free(carry);
        return Prompt(MB_YESNOCANCEL | MB_ICONQUESTION,
                      LOG_NOT_CREATABLE_QUESTION,
                      logPath[0] ? logPath : setupState.installFolder) == IDYES;
    }
    if (carry) {
        fputs(carry, setupState.log);
        free(carry);
    }
    return 1;
}
