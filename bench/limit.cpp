/*
 * The floor of the payload design on this platform: installs a payload archive file with only
 * the work every entry needs (expand into one buffer, create, one write, set the times,
 * close, folders as needed; an entry above ENTRY_WHOLE_LIMIT expanded and written piece by
 * piece, as the setup does) and no status line, log or questions.
 *
 *   limit.exe ARCHIVE TARGETFOLDER RESULTFILE [EXTRA]
 *
 * The archive is mapped before the clock starts, as the setup's payload is mapped with its
 * image (the bench has the file in the page cache). When ARCHIVE.setup beside it is the setup
 * built from the archive, that whole file is first read and compared with its setup check
 * (archive/archive.h), as the setup checks its own file, and a mismatch installs nothing.
 * RESULTFILE gets one line:
 * "seconds entries bytes", then the time spent in each kind of call; it is not written when
 * the check or an entry failed.
 *
 * EXTRA adds one piece of the setup's own work per file, to measure what it costs:
 *   clear   SetFileAttributesA(FILE_ATTRIBUTE_NORMAL) on the target before creating it
 *   probe   GetFileAttributesA on the target, and the clear only when the file is there
 *   delete  the clear, then DeleteFileA on the target
 *   lazy-invalidate  lazy, and the status line's area marked for the next paint each time
 *   setup   lazy-invalidate, the wait cursor (set only when it is not already), the parent
 *           folder's test and the log line: the setup's own work per file on top of the limit's
 *   status  "Installing <name>..." into a visible status line with SetWindowTextA
 *   lazy    the same text every time, but painted at most every 40 ms: in between it is
 *           stored with DefWindowProcA(WM_SETTEXT), which does not paint
 *   remove  in place of the install: deletes the archive's files that an install of it left
 *           in TARGETFOLDER (the read-only attribute cleared, then DeleteFileA), then their
 *           folders once empty, the deepest first, and TARGETFOLDER: the floor of an
 *           uninstall, and with the install that of a reinstall
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive.h"
#include "install/install.h"

enum { T_CHECK, T_INDEX, T_FOLDER, T_ALLOC, T_EXPAND, T_CREATE, T_WRITE, T_TIMES, T_CLOSE, T_EXTRA,
       T_STATUS, T_CURSOR, T_PARENT, T_LOG, T_COUNT };
static const char *const timerNames[T_COUNT] = {
    "check", "index", "folders", "alloc", "expand", "create", "write", "times", "close", "extra",
    "extra-status", "extra-cursor", "extra-parent", "extra-log"};
enum { EXTRA_NONE, EXTRA_CLEAR, EXTRA_PROBE, EXTRA_STATUS, EXTRA_LAZY, EXTRA_DELETE,
       EXTRA_LAZY_INVALIDATE, EXTRA_SETUP, EXTRA_REMOVE };
static FILE *logStream;
static int extra;
static HWND statusLine;
static DWORD lastPaint;
static LONGLONG timers[T_COUNT];
static LARGE_INTEGER frequency;

static LONGLONG Now(void)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

/* Creates folder and the folders above it that are missing. */
static void MakeFolder(char *folder)
{
    if (CreateDirectoryA(folder, NULL) || GetLastError() != ERROR_PATH_NOT_FOUND)
        return;
    char *cut = strrchr(folder, '\\');
    if (!cut)
        return;
    *cut = 0;
    MakeFolder(folder);
    *cut = '\\';
    CreateDirectoryA(folder, NULL);
}

/*
 * The archive file mapped into memory, as the setup's payload is mapped with its image; NULL
 * when it cannot be. The mapping lasts as long as the process.
 */
static const unsigned char *MapWholeFile(const char *name, unsigned *size)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    *size = GetFileSize(file, NULL);
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    const unsigned char *bytes =
        mapping ? (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
    if (mapping)
        CloseHandle(mapping);
    CloseHandle(file);
    return bytes;
}

