/*
 * The packer's names and files on Windows (packer.exe): code pages through the system's
 * conversions, paths through the wide functions.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tools/packer/disk.h"

// Does the packer's name and file work with Windows calls. A caller's path comes in UTF-8 and
// passes through Wide on its way to a wide function; Narrow is the way back. Both ask for the
// length first and give an empty string when the system refuses, which is how Convert notices
// unreadable text. Convert then proves its result by converting back in both directions. File
// times are copied as FILETIME halves without arithmetic, and whether creation times survive is
// found out by trying it on a scratch file.
static std::wstring Wide(const std::string &text, unsigned codePage, DWORD flags)
{
    int length = MultiByteToWideChar(codePage, flags, text.data(), (int)text.size(), NULL, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, flags, text.data(), (int)text.size(), &wide[0], length);
    return wide;
}

// A character without a form does not make this fail: the system puts its default character there,
// so a caller that cares must compare. The two last arguments stay NULL because the system demands
// that for UTF-8.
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
    // Asks about the side that is not UTF-8, and before converting, since an unknown code page
    // would otherwise look like bad text.
    if (!GetCPInfo(from == CP_UTF8 ? to : from, &info))
        return "code page " + std::to_string(from == CP_UTF8 ? to : from) + " is not known here";
    std::wstring wide = Wide(text, from, MB_ERR_INVALID_CHARS);
    // Invalid bytes make Wide return nothing. An empty text gives an empty result as well, and
    // that is no error.
    if (wide.empty() != text.empty())
        return from == CP_UTF8 ? "is not UTF-8" : "is not text of code page " + std::to_string(from);
    // The best-fit flag is refused by the system when the target is UTF-8, so it is given for
    // other code pages only.
    out = Narrow(wide, to, to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS);
    // The first comparison catches default characters: U+4E2D in code page 1252 becomes "?", which
    // widens to U+003F. The second catches bytes that are read but would be written differently,
    // as where a code page has two forms of one character.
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

std::string ArgumentPath(const char *argument)
{
    return Narrow(Wide(argument, CP_ACP, 0), CP_UTF8, 0);
}

std::string JoinDiskPath(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

bool CreateParentFolders(const std::string &path)
{
    std::wstring wide = Wide(path, CP_UTF8, 0);
    for (size_t i = 1; i < wide.size(); i++) {
        // The separator after a drive's colon is passed over, as "C:" is no folder to create.
        // "C:\a\b" makes only "C:\a".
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
    // Tested before the folder attribute, because a junction carries both.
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

void ReadDiskFile(const std::string &path, DiskFile &file)
{
    memset(&file, 0, sizeof file);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path, CP_UTF8, 0).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    file.exists = true;
    file.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Widened before the shift, or the high half would be lost: high 1 and low 5 are 4294967301
    // bytes.
    file.size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    file.lastWriteTime = FromFileTime(data.ftLastWriteTime);
    file.creationTime = FromFileTime(data.ftCreationTime);
}


bool WriteExtractedFile(const std::string &path, const std::vector<unsigned char> &data,
                    const EntryRecord &record)
{
    std::wstring wide = Wide(path, CP_UTF8, 0);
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
    ok = SetFileTime(file, &creation, &access, &write) && ok;
    ok = CloseHandle(file) && ok;
    /* after closing: Wine does not apply the mark when CREATE_ALWAYS replaces a file */
    return SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY) && ok;
}

bool CreationTimesKept()
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    // With the number 0 the system picks a free name and creates the file, so it is opened below
    // with OPEN_EXISTING and has to be deleted at the end.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"apk", 0, path))
        return false;
    bool kept = false;
    HANDLE file = CreateFileW(path, GENERIC_WRITE | GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        FILETIME probe = {0x12345600u, 0x01C00000u}, back = {0, 0};
        // Success of SetFileTime is not enough, as a system may accept the call and keep nothing;
        // only reading the same value back counts.
        kept = SetFileTime(file, &probe, NULL, NULL) && GetFileTime(file, &back, NULL, NULL) &&
               back.dwLowDateTime == probe.dwLowDateTime &&
               back.dwHighDateTime == probe.dwHighDateTime;
        CloseHandle(file);
    }
    // After CloseHandle, because the handle shares nothing and would block the deletion.
    DeleteFileW(path);
    return kept;
}
