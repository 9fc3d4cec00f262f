/*
 * packer: writes a payload archive from a manifest, or lists an archive.
 *
 *   packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...
 *   packer list FILE
 *
 * The same inputs give the same bytes: times come from the manifest or one fixed time.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tools/packer/manifest.h"
#include "tools/packer/writer.h"

static const char usage[] =
    "Usage:\n"
    "  packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...\n"
    "  packer list FILE\n"
    "  packer --help\n"
    "\n"
    "pack   writes the archive of the entries that the manifest lists, in its order.\n"
    "       --base: the folder that relative sources are read from (default: the\n"
    "       manifest's folder); --define: the value of ${NAME} in a source.\n"
    "list   shows the entries of an archive: flags, stored and expanded size, stored or\n"
    "       zlib, version, creation, last-access and last-write time (UTC), attributes\n"
    "       and name.\n"
    "\n"
    "A manifest line (blank lines and lines starting with '#' are skipped):\n"
    "  flags | name | source | version | times | attributes\n"
    "  flags       logged, system, versioned or a number, separated by commas\n"
    "  name        the stored name, with backslashes (Help\\index.html)\n"
    "  source      a file, relative to --base; ${NAME} from --define; - for no data\n"
    "  version     a.b.c.d, required with versioned and refused without it\n"
    "  times       YYYY-MM-DDTHH:MM:SSZ for all three, or creation,access,write\n"
    "              (default " PACKER_DEFAULT_TIME ")\n"
    "  attributes  a number (default 0x20)\n";

static bool WriteBytes(const std::string &path, const std::vector<unsigned char> &data)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = fclose(file) == 0 && ok;
    if (!ok)
        remove(path.c_str());
    return ok;
}

/* The folder of path (without its last separator), or "." when it names none. */
static std::string FolderOf(const std::string &path)
{
    size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

static int Fail(const std::string &message)
{
    fprintf(stderr, "packer: %s\n", message.c_str());
    return 1;
}

static int Pack(int argc, char **argv)
{
    std::string manifestPath, outputPath, base;
    bool baseGiven = false;
    ManifestDefines defines;
    for (int i = 2; i < argc; i++) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "packer: %s needs a value\n\n%s", option.c_str(), usage);
            return 2;
        }
        std::string value = argv[++i];
        if (option == "--manifest") {
            manifestPath = value;
        } else if (option == "--output") {
            outputPath = value;
        } else if (option == "--base") {
            base = value;
            baseGiven = true;
        } else if (option == "--define") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                fprintf(stderr, "packer: --define needs NAME=PATH, not %s\n", value.c_str());
                return 2;
            }
            defines[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            fprintf(stderr, "packer: unknown option %s\n\n%s", option.c_str(), usage);
            return 2;
        }
    }
    if (manifestPath.empty() || outputPath.empty()) {
        fprintf(stderr, "packer: pack needs --manifest and --output\n\n%s", usage);
        return 2;
    }
    if (!baseGiven)
        base = FolderOf(manifestPath);

    std::vector<unsigned char> manifestBytes;
    if (!ReadFileBytes(manifestPath, manifestBytes))
        return Fail("cannot read " + manifestPath);
    std::string text(manifestBytes.begin(), manifestBytes.end());
    std::vector<ManifestEntry> entries;
    std::vector<PackEntry> packEntries;
    std::vector<unsigned char> archive;
    std::string error;
    if (!ParseManifest(text, defines, entries, error) ||
        !LoadManifestEntries(entries, base, packEntries, error))
        return Fail(manifestPath + ", " + error);
    if (!WriteArchive(packEntries, archive, error))
        return Fail(manifestPath + ": " + error);
    if (!WriteBytes(outputPath, archive))
        return Fail("cannot write " + outputPath);
    return 0;
}

static int List(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "packer: list needs one archive\n\n%s", usage);
        return 2;
    }
    std::string path = argv[2];
    std::vector<unsigned char> archive;
    std::string listing, error;
    if (!ReadFileBytes(path, archive))
        return Fail("cannot read " + path);
    if (!ListArchive(archive, listing, error))
        return Fail(path + ": " + error);
    fputs(listing.c_str(), stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "pack") == 0)
        return Pack(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "list") == 0)
        return List(argc, argv);
    fputs(usage, stderr);
    return 2;
}