static void DoExtra(const char *path, const char *name)
{
    if (extra == EXTRA_CLEAR || extra == EXTRA_DELETE) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        if (extra == EXTRA_DELETE)
            DeleteFileA(path);
    } else if (extra == EXTRA_PROBE) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    } else {
        LONGLONG t = Now();
        char text[312];
        wsprintfA(text, "Installing %s...", name);
        DWORD now = GetTickCount();
        if (extra == EXTRA_STATUS || now - lastPaint >= 40) {
            SetWindowTextA(statusLine, text);
            lastPaint = now;
        } else {
            DefWindowProcA(statusLine, WM_SETTEXT, 0, (LPARAM)text);
            if (extra >= EXTRA_LAZY_INVALIDATE)
                InvalidateRect(statusLine, NULL, TRUE);
        }
        LONGLONG u = Now();
        timers[T_STATUS] += u - t;
        if (extra == EXTRA_SETUP) {
            static HCURSOR wait;
            if (!wait)
                wait = LoadCursorA(NULL, IDC_WAIT);
            if (GetCursor() != wait)
                SetCursor(wait);
            t = Now();
            timers[T_CURSOR] += t - u;
            char parent[MAX_PATH];
            lstrcpynA(parent, path, sizeof parent);
            *strrchr(parent, '\\') = 0;
            GetFileAttributesA(parent);
            u = Now();
            timers[T_PARENT] += u - t;
            if (logStream)
                fprintf(logStream, "f%s\n", path);
            timers[T_LOG] += Now() - u;
        }
    }
}

/* A visible window with a status line like the setup's progress dialog. */
static void MakeStatusWindow(void)
{
    HWND frame = CreateWindowExA(0, "STATIC", "Limit", WS_POPUP | WS_VISIBLE | WS_CAPTION,
                                 100, 100, 400, 80, NULL, NULL, GetModuleHandleA(NULL), NULL);
    statusLine = CreateWindowExA(0, "STATIC", "Creating uninstall file...",
                                 WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 10, 20, 360, 14,
                                 frame, NULL, GetModuleHandleA(NULL), NULL);
    UpdateWindow(frame);
}

/* Writes one piece to file (the context); 1 when all of it was written. */
static int WritePiece(void *file, const unsigned char *piece, uint32_t length)
{
    DWORD written = 0;
    return WriteFile((HANDLE)file, piece, length, &written, NULL) && written == length;
}

/* The archive's index expanded into the heap, its header in *header; NULL when it fails. */
static unsigned char *ExpandIndex(const unsigned char *archive, PayloadHeader *header)
{
    ReadPayloadHeader(archive, header);
    unsigned char *index = (unsigned char *)malloc(header->indexExpandedSize);
    if (!index || InflateBlock(archive + ARCHIVE_HEADER_SIZE, header->indexStoredSize,
                               index, header->indexExpandedSize) != BLOCK_EXPANDED) {
        free(index);
        return NULL;
    }
    return index;
}

/* A SetupReader over the file handle that context is. */
static uint32_t ReadPiece(void *context, unsigned char *buffer, uint32_t size)
{
    DWORD read = 0;
    return ReadFile((HANDLE)context, buffer, size, &read, NULL) ? read : 0;
}

/*
 * The setup check of the setup at path and its place in the file, found before the archive is
 * mapped (both views at once would not fit a 32-bit program for a large setup); 1 when found.
 */
static int FindSetupCheck(const char *path, unsigned char *check, uint32_t *checkOffset)
{
    /* loaded as data the program is its file as it is: the check's place is its offset */
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = module ? FindResourceA(module, SETUP_CHECK_RESOURCE_NAME, PAYLOAD_RESOURCE_TYPE)
                         : NULL;
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const unsigned char *data = loaded ? (const unsigned char *)LockResource(loaded) : NULL;
    int ok = data && SizeofResource(module, found) == SETUP_CHECK_SIZE;
    if (ok) {
        memcpy(check, data, SETUP_CHECK_SIZE);
        *checkOffset =
            (uint32_t)(data - (const unsigned char *)((ULONG_PTR)module & ~(ULONG_PTR)3));
    }
    if (module)
        FreeLibrary(module);
    return ok;
}

/* The setup at path read whole in pieces of 1 MiB and compared with its setup check, as the
   setup compares its own file; 1 when they agree. */
static int IsSetupIntact(const char *path, const unsigned char *check, uint32_t checkOffset)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER fileSize;
    unsigned char *buffer = (unsigned char *)malloc(1u << 20);
    int intact = buffer && GetFileSizeEx(file, &fileSize) &&
                 CheckSetupPieces(ReadPiece, file, buffer, 1u << 20, (uint64_t)fileSize.QuadPart,
                                  check, SETUP_CHECK_SIZE, checkOffset) == SETUP_CHECK_OK;
    free(buffer);
    CloseHandle(file);
    return intact;
}

