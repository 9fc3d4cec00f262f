/* Windows program files as byte buffers: headers, the resource tree, sections moved. */
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

#include "archive/write.h"
#include "resources/resource.h"
#include "tools/packer/peimage.h"

typedef std::vector<unsigned char> Bytes;

#define SECTION_HEADER_SIZE 40
#define RESOURCE_DIRECTORY 2
#define CERTIFICATE_DIRECTORY 4
#define RELOCATION_DIRECTORY 5
#define DEBUG_DIRECTORY 6
#define DIRECTORY_COUNT 16
#define MACHINE_I386 0x14C
#define MACHINE_AMD64 0x8664
#define RESOURCE_DIALOG 5
#define RESOURCE_VERSION 16
/* bounds of a resource tree that the packer reads: far above what a program carries, and
   low enough that a hostile tree is refused at once and in little memory */
#define RESOURCE_DIRECTORY_LIMIT 1024 /* entries of one directory */
#define RESOURCE_LIMIT 4096           /* resources of the whole tree */
#define RESOURCE_NAME_LIMIT 256       /* characters of a type's or a resource's name */

static uint32_t Read16(const Bytes &data, size_t offset)
{
    return data[offset] | data[offset + 1] << 8;
}

static uint32_t Read32(const Bytes &data, size_t offset)
{
    return Read16(data, offset) | Read16(data, offset + 2) << 16;
}

static void Write16(Bytes &data, size_t offset, uint32_t value)
{
    data[offset] = (unsigned char)value;
    data[offset + 1] = (unsigned char)(value >> 8);
}

static void Write32(Bytes &data, size_t offset, uint32_t value)
{
    Write16(data, offset, value & 0xFFFF);
    Write16(data, offset + 2, value >> 16);
}

static uint32_t RoundUp(uint32_t value, uint32_t unit)
{
    return unit ? (value + unit - 1) / unit * unit : value;
}

/* Where the headers of a program are, checked to lie inside its bytes. */
struct ImageLayout {
    size_t pe;
    size_t optional;    /* the optional header */
    size_t directories; /* the data directories, DIRECTORY_COUNT of them */
    size_t table;       /* the section headers */
    size_t sectionCount;
    uint32_t machine;
    uint32_t magic;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
};

static std::string ReadLayout(const Bytes &data, ImageLayout &image)
{
    if (data.size() < 0x40 || data[0] != 'M' || data[1] != 'Z')
        return "not a Windows program";
    image.pe = Read32(data, 0x3C);
    if (image.pe > data.size() || data.size() - image.pe < 24 ||
        memcmp(&data[image.pe], "PE\0\0", 4))
        return "not a Windows program";
    image.machine = Read16(data, image.pe + 4);
    image.sectionCount = Read16(data, image.pe + 6);
    image.optional = image.pe + 24;
    size_t optionalSize = Read16(data, image.pe + 20);
    image.table = image.optional + optionalSize;
    if (optionalSize < 64 || image.table + image.sectionCount * SECTION_HEADER_SIZE > data.size())
        return "damaged headers";
    image.magic = Read16(data, image.optional);
    image.directories = image.magic == 0x10B   ? image.optional + 96
                        : image.magic == 0x20B ? image.optional + 112
                                               : 0;
    if (!image.directories || image.directories + DIRECTORY_COUNT * 8 > image.table ||
        Read32(data, image.directories - 4) < DIRECTORY_COUNT)
        return "damaged headers";
    image.sectionAlignment = Read32(data, image.optional + 32);
    image.fileAlignment = Read32(data, image.optional + 36);
    return "";
}

static size_t SectionHeader(const ImageLayout &image, size_t i)
{
    return image.table + i * SECTION_HEADER_SIZE;
}

static uint32_t DirectoryRva(const Bytes &data, const ImageLayout &image, int directory)
{
    return Read32(data, image.directories + 8 * directory);
}

