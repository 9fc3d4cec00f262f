/*
 * What the packer does on the disk of the machine it runs on, the same on the build host and
 * in packer.exe: names between UTF-8 and an archive's code page (the rules they must follow
 * there: namerules.h), and files written and read back as the setup leaves them (read-only,
 * with their recorded times). Paths are UTF-8; on Windows they are handed to the wide
 * functions.
 */
#ifndef ARBOLIX_TOOLS_PACKER_DISK_H
#define ARBOLIX_TOOLS_PACKER_DISK_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "archive/archive.h"

/* The code page of the names in an archive unless --codepage names another (Western). */
#define PACKER_DEFAULT_CODEPAGE 1252u

/*
 * text (UTF-8) in code page codePage. Returns "" with the bytes in out, or why it cannot be
 * done: text is not UTF-8, a character of it has no form in the code page (no best-fit
 * stand-ins: the round trip must give text back), or the code page is unknown here.
 */
std::string Utf8ToCodePage(const std::string &text, unsigned codePage, std::string &out);

/* bytes of code page codePage in UTF-8; "" or why not, as Utf8ToCodePage. */
std::string CodePageToUtf8(const std::string &bytes, unsigned codePage, std::string &out);

/* A command-line argument (on Windows in the ANSI code page) as a UTF-8 path. */
std::string ArgumentPath(const char *argument);

/* folder joined with an archive name (backslashes), in the form of this system. */
std::string JoinDiskPath(const std::string &folder, const std::string &name);

/* What is at a path, the path's last part itself (a link is not followed). */
enum DiskPathKind {
    DISK_NOTHING, /* nothing there */
    DISK_FILE,
    DISK_FOLDER,
    DISK_LINK /* a symbolic link; on Windows any reparse point (junctions too) */
};
DiskPathKind KindOfDiskPath(const std::string &path);

/* The system's reason for the last failed file operation ("No such file or directory"). */
std::string SystemErrorText();

/* Creates every missing folder of the path's parent; false when one cannot be made. */
bool CreateParentFolders(const std::string &path);

/* What the packer compares of an installed file. */
struct DiskFile {
    bool exists;   /* a file (not a folder) is there */
    bool readOnly; /* no one may write it (Windows: the read-only attribute) */
    uint64_t size;
    ArchiveTime lastWriteTime;
    ArchiveTime creationTime; /* only where CreationTimesKept says the system keeps them */
};

/* Reads the facts of the file at path; a missing one gives exists false. */
void ReadDiskFile(const std::string &path, DiskFile &file);

/* fopen of a UTF-8 path (on Windows through _wfopen); the caller closes the stream. */
FILE *OpenDiskFile(const std::string &path, const char *mode);

/*
 * Writes data to path as the setup installs an entry: an old file's read-only mark cleared
 * first, the file created anew (on POSIX never through a link at path itself; on Windows the
 * caller's TargetProblem check refuses a link there), its last-write time (and the creation
 * time where the system keeps one) from record, read-only. False when any of it fails.
 */
bool WriteExtractedFile(const std::string &path, const std::vector<unsigned char> &data,
                    const EntryRecord &record);

/*
 * True when files here keep the creation time that is set on them. Linux file systems never
 * let it be set; on Windows a scratch file in the temporary folder answers (Wine keeps none).
 */
bool CreationTimesKept();

#endif
