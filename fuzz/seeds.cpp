/*
 * Writes the seed corpus of the fuzz targets: archives made with the archive's write side (each
 * also with its index stored, so that the fuzzer mutates index bytes directly) and uninstall
 * logs with every line kind and line end; the archives' entries also as input of the round-trip
 * target; and the payloads of the end-to-end fault cases. Usage: make_seeds <corpus folder>.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/write.h"
#include "core/identity.h"
#include "tests/archive/archivetest.h"

static bool WriteFile(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

static std::string Repeat(const std::string &text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; i++)
        result += text;
    return result;
}

/* The expanded index of a well-formed archive. */
static bool ExpandIndex(const Bytes &archive, Bytes &index)
{
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);
    index.assign(header.indexExpandedSize, 0);
    return InflateBlock(archive.data() + ARCHIVE_HEADER_SIZE, header.indexStoredSize,
                        index.data(), header.indexExpandedSize) == BLOCK_EXPANDED;
}

/* The archive again with index as its index block, stored: equal sizes in the header. */
static void WithStoredIndex(const Bytes &archive, const Bytes &index, Bytes &stored)
{
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);
    stored.clear();
    PutPayloadHeader(stored, PayloadHeader{(uint32_t)index.size(), (uint32_t)index.size()});
    stored.insert(stored.end(), index.begin(), index.end());
    PadTo4(stored);
    stored.insert(stored.end(), archive.begin() + DataAreaOffset(&header), archive.end());
}

static bool StoreIndex(const Bytes &archive, Bytes &stored)
{
    Bytes index;
    if (!ExpandIndex(archive, index))
        return false;
    WithStoredIndex(archive, index, stored);
    return true;
}

/* The archive with the record of name claiming expandedSize: a lie no writer tells. */
static bool ClaimExpandedSize(const Bytes &archive, const char *name, uint32_t expandedSize,
                              Bytes &patched)
{
    Bytes index;
    if (!ExpandIndex(archive, index))
        return false;
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);
    IndexWalk walk;
    BeginIndexWalk(&walk, index.data(), (uint32_t)index.size(), &header);
    EntryRecord record;
    const char *entryName;
    while (ReadIndexEntry(&walk, &record, &entryName)) {
        if (strcmp(entryName, name) == 0) {
            for (int i = 0; i < 4; i++)
                index[walk.recordOffset + 8 + i] = (unsigned char)(expandedSize >> (8 * i));
            WithStoredIndex(archive, index, patched);
            return true;
        }
        NextIndexEntry(&walk, &record);
    }
    return false;
}

/* The entries as the round-trip target reads them: flags, name length, name, length, data. */
static Bytes EncodeEntries(const std::vector<PackEntry> &entries)
{
    Bytes bytes;
    for (const PackEntry &entry : entries) {
        size_t length = entry.data.size() < 0x80 ? entry.data.size() : 0x7F;
        bytes.push_back((unsigned char)entry.record.flags);
        bytes.push_back((unsigned char)entry.name.size());
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.push_back((unsigned char)length);
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.begin() + length);
    }
    return bytes;
}

struct ArchiveSeed {
    const char *name;
    std::vector<PackEntry> entries;
};

static bool WriteArchiveSeeds(const std::string &folder)
{
    const std::string page = "<html><body><p>Arbolix help</p></body></html>\r\n";
    std::vector<ArchiveSeed> seeds = {
        {"shipped-shape",
         {MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, "mfc42.dll", "", 0x00040015, 0x00001B6E),
          MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, "msvcrt.dll", "", 0x00050000, 0x00001B6E),
          MakePackEntry(ENTRY_LOGGED, APPLICATION_FILE_NAME, "MZ" + Repeat("program ", 40)),
          MakePackEntry(ENTRY_LOGGED, UNINSTALL_FILE_NAME, "MZ" + Repeat("uninstall ", 30)),
          MakePackEntry(ENTRY_LOGGED, "Help\\index.html", Repeat(page, 5)),
          MakePackEntry(ENTRY_LOGGED, "Help\\faq\\tree.gif", "GIF89a" + NoiseText(37, 7)),
          MakePackEntry(ENTRY_LOGGED, "Help\\faq\\empty.abx", "")}},
        /* a name whose length plus 1 is a multiple of 4, so no zero bytes follow it */
        {"aligned-names",
         {MakePackEntry(ENTRY_LOGGED, "abc", "x"), MakePackEntry(ENTRY_LOGGED, "Help\\ab", NoiseText(5, 3)),
          MakePackEntry(ENTRY_LOGGED | ENTRY_SYSTEM, "sys.dll", Repeat("s", 64))}},
        /* stored blocks of every length modulo 4 */
        {"stored-blocks",
         {MakePackEntry(ENTRY_LOGGED, "a1", NoiseText(1, 11)), MakePackEntry(ENTRY_LOGGED, "a2", NoiseText(2, 12)),
          MakePackEntry(ENTRY_LOGGED, "a3", NoiseText(3, 13)), MakePackEntry(ENTRY_LOGGED, "a4", NoiseText(4, 14))}},
        {"versioned-with-data",
         {MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, "runtime.dll", Repeat("MZ runtime ", 20),
                0x00050000, 0x00001B6E),
          MakePackEntry(8, "other-bits.txt", "flags outside the three")}},
        {"single-empty", {MakePackEntry(ENTRY_LOGGED, LOG_FILE_NAME, "")}},
        {"no-entries", {}},
    };
    for (const ArchiveSeed &seed : seeds) {
        Bytes archive;
        Bytes stored;
        std::string error;
        if (!WriteArchive(seed.entries, archive, error)) {
            fprintf(stderr, "make_seeds: %s: %s\n", seed.name, error.c_str());
            return false;
        }
        if (!StoreIndex(archive, stored) ||
            !WriteFile(folder + "/archive/" + seed.name + ".bin", archive) ||
            !WriteFile(folder + "/archive/" + seed.name + "-stored-index.bin", stored) ||
            !WriteFile(folder + "/roundtrip/" + seed.name + ".bin", EncodeEntries(seed.entries))) {
            fprintf(stderr, "make_seeds: cannot write %s\n", seed.name);
            return false;
        }
    }
    return true;
}

