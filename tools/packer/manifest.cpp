/* The packer's manifest: parsing its lines and reading the entries' source files. */
#include <stdint.h>
#include <string.h>

#include <map>

#include "tools/packer/disk.h"
#include "tools/packer/filebytes.h"
#include "tools/packer/isotime.h"
#include "tools/packer/manifest.h"
#include "tools/packer/namerules.h"

// Carriage returns go too, so lines that end in CR LF parse like those that end in LF.
static std::string Trim(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    // Without this return a blank text would reach substr with npos as its start, which throws.
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Empty parts are kept: "a||b" gives three parts and "" gives one empty part. ParseManifestLine
// needs this to leave out an optional field in the middle.
static std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            return parts;
        // After a separator at the very end, start equals the length; substr accepts that and adds
        // a last empty part.
        start = end + 1;
    }
}

/* A decimal or 0x-hexadecimal number of at most max; false for anything else. */
static bool ParseNumber(const std::string &text, uint64_t max, uint64_t &value)
{
    size_t position = 0;
    int base = 10;
    // "0x" without digits is too short for this test, so it is read as decimal and refused at the
    // x. Leading zeros do not mean octal: 010 is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        position = 2;
    }
    if (position == text.size())
        return false;
    value = 0;
    for (; position < text.size(); position++) {
        char c = text[position];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * base + digit;
        // Testing after each digit keeps value small: callers pass at most UINT32_MAX, so the next
        // step stays far below 64 bits. With max 65535, "65536" reaches 6553 and then 65536, and
        // is refused. value may have been changed even when the result is false.
        if (value > max)
            return false;
    }
    return true;
}

/* The flag that word names, 0 for none. */
static uint32_t FlagOfWord(const std::string &word)
{
    for (const EntryFlagWord &known : ENTRY_FLAG_WORDS) {
        if (word == known.word)
            return known.flag;
    }
    return 0;
}

// Words and numbers can be mixed and are joined with OR, so naming a flag twice changes nothing.
// Words are tried first and must match the table exactly, including case.
static bool ParseFlags(const std::string &text, uint32_t &flags, std::string &error)
{
    flags = 0;
    for (const std::string &word : Split(text, ',')) {
        uint32_t flag = FlagOfWord(word);
        uint64_t number;
        if (flag) {
            flags |= flag;
        } else if (ParseNumber(word, UINT32_MAX, number)) {
            flags |= (uint32_t)number;
        } else {
            std::string words;
            for (const EntryFlagWord &known : ENTRY_FLAG_WORDS)
                words += std::string(known.word) + ", ";
            // Cuts the ", " that follows the last word in the list.
            error = "unknown flag \"" + word + "\" (" + words.substr(0, words.size() - 2) +
                    " or a number such as 0x10)";
            return false;
        }
    }
    if (flags == 0) {
        error = "the flags are 0, which would end the index";
        return false;
    }
    return true;
}

/* a.b.c.d, each part 0 to 65535, laid out as dwFileVersionMS and dwFileVersionLS. */
static bool ParseVersion(const std::string &text, uint32_t &versionMS, uint32_t &versionLS)
{
    std::vector<std::string> parts = Split(text, '.');
    uint64_t values[4];
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; i++) {
        // The digit test keeps out hexadecimal parts, which ParseNumber would accept: 1.0x2.3.4 is
        // no version.
        if (parts[i].empty() || parts[i].find_first_not_of("0123456789") != std::string::npos ||
            !ParseNumber(parts[i], 0xFFFF, values[i]))
            return false;
    }
    versionMS = (uint32_t)(values[0] << 16 | values[1]);
    versionLS = (uint32_t)(values[2] << 16 | values[3]);
    return true;
}

static bool ParseTimes(const std::string &text, EntryRecord &record)
{
    // An empty field takes PACKER_DEFAULT_TIME, which is then parsed like a written one.
    std::vector<std::string> parts = Split(text.empty() ? PACKER_DEFAULT_TIME : text, ',');
    ArchiveTime times[3];
    if (parts.size() != 1 && parts.size() != 3)
        return false;
    for (size_t i = 0; i < parts.size(); i++) {
        if (!ParseIsoTime(parts[i], times[i]))
            return false;
    }
    record.creationTime = times[0];
    // A single time fills all three fields; three are taken in the order created, accessed,
    // written. Nothing is stored in record until all of them have parsed.
    record.lastAccessTime = times[parts.size() == 3 ? 1 : 0];
    record.lastWriteTime = times[parts.size() == 3 ? 2 : 0];
    return true;
}

