/*
 * Fuzz target: a payload archive as the setup reads it. The input is the whole archive,
 * opened by OpenArchiveIndex as the setup and the packer open theirs; the index is what its
 * index block expands to, as in the setup, so a seed with a stored index
 * hands the index bytes to the fuzzer directly. When the archive passes the check, every
 * record is walked and every block expanded into a buffer of exactly its claimed size, so
 * that AddressSanitizer sees any read or write past a block, a record or a buffer. The same
 * input also goes through the setup check's reader and both ways to the checksum.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "archive/archive.h"

/* Claimed sizes above this stand for an allocation that fails, as it would in the setup. */
#define EXPAND_LIMIT (1u << 20)

/* A broken promise of the reader: stop here, so that libFuzzer keeps the input. */
#define REQUIRE(condition)       \
    do {                         \
        if (!(condition))        \
            __builtin_trap();    \
    } while (0)

/*
 * The property the setup relies on when it joins a name to a folder, checked here without
 * CheckEntryName: nothing that could leave the folder or name a drive or a stream.
 */
static int StaysInFolder(const char *name, uint32_t flags)
{
    if (name[0] == '\0' || name[0] == '\\')
        return 0;
    size_t start = 0;
    for (size_t i = 0;; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == ':' || c == '/' || (c != '\0' && (c < 0x20 || c == 0x7F)))
            return 0;
        if (c == '\\' && (flags & ENTRY_SYSTEM))
            return 0;
        if (c == '\\' || c == '\0') {
            size_t length = i - start;
            if (length == 0)
                return 0;
            int onlyDots = 1;
            for (size_t k = start; k < i; k++)
                if (name[k] != '.' && name[k] != ' ')
                    onlyDots = 0;
            if (onlyDots)
                return 0;
            if (c == '\0')
                return 1;
            start = i + 1;
        }
    }
}

/* The superscript digits of code page 1252, which the setup's names are read in. */
static const NameCodePage westernPage = {{"\xB9", "\xB2", "\xB3"}};

/*
 * The fuzzer's IndexReader: the index in memory from malloc, released by the caller, as the
 * setup's; a claim over EXPAND_LIMIT stands for memory that cannot be had.
 */
static int ReadIndexOnHeap(void *, const unsigned char *block, uint32_t storedSize,
                           uint32_t expandedSize, unsigned char **index)
{
    if (expandedSize > EXPAND_LIMIT)
        return ARCHIVE_NO_MEMORY;
    unsigned char *memory = (unsigned char *)malloc(expandedSize ? expandedSize : 1);
    if (!memory)
        return ARCHIVE_NO_MEMORY;
    if (InflateBlock(block, storedSize, memory, expandedSize) != BLOCK_EXPANDED) {
        free(memory);
        return ARCHIVE_INDEX_DAMAGED;
    }
    *index = memory;
    return ARCHIVE_OK;
}

/* InflateBlock into a heap buffer of exactly expandedSize bytes, released here. */
static void ExpandInto(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize)
{
    unsigned char *buffer = (unsigned char *)malloc(expandedSize ? expandedSize : 1);
    if (!buffer)
        return;
    int result = InflateBlock(source, storedSize, buffer, expandedSize);
    /* without a sink nothing can refuse a piece */
    REQUIRE(result == BLOCK_EXPANDED || result == BLOCK_DAMAGED);
    if (storedSize == expandedSize)
        REQUIRE(result == BLOCK_EXPANDED && memcmp(buffer, source, expandedSize) == 0);
    free(buffer);
}

/*
 * The setup check as a setup reads it: the input taken as a setup file whose check is its
 * last SETUP_CHECK_SIZE bytes. Both ways to the checksum agree at every length, a checksum
 * continued from any split is the whole one, the checker reads no byte outside the input,
 * and the check that WriteSetupCheck gives the input passes, in pieces as in one.
 */
static uint32_t ReadFromInput(void *context, unsigned char *buffer, uint32_t size)
{
    std::pair<const unsigned char *, uint32_t> *left =
        (std::pair<const unsigned char *, uint32_t> *)context;
    uint32_t taken = size < left->second ? size : left->second;
    memcpy(buffer, left->first, taken);
    left->first += taken;
    left->second -= taken;
    return taken;
}

