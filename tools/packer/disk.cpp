/* The packer's names and files on the machine it runs on: the build host or Windows. */
#include <stdio.h>
#include <string.h>

#include "tools/packer/disk.h"

#include <errno.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// Decodes in two calls: the first, with no buffer, returns the length needed and the second fills
// the string. The byte count is passed explicitly, so no terminating zero is counted or stored.
// Both empty text and a failed conversion give an empty result, and a caller who cares must
// compare it with the input, as Convert does.
static std::wstring Wide(const std::string &text, unsigned codePage, DWORD flags)
{
    int length = MultiByteToWideChar(codePage, flags, text.data(), (int)text.size(), NULL, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, flags, text.data(), (int)text.size(), &wide[0], length);
    return wide;
}

// The inverse of Wide, with the same measure-then-fill calls and the same empty result on failure.
static std::string Narrow(const std::wstring &wide, unsigned codePage, DWORD flags)
{
    int length = WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), NULL, 0,
                                     NULL, NULL);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(codePage, flags, wide.data(), (int)wide.size(), &text[0], length,
                            NULL, NULL);
    return text;
}

/* text from one code page to another; the round trip must give text back */
static std::string Convert(const std::string &text, unsigned from, unsigned to, std::string &out)
{
    CPINFO info;
    // One side of each conversion is UTF-8, so the other side is the code page to look up.
    if (!GetCPInfo(from == CP_UTF8 ? to : from, &info))
        return "code page " + std::to_string(from == CP_UTF8 ? to : from) + " is not known here";
    std::wstring wide = Wide(text, from, MB_ERR_INVALID_CHARS);
    // MB_ERR_INVALID_CHARS makes Wide fail on malformed input, which shows as an empty result from
    // text that was not empty. Empty text passes and converts to empty.
    if (wide.empty() != text.empty())
        return from == CP_UTF8 ? "is not UTF-8" : "is not text of code page " + std::to_string(from);
    // Without WC_NO_BEST_FIT_CHARS, Windows may put a similar-looking character in place of one
    // the code page lacks. The flag is not accepted for UTF-8, which needs 0 here.
    out = Narrow(wide, to, to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS);
    // A character the target lacks is written as a default character, so reading out back gives a
    // different wide string. The second comparison catches source bytes that decode but do not
    // encode back to the same bytes.
    if (Wide(out, to, 0) != wide || Narrow(wide, from, 0) != text)
        return "has a character without a form in code page " + std::to_string(to);
    return "";
}

std::string Utf8ToCodePage(const std::string &text, unsigned codePage, std::string &out)
{
    return Convert(text, CP_UTF8, codePage, out);
}

std::string CodePageToUtf8(const std::string &bytes, unsigned codePage, std::string &out)
{
    return Convert(bytes, codePage, CP_UTF8, out);
}

// Turns an argument from the ANSI code page into UTF-8, the form in which the other functions here
// take their paths.
std::string ArgumentPath(const char *argument)
{
    return Narrow(Wide(argument, CP_ACP, 0), CP_UTF8, 0);
}

