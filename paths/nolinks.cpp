/*
 * Deleting and creating below a folder without following a junction or a link. The setup and
 * the uninstaller run elevated in a folder that other users may write to: a folder swapped
 * for a junction between a check by name and the deletion or creation would redirect it.
 * So every folder on the way is opened as it is (FILE_FLAG_OPEN_REPARSE_POINT), checked by
 * its handle and held without delete sharing, which keeps it from being renamed or deleted,
 * and so from being replaced, until the work on the name inside it is done.
 */
#include <windows.h>
#include <string.h>

#include "paths/pathsown.h"

/* At most this many folders on the way: one a character and a separator in MAX_PATH. */
#define HELD_FOLDER_LIMIT (MAX_PATH / 2)

/* The folders on the way to one name, opened and checked, in the order they were opened. */
struct HeldFolders {
    HANDLE handles[HELD_FOLDER_LIMIT];
    size_t count;
};

int LeadsElsewhere(DWORD attributes, DWORD reparseTag)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    /* a tag that could not be read may be anything */
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag);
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

/*
 * path opened as it is, never through a link at its end, and when checked, checked by its
 * handle, its attributes in *attributes; NULL with the last error set when it cannot be
 * opened or leads elsewhere.
 */
static HANDLE OpenAsItIs(const char *path, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, int checked, DWORD *attributes)
{
    HANDLE handle = CreateFileA(path, access, share, NULL, disposition,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return NULL;
    if (IsHandleElsewhere(handle, attributes) && checked) {
        CloseHandle(handle);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return NULL;
    }
    return handle;
}

static void ReleaseFolders(HeldFolders *held)
{
    while (held->count > 0)
        CloseHandle(held->handles[--held->count]);
}

/*
 * Opens and holds every folder of path after its first start characters, up to the folder
 * that holds path's last name. 1 when all of them are held; 0 with the last error set (and
 * none held) when one is missing, cannot be opened or leads elsewhere.
 */
static int HoldFolders(const char *path, size_t start, HeldFolders *held)
{
    char folder[MAX_PATH];
    size_t length = strlen(path);
    held->count = 0;
    if (length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    memcpy(folder, path, length + 1);
    size_t position = start;
    while (position < length) {
        if (!IsSeparator(folder[position]) || position == start) {
            position = NextCharacter(folder, position);
            continue;
        }
        folder[position] = '\0';
        /* read and write sharing only: while held it cannot be renamed or deleted */
        DWORD attributes = 0;
        HANDLE handle = held->count < HELD_FOLDER_LIMIT
                            ? OpenAsItIs(folder, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, 1, &attributes)
                            : NULL;
        folder[position] = path[position];
        if (!handle) {
            DWORD error = GetLastError();
            ReleaseFolders(held);
            SetLastError(error);
            return 0;
        }
        held->handles[held->count++] = handle;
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

DWORD DeleteWithoutLinks(const char *path, size_t start, int folder)
{
    HeldFolders held;
    if (!HoldFolders(path, start, &held))
        return GetLastError();
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    /* the folder taken as it is (a link chosen as the install folder) goes as it is */
    int checked = strlen(path) > start;
    DWORD earlier = 0;       /* the attributes before read-only was cleared by handle, or 0 */
    DWORD earlierByName = 0; /* the same, cleared by name */
    DWORD attributes = 0;
    HANDLE handle = OpenAsItIs(path, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                               checked, &attributes);
    DWORD error = handle ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        /* Wine, run as a user, opens a read-only file neither for deletion nor for its
           attributes; Windows does both, and never comes here for read-only */
        DWORD byName = GetFileAttributesA(path);
        if (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
            earlierByName = byName;
            handle = OpenAsItIs(path, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                checked, &attributes);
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
    ReleaseFolders(&held);
    return error;
}

HANDLE CreateWithoutLinks(const char *path, size_t start, DWORD access, DWORD disposition,
                          DWORD flags)
{
    HeldFolders held;
    if (!HoldFolders(path, start, &held))
        return INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    HANDLE handle = OpenAsItIs(path, access, 0, disposition, flags, 1, &attributes);
    DWORD error = GetLastError();
    ReleaseFolders(&held);
    SetLastError(error);
    return handle ? handle : INVALID_HANDLE_VALUE;
}
