/*
 * packer: writes a payload archive from a manifest and a setup from its stub; lists,
 * extracts and verifies the payload of an archive or a setup.
 *
 *   packer pack --manifest FILE --output FILE [--base DIR] [--define NAME=PATH]...
 *               [--jobs N] [--codepage N] [--zopfli[=ITERATIONS]]
 *   packer build --stub STUB (--manifest FILE ... | --archive FILE) --output SETUP
 *   packer list|extract|verify ...       (packer help CMD: each command's usage)
 *   packer --version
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

#include "archive/write.h"
#include "core/identity.h"
#include "tools/packer/disk.h"
#include "tools/packer/filebytes.h"
#include "tools/packer/listing.h"
#include "tools/packer/manifest.h"
#include "tools/packer/namerules.h"
#include "tools/packer/peimage.h"
#include "tools/packer/unpack.h"

/* The iterations of --zopfli when it names none. */
#define PACKER_DEFAULT_ZOPFLI_ITERATIONS 15

/* Each command's usage, as `packer help CMD` prints it; the lines stay within 80 columns. */
static const char usagePack[] =
    "packer pack --manifest FILE --output FILE [OPTION]...\n"
    "  Writes the payload archive of the entries that the manifest lists, in order.\n"
    "  --manifest FILE      the manifest (UTF-8; its lines: packer help manifest)\n"
    "  --output FILE        the archive to write\n"
    "  --base DIR           the folder of relative sources (default: the manifest's)\n"
    "  --define NAME=PATH   the value of ${NAME} in a source; give absolute paths\n"
    "  --jobs N             threads that compress (default: one per processor);\n"
    "                       changes nothing in the archive\n"
    "  --codepage N         the code page that the names are stored in (default\n"
    "                       1252); every name must have a form in it\n";

/* only in a build with zopfli, which the Windows build has not */
static const char usageZopfli[] =
    "  --zopfli[=ITERATIONS]\n"
    "                       also compress each block that zlib shortens with zopfli,\n"
    "                       in ITERATIONS rounds (1 to 1000, default %d), and keep\n"
    "                       the shorter; every zlib reads it; about 100 times slower\n";

static const char usageBuild[] =
    "packer build --stub STUB --output SETUP --manifest FILE [pack's OPTION]...\n"
    "packer build --stub STUB --output SETUP --archive FILE\n"
    "  Writes the setup SETUP: the unsigned stub ArbolixSetupStub.exe with the\n"
    "  archive of the manifest, or the archive FILE, as its payload. Sign SETUP\n"
    "  after it, never the stub.\n"
    "  --stub STUB          the stub, ArbolixSetupStub.exe\n"
    "  --output SETUP       the setup to write\n"
    "  --manifest FILE      the manifest, packed with pack's options (help pack)\n"
    "  --archive FILE       an archive that packer pack wrote\n";

static const char usageList[] =
    "packer list [--codepage N] SETUP|ARCHIVE\n"
    "  Shows the entries of an archive or of a setup's payload, checked as the\n"
    "  setup checks them: flags, stored and expanded size, stored or zlib, version,\n"
    "  creation, last-access and last-write time (UTC), attributes and name.\n"
    "  --codepage N         the code page of the names (default 1252)\n";

static const char usageExtract[] =
    "packer extract [--codepage N] [--overwrite] SETUP|ARCHIVE DIR\n"
    "  Writes into DIR what the setup installs, read-only, with its times; an entry\n"
    "  without data becomes an empty file, a system entry without data is skipped.\n"
    "  Nothing is written through a link. A file that is there already stops it\n"
    "  before anything is written, unless --overwrite is given.\n"
    "  --codepage N         the code page of the names (default 1252)\n"
    "  --overwrite          replace the files that are there already\n";

static const char usageVerify[] =
    "packer verify [--codepage N] [--system DIR] SETUP|ARCHIVE FOLDER\n"
    "  Compares an installed folder with the payload: content, size, read-only,\n"
    "  times; versioned entries by their version. Exit code 1 on a difference.\n"
    "  --codepage N         the code page of the names (default 1252)\n"
    "  --system DIR         compare the system entries with the files in DIR\n"
    "                       (default: skip them)\n";