std::string JoinDiskPath(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

// Creates each folder that ends at a separator, outermost first, and leaves the last name alone.
// For C:\a\b.txt the separator after the colon is skipped, since a drive root cannot be created,
// and C:\a is made.
bool CreateParentFolders(const std::string &path)
{
    std::wstring wide = Wide(path, CP_UTF8, 0);
    for (size_t i = 1; i < wide.size(); i++) {
        if ((wide[i] == L'\\' || wide[i] == L'/') && wide[i - 1] != L':') {
            std::wstring folder = wide.substr(0, i);
            if (!CreateDirectoryW(folder.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

DiskPathKind KindOfDiskPath(const std::string &path)
{
    DWORD attributes = GetFileAttributesW(Wide(path, CP_UTF8, 0).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return DISK_NOTHING;
    // Tested before the folder attribute, because a link to a folder carries both and must be
    // reported as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return DISK_LINK;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DISK_FOLDER : DISK_FILE;
}

std::string SystemErrorText()
{
    /* the files are opened with _wfopen, which sets errno as the C runtime does */
    return strerror(errno);
}

static ArchiveTime FromFileTime(const FILETIME &time)
{
    ArchiveTime archiveTime = {time.dwLowDateTime, time.dwHighDateTime};
    return archiveTime;
}

FILE *OpenDiskFile(const std::string &path, const char *mode)
{
    return _wfopen(Wide(path, CP_UTF8, 0).c_str(), Wide(mode, CP_UTF8, 0).c_str());
}

// A missing path or a folder leaves the record all zero, with exists false. Callers must look at
// exists before the other fields.
void ReadDiskFile(const std::string &path, DiskFile &file)
{
    memset(&file, 0, sizeof file);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path, CP_UTF8, 0).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    file.exists = true;
    file.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. A high part
    // of 1 and a low part of 5 give 4294967301.
    file.size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    file.lastWriteTime = FromFileTime(data.ftLastWriteTime);
    file.creationTime = FromFileTime(data.ftCreationTime);
}


bool WriteEntryFile(const std::string &path, const std::vector<unsigned char> &data,
                    const EntryRecord &record)
{
    std::wstring wide = Wide(path, CP_UTF8, 0);
    // CREATE_ALWAYS is refused on an existing read-only file, so the mark is taken off first. The
    // result is ignored because there may be no file yet.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = data.empty() ||
              (WriteFile(file, data.data(), (DWORD)data.size(), &written, NULL) &&
               written == data.size());
    FILETIME creation = {record.creationTime.low, record.creationTime.high};
    FILETIME access = {record.lastAccessTime.low, record.lastAccessTime.high};
    FILETIME write = {record.lastWriteTime.low, record.lastWriteTime.high};
    // The times are set after the data, since writing would change the last write time again. Here
    // and below the call stands before ok, so that it runs even when an earlier step failed;
    // otherwise the handle could stay open.
    ok = SetFileTime(file, &creation, &access, &write) && ok;
    ok = CloseHandle(file) && ok;
    /* after closing: Wine does not apply the mark when CREATE_ALWAYS replaces a file */
    return SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY) && ok;
}

// Finds out by trial: it sets a creation time on a temporary file and reads it back. Only an exact
// match of both halves counts, and failure at any step gives false.
bool CreationTimesKept()
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    // With 0 as its number, GetTempFileNameW creates the file itself, hence OPEN_EXISTING below
    // and the deletion at the end.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"apk", 0, path))
        return false;
    bool kept = false;
    HANDLE file = CreateFileW(path, GENERIC_WRITE | GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        FILETIME probe = {0x12345600u, 0x01C00000u}, back = {0, 0};
        kept = SetFileTime(file, &probe, NULL, NULL) && GetFileTime(file, &back, NULL, NULL) &&
               back.dwLowDateTime == probe.dwLowDateTime &&
               back.dwHighDateTime == probe.dwHighDateTime;
        CloseHandle(file);
    }
    // Comes after CloseHandle, because the file was opened without sharing and could not be
    // deleted while the handle was open.
    DeleteFileW(path);
    return kept;
}

#else

/* FILETIME ticks (100 ns since 1601) of the Unix epoch */
#define UNIX_EPOCH_TICKS 116444736000000000LL

// Returns an empty string on success and otherwise the reason as text. After a failed conversion
// out may hold the part converted so far, so it is to be used only on success.
static std::string Convert(const std::string &text, const std::string &from,
                           const std::string &to, std::string &out)
{
    iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == (iconv_t)-1)
        return "code page " + (from == "UTF-8" ? to : from).substr(2) + " is not known here";
    // Room for four bytes per input byte; the extra 4 keep the buffer from being empty when text
    // is. The unused tail is cut off after the conversion.
    out.assign(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data()), *put = &out[0];
    size_t inLeft = text.size(), outLeft = out.size();
    size_t result = iconv(converter, &in, &inLeft, &put, &outLeft);
    // Saved at once, as iconv_close may change errno.
    int fault = errno;
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    if (result == (size_t)-1 && fault == EILSEQ && from == "UTF-8") {
        /* a sound UTF-8 character that the code page lacks, or no UTF-8 at all */
        std::string check;
        // EILSEQ alone does not tell the two cases apart. UTF-16 can hold every character of valid
        // UTF-8, so if this second conversion fails too, the fault lies in the text and not in the
        // code page.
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
    // Reached only when iconv returned 0, meaning that all input was converted and nothing in an
    // irreversible way.
    return "";
}

std::string Utf8ToCodePage(const std::string &text, unsigned codePage, std::string &out)
{
    // The CP prefix forms the name iconv knows; Convert cuts these two letters off again for its
    // messages.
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

// Backslashes are turned only in name, since the loop starts behind the added slash; folder stays
// as given. Folder out and name a\b.txt give out/a/b.txt.
std::string JoinDiskPath(const std::string &folder, const std::string &name)
{
    std::string path = folder + "/" + name;
    for (size_t i = folder.size() + 1; i < path.size(); i++) {
        if (path[i] == '\\')
            path[i] = '/';
    }
    return path;
}

bool CreateParentFolders(const std::string &path)
{
    // Starting at 1 passes over the slash of an absolute path. For out/a/b.txt it makes out and
    // then out/a; one that exists already is no failure.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] == '/' && mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

DiskPathKind KindOfDiskPath(const std::string &path)
{
    struct stat facts;
    // lstat looks at the link itself, where stat would report what it points to.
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
    // A tick is 100 ns, so a second has 10000000. One second and 500 ns after the epoch give
    // 116444736010000005.
    uint64_t ticks = (uint64_t)(UNIX_EPOCH_TICKS + (int64_t)time.tv_sec * 10000000LL +
                                time.tv_nsec / 100);
    ArchiveTime archiveTime = {(uint32_t)ticks, (uint32_t)(ticks >> 32)};
    return archiveTime;
}

static struct timespec ToUnixTime(const ArchiveTime &time)
{
    int64_t ticks = (int64_t)((uint64_t)time.high << 32 | time.low) - UNIX_EPOCH_TICKS;
    int64_t seconds = ticks / 10000000LL, rest = ticks % 10000000LL;
    // Division truncates toward zero, but tv_nsec must not be negative. One tick before the epoch
    // gives 0 seconds and rest -1, which becomes -1 seconds and 999999900 ns.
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
    if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return;
    file.exists = true;
    // Read-only means that nobody has a write bit: 0444, as WriteEntryFile sets it, counts, while
    // 0644 does not. The creation time is left zero.
    file.readOnly = (facts.st_mode & 0222) == 0;
    file.size = (uint64_t)facts.st_size;
    file.lastWriteTime = FromUnixTime(facts.st_mtim);
}


bool WriteEntryFile(const std::string &path, const std::vector<unsigned char> &data,
                    const EntryRecord &record)
{
    /* a read-only file of an earlier extract is replaced, as the setup replaces it */
    unlink(path.c_str());
    /* a link put there since would be written through: only a new file is taken */
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (file < 0)
        return false;
    bool ok = data.empty() || write(file, data.data(), data.size()) == (ssize_t)data.size();
    // futimens expects the access time first and the write time second.
    struct timespec times[2] = {ToUnixTime(record.lastAccessTime),
                                ToUnixTime(record.lastWriteTime)};
    ok = futimens(file, times) == 0 && ok;
    // Taking away the write bits through the open descriptor is the last step before closing. As
    // ok stands last in each line, no failure skips the steps after it.
    ok = fchmod(file, 0444) == 0 && ok;
    ok = close(file) == 0 && ok;
    return ok;
}

// WriteEntryFile sets only access and write times on this side, so the answer is fixed.
bool CreationTimesKept()
{
    return false;
}

#endif
