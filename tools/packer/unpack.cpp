/* A payload written out of its archive, and an installed folder compared with it. */
#include <stdio.h>

#include <string>

#include "tools/packer/disk.h"
#include "tools/packer/filebytes.h"
#include "tools/packer/isotime.h"
#include "tools/packer/peimage.h"
#include "tools/packer/unpack.h"

// Writes the entries of an archive below a folder, or compares files on disk with them. Both jobs
// walk the same index, turn each name into UTF-8 through NameOf and join it to a folder.
// Extraction settles the names and targets of the whole index in a first loop and expands and
// writes in a second; verification finishes each entry before the next, with CompareEntry giving
// its verdict as text. Helpers that return text use "" for no problem. Lines are appended to
// report, which is not cleared here, and the result is a count of failures, 0 for success.
static bool SameTime(const ArchiveTime &a, const ArchiveTime &b)
{
    return a.low == b.low && a.high == b.high;
}

/* item's name in UTF-8 into name; false after a line in report when it has none */
static bool NameOf(const ArchiveItem &item, unsigned codePage, std::string &name,
                   std::string &report)
{
    // The conversion returns "" on success, else the reason, which completes the line in report;
    // that line shows the name's raw bytes.
    std::string conversion = CodePageToUtf8(item.name, codePage, name);
    if (conversion.empty())
        return true;
    report += item.name + ": the name " + conversion + "\n";
    return false;
}

/* The setup writes an entry without data as an empty file, except a system one: nowhere. */
static bool WrittenBySetup(const EntryRecord &record)
{
    // A system entry is left out only when both sizes are 0; a nonzero value in either one gets it
    // written.
    return !(record.flags & ENTRY_SYSTEM) || record.storedSize != 0 ||
           record.expandedSize != 0;
}

/*
 * What stops path (below folder) from being written: a link on the way or at its end, a
 * file where a folder must go, a folder where the file goes, or (without overwrite) a file
 * there already. "" when nothing does.
 */
static std::string TargetProblem(const std::string &folder, const std::string &path,
                                 bool overwrite)
{
    // Starts past folder and one separator, so the parts tested are those that the entry's name
    // adds. With folder "out" and path "out/a/b.txt" it tests "out/a" at i = 5 and the whole path
    // at i = 11.
    for (size_t i = folder.size() + 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        std::string part = path.substr(0, i);
        DiskPathKind kind = KindOfDiskPath(part);
        // Tested at each part, the last included, and before overwrite is considered: overwrite
        // lifts only the refusal of an existing file.
        if (kind == DISK_LINK)
            return part + ": a link; nothing is written through one";
        if (i < path.size() && kind == DISK_FILE)
            return part + ": a file where a folder goes";
        if (i == path.size() && kind == DISK_FOLDER)
            return part + ": a folder where a file goes";
        if (i == path.size() && kind == DISK_FILE && !overwrite)
            return part + ": exists; nothing written (--overwrite replaces files)";
    }
    return "";
}

int ExtractArchive(const std::vector<unsigned char> &archive,
                   const std::vector<ArchiveItem> &items, const std::string &folder,
                   unsigned codePage, bool overwrite, std::string &report)
{
    DiskPathKind kind = KindOfDiskPath(folder);
    if (kind == DISK_FILE) {
        report += folder + ": a file, not a folder; nothing written\n";
        return 1;
    }
    /* every target is looked at before the first is written: a refusal leaves no trace */
    std::vector<std::string> paths(items.size());
    int failures = 0, written = 0, skipped = 0;
    for (size_t i = 0; i < items.size(); i++) {
        std::string name;
        if (!NameOf(items[i], codePage, name, report)) {
            failures++;
            continue;
        }
        if (!WrittenBySetup(items[i].record))
            continue;
        paths[i] = JoinDiskPath(folder, name);
        std::string problem = TargetProblem(folder, paths[i], overwrite);
        if (!problem.empty()) {
            report += problem + "\n";
            return 1;
        }
    }
    if (failures)
        return failures;
    std::vector<unsigned char> data;
    for (size_t i = 0; i < items.size(); i++) {
        const ArchiveItem &item = items[i];
        if (paths[i].empty()) {
            report += NameForDisplay(item.name, codePage) +
                      ": skipped, a system entry without data\n";
            skipped++;
        } else if (!ExpandArchiveItem(archive, item, data)) {
            report += NameForDisplay(item.name, codePage) +
                      ": the data does not expand to its size\n";
            failures++;
        } else if (!CreateParentFolders(paths[i]) ||
                   !WriteExtractedFile(paths[i], data, item.record)) {
            report += "cannot write " + paths[i] + ": " + SystemErrorText() + "\n";
            failures++;
        } else {
            written++;
        }
    }
    report += std::to_string(written) + " files written, " + std::to_string(skipped) +
              " system entries without data skipped, " + std::to_string(failures) +
              " failed\n";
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
    // This branch returns before the checks of size, content, read-only mark and times, so a newer
    // file that differs in all of them still passes.
    if (record.flags & ENTRY_VERSIONED) {
        /* as the setup sees it: a file at least as new as the record needs nothing */
        uint32_t versionMS = 0, versionLS = 0;
        // When the file cannot be read or carries no version, both halves are 0, and it counts as
        // older than a record with any higher version.
        if ((present.clear(), ReadFileBytes(path, present)))
            ReadImageFileVersion(present, versionMS, versionLS);
        // The low half counts only when the high halves are equal: a file with MS 2, LS 0 passes a
        // record with MS 1, LS 9.
        if (versionMS < record.versionMS ||
            (versionMS == record.versionMS && versionLS < record.versionLS))
            return "older, version " + FormatVersion(versionMS, versionLS) + " below " +
                   FormatVersion(record.versionMS, record.versionLS);
        return "";
    }
    // Differences are collected rather than returned at the first, so one line can name a wrong
    // size and a wrong time together.
    std::string problems;
    auto add = [&problems](const std::string &problem) {
        problems += (problems.empty() ? "" : ", ") + problem;
    };
    // Content is read only when the sizes agree, as a different size already settles it. A file
    // that cannot be read counts as different content.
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
    // Each entry raises exactly one of these three, so they add up to items.size() in the summary.
    int problems = 0, intact = 0, skipped = 0;
    for (const ArchiveItem &item : items) {
        std::string name;
        // The name is converted before the system test, so a system entry whose name fails counts
        // as a problem even when systemFolder is empty.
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
        // System entries are looked up in systemFolder, whereas ExtractArchive writes those with
        // data below its one folder.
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
