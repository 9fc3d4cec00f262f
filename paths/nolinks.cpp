/*
 * Deleting and creating below a folder without following a junction or a link. The setup and
 * the uninstaller run elevated in a folder that other users may write to: a folder swapped
 * for a junction between a check by name and the deletion or creation would redirect it.
 * So every folder on the way is opened as it is (FILE_FLAG_OPEN_REPARSE_POINT), checked by
 * its handle and held without delete sharing, which keeps it from being renamed or deleted,
 * and so from being replaced, until the work on the name inside it is done. A run that works
 * on many names keeps them in one chain of held folders, so that each is opened once.
 */
#include <windows.h>
#include <string.h>

#include "paths/internal.h"

int LeadsElsewhere(DWORD attributes, DWORD reparseTag)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    /* a tag that could not be read may be anything */
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag);
}

int IsNameElsewhere(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    /* a folder's listing gives the tag of its entry; Wine leaves it as it was, zero, so
       unknown. A name with a wildcard, which would list other entries, never comes here:
       GetFileAttributesA refuses it. */
    WIN32_FIND_DATAA entry;
    entry.dwReserved0 = 0;
    HANDLE search = FindFirstFileA(path, &entry);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    /* the field holds a tag only for a reparse point */
    if (search == INVALID_HANDLE_VALUE || !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        entry.dwReserved0 = 0;
    return LeadsElsewhere(attributes, entry.dwReserved0);
}

int IsHandleElsewhere(HANDLE handle, DWORD *attributes)
{
    FILE_ATTRIBUTE_TAG_INFO information;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                      sizeof information))
        return 1;
    *attributes = information.FileAttributes;
    return LeadsElsewhere(information.FileAttributes, information.ReparseTag);
}

/* How an object just opened is checked by its handle. */
enum {
    CHECK_NONE,    /* not at all: its attributes are not needed and it cannot lead elsewhere */
    CHECK_FOUND,   /* only when the open found it there (ERROR_ALREADY_EXISTS) */
    CHECK_ALWAYS,  /* always; one that leads elsewhere is refused */
    CHECK_READ     /* its attributes read, never refused: the folder taken as it is */
};

/*
 * path opened as it is, never through a link at its end, checked by its handle as check says,
 * its attributes then in *attributes; NULL with the last error set when it cannot be opened or
 * leads elsewhere.
 *
 * FILE_FLAG_OPEN_REPARSE_POINT on every open is what lets a new file go unchecked: with it a
 * link at path is opened as itself and never followed, so CREATE_NEW fails on a link and
 * CREATE_ALWAYS over one reports ERROR_ALREADY_EXISTS. Without it a dangling link would be
 * followed to a new file elsewhere, and the open would say that the file was made anew.
 */