static const char usageHelp[] =
    "packer help [COMMAND], packer --help, packer COMMAND --help\n"
    "  Shows this help, or one command's (COMMAND: a command or manifest).\n"
    "packer --version\n"
    "  Shows the packer's version.\n";

static const char usageManifest[] =
    "A manifest line (blank lines and lines starting with '#' are skipped):\n"
    "  flags | name | source | version | times | attributes\n"
    "  flags       logged, system, versioned or a number, separated by commas\n"
    "  name        the stored name, with backslashes (Help\\index.html)\n"
    "  source      a file, relative to --base; ${NAME} from --define; - for no data\n"
    "  version     a.b.c.d, required with versioned and refused without it\n"
    "  times       YYYY-MM-DDTHH:MM:SSZ for all three, or creation,access,write\n"
    "              (default " PACKER_DEFAULT_TIME ")\n"
    "  attributes  a number (default 0x20)\n"
    "A name is a relative path of at most 259 characters of the code page, unique\n"
    "without regard to case, without control characters, drive, leading '\\', '.',\n"
    "'..' or empty segments, device names (con, lpt1.txt, ...), segments ending in\n"
    "a dot or a blank, or any of < > : \" / | ? *. A system entry's is a file name.\n"
    "No name is a folder of another's (Help beside Help\\index.html).\n";

static const char usageEnd[] =
    "A product payload holds " APPLICATION_FILE_NAME " and " UNINSTALL_FILE_NAME
    " at the top of the install\n"
    "folder: the setup starts \"" APPLICATION_FILE_NAME "\" once with \"" FIRST_RUN_SWITCH
    "\" and registers\n"
    "\"" UNINSTALL_FILE_NAME "\" as the uninstall command; pack and build warn when one\n"
    "is missing.\n"
    "\n"
    "Exit codes: 0 done; 1 an error, or for verify a difference; 2 a wrong command\n"
    "line. The commands, the manifest and a walkthrough: docs/packer.md.\n";

/*
 * The options that set commands apart (pack and build take pack's own besides: --manifest,
 * --output, --base, --define, --jobs and --zopfli).
 */
enum CommandOptions {
    TAKES_CODEPAGE = 1,
    TAKES_SETUP_INPUTS = 2, /* --stub and --archive */
    TAKES_SYSTEM = 4,
    TAKES_OVERWRITE = 8
};

struct PackerCommand;
typedef int (*CommandRunner)(const PackerCommand &which, int argc, char **argv);

/* One command: its name, its usage (help CMD), the options it takes and what runs it. */
struct PackerCommand {
    const char *name;
    const char *usage;
    unsigned options; /* of CommandOptions */
    CommandRunner run; /* NULL for a topic of the help that is no command (manifest) */
};

static int Pack(const PackerCommand &which, int argc, char **argv);
static int Build(const PackerCommand &which, int argc, char **argv);
static int List(const PackerCommand &which, int argc, char **argv);
static int Extract(const PackerCommand &which, int argc, char **argv);
static int Verify(const PackerCommand &which, int argc, char **argv);
static int Help(const PackerCommand &which, int argc, char **argv);

/* Every command in the order of the whole help, the manifest's lines after them. */
static const PackerCommand commands[] = {
    {"pack", usagePack, TAKES_CODEPAGE, Pack},
    {"build", usageBuild, TAKES_CODEPAGE | TAKES_SETUP_INPUTS, Build},
    {"list", usageList, TAKES_CODEPAGE, List},
    {"extract", usageExtract, TAKES_CODEPAGE | TAKES_OVERWRITE, Extract},
    {"verify", usageVerify, TAKES_CODEPAGE | TAKES_SYSTEM, Verify},
    {"help", usageHelp, 0, Help},
    {"manifest", usageManifest, 0, NULL},
};

/* The command (or help topic) of that name, NULL for none. */
static const PackerCommand *FindCommand(const char *name)
{
    for (const PackerCommand &command : commands) {
        if (strcmp(name, command.name) == 0)
            return &command;
    }
    return NULL;
}

/* One command's usage (pack's with zopfli where this build has it). */
static void PrintCommandUsage(FILE *stream, const PackerCommand &command)
{
    fputs(command.usage, stream);
    if (command.run == Pack && PackerHasZopfli())
        fprintf(stream, usageZopfli, PACKER_DEFAULT_ZOPFLI_ITERATIONS);
}