static void CheckSetupOfInput(const unsigned char *data, uint32_t size)
{
    uint32_t whole = PayloadChecksum(data, size);
    REQUIRE(whole == TableChecksum(data, size));
    REQUIRE(ContinueChecksum(PayloadChecksum(data, size / 3), data + size / 3,
                             size - size / 3) == whole);
    if (size < SETUP_CHECK_SIZE)
        return;
    uint32_t checkOffset = size - SETUP_CHECK_SIZE;
    uint32_t checksum;
    int result = CheckSetupFile(data, size, checkOffset, &checksum);
    REQUIRE(result >= SETUP_CHECK_OK && result <= SETUP_CHECK_MISMATCH);
    std::vector<unsigned char> sealed(data, data + size);
    if (!WriteSetupCheck(sealed.data(), size, checkOffset))
        return;
    REQUIRE(CheckSetupFile(sealed.data(), size, checkOffset, &checksum) == SETUP_CHECK_OK);
    std::vector<unsigned char> buffer(SETUP_HEADERS_SIZE);
    std::pair<const unsigned char *, uint32_t> left(sealed.data(), size);
    REQUIRE(CheckSetupPieces(ReadFromInput, &left, buffer.data(), SETUP_HEADERS_SIZE, size,
                             sealed.data() + checkOffset, SETUP_CHECK_SIZE,
                             checkOffset) == SETUP_CHECK_OK);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    CheckSetupOfInput(data, (uint32_t)size);
    const unsigned char *archive = data;
    uint32_t archiveSize = (uint32_t)size;
    PayloadHeader header;
    unsigned char *index;
    int fault = OpenArchiveIndex(archive, archiveSize, &westernPage, ReadIndexOnHeap, NULL,
                                 &header, &index);
    /* the header's faults come before the reader, the check's after it */
    if (fault == ARCHIVE_TRUNCATED_HEADER || fault == ARCHIVE_INDEX_OUTSIDE) {
        REQUIRE(index == NULL && CheckArchiveHeader(archive, archiveSize) == fault);
        return 0;
    }
    REQUIRE((uint64_t)ARCHIVE_HEADER_SIZE + header.indexStoredSize <= archiveSize);
    if (fault >= ARCHIVE_INDEX_TOO_LARGE) {
        REQUIRE(index == NULL);
        return 0;
    }
    REQUIRE(index != NULL);
    uint32_t indexSize = header.indexExpandedSize;
    if (fault != ARCHIVE_OK) {
        REQUIRE(CheckArchive(archive, archiveSize, index, indexSize, &westernPage) == fault);
        free(index);
        return 0;
    }

    IndexWalk walk;
    BeginIndexWalk(&walk, index, indexSize, &header);
    REQUIRE(walk.dataOffset == DataAreaOffset(&header));
    /* every record takes at least 44 bytes, the terminator 4 */
    uint32_t records = 0;
    for (;;) {
        REQUIRE((uint64_t)walk.recordOffset + 4 <= indexSize);
        REQUIRE(walk.recordOffset % 4 == 0);
        EntryRecord record;
        memset(&record, 0xA5, sizeof record);
        const char *name = (const char *)"garbage";
        if (!ReadIndexEntry(&walk, &record, &name))
            break;
        REQUIRE(++records <= indexSize / 44);
        REQUIRE(record.flags != 0);
        REQUIRE(record.flags == ReadU32(index + walk.recordOffset));
        REQUIRE(record.storedSize == ReadU32(index + walk.recordOffset + 4));
        REQUIRE(record.expandedSize == ReadU32(index + walk.recordOffset + 8));
        if (!(record.flags & ENTRY_VERSIONED))
            REQUIRE(record.versionMS == 0 && record.versionLS == 0);

        /* the name lies in the index, ends there and is one the setup may write */
        const unsigned char *nameBytes = (const unsigned char *)name;
        REQUIRE(nameBytes > index && nameBytes < index + indexSize);
        size_t room = (size_t)(index + indexSize - nameBytes);
        REQUIRE(memchr(name, '\0', room) != NULL);
        REQUIRE(CheckEntryName(name, record.flags, &westernPage) == ARCHIVE_OK);
        REQUIRE(StaysInFolder(name, record.flags));

        /* the block lies in the archive */
        REQUIRE((uint64_t)walk.dataOffset + record.storedSize <= archiveSize);
        if (record.expandedSize <= EXPAND_LIMIT)
            ExpandInto(archive + walk.dataOffset, record.storedSize, record.expandedSize);
        NextIndexEntry(&walk, &record);
    }
    REQUIRE(ReadU32(index + walk.recordOffset) == 0);
    free(index);
    return 0;
}
