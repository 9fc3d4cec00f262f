/* The payload archive's format: header, record walk and the check of an untrusted archive. */
#include <string.h>

#include "archive/archive.h"

uint32_t ReadU32(const unsigned char *bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
           (uint32_t)bytes[3] << 24;
}

void WriteU32(unsigned char *bytes, uint32_t value)
{
    bytes[0] = (unsigned char)value;
    bytes[1] = (unsigned char)(value >> 8);
    bytes[2] = (unsigned char)(value >> 16);
    bytes[3] = (unsigned char)(value >> 24);
}

void ReadPayloadHeader(const unsigned char *archive, PayloadHeader *header)
{
    header->indexStoredSize = ReadU32(archive + HEADER_INDEX_STORED_SIZE_OFFSET);
    header->indexExpandedSize = ReadU32(archive + HEADER_INDEX_EXPANDED_SIZE_OFFSET);
}

uint32_t DataAreaOffset(const PayloadHeader *header)
{
    return (uint32_t)RoundUp4((uint64_t)ARCHIVE_HEADER_SIZE + header->indexStoredSize);
}

void BeginIndexWalk(IndexWalk *walk, const unsigned char *index, uint32_t indexSize,
                    const PayloadHeader *header)
{
    walk->index = index;
    walk->indexSize = indexSize;
    walk->recordOffset = 0;
    walk->dataOffset = DataAreaOffset(header);
}

static void ReadTime(const unsigned char *bytes, ArchiveTime *time)
{
    time->low = ReadU32(bytes);
    time->high = ReadU32(bytes + 4);
}

int ReadIndexEntry(const IndexWalk *walk, EntryRecord *record, const char **name)
{
    const unsigned char *bytes = walk->index + walk->recordOffset;
    memset(record, 0, sizeof *record);
    *name = NULL;
    record->flags = ReadU32(bytes + RECORD_FLAGS_OFFSET);
    if (record->flags == 0)
        return 0;
    record->storedSize = ReadU32(bytes + RECORD_STORED_SIZE_OFFSET);
    record->expandedSize = ReadU32(bytes + RECORD_EXPANDED_SIZE_OFFSET);
    record->attributes = ReadU32(bytes + RECORD_ATTRIBUTES_OFFSET);
    ReadTime(bytes + RECORD_CREATION_TIME_OFFSET, &record->creationTime);
    ReadTime(bytes + RECORD_LAST_ACCESS_TIME_OFFSET, &record->lastAccessTime);
    ReadTime(bytes + RECORD_LAST_WRITE_TIME_OFFSET, &record->lastWriteTime);
    if (record->flags & ENTRY_VERSIONED) {
        record->versionMS = ReadU32(bytes + RECORD_VERSION_MS_OFFSET);
        record->versionLS = ReadU32(bytes + RECORD_VERSION_LS_OFFSET);
    }
    *name = (const char *)bytes + RecordNameOffset(record->flags);
    return 1;
}

/*
 * The step from a record to the next, for the walk and the check alike: the next record
 * begins at the multiple of 4 after the name's NUL (at nulOffset in the index), the next
 * block at the multiple of 4 after this one's storedSize bytes.
 */
static void StepToNextRecord(uint64_t nulOffset, uint32_t storedSize, uint64_t *recordOffset,
                             uint64_t *dataOffset)
{
    *recordOffset = RoundUp4(nulOffset + 1);
    *dataOffset = RoundUp4(*dataOffset + storedSize);
}

void NextIndexEntry(IndexWalk *walk, const EntryRecord *record)
{
    uint32_t nameOffset = walk->recordOffset + RecordNameOffset(record->flags);
    uint32_t nameLength = (uint32_t)strlen((const char *)walk->index + nameOffset);
    uint64_t recordOffset;
    uint64_t dataOffset = walk->dataOffset;
    StepToNextRecord((uint64_t)nameOffset + nameLength, record->storedSize, &recordOffset,
                     &dataOffset);
    /* a checked archive keeps both inside its u32 lengths */
    walk->recordOffset = (uint32_t)recordOffset;
    walk->dataOffset = (uint32_t)dataOffset;
}

