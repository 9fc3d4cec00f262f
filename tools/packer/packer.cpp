/*
 * packer: writes a payload archive from a manifest and a setup from its stub; lists,
 * extracts and verifies the payload of an archive or a setup.
 *
 *   packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...
 *               [--jobs N] [--codepage N] [--zopfli[=ITERATIONS]]
 *   packer build --stub STUB (--manifest FILE ... | --archive FILE) --output SETUP
 *   packer list|extract|verify ...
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

#include "tools/packer/disk.h"
#include "tools/packer/manifest.h"
#include "tools/packer/peimage.h"
#include "tools/packer/unpack.h"
#include "tools/packer/writer.h"

static const char usageTop[] =
    "Usage:\n"
    "  packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...\n"
    "              [--jobs N] [--codepage N]%s\n"
    "  packer build --stub STUB (--manifest FILE [pack's options] | --archive FILE)\n"
    "              --output SETUP\n"
    "  packer list [--codepage N] (SETUP|ARCHIVE)\n"
    "  packer extract [--codepage N] (SETUP|ARCHIVE) DIR\n"
    "  packer verify [--codepage N] [--system DIR] (SETUP|ARCHIVE) FOLDER\n"
    "  packer --help\n"
    "\n"
    "pack   writes the archive of the entries that the manifest lists, in its order.\n"
    "       --base: the folder that relative sources are read from (default: the\n"
    "       manifest's folder); --define: the value of ${NAME} in a source; --jobs: the\n"
    "       threads that compress (default: one per processor), which changes nothing\n"
    "       in the archive; --codepage: the code page that the UTF-8 names of the\n"
    "       manifest are stored in (default 1252), which every name must have a form in.\n"
    "build  writes the setup SETUP: the stub ArbolixSetupStub.exe with the archive of\n"
    "       the manifest (or the archive FILE) as its payload resource.\n";

/* only in a build with zopfli, which the Windows build has not */
static const char usageZopfli[] =
    "       --zopfli: also compress each block that zlib shortens with zopfli, in\n"
    "       ITERATIONS rounds (1 to 1000, default %d), and keep the shorter; every zlib\n"
    "       reads it, and it takes about a hundred times as long.\n";

static const char usageRest[] =
    "list   shows the entries of an archive or of a setup's payload: flags, stored and expanded size, stored or\n"
    "       zlib, version, creation, last-access and last-write time (UTC), attributes\n"
    "       and name (in UTF-8, from the code page of --codepage).\n"
    "extract writes every entry with data into DIR, read-only, with its times.\n"
    "verify compares an installed folder with the payload: content, size, read-only,\n"
    "       times; versioned entries by their version; system entries in --system DIR.\n"
    "       Exit code 0 when everything matches, 1 otherwise.\n"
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
    FILE *file = OpenDiskFile(path, "wb");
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

/* What pack and build are told on their command lines. */
struct PackCommand {
    std::string manifest, archive, stub, output, base;
    bool baseGiven = false;
    ManifestDefines defines;
    PackOptions options;
    long codePage = PACKER_DEFAULT_CODEPAGE;
};

/*
 * --codepage N, taken by every command that reads or writes names: -1 when it is one that the
 * setup can read names in, else the exit code after its message.
 */
static int ParseCodePage(const std::string &value, long &codePage)
{
    if (!ParseCount(value, 1, 65535, codePage))
        return Usage("--codepage needs a code page number from 1 to 65535, not " + value);
    std::string why = CheckNameCodePage((unsigned)codePage);
    if (!why.empty())
        return Usage("--codepage " + value + ": " + why);
    return -1;
}