/* The section whose memory holds rva, or sectionCount when none does. */
static size_t SectionOfRva(const Bytes &data, const ImageLayout &image, uint32_t rva)
{
    for (size_t i = 0; i < image.sectionCount; i++) {
        size_t header = SectionHeader(image, i);
        uint32_t start = Read32(data, header + 12);
        uint32_t size = Read32(data, header + 8);
        if (rva >= start && rva - start < (size ? size : Read32(data, header + 16)))
            return i;
    }
    return image.sectionCount;
}

/* The image checksum: 16-bit words summed with end-around carry, plus the file's length. */
static void WriteChecksum(Bytes &data, const ImageLayout &image)
{
    size_t checksumOffset = image.optional + 64;
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        sum += data[i] | (i + 1 < data.size() ? data[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    Write32(data, checksumOffset, sum + (uint32_t)data.size());
}

/* ---- The resource tree ---- */

/* A type or name of a resource: a string (named) or a number. */
struct ResourceKey {
    std::u16string name;
    uint32_t id = 0;
    bool operator<(const ResourceKey &other) const
    {
        /* as the loader searches them: strings first, in code-unit order, then numbers */
        if (name.empty() != other.name.empty())
            return !name.empty();
        return name.empty() ? id < other.id : name < other.name;
    }
};

static ResourceKey NamedKey(const char *text)
{
    ResourceKey key;
    for (; *text; text++)
        key.name += (char16_t)(unsigned char)*text;
    return key;
}

static ResourceKey NumberKey(uint32_t id)
{
    ResourceKey key;
    key.id = id;
    return key;
}

/* One resource of a program: its place in the tree and where its data lies in the file. */
struct ResourceItem {
    ResourceKey type, name;
    uint32_t language;
    uint32_t codePage;
    size_t offset; /* of the data in the file */
    uint32_t size;
};

/* The section that holds the resource tree, with its bounds in the file. */
struct ResourceSection {
    size_t index;
    uint32_t rva;
    size_t offset;
    size_t size; /* of its data in the file */
};

static bool ReadKey(const Bytes &data, const ResourceSection &section, uint32_t field,
                    ResourceKey &key)
{
    if (!(field & 0x80000000u)) {
        key = NumberKey(field & 0xFFFF);
        return true;
    }
    size_t at = field & 0x7FFFFFFFu;
    if (at + 2 > section.size)
        return false;
    size_t length = Read16(data, section.offset + at);
    if (length > RESOURCE_NAME_LIMIT || at + 2 + 2 * length > section.size)
        return false;
    key = ResourceKey();
    for (size_t i = 0; i < length; i++)
        key.name += (char16_t)Read16(data, section.offset + at + 2 + 2 * i);
    return !key.name.empty();
}

/*
 * The entries of the directory at `at` of the section; false when it runs outside, has more
 * than RESOURCE_DIRECTORY_LIMIT entries or is in visited already (a loop, or a directory that
 * two levels share: a linker writes each once). `at` joins visited.
 */
static bool ReadDirectory(const Bytes &data, const ResourceSection &section, size_t at,
                          std::set<size_t> &visited,
                          std::vector<std::pair<uint32_t, uint32_t>> &entries)
{
    entries.clear();
    if (at + 16 > section.size || !visited.insert(at).second)
        return false;
    size_t count = Read16(data, section.offset + at + 12) + Read16(data, section.offset + at + 14);
    if (count > RESOURCE_DIRECTORY_LIMIT || at + 16 + 8 * count > section.size)
        return false;
    for (size_t i = 0; i < count; i++) {
        size_t entry = section.offset + at + 16 + 8 * i;
        entries.push_back({Read32(data, entry), Read32(data, entry + 4)});
    }
    return true;
}

/*
 * Reads the three levels of the tree (type, name, language). Returns "" with every resource,
 * or what is wrong; no data is read outside the file. A tree that is no tree, or past the
 * bounds above, is damaged: its reading ends before it could take long or take much memory.
 */
static std::string ReadResources(const Bytes &data, const ImageLayout &image,
                                 ResourceSection &section, std::vector<ResourceItem> &items)
{
    items.clear();
    section.rva = DirectoryRva(data, image, RESOURCE_DIRECTORY);
    section.index = section.rva ? SectionOfRva(data, image, section.rva) : image.sectionCount;
    if (section.index == image.sectionCount)
        return "no resources";
    size_t header = SectionHeader(image, section.index);
    if (section.rva != Read32(data, header + 12))
        return "damaged resources";
    section.offset = Read32(data, header + 20);
    section.size = Read32(data, header + 16);
    if (section.offset > data.size() || data.size() - section.offset < section.size)
        return "damaged resources";

    std::vector<std::pair<uint32_t, uint32_t>> types, names, languages;
    std::set<size_t> visited;
    if (!ReadDirectory(data, section, 0, visited, types))
        return "damaged resources";
    for (const auto &type : types) {
        ResourceItem item;
        if (!(type.second & 0x80000000u) || !ReadKey(data, section, type.first, item.type) ||
            !ReadDirectory(data, section, type.second & 0x7FFFFFFFu, visited, names))
            return "damaged resources";
        for (const auto &name : names) {
            if (!(name.second & 0x80000000u) || !ReadKey(data, section, name.first, item.name) ||
                !ReadDirectory(data, section, name.second & 0x7FFFFFFFu, visited, languages))
                return "damaged resources";
            if (items.size() + languages.size() > RESOURCE_LIMIT)
                return "damaged resources";
            for (const auto &language : languages) {
                size_t entry = language.second;
                if ((language.first & 0x80000000u) || (entry & 0x80000000u) ||
                    entry + 16 > section.size)
                    return "damaged resources";
                item.language = language.first;
                uint32_t rva = Read32(data, section.offset + entry);
                item.size = Read32(data, section.offset + entry + 4);
                item.codePage = Read32(data, section.offset + entry + 8);
                size_t holder = SectionOfRva(data, image, rva);
                if (holder == image.sectionCount)
                    return "damaged resources";
                size_t holderHeader = SectionHeader(image, holder);
                uint32_t within = rva - Read32(data, holderHeader + 12);
                if ((uint64_t)within + item.size > Read32(data, holderHeader + 16))
                    return "damaged resources";
                item.offset = Read32(data, holderHeader + 20) + within;
                if (item.offset > data.size() || data.size() - item.offset < item.size)
                    return "damaged resources";
                items.push_back(item);
            }
        }
    }
    return "";
}

static const ResourceItem *FindItem(const std::vector<ResourceItem> &items,
                                    const ResourceKey &type, const ResourceKey &name)
{
    for (const ResourceItem &item : items) {
        if (!(item.type < type) && !(type < item.type) && !(item.name < name) &&
            !(name < item.name))
            return &item;
    }
    return nullptr;
}

static const ResourceItem *FindItemOfType(const std::vector<ResourceItem> &items,
                                          const ResourceKey &type)
{
    for (const ResourceItem &item : items) {
        if (!(item.type < type) && !(type < item.type))
            return &item;
    }
    return nullptr;
}

/* A resource to write: its data comes from the stub or is the archive. */
struct NewResource {
    const unsigned char *data;
    uint32_t size;
    uint32_t codePage;
};

typedef std::map<uint32_t, NewResource> LanguageLevel;
typedef std::map<ResourceKey, LanguageLevel> NameLevel;
typedef std::map<ResourceKey, NameLevel> TypeLevel;

/*
 * The resource section of tree at rva: directories (root, types, names), the data entries,
 * the strings, then the data, each on 8 bytes; the archive (payload) last, so that the small
 * resources stay together at the start.
 */
static Bytes WriteResourceSection(const TypeLevel &tree, uint32_t rva, const unsigned char *last)
{
    size_t directories = 16 + 8 * tree.size(), entries = 0, strings = 0;
    for (const auto &type : tree) {
        directories += 16 + 8 * type.second.size();
        strings += type.first.name.empty() ? 0 : 2 + 2 * type.first.name.size();
        for (const auto &name : type.second) {
            directories += 16 + 8 * name.second.size();
            entries += 16 * name.second.size();
            strings += name.first.name.empty() ? 0 : 2 + 2 * name.first.name.size();
        }
    }
    size_t entryAt = directories, stringAt = directories + entries;
    size_t dataAt = RoundUp((uint32_t)(stringAt + strings), 8);
    size_t total = dataAt;
    for (const auto &type : tree)
        for (const auto &name : type.second)
            for (const auto &language : name.second)
                total = RoundUp((uint32_t)(total + language.second.size), 8);
    Bytes out(total, 0);

    /* one pass over the directories breadth first: the root, all types, all names */
    size_t typeAt = 16 + 8 * tree.size();
    size_t nameAt = typeAt;
    for (const auto &type : tree)
        nameAt += 16 + 8 * type.second.size();
    auto writeHeader = [&out](size_t at, size_t named, size_t numbered) {
        Write16(out, at + 12, (uint32_t)named);
        Write16(out, at + 14, (uint32_t)numbered);
    };
    auto writeKey = [&](size_t entry, const ResourceKey &key) {
        if (key.name.empty()) {
            Write32(out, entry, key.id);
            return;
        }
        Write32(out, entry, 0x80000000u | (uint32_t)stringAt);
        Write16(out, stringAt, (uint32_t)key.name.size());
        for (size_t i = 0; i < key.name.size(); i++)
            Write16(out, stringAt + 2 + 2 * i, key.name[i]);
        stringAt += 2 + 2 * key.name.size();
    };
    auto countNamed = [](const auto &level) {
        size_t named = 0;
        for (const auto &item : level)
            named += !item.first.name.empty();
        return named;
    };
    /* the data of every resource but `last`, then `last` */
    std::vector<std::pair<size_t, const NewResource *>> placed;

    writeHeader(0, countNamed(tree), tree.size() - countNamed(tree));
    size_t rootEntry = 16;
    for (const auto &type : tree) {
        writeKey(rootEntry, type.first);
        Write32(out, rootEntry + 4, 0x80000000u | (uint32_t)typeAt);
        rootEntry += 8;
        const NameLevel &names = type.second;
        writeHeader(typeAt, countNamed(names), names.size() - countNamed(names));
        size_t typeEntry = typeAt + 16;
        typeAt += 16 + 8 * names.size();
        for (const auto &name : names) {
            writeKey(typeEntry, name.first);
            Write32(out, typeEntry + 4, 0x80000000u | (uint32_t)nameAt);
            typeEntry += 8;
            writeHeader(nameAt, 0, name.second.size());
            size_t nameEntry = nameAt + 16;
            nameAt += 16 + 8 * name.second.size();
            for (const auto &language : name.second) {
                Write32(out, nameEntry, language.first);
                Write32(out, nameEntry + 4, (uint32_t)entryAt);
                nameEntry += 8;
                placed.push_back({entryAt, &language.second});
                entryAt += 16;
            }
        }
    }
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &place : placed) {
            const NewResource &resource = *place.second;
            if ((resource.data == last) != (pass == 1))
                continue;
            Write32(out, place.first, rva + (uint32_t)dataAt);
            Write32(out, place.first + 4, resource.size);
            Write32(out, place.first + 8, resource.codePage);
            if (resource.size)
                memcpy(&out[dataAt], resource.data, resource.size);
            dataAt = RoundUp((uint32_t)(dataAt + resource.size), 8);
        }
    }
    return out;
}

