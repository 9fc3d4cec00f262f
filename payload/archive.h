/*
 * The payload archive's format: header, index records and the walk over them, over plain
 * byte buffers. Free of Win32 so that the packer and the fuzzer build it natively.
 *
 * Layout: an 8-byte header (indexStoredSize, indexExpandedSize), the index block, zero bytes
 * up to a multiple of 4, then the data area: each entry's block in index order, each padded
 * with zero bytes to a multiple of 4. All integers are little-endian u32.
 */
#ifndef ARBOLIX_PAYLOAD_ARCHIVE_H
#define ARBOLIX_PAYLOAD_ARCHIVE_H

#include <stdint.h>

#define ENTRY_LOGGED 1u     /* record the installed file in the uninstall log */
#define ENTRY_SYSTEM 2u     /* install into the system directory */
#define ENTRY_VERSIONED 4u  /* the record carries a file version; install only over an older one */

#define ARCHIVE_HEADER_SIZE 8u
#define RECORD_NAME_OFFSET 40u
#define RECORD_VERSIONED_NAME_OFFSET 48u

/* Adding 3 and clearing the two lowest bits, in 32-bit arithmetic. */
#define ROUND_UP_4(n) ((uint32_t)((uint32_t)(n) + 3u) & ~(uint32_t)3u)

struct PayloadHeader {
    uint32_t indexStoredSize;
    uint32_t indexExpandedSize; /* the 4-byte terminator included */
};

/* A FILETIME as stored: 100-nanosecond intervals since 1601-01-01 UTC. */
struct ArchiveTime {
    uint32_t low;
    uint32_t high;
};

/* One index record, decoded. versionMS and versionLS are 0 without ENTRY_VERSIONED. */
struct EntryRecord {
    uint32_t flags;
    uint32_t storedSize;
    uint32_t expandedSize;
    uint32_t attributes;
    ArchiveTime creationTime;
    ArchiveTime lastAccessTime;
    ArchiveTime lastWriteTime;
    uint32_t versionMS;
    uint32_t versionLS;
};

#endif
