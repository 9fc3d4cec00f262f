/*
 * Path operations, folder-tree creation, which files of an earlier log are this setup's own,
 * deleting and creating without following links, deleting a read-only file by name, quoting a
 * path on a command line, and the DLL search, as other folders call them (what paths/ uses
 * alone is in paths/internal.h). Paths are ANSI strings in the system code page in buffers of
 * MAX_PATH characters. Nothing here holds setup state, so that the uninstaller links it as
 * the setup does.
 */
#ifndef ARBOLIX_PATHS_PATHS_H
#define ARBOLIX_PATHS_PATHS_H

#include <windows.h>
#include <string.h>

/* "An operation is not supported on a directory.", which this compiler's headers lack */
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

/* At most this many folders on the way: one a character and a separator in MAX_PATH. */
#define FOLDER_CHAIN_LIMIT (MAX_PATH / 2)

/*
 * The folders on the way to the last name worked on, opened, checked and held, from the one
 * after the first start characters of path down. A run over many names keeps one chain, so
 * that a folder shared by the names one after another is opened once, not once a name. All
 * zero (or count 0) holds nothing.
 */
struct FolderChain {
    char path[MAX_PATH];                 /* the last name worked on */
    size_t start;                        /* the length of its folder taken as it is */
    size_t ends[FOLDER_CHAIN_LIMIT];     /* where in path each held folder's path ends */
    HANDLE handles[FOLDER_CHAIN_LIMIT];  /* the held folders, outermost first */
    size_t count;
    size_t named;                        /* how many of them the ownership rule has looked at
                                            by name (FindOwnedNameHeld) */
};

/*
 * destination (MAX_PATH) = folder, one backslash, name less one leading backslash; an empty
 * folder gives the whole name. Returns 1, or 0 when the result would not fit: destination is
 * then the empty string.
 */
int JoinPath(char *destination, const char *folder, const char *name);

/* JoinPath in place, with path (MAX_PATH) as the folder. On 0 the path is emptied. */
int AppendPathName(char *path, const char *name);

/*
 * destination (MAX_PATH) = the folder part of path: up to its last backslash, which is kept
 * when it stands at one of the first four positions (C:\Arbolix gives C:\). A path without a
 * backslash is copied whole. At most 259 characters of path are taken.
 */
void GetParentFolder(const char *path, char *destination);

/* 1 when path exists and is a folder, else 0. */
int IsFolder(const char *path);

/*
 * 1 when path is a full folder path: a drive path ("C:\..." with its separator) or a path
 * below a UNC share ("\\server\share..."), a forward slash counting as a separator as it
 * does for Windows. 0 for relative, drive-relative ("C:foo") and blank-led texts, whose paths
 * would depend on the current folder.
 */
int IsAbsoluteFolder(const char *path);

/*
 * destination (MAX_PATH) = the full path path in the one form in which Windows takes it
 * (GetFullPathNameA): forward slashes become backslashes, doubled separators and "." and ".."
 * names go, and so do the trailing dots and blanks of the last name; a trailing backslash
 * goes too, except that of a root. Returns 1, or 0 with destination "" when path is not a
 * full path (IsAbsoluteFolder) or its form does not fit.
 */
int GetNormalPath(const char *path, char *destination);

/*
 * 1 when path names the root of a drive or of a share, which no uninstall may remove: "Q:",
 * "Q:\", "\\server\share" and "\\server" with or without a trailing separator, and the
 * same behind "\\?\" or "\\.\" ("\\?\Q:\", "\\?\Volume{...}\", "\\?\UNC\server\share").
 * Either slash separates, and doubled separators count as one. 0 for every other path.
 */
int IsRootFolder(const char *path);

/*
 * Creates every missing folder of a drive path or of a path below a UNC share.
 * Returns 0 when the folder now exists and this call created it, ERROR_ALREADY_EXISTS (183)
 * when it was there (a path of 3 characters or fewer counts as there), and
 * ERROR_INVALID_NAME (123) when it is neither a drive nor a UNC path or could not be made.
 */
int CreateFolderTree(const char *path);

/* Which files of an earlier log are this setup's own (owned.cpp). */

/*
 * The files this setup can have made outside the install folder (its shortcuts), which an
 * earlier log may name as well as the files inside it, come as a plain list that the caller
 * hands in: extraCount full paths in extra, each taken as it is.
 */

/*
 * 1 when an "f" line's path names a file this setup can have installed: a path inside
 * installFolder (case-insensitive, on a folder boundary, no ".." segment, no folder link or
 * junction below installFolder on the way), or one of the extra paths (case-insensitive).
 * Else 0.
 */
int IsOwnedFile(const char *path, const char *installFolder, const char (*extra)[MAX_PATH],
                size_t extraCount);

/*
 * The position of path's last name when path is one of the extra paths (case-insensitive);
 * else 0.
 */
size_t FindExtraName(const char *path, const char (*extra)[MAX_PATH], size_t extraCount);

/*
 * IsOwnedFile as a position: that of path's name below installFolder, or of its last name
 * when it is one of the extra paths; 0 when path is not one this setup can have installed.
 */
size_t FindOwnedName(const char *path, const char *installFolder, const char (*extra)[MAX_PATH],
                     size_t extraCount);

/*
 * FindOwnedName with the folders on the way to path held in chain (HoldFolderChain), which
 * keeps them for the deletion that follows: a folder that leads elsewhere is refused when it
 * is opened, and held it cannot be swapped. The file itself is not looked at: the deletion
 * (DeleteInChain) checks it by its handle.
 */
