/* Archive times (FILETIME) as the text that manifests and listings show them in. */
#ifndef ARBOLIX_TOOLS_PACKER_ISOTIME_H
#define ARBOLIX_TOOLS_PACKER_ISOTIME_H

#include <string>

#include "archive/archive.h"

/* "YYYY-MM-DDTHH:MM:SSZ" (UTC, from 1601) as a FILETIME; false for anything else. */
bool ParseIsoTime(const std::string &text, ArchiveTime &time);

/* time as "YYYY-MM-DDTHH:MM:SSZ" (whole seconds, rounded down). */
std::string FormatIsoTime(const ArchiveTime &time);

#endif
