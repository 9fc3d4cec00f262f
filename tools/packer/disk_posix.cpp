/*
 * The packer's names and files on the build host (POSIX): code pages through iconv, file
 * times through futimens.
 */
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/packer/disk.h"

/* FILETIME ticks (100 ns since 1601) of the Unix epoch */
#define UNIX_EPOCH_TICKS 116444736000000000LL

// Carries names between UTF-8 and a code page, and entry files to and from the disk, with POSIX
// calls. Both directions of a name go through one iconv routine that answers "" or a reason in
// words. Two helpers turn 100 ns ticks since 1601 into timespec and back, so the last-write time
// that WriteEntryFile sets is read by ReadDiskFile in the same units. Paths go to the system as
// the UTF-8 bytes they are. A failed file call leaves its cause in errno, so SystemErrorText must
// be asked before another call changes it.
static std::string Convert(const std::string &text, const std::string &from,
                           const std::string &to, std::string &out)
{
    iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == (iconv_t)-1)
        return "code page " + (from == "UTF-8" ? to : from).substr(2) + " is not known here";
    // Four bytes of room for each input byte; the four extra keep the buffer from being empty when
    // text is.
    out.assign(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data()), *put = &out[0];
    size_t inLeft = text.size(), outLeft = out.size();
    // Besides (size_t)-1 for an error, iconv returns how many characters it converted in a way
    // that cannot be undone. A count above 0 is refused too, or the round trip would not give text
    // back.
    size_t result = iconv(converter, &in, &inLeft, &put, &outLeft);
    // Saved at once, since iconv_close may change errno.
    int fault = errno;
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    if (result == (size_t)-1 && fault == EILSEQ && from == "UTF-8") {
        /* a sound UTF-8 character that the code page lacks, or no UTF-8 at all */
        std::string check;
        // EILSEQ alone does not tell the two cases apart. UTF-16 has a form for every Unicode
        // character, so if this second pass fails the input itself is at fault.
        iconv_t validator = iconv_open("UTF-16LE", "UTF-8");
        char *again = const_cast<char *>(text.data());
        size_t againLeft = text.size();
        check.assign(text.size() * 4 + 4, '\0');
        char *checkPut = &check[0];
        size_t checkLeft = check.size();
        bool utf8 = validator != (iconv_t)-1 &&
                    iconv(validator, &again, &againLeft, &checkPut, &checkLeft) != (size_t)-1;
        if (validator != (iconv_t)-1)
            iconv_close(validator);
        return utf8 ? "has a character without a form in code page " + to.substr(2)
                    : "is not UTF-8";
    }
    /* glibc's iconv stops at characters without a form (and never guesses a best fit) */
    if (result == (size_t)-1 || result != 0)
        return from == "UTF-8" ? "has a character without a form in code page " + to.substr(2)
                               : "is not text of code page " + from.substr(2);
    return "";
}

std::string Utf8ToCodePage(const std::string &text, unsigned codePage, std::string &out)
{
    return Convert(text, "UTF-8", "CP" + std::to_string(codePage), out);
}

std::string CodePageToUtf8(const std::string &bytes, unsigned codePage, std::string &out)
{
    return Convert(bytes, "CP" + std::to_string(codePage), "UTF-8", out);
}

std::string ArgumentPath(const char *argument)
{
    return argument;
}

std::string JoinDiskPath(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name;
    // Starts behind the added slash, so folder stays as given: "a\b" and "x\y" give "a\b/x/y".
    for (size_t i = folder.size() + 1; i < path.size(); i++) {
        if (path[i] == '\\')
            path[i] = '/';
    }
    return path;
}

bool CreateParentFolders(const std::string &path)
{
    // From 1, because the slash that begins an absolute path names no folder to make. "/a/b/c"
    // makes "/a" and "/a/b"; the last part is left to the caller.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/' && mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

DiskPathKind KindOfDiskPath(const std::string &path)
{
    struct stat facts;
    if (lstat(path.c_str(), &facts) != 0)
        return DISK_NOTHING;
    if (S_ISLNK(facts.st_mode))
        return DISK_LINK;
    return S_ISDIR(facts.st_mode) ? DISK_FOLDER : DISK_FILE;
}

std::string SystemErrorText()
{
    return strerror(errno);
}

static ArchiveTime FromUnixTime(const struct timespec &time)
{
    uint64_t ticks = (uint64_t)(UNIX_EPOCH_TICKS + (int64_t)time.tv_sec * 10000000LL +
                                time.tv_nsec / 100);
    ArchiveTime archiveTime = {(uint32_t)ticks, (uint32_t)(ticks >> 32)};
    return archiveTime;
}

static struct timespec ToUnixTime(const ArchiveTime &time)
{
    int64_t ticks = (int64_t)((uint64_t)time.high << 32 | time.low) - UNIX_EPOCH_TICKS;
    int64_t seconds = ticks / 10000000LL, rest = ticks % 10000000LL;
    // Division rounds towards zero, but tv_nsec may not be negative. One tick before 1970 gives 0
    // seconds and rest -1, which becomes -1 second and 999999900 ns.
    if (rest < 0) {
        seconds--;
        rest += 10000000LL;
    }
    struct timespec unixTime;
    unixTime.tv_sec = (time_t)seconds;
    unixTime.tv_nsec = (long)(rest * 100);
    return unixTime;
}

FILE *OpenDiskFile(const std::string &path, const char *mode)
{
    return fopen(path.c_str(), mode);
}

void ReadDiskFile(const std::string &path, DiskFile &file)
{
    memset(&file, 0, sizeof file);
    struct stat facts;
    // stat follows a link, unlike the lstat in KindOfDiskPath, so a link to a regular file counts
    // as that file.
    if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return;
    file.exists = true;
    file.readOnly = (facts.st_mode & 0222) == 0;
    file.size = (uint64_t)facts.st_size;
    file.lastWriteTime = FromUnixTime(facts.st_mtim);
}

bool WriteExtractedFile(const std::string &path, const std::vector<unsigned char> &data,
                    const EntryRecord &record)
{
    /* a read-only file of an earlier extract is replaced, as the setup replaces it */
    unlink(path.c_str());
    /* a link put there since would be written through: only a new file is taken */
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (file < 0)
        return false;
    bool ok = data.empty() || write(file, data.data(), data.size()) == (ssize_t)data.size();
    struct timespec times[2] = {ToUnixTime(record.lastAccessTime),
                                ToUnixTime(record.lastWriteTime)};
    ok = futimens(file, times) == 0 && ok;
    ok = fchmod(file, 0444) == 0 && ok;
    ok = close(file) == 0 && ok;
    return ok;
}

bool CreationTimesKept()
{
    return false;
}
