/*
 * Windows program files as byte buffers, for the packer and pagealign: the setup built from
 * its stub and an archive (the one writer of the setup's resources), the payload found in a
 * built setup, the file version of a program, and a section moved to a page of the file.
 * Standard C++ only, so that the build host and packer.exe write the same bytes.
 */
#ifndef ARBOLIX_TOOLS_PACKER_PEIMAGE_H
#define ARBOLIX_TOOLS_PACKER_PEIMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive.h"

/* The size of a page, which the loader maps sections from the file in. */
#define IMAGE_PAGE_SIZE 4096u

/*
 * Builds the setup from stub (the setup program without a payload resource, i386 or AMD64)
 * and archive: the stub's resources, the archive as RAW/ARBO/1033 and the setup check
 * (archive/archive.h) as RAW/ARBOSUM/1033 are written as a new resource section on a page
 * of the file; the sections after it (the relocations) move up,
 * and the image size, the initialized-data size, the data directories and the checksum are
 * set anew; last the file is sealed (SealSetupImage). Everything else stays the stub's bytes.
 * Returns "" with the program in setup, or what is wrong with the stub (setup is then empty).
 */
std::string BuildSetupImage(const std::vector<unsigned char> &stub,
                            const std::vector<unsigned char> &archive,
                            std::vector<unsigned char> &setup);

/*
 * The last step of making a setup, after everything else is written: its setup check (the
 * RAW/ARBOSUM resource, which must be there with SETUP_CHECK_SIZE bytes) set to cover the
 * whole file, then the image checksum. "" when done, else what is missing.
 */
std::string SealSetupImage(std::vector<unsigned char> &setup);

/* Where a built setup's payload and its setup check lie in its file. */
struct PayloadPlace {
    size_t offset = 0, size = 0;           /* RAW/ARBO */
    bool checked = false;                  /* a RAW/ARBOSUM is there */
    size_t checkOffset = 0, checkSize = 0; /* and where */
};

/*
 * Finds the payload resource (RAW/ARBO, any language) and its setup check (RAW/ARBOSUM) in
 * a built setup. Returns "" with their places in the file, or what is missing (no program,
 * no payload resource, a resource outside the file); a setup without a check has
 * place.checked false.
 */
std::string FindPayloadResource(const std::vector<unsigned char> &program, PayloadPlace &place);

/*
 * The fixed file version of a program (dwFileVersionMS, dwFileVersionLS of its version
 * resource). False, with both 0, when the bytes are no program or carry no version.
 */
bool ReadImageFileVersion(const std::vector<unsigned char> &program, uint32_t &versionMS,
                          uint32_t &versionLS);

/*
 * Pads in front of section so that its data starts on a page of the file, in place; the
 * sections after it shift, nothing else changes but the checksum. Returns "" when done (or
 * when there was nothing to do), else what is wrong with the program.
 */
std::string AlignImageSection(std::vector<unsigned char> &program, const char *section);

#endif
