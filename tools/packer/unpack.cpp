/* A payload written out of its archive, and an installed folder compared with it. */
#include <stdio.h>

#include "tools/packer/disk.h"
#include "tools/packer/peimage.h"
#include "tools/packer/unpack.h"

static bool SameTime(const ArchiveTime &a, const ArchiveTime &b)
{
    return a.low == b.low && a.high == b.high;
}

/* item's name in UTF-8 into name; false after a line in report when it has none */
static bool NameOf(const ArchiveItem &item, unsigned codePage, std::string &name,
                   std::string &report)
{
    std::string conversion = CodePageToUtf8(item.name, codePage, name);
    if (conversion.empty())
        return true;
    report += item.name + ": the name " + conversion + "\n";
    return false;
}

int ExtractArchive(const std::vector<unsigned char> &archive,
                   const std::vector<ArchiveItem> &items, const std::string &folder,
                   unsigned codePage, std::string &report)
{
    int failures = 0, written = 0, skipped = 0;
    std::vector<unsigned char> data;
    for (const ArchiveItem &item : items) {
        std::string name;
        if (!NameOf(item, codePage, name, report)) {
            failures++;
            continue;
        }
        if (item.record.storedSize == 0 && item.record.expandedSize == 0) {
            report += name + ": skipped, an entry without data\n";
            skipped++;
            continue;
        }
        std::string path = JoinDiskPath(folder, name);
        if (!ExpandArchiveItem(archive, item, data)) {
            report += name + ": the data does not expand to its size\n";
            failures++;
        } else if (!CreateParentFolders(path) || !WriteEntryFile(path, data, item.record)) {
            report += name + ": cannot write " + path + "\n";
            failures++;
        } else {
            written++;
        }
    }
    report += std::to_string(written) + " files written, " + std::to_string(skipped) +
              " entries without data skipped, " + std::to_string(failures) + " failed\n";
    return failures;
}

/* What is wrong with the entry's file at path, "" when nothing is. */
static std::string CompareEntry(const std::vector<unsigned char> &archive,
                                const ArchiveItem &item, const std::string &path,
                                bool creationTimes)
{
    const EntryRecord &record = item.record;
    std::vector<unsigned char> present, expected;
    /* without the payload's own data there is nothing to compare the file with */
    if (!(record.flags & ENTRY_VERSIONED) && record.storedSize &&
        !ExpandArchiveItem(archive, item, expected))
        return "the payload's data of this entry is damaged (it does not expand to its size)";
    DiskFile file;
    ReadDiskFile(path, file);
    if (!file.exists)
        return "missing";
    if (record.flags & ENTRY_VERSIONED) {
        /* as the setup sees it: a file at least as new as the record needs nothing */
        uint32_t versionMS = 0, versionLS = 0;
        if ((present.clear(), ReadFileBytes(path, present)))
            ReadImageFileVersion(present, versionMS, versionLS);
        if (versionMS < record.versionMS ||
            (versionMS == record.versionMS && versionLS < record.versionLS))
            return "older, version " + FormatVersion(versionMS, versionLS) + " below " +
                   FormatVersion(record.versionMS, record.versionLS);
        return "";
    }
    std::string problems;
    auto add = [&problems](const std::string &problem) {
        problems += (problems.empty() ? "" : ", ") + problem;
    };
    if (file.size != record.expandedSize)
        add("size " + std::to_string(file.size) + ", the payload's " +
            std::to_string(record.expandedSize));
    else if (record.storedSize &&
             (!(present.clear(), ReadFileBytes(path, present)) || present != expected))
        add("different content");
    if (!file.readOnly)
        add("not read-only");
    if (!SameTime(file.lastWriteTime, record.lastWriteTime))
        add("last-write time " + FormatIsoTime(file.lastWriteTime) + ", the payload's " +
            FormatIsoTime(record.lastWriteTime));
    if (creationTimes && !SameTime(file.creationTime, record.creationTime))
        add("creation time " + FormatIsoTime(file.creationTime) + ", the payload's " +
            FormatIsoTime(record.creationTime));
    return problems;
}

int VerifyArchive(const std::vector<unsigned char> &archive,
                  const std::vector<ArchiveItem> &items, const std::string &folder,
                  const std::string &systemFolder, unsigned codePage, std::string &report)
{
    bool creationTimes = CreationTimesKept();
    int problems = 0, intact = 0, skipped = 0;
    for (const ArchiveItem &item : items) {
        std::string name;
        if (!NameOf(item, codePage, name, report)) {
            problems++;
            continue;
        }
        bool system = (item.record.flags & ENTRY_SYSTEM) != 0;
        if (system && systemFolder.empty()) {
            report += name + ": skipped, a system entry (--system DIR compares it)\n";
            skipped++;
            continue;
        }
        std::string problem =
            CompareEntry(archive, item, JoinDiskPath(system ? systemFolder : folder, name),
                         creationTimes);
        if (problem.empty()) {
            intact++;
        } else {
            report += name + ": " + problem + "\n";
            problems++;
        }
    }
    report += std::to_string(items.size()) + " entries: " + std::to_string(intact) +
              " intact, " + std::to_string(problems) + " missing or different, " +
              std::to_string(skipped) + " skipped" +
              (creationTimes ? "" : "; creation times not compared, this system keeps none") +
              "\n";
    return problems;
}
