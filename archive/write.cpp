/* The archive's write side: its header, records and padding, and whole archives in memory. */
#include <stdint.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "archive/write.h"

const char *EntryNameRule(uint32_t flags)
{
    return (flags & ENTRY_SYSTEM)
               ? "a system entry's name must be a bare file name of the code page's characters"
               : "the name must be a relative path with backslashes, without drive, \".\" or "
                 "\"..\" segments, empty segments, device names, a segment ending in a dot or "
                 "blank, control characters or any of < > : \" / | ? *";
}

typedef std::vector<unsigned char> Bytes;

#if ARCHIVE_WRITE_ZOPFLI
#include <zopfli/deflate.h>
#include <zopfli/util.h>

bool PackerHasZopfli()
{
    return true;
}

/* zopfli goes through its input in parts of this size, each with the bytes before as window */
static const size_t zopfliPartSize = ZOPFLI_MASTER_BLOCK_SIZE;

/*
 * Into part: the deflate blocks that zopfli writes for data[start, end) as that part of the
 * whole stream (the final block when last), starting on a byte boundary. A part that is not
 * the last ends with an empty stored block, which brings the stream back to a byte boundary
 * so that the next part, made on its own, follows as bytes.
 */
static void ZopfliPart(const Bytes &data, size_t start, size_t end, bool last, int iterations,
                       Bytes &part)
{
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = iterations;
    unsigned char bitPointer = 0;
    unsigned char *out = NULL;
    size_t outSize = 0;
    ZopfliDeflatePart(&options, 2, last, data.data(), start, end, &bitPointer, &out, &outSize);
    part.assign(out, out + outSize);
    free(out);
    if (last)
        return;
    /* three zero bits (not final, stored) where the last byte has room, then the padding */
    unsigned used = bitPointer ? bitPointer : 8;
    if (used + 3 > 8)
        part.push_back(0);
    const unsigned char emptyLengths[] = {0x00, 0x00, 0xFF, 0xFF};
    part.insert(part.end(), emptyLengths, emptyLengths + sizeof emptyLengths);
}
#else
bool PackerHasZopfli()
{
    return false;
}

static const size_t zopfliPartSize = SIZE_MAX;

/* never called: WriteArchive refuses zopfli in a build without it */
static void ZopfliPart(const Bytes &, size_t, size_t, bool, int, Bytes &part)
{
    part.clear();
}
#endif

void PutU32(std::vector<unsigned char> &bytes, uint32_t value)
{
    unsigned char field[4];
    WriteU32(field, value);
    bytes.insert(bytes.end(), field, field + 4);
}

void PadTo4(std::vector<unsigned char> &bytes)
{
    bytes.resize((size_t)RoundUp4(bytes.size()), 0);
}

void PutPayloadHeader(std::vector<unsigned char> &archive, const PayloadHeader &header)
{
    unsigned char fields[ARCHIVE_HEADER_SIZE];
    WriteU32(fields + HEADER_INDEX_STORED_SIZE_OFFSET, header.indexStoredSize);
    WriteU32(fields + HEADER_INDEX_EXPANDED_SIZE_OFFSET, header.indexExpandedSize);
    archive.insert(archive.end(), fields, fields + ARCHIVE_HEADER_SIZE);
}

void PutIndexRecord(std::vector<unsigned char> &index, const EntryRecord &record,
                    const std::string &name)
{
    unsigned char fields[RECORD_VERSIONED_NAME_OFFSET];
    WriteU32(fields + RECORD_FLAGS_OFFSET, record.flags);
    WriteU32(fields + RECORD_STORED_SIZE_OFFSET, record.storedSize);
    WriteU32(fields + RECORD_EXPANDED_SIZE_OFFSET, record.expandedSize);
    WriteU32(fields + RECORD_ATTRIBUTES_OFFSET, record.attributes);
    const struct {
        uint32_t offset;
        const ArchiveTime *time;
    } times[] = {{RECORD_CREATION_TIME_OFFSET, &record.creationTime},
                 {RECORD_LAST_ACCESS_TIME_OFFSET, &record.lastAccessTime},
                 {RECORD_LAST_WRITE_TIME_OFFSET, &record.lastWriteTime}};
    for (const auto &time : times) {
        WriteU32(fields + time.offset, time.time->low);
        WriteU32(fields + time.offset + 4, time.time->high);
    }
    /* cut off below with the name's offset when the record carries no version */
    WriteU32(fields + RECORD_VERSION_MS_OFFSET, record.versionMS);
    WriteU32(fields + RECORD_VERSION_LS_OFFSET, record.versionLS);
    index.insert(index.end(), fields, fields + RecordNameOffset(record.flags));
    index.insert(index.end(), name.begin(), name.end());
    index.push_back(0);
    PadTo4(index);
}

/*
 * The block that stands for data: its zlib stream at the best level, or the data itself when
 * the stream would not be shorter (equal lengths tell the reader that a block is stored).
 */
static bool MakeBlock(const Bytes &data, Bytes &block)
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

/*
 * Calls work(0) to work(count - 1), each once, on up to threads threads, the calling one
 * among them; returns when all are done. With fewer threads than asked for (the system
 * refuses more) it only takes longer.
 */
template <typename Work> static void RunTasks(size_t count, unsigned threads, const Work &work)
{
    std::atomic<size_t> next(0);
    auto worker = [&]() {
        for (size_t task = next++; task < count; task = next++)
            work(task);
    };
    std::vector<std::thread> pool;
    for (size_t extra = 1; extra < threads && extra < count; extra++) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error &) {
            break;
        }
    }
    worker();
    for (std::thread &thread : pool)
        thread.join();
}

/* One part of a zopfli stream, made on its own (see ZopfliPart). */
struct ZopfliTask {
    size_t item;
    size_t start;
    size_t end;
    Bytes bytes;
};

