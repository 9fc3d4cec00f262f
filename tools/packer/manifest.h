/*
 * The packer's manifest (one archive entry per line) and the listing of an archive. Not part
 * of the setup: standard C++, built for the build host and for Windows.
 *
 * A line: flags | name | source | version | times | attributes, the last three optional.
 * '#' at the start of a line makes it a comment; blank lines are ignored.
 */
#ifndef ARBOLIX_TOOLS_PACKER_MANIFEST_H
#define ARBOLIX_TOOLS_PACKER_MANIFEST_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tools/packer/disk.h"
#include "tools/packer/writer.h"

/* The time of every entry whose line gives none: fixed, so that a build is reproducible. */
#define PACKER_DEFAULT_TIME "2026-12-01T00:00:00Z"

#define PACKER_DEFAULT_ATTRIBUTES 0x20u

/* --define NAME=PATH values, for ${NAME} in a source. */
typedef std::map<std::string, std::string> ManifestDefines;

/* One entry line, parsed: the record (sizes 0 until the data is read), name and source. */
struct ManifestEntry {
    EntryRecord record;
    std::string name;
    std::string source; /* after ${NAME} replacement; empty: an entry without data */
    int line;           /* 1-based line of the manifest */
};

/*
 * Parses one line of the manifest. Returns 1 with entry filled for an entry line, 0 for a
 * blank or comment line (entry untouched), -1 with a message in error (without the line
 * number) for a line in error: an unknown flag, a missing field, a version without
 * "versioned" or "versioned" without one, a time or number out of range, a name the setup
 * would refuse or one without a form in codePage (the manifest is UTF-8, the archive holds
 * names in codePage), a ${NAME} not defined.
 */
int ParseManifestLine(const std::string &text, const ManifestDefines &defines,
                      ManifestEntry &entry, std::string &error,
                      unsigned codePage = PACKER_DEFAULT_CODEPAGE);

/*
 * Parses a whole manifest. Returns true with its entries in order, or false with a message
 * that names the line ("line 12: ...") and, where there is one, the entry. A name that an
 * earlier line already gave (compared as Windows does, without case) is refused.
 */
bool ParseManifest(const std::string &text, const ManifestDefines &defines,
                   std::vector<ManifestEntry> &entries, std::string &error,
                   unsigned codePage = PACKER_DEFAULT_CODEPAGE);

/*
 * Reads each entry's source (relative to base unless it is absolute) into a PackEntry.
 * Returns false with a message naming the line and the file that cannot be read.
 */
bool LoadManifestEntries(const std::vector<ManifestEntry> &entries, const std::string &base,
                         std::vector<PackEntry> &packEntries, std::string &error);

/* Appends the file's bytes to data; false when it cannot be opened or read (a folder). */
bool ReadFileBytes(const std::string &path, std::vector<unsigned char> &data);

/* ReadFileBytes that says why not: "" when read, else the system's reason or "it is a folder". */
std::string ReadFileBytesWhy(const std::string &path, std::vector<unsigned char> &data);

/* Appends what is left of the open file to data and closes it; false on a read error. */
bool ReadWholeStream(FILE *file, std::vector<unsigned char> &data);

/* "YYYY-MM-DDTHH:MM:SSZ" (UTC, from 1601) as a FILETIME; false for anything else. */
bool ParseIsoTime(const std::string &text, ArchiveTime &time);

/* time as "YYYY-MM-DDTHH:MM:SSZ" (whole seconds, rounded down). */
std::string FormatIsoTime(const ArchiveTime &time);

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
 * Reads archive's index: checks the header (failing it: PACKER_NOT_AN_ARCHIVE), expands the index (zlib, or stored when the two
 * sizes are equal), runs CheckArchive (names as the setup reads them in codePage) and collects
 * the entries. Returns false with a message for a damaged archive, among them an index that
 * claims more than PACKER_INDEX_LIMIT bytes; nothing is read outside archive, and the memory
 * taken follows what the index really expands to.
 */
bool ReadArchiveItems(const std::vector<unsigned char> &archive,
                      std::vector<ArchiveItem> &items, std::string &error,
                      unsigned codePage = PACKER_DEFAULT_CODEPAGE);

/*
 * The archive in file and its entries: a file that starts with "MZ" is a setup, whose
 * payload resource (RAW/ARBO) is the archive; any other file is the archive itself. A
 * setup's archive is compared with its payload check first, when it has one. False with a
 * message as ReadArchiveItems gives, PACKER_NOT_AN_ARCHIVE for a program without a payload
 * resource, or "the setup's payload is damaged (...)" (archive then empty) when the archive
 * disagrees with its check.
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
 * the name (in UTF-8, from codePage); then a line with the number of entries and the sizes. Returns false with a
 * message for a damaged archive.
 */
bool ListArchive(const std::vector<unsigned char> &archive, std::string &listing,
                 std::string &error, unsigned codePage = PACKER_DEFAULT_CODEPAGE);

#endif
