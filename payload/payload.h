/* The payload phase of an install run and the block expander. */
#ifndef ARBOLIX_PAYLOAD_PAYLOAD_H
#define ARBOLIX_PAYLOAD_PAYLOAD_H

#include "payload/archive.h"

/* The payload resource: type "RAW", name "ARBO". */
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

/*
 * Installs every entry of the payload resource of setupState.instance in index order.
 * Returns 1 when every entry was installed, skipped or passed over at the user's wish;
 * 0 when the user stopped after a failed entry, or when the payload is missing or damaged
 * (after a message). Nothing is installed from a damaged payload.
 */
int InstallPayload(void);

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
int CheckVersionedEntry(const char *name, const EntryRecord *record);

#endif