/* Reads the options from argv[first] on; returns -1 when they are right, else the exit code. */
static int ParsePackOptions(int argc, char **argv, int first, bool build, PackCommand &command)
{
    command.options.threads = std::thread::hardware_concurrency();
    for (int i = first; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--zopfli" || option.compare(0, 9, "--zopfli=") == 0) {
            if (!PackerHasZopfli())
                return Usage("--zopfli: this build of the packer has no zopfli; use the "
                             "build host's packer");
            long iterations = PACKER_DEFAULT_ZOPFLI_ITERATIONS;
            if (option.size() > 8 && !ParseCount(option.substr(9), 1, 1000, iterations))
                return Usage("--zopfli=ITERATIONS needs a number from 1 to 1000, not " +
                             option.substr(9));
            command.options.zopfliIterations = (int)iterations;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(option + " needs a value");
        /* paths are UTF-8 inside, as the manifest's are */
        std::string value = ArgumentPath(argv[++i]);
        if (option == "--manifest") {
            command.manifest = value;
        } else if (option == "--output") {
            command.output = value;
        } else if (build && option == "--stub") {
            command.stub = value;
        } else if (build && option == "--archive") {
            command.archive = value;
        } else if (option == "--base") {
            command.base = value;
            command.baseGiven = true;
        } else if (option == "--define") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                fprintf(stderr, "packer: --define needs NAME=PATH, not %s\n", value.c_str());
                return 2;
            }
            command.defines[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (option == "--jobs") {
            long jobs;
            if (!ParseCount(value, 1, 1024, jobs))
                return Usage("--jobs needs a number from 1 to 1024, not " + value);
            command.options.threads = (unsigned)jobs;
        } else if (option == "--codepage") {
            int refused = ParseCodePage(value, command.codePage);
            if (refused >= 0)
                return refused;
        } else {
            return Usage("unknown option " + option);
        }
    }
    if (!command.baseGiven)
        command.base = FolderOf(command.manifest);
    return -1;
}

/* The archive of the command's manifest, in archive; false after its message. */
static bool PackManifest(const PackCommand &command, std::vector<unsigned char> &archive)
{
    std::vector<unsigned char> manifestBytes;
    if (!ReadFileBytes(command.manifest, manifestBytes)) {
        Fail("cannot read " + command.manifest);
        return false;
    }
    std::string text(manifestBytes.begin(), manifestBytes.end());
    std::vector<ManifestEntry> entries;
    std::vector<PackEntry> packEntries;
    std::string error;
    if (!ParseManifest(text, command.defines, entries, error, (unsigned)command.codePage) ||
        !LoadManifestEntries(entries, command.base, packEntries, error)) {
        Fail(command.manifest + ", " + error);
        return false;
    }
    if (!WriteArchive(packEntries, archive, error, command.options)) {
        Fail(command.manifest + ": " + error);
        return false;
    }
    return true;
}

static int Pack(int argc, char **argv)
{
    PackCommand command;
    int exitCode = ParsePackOptions(argc, argv, 2, false, command);
    if (exitCode >= 0)
        return exitCode;
    if (command.manifest.empty() || command.output.empty())
        return Usage("pack needs --manifest and --output");
    std::vector<unsigned char> archive;
    if (!PackManifest(command, archive))
        return 1;
    if (!WriteBytes(command.output, archive))
        return Fail("cannot write " + command.output);
    return 0;
}

static int Build(int argc, char **argv)
{
    PackCommand command;
    int exitCode = ParsePackOptions(argc, argv, 2, true, command);
    if (exitCode >= 0)
        return exitCode;
    if (command.stub.empty() || command.output.empty() ||
        command.manifest.empty() == command.archive.empty())
        return Usage("build needs --stub, --output and one of --manifest and --archive");
    std::vector<unsigned char> stub, archive, setup;
    if (!ReadFileBytes(command.stub, stub))
        return Fail("cannot read " + command.stub);
    if (!command.manifest.empty()) {
        if (!PackManifest(command, archive))
            return 1;
    } else {
        std::vector<ArchiveItem> items;
        std::string error;
        /* told before the archive is read: it may be larger than this machine's memory */
        DiskFile file;
        ReadDiskFile(command.archive, file);
        if (file.exists && file.size > SETUP_ARCHIVE_LIMIT)
            return Fail(command.archive + ": " + ArchiveOverLimitText(file.size));
        if (!ReadFileBytes(command.archive, archive))
            return Fail("cannot read " + command.archive);
        /* a setup carries only what it could install */
        if ((archive.size() >= 2 && archive[0] == 'M' && archive[1] == 'Z') ||
            !ReadArchiveItems(archive, items, error, (unsigned)command.codePage))
            return Fail(command.archive + ": " + (error.empty() ? PACKER_NOT_AN_ARCHIVE : error));
    }
    std::string error = BuildSetupImage(stub, archive, setup);
    if (!error.empty())
        return Fail(command.stub + ": " + error);
    if (!WriteBytes(command.output, setup))
        return Fail("cannot write " + command.output);
    return 0;
}