/*
 * The payloads of the end-to-end fault cases, embedded in setups of their own: files of known
 * sizes (one far above the file-size limit a case sets), and a hostile one whose runtime entry
 * names a file no system has and whose "huge.bin" claims nearly 4 GiB.
 */
static bool WriteFaultPayloads(const std::string &folder)
{
    std::vector<PackEntry> fault = {
        MakePackEntry(ENTRY_LOGGED, "readme.txt", "Arbolix fault payload: read me.\r\n"),
        MakePackEntry(ENTRY_LOGGED, "Help\\index.html", "<html><body>help</body></html>\r\n"),
        MakePackEntry(ENTRY_LOGGED, "big.dat", Repeat("Arbolix data: 0123456789abcdef\r\n", 8192)),
        MakePackEntry(ENTRY_LOGGED, "after.txt", "written after big.dat\r\n"),
        /* the longest name: 40 characters */
        MakePackEntry(ENTRY_LOGGED, "Help\\topics\\the-longest-name-of-all.html", "<html>long</html>"),
    };
    std::vector<PackEntry> hostile = {
        MakePackEntry(ENTRY_SYSTEM | ENTRY_VERSIONED, "arbolixrt.dll", "", 0x00010000, 0),
        MakePackEntry(ENTRY_LOGGED, "readme.txt", "Arbolix hostile payload: read me.\r\n"),
        MakePackEntry(ENTRY_LOGGED, "huge.bin", "abcde"),
        MakePackEntry(ENTRY_LOGGED, "after.txt", "written after huge.bin\r\n"),
    };
    Bytes archive;
    Bytes patched;
    std::string error;
    if (!WriteArchive(fault, archive, error) ||
        !WriteFile(folder + "/archive/fault-payload.bin", archive) ||
        !WriteArchive(hostile, archive, error) ||
        !ClaimExpandedSize(archive, "huge.bin", 0xFFFFFFF0u, patched) ||
        !WriteFile(folder + "/archive/hostile-payload.bin", patched)) {
        fprintf(stderr, "make_seeds: fault payloads: %s\n", error.c_str());
        return false;
    }
    return true;
}

static bool WriteLogSeeds(const std::string &folder)
{
    const std::string longPath = "C:\\Program Files\\Arbolix\\" + Repeat("x", 400);
    struct LogSeed {
        const char *name;
        std::string text;
    } seeds[] = {
        {"every-kind",
         "dC:\\Program Files\\Arbolix\r\n"
         "fC:\\Program Files\\Arbolix\\Arbolix.exe\r\n"
         "dC:\\Program Files\\Arbolix\\Help\r\n"
         "fC:\\Program Files\\Arbolix\\Help\\index.html\r\n"
         "FC:\\upper\\case.txt\r\n"
         "\r\n"
         "xC:\\other\\kind.txt\r\n"
         "f\r\n"
         "fC:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Arbolix.lnk\r\n"},
        {"bare-lf", "dC:\\A\nfC:\\A\\b.txt\nf\nd\\\\server\\share\\A\n"},
        {"ctrl-z", "dC:\\A\r\nfC:\\A\\b.txt\r\n\x1A" "fC:\\after\\end.txt\r\n"},
        {"lone-cr", "dC:\\A\rfC:\\A\\b.txt\r\r\nfC:\\A\\c\r"},
        {"over-long", "f" + longPath + "\r\nfC:\\A\\after.txt\r\nd" + longPath},
        {"limits",
         "f" + Repeat("p", 321) + "\n" + "f" + Repeat("q", 322) + "\n" + "d" +
             Repeat("r", 322) + "\r\n" + "fX"},
        {"last-line-open", "fC:\\A\\b.txt\r\ndC:\\A"},
        /* the longest line a read takes: 323 characters, the last of the file, no line end */
        {"longest-open-line", "d" + Repeat("s", 321) + "\r\nf" + Repeat("t", 322)},
        {"nul-bytes", std::string("fC:\\A\0b.txt\r\nd\0\r\n", 17)},
    };
    for (const LogSeed &seed : seeds)
        if (!WriteFile(folder + "/logread/" + seed.name + ".log",
                       Bytes(seed.text.begin(), seed.text.end()))) {
            fprintf(stderr, "make_seeds: cannot write %s\n", seed.name);
            return false;
        }
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    return WriteArchiveSeeds(folder) && WriteFaultPayloads(folder) && WriteLogSeeds(folder) ? 0 : 1;
}
