/*
 * The payload archive's format: header, index records and the walk over them, over plain
 * byte buffers. Free of Win32 so that the packer, the bench and the fuzzers build it natively
 * from the same library as the setup (archive/CMakeLists.txt).
 *
 * Layout: an 8-byte header (indexStoredSize, indexExpandedSize), the index block, zero bytes
 * up to a multiple of 4, then the data area: each entry's block in index order, each padded
 * with zero bytes to a multiple of 4. All integers are little-endian u32. The offsets of the
 * fields below are the one statement of it; the write side (write.h) lays archives out by
 * them.
 */
#ifndef ARBOLIX_ARCHIVE_ARCHIVE_H
#define ARBOLIX_ARCHIVE_ARCHIVE_H

#include <stdint.h>

#define ENTRY_LOGGED 1u     /* record the installed file in the uninstall log */
#define ENTRY_SYSTEM 2u     /* install into the system directory */
#define ENTRY_VERSIONED 4u  /* the record carries a file version; install only over an older one */

/* The header: where each of its fields lies in the archive's first bytes. */
#define HEADER_INDEX_STORED_SIZE_OFFSET 0u
#define HEADER_INDEX_EXPANDED_SIZE_OFFSET 4u
#define ARCHIVE_HEADER_SIZE 8u

/*
 * An index record, at a multiple of 4 in the index: where each field lies from its first
 * byte. The version pair is there only with ENTRY_VERSIONED; the name and its NUL follow at
 * RecordNameOffset, then zero bytes up to a multiple of 4. A record whose flags are 0 is the
 * terminator, the index's last 4 bytes.
 */
#define RECORD_FLAGS_OFFSET 0u
#define RECORD_STORED_SIZE_OFFSET 4u
#define RECORD_EXPANDED_SIZE_OFFSET 8u
#define RECORD_ATTRIBUTES_OFFSET 12u
#define RECORD_CREATION_TIME_OFFSET 16u    /* low, then high */
#define RECORD_LAST_ACCESS_TIME_OFFSET 24u
#define RECORD_LAST_WRITE_TIME_OFFSET 32u
#define RECORD_VERSION_MS_OFFSET 40u
#define RECORD_VERSION_LS_OFFSET 44u
#define RECORD_NAME_OFFSET 40u
#define RECORD_VERSIONED_NAME_OFFSET 48u

/* Where the name of a record with flags begins, from the record's first byte. */
inline uint32_t RecordNameOffset(uint32_t flags)
{
    return (flags & ENTRY_VERSIONED) ? RECORD_VERSIONED_NAME_OFFSET : RECORD_NAME_OFFSET;
}

/*
 * n rounded up to a multiple of 4, the one rounding of the layout: records, the index block
 * and every data block end there. 64-bit, so that no sum of untrusted u32s can wrap.
 */
inline uint64_t RoundUp4(uint64_t n)
{
    return (n + 3) & ~(uint64_t)3;
}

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

/* The u32 at bytes, little-endian, whatever the host's byte order or alignment. */
uint32_t ReadU32(const unsigned char *bytes);

/* Stores value at bytes as ReadU32 reads it back. */
void WriteU32(unsigned char *bytes, uint32_t value);

/* The header at the archive's first byte (at least ARCHIVE_HEADER_SIZE bytes). */
void ReadPayloadHeader(const unsigned char *archive, PayloadHeader *header);

/* Where the data area begins: 8 + indexStoredSize rounded up to a multiple of 4. */
uint32_t DataAreaOffset(const PayloadHeader *header);

/*
 * A walk over an expanded index. recordOffset is the current record's offset in the index,
 * dataOffset the current block's offset in the archive.
 */
struct IndexWalk {
    const unsigned char *index;
    uint32_t indexSize;
    uint32_t recordOffset;
    uint32_t dataOffset;
};

/* Puts walk at the first record of index and the first block of the data area. */
void BeginIndexWalk(IndexWalk *walk, const unsigned char *index, uint32_t indexSize,
                    const PayloadHeader *header);

/*
 * Decodes the current record into record and points name at its NUL-terminated name inside
 * the index. Returns 1, or 0 at the terminator. It trusts the index: call it only on an
 * index that CheckArchive has passed.
 */
