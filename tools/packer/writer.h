/*
 * What the packer adds to the archive's write side (archive/write.h, included for its users):
 * the default of its command line's --zopfli.
 */
#ifndef ARBOLIX_TOOLS_PACKER_WRITER_H
#define ARBOLIX_TOOLS_PACKER_WRITER_H

#include "archive/write.h"

/* The iterations of the packer's --zopfli when it names none. */
#define PACKER_DEFAULT_ZOPFLI_ITERATIONS 15

#endif
