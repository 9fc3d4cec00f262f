/* Reading an archive back for the packer's listing: the index, its entries and their data. */
#include <stdint.h>
#include <stdio.h>

#include "archive/write.h"
#include "tools/packer/disk.h"
#include "tools/packer/isotime.h"
#include "tools/packer/listing.h"
#include "tools/packer/namerules.h"
#include "tools/packer/peimage.h"

/* deflate packs at most about 1032 bytes into one; sizes beyond that are lies */
static bool CanExpandTo(uint32_t storedSize, uint32_t expandedSize)
{
    // Equal sizes pass whatever they are, since such a block is stored as it is. Otherwise 10
    // stored bytes may claim at most 10320. The product needs 64 bits: in 32 it would wrap once
    // storedSize goes past about 4 MiB, and honest blocks would be refused.
    return storedSize == expandedSize || (uint64_t)expandedSize <= (uint64_t)storedSize * 1032;
}

/* Where ExpandToVector's pieces go: data, grown with what the stream really gives. */
struct VectorSink {
    // Borrowed from ExpandToVector's caller; the sink lives on the stack for the length of one
    // InflateBlockInPieces call.
    std::vector<unsigned char> *data;
    uint32_t expandedSize;
};

// The callback that ExpandToVector hands to InflateBlockInPieces; context must be its VectorSink.
// It appends the piece, so pieces have to come in stream order.
static int TakePiece(void *context, const unsigned char *piece, uint32_t length)
{
    VectorSink *sink = (VectorSink *)context;
    std::vector<unsigned char> &data = *sink->data;
    /* room doubles as the data comes, never beyond the size recorded */
    if (data.size() + length > data.capacity()) {
        // The larger of twice the capacity and what this piece needs, so a first piece works from
        // capacity 0. With capacity and size 100000, a piece of 30000 and expandedSize 150000,
        // doubling asks for 200000 and the cap below makes it 150000.
        size_t room = data.capacity() * 2 > data.size() + length ? data.capacity() * 2
                                                                 : data.size() + length;
        data.reserve(room < sink->expandedSize ? room : sink->expandedSize);
    }
    data.insert(data.end(), piece, piece + length);
    return 1;
}

/*
 * The block at source of storedSize bytes, expanded to exactly expandedSize bytes. The
 * memory follows the bytes the stream gives, not the size it claims: a stream that ends
 * short of a lie costs no more than what it holds.
 */
static bool ExpandToVector(const unsigned char *source, uint32_t storedSize,
                           uint32_t expandedSize, std::vector<unsigned char> &data)
{
    // Emptied before the first test, so a refused size never leaves the bytes of an earlier block
    // behind.
    data.clear();
    // This comes before the window is allocated and the stream is touched, so an impossible claim
    // costs nothing.
    if (!CanExpandTo(storedSize, expandedSize))
        return false;
    std::vector<unsigned char> window(65536);
    VectorSink sink = {&data, expandedSize};
    if (InflateBlockInPieces(source, storedSize, expandedSize, window.data(),
                             (uint32_t)window.size(), TakePiece, &sink) != BLOCK_EXPANDED) {
        // Swapping with a new vector gives the memory back, which clear() would not do. The caller
        // sees empty data, never the part that was expanded before the failure.
        std::vector<unsigned char>().swap(data);
        return false;
    }
    return true;
}

/*
 * The packer's IndexReader: the index in the vector that context points at, refused over
 * PACKER_INDEX_LIMIT; its memory follows what the block really expands to.
 */
