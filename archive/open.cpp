/* Opening an archive: the header, the index through the caller's reader, the whole check. */
#include <stddef.h>

#include "archive/archive.h"

// Opens an archive in steps that depend on each other: the header's bounds are checked before the
// reader touches the index block, and the records are walked only once the index is expanded.
int OpenArchiveIndex(const unsigned char *archive, uint32_t archiveSize, const NameCodePage *page,
                     IndexReader reader, void *context, PayloadHeader *header,
                     unsigned char **index)
{
    *index = NULL;
    int fault = CheckArchiveHeader(archive, archiveSize);
    if (fault != ARCHIVE_OK)
        return fault;
    ReadPayloadHeader(archive, header);
    // Only indexStoredSize has been checked against the archive by now; indexExpandedSize is still
    // a bare claim, so any limit on it is up to reader.
    fault = reader(context, archive + ARCHIVE_HEADER_SIZE, header->indexStoredSize,
                   header->indexExpandedSize, index);
    if (fault != ARCHIVE_OK)
        return fault;
    return CheckArchive(archive, archiveSize, *index, header->indexExpandedSize, page);
}
