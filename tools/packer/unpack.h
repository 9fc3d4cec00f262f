/*
 * A payload written out of its archive (extract) and an installed folder compared with it
 * (verify), for the packer on the build host and in packer.exe.
 */
#ifndef ARBOLIX_TOOLS_PACKER_UNPACK_H
#define ARBOLIX_TOOLS_PACKER_UNPACK_H

#include <string>
#include <vector>

#include "tools/packer/listing.h"

/*
 * Writes every entry of archive (items: its index, from ReadArchiveOfFile) that the setup
 * writes into folder, by its name in UTF-8 (from codePage): read-only, with its last-write
 * time (and the creation time where the system keeps one); an entry without data as an empty
 * file, a system entry without data not at all (a line in report says so). Nothing is
 * written through a link or in place of a folder, nor over a file unless overwrite; every
 * target is checked first, and the first that cannot be taken stops it with a line in report
 * and nothing written, as does a folder that is a file. Returns the number of entries that
 * could not be written, each with a line in report (0: all written).
 */
int ExtractArchive(const std::vector<unsigned char> &archive,
                   const std::vector<ArchiveItem> &items, const std::string &folder,
                   unsigned codePage, bool overwrite, std::string &report);

/*
 * Compares an installed folder with archive: each entry's file there (an ENTRY_SYSTEM entry's
 * in systemFolder, or skipped with a note when it is ""), its size, content, read-only mark,
 * last-write time and, where the system keeps them, creation time; an ENTRY_VERSIONED entry
 * only as the setup checks it (present, and not older than the record); an entry without data
 * never by content. An entry whose own data in archive does not expand is not compared: its
 * line says that the payload's data of it is damaged. report gets one line for each entry
 * that is missing, different or damaged and a summary. Returns the number of such entries.
 */
int VerifyArchive(const std::vector<unsigned char> &archive,
                  const std::vector<ArchiveItem> &items, const std::string &folder,
                  const std::string &systemFolder, unsigned codePage, std::string &report);

#endif