/* A program that carries its data where a moved section would leave it wrong. */
static bool HasMovableLayout(const Bytes &data, const ImageLayout &image)
{
    return !DirectoryRva(data, image, CERTIFICATE_DIRECTORY) &&
           !DirectoryRva(data, image, DEBUG_DIRECTORY) && !Read32(data, image.pe + 12);
}

/*
 * What keeps stub from being a setup's stub before its resources are read: headers that do
 * not read, another machine, a signature, debug data or symbols. "" when there is nothing.
 */
static std::string CheckStubHeaders(const Bytes &stub, ImageLayout &image)
{
    std::string error = ReadLayout(stub, image);
    if (!error.empty())
        return error;
    if (!(image.machine == MACHINE_I386 && image.magic == 0x10B) &&
        !(image.machine == MACHINE_AMD64 && image.magic == 0x20B)) {
        char text[96];
        snprintf(text, sizeof text, "a program for machine 0x%04x: a stub is i386 or AMD64",
                 (unsigned)image.machine);
        return text;
    }
    if (DirectoryRva(stub, image, CERTIFICATE_DIRECTORY))
        return "signed: build from the unsigned stub, then sign the setup";
    if (!HasMovableLayout(stub, image))
        return "carries debug data or symbols: link the stub with -s";
    return "";
}