/* source with every ${NAME} replaced by its --define value. */
static bool ReplaceDefines(const std::string &source, const ManifestDefines &defines,
                           std::string &result, std::string &error)
{
    result.clear();
    // position marks the start of the text not yet copied to result.
    size_t position = 0;
    for (;;) {
        size_t start = source.find("${", position);
        if (start == std::string::npos) {
            result += source.substr(position);
            return true;
        }
        size_t end = source.find('}', start);
        if (end == std::string::npos) {
            error = "\"${\" without \"}\" in the source";
            return false;
        }
        // In "${OUT}/a.exe" start is 0 and end is 5, so the name is the 3 characters from 2 on,
        // and copying resumes at 6.
        std::string name = source.substr(start + 2, end - start - 2);
        ManifestDefines::const_iterator value = defines.find(name);
        if (value == defines.end()) {
            error = "${" + name + "} is not defined (give --define " + name + "=PATH)";
            return false;
        }
        // The value goes straight to result and is not searched again, so a "${" inside a define
        // stays as it is.
        result += source.substr(position, start - position) + value->second;
        position = end + 1;
    }
}

// Returns 1 for an entry, 0 for a blank or comment line and -1 with a message. entry is written
// only at the end, once every field has passed; its line number is left to the caller.
int ParseManifestLine(const std::string &text, const ManifestDefines &defines,
                      ManifestEntry &entry, std::string &error, unsigned codePage)
{
    std::string line = Trim(text);
    // A # makes a comment only at the start of the line; further on it is part of a field.
    if (line.empty() || line[0] == '#')
        return 0;
    std::vector<std::string> fields = Split(line, '|');
    if (fields.size() < 3 || fields.size() > 6) {
        error = "expected flags | name | source | version | times | attributes, the last "
                "three optional";
        return -1;
    }
    // Left-out fields become empty strings, so fields 3 to 5 can be read without a test. The
    // reference to the name is taken after this, because resizing may move the strings.
    fields.resize(6);
    const std::string &name = fields[1];
    if (name.empty()) {
        error = "the name is empty";
        return -1;
    }
    std::string what = "entry \"" + name + "\": ";

    EntryRecord record;
    // Clears the members that no field sets, such as the version of an entry without the flag
    // versioned.
    memset(&record, 0, sizeof record);
    if (!ParseFlags(fields[0], record.flags, error)) {
        error = what + error;
        return -1;
    }
    /* the archive holds names in the code page that the setup's ANSI functions use */
    std::string stored;
    // The reason returned here completes the sentence "the name ...", as does the one from
    // CheckNameForm.
    std::string conversion = Utf8ToCodePage(name, codePage, stored);
    if (!conversion.empty()) {
        error = what + "the name " + conversion;
        return -1;
    }
    /* the setup splits the name byte by byte: that must give the characters of name */
    conversion = CheckNameForm(name, stored, codePage);
    if (!conversion.empty()) {
        error = what + "the name " + conversion;
        return -1;
    }
    /* the setup refuses these names; the packer must not write an archive it would refuse */
    NameCodePage page;
    ReadNameCodePage(codePage, page);
    // Judged on the stored bytes, not on the manifest's UTF-8, since these are what the archive
    // will hold.
    std::string broken = NameRuleBroken(stored, record.flags, page, codePage);
    if (!broken.empty()) {
        error = what + broken;
        return -1;
    }

    std::string source;
    // An empty field is refused so that a forgotten source is not taken for an entry without data.
    // A "-" leaves source empty, and LoadManifestEntries then reads no file.
    if (fields[2].empty()) {
        error = what + "the source is empty (\"-\" for an entry without data)";
        return -1;
    }
    if (fields[2] != "-" && !ReplaceDefines(fields[2], defines, source, error)) {
        error = what + error;
        return -1;
    }

    // Flag and version must agree both ways: a versioned entry without a version is refused, and
    // so is a version on any other entry.
    if (record.flags & ENTRY_VERSIONED) {
        if (fields[3].empty()) {
            error = what + "a versioned entry needs a version a.b.c.d";
            return -1;
        }
        if (!ParseVersion(fields[3], record.versionMS, record.versionLS)) {
            error = what + "the version \"" + fields[3] +
                    "\" is not a.b.c.d with parts from 0 to 65535";
            return -1;
        }
    } else if (!fields[3].empty()) {
        error = what + "a version is only for entries with the flag versioned";
        return -1;
    }

    if (!ParseTimes(fields[4], record)) {
        error = what + "the times \"" + fields[4] +
                "\" are not one or three UTC times YYYY-MM-DDTHH:MM:SSZ (from 1601)";
        return -1;
    }

    // Stands when the field is empty, because ParseNumber is then not called.
    uint64_t attributes = PACKER_DEFAULT_ATTRIBUTES;
    if (!fields[5].empty() && !ParseNumber(fields[5], UINT32_MAX, attributes)) {
        error = what + "the attributes \"" + fields[5] + "\" are not a 32-bit number";
        return -1;
    }
    record.attributes = (uint32_t)attributes;

    entry.record = record;
    entry.name = stored;
    entry.source = source;
    return 1;
}

