/*
 * The phases of an install run, which the setup's run calls in order: preparing the uninstall
 * log, the payload (with the system-file check and the runtime installer) and the finish.
 * They stand above every mechanism they use; what only the payload phase and its tests share
 * is in payload.h.
 */
#ifndef ARBOLIX_INSTALL_INSTALL_H
#define ARBOLIX_INSTALL_INSTALL_H

#include <windows.h>

#include "archive/archive.h"

/*
 * Creates the install folder tree, deletes the files that an earlier log in it recorded
 * (only those this setup could have installed, see IsOwnedFile with the shortcuts of
 * FindShortcutPaths), and opens a new log that begins with the earlier log's folder lines.
 * Returns 1 to go on, 0 when the log cannot be created and the user declined to go on. The
 * log stays open until CloseInstallLog.
 */
int PrepareInstallLog(void);

/*
 * Entries of up to ENTRY_WHOLE_LIMIT bytes are expanded whole into one buffer and written
 * with one write; larger ones go to the file in pieces of ENTRY_WINDOW_SIZE, through a window
 * of that size, or straight from the archive when stored. The setup's memory then stays
 * within the larger of the two (plus the index) whatever the payload.
 */
#define ENTRY_WHOLE_LIMIT (8u << 20)
#define ENTRY_WINDOW_SIZE (4u << 20)

/*
 * The payload of one install run, checked whole before anything is changed: the archive
 * where it lies (read in place, never copied) and its expanded index.
 */
struct Payload {
    const unsigned char *archive;
    uint32_t archiveSize;
    PayloadHeader header;
    unsigned char *index;       /* header.indexExpandedSize bytes, heap; ClosePayload frees it */
    uint32_t longestFolderName; /* the longest name of an entry for the install folder */
    uint64_t folderBytes;       /* the expanded bytes of the entries for the install folder */
};

/*
 * Finds the payload resource of setupState.instance and, with the wait cursor up, checks the
 * module's whole file against the setup check beside it (type RAW, name
 * SETUP_CHECK_RESOURCE_NAME; archive/archive.h), then checks the archive as OpenArchive does.
 * Returns 1 with payload ready for InstallPayload; 0 after a message ("Unable to read
 * installation data; the setup program may be damaged", also for a file that disagrees with
 * its check or has none, or "Unable to decompress data" for an index that does not expand),
 * with nothing held.
 */
int OpenPayload(Payload *payload);

/* Frees what OpenPayload or OpenArchive obtained; harmless on a payload that holds nothing. */
void ClosePayload(Payload *payload);

/*
 * Installs every entry of a checked payload in index order. Returns 1 when every entry was
 * installed, skipped or passed over at the user's wish; 0 when the user stopped after a
 * failed entry. The folders on the way are held from one entry to the next (FolderChain), so
 * that each is opened once in the archive's order, and released when it returns.
 */
int InstallPayload(const Payload *payload);

/*
 * The finishing phase: registration (with folderBytes, the payload's bytes in the install
 * folder, as the size the list of programs shows), the document type and association, first
 * run, shortcuts, the progress dialog destroyed (in every case) and the final message. 1 when
 * every shortcut attempted was created, else 0.
 */
int FinishInstall(int desktopWanted, HWND progressDialog, uint64_t folderBytes);

#endif
