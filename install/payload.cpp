/*
 * The payload phase as a whole: the payload found in the setup's file and checked, its index
 * expanded, and the walk that installs its entries in order (entry.cpp installs each).
 */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "core/core.h"
#include "core/identity.h"
#include "install/payload.h"
#include "paths/paths.h"

static const char damagedPayload[] = DAMAGED_PAYLOAD_NOTICE;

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
