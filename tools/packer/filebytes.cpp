/* Reading a whole file into memory. */
#include <errno.h>
#include <stdio.h>

#include "tools/packer/disk.h"
#include "tools/packer/filebytes.h"

/* Appends what is left of the open file to data and closes it; false on a read error. */
static bool ReadWholeStream(FILE *file, std::vector<unsigned char> &data)
{
    unsigned char buffer[65536];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + length);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool ReadFileBytes(const std::string &path, std::vector<unsigned char> &data)
{
    return ReadFileBytesWhy(path, data).empty();
}

std::string ReadFileBytesWhy(const std::string &path, std::vector<unsigned char> &data)
{
    /* fopen takes a folder on Linux and refuses it on Windows with no word of why */
    if (KindOfDiskPath(path) == DISK_FOLDER)
        return "it is a folder";
    FILE *file = OpenDiskFile(path, "rb");
    if (!file)
        return SystemErrorText();
    errno = 0;
    if (!ReadWholeStream(file, data))
        return errno ? SystemErrorText() : std::string("a read failed");
    return "";
}