/*
 * blocks[i] becomes the block of *data[i] (see MakeBlock), compressed on options.threads
 * threads, each result in a slot of its own: first zlib for every item; then, with zopfli,
 * its parts for each item that zlib shortens (for stored data zopfli would only burn time),
 * and in item order its zlib stream put together, kept where it is shorter than zlib's.
 * Returns the number of items, or the first item that zlib failed on.
 */
static size_t MakeBlocks(const std::vector<const Bytes *> &data, std::vector<Bytes> &blocks,
                         const PackOptions &options)
{
    size_t count = data.size();
    blocks.assign(count, Bytes());
    std::vector<char> made(count, 0);
    RunTasks(count, options.threads, [&](size_t i) { made[i] = MakeBlock(*data[i], blocks[i]); });
    for (size_t i = 0; i < count; i++) {
        if (!made[i])
            return i;
    }
    if (options.zopfliIterations <= 0)
        return count;

    std::vector<ZopfliTask> tasks;
    for (size_t i = 0; i < count; i++) {
        size_t size = data[i]->size();
        if (blocks[i].size() >= size)
            continue;
        for (size_t start = 0, end; start < size; start = end) {
            end = size - start > zopfliPartSize ? start + zopfliPartSize : size;
            tasks.push_back({i, start, end, Bytes()});
        }
    }
    RunTasks(tasks.size(), options.threads, [&](size_t k) {
        ZopfliTask &task = tasks[k];
        const Bytes &source = *data[task.item];
        ZopfliPart(source, task.start, task.end, task.end == source.size(),
                   options.zopfliIterations, task.bytes);
    });

    for (size_t k = 0; k < tasks.size();) {
        size_t i = tasks[k].item;
        /* the header zopfli writes: deflate with a 32 KiB window, "best" level */
        Bytes stream = {0x78, 0xDA};
        for (; k < tasks.size() && tasks[k].item == i; k++) {
            stream.insert(stream.end(), tasks[k].bytes.begin(), tasks[k].bytes.end());
            Bytes().swap(tasks[k].bytes);
        }
        uLong check = adler32_z(adler32(0, Z_NULL, 0), data[i]->data(), data[i]->size());
        for (int shift = 24; shift >= 0; shift -= 8)
            stream.push_back((unsigned char)(check >> shift));
        if (stream.size() < blocks[i].size())
            blocks[i].swap(stream);
    }
    return count;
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

std::string ArchiveOverLimitText(uint64_t size)
{
    return "the archive is " + std::to_string(size) + " bytes, over the " +
           std::to_string(SETUP_ARCHIVE_LIMIT) + " bytes that a setup can install";
}

bool WriteArchive(const std::vector<PackEntry> &entries, std::vector<unsigned char> &archive,
                  std::string &error, const PackOptions &options)
{
    /* the reader works in 32-bit offsets, so the whole archive must stay below 4 GiB */
    const uint64_t limit = UINT32_MAX;
    archive.clear();
    error.clear();
    if (options.zopfliIterations > 0 && !PackerHasZopfli()) {
        error = "this packer is built without zopfli";
        return false;
    }

    std::vector<const Bytes *> data(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const PackEntry &entry = entries[i];
        if (entry.record.flags == 0) {
            error = Describe(i, entry.name) + ": flags must not be 0, which ends the index";
            return false;
        }
        if (entry.name.find('\0') != std::string::npos ||
            CheckEntryName(entry.name.c_str(), entry.record.flags, NULL) != ARCHIVE_OK) {
            error = Describe(i, entry.name) + ": " + EntryNameRule(entry.record.flags);
            return false;
        }
        if (entry.data.size() > limit) {
            error = Describe(i, entry.name) + ": the data is larger than 4 GiB";
            return false;
        }
        data[i] = &entry.data;
    }

    std::vector<Bytes> blocks;
    size_t failed = MakeBlocks(data, blocks, options);
    if (failed < entries.size()) {
        error = Describe(failed, entries[failed].name) + ": zlib could not compress the data";
        return false;
    }
    Bytes index;
    uint64_t dataSize = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        dataSize += RoundUp4(blocks[i].size());
        EntryRecord record = entries[i].record;
        record.storedSize = (uint32_t)blocks[i].size();
        record.expandedSize = (uint32_t)entries[i].data.size();
        PutIndexRecord(index, record, entries[i].name);
        if (index.size() > limit || dataSize > limit) {
            error = Describe(i, entries[i].name) + ": the archive would be larger than 4 GiB";
            return false;
        }
    }
    PutU32(index, 0);
    if (index.size() > PACKER_INDEX_LIMIT) {
        error = "the index would have " + std::to_string(index.size()) + " bytes, over the " +
                std::to_string(PACKER_INDEX_LIMIT) + " that an index may have";
        return false;
    }

    std::vector<Bytes> indexBlock;
    if (MakeBlocks({&index}, indexBlock, options) != 1) {
        error = "the index: zlib could not compress it";
        return false;
    }
    const Bytes &indexBytes = indexBlock[0];
    uint64_t archiveSize = ARCHIVE_HEADER_SIZE + RoundUp4(indexBytes.size()) + dataSize;
    if (archiveSize > SETUP_ARCHIVE_LIMIT) {
        error = ArchiveOverLimitText(archiveSize);
        return false;
    }

    PutPayloadHeader(archive, PayloadHeader{(uint32_t)indexBytes.size(), (uint32_t)index.size()});
    archive.insert(archive.end(), indexBytes.begin(), indexBytes.end());
    PadTo4(archive);
    for (const Bytes &block : blocks) {
        archive.insert(archive.end(), block.begin(), block.end());
        PadTo4(archive);
    }
    return true;
}
