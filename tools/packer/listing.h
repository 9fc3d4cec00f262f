/*
 * Reading an archive back, whole or from a built setup: its entries, their data and the
 * listing that shows them. Not part of the setup: standard C++, built for the build host and
 * for Windows.
 */
#ifndef ARBOLIX_TOOLS_PACKER_LISTING_H
#define ARBOLIX_TOOLS_PACKER_LISTING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "tools/packer/disk.h"

/* A file version (VS_FIXEDFILEINFO's two halves) as a.b.c.d. */
std::string FormatVersion(uint32_t versionMS, uint32_t versionLS);

/* One entry of an archive that CheckArchive has passed. */
struct ArchiveItem {
    EntryRecord record;
    std::string name;
    uint32_t dataOffset; /* of its block in the archive */
};

/* What a file that is neither an archive nor a setup with one gets. */
#define PACKER_NOT_AN_ARCHIVE "not an Arbolix archive or setup"

/*
 * Reads archive's index: opens it with OpenArchiveIndex, the index expanded (zlib, or stored
 * when the two sizes are equal) and checked with CheckArchive (names as the setup reads them
 * in codePage), and collects the entries. A header that fails the check gives
 * PACKER_NOT_AN_ARCHIVE. Returns false with a message for a damaged archive, among them an
 * index that claims more than PACKER_INDEX_LIMIT bytes; nothing is read outside archive, and
 * the memory taken follows what the index really expands to.
 */
bool ReadArchiveItems(const std::vector<unsigned char> &archive,
                      std::vector<ArchiveItem> &items, std::string &error,
                      unsigned codePage = PACKER_DEFAULT_CODEPAGE);

/*
 * The archive in file and its entries: a file that starts with "MZ" is a setup, whose
 * payload resource (RAW/ARBO) is the archive; any other file is the archive itself. A
 * setup is compared with its setup check (archive/archive.h) first. False with a message as
 * ReadArchiveItems gives, PACKER_NOT_AN_ARCHIVE for a program without a payload resource, or
 * "the setup is damaged (...)" or "the setup's check is damaged (...)" (archive then empty)
 * when the file disagrees with its check or has none.
 */
bool ReadArchiveOfFile(const std::vector<unsigned char> &file,
                       std::vector<unsigned char> &archive, std::vector<ArchiveItem> &items,
                       std::string &error, unsigned codePage = PACKER_DEFAULT_CODEPAGE);

/* An archive name of codePage in UTF-8, or as it is when it has no UTF-8 form. */
std::string NameForDisplay(const std::string &name, unsigned codePage);

/* The data that item's block stands for; false when the block does not expand to its size. */
bool ExpandArchiveItem(const std::vector<unsigned char> &archive, const ArchiveItem &item,
                       std::vector<unsigned char> &data);

/*
 * The listing of archive, one line per entry in index order under a heading: flags as words,
 * storedSize, expandedSize, stored or zlib, the version, the three times, the attributes and
 * the name (in UTF-8, from codePage); then a line with the number of entries and the sizes.
 * Returns false with a message for a damaged archive.
 */
bool ListArchive(const std::vector<unsigned char> &archive, std::string &listing,
                 std::string &error, unsigned codePage = PACKER_DEFAULT_CODEPAGE);

#endif