static int ReadIndexIntoVector(void *context, const unsigned char *block, uint32_t storedSize,
                               uint32_t expandedSize, unsigned char **index)
{
    // ReadArchiveItems passes its own index vector as context. The pointer given back through
    // index points into that vector, so it holds only while the vector lives and is not resized.
    std::vector<unsigned char> &data = *(std::vector<unsigned char> *)context;
    // Tested before ExpandToVector so that an oversized claim gets its own fault code and no
    // expansion is tried. Exactly PACKER_INDEX_LIMIT bytes still pass.
    if (expandedSize > PACKER_INDEX_LIMIT)
        return ARCHIVE_INDEX_TOO_LARGE;
    if (!ExpandToVector(block, storedSize, expandedSize, data))
        return ARCHIVE_INDEX_DAMAGED;
    *index = data.data();
    return ARCHIVE_OK;
}

// Wording for the faults that ReadArchiveItems has no message of its own for. The texts complete
// "damaged archive: ", so they carry neither a capital nor a full stop.
static const char *FaultText(int fault)
{
    switch (fault) {
    case ARCHIVE_TRUNCATED_HEADER:
        return "shorter than its header";
    case ARCHIVE_INDEX_OUTSIDE:
        return "the index block runs past the end";
    case ARCHIVE_RECORD_OUTSIDE:
        return "a record runs past the end of the index";
    case ARCHIVE_NO_TERMINATOR:
        return "the index has no terminator";
    case ARCHIVE_BLOCK_OUTSIDE:
        return "a block runs past the end";
    case ARCHIVE_BAD_NAME:
        return "an entry has a name the setup refuses";
    }
    // The switch has no default, so a code it does not name ends up here.
    return "unknown fault";
}

/* name as text that shows every byte: what is no printable character of codePage as \xNN */
static std::string EscapedName(const std::string &name, unsigned codePage)
{
    std::string shown;
    // Unsigned, so that bytes from 0x80 compare as 128 to 255 and print as two hex digits; a
    // negative char would fail the range tests.
    for (unsigned char c : name) {
        // text stays empty for ASCII bytes: the conversion below runs only when c is 0x80 or more.
        // For those bytes it holds the UTF-8 form that is appended further down.
        std::string character(1, (char)c), text;
        /* a control character, of ASCII or of Latin-1 (U+0080-U+009F: UTF-8 C2 80-9F) */
        if (c < 0x20 || c == 0x7F || c == '"' ||
            (c >= 0x80 && (!CodePageToUtf8(character, codePage, text).empty() ||
                           (text.size() == 2 && (unsigned char)text[0] == 0xC2 &&
                            (unsigned char)text[1] < 0xA0)))) {
            // Room for the backslash, the x, two digits and the terminator: byte 0x0A becomes
            // \x0A.
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += c >= 0x80 ? text : character;
        }
    }
    return shown;
}

/*
 * Which entry of an index that CheckArchive refused for a name it is: its number (from 1)
 * and its name. The records before it passed every check, so the walk stays inside.
 */
static std::string RefusedNameText(const std::vector<unsigned char> &index,
                                   const PayloadHeader &header, const NameCodePage &page,
                                   unsigned codePage)
{
    IndexWalk walk;
    // This is a second walk over the index that ReadIndexIntoVector left in the vector, so index
    // and header must be the ones from the failed OpenArchiveIndex call.
    BeginIndexWalk(&walk, index.data(), (uint32_t)index.size(), &header);
    EntryRecord record;
    const char *name;
    for (int number = 1; ReadIndexEntry(&walk, &record, &name); number++) {
        // The same check with the same page that refused the archive, so the walk stops at the
        // first name that breaks a rule; NameRuleBroken then puts the rule into words.
        if (CheckEntryName(name, record.flags, &page) != ARCHIVE_OK)
            return "entry " + std::to_string(number) + " has a name the setup refuses: \"" +
                   EscapedName(name, codePage) + "\": " +
                   NameRuleBroken(name, record.flags, page, codePage);
        NextIndexEntry(&walk, &record);
    }
    // Reached when the walk meets no refused name; the message then goes without a number or a
    // name.
    return FaultText(ARCHIVE_BAD_NAME);
}

