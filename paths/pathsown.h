/*
 * What the files of paths/ use alone, and its tests: the separators and double-byte steps of a
 * path, and how a handle tells that it leads elsewhere. Other folders include paths/paths.h.
 */
#ifndef ARBOLIX_PATHS_PATHSOWN_H
#define ARBOLIX_PATHS_PATHSOWN_H

#include <windows.h>

#include "paths/paths.h"

/* A backslash or a forward slash, which Windows takes as one. */
static inline int IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

/* Position of the character after the one at position; a double-byte character is one. */
static inline size_t NextCharacter(const char *text, size_t position)
{
    if (IsDBCSLeadByte((BYTE)text[position]) && text[position + 1] != '\0')
        return position + 2;
    return position + 1;
}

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