static unsigned char setupCheck[SETUP_CHECK_SIZE];
static uint32_t setupCheckOffset;

static int Install(const unsigned char *archive, const char *setup,
                   const char *target, unsigned *entries, double *bytes)
{
    LONGLONG t = Now();
    if (setup && !IsSetupIntact(setup, setupCheck, setupCheckOffset)) {
        fprintf(stderr, "the setup is not the one its check (at %lu) was written for\n",
                (unsigned long)setupCheckOffset);
        return 0;
    }
    timers[T_CHECK] += Now() - t;

    t = Now();
    PayloadHeader header;
    unsigned char *index = ExpandIndex(archive, &header);
    if (!index)
        return 0;
    timers[T_INDEX] += Now() - t;

    char lastFolder[MAX_PATH] = "";
    int ok = 1;
    IndexWalk walk;
    EntryRecord record;
    const char *name;
    BeginIndexWalk(&walk, index, header.indexExpandedSize, &header);
    while (ReadIndexEntry(&walk, &record, &name)) {
        const unsigned char *data = archive + walk.dataOffset;
        unsigned stored = record.storedSize, expanded = record.expandedSize;
        char path[MAX_PATH];
        wsprintfA(path, "%s\\%s", target, name);

        t = Now();
        char *cut = strrchr(path, '\\');
        *cut = 0;
        if (strcmp(path, lastFolder)) {
            strcpy(lastFolder, path);
            MakeFolder(path);
        }
        *cut = '\\';
        LONGLONG u = Now();
        timers[T_FOLDER] += u - t;

        if (extra)
            DoExtra(path, name);
        t = Now();
        timers[T_EXTRA] += t - u;

        /* a large entry, as in the setup: its pieces through a window, or where they lie */
        int whole = expanded <= ENTRY_WHOLE_LIMIT;
        u = Now();
        unsigned char *buffer = NULL;
        if (whole)
            buffer = (unsigned char *)malloc(expanded ? expanded : 1);
        else if (stored != expanded)
            buffer = (unsigned char *)malloc(ENTRY_WINDOW_SIZE);
        t = Now();
        timers[T_ALLOC] += t - u;
        if (whole &&
            (!buffer || InflateBlock(data, stored, buffer, expanded) != BLOCK_EXPANDED)) {
            fprintf(stderr, "%s did not expand\n", name);
            ok = 0;
        }
        u = Now();
        timers[T_EXPAND] += u - t;
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, NULL);
        t = Now();
        timers[T_CREATE] += t - u;
        if (file == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "%s could not be created\n", name);
            ok = 0;
        } else {
            int written = whole ? WritePiece(file, buffer, expanded)
                                : InflateBlockInPieces(data, stored, expanded, buffer,
                                                       ENTRY_WINDOW_SIZE, WritePiece,
                                                       file) == BLOCK_EXPANDED;
            if (!written) {
                fprintf(stderr, "%s was not written whole\n", name);
                ok = 0;
            }
            u = Now();
            /* a large entry's expansion goes with its writes, piece by piece */
            timers[whole ? T_WRITE : T_EXPAND] += u - t;
            FILETIME times[3];
            memcpy(&times[0], &record.creationTime, sizeof times[0]);
            memcpy(&times[1], &record.lastAccessTime, sizeof times[1]);
            memcpy(&times[2], &record.lastWriteTime, sizeof times[2]);
            SetFileTime(file, &times[0], &times[1], &times[2]);
            t = Now();
            timers[T_TIMES] += t - u;
            CloseHandle(file);
            timers[T_CLOSE] += Now() - t;
        }
        free(buffer);
        *bytes += expanded;
        ++*entries;
        NextIndexEntry(&walk, &record);
    }
    free(index);
    return ok;
}

/*
 * The remove mode: every entry's file under target deleted, then each folder that held one
 * and the folders above it up to target, as far as they are empty, and target itself.
 */
