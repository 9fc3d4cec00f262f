/*
 * Writing a payload archive in memory, for the packer and the tests. Not part of the setup.
 */
#ifndef ARBOLIX_TOOLS_PACKER_WRITER_H
#define ARBOLIX_TOOLS_PACKER_WRITER_H

#include <string>
#include <vector>

#include "payload/archive.h"

/* One entry to pack: record (its storedSize and expandedSize are computed), name, data. */
struct PackEntry {
    EntryRecord record;
    std::string name;
    std::vector<unsigned char> data; /* empty: an entry without data */
};

/*
 * Builds the archive of entries in their order: header, index (the terminator included),
 * zero padding and the data area. Each block and the index are compressed with zlib at the
 * best level, and stored as they are when the stream would not be shorter. Returns true with
 * the bytes in archive, or false with a message naming the entry in error (for example a name
 * CheckEntryName refuses).
 */
bool WriteArchive(const std::vector<PackEntry> &entries, std::vector<unsigned char> &archive,
                  std::string &error);

#endif