/* Names of devices: a file of that name, with any extension, opens the device instead. */
static int IsDeviceName(const char *segment, size_t length, const NameCodePage *page)
{
    static const char *const devices[] = {
        "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$",
    };
    size_t stem = 0;
    while (stem < length && segment[stem] != '.')
        stem++;
    /* blanks before the extension are dropped too: "con .txt" is the console */
    while (stem > 0 && segment[stem - 1] == ' ')
        stem--;
    char upper[8];
    if (stem == 0 || stem >= sizeof upper)
        return 0;
    for (size_t i = 0; i < stem; i++) {
        char c = segment[i];
        upper[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    upper[stem] = '\0';
    for (size_t i = 0; i < sizeof devices / sizeof devices[0]; i++)
        if (strcmp(upper, devices[i]) == 0)
            return 1;
    if (stem < 4 || (memcmp(upper, "COM", 3) != 0 && memcmp(upper, "LPT", 3) != 0))
        return 0;
    if (stem == 4 && upper[3] >= '0' && upper[3] <= '9')
        return 1;
    /* "COM\xB9" in code page 1252 is COM1 to Windows; the form's bytes as they stand */
    for (int i = 0; page && i < 3; i++) {
        const char *form = page->superscripts[i];
        if (form[0] && strlen(form) == stem - 3 && memcmp(segment + 3, form, stem - 3) == 0)
            return 1;
    }
    return 0;
}

/* One path segment: not empty, not "." or "..", no trailing dot or blank, no device. */
static int IsSoundSegment(const char *segment, size_t length, const NameCodePage *page)
{
    if (length == 0)
        return 0;
    /* Windows strips a trailing dot or blank, so "a." would alias "a" and ".." the parent */
    if (segment[length - 1] == '.' || segment[length - 1] == ' ')
        return 0;
    return !IsDeviceName(segment, length, page);
}

int CheckEntryName(const char *name, uint32_t flags, const NameCodePage *page)
{
    static const char forbidden[] = "<>:\"/|?*";
    size_t start = 0;
    size_t i = 0;
    for (;; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == '\0' || c == '\\') {
            if (!IsSoundSegment(name + start, i - start, page))
                return ARCHIVE_BAD_NAME;
            if (c == '\0')
                break;
            if (flags & ENTRY_SYSTEM)
                return ARCHIVE_BAD_NAME;
            start = i + 1;
            continue;
        }
        /* bytes of the system code page pass (0x80-0xFF); control characters never do */
        if (c < 0x20 || c == 0x7F || strchr(forbidden, c))
            return ARCHIVE_BAD_NAME;
    }
    return ARCHIVE_OK;
}

int CheckArchiveHeader(const unsigned char *archive, uint32_t archiveSize)
{
    if (archiveSize < ARCHIVE_HEADER_SIZE)
        return ARCHIVE_TRUNCATED_HEADER;
    PayloadHeader header;
    ReadPayloadHeader(archive, &header);
    if (header.indexStoredSize > archiveSize - ARCHIVE_HEADER_SIZE)
        return ARCHIVE_INDEX_OUTSIDE;
    return ARCHIVE_OK;
}

int CheckArchive(const unsigned char *archive, uint32_t archiveSize,
                 const unsigned char *index, uint32_t indexSize, const NameCodePage *page)
{
    int fault = CheckArchiveHeader(archive, archiveSize);
    if (fault != ARCHIVE_OK)
        return fault;
    PayloadHeader header;
    ReadPayloadHeader(archive, &header);

    uint64_t recordOffset = 0;
    uint64_t dataOffset = RoundUp4((uint64_t)ARCHIVE_HEADER_SIZE + header.indexStoredSize);
    for (;;) {
        if (recordOffset + 4 > indexSize)
            return ARCHIVE_NO_TERMINATOR;
        uint32_t flags = ReadU32(index + recordOffset + RECORD_FLAGS_OFFSET);
        if (flags == 0)
            return ARCHIVE_OK;
        uint64_t nameOffset = recordOffset + RecordNameOffset(flags);
        if (nameOffset >= indexSize)
            return ARCHIVE_RECORD_OUTSIDE;
        const void *end = memchr(index + nameOffset, '\0', (size_t)(indexSize - nameOffset));
        if (!end)
            return ARCHIVE_RECORD_OUTSIDE;
        const char *name = (const char *)index + nameOffset;
        if (CheckEntryName(name, flags, page) != ARCHIVE_OK)
            return ARCHIVE_BAD_NAME;

        uint32_t storedSize = ReadU32(index + recordOffset + RECORD_STORED_SIZE_OFFSET);
        if (dataOffset > archiveSize || storedSize > archiveSize - dataOffset)
            return ARCHIVE_BLOCK_OUTSIDE;
        StepToNextRecord((uint64_t)((const unsigned char *)end - index), storedSize,
                         &recordOffset, &dataOffset);
    }
}
