/*
 * The packer's manifest: one archive entry per line, parsed, and the entries' sources read.
 * Not part of the setup: standard C++, built for the build host and for Windows.
 *
 * A line: flags | name | source | version | times | attributes, the last three optional.
 * '#' at the start of a line makes it a comment; blank lines are ignored.
 */
#ifndef ARBOLIX_TOOLS_PACKER_MANIFEST_H
#define ARBOLIX_TOOLS_PACKER_MANIFEST_H

#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/write.h"
#include "tools/packer/disk.h"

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

#endif