/*
 * The stub's resource section and its resources, which must hold the setup's dialogs and no
 * payload yet. "" when they do, else why the stub has no payload slot.
 */
static std::string ReadPayloadSlot(const Bytes &stub, const ImageLayout &image,
                                   ResourceSection &section, std::vector<ResourceItem> &items)
{
    std::string error = ReadResources(stub, image, section, items);
    if (error == "no resources")
        return "not the setup's stub: it has no payload slot (no resources)";
    if (!error.empty())
        return error;
    if (!FindItem(items, NumberKey(RESOURCE_DIALOG), NumberKey(IDD_SETUP)) ||
        !FindItem(items, NumberKey(RESOURCE_DIALOG), NumberKey(IDD_PROGRESS)))
        return "not the setup's stub: it has no payload slot (not the setup's dialogs)";
    if (FindItem(items, NamedKey(PAYLOAD_RESOURCE_TYPE), NamedKey(PAYLOAD_RESOURCE_NAME)))
        return "carries a payload already: build from the stub, ArbolixSetupStub.exe";
    return "";
}

/*
 * "" when the resource section can grow in place: it is the last section but those that only
 * the relocations point at, the sections lie in order, inside the file, and nothing follows
 * the last of them.
 */
static std::string CheckSectionsAfterResources(const Bytes &stub, const ImageLayout &image,
                                               const ResourceSection &section)
{
    size_t header = SectionHeader(image, section.index);
    uint32_t oldRawSize = Read32(stub, header + 16);
    size_t fileEnd = section.offset + oldRawSize;
    for (size_t i = 0; i < image.sectionCount; i++) {
        size_t other = SectionHeader(image, i);
        uint32_t va = Read32(stub, other + 12), offset = Read32(stub, other + 20);
        uint32_t rawSize = Read32(stub, other + 16);
        if (i == section.index)
            continue;
        if ((va > section.rva) != (i > section.index) ||
            (rawSize && (offset > section.offset) != (i > section.index)))
            return "damaged headers: the sections are out of order";
        if (i > section.index) {
            for (int directory = 0; directory < DIRECTORY_COUNT; directory++) {
                uint32_t rva = DirectoryRva(stub, image, directory);
                if (directory != RELOCATION_DIRECTORY && rva && SectionOfRva(stub, image, rva) == i)
                    return "not the setup's stub: data of its own follows the resources";
            }
        }
        if ((uint64_t)offset + rawSize > stub.size())
            return "damaged headers";
        if (rawSize && offset + rawSize > fileEnd)
            fileEnd = offset + rawSize;
    }
    if (fileEnd != stub.size())
        return "not the setup's stub: data follows its last section";
    return "";
}

