/* Writing a payload archive in memory: the index and every block, laid out for the reader. */
#include <stdint.h>
#include <zlib.h>

#include "tools/packer/writer.h"

static void PutU32(std::vector<unsigned char> &bytes, uint32_t value)
{
    bytes.push_back((unsigned char)value);
    bytes.push_back((unsigned char)(value >> 8));
    bytes.push_back((unsigned char)(value >> 16));
    bytes.push_back((unsigned char)(value >> 24));
}

static void PadTo4(std::vector<unsigned char> &bytes)
{
    while (bytes.size() % 4)
        bytes.push_back(0);
}

/*
 * The block that stands for data: its zlib stream at the best level, or the data itself when
 * the stream would not be shorter (equal lengths tell the reader that a block is stored).
 */
static bool MakeBlock(const std::vector<unsigned char> &data, std::vector<unsigned char> &block)
{
    block.clear();
    if (data.empty())
        return true;
    uLongf length = compressBound((uLong)data.size());
    /* a bound that wrapped around: the data is too large for zlib's lengths, keep it as is */
    if (length < data.size()) {
        block = data;
        return true;
    }
    block.resize(length);
    if (compress2(block.data(), &length, data.data(), (uLong)data.size(),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    if (length < data.size()) {
        block.resize(length);
        return true;
    }
    block = data;
    return true;
}

static std::string Describe(size_t number, const std::string &name)
{
    std::string text = "entry " + std::to_string(number + 1) + " \"";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            text += (char)c;
        } else {
            static const char hex[] = "0123456789abcdef";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text + "\"";
}

static void PutRecord(std::vector<unsigned char> &index, const EntryRecord &record,
                      const std::string &name, uint32_t storedSize, uint32_t expandedSize)
{
    PutU32(index, record.flags);
    PutU32(index, storedSize);
    PutU32(index, expandedSize);
    PutU32(index, record.attributes);
    const ArchiveTime *times[] = {&record.creationTime, &record.lastAccessTime,
                                  &record.lastWriteTime};
    for (const ArchiveTime *time : times) {
        PutU32(index, time->low);
        PutU32(index, time->high);
    }
    if (record.flags & ENTRY_VERSIONED) {
        PutU32(index, record.versionMS);
        PutU32(index, record.versionLS);
    }
    index.insert(index.end(), name.begin(), name.end());
    index.push_back(0);
    PadTo4(index);
}

bool WriteArchive(const std::vector<PackEntry> &entries, std::vector<unsigned char> &archive,
                  std::string &error)
{
    /* the reader works in 32-bit offsets, so the whole archive must stay below 4 GiB */
    const uint64_t limit = UINT32_MAX;
    archive.clear();
    error.clear();

    std::vector<unsigned char> index;
    std::vector<std::vector<unsigned char>> blocks(entries.size());
    uint64_t dataSize = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const PackEntry &entry = entries[i];
        if (entry.record.flags == 0) {
            error = Describe(i, entry.name) + ": flags must not be 0, which ends the index";
            return false;
        }
        if (entry.name.find('\0') != std::string::npos ||
            CheckEntryName(entry.name.c_str(), entry.record.flags) != ARCHIVE_OK) {
            error = Describe(i, entry.name) +
                    ((entry.record.flags & ENTRY_SYSTEM)
                         ? ": a system entry's name must be a bare file name of printable ASCII"
                         : ": the name must be a relative path of printable ASCII without "
                           "drive, \".\" or \"..\" segments, empty segments, device names, "
                           "a segment ending in a dot or blank, or any of < > : \" / | ? *");
            return false;
        }
        if (entry.data.size() > limit) {
            error = Describe(i, entry.name) + ": the data is larger than 4 GiB";
            return false;
        }
        if (!MakeBlock(entry.data, blocks[i])) {
            error = Describe(i, entry.name) + ": zlib could not compress the data";
            return false;
        }
        dataSize += (blocks[i].size() + 3) & ~(uint64_t)3;
        PutRecord(index, entry.record, entry.name, (uint32_t)blocks[i].size(),
                  (uint32_t)entry.data.size());
        if (index.size() > limit || dataSize > limit) {
            error = Describe(i, entry.name) + ": the archive would be larger than 4 GiB";
            return false;
        }
    }
    PutU32(index, 0);

    std::vector<unsigned char> indexBlock;
    if (!MakeBlock(index, indexBlock)) {
        error = "the index: zlib could not compress it";
        return false;
    }
    if (ARCHIVE_HEADER_SIZE + ((indexBlock.size() + 3) & ~(uint64_t)3) + dataSize > limit) {
        error = "the archive would be larger than 4 GiB";
        return false;
    }

    PutU32(archive, (uint32_t)indexBlock.size());
    PutU32(archive, (uint32_t)index.size());
    archive.insert(archive.end(), indexBlock.begin(), indexBlock.end());
    PadTo4(archive);
    for (const std::vector<unsigned char> &block : blocks) {
        archive.insert(archive.end(), block.begin(), block.end());
        PadTo4(archive);
    }
    return true;
}
