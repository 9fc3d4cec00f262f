/*
 * The packer's rules for names in an archive's code page, the same on the build host and in
 * packer.exe (namerules.cpp): which code pages the setup can read names in, what a name's
 * form must not hold, and names compared as Windows compares file names.
 */
#ifndef ARBOLIX_TOOLS_PACKER_NAMERULES_H
#define ARBOLIX_TOOLS_PACKER_NAMERULES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "archive/archive.h"

/*
 * "" when the setup can read names in codePage: every ASCII character is its own byte there,
 * both ways. Else why not, naming the code page (also when it is not known here).
 */
std::string CheckNameCodePage(unsigned codePage);

/* The forms of the superscript digits in codePage (see NameCodePage), for CheckEntryName. */
void ReadNameCodePage(unsigned codePage, NameCodePage &page);

/*
 * "" when form, the bytes of text (UTF-8) in codePage, splits as the setup splits names: byte
 * by byte, every byte below 0x80 an ASCII character. Else why not: a character whose form
 * has two or more bytes, one of them below 0x80 (0x5C, a backslash, in code page 932).
 */
std::string CheckNameForm(const std::string &text, const std::string &form, unsigned codePage);

/*
 * text (UTF-8) as Windows compares file names without regard to case: every UTF-16 unit in
 * the upper case of the file system's table. Two names are the same file when these agree.
 */
std::string FoldNameCase(const std::string &text);

/* The longest name an entry may have: a path's length in Windows. */
#define PACKER_NAME_LIMIT 259u

/*
 * "" when the setup takes name (bytes in codePage) with flags: at most PACKER_NAME_LIMIT
 * characters and sound for CheckEntryName with page. Else the rule it breaks, in words, with
 * the segment that breaks it and, for the length, the limit.
 */
std::string NameRuleBroken(const std::string &name, uint32_t flags, const NameCodePage &page,
                           unsigned codePage);

/*
 * The first clash among the entries' names (UTF-8, in index order, with their flags), as the
 * setup would meet it: a name equal to an earlier one as Windows compares names, or a name
 * of an install-folder entry that is a folder of another one's (Help and Help\x.txt, in
 * either order). "" when none; else first and second are the entries (first < second) and
 * the text says what entry first has, to follow "entry <first> ".
 */
std::string FindNameClash(const std::vector<std::string> &names,
                          const std::vector<uint32_t> &flags, size_t &first, size_t &second);

#endif