/*
 * The setup's resource section at rva: the stub's items, the archive as RAW/ARBO/1033 and the
 * place of its setup check as RAW/ARBOSUM/1033.
 */
static Bytes WriteSetupResources(const Bytes &stub, const std::vector<ResourceItem> &items,
                                 const Bytes &archive, uint32_t rva)
{
    const ResourceKey payloadType = NamedKey(PAYLOAD_RESOURCE_TYPE);
    TypeLevel tree;
    for (const ResourceItem &item : items)
        tree[item.type][item.name][item.language] = {&stub[item.offset], item.size, item.codePage};
    const unsigned char none = 0;
    const unsigned char *payload = archive.empty() ? &none : archive.data();
    tree[payloadType][NamedKey(PAYLOAD_RESOURCE_NAME)][PAYLOAD_RESOURCE_LANGUAGE] = {
        payload, (uint32_t)archive.size(), 0};
    /* a place for the setup check, which SealSetupImage fills in once the file is complete */
    const unsigned char check[SETUP_CHECK_SIZE] = {0};
    tree[payloadType][NamedKey(SETUP_CHECK_RESOURCE_NAME)][PAYLOAD_RESOURCE_LANGUAGE] = {
        check, SETUP_CHECK_SIZE, 0};
    return WriteResourceSection(tree, rva, payload);
}