// Stops at the first bad line; entries then still holds those read before it, so callers must go
// by the result.
bool ParseManifest(const std::string &text, const ManifestDefines &defines,
                   std::vector<ManifestEntry> &entries, std::string &error, unsigned codePage)
{
    entries.clear();
    std::vector<std::string> shownNames; /* the names as the setup reads them, in UTF-8 */
    std::vector<uint32_t> flags;
    /* a byte-order mark, as some editors write before UTF-8 text */
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Blank and comment lines are counted too, so the number agrees with a text editor. A newline
    // at the end of the text does not start another line.
    for (int number = 1; start < text.size(); number++) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        ManifestEntry entry;
        std::string message;
        int result = ParseManifestLine(line, defines, entry, message, codePage);
        if (result < 0) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
        if (result == 0)
            continue;
        std::string shown;
        CodePageToUtf8(entry.name, codePage, shown);
        // These lists grow only for real entries, in step with entries, so a position found in one
        // is valid in the others.
        shownNames.push_back(shown);
        flags.push_back(entry.record.flags);
        entry.line = number;
        entries.push_back(entry);
    }
    /* a second entry of the same name would overwrite the first one's file, and a file where
       another entry needs a folder stops the install half-way: compared on the characters
       that the setup reads, as Windows compares them */
    size_t first, second;
    std::string clash = FindNameClash(shownNames, flags, first, second);
    if (!clash.empty()) {
        error = "line " + std::to_string(entries[second].line) + ": entry \"" +
                shownNames[second] + "\": line " + std::to_string(entries[first].line) + " " +
                clash;
        return false;
    }
    return true;
}

// Knows both slashes and the drive form on every platform, so a manifest is read the same way on
// each. "C:file" counts as absolute too, as a base in front of it would give no usable path.
static bool IsAbsolutePath(const std::string &path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return true;
    return path.size() >= 2 && path[1] == ':';
}

bool LoadManifestEntries(const std::vector<ManifestEntry> &entries, const std::string &base,
                         std::vector<PackEntry> &packEntries, std::string &error)
{
    packEntries.clear();
    for (const ManifestEntry &entry : entries) {
        // Has to be new for each entry: ReadFileBytesWhy appends, so a reused one would carry the
        // bytes of one file into the next.
        PackEntry packEntry;
        packEntry.record = entry.record;
        packEntry.name = entry.name;
        if (!entry.source.empty()) {
            std::string path = entry.source;
            // With an empty base a relative path stays as written and is looked up from the
            // working directory.
            if (!IsAbsolutePath(path) && !base.empty())
                path = base + "/" + path;
            std::string reason = ReadFileBytesWhy(path, packEntry.data);
            if (!reason.empty()) {
                error = "line " + std::to_string(entry.line) + ": entry \"" + entry.name +
                        "\": cannot read " + path + ": " + reason;
                // The entries loaded so far stay in packEntries, so after false it must not be
                // taken for the whole manifest.
                return false;
            }
        }
        packEntries.push_back(packEntry);
    }
    return true;
}
