/*
 * pagealign: moves one section of a linked Windows program to a file offset that is a
 * multiple of the page size, in place.
 *
 *   pagealign FILE SECTION
 *
 * A loader can map a section straight from the file only when its data starts on a page in
 * the file; Wine otherwise reads it into private memory, so a setup carrying a large payload
 * in ".rsrc" would hold a private copy of all of it. Linking every section on pages would
 * pad each of them; this pads only in front of the one section (and shifts those after it).
 * Nothing else changes: addresses, sizes in memory and the section's bytes stay as linked,
 * and the checksum is computed anew.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#define PAGE_SIZE 4096
#define SECTION_HEADER_SIZE 40
#define CERTIFICATE_DIRECTORY 4
#define DEBUG_DIRECTORY 6

typedef std::vector<unsigned char> Bytes;

static uint32_t Read16(const Bytes &data, size_t offset)
{
    return data[offset] | data[offset + 1] << 8;
}

static uint32_t Read32(const Bytes &data, size_t offset)
{
    return Read16(data, offset) | Read16(data, offset + 2) << 16;
}

static void Write32(Bytes &data, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        data[offset + i] = (unsigned char)(value >> (8 * i));
}

/* The image checksum: 16-bit words summed with end-around carry, plus the file's length. */
static uint32_t ImageChecksum(const Bytes &data, size_t checksumOffset)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        sum += data[i] | (i + 1 < data.size() ? data[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + (uint32_t)data.size();
}

/* Pads in front of section; returns "" when done, else what is wrong with the file. */
static std::string AlignSection(Bytes &data, const char *section)
{
    if (data.size() < 0x40 || data[0] != 'M' || data[1] != 'Z')
        return "not a Windows program";
    size_t pe = Read32(data, 0x3C);
    if (pe > data.size() || data.size() - pe < 24 || memcmp(&data[pe], "PE\0\0", 4))
        return "not a Windows program";
    size_t sectionCount = Read16(data, pe + 6);
    size_t optional = pe + 24;
    size_t optionalSize = Read16(data, pe + 20);
    size_t table = optional + optionalSize;
    if (optionalSize < 2 || table + sectionCount * SECTION_HEADER_SIZE > data.size())
        return "damaged headers";
    uint32_t magic = Read16(data, optional);
    size_t directories = magic == 0x10B ? optional + 96 : magic == 0x20B ? optional + 112 : 0;
    if (!directories || directories + 16 * 8 > table)
        return "damaged headers";
    /* both hold file offsets that moving the data would leave wrong */
    if (Read32(data, directories + 8 * CERTIFICATE_DIRECTORY + 4) ||
        Read32(data, directories + 8 * DEBUG_DIRECTORY + 4) || Read32(data, pe + 12))
        return "signed or carrying debug data or symbols: align before signing, link with -s";

    size_t found = 0;
    uint32_t start = 0;
    for (size_t i = 0; i < sectionCount && !found; i++) {
        size_t header = table + i * SECTION_HEADER_SIZE;
        char name[9] = "";
        memcpy(name, &data[header], 8);
        if (!strcmp(name, section)) {
            found = header;
            start = Read32(data, header + 20);
        }
    }
    if (!found)
        return std::string("no section ") + section;
    if (start > data.size())
        return "damaged headers";
    uint32_t pad = (PAGE_SIZE - start % PAGE_SIZE) % PAGE_SIZE;
    if (!pad)
        return "";

    for (size_t i = 0; i < sectionCount; i++) {
        size_t header = table + i * SECTION_HEADER_SIZE;
        uint32_t offset = Read32(data, header + 20);
        uint32_t size = Read32(data, header + 16);
        if (offset < start && size && (uint64_t)offset + size > start)
            return "sections overlap in the file";
        if (offset >= start && size)
            Write32(data, header + 20, offset + pad);
    }
    data.insert(data.begin() + start, pad, 0);
    size_t checksum = optional + 64;
    Write32(data, checksum, ImageChecksum(data, checksum));
    return "";
}

static bool ReadFile(const char *path, Bytes &data)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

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
    if (argc != 3) {
        fprintf(stderr, "Usage: pagealign FILE SECTION\n"
                        "Moves SECTION of the program FILE to a page boundary in the file.\n");
        return 2;
    }
    Bytes data;
    if (!ReadFile(argv[1], data)) {
        fprintf(stderr, "pagealign: %s: cannot be read\n", argv[1]);
        return 1;
    }
    std::string error = AlignSection(data, argv[2]);
    if (!error.empty()) {
        fprintf(stderr, "pagealign: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!ReplaceFile(argv[1], data)) {
        fprintf(stderr, "pagealign: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