int ReadIndexEntry(const IndexWalk *walk, EntryRecord *record, const char **name);

/* Moves walk to the next record and the next block (storedSize rounded up to 4). */
void NextIndexEntry(IndexWalk *walk, const EntryRecord *record);

/* Results of InflateBlock and InflateBlockInPieces. */
enum BlockResult {
    BLOCK_DAMAGED = 0,   /* not the expandedSize bytes it stands for: damaged, short or long */
    BLOCK_EXPANDED = 1,  /* every byte expanded (and taken) */
    BLOCK_NOT_TAKEN = 2  /* the sink refused a piece; expansion stopped there */
};

/*
 * Inflates a block and shows nothing, whatever happens (the setup's ExpandBlob is the one that
 * tells the user): storedSize bytes at source that stand for expandedSize bytes. Equal
 * lengths mean a stored block, copied as it is; any other block is a zlib stream, which must
 * end after exactly expandedSize bytes. destination holds at least expandedSize bytes.
 * Returns BLOCK_EXPANDED when destination holds the data, BLOCK_DAMAGED otherwise (its
 * contents are then undefined).
 */
int InflateBlock(const unsigned char *source, uint32_t storedSize, unsigned char *destination,
                 uint32_t expandedSize);

/* Takes the next piece of an expanded block; 1 when it was taken, 0 to stop. */
typedef int (*BlockSink)(void *context, const unsigned char *piece, uint32_t length);

/*
 * InflateBlock through window (windowSize bytes, at least 1): the data goes to sink in
 * order, in pieces of at most windowSize bytes, and no piece is handed over twice. A stored block's
 * pieces are handed over from source itself. Without a sink, window must hold expandedSize
 * bytes and receives the whole data. Returns BLOCK_EXPANDED when every byte was taken,
 * BLOCK_NOT_TAKEN when sink refused a piece, BLOCK_DAMAGED for a stream that is damaged, ends
 * short of expandedSize or runs beyond it; the pieces taken before that stay taken.
 */
int InflateBlockInPieces(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize,
                         unsigned char *window, uint32_t windowSize, BlockSink sink,
                         void *context);

/* Results of CheckArchive and CheckEntryName. */
enum ArchiveFault {
    ARCHIVE_OK = 0,
    ARCHIVE_TRUNCATED_HEADER,  /* fewer bytes than a header */
    ARCHIVE_INDEX_OUTSIDE,     /* the index block runs past the end of the archive */
    ARCHIVE_RECORD_OUTSIDE,    /* a record or its name runs past the end of the index */
    ARCHIVE_NO_TERMINATOR,     /* the index ends without a terminating zero */
    ARCHIVE_BLOCK_OUTSIDE,     /* a block runs past the end of the archive */
    ARCHIVE_BAD_NAME           /* a name the setup must not write (see CheckEntryName) */
};

/*
 * What the name check must know of the code page that the setup reads names in: the forms of
 * the superscript digits U+00B9, U+00B2 and U+00B3, each ended by a zero byte and empty where
 * the code page has none. Windows opens "COM" and "LPT" with one of them as devices too.
 */
typedef struct NameCodePage {
    char superscripts[3][5];
} NameCodePage;

/*
 * ARCHIVE_OK for a name that stays where it belongs: non-empty, relative, no drive, no
 * leading backslash, no "." or ".." segment, no character Windows forbids in names
 * (control characters, < > : " / | ? *), no empty segment; with ENTRY_SYSTEM a bare file
 * name. Else ARCHIVE_BAD_NAME. Bytes 0x80-0xFF are the system code page's characters and
 * pass; the name is split at backslash bytes. Also refused: DEL (0x7F), a segment ending in
 * a dot or a blank (Windows strips them, so the name would alias another), and device names
 * such as "con" or "lpt1.txt" in any segment, with page also "COM" or "LPT" followed by a
 * superscript digit of page (page NULL leaves those out). The length is not checked: the
 * target path's is.
 */
int CheckEntryName(const char *name, uint32_t flags, const NameCodePage *page);

