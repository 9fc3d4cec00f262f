/* What the archive, payload and packer tests share: archives built by hand, byte by byte, and through the writer. */
#ifndef ARBOLIX_TESTS_ARCHIVE_ARCHIVETEST_H
#define ARBOLIX_TESTS_ARCHIVE_ARCHIVETEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/write.h"

typedef std::vector<unsigned char> Bytes;

inline void SetU32(Bytes &bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = (unsigned char)(value >> (8 * i));
}

inline Bytes ToBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

/*
 * One index record laid out by hand, independently of the writer: flags, sizes, attributes,
 * three times (low, high), the version pair only with ENTRY_VERSIONED, the name, its NUL and
 * zero bytes up to a multiple of 4.
 */
struct RawRecord {
    uint32_t flags;
    uint32_t storedSize;
    uint32_t expandedSize;
    std::string name;
    uint32_t versionMS;
    uint32_t versionLS;
};

inline void PutRawRecord(Bytes &index, const RawRecord &record)
{
    PutU32(index, record.flags);
    PutU32(index, record.storedSize);
    PutU32(index, record.expandedSize);
    PutU32(index, 0x20);
    for (uint32_t i = 1; i <= 6; i++)
        PutU32(index, 0x01000000u * i + record.storedSize);
    if (record.flags & ENTRY_VERSIONED) {
        PutU32(index, record.versionMS);
        PutU32(index, record.versionLS);
    }
    index.insert(index.end(), record.name.begin(), record.name.end());
    index.push_back(0);
    PadTo4(index);
}

/* A stored (uncompressed) index of records and a terminator, then the given data area. */
inline Bytes RawArchive(const std::vector<RawRecord> &records, const Bytes &dataArea)
{
    Bytes index;
    for (const RawRecord &record : records)
        PutRawRecord(index, record);
    PutU32(index, 0);
    Bytes archive;
    PutU32(archive, (uint32_t)index.size());
    PutU32(archive, (uint32_t)index.size());
    archive.insert(archive.end(), index.begin(), index.end());
    archive.insert(archive.end(), dataArea.begin(), dataArea.end());
    return archive;
}

/* An entry for the writer with distinct times, so that a mix-up of the three shows. */
inline PackEntry MakePackEntry(uint32_t flags, const std::string &name, const std::string &data,
                               uint32_t versionMS = 0, uint32_t versionLS = 0)
{
    PackEntry entry;
    entry.record = EntryRecord();
    entry.record.flags = flags;
    entry.record.attributes = 0x20;
    /* 2001-02-03, 2002-03-04 and 2003-04-05, about noon, UTC */
    entry.record.creationTime = ArchiveTime{0x8C5A8000u, 0x01C08DEFu};
    entry.record.lastAccessTime = ArchiveTime{0x14E3C000u, 0x01C1C35Du};
    entry.record.lastWriteTime = ArchiveTime{0x4AE58000u, 0x01C2FB8Au};
    entry.record.versionMS = versionMS;
    entry.record.versionLS = versionLS;
    entry.name = name;
    entry.data.assign(data.begin(), data.end());
    return entry;
}

/* Bytes of a pseudo-random sequence that zlib cannot shorten. */
inline std::string NoiseText(size_t length, uint32_t seed)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; i++) {
        seed = seed * 1103515245u + 12345u;
        text[i] = (char)(seed >> 23);
    }
    return text;
}

#endif