static HANDLE OpenAsItIs(const char *path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, int check, DWORD *attributes)
{
    HANDLE handle = CreateFileA(path, access, share, NULL, disposition,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    if (check == CHECK_NONE || (check == CHECK_FOUND && GetLastError() != ERROR_ALREADY_EXISTS))
        return handle;
    if (IsHandleElsewhere(handle, attributes) && check != CHECK_READ) {
        CloseHandle(handle);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return NULL;
    }
    return handle;
}

void ReleaseFolderChain(FolderChain *chain)
{
    while (chain->count > 0)
        CloseHandle(chain->handles[--chain->count]);
    chain->named = 0;
}

int HoldFolderChain(FolderChain *chain, const char *path, size_t start)
{
    size_t length = strlen(path);
    if (length >= MAX_PATH) {
        ReleaseFolderChain(chain);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    /* a held folder is shared when path spells it alike and goes on below it */
    size_t kept = 0;
    if (chain->count > 0 && chain->start == start && strncmp(chain->path, path, start) == 0)
        while (kept < chain->count && strncmp(chain->path, path, chain->ends[kept]) == 0 &&
               IsSeparator(path[chain->ends[kept]]))
            kept++;
    while (chain->count > kept)
        CloseHandle(chain->handles[--chain->count]);
    if (chain->named > kept)
        chain->named = kept;
    memcpy(chain->path, path, length + 1);
    chain->start = start;

    char *folder = chain->path;
    size_t position = kept ? chain->ends[kept - 1] + 1 : start;
    while (position < length) {
        if (!IsSeparator(folder[position]) || position == start) {
            position = NextCharacter(folder, position);
            continue;
        }
        folder[position] = '\0';
        /* read and write sharing only: while held it cannot be renamed or deleted */
        DWORD attributes = 0;
        HANDLE handle = chain->count < FOLDER_CHAIN_LIMIT
                            ? OpenAsItIs(folder, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, CHECK_ALWAYS, &attributes)
                            : NULL;
        folder[position] = path[position];
        if (!handle) {
            if (chain->count >= FOLDER_CHAIN_LIMIT)
                SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        chain->ends[chain->count] = position;
        chain->handles[chain->count++] = handle;
        position++;
    }
    return 1;
}

/*
 * Clears read-only on the object open at handle, whose attributes are attributes: those
 * attributes when it did, else 0.
 */
static DWORD ClearReadOnly(HANDLE handle, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return 0;
    /* zero times stay as they are; zero attributes would too, hence NORMAL alone */
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? attributes
                                                                                   : 0;
}

static void PutAttributesBack(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.FileAttributes = attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

DWORD DeleteInChain(FolderChain *chain, const char *path, size_t start, int folder)
{
    if (!HoldFolderChain(chain, path, start))
        return GetLastError();
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    /* the folder taken as it is (a link chosen as the install folder) goes as it is */
    int check = strlen(path) > start ? CHECK_ALWAYS : CHECK_READ;
    DWORD earlier = 0;       /* the attributes before read-only was cleared by handle, or 0 */
    DWORD earlierByName = 0; /* the same, cleared by name */
    DWORD attributes = 0;
    HANDLE handle = OpenAsItIs(path, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                               check, &attributes);
    DWORD error = handle ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        /* Wine, run as a user, opens a read-only file neither for deletion nor for its
           attributes; Windows does both, and never comes here for read-only */
        DWORD byName = GetFileAttributesA(path);
        if (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
            earlierByName = byName;
            handle = OpenAsItIs(path, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                check, &attributes);
            error = handle ? ERROR_SUCCESS : GetLastError();
        }
    }
    if (error != ERROR_SUCCESS) {
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) != !folder) {
        error = folder ? ERROR_DIRECTORY : ERROR_DIRECTORY_NOT_SUPPORTED;
    } else {
        /* a read-only file cannot be marked for deletion */
        if (!earlierByName)
            earlier = ClearReadOnly(handle, attributes);
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition))
            error = GetLastError();
    }
    /* what stays is left as it was */
    if (error != ERROR_SUCCESS && earlier)
        PutAttributesBack(handle, earlier);
    if (handle)
        CloseHandle(handle);
    if (error != ERROR_SUCCESS && earlierByName)
        SetFileAttributesA(path, earlierByName);
    return error;
}

HANDLE CreateInChain(FolderChain *chain, const char *path, size_t start, DWORD access,
                     DWORD disposition, DWORD flags)
{
    if (!HoldFolderChain(chain, path, start))
        return INVALID_HANDLE_VALUE;
    /* a file made anew cannot lead elsewhere (OpenAsItIs); one that was there may */
    int check = CHECK_ALWAYS;
    if (disposition == CREATE_NEW)
        check = CHECK_NONE;
    else if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
        check = CHECK_FOUND;
    DWORD attributes = 0;
    HANDLE handle = OpenAsItIs(path, access, 0, disposition, flags, check, &attributes);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

DWORD DeleteWithoutLinks(const char *path, size_t start, int folder)
{
    FolderChain chain = {};
    DWORD error = DeleteInChain(&chain, path, start, folder);
    ReleaseFolderChain(&chain);
    return error;
}

HANDLE CreateWithoutLinks(const char *path, size_t start, DWORD access, DWORD disposition,
                          DWORD flags)
{
    FolderChain chain = {};
    HANDLE handle = CreateInChain(&chain, path, start, access, disposition, flags);
    DWORD error = GetLastError();
    ReleaseFolderChain(&chain);
    SetLastError(error);
    return handle;
}