// Works in stages: open and check the index, turn a fault into a message, collect the entries,
// then look for names that clash. On every failure items is empty, and error is written only on
// failure.
bool ReadArchiveItems(const std::vector<unsigned char> &archive,
                      std::vector<ArchiveItem> &items, std::string &error, unsigned codePage)
{
    items.clear();
    // Sizes and offsets in an archive are 32-bit, so the cast below loses nothing once this test
    // has passed.
    if (archive.size() > UINT32_MAX) {
        error = "damaged archive: larger than 4 GiB";
        return false;
    }
    uint32_t size = (uint32_t)archive.size();
    NameCodePage page;
    // The page has to be filled before OpenArchiveIndex, which gets it for judging the names.
    ReadNameCodePage(codePage, page);
    PayloadHeader header;
    std::vector<unsigned char> index;
    unsigned char *indexBytes;
    // The index vector is the context that ReadIndexIntoVector fills. It keeps its bytes after a
    // refused name, which the message for ARCHIVE_BAD_NAME depends on.
    int fault = OpenArchiveIndex(archive.data(), size, &page, ReadIndexIntoVector, &index,
                                 &header, &indexBytes);
    switch (fault) {
    case ARCHIVE_OK:
        break;
    /* the archive has no magic number: what fails the header check is no archive at all */
    case ARCHIVE_TRUNCATED_HEADER:
    case ARCHIVE_INDEX_OUTSIDE:
        error = PACKER_NOT_AN_ARCHIVE;
        return false;
    // The claimed size comes from header, so this relies on header being filled although the open
    // failed.
    case ARCHIVE_INDEX_TOO_LARGE:
        error = "damaged archive: the index claims " + std::to_string(header.indexExpandedSize) +
                " bytes, over the " + std::to_string(PACKER_INDEX_LIMIT) +
                " that an index may have";
        return false;
    case ARCHIVE_INDEX_DAMAGED:
        error = "damaged archive: the index does not expand to its size";
        return false;
    case ARCHIVE_BAD_NAME:
        error = "damaged archive: " + RefusedNameText(index, header, page, codePage);
        return false;
    default:
        error = std::string("damaged archive: ") + FaultText(fault);
        return false;
    }
    IndexWalk walk;
    BeginIndexWalk(&walk, index.data(), (uint32_t)index.size(), &header);
    // One item serves the whole loop: its record, name and offset are all set again before each
    // push_back copies it.
    ArchiveItem item;
    const char *name;
    std::vector<std::string> shownNames;
    std::vector<uint32_t> flags;
    while (ReadIndexEntry(&walk, &item.record, &name)) {
        // Copied into a string, because the index vector is freed when this function returns while
        // the items live on.
        item.name = name;
        // Has to be taken before NextIndexEntry, which moves the walk on to the next entry.
        item.dataOffset = walk.dataOffset;
        items.push_back(item);
        /* the characters the setup reads; bytes without one as they are */
        std::string shown;
        if (!CodePageToUtf8(name, codePage, shown).empty())
            shown = name;
        // shownNames, flags and items grow together, so one position means the same entry in all
        // three.
        shownNames.push_back(shown);
        flags.push_back(item.record.flags);
        NextIndexEntry(&walk, &item.record);
    }
    /* names the setup would overwrite or stop at, as in a manifest */
    size_t first, second;
    // first and second are positions from 0, and the message adds 1: a clash at position 4 is
    // reported as entry 5, matching the numbering in RefusedNameText.
    std::string clash = FindNameClash(shownNames, flags, first, second);
    if (!clash.empty()) {
        error = "the setup cannot install this archive: entry " + std::to_string(second + 1) +
                " \"" + shownNames[second] + "\": entry " + std::to_string(first + 1) + " " +
                clash;
        // By now the entries are all collected, so they have to be dropped here to keep items
        // empty on failure.
        items.clear();
        return false;
    }
    return true;
}