/*
 * The part of the check that needs no index: ARCHIVE_TRUNCATED_HEADER when archiveSize is
 * below a header, ARCHIVE_INDEX_OUTSIDE when the index block runs past archiveSize, else
 * ARCHIVE_OK. Call it before expanding the index.
 */
int CheckArchiveHeader(const unsigned char *archive, uint32_t archiveSize);

/*
 * Walks the expanded index once and checks the whole archive against its real length:
 * every record and name inside the index, a terminator, every block inside the archive,
 * every name sound (CheckEntryName with page). Returns ARCHIVE_OK or the first fault found.
 */
int CheckArchive(const unsigned char *archive, uint32_t archiveSize,
                 const unsigned char *index, uint32_t indexSize, const NameCodePage *page);

/* Results of OpenArchiveIndex besides those of CheckArchive: what became of the index. */
enum IndexFault {
    ARCHIVE_INDEX_TOO_LARGE = ARCHIVE_BAD_NAME + 1, /* it claims more than the reader takes */
    ARCHIVE_NO_MEMORY,     /* the reader had no memory for it */
    ARCHIVE_INDEX_DAMAGED  /* its block does not expand to the size the header gives */
};

/*
 * Puts the index that storedSize bytes at block expand to in memory of the reader's own, of
 * exactly expandedSize bytes, and points *index at it. Returns ARCHIVE_OK, or a fault of
 * IndexFault with *index NULL and nothing held.
 */
typedef int (*IndexReader)(void *context, const unsigned char *block, uint32_t storedSize,
                           uint32_t expandedSize, unsigned char **index);

/*
 * Opens an archive of archiveSize bytes: checks its header (CheckArchiveHeader), reads it into
 * *header, has reader (with context) expand its index into *index, and checks the whole
 * archive against the index (CheckArchive with page). Returns ARCHIVE_OK, the header's fault
 * (reader not called), the reader's fault, or CheckArchive's fault. *index is the reader's
 * memory whenever the reader gave it, the check's faults included (so that the caller can
 * name what failed); else NULL. The caller releases it as its reader took it.
 */
int OpenArchiveIndex(const unsigned char *archive, uint32_t archiveSize, const NameCodePage *page,
                     IndexReader reader, void *context, PayloadHeader *header,
                     unsigned char **index);

/*
 * Where a built setup carries its archive: the resource of type "RAW", name "ARBO", language
 * 1033 (English, United States); the packer writes it there and the setup finds it there.
 */
#define PAYLOAD_RESOURCE_TYPE "RAW"
#define PAYLOAD_RESOURCE_NAME "ARBO"
#define PAYLOAD_RESOURCE_LANGUAGE 1033u

/*
 * The setup check: a resource beside the archive in a built setup (type "RAW", name
 * SETUP_CHECK_RESOURCE_NAME), which covers the whole setup file, the archive with it.
 * 12 bytes, integers little-endian:
 *   0  4 bytes  SETUP_CHECK_TAG, which names this layout and the checksum
 *   4  u32      covered: the file's first bytes that the checksum covers; after them the file
 *               may hold only its certificate table (a signature added after the build)
 *   8  u32      PayloadChecksum of those bytes less three gaps: the check's own 12 bytes, the
 *               image checksum of the optional header and the certificate table's directory
 *               entry, which a signer changes
 */
#define SETUP_CHECK_SIZE 12u
#define SETUP_CHECK_TAG "CRCF"
#define SETUP_CHECK_RESOURCE_NAME "ARBOSUM"

/* The setup's first bytes that SetupCheckGaps reads: its headers lie within them. */
#define SETUP_HEADERS_SIZE 4096u

/* The fields of a setup check. */
struct SetupCheck {
    uint32_t covered;
    uint32_t checksum;
};

/* The CRC-32 of size bytes (zlib's crc32 from 0 gives the same). */
uint32_t PayloadChecksum(const unsigned char *bytes, uint32_t size);

/* The CRC-32 checksum (as PayloadChecksum gives it) continued over size more bytes, as
   zlib's crc32(checksum, bytes, size). */
uint32_t ContinueChecksum(uint32_t checksum, const unsigned char *bytes, uint32_t size);

