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
 * The one rule for a reparse point, by handle and by name alike: 1 when attributes and
 * reparse tag show one that leads elsewhere, a junction, a symbolic link or any other name
 * surrogate, or a reparse point whose tag is not known (0: it may be anything). Other reparse
 * points (a file kept by a cloud or deduplication service, whose name stays where it is) are
 * plain files and folders.
 */
int LeadsElsewhere(DWORD attributes, DWORD reparseTag);

/*
 * LeadsElsewhere for what path names, asked by name: its attributes (GetFileAttributesA) and,
 * for a reparse point, its tag from its folder's listing (FindFirstFileA), 0 when that cannot
 * be read. 0 for a name that is not there. Wine shows a host's symbolic link so by name, but
 * not through a handle opened on it.
 */
int IsNameElsewhere(const char *path);

/*
 * 1 when the object open at handle leads elsewhere (LeadsElsewhere) or cannot be asked;
 * else 0 with its attributes in *attributes.
 */
int IsHandleElsewhere(HANDLE handle, DWORD *attributes);

#endif