/* What is wrong with a setup file against its setup check at checkOffset, "" when nothing is. */
static std::string SetupDamage(const std::vector<unsigned char> &file, size_t checkOffset,
                               size_t checkSize)
{
    uint32_t checksum = 0;
    SetupCheck fields;
    // These fields serve the messages below, covered for the length and checksum for the sum; the
    // message for an unreadable check uses neither.
    ReadSetupCheck(file.data() + checkOffset, (uint32_t)checkSize, &fields);
    // The order matters: a check of the wrong size is never compared, and a file of 4 GiB or more
    // is sorted out before its length is cast. A length of 4294967297 would be cast to 1, so it
    // differs from its cast and counts as a wrong length.
    int result = checkSize != SETUP_CHECK_SIZE ? SETUP_CHECK_UNREADABLE
                 : file.size() != (uint32_t)file.size()
                     ? SETUP_CHECK_WRONG_LENGTH
                     : CheckSetupFile(file.data(), (uint32_t)file.size(), (uint32_t)checkOffset,
                                      &checksum);
    char text[160];
    switch (result) {
    case SETUP_CHECK_OK:
        return "";
    case SETUP_CHECK_UNREADABLE:
        snprintf(text, sizeof text,
                 "the setup's check is damaged (%u bytes, expected %u beginning with \"%s\")",
                 (unsigned)checkSize, SETUP_CHECK_SIZE, SETUP_CHECK_TAG);
        break;
    case SETUP_CHECK_NO_PROGRAM:
        snprintf(text, sizeof text, "the setup is damaged (its headers do not read)");
        break;
    case SETUP_CHECK_WRONG_LENGTH:
        // The length is printed in 64 bits because files too long for 32 bits get this message
        // too.
        snprintf(text, sizeof text,
                 "the setup is damaged (%llu bytes, expected %u and at most a signature)",
                 (unsigned long long)file.size(), (unsigned)fields.covered);
        break;
    // Any other result is reported as a checksum that differs, the computed one first and the
    // recorded one second.
    default:
        snprintf(text, sizeof text, "the setup is damaged (checksum 0x%08x, expected 0x%08x)",
                 (unsigned)checksum, (unsigned)fields.checksum);
        break;
    }
    return text;
}

// file and archive must be different vectors, as archive is cleared before file is read. If the
// entries turn out to be damaged after a setup passed its check, archive keeps the payload and
// only items is empty.
bool ReadArchiveOfFile(const std::vector<unsigned char> &file,
                       std::vector<unsigned char> &archive, std::vector<ArchiveItem> &items,
                       std::string &error, unsigned codePage)
{
    archive.clear();
    // The length is tested first, so a file of 0 or 1 bytes is not read past its end; it goes on
    // as an archive and is refused there.
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        items.clear();
        PayloadPlace place;
        // The lookup's own reason is dropped: whatever it was, the caller gets the general text.
        if (!FindPayloadResource(file, place).empty()) {
            error = PACKER_NOT_AN_ARCHIVE;
            return false;
        }
        /* every setup the packer builds carries its check: one without it is damaged */
        error = place.checked ? SetupDamage(file, place.checkOffset, place.checkSize)
                              : "the setup is damaged (it has no check)";
        if (!error.empty())
            return false;
        // Copied only after the setup check has passed. The iterators rely on FindPayloadResource
        // giving a place that lies inside file.
        archive.assign(file.begin() + place.offset, file.begin() + place.offset + place.size);
    } else {
        archive = file;
    }
    return ReadArchiveItems(archive, items, error, codePage);
}

std::string NameForDisplay(const std::string &name, unsigned codePage)
{
    std::string text;
    // CodePageToUtf8 gives "" on success and a reason otherwise. The condition is evaluated first,
    // so text is filled before it is chosen.
    return CodePageToUtf8(name, codePage, text).empty() ? text : name;
}