/* What list, extract and verify are told, and the archive they read. */
struct ReadCommand {
    std::vector<std::string> paths; /* the archive or setup first */
    long codePage = PACKER_DEFAULT_CODEPAGE;
    std::string systemFolder;
    std::vector<unsigned char> archive;
    std::vector<ArchiveItem> items;
};

/*
 * The arguments of list, extract and verify (--codepage, and --system where `system`, then
 * `count` paths) and the archive of the first path (an archive or a setup). Returns -1 when
 * both are right, else the exit code after its message.
 */
static int ReadArchiveCommand(int argc, char **argv, const char *what, size_t count,
                              bool system, ReadCommand &command)
{
    for (int i = 2; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--codepage" && i + 1 < argc) {
            int refused = ParseCodePage(argv[++i], command.codePage);
            if (refused >= 0)
                return refused;
        } else if (system && argument == "--system" && i + 1 < argc) {
            command.systemFolder = ArgumentPath(argv[++i]);
        } else if (argument.compare(0, 2, "--") == 0) {
            return Usage("unknown option " + argument);
        } else {
            command.paths.push_back(ArgumentPath(argument.c_str()));
        }
    }
    if (command.paths.size() != count)
        return Usage(what);
    const std::string &path = command.paths[0];
    std::vector<unsigned char> file;
    std::string error;
    if (!ReadFileBytes(path, file))
        return Fail("cannot read " + path);
    if (!ReadArchiveOfFile(file, command.archive, command.items, error,
                           (unsigned)command.codePage))
        return Fail(path + ": " + error);
    return -1;
}

static int List(int argc, char **argv)
{
    ReadCommand command;
    int exitCode = ReadArchiveCommand(argc, argv, "list needs one archive or setup", 1, false,
                                      command);
    if (exitCode >= 0)
        return exitCode;
    std::string listing, error;
    if (!ListArchive(command.archive, listing, error, (unsigned)command.codePage))
        return Fail(command.paths[0] + ": " + error);
    fputs(listing.c_str(), stdout);
    return 0;
}

static int Extract(int argc, char **argv)
{
    ReadCommand command;
    int exitCode = ReadArchiveCommand(argc, argv, "extract needs an archive or setup and a folder",
                                      2, false, command);
    if (exitCode >= 0)
        return exitCode;
    std::string report;
    int failures = ExtractArchive(command.archive, command.items, command.paths[1],
                                  (unsigned)command.codePage, report);
    fputs(report.c_str(), failures ? stderr : stdout);
    return failures ? 1 : 0;
}

static int Verify(int argc, char **argv)
{
    ReadCommand command;
    int exitCode = ReadArchiveCommand(argc, argv,
                                      "verify needs an archive or setup and an installed folder",
                                      2, true, command);
    if (exitCode >= 0)
        return exitCode;
    std::string report;
    int problems = VerifyArchive(command.archive, command.items, command.paths[1],
                                 command.systemFolder, (unsigned)command.codePage, report);
    fputs(report.c_str(), stdout);
    return problems ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "pack") == 0)
        return Pack(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "build") == 0)
        return Build(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "list") == 0)
        return List(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "extract") == 0)
        return Extract(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "verify") == 0)
        return Verify(argc, argv);
    PrintUsage(stderr);
    return 2;
}
