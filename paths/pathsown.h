/*
 * What the files of paths/ use alone, and its tests: how a handle tells that it leads
 * elsewhere. Other folders include paths/paths.h.
 */
#ifndef ARBOLIX_PATHS_PATHSOWN_H
#define ARBOLIX_PATHS_PATHSOWN_H

#include <windows.h>

#include "paths/paths.h"

/*
 * 1 when a handle's attributes and reparse tag (FileAttributeTagInfo) show a reparse point
 * that leads elsewhere: a junction, a symbolic link or any other name surrogate, or a reparse
 * point whose tag is not known (0). Other reparse points (a file kept by a cloud or
 * deduplication service) are plain files and folders.
 */
int LeadsElsewhere(DWORD attributes, DWORD reparseTag);

/*
 * 1 when the object open at handle leads elsewhere (LeadsElsewhere) or cannot be asked;
 * else 0 with its attributes in *attributes.
 */
int IsHandleElsewhere(HANDLE handle, DWORD *attributes);

#endif
