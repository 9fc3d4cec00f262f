/*
 * packer: writes a payload archive from a manifest, or lists an archive.
 *
 *   packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...
 *               [--jobs N] [--zopfli[=ITERATIONS]]
 *   packer list FILE
 *
 * The same inputs give the same bytes: times come from the manifest or one fixed time, and
 * the number of threads changes nothing but the time taken.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/packer/manifest.h"
#include "tools/packer/writer.h"

static const char usageTop[] =
    "Usage:\n"
    "  packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...\n"
    "              [--jobs N]%s\n"
    "  packer list FILE\n"
    "  packer --help\n"
    "\n"
    "pack   writes the archive of the entries that the manifest lists, in its order.\n"
    "       --base: the folder that relative sources are read from (default: the\n"
    "       manifest's folder); --define: the value of ${NAME} in a source; --jobs: the\n"
    "       threads that compress (default: one per processor), which changes nothing\n"
    "       in the archive.\n";

/* only in a build with zopfli, which the Windows build has not */
static const char usageZopfli[] =
    "       --zopfli: also compress each block that zlib shortens with zopfli, in\n"
    "       ITERATIONS rounds (1 to 1000, default %d), and keep the shorter; every zlib\n"
    "       reads it, and it takes about a hundred times as long.\n";

static const char usageRest[] =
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

static void PrintUsage(FILE *stream)
{
    fprintf(stream, usageTop, PackerHasZopfli() ? " [--zopfli[=ITERATIONS]]" : "");
    if (PackerHasZopfli())
        fprintf(stream, usageZopfli, PACKER_DEFAULT_ZOPFLI_ITERATIONS);
    fputs(usageRest, stream);
}

/* A wrong command line: the message, the usage, exit code 2. */
static int Usage(const std::string &message)
{
    fprintf(stderr, "packer: %s\n\n", message.c_str());
    PrintUsage(stderr);
    return 2;
}

/* text as a whole decimal number from low to high; false for anything else */
static bool ParseCount(const std::string &text, long low, long high, long &value)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = strtol(text.c_str(), NULL, 10);
    return value >= low && value <= high;
}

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
    PackOptions options;
    options.threads = std::thread::hardware_concurrency();
    for (int i = 2; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--zopfli" || option.compare(0, 9, "--zopfli=") == 0) {
            if (!PackerHasZopfli())
                return Usage("--zopfli: this build of the packer has no zopfli; use the "
                             "build host's packer");
            long iterations = PACKER_DEFAULT_ZOPFLI_ITERATIONS;
            if (option.size() > 8 && !ParseCount(option.substr(9), 1, 1000, iterations))
                return Usage("--zopfli=ITERATIONS needs a number from 1 to 1000, not " +
                             option.substr(9));
            options.zopfliIterations = (int)iterations;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(option + " needs a value");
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
        } else if (option == "--jobs") {
            long jobs;
            if (!ParseCount(value, 1, 1024, jobs))
                return Usage("--jobs needs a number from 1 to 1024, not " + value);
            options.threads = (unsigned)jobs;
        } else {
            return Usage("unknown option " + option);
        }
    }
    if (manifestPath.empty() || outputPath.empty())
        return Usage("pack needs --manifest and --output");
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
    if (!WriteArchive(packEntries, archive, error, options))
        return Fail(manifestPath + ": " + error);
    if (!WriteBytes(outputPath, archive))
        return Fail("cannot write " + outputPath);
    return 0;
}

static int List(int argc, char **argv)
{
    if (argc != 3) {
        return Usage("list needs one archive");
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
        PrintUsage(stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "pack") == 0)
        return Pack(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "list") == 0)
        return List(argc, argv);
    PrintUsage(stderr);
    return 2;
}