static int Remove(const unsigned char *archive, const char *target, unsigned *entries,
                  double *bytes)
{
    PayloadHeader header;
    unsigned char *index = ExpandIndex(archive, &header);
    if (!index)
        return 0;
    char (*folders)[MAX_PATH] = NULL;
    size_t folderCount = 0;
    int ok = 1;
    IndexWalk walk;
    EntryRecord record;
    const char *name;
    BeginIndexWalk(&walk, index, header.indexExpandedSize, &header);
    while (ReadIndexEntry(&walk, &record, &name)) {
        char path[MAX_PATH];
        wsprintfA(path, "%s\\%s", target, name);
        if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) || !DeleteFileA(path)) {
            fprintf(stderr, "%s could not be deleted\n", name);
            ok = 0;
        }
        *strrchr(path, '\\') = 0;
        if (folderCount == 0 || strcmp(folders[folderCount - 1], path)) {
            void *grown = realloc(folders, (folderCount + 1) * MAX_PATH);
            if (!grown)
                break;
            folders = (char(*)[MAX_PATH])grown;
            strcpy(folders[folderCount++], path);
        }
        *bytes += record.expandedSize;
        ++*entries;
        NextIndexEntry(&walk, &record);
    }
    size_t targetLength = strlen(target);
    while (folderCount > 0) {
        char *folder = folders[--folderCount];
        while (strlen(folder) > targetLength && RemoveDirectoryA(folder))
            *strrchr(folder, '\\') = 0;
    }
    if (!RemoveDirectoryA(target))
        ok = 0;
    free(folders);
    free(index);
    return ok;
}

int main(int argc, char **argv)
{
    static const char *const extras[] = {"",     "clear",  "probe",  "status",
                                         "lazy", "delete", "lazy-invalidate", "setup",
                                         "remove"};
    if (argc == 5) {
        for (int i = 1; i < 9; ++i)
            if (!strcmp(argv[4], extras[i]))
                extra = i;
    }
    if (argc < 4 || argc > 5 || (argc == 5 && !extra)) {
        fprintf(stderr, "usage: limit ARCHIVE TARGETFOLDER RESULTFILE [clear|probe|status|lazy|delete|lazy-invalidate|setup|remove]\n");
        return 2;
    }
    if (extra >= EXTRA_STATUS && extra != EXTRA_DELETE && extra != EXTRA_REMOVE)
        MakeStatusWindow();
    char setupName[MAX_PATH];
    _snprintf(setupName, sizeof setupName - 1, "%s.setup", argv[1]);
    setupName[sizeof setupName - 1] = 0;
    int checked = GetFileAttributesA(setupName) != INVALID_FILE_ATTRIBUTES;
    if (checked && !FindSetupCheck(setupName, setupCheck, &setupCheckOffset)) {
        fprintf(stderr, "limit: %s carries no setup check\n", setupName);
        return 1;
    }
    unsigned size = 0;
    const unsigned char *archive = MapWholeFile(argv[1], &size);
    if (!archive) {
        fprintf(stderr, "limit: cannot map %s\n", argv[1]);
        return 1;
    }
    QueryPerformanceFrequency(&frequency);
    char target[MAX_PATH];
    lstrcpynA(target, argv[2], sizeof target);

    unsigned entries = 0;
    double bytes = 0;
    LONGLONG start = Now();
    if (extra == EXTRA_REMOVE) {
        int removed = Remove(archive, target, &entries, &bytes);
        double seconds = (double)(Now() - start) / frequency.QuadPart;
        FILE *out = removed ? fopen(argv[3], "w") : NULL;
        if (!out)
            return 1;
        fprintf(out, "%.6f %u %.0f\n", seconds, entries, bytes);
        fclose(out);
        return 0;
    }
    MakeFolder(target);
    if (extra == EXTRA_SETUP) {
        char logPath[MAX_PATH];
        wsprintfA(logPath, "%s\\Uninstall.cfg", target);
        logStream = fopen(logPath, "wt");
    }
    int ok = Install(archive, checked ? setupName : NULL, target, &entries, &bytes);
    if (logStream)
        fclose(logStream);
    double seconds = (double)(Now() - start) / frequency.QuadPart;

    /* a run that did not install everything has no time to compare with */
    FILE *out = ok ? fopen(argv[3], "w") : NULL;
    if (!out)
        return 1;
    fprintf(out, "%.6f %u %.0f\n", seconds, entries, bytes);
    for (int i = 0; i < T_COUNT; ++i)
        fprintf(out, "%s %.6f\n", timerNames[i], (double)timers[i] / frequency.QuadPart);
    fclose(out);
    return ok ? 0 : 1;
}
