/* Reading a whole file into memory, for the packer's commands and their tests. */
#ifndef ARBOLIX_TOOLS_PACKER_FILEBYTES_H
#define ARBOLIX_TOOLS_PACKER_FILEBYTES_H

#include <string>
#include <vector>

/* Appends the file's bytes to data; false when it cannot be opened or read (a folder). */
bool ReadFileBytes(const std::string &path, std::vector<unsigned char> &data);

/* ReadFileBytes that says why not: "" when read, else the system's reason or "it is a folder". */
std::string ReadFileBytesWhy(const std::string &path, std::vector<unsigned char> &data);

#endif
