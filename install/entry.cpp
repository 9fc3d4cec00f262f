/* One entry of the payload phase: its target, its file created, written, dated and logged. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/payload.h"
#include "log/logwrite.h"
#include "paths/paths.h"

static const char reasonInUse[] = ENTRY_IN_USE_REASON;
static const char reasonDiskSpace[] = ENTRY_DISK_SPACE_REASON;

static void ToFileTime(const ArchiveTime *time, FILETIME *fileTime)
{
    fileTime->dwLowDateTime = time->low;
    fileTime->dwHighDateTime = time->high;
}

/*
 * The target of an entry in target (MAX_PATH) and in *folderLength the length of its folder
 * (the install folder or the system directory); 0 when it would not fit.
 */
static int FormTargetPath(const char *name, uint32_t flags, char *target, size_t *folderLength)
{
    if (flags & ENTRY_SYSTEM) {
        /* without the system directory the name alone would be a path in the current folder */
        UINT length = GetSystemDirectoryA(target, MAX_PATH);
        *folderLength = length;
        if (length == 0 || length >= MAX_PATH) {
            target[0] = '\0';
            return 0;
        }
        return AppendPathName(target, name);
    }
    *folderLength = strlen(setupState.installFolder);
    return JoinPath(target, setupState.installFolder, name);
}

/*
 * The entry's file, never through a junction or link after its folder (folderLength), the
 * folders on the way held in chain.
 */
static HANDLE CreateEntryFile(FolderChain *chain, const char *target, size_t folderLength,
                              DWORD disposition)
{
#ifdef ARBOLIX_RUN_CLOCKS
    /* the folders timed apart from the file: CreateInChain then finds them all held */
    HoldFolderChain(chain, target, folderLength);
    RUN_ENTRY_CLOCK("entry-folders");
#endif
    return CreateInChain(chain, target, folderLength, GENERIC_WRITE, disposition,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY);
}

/* Writes one piece of an entry's data to file (the context); 1 when all of it was written. */
static int WritePiece(void *file, const unsigned char *piece, uint32_t length)
{
    DWORD written = 0;
    WriteFile((HANDLE)file, piece, length, &written, NULL);
    return written == length;
}

/*
 * Expands block into file: BLOCK_EXPANDED when all of it was written, BLOCK_NOT_TAKEN after a
 * short write, BLOCK_DAMAGED when the block did not expand ("Unable to decompress data" has
 * been shown) or no memory could be had for it.
 */
static int WriteEntryData(HANDLE file, const EntryRecord *record, const unsigned char *block)
{
    uint32_t size = record->expandedSize;
    int result = BLOCK_DAMAGED;
    if (size <= ENTRY_WHOLE_LIMIT) {
        unsigned char *data = (unsigned char *)malloc(size ? size : 1);
        if (data && ExpandBlob(block, record->storedSize, data, size)) {
            RUN_ENTRY_CLOCK("entry-expanded");
            result = WritePiece(file, data, size) ? BLOCK_EXPANDED : BLOCK_NOT_TAKEN;
        }
        free(data);
        return result;
    }
    /* a stored block needs no window: its pieces are written from the archive where it lies */
    int stored = record->storedSize == size;
    unsigned char *window = stored ? NULL : (unsigned char *)malloc(ENTRY_WINDOW_SIZE);
    if (stored || window)
        result = ExpandBlobInPieces(block, record->storedSize, size, window, ENTRY_WINDOW_SIZE,
                                    WritePiece, file);
    free(window);
    return result;
}

/*
 * Creates target read-only from block, with the record's times, making its folder when it is
 * missing. Returns 1 when the file holds its data; 0 with *reason set when it does not. The
 * file stays when it was created.
 */
static int WriteEntryFile(FolderChain *chain, const char *target, size_t folderLength,
                          const EntryRecord *record, const unsigned char *block,
                          const char **reason)
{
    *reason = reasonInUse;
    /*
     * Most targets do not exist yet, in a folder that does; for them testing the folder,
     * clearing and deleting would change nothing, and under Wine each costs another scan of
     * the folder. A missing folder makes the new file fail, and is made before it is tried
     * again; anything at the target takes the whole way.
     */
    HANDLE file = CreateEntryFile(chain, target, folderLength, CREATE_NEW);
    DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE &&
        (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)) {
        /* a folder that cannot be made shows up as a file that cannot be created */
        char parent[MAX_PATH];
        GetParentFolder(target, parent);
        CreateFolderLogged(parent);
        file = CreateEntryFile(chain, target, folderLength, CREATE_NEW);
    }
    if (file == INVALID_HANDLE_VALUE) {
        /* a new file rather than one rewritten in place, so that it always ends read-only;
           an earlier install's file is read-only, and goes all the same */
        DeleteInChain(chain, target, folderLength, 0);
        file = CreateEntryFile(chain, target, folderLength, CREATE_ALWAYS);
    }
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    RUN_ENTRY_CLOCK("entry-created");
    /* recorded before any data, so that a file that then fails is still removed next time */
    if (record->flags & ENTRY_LOGGED)
        LogFile(target);
    RUN_ENTRY_CLOCK("entry-logged");

    int result = WriteEntryData(file, record, block);
    RUN_ENTRY_CLOCK("entry-written");
    if (result == BLOCK_NOT_TAKEN)
        *reason = reasonDiskSpace;
    /* the times go on after a short write too; a block that did not expand gets none */
    if (result != BLOCK_DAMAGED) {
        FILETIME creation, lastAccess, lastWrite;
        ToFileTime(&record->creationTime, &creation);
        ToFileTime(&record->lastAccessTime, &lastAccess);
        ToFileTime(&record->lastWriteTime, &lastWrite);
        SetFileTime(file, &creation, &lastAccess, &lastWrite);
    }
    RUN_ENTRY_CLOCK("entry-times");
    int success = result == BLOCK_EXPANDED;
    if (!CloseHandle(file))
        success = 0;
    RUN_ENTRY_CLOCK("entry-closed");
    return success;
}

int InstallHeldEntry(FolderChain *chain, const char *name, const EntryRecord *record,
                     const unsigned char *block)
{
    RUN_ENTRY_CLOCK("entry-read");
    char target[MAX_PATH];
    size_t folderLength;
    int fits = FormTargetPath(name, record->flags, target, &folderLength);
    if ((record->flags & ENTRY_VERSIONED) && FinishedByVersionCheck(name, record))
        return 1;

    const char *reason = reasonInUse;
    if (fits) {
        ShowEntryProgress(name, record->expandedSize);
        RUN_ENTRY_CLOCK("entry-status");
        if (WriteEntryFile(chain, target, folderLength, record, block, &reason))
            return 1;
    }
    /* a path that does not fit is named by the entry, not by a path cut short */
    return Prompt(MB_YESNOCANCEL | MB_ICONQUESTION, ENTRY_NOT_INSTALLED_QUESTION,
                  fits ? target : name, reason) == IDYES;
}

int InstallEntry(const char *name, const EntryRecord *record, const unsigned char *block)
{
    FolderChain chain = {};
    int result = InstallHeldEntry(&chain, name, record, block);
    ReleaseFolderChain(&chain);
    return result;
}