/* The whole help: every command with its options, the manifest, the payload, exit codes. */
static void PrintUsage(FILE *stream)
{
    fputs("Usage: packer COMMAND [OPTION]... [ARGUMENT]...\n\n", stream);
    for (const PackerCommand &command : commands) {
        PrintCommandUsage(stream, command);
        fputs("\n", stream);
    }
    fputs(usageEnd, stream);
}

/* A wrong command line: the message, the usage (the command's, or all of it), exit code 2. */
static int Usage(const std::string &message, const PackerCommand *command = NULL)
{
    fprintf(stderr, "packer: %s\n\n", message.c_str());
    if (command) {
        PrintCommandUsage(stderr, *command);
        fputs("\npacker --help shows every command and the exit codes.\n", stderr);
    } else {
        PrintUsage(stderr);
    }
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
static int ParseCodePage(const std::string &value, long &codePage, const PackerCommand &which)
{
    if (!ParseCount(value, 1, 65535, codePage))
        return Usage("--codepage needs a code page number from 1 to 65535, not " + value,
                     &which);
    std::string why = CheckNameCodePage((unsigned)codePage);
    if (!why.empty())
        return Usage("--codepage " + value + ": " + why, &which);
    return -1;
}

/*
 * Reads the options of pack or build (which) from argv[first] on; returns -1 when they are
 * right, else the exit code.
 */
static int ParsePackOptions(int argc, char **argv, int first, const PackerCommand &which,
                            PackCommand &command)
{
    bool inputs = (which.options & TAKES_SETUP_INPUTS) != 0;
    bool codePage = (which.options & TAKES_CODEPAGE) != 0;
    command.options.threads = std::thread::hardware_concurrency();
    for (int i = first; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--zopfli" || option.compare(0, 9, "--zopfli=") == 0) {
            if (!PackerHasZopfli())
                return Usage("--zopfli: this build of the packer has no zopfli; use the "
                             "build host's packer", &which);
            long iterations = PACKER_DEFAULT_ZOPFLI_ITERATIONS;
            if (option.size() > 8 && !ParseCount(option.substr(9), 1, 1000, iterations))
                return Usage("--zopfli=ITERATIONS needs a number from 1 to 1000, not " +
                             option.substr(9), &which);
            command.options.zopfliIterations = (int)iterations;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(option + " needs a value", &which);
        /* paths are UTF-8 inside, as the manifest's are */
        std::string value = ArgumentPath(argv[++i]);
        if (option == "--manifest") {
            command.manifest = value;
        } else if (option == "--output") {
            command.output = value;
        } else if (inputs && option == "--stub") {
            command.stub = value;
        } else if (inputs && option == "--archive") {
            command.archive = value;
        } else if (option == "--base") {
            command.base = value;
            command.baseGiven = true;
        } else if (option == "--define") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return Usage("--define needs NAME=PATH, not " + value, &which);
            command.defines[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (option == "--jobs") {
            long jobs;
            if (!ParseCount(value, 1, 1024, jobs))
                return Usage("--jobs needs a number from 1 to 1024, not " + value, &which);
            command.options.threads = (unsigned)jobs;
        } else if (codePage && option == "--codepage") {
            int refused = ParseCodePage(value, command.codePage, which);
            if (refused >= 0)
                return refused;
        } else {
            return Usage("unknown option " + option, &which);
        }
    }
    if (!command.baseGiven)
        command.base = FolderOf(command.manifest);
    return -1;
}

/* a and b the same but for the case of ASCII letters, as Windows compares file names */
static bool SameNameWithoutCase(const std::string &a, const char *b)
{
    size_t length = strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

/*
 * A warning on stderr for each program that the setup starts or registers from the top of the
 * install folder and that the manifest lacks: a product payload needs both, a test archive
 * may go without.
 */
static void WarnOfMissingPrograms(const std::string &manifest,
                                  const std::vector<ManifestEntry> &entries)
{
    static const char *const programs[] = {APPLICATION_FILE_NAME, UNINSTALL_FILE_NAME};
    static const char *const uses[] = {"starts it once with \"" FIRST_RUN_SWITCH "\"",
                                       "registers it as the uninstall command"};
    for (size_t i = 0; i < 2; i++) {
        bool found = false;
        for (const ManifestEntry &entry : entries)
            found = found || (!(entry.record.flags & ENTRY_SYSTEM) &&
                              SameNameWithoutCase(entry.name, programs[i]));
        if (!found)
            fprintf(stderr,
                    "packer: warning: %s has no %s at the top of the install folder; the "
                    "setup %s\n",
                    manifest.c_str(), programs[i], uses[i]);
    }
}

/* The archive of the command's manifest, in archive; false after its message. */
static bool PackManifest(const PackCommand &command, std::vector<unsigned char> &archive)
{
    std::vector<unsigned char> manifestBytes;
    std::string reason = ReadFileBytesWhy(command.manifest, manifestBytes);
    if (!reason.empty()) {
        Fail("cannot read " + command.manifest + ": " + reason);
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
    WarnOfMissingPrograms(command.manifest, entries);
    if (!WriteArchive(packEntries, archive, error, command.options)) {
        Fail(command.manifest + ": " + error);
        return false;
    }
    return true;
}

static int Pack(const PackerCommand &which, int argc, char **argv)
{
    PackCommand command;
    int exitCode = ParsePackOptions(argc, argv, 2, which, command);
    if (exitCode >= 0)
        return exitCode;
    if (command.manifest.empty() || command.output.empty())
        return Usage("pack needs --manifest and --output", &which);
    std::vector<unsigned char> archive;
    if (!PackManifest(command, archive))
        return 1;
    if (!WriteBytes(command.output, archive))
        return Fail("cannot write " + command.output + ": " + SystemErrorText());
    return 0;
}

static int Build(const PackerCommand &which, int argc, char **argv)
{
    PackCommand command;
    int exitCode = ParsePackOptions(argc, argv, 2, which, command);
    if (exitCode >= 0)
        return exitCode;
    if (command.stub.empty() || command.output.empty() ||
        command.manifest.empty() == command.archive.empty())
        return Usage("build needs --stub, --output and one of --manifest and --archive",
                     &which);
    std::vector<unsigned char> stub, archive, setup;
    std::string reason = ReadFileBytesWhy(command.stub, stub);
    if (!reason.empty())
        return Fail("cannot read " + command.stub + ": " + reason);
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
        reason = ReadFileBytesWhy(command.archive, archive);
        if (!reason.empty())
            return Fail("cannot read " + command.archive + ": " + reason);
        /* a setup carries only what it could install */
        if ((archive.size() >= 2 && archive[0] == 'M' && archive[1] == 'Z') ||
            !ReadArchiveItems(archive, items, error, (unsigned)command.codePage))
            return Fail(command.archive + ": " + (error.empty() ? PACKER_NOT_AN_ARCHIVE : error));
    }
    std::string error = BuildSetupImage(stub, archive, setup);
    if (!error.empty())
        return Fail(command.stub + ": " + error);
    if (!WriteBytes(command.output, setup))
        return Fail("cannot write " + command.output + ": " + SystemErrorText());
    return 0;
}

/* What list, extract and verify are told, and the archive they read. */
struct ReadCommand {
    std::vector<std::string> paths; /* the archive or setup first */
    long codePage = PACKER_DEFAULT_CODEPAGE;
    std::string systemFolder;
    bool overwrite = false;
    std::vector<unsigned char> archive;
    std::vector<ArchiveItem> items;
};

/*
 * The arguments of list, extract and verify (which: the command; the options it takes, then
 * `count` paths, `what` telling which) and the archive of the first path (an archive or a
 * setup). Returns -1 when both are right, else the exit code after its message.
 */
static int ReadArchiveCommand(int argc, char **argv, const PackerCommand &which,
                              const char *what, size_t count, ReadCommand &command)
{
    bool codePage = (which.options & TAKES_CODEPAGE) != 0;
    bool system = (which.options & TAKES_SYSTEM) != 0;
    bool overwrite = (which.options & TAKES_OVERWRITE) != 0;
    for (int i = 2; i < argc; i++) {
        std::string argument = argv[i];
        if ((codePage && argument == "--codepage") || (system && argument == "--system")) {
            if (i + 1 >= argc)
                return Usage(argument + " needs a value", &which);
            std::string value = argv[++i];
            if (argument == "--system") {
                command.systemFolder = ArgumentPath(value.c_str());
            } else {
                int refused = ParseCodePage(value, command.codePage, which);
                if (refused >= 0)
                    return refused;
            }
        } else if (overwrite && argument == "--overwrite") {
            command.overwrite = true;
        } else if (argument.compare(0, 2, "--") == 0) {
            return Usage("unknown option " + argument, &which);
        } else {
            command.paths.push_back(ArgumentPath(argument.c_str()));
        }
    }
    if (command.paths.size() != count)
        return Usage(what, &which);
    const std::string &path = command.paths[0];
    std::vector<unsigned char> file;
    std::string error = ReadFileBytesWhy(path, file);
    if (!error.empty())
        return Fail("cannot read " + path + ": " + error);
    if (!ReadArchiveOfFile(file, command.archive, command.items, error,
                           (unsigned)command.codePage))
        return Fail(path + ": " + error);
    return -1;
}

static int List(const PackerCommand &which, int argc, char **argv)
{
    ReadCommand command;
    int exitCode =
        ReadArchiveCommand(argc, argv, which, "list needs one archive or setup", 1, command);
    if (exitCode >= 0)
        return exitCode;
    std::string listing, error;
    if (!ListArchive(command.archive, listing, error, (unsigned)command.codePage))
        return Fail(command.paths[0] + ": " + error);
    fputs(listing.c_str(), stdout);
    return 0;
}

static int Extract(const PackerCommand &which, int argc, char **argv)
{
    ReadCommand command;
    int exitCode = ReadArchiveCommand(argc, argv, which,
                                      "extract needs an archive or setup and a folder", 2, command);
    if (exitCode >= 0)
        return exitCode;
    std::string report;
    int failures = ExtractArchive(command.archive, command.items, command.paths[1],
                                  (unsigned)command.codePage, command.overwrite, report);
    if (failures)
        fprintf(stderr, "packer: ");
    fputs(report.c_str(), failures ? stderr : stdout);
    return failures ? 1 : 0;
}

static int Verify(const PackerCommand &which, int argc, char **argv)
{
    ReadCommand command;
    int exitCode = ReadArchiveCommand(argc, argv, which,
                                      "verify needs an archive or setup and an installed folder",
                                      2, command);
    if (exitCode >= 0)
        return exitCode;
    /* a folder that is not there is named, not counted as every file missing */
    DiskPathKind kind = KindOfDiskPath(command.paths[1]);
    if (kind == DISK_NOTHING)
        return Fail(command.paths[1] + ": no such folder");
    if (kind == DISK_FILE)
        return Fail(command.paths[1] + ": a file, not a folder");
    std::string report;
    int problems = VerifyArchive(command.archive, command.items, command.paths[1],
                                 command.systemFolder, (unsigned)command.codePage, report);
    fputs(report.c_str(), stdout);
    return problems ? 1 : 0;
}

static bool IsHelpOption(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

/* packer help [COMMAND]: all of the help, or one command's; exit code 0, or 2 for no command */
static int Help(const PackerCommand &which, int argc, char **argv)
{
    if (argc == 2) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc > 3)
        return Usage("help takes one command at most", &which);
    if (IsHelpOption(argv[2])) {
        PrintCommandUsage(stdout, which);
        return 0;
    }
    const PackerCommand *topic = FindCommand(argv[2]);
    if (!topic)
        return Usage(std::string("unknown command ") + argv[2]);
    PrintCommandUsage(stdout, *topic);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage("no command given");
    /* --help alone: all of the help, as help without a command */
    if (IsHelpOption(argv[1]))
        return Help(*FindCommand("help"), 2, argv);
    if (strcmp(argv[1], "--version") == 0 && argc == 2) {
        printf("packer " PRODUCT_VERSION " (" PRODUCT_TITLE ")\n");
        return 0;
    }
    const PackerCommand *command = FindCommand(argv[1]);
    if (!command || !command->run)
        return Usage(std::string("unknown command ") + argv[1]);
    /* CMD --help anywhere on its line: that command's usage alone */
    for (int i = 2; i < argc && command->run != Help; i++) {
        if (IsHelpOption(argv[i])) {
            PrintCommandUsage(stdout, *command);
            return 0;
        }
    }
    return command->run(*command, argc, argv);
}
