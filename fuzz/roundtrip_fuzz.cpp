/*
 * Fuzz target: the archive's write side (the packer's) against the setup's reader. The input describes entries
 * (flags, name, data); whatever the writer accepts must pass CheckArchive and read back, in
 * order, with the same records, names and bytes; whatever it refuses must have a name or
 * flags the reader would refuse too.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/write.h"

#define REQUIRE(condition)       \
    do {                         \
        if (!(condition))        \
            __builtin_trap();    \
    } while (0)

/* Takes count bytes from the input, or what is left of it. */
static std::string Take(const uint8_t *&data, size_t &size, size_t count)
{
    if (count > size)
        count = size;
    std::string bytes((const char *)data, count);
    data += count;
    size -= count;
    return bytes;
}

/*
 * Entries from the input: per entry a flags byte, a name length byte, the name, a data length
 * byte (times 8 when its top bit is set, so that blocks long enough to compress occur) and the
 * data. A record's other fields come from the flags so that a mix-up shows.
 */
static std::vector<PackEntry> Decode(const uint8_t *data, size_t size)
{
    std::vector<PackEntry> entries;
    while (size >= 3 && entries.size() < 64) {
        PackEntry entry;
        entry.record = EntryRecord();
        uint8_t flags = *data++;
        size--;
        entry.record.flags = flags;
        entry.record.attributes = 0x20u + flags;
        entry.record.creationTime = ArchiveTime{flags * 3u, 0x01C08DEFu};
        entry.record.lastAccessTime = ArchiveTime{flags * 5u, 0x01C1C35Du};
        entry.record.lastWriteTime = ArchiveTime{flags * 7u, 0x01C2FB8Au};
        if (flags & ENTRY_VERSIONED) {
            entry.record.versionMS = 0x00040000u + flags;
            entry.record.versionLS = 0x1B6E0000u + flags;
        }
        size_t nameLength = *data++;
        size--;
        entry.name = Take(data, size, nameLength);
        size_t dataLength = size ? *data : 0;
        if (size) {
            data++;
            size--;
        }
        if (dataLength & 0x80)
            dataLength = (dataLength & 0x7F) * 8;
        std::string bytes = Take(data, size, dataLength);
        /* runs of the first byte, so that compressed blocks are common */
        if (!bytes.empty() && (flags & 0x80))
            bytes.append(dataLength * 4, bytes[0]);
        entry.data.assign(bytes.begin(), bytes.end());
        entries.push_back(entry);
    }
    return entries;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<PackEntry> entries = Decode(data, size);
    std::vector<unsigned char> archive(3, 0xA5);
    std::string error = "garbage";
    bool written = WriteArchive(entries, archive, error);
    if (!written) {
        REQUIRE(!error.empty());
        bool refusable = false;
        for (const PackEntry &entry : entries)
            if (entry.record.flags == 0 || entry.name.find('\0') != std::string::npos ||
                CheckEntryName(entry.name.c_str(), entry.record.flags, NULL) != ARCHIVE_OK)
                refusable = true;
        REQUIRE(refusable);
        return 0;
    }
    REQUIRE(error.empty());

    uint32_t archiveSize = (uint32_t)archive.size();
    REQUIRE(CheckArchiveHeader(archive.data(), archiveSize) == ARCHIVE_OK);
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);
    /* a stored block is never a zlib stream of the same length, and never longer */
    REQUIRE(header.indexStoredSize <= header.indexExpandedSize);
    std::vector<unsigned char> index(header.indexExpandedSize);
    REQUIRE(InflateBlock(archive.data() + ARCHIVE_HEADER_SIZE, header.indexStoredSize,
                         index.data(), header.indexExpandedSize) == BLOCK_EXPANDED);
    REQUIRE(CheckArchive(archive.data(), archiveSize, index.data(),
                         header.indexExpandedSize, NULL) == ARCHIVE_OK);

    IndexWalk walk;
    BeginIndexWalk(&walk, index.data(), header.indexExpandedSize, &header);
    for (const PackEntry &entry : entries) {
        EntryRecord record;
        const char *name = NULL;
        REQUIRE(ReadIndexEntry(&walk, &record, &name));
        REQUIRE(entry.name == name);
        REQUIRE(record.flags == entry.record.flags);
        REQUIRE(record.attributes == entry.record.attributes);
        REQUIRE(memcmp(&record.creationTime, &entry.record.creationTime,
                       sizeof record.creationTime) == 0);
        REQUIRE(memcmp(&record.lastAccessTime, &entry.record.lastAccessTime,
                       sizeof record.lastAccessTime) == 0);
        REQUIRE(memcmp(&record.lastWriteTime, &entry.record.lastWriteTime,
                       sizeof record.lastWriteTime) == 0);
        REQUIRE(record.versionMS == entry.record.versionMS);
        REQUIRE(record.versionLS == entry.record.versionLS);
        REQUIRE(record.expandedSize == entry.data.size());
        REQUIRE(record.storedSize <= record.expandedSize);
        std::vector<unsigned char> bytes(record.expandedSize + 1, 0xA5);
        REQUIRE(InflateBlock(archive.data() + walk.dataOffset, record.storedSize,
                             bytes.data(), record.expandedSize) == BLOCK_EXPANDED);
        REQUIRE(entry.data.empty() ||
                memcmp(bytes.data(), entry.data.data(), entry.data.size()) == 0);
        REQUIRE(bytes[record.expandedSize] == 0xA5);
        NextIndexEntry(&walk, &record);
    }
    EntryRecord record;
    const char *name = NULL;
    REQUIRE(!ReadIndexEntry(&walk, &record, &name));
    /* the last block's padding ends the archive */
    REQUIRE(walk.dataOffset == archiveSize);
    return 0;
}
