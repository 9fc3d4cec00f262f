/* The payload phase: the walk over the archive's index and the installation of each entry. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/payload.h"
#include "installlog/installlog.h"
#include "paths/paths.h"

static const char damagedPayload[] = DAMAGED_PAYLOAD_NOTICE;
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

/* InstallEntry with the folders on the way held in chain, for the entries that follow. */
static int InstallHeldEntry(FolderChain *chain, const char *name, const EntryRecord *record,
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

/* The forms of the superscript digits in the system code page, which names are read in. */
static void ReadSystemNameCodePage(NameCodePage *page)
{
    static const WCHAR digits[3] = {0x00B9, 0x00B2, 0x00B3};
    for (int i = 0; i < 3; i++) {
        char *form = page->superscripts[i];
        WCHAR back[2];
        int length = WideCharToMultiByte(CP_ACP, 0, &digits[i], 1, form,
                                         (int)sizeof page->superscripts[i] - 1, NULL, NULL);
        /* a best-fit stand-in ("1" for the digit) does not read back as the digit */
        if (length <= 0 || MultiByteToWideChar(CP_ACP, 0, form, length, back, 2) != 1 ||
            back[0] != digits[i])
            length = 0;
        form[length] = '\0';
    }
}

/*
 * The setup's IndexReader: the index in memory from malloc, expanded by ExpandBlob, which has
 * shown "Unable to decompress data" when it gives ARCHIVE_INDEX_DAMAGED.
 */
static int ReadIndexShown(void *, const unsigned char *block, uint32_t storedSize,
                          uint32_t expandedSize, unsigned char **index)
{
    unsigned char *memory = (unsigned char *)malloc(expandedSize ? expandedSize : 1);
    if (!memory)
        return ARCHIVE_NO_MEMORY;
    if (!ExpandBlob(block, storedSize, memory, expandedSize)) {
        free(memory);
        return ARCHIVE_INDEX_DAMAGED;
    }
    *index = memory;
    return ARCHIVE_OK;
}

int OpenArchive(Payload *payload, const unsigned char *archive, uint32_t archiveSize)
{
    memset(payload, 0, sizeof *payload);
    NameCodePage page;
    ReadSystemNameCodePage(&page);
    PayloadHeader header;
    unsigned char *index;
    int fault = OpenArchiveIndex(archive, archiveSize, &page, ReadIndexShown, NULL, &header,
                                 &index);
    if (fault != ARCHIVE_OK) {
        /* an index that did not expand has had its notice */
        if (fault != ARCHIVE_INDEX_DAMAGED)
            Prompt(MB_OK | MB_ICONEXCLAMATION, damagedPayload);
        free(index);
        return 0;
    }

    payload->archive = archive;
    payload->archiveSize = archiveSize;
    payload->header = header;
    payload->index = index;
    /* the run refuses an install folder that one of these names would not fit behind */
    IndexWalk walk;
    EntryRecord record;
    const char *name;
    BeginIndexWalk(&walk, index, header.indexExpandedSize, &header);
    while (ReadIndexEntry(&walk, &record, &name)) {
        uint32_t length = (uint32_t)strlen(name);
        if (!(record.flags & ENTRY_SYSTEM)) {
            if (length > payload->longestFolderName)
                payload->longestFolderName = length;
            payload->folderBytes += record.expandedSize;
        }
        NextIndexEntry(&walk, &record);
    }
    return 1;
}

/* The module's first byte: a module loaded as data has its handle's low bits set. */
static const unsigned char *ModuleBase(void)
{
    return (const unsigned char *)((ULONG_PTR)setupState.instance & ~(ULONG_PTR)3);
}

/*
 * The resource of type RAW named name in setupState.instance, its length in *size; NULL if
 * none, or if what the resource directory gives lies outside the module's image (a damaged
 * directory would have it read anywhere).
 */
static const unsigned char *FindPayloadPart(const char *name, DWORD *size)
{
    HRSRC found = FindResourceA(setupState.instance, name, PAYLOAD_RESOURCE_TYPE);
    HGLOBAL loaded = found ? LoadResource(setupState.instance, found) : NULL;
    const unsigned char *data = loaded ? (const unsigned char *)LockResource(loaded) : NULL;
    *size = data ? SizeofResource(setupState.instance, found) : 0;
    const unsigned char *base = ModuleBase();
    const IMAGE_NT_HEADERS *headers =
        (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    ULONG_PTR imageSize = headers->OptionalHeader.SizeOfImage;
    if (!data || data < base || (ULONG_PTR)(data - base) > imageSize ||
        imageSize - (ULONG_PTR)(data - base) < *size) {
        *size = 0;
        return NULL;
    }
    return data;
}

/* The pieces the setup's file is read in for its check. */
#define SETUP_READ_SIZE (1u << 20)

/* A SetupReader over the file handle that context is. */
static uint32_t ReadSetupPiece(void *context, unsigned char *buffer, uint32_t size)
{
    DWORD read = 0;
    return ReadFile((HANDLE)context, buffer, size, &read, NULL) ? read : 0;
}

/*
 * 1 when the setup's file is the one it was built as: read once through its module's file,
 * it agrees with the setup check beside the archive (archive/archive.h). A setup without its
 * check is damaged.
 */
static int IsSetupIntact(void)
{
    DWORD checkSize;
    const unsigned char *check = FindPayloadPart(SETUP_CHECK_RESOURCE_NAME, &checkSize);
    /* the wide forms: the setup's folder (a downloads folder under any user name) may have
       characters that the ANSI code page cannot spell */
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(setupState.instance, path, MAX_PATH);
    uint32_t checkOffset;
    /* the image's headers are the file's first page as it is */
    if (!check || !length || length >= MAX_PATH ||
        !ProgramFileOffset(ModuleBase(), SETUP_HEADERS_SIZE, (uint32_t)(check - ModuleBase()),
                           checkSize, &checkOffset))
        return 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER fileSize;
    unsigned char *buffer = (unsigned char *)malloc(SETUP_READ_SIZE);
    int intact = buffer && GetFileSizeEx(file, &fileSize) &&
                 CheckSetupPieces(ReadSetupPiece, file, buffer, SETUP_READ_SIZE,
                                  (uint64_t)fileSize.QuadPart, check, checkSize,
                                  checkOffset) == SETUP_CHECK_OK;
    free(buffer);
    CloseHandle(file);
    return intact;
}

int OpenPayload(Payload *payload)
{
    memset(payload, 0, sizeof *payload);
    /* a large payload takes a while to go through: the user sees that the setup is busy */
    SetWaitCursor();
    DWORD archiveSize;
    const unsigned char *archive = FindPayloadPart(PAYLOAD_RESOURCE_NAME, &archiveSize);
    if (!archive || !IsSetupIntact()) {
        Prompt(MB_OK | MB_ICONEXCLAMATION, damagedPayload);
        return 0;
    }
    return OpenArchive(payload, archive, archiveSize);
}

void ClosePayload(Payload *payload)
{
    free(payload->index);
    memset(payload, 0, sizeof *payload);
}

int InstallPayload(const Payload *payload)
{
    IndexWalk walk;
    EntryRecord record;
    const char *name;
    /* in the archive's order a folder is opened once for all of its entries */
    FolderChain chain = {};
    int result = 1;
    RUN_ENTRY_CLOCKS_BEGIN();
    BeginIndexWalk(&walk, payload->index, payload->header.indexExpandedSize, &payload->header);
    while (result && ReadIndexEntry(&walk, &record, &name)) {
        result = InstallHeldEntry(&chain, name, &record, payload->archive + walk.dataOffset);
        /* the next block follows whatever became of this entry */
        NextIndexEntry(&walk, &record);
    }
    /* held also after Cancel, a No or a failed entry, until the phase ends here */
    ReleaseFolderChain(&chain);
    RUN_ENTRY_CLOCK("entries-released");
    RUN_ENTRY_CLOCKS_END();
    return result;
}

int InstallArchive(const unsigned char *archive, uint32_t archiveSize)
{
    Payload payload;
    if (!OpenArchive(&payload, archive, archiveSize))
        return 0;
    int result = InstallPayload(&payload);
    ClosePayload(&payload);
    return result;
}
