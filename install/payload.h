/* What the payload phase's files and their tests share: the expander that reports, the walk
 * over a checked archive (payload.cpp), one entry's install (entry.cpp) and the system-file
 * check (sysfile.cpp). */
#ifndef ARBOLIX_INSTALL_PAYLOAD_H
#define ARBOLIX_INSTALL_PAYLOAD_H

#include "install/install.h"
#include "paths/paths.h"

/*
 * Turns one block into the expandedSize bytes it stands for, in destination (at least
 * expandedSize bytes). Equal lengths mean a stored block, copied as it is; any other block is
 * a zlib stream. Returns 1 when destination holds the data, 0 after "Unable to decompress
 * data" has been shown.
 */
int ExpandBlob(const unsigned char *source, uint32_t storedSize,
               unsigned char *destination, uint32_t expandedSize);

/* InflateBlockInPieces, with "Unable to decompress data" shown for BLOCK_DAMAGED. */
int ExpandBlobInPieces(const unsigned char *source, uint32_t storedSize, uint32_t expandedSize,
                       unsigned char *window, uint32_t windowSize, BlockSink sink,
                       void *context);

/*
 * Checks an archive of archiveSize bytes in memory: its header, the expansion of its index
 * and every record, name and block against the real length (CheckArchive). Same results as
 * OpenPayload. The archive must stay in place while payload is in use.
 */
int OpenArchive(Payload *payload, const unsigned char *archive, uint32_t archiveSize);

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

/* InstallEntry with the folders on the way held in chain, for the entries that follow. */
int InstallHeldEntry(FolderChain *chain, const char *name, const EntryRecord *record,
                     const unsigned char *block);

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