bool ExpandArchiveItem(const std::vector<unsigned char> &archive, const ArchiveItem &item,
                       std::vector<unsigned char> &data)
{
    // Summed in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and pass.
    // The test also covers an item used with an archive it was not read from.
    if ((uint64_t)item.dataOffset + item.record.storedSize > archive.size()) {
        data.clear();
        return false;
    }
    return ExpandToVector(archive.data() + item.dataOffset, item.record.storedSize,
                          item.record.expandedSize, data);
}

// Known flags become words in table order, and the bits left over follow as one hexadecimal
// number. ParseFlags takes the same words and numbers, so a listed value can go back into a
// manifest.
static std::string FlagWords(uint32_t flags)
{
    std::string text;
    for (const EntryFlagWord &word : ENTRY_FLAG_WORDS) {
        if (flags & word.flag) {
            text += text.empty() ? "" : ",";
            text += word.word;
            // Cleared once named, so that what remains after the loop is just the bits without a
            // word.
            flags &= ~word.flag;
        }
    }
    if (flags) {
        char number[16];
        snprintf(number, sizeof number, "0x%x", (unsigned)flags);
        text += text.empty() ? "" : ",";
        text += number;
    }
    return text;
}

std::string FormatVersion(uint32_t versionMS, uint32_t versionLS)
{
    // The longest text, 65535.65535.65535.65535, takes 23 characters and the terminator.
    // 0x00010002 and 0x00030004 give 1.2.3.4.
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", (unsigned)(versionMS >> 16),
             (unsigned)(versionMS & 0xFFFF), (unsigned)(versionLS >> 16),
             (unsigned)(versionLS & 0xFFFF));
    return text;
}

static std::string VersionText(const EntryRecord &record)
{
    // The dash keeps the column filled, so the columns after it stay in place.
    if (!(record.flags & ENTRY_VERSIONED))
        return "-";
    return FormatVersion(record.versionMS, record.versionLS);
}

bool ListArchive(const std::vector<unsigned char> &archive, std::string &listing,
                 std::string &error, unsigned codePage)
{
    listing.clear();
    std::vector<ArchiveItem> items;
    if (!ReadArchiveItems(archive, items, error, codePage))
        return false;
    char line[1024];
    // The widths must match those of the rows below. A time is 20 characters long, and the 10 of
    // the attributes are "0x" and 8 digits in the rows.
    snprintf(line, sizeof line, "%-18s %9s %9s %-6s %-15s %-20s %-20s %-20s %-10s %s\n",
             "flags", "stored", "expanded", "block", "version", "created", "accessed",
             "written", "attributes", "name");
    listing += line;
    for (const ArchiveItem &item : items) {
        const EntryRecord &record = item.record;
        // The strings behind the c_str() calls are temporaries that live until this statement
        // ends, long enough for snprintf to copy them.
        snprintf(line, sizeof line, "%-18s %9u %9u %-6s %-15s %-20s %-20s %-20s 0x%-8x %s\n",
                 FlagWords(record.flags).c_str(), (unsigned)record.storedSize,
                 (unsigned)record.expandedSize,
                 record.storedSize == record.expandedSize ? "stored" : "zlib",
                 VersionText(record).c_str(), FormatIsoTime(record.creationTime).c_str(),
                 FormatIsoTime(record.lastAccessTime).c_str(),
                 FormatIsoTime(record.lastWriteTime).c_str(), (unsigned)record.attributes,
                 NameForDisplay(item.name, codePage).c_str());
        listing += line;
    }
    PayloadHeader header;
    // ReadArchiveItems keeps its header to itself, so it is read again. That call has already
    // refused an archive shorter than its header, so this read needs no test.
    ReadPayloadHeader(archive.data(), &header);
    snprintf(line, sizeof line, "%u entries; index %u bytes stored, %u expanded; %u bytes\n",
             (unsigned)items.size(), (unsigned)header.indexStoredSize,
             (unsigned)header.indexExpandedSize, (unsigned)archive.size());
    listing += line;
    return true;
}
