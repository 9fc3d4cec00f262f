/*
 * pagealign: moves one section of a linked Windows program to a file offset that is a
 * multiple of the page size, in place.
 *
 *   pagealign FILE SECTION
 *   pagealign --seal FILE
 *
 * A loader can map a section straight from the file only when its data starts on a page in
 * the file; Wine otherwise reads it into private memory, so a setup carrying a large payload
 * in ".rsrc" would hold a private copy of all of it. Linking every section on pages would
 * pad each of them; this pads only in front of the one section (and shifts those after it).
 * Nothing else changes: addresses, sizes in memory and the section's bytes stay as linked,
 * and the checksum is computed anew. The work is AlignImageSection, which the packer's
 * build of a setup shares.
 *
 * With --seal it is the last step of a setup linked with its payload (and a place for its
 * setup check) as resources, such as the test setups: the setup check is written over the
 * whole file (SealSetupImage, the packer build's own last step).
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/packer/filebytes.h"
#include "tools/packer/peimage.h"

typedef std::vector<unsigned char> Bytes;

/* Writes beside path and then replaces it, so that a failure leaves the program as it was. */
static bool ReplaceFile(const char *path, const Bytes &data)
{
    std::string temporary = std::string(path) + ".pagealign";
    FILE *file = fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = fclose(file) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path) == 0;
    if (!ok)
        remove(temporary.c_str());
    return ok;
}

int main(int argc, char **argv)
{
    bool seal = argc == 3 && std::string(argv[1]) == "--seal";
    if (argc != 3) {
        fprintf(stderr, "Usage: pagealign FILE SECTION\n"
                        "       pagealign --seal FILE\n"
                        "Moves SECTION of the program FILE to a page boundary in the file, or\n"
                        "writes the setup check of the setup FILE.\n");
        return 2;
    }
    const char *path = seal ? argv[2] : argv[1];
    Bytes data;
    if (!ReadFileBytes(path, data)) {
        fprintf(stderr, "pagealign: %s: cannot be read\n", path);
        return 1;
    }
    std::string error = seal ? SealSetupImage(data) : AlignImageSection(data, argv[2]);
    if (!error.empty()) {
        fprintf(stderr, "pagealign: %s: %s\n", path, error.c_str());
        return 1;
    }
    if (!ReplaceFile(path, data)) {
        fprintf(stderr, "pagealign: %s: cannot be written\n", path);
        return 1;
    }
    return 0;
}