/*
 * The setup in setup: the stub with resources in place of its resource section, moved to a
 * page of the file, the sections after it moved up, and the headers that name sizes and
 * places (section headers, relocation and resource directories, image and initialized-data
 * sizes, checksum) set anew.
 */
static void PlaceResources(const Bytes &stub, const ImageLayout &image,
                           const ResourceSection &section, const Bytes &resources, Bytes &setup)
{
    size_t header = SectionHeader(image, section.index);
    uint32_t oldVirtualSize = Read32(stub, header + 8);
    uint32_t oldRawSize = Read32(stub, header + 16);
    uint32_t newOffset = RoundUp((uint32_t)section.offset, IMAGE_PAGE_SIZE);
    uint32_t newRawSize = RoundUp((uint32_t)resources.size(), image.fileAlignment);
    uint32_t fileShift = newOffset + newRawSize - (uint32_t)(section.offset + oldRawSize);
    uint32_t memoryShift = RoundUp(section.rva + (uint32_t)resources.size(), image.sectionAlignment) -
                           RoundUp(section.rva + oldVirtualSize, image.sectionAlignment);

    setup.assign(stub.begin(), stub.begin() + section.offset);
    setup.resize(newOffset, 0);
    setup.insert(setup.end(), resources.begin(), resources.end());
    setup.resize(newOffset + newRawSize, 0);
    setup.insert(setup.end(), stub.begin() + section.offset + oldRawSize, stub.end());

    Write32(setup, header + 8, (uint32_t)resources.size());
    Write32(setup, header + 16, newRawSize);
    Write32(setup, header + 20, newOffset);
    for (size_t i = section.index + 1; i < image.sectionCount; i++) {
        size_t later = SectionHeader(image, i);
        Write32(setup, later + 12, Read32(setup, later + 12) + memoryShift);
        if (Read32(setup, later + 16))
            Write32(setup, later + 20, Read32(setup, later + 20) + fileShift);
    }
    uint32_t relocations = DirectoryRva(stub, image, RELOCATION_DIRECTORY);
    if (relocations > section.rva)
        Write32(setup, image.directories + 8 * RELOCATION_DIRECTORY, relocations + memoryShift);
    Write32(setup, image.directories + 8 * RESOURCE_DIRECTORY + 4, (uint32_t)resources.size());
    uint32_t imageSize = 0;
    for (size_t i = 0; i < image.sectionCount; i++) {
        size_t any = SectionHeader(image, i);
        uint32_t end = RoundUp(Read32(setup, any + 12) + Read32(setup, any + 8),
                               image.sectionAlignment);
        imageSize = end > imageSize ? end : imageSize;
    }
    Write32(setup, image.optional + 56, imageSize);
    Write32(setup, image.optional + 8, Read32(setup, image.optional + 8) - oldRawSize + newRawSize);
}

std::string BuildSetupImage(const Bytes &stub, const Bytes &archive, Bytes &setup)
{
    setup.clear();
    ImageLayout image;
    std::string error = CheckStubHeaders(stub, image);
    if (!error.empty())
        return error;
    ResourceSection section;
    std::vector<ResourceItem> items;
    error = ReadPayloadSlot(stub, image, section, items);
    if (!error.empty())
        return error;
    if (archive.size() > SETUP_ARCHIVE_LIMIT)
        return ArchiveOverLimitText(archive.size());
    error = CheckSectionsAfterResources(stub, image, section);
    if (!error.empty())
        return error;
    Bytes resources = WriteSetupResources(stub, items, archive, section.rva);
    PlaceResources(stub, image, section, resources, setup);
    error = SealSetupImage(setup);
    if (!error.empty())
        setup.clear();
    return error;
}

