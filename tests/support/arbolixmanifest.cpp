/* The Arbolix manifest of the source tree, parsed by the packer's own parser. */
#include "tests/support/arbolixmanifest.h"
#include "tests/support/testsupport.h"
#include "tools/packer/filebytes.h"

// Finds the payload folder under the configured source directory, reads its manifest whole and
// hands the text to ParseManifest with the paths of the two built executables as its defines.
std::string ArbolixManifestFolder()
{
    return WindowsPath(ARBOLIX_SOURCE_DIR) + "\\resources\\payload";
}

bool ReadArbolixManifest(std::vector<ManifestEntry> &entries, std::string &error)
{
    std::vector<unsigned char> text;
    if (!ReadFileBytes(ArbolixManifestFolder() + "\\arbolix.manifest", text)) {
        error = "cannot read the manifest";
        return false;
    }
    // A build path of /b/x.exe reaches the parser as Z:\b\x.exe.
    ManifestDefines defines = {{"ARBOLIX_EXE", WindowsPath(ARBOLIX_APP_EXE)},
                               {"UNINSTALL_EXE", WindowsPath(ARBOLIX_UNINSTALL_EXE)}};
    return ParseManifest(std::string(text.begin(), text.end()), defines, entries, error);
}