size_t FindOwnedNameHeld(const char *path, const char *installFolder,
                         const char (*extra)[MAX_PATH], size_t extraCount, FolderChain *chain);

/* FindNameBelowFolder on the terms of FindOwnedNameHeld. */
size_t FindNameBelowFolderHeld(const char *path, const char *folder, FolderChain *chain);

/*
 * The position in path of its name below folder when path lies strictly inside folder by the
 * rules of IsOwnedFile (case-insensitive, on a folder boundary, no ".." segment, no link or
 * junction on the way); the separators after folder are skipped. 0 when it does not.
 */
size_t FindNameBelowFolder(const char *path, const char *folder);

/*
 * FindNameBelowFolder by the text of path alone: links and junctions on the way are not
 * looked at, so the name may lead elsewhere on disk. For telling whether a path is spelled
 * inside folder, never for deleting.
 */
size_t FindNameInFolderText(const char *path, const char *folder);

/*
 * Deleting and creating without following links (nolinks.cpp). path's
 * first start characters are a folder taken as it is (the install folder, the system
 * directory); every folder after them on the way, and path itself, is opened without
 * following a junction or a link (FILE_FLAG_OPEN_REPARSE_POINT) and checked by its handle.
 * The folders stay open without delete sharing, so that none can be swapped, until the
 * operation returns, or in a chain (FolderChain) until the chain moves on or is released.
 * start must lie on a character of path.
 */

/*
 * Holds every folder of path after its first start characters, up to the folder that holds
 * path's last name: the held folders that path shares with the chain's last name (spelled
 * alike, path going on below them) stay, the others are released, and only the folders path
 * adds are opened, each checked by its handle. 1 when all of them are held; 0 with the last
 * error set when one is missing, cannot be opened or leads elsewhere
 * (ERROR_CANT_ACCESS_FILE), the ones before it staying held.
 */
int HoldFolderChain(FolderChain *chain, const char *path, size_t start);

/* Releases every folder the chain holds; it then holds nothing. */
void ReleaseFolderChain(FolderChain *chain);

/*
 * DeleteWithoutLinks with the folders on the way held in chain (HoldFolderChain), which keeps
 * them when the deletion returns. A folder deleted is never one the chain keeps holding.
 */
DWORD DeleteInChain(FolderChain *chain, const char *path, size_t start, int folder);

/*
 * CreateWithoutLinks with the folders on the way held in chain, which keeps them. A file
 * that the open made anew (CREATE_NEW, or CREATE_ALWAYS and OPEN_ALWAYS when it was not
 * there) is not checked: opened as it is, it cannot be a link.
 */
HANDLE CreateInChain(FolderChain *chain, const char *path, size_t start, DWORD access,
                     DWORD disposition, DWORD flags);

/*
 * Deletes the file at path (folder 0) or the empty folder (folder 1) through its own handle,
 * read-only or not; what stays keeps its attributes. ERROR_SUCCESS (0) when it is gone, else
 * the Win32 error: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it or a folder on the
 * way was not there,
 * ERROR_CANT_ACCESS_FILE when path or a folder on the way leads elsewhere, ERROR_DIRECTORY for
 * a file where a folder was asked, ERROR_DIRECTORY_NOT_SUPPORTED for a folder where a file
 * was asked, ERROR_DIR_NOT_EMPTY for a folder that still holds something. A path no longer
 * than start (the folder itself) is deleted as it is, unchecked.
 */
DWORD DeleteWithoutLinks(const char *path, size_t start, int folder);

/*
 * CreateFileA(path, access, no sharing, disposition, flags) on the same terms; the handle,
 * which the caller closes, or INVALID_HANDLE_VALUE with the last error set
 * (ERROR_CANT_ACCESS_FILE when something on the way leads elsewhere).
 */
HANDLE CreateWithoutLinks(const char *path, size_t start, DWORD access, DWORD disposition,
                          DWORD flags);

/* By name and on command lines (paths.cpp). */

/*
 * Deletes the file at path by its name, read-only or not: read-only and the other attributes
 * are cleared first, and stay cleared when it cannot be deleted. Non-zero when it was
 * deleted; 0 with the last error of the deletion set. No check for links on the way: for the
 * uninstaller's own program file and its private copy, never for a path that others may
 * change (DeleteWithoutLinks).
 */
int DeleteFileForced(const char *path);

/*
 * command (size characters) = path in double quotes, then arguments as they are, so that
 * blanks in path cannot make the system run a shorter path. Returns 1, or 0 with command ""
 * when it does not fit (nothing written when size is 0). For ANSI and wide text alike.
 */
template <typename Text>
int QuoteCommandPath(Text *command, size_t size, const Text *path, const Text *arguments)
{
    size_t pathLength = 0;
    size_t argumentsLength = 0;
    while (path[pathLength])
        pathLength++;
    while (arguments[argumentsLength])
        argumentsLength++;
    /* the two quotes and the terminator */
    if (size < pathLength + argumentsLength + 3) {
        if (size > 0)
            command[0] = 0;
        return 0;
    }
    command[0] = '"';
    memcpy(command + 1, path, pathLength * sizeof *path);
    command[pathLength + 1] = '"';
    memcpy(command + pathLength + 2, arguments, (argumentsLength + 1) * sizeof *arguments);
    return 1;
}

/*
 * A program started elevated looks up DLLs in the system directory only, never beside
 * itself or in the current folder (dllsearch.cpp). Called first thing.
 */
void RestrictDllSearch(void);

#endif