/* The same CRC-32 from tables alone, as PayloadChecksum computes it on a processor without
   carry-less multiplication. */
uint32_t TableChecksum(const unsigned char *bytes, uint32_t size);

/*
 * Decodes a setup check of checkSize bytes into fields. Returns 1, or 0 (fields zero) when
 * it is not SETUP_CHECK_SIZE bytes long or carries another tag.
 */
int ReadSetupCheck(const unsigned char *check, uint32_t checkSize, SetupCheck *fields);

/* The checksum of a setup file taken in pieces from its start, its gaps left out. */
struct SetupChecksum {
    uint32_t checksum;     /* PayloadChecksum of what was taken so far */
    uint32_t position;     /* of the next piece in the file */
    uint32_t gapStart[3];  /* in file order */
    uint32_t gapEnd[3];
};

/* Results of BeginSetupChecksum and CheckSetupFile. */
enum SetupCheckResult {
    SETUP_CHECK_OK = 0,
    SETUP_CHECK_UNREADABLE,   /* the check is too short or long, or of another tag */
    SETUP_CHECK_NO_PROGRAM,   /* the headers are not a program's, or the check is outside them */
    SETUP_CHECK_WRONG_LENGTH, /* the file is shorter than covered, or more than a signature
                                 follows the covered bytes */
    SETUP_CHECK_MISMATCH      /* the covered bytes' checksum is not the one the check holds */
};

/*
 * The file offset of rva in the program whose first headersSize bytes are headers (its
 * section table among them), in *offset. 1, or 0 when no section's data in the file holds
 * size bytes from there.
 */
int ProgramFileOffset(const unsigned char *headers, uint32_t headersSize, uint32_t rva,
                      uint32_t size, uint32_t *offset);

/*
 * Begins the checksum of a setup file of fileSize bytes whose check (checkSize bytes) lies at
 * checkOffset: headers are the file's first headersSize bytes (SETUP_HEADERS_SIZE, or the
 * whole file when it is shorter). Reads the check into *fields and sets *sum for the file's
 * first fields->covered bytes. Returns SETUP_CHECK_OK, or what is wrong (*sum then unusable).
 */
int BeginSetupChecksum(const unsigned char *headers, uint32_t headersSize, uint64_t fileSize,
                       const unsigned char *check, uint32_t checkSize, uint32_t checkOffset,
                       SetupCheck *fields, SetupChecksum *sum);

/* Takes the next size bytes of the file into sum, leaving out what lies in its gaps. */
void AddToSetupChecksum(SetupChecksum *sum, const unsigned char *piece, uint32_t size);

/* Reads the next up to size bytes of a file into buffer; their count, 0 at its end or on failure. */
typedef uint32_t (*SetupReader)(void *context, unsigned char *buffer, uint32_t size);

/*
 * A setup file of fileSize bytes, read once from its start through read (with context) in
 * pieces of bufferSize bytes (at least SETUP_HEADERS_SIZE) into buffer, against its check
 * (checkSize bytes, as the loaded program holds it) at checkOffset. Returns SETUP_CHECK_OK or
 * what disagrees; a file that ends early is SETUP_CHECK_WRONG_LENGTH.
 */
int CheckSetupPieces(SetupReader read, void *context, unsigned char *buffer, uint32_t bufferSize,
                     uint64_t fileSize, const unsigned char *check, uint32_t checkSize,
                     uint32_t checkOffset);

/*
 * A whole setup file of fileSize bytes in memory against the check at checkOffset: Begin,
 * the covered bytes, the comparison. *checksum gets the computed checksum (0 when it was not
 * computed). Returns SETUP_CHECK_OK or what disagrees.
 */
int CheckSetupFile(const unsigned char *file, uint32_t fileSize, uint32_t checkOffset,
                   uint32_t *checksum);

/*
 * Writes the check of a setup file of fileSize bytes into its SETUP_CHECK_SIZE bytes at
 * checkOffset, covering the whole file. 1, or 0 (nothing written) when its headers do not
 * read or the check is not inside it. The image checksum is the caller's, after this.
 */
int WriteSetupCheck(unsigned char *file, uint32_t fileSize, uint32_t checkOffset);

#endif