std::string SealSetupImage(Bytes &setup)
{
    PayloadPlace place;
    std::string error = FindPayloadResource(setup, place);
    if (!error.empty())
        return error;
    ImageLayout image;
    ReadLayout(setup, image);
    if (!place.checked || place.checkSize != SETUP_CHECK_SIZE)
        return "no place for the setup check";
    if (setup.size() != (uint32_t)setup.size() ||
        !WriteSetupCheck(setup.data(), (uint32_t)setup.size(), (uint32_t)place.checkOffset))
        return "damaged headers";
    WriteChecksum(setup, image);
    return "";
}

std::string FindPayloadResource(const Bytes &program, PayloadPlace &place)
{
    place = PayloadPlace();
    ImageLayout image;
    std::string error = ReadLayout(program, image);
    ResourceSection section;
    std::vector<ResourceItem> items;
    if (error.empty())
        error = ReadResources(program, image, section, items);
    if (!error.empty())
        return error;
    const ResourceKey type = NamedKey(PAYLOAD_RESOURCE_TYPE);
    const ResourceItem *payload = FindItem(items, type, NamedKey(PAYLOAD_RESOURCE_NAME));
    if (!payload)
        return "no payload resource";
    place.offset = payload->offset;
    place.size = payload->size;
    const ResourceItem *check = FindItem(items, type, NamedKey(SETUP_CHECK_RESOURCE_NAME));
    if (check) {
        place.checked = true;
        place.checkOffset = check->offset;
        place.checkSize = check->size;
    }
    return "";
}

bool ReadImageFileVersion(const Bytes &program, uint32_t &versionMS, uint32_t &versionLS)
{
    versionMS = versionLS = 0;
    ImageLayout image;
    ResourceSection section;
    std::vector<ResourceItem> items;
    if (!ReadLayout(program, image).empty() ||
        !ReadResources(program, image, section, items).empty())
        return false;
    const ResourceItem *version = FindItemOfType(items, NumberKey(RESOURCE_VERSION));
    if (!version)
        return false;
    /* VS_FIXEDFILEINFO starts with its signature, on 4 bytes after the key "VS_VERSION_INFO" */
    for (size_t at = 0; at + 52 <= version->size; at += 4) {
        size_t fixed = version->offset + at;
        if (Read32(program, fixed) == 0xFEEF04BDu) {
            versionMS = Read32(program, fixed + 8);
            versionLS = Read32(program, fixed + 12);
            return true;
        }
    }
    return false;
}

std::string AlignImageSection(Bytes &data, const char *section)
{
    ImageLayout image;
    std::string error = ReadLayout(data, image);
    if (!error.empty())
        return error;
    /* both hold file offsets that moving the data would leave wrong */
    if (!HasMovableLayout(data, image))
        return "signed or carrying debug data or symbols: align before signing, link with -s";

    size_t found = 0;
    uint32_t start = 0;
    for (size_t i = 0; i < image.sectionCount && !found; i++) {
        size_t header = SectionHeader(image, i);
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
    uint32_t pad = (IMAGE_PAGE_SIZE - start % IMAGE_PAGE_SIZE) % IMAGE_PAGE_SIZE;
    if (!pad)
        return "";

    for (size_t i = 0; i < image.sectionCount; i++) {
        size_t header = SectionHeader(image, i);
        uint32_t offset = Read32(data, header + 20);
        uint32_t size = Read32(data, header + 16);
        if (offset < start && size && (uint64_t)offset + size > start)
            return "sections overlap in the file";
        if (offset >= start && size)
            Write32(data, header + 20, offset + pad);
    }
    data.insert(data.begin() + start, pad, 0);
    WriteChecksum(data, image);
    return "";
}
