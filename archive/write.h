/*
 * The payload archive's write side: the header, the index records and the padding laid out
 * as archive.h describes them, and whole archives written in memory, for the packer, the
 * tests, the fuzzers and their seeds. Not part of the setup: its own library (archive_write,
 * archive/CMakeLists.txt), standard C++, built for the build host and for Windows.
 */
#ifndef ARBOLIX_ARCHIVE_WRITE_H
#define ARBOLIX_ARCHIVE_WRITE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive.h"

/* Appends value as a little-endian u32. */
void PutU32(std::vector<unsigned char> &bytes, uint32_t value);

/* Appends zero bytes up to a multiple of 4 (RoundUp4 of the size). */
void PadTo4(std::vector<unsigned char> &bytes);

/* Appends the archive's header (ARCHIVE_HEADER_SIZE bytes at the HEADER_* offsets). */
void PutPayloadHeader(std::vector<unsigned char> &archive, const PayloadHeader &header);

/*
 * Appends one index record as ReadIndexEntry reads it: record's fields at the RECORD_*
 * offsets (the version only with ENTRY_VERSIONED, the sizes as record holds them), name at
 * RecordNameOffset, its NUL and zero bytes up to a multiple of 4. index must end on a
 * multiple of 4, as every record and the terminator leave it.
 */
void PutIndexRecord(std::vector<unsigned char> &index, const EntryRecord &record,
                    const std::string &name);

/* A flag and its word, as the manifest takes it and the listing shows it. */
struct EntryFlagWord {
    uint32_t flag;
    const char *word;
};

/* The flags that have words, in the order a listing shows them. */
inline constexpr EntryFlagWord ENTRY_FLAG_WORDS[] = {
    {ENTRY_LOGGED, "logged"}, {ENTRY_SYSTEM, "system"}, {ENTRY_VERSIONED, "versioned"}};

/* One entry to pack: record (its storedSize and expandedSize are computed), name, data. */
struct PackEntry {
    EntryRecord record;
    std::string name;
    std::vector<unsigned char> data; /* empty: an entry without data */
};

/* How WriteArchive compresses. The defaults: zlib alone, in the calling thread. */
struct PackOptions {
    /*
     * 0: zlib only. Else, for every block that zlib shortens, also the zopfli stream of this
     * many iterations (zlib format too), and the shorter of the two is kept (zlib on a tie).
     */
    int zopfliIterations = 0;
    /* the threads that compress, the calling thread among them; 0 counts as 1 */
    unsigned threads = 1;
};

/*
 * Builds the archive of entries in their order: header, index (the terminator included),
 * zero padding and the data area. Each block and the index are compressed with zlib at the
 * best level (and with zopfli as options say), and stored as they are when no stream would
 * be shorter. The bytes depend only on entries and options.zopfliIterations, never on the
 * number of threads. Returns true with the bytes in archive, or false with a message naming
 * the entry in error (for example a name CheckEntryName refuses without a code page: the
 * manifest checks what needs one), an index over PACKER_INDEX_LIMIT, or saying that this build
 * has no zopfli.
 */
bool WriteArchive(const std::vector<PackEntry> &entries, std::vector<unsigned char> &archive,
                  std::string &error, const PackOptions &options = PackOptions());

/*
 * The largest archive that a setup installs, in bytes (2,000,000,000). The payload is mapped
 * with the setup's image into a 32-bit address space: under Wine 8 the i686 setup with an
 * archive of 2,091,909,244 bytes installed, and with 2,097,152,124 bytes its image did not
 * load (CreateProcess: ERROR_NOT_ENOUGH_MEMORY), so that the user saw nothing at all
 * (scripts/scale.sh). The limit keeps a margin below the largest that installed.
 */
#define SETUP_ARCHIVE_LIMIT 0x77359400u

/*
 * The largest index that the packer writes and reads, expanded (8 MiB): room for 27,000
 * entries with names of 259 characters, and the bound on what a hostile index that claims
 * more can make the packer take.
 */
#define PACKER_INDEX_LIMIT (8u << 20)

/* The refusal of an archive of size bytes over SETUP_ARCHIVE_LIMIT, naming both. */
std::string ArchiveOverLimitText(uint64_t size);

/* What an entry's name must be, for the message that refuses one (flags: the entry's). */
const char *EntryNameRule(uint32_t flags);

/* True when this build of the writer has zopfli (the build host's); the Windows build has not. */
bool PackerHasZopfli();

#endif
