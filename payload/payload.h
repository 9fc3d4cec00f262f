/* The payload phase of an install run and the block expander. */
#ifndef ARBOLIX_PAYLOAD_PAYLOAD_H
#define ARBOLIX_PAYLOAD_PAYLOAD_H

#include "payload/archive.h"

/* The payload resource: type "RAW", name "ARBO"; its check beside it (archive.h). */
#define PAYLOAD_RESOURCE_TYPE "RAW"
#define PAYLOAD_RESOURCE_NAME "ARBO"

/*
 * Turns one block into the expandedSize bytes it stands for, in destination (at least
 * expandedSize bytes). Equal lengths mean a stored block, copied as it is; any other block is
 * a zlib stream. Returns 1 when destination holds the data, 0 after "Unable to decompress
 * data" has been shown.
 */
int ExpandBlob(const unsigned char *source, uint32_t storedSize,
               unsigned char *destination, uint32_t expandedSize);

/* ExpandBlockInPieces, with "Unable to decompress data" shown for BLOCK_DAMAGED. */
int ExpandBlobInPieces(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize,
                       unsigned char *window, uint32_t windowSize, BlockSink sink,
                       void *context);

/*
 * Entries of up to ENTRY_WHOLE_LIMIT bytes are expanded whole into one buffer and written
 * with one write; larger ones go to the file in pieces of ENTRY_WINDOW_SIZE, through a window
 * of that size, or straight from the archive when stored. The setup's memory then stays
 * within the larger of the two (plus the index) whatever the payload.
 */
#define ENTRY_WHOLE_LIMIT (8u << 20)
#define ENTRY_WINDOW_SIZE (4u << 20)

/*
 * The payload of one install run, checked whole before anything is changed: the archive
 * where it lies (read in place, never copied) and its expanded index.
 */
struct Payload {
    const unsigned char *archive;
    uint32_t archiveSize;
    PayloadHeader header;
    unsigned char *index;       /* header.indexExpandedSize bytes, heap; ClosePayload frees it */
    uint32_t longestFolderName; /* the longest name of an entry for the install folder */
};

/*
 * Finds the payload resource of setupState.instance, with the wait cursor up compares it
 * whole with the payload check beside it (when the setup has one: type RAW, name
 * PAYLOAD_CHECK_RESOURCE_NAME), then checks it as OpenArchive does. Returns 1 with payload
 * ready for InstallPayload; 0 after a message ("Unable to read installation data; the setup
 * program may be damaged", also for an archive that disagrees with its check, or "Unable to
 * decompress data" for an index that does not expand), with nothing held.
 */
int OpenPayload(Payload *payload);

/*
 * Checks an archive of archiveSize bytes in memory: its header, the expansion of its index
 * and every record, name and block against the real length (CheckArchive). Same results as
 * OpenPayload. The archive must stay in place while payload is in use.
 */
int OpenArchive(Payload *payload, const unsigned char *archive, uint32_t archiveSize);

/* Frees what OpenPayload or OpenArchive obtained; harmless on a payload that holds nothing. */
void ClosePayload(Payload *payload);

/*
 * Installs every entry of a checked payload in index order. Returns 1 when every entry was
 * installed, skipped or passed over at the user's wish; 0 when the user stopped after a
 * failed entry.
 */
int InstallPayload(const Payload *payload);

/* OpenArchive, InstallPayload and ClosePayload in one: 0 also for a damaged archive. */
int InstallArchive(const unsigned char *archive, uint32_t archiveSize);

/*
 * Installs one entry: name (inside the index), its record and its block at the data
 * position, which the caller has checked to lie inside the archive. Its target is the
 * install folder joined with name, or the system directory with ENTRY_SYSTEM. Returns 1 to
 * go on with the next entry (installed, skipped, or failed and the user answered Yes), 0 to
 * stop the walk. A file created before a failure stays.
 */
int InstallEntry(const char *name, const EntryRecord *record, const unsigned char *block);

/* A file version as VS_FIXEDFILEINFO lays it out. */
struct FileVersion {
    uint32_t versionMS; /* major << 16 | minor */
    uint32_t versionLS; /* build << 16 | revision */
};

/* The fixed version of fileName (a path or a bare name); 0.0.0.0 when it has no usable one. */
FileVersion ReadFileVersion(const char *fileName);

/* 1 when the present fileName's version is lower than version (unsigned, high half first). */
int IsInstalledOlder(const char *fileName, const FileVersion *version);

/*
 * The system-file check of an ENTRY_VERSIONED entry, before anything else is done for it.
 * Returns 1 when the entry is finished (its present copy is not older, or it carries no data
 * and the runtime installer path was taken), 0 to install it on the main path.
 */
int FinishedByVersionCheck(const char *name, const EntryRecord *record);

#endif
