/* The Arbolix payload's manifest as the packer reads it, for the tests that check its entries. */
#ifndef ARBOLIX_TESTS_SUPPORT_ARBOLIXMANIFEST_H
#define ARBOLIX_TESTS_SUPPORT_ARBOLIXMANIFEST_H

#include <string>
#include <vector>

#include "tools/packer/manifest.h"

/* resources/payload of the source tree, where the manifest and its sources are, as Wine sees it. */
std::string ArbolixManifestFolder();

/*
 * The entries of resources/payload/arbolix.manifest with this build's Arbolix.exe and
 * Uninstall.exe for its two defines; false with a message when it cannot be read or parsed.
 */
bool ReadArbolixManifest(std::vector<ManifestEntry> &entries, std::string &error);

#endif
