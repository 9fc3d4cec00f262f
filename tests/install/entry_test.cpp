/* Entry installation against the real file system: files, attributes, times, log, questions. */
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "install/payload.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "tests/archive/archivetest.h"
#include "tests/support/testsupport.h"
#include "tools/packer/peimage.h"

namespace {

const char inUse[] = ENTRY_IN_USE_REASON;
const char diskSpace[] = ENTRY_DISK_SPACE_REASON;

/* An install folder, an open log and a real status line, as an install run has them. */
class EntryTest : public SetupStateTest {
protected:
    EntryTest() : SetupStateTest("entry") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupStateTest::SetUp());
        folder = sandbox + "\\Arbolix";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        strcpy(setupState.installFolder, folder.c_str());
        logPath = sandbox + "\\Uninstall.cfg";
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_TRUE(setupState.log != NULL);
    }

    void TearDown() override
    {
        DisarmAllocations();
        if (setupState.statusLine)
            DestroyWindow(setupState.statusLine);
        SetupStateTest::TearDown();
    }

    /* The log's lines so far, as the text stream wrote them. */
    std::string LogText()
    {
        fflush(setupState.log);
        std::string bytes = ReadWholeFile(logPath);
        std::string text;
        for (size_t i = 0; i < bytes.size(); i++)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
                text += bytes[i];
        return text;
    }

    /* A real status control, as the progress dialog has (only where a test reads it). */
    void MakeStatusLine()
    {
        setupState.statusLine = CreateWindowA("STATIC", "Creating uninstall file...", WS_POPUP,
                                              0, 0, 400, 20, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(setupState.statusLine != NULL);
    }

    std::string StatusText()
    {
        char text[400];
        memset(text, '#', sizeof text);
        GetWindowTextA(setupState.statusLine, text, sizeof text);
        return text;
    }

    /* An empty install folder and a new log, for the next run of a table's loop. */
    void FreshRun()
    {
        RemoveTree(folder);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        fclose(setupState.log);
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_TRUE(setupState.log != NULL);
    }

    int Install(const std::vector<PackEntry> &entries)
    {
        Bytes archive;
        std::string error;
        EXPECT_TRUE(WriteArchive(entries, archive, error)) << error;
        return InstallArchive(archive.data(), (uint32_t)archive.size());
    }

    std::string folder;
    std::string logPath;
};

uint64_t Ticks(const FILETIME &time)
{
    return (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

uint64_t Ticks(const ArchiveTime &time)
{
    return (uint64_t)time.high << 32 | time.low;
}

/* Text that zlib shortens, different all the way through: numbered lines. */
std::string NumberedLines(size_t length, const char *tag)
{
    std::string text;
    text.reserve(length + 64);
    char line[64];
    for (unsigned i = 0; text.size() < length; i++) {
        snprintf(line, sizeof line, "%s line %u\r\n", tag, i);
        text += line;
    }
    text.resize(length);
    return text;
}

Bytes Deflated(const std::string &text)
{
    uLongf length = compressBound((uLong)text.size());
    Bytes stream(length);
    EXPECT_EQ(compress2(stream.data(), &length, (const Bytef *)text.data(), (uLong)text.size(),
                        6),
              Z_OK);
    stream.resize(length);
    return stream;
}

/* Puts archive as the payload resource into the program at path, and check beside it when given. */
bool PutPayload(const std::string &path, const Bytes &archive, const Bytes *check)
{
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!update)
        return false;
    BOOL put = UpdateResourceA(update, PAYLOAD_RESOURCE_TYPE, PAYLOAD_RESOURCE_NAME,
                               PAYLOAD_RESOURCE_LANGUAGE, (void *)archive.data(),
                               (DWORD)archive.size());
    if (put && check)
        put = UpdateResourceA(update, PAYLOAD_RESOURCE_TYPE, SETUP_CHECK_RESOURCE_NAME,
                              PAYLOAD_RESOURCE_LANGUAGE, (void *)check->data(),
                              (DWORD)check->size());
    return EndUpdateResourceA(update, !put) && put;
}

/*
 * A copy of the fixture library at path with a payload resource, loaded as a program (the
 * check reads its module's file); NULL when it cannot be made. With sealed the copy carries
 * *sealed and is sealed with its setup check as the packer's last step does; then, as a
 * download damaged after the build, archive (when it is another) and checkAfter (when given)
 * take the places of the archive and of the check. Without sealed it carries archive alone.
 */
HMODULE ModuleWithPayload(const std::string &path, const Bytes &archive, const Bytes *sealed,
                          const Bytes *checkAfter = NULL)
{
    EXPECT_TRUE(CopyFileA((TestProgramFolder() + "\\versionfixture.dll").c_str(), path.c_str(),
                          FALSE));
    const Bytes place(SETUP_CHECK_SIZE);
    if (!PutPayload(path, sealed ? *sealed : archive, sealed ? &place : NULL))
        return NULL;
    if (sealed) {
        std::string file = ReadWholeFile(path);
        Bytes bytes(file.begin(), file.end());
        if (!SealSetupImage(bytes).empty() ||
            !WriteWholeFile(path, std::string(bytes.begin(), bytes.end())))
            return NULL;
        if ((&archive != sealed || checkAfter) && !PutPayload(path, archive, checkAfter))
            return NULL;
    }
    return LoadLibraryA(path.c_str());
}

/* The installed file as a user finds it: its bytes, read-only, and the recorded times. */
void ExpectInstalled(const std::string &path, const PackEntry &entry)
{
    SCOPED_TRACE(path);
    /* the times first: reading the bytes may move the last-access time */
    WIN32_FILE_ATTRIBUTE_DATA data;
    memset(&data, 0xCC, sizeof data);
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) << data.dwFileAttributes;
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), Ticks(entry.record.lastWriteTime));
    EXPECT_EQ(Ticks(data.ftLastAccessTime), Ticks(entry.record.lastAccessTime));
    /* Wine keeps no creation time and gives the last-write time instead */
    uint64_t creation = Ticks(data.ftCreationTime);
    if (creation != Ticks(entry.record.lastWriteTime)) {
        EXPECT_EQ(creation, Ticks(entry.record.creationTime));
    }
    EXPECT_EQ(ReadWholeFile(path), std::string(entry.data.begin(), entry.data.end()));
}

TEST_F(EntryTest, EveryEntryInstalledAsTheUserFindsIt)
{
    MakeStatusLine();
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "Arbolix.exe", "MZ" + std::string(5000, '\x90')),
        MakePackEntry(ENTRY_LOGGED, "Help\\index.html", "<html>Arbolix 1.60</html>"),
        MakePackEntry(ENTRY_LOGGED, "Help\\Topics\\tree.gif", NoiseText(61, 3)),
        MakePackEntry(ENTRY_LOGGED, "Help\\Topics\\empty.abx", ""),
        MakePackEntry(ENTRY_LOGGED, "Help\\faq.html", std::string(300, 'q')),
        /* bits without meaning: installed like an entry with no flag, not logged */
        MakePackEntry(0x100, "Help\\unlogged.txt", "plain"),
    };
    entries[1].record.attributes = 0;
    entries[2].record.attributes = 0x80;
    entries[4].record.lastWriteTime = ArchiveTime{0, 0x01D00000};
    ScriptPrompts({});
    EXPECT_EQ(Install(entries), 1);
    EXPECT_EQ(PromptCalls().size(), 0u);
    for (const PackEntry &entry : entries)
        ExpectInstalled(folder + "\\" + entry.name, entry);
    /* only the deepest new folder of an entry is recorded; the upper one is then there */
    EXPECT_EQ(LogText(), "f" + folder + "\\Arbolix.exe\n"
                         "d" + folder + "\\Help\n"
                         "f" + folder + "\\Help\\index.html\n"
                         "d" + folder + "\\Help\\Topics\n"
                         "f" + folder + "\\Help\\Topics\\tree.gif\n"
                         "f" + folder + "\\Help\\Topics\\empty.abx\n"
                         "f" + folder + "\\Help\\faq.html\n");
    EXPECT_EQ(StatusText(), ProgressText("Help\\unlogged.txt"));
}

TEST_F(EntryTest, TwoNewFoldersOnlyTheDeepestRecorded)
{
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "Help\\Topics\\first.html", "1"),
        MakePackEntry(ENTRY_LOGGED, "Help\\upper.html", "2"),
    };
    EXPECT_EQ(Install(entries), 1);
    EXPECT_TRUE(PathExists(folder + "\\Help\\Topics\\first.html"));
    EXPECT_EQ(LogText(), "d" + folder + "\\Help\\Topics\n"
                         "f" + folder + "\\Help\\Topics\\first.html\n"
                         "f" + folder + "\\Help\\upper.html\n");
}

TEST_F(EntryTest, NamesInTheSystemCodePageInstallUnderTheirCharacters)
{
    ASSERT_EQ(GetACP(), 1252u) << "the names below are of code page 1252";
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "Pr\xFC" "fung.html", "<html>Pr\xFC" "fung</html>"),
        MakePackEntry(ENTRY_LOGGED, "Hilfe\\\xC9t\xE9\\\x80 \xFF.txt", "euro"),
    };
    ScriptPrompts({});
    EXPECT_EQ(Install(entries), 1);
    EXPECT_EQ(PromptCalls().size(), 0u);
    for (const PackEntry &entry : entries)
        ExpectInstalled(folder + "\\" + entry.name, entry);
    /* the same files under their Unicode names: the bytes were taken as code page 1252 */
    WCHAR wideFolder[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wideFolder, MAX_PATH), 0);
    std::wstring base(wideFolder);
    EXPECT_NE(GetFileAttributesW((base + L"\\Pr\u00FCfung.html").c_str()),
              INVALID_FILE_ATTRIBUTES);
    std::wstring deep = base + L"\\Hilfe\\\u00C9t\u00E9\\\u20AC \u00FF.txt";
    EXPECT_NE(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LogText(), "f" + folder + "\\Pr\xFC" "fung.html\n"
                         "d" + folder + "\\Hilfe\\\xC9t\xE9\n"
                         "f" + folder + "\\Hilfe\\\xC9t\xE9\\\x80 \xFF.txt\n");
}

TEST_F(EntryTest, ProgressLineNamesTheEntryAsStored)
{
    MakeStatusLine();
    const char *names[] = {"Arbolix.exe", "Help\\index.html", "Help\\Topics\\a b.gif"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        SetWindowTextA(setupState.statusLine, "garbage");
        PackEntry entry = MakePackEntry(ENTRY_LOGGED, name, "x");
        EntryRecord record = entry.record;
        record.storedSize = record.expandedSize = 1;
        EXPECT_EQ(InstallEntry(name, &record, (const unsigned char *)"x"), 1);
        EXPECT_EQ(StatusText(), ProgressText(name));
    }
}

TEST_F(EntryTest, ReadOnlyFileAtTheTargetReplaced)
{
    std::string target = folder + "\\Arbolix.exe";
    ASSERT_TRUE(WriteWholeFile(target, "an earlier install's longer content"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Arbolix.exe", "new")};
    ScriptPrompts({});
    EXPECT_EQ(Install(entries), 1);
    EXPECT_EQ(PromptCalls().size(), 0u);
    ExpectInstalled(target, entries[0]);
}

TEST_F(EntryTest, WithoutALogInstalledAndNothingRecorded)
{
    fclose(setupState.log);
    setupState.log = NULL;
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Help\\a.txt", "a")};
    EXPECT_EQ(Install(entries), 1);
    ExpectInstalled(folder + "\\Help\\a.txt", entries[0]);
    EXPECT_EQ(ReadWholeFile(logPath), "");
}

TEST_F(EntryTest, SystemEntryGoesIntoTheSystemDirectory)
{
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    const struct {
        uint32_t flags;
        bool logged;
    } cases[] = {{ENTRY_SYSTEM, false}, {ENTRY_SYSTEM | ENTRY_LOGGED, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        std::string name = "arbolix-entry-" + std::to_string(GetCurrentProcessId()) + ".txt";
        std::string target = std::string(system) + "\\" + name;
        std::string before = LogText();
        std::vector<PackEntry> entries = {MakePackEntry(c.flags, name, "system data")};
        EXPECT_EQ(Install(entries), 1);
        ExpectInstalled(target, entries[0]);
        EXPECT_FALSE(PathExists(folder + "\\" + name));
        EXPECT_EQ(LogText(), before + (c.logged ? "f" + target + "\n" : ""));
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(target.c_str());
    }
}

/* A question a run asked: "0x30" for the notice, else a target (relative) and its reason. */
typedef std::pair<std::string, const char *> AskedCase;
const char decompress[] = "0x30";

/* What a run of a hand-made archive leaves: its questions, files, absent paths and log. */
struct RunOutcome {
    std::vector<AskedCase> prompts;
    std::vector<std::pair<std::string, std::string>> files; /* what is on disk after */
    std::vector<std::string> absent;
    std::string log; /* "f"/"d" lines with paths relative to the install folder */
};

/* The questions the run asked (calls), its files and its log (logText) are outcome's. */
void ExpectRawRun(const std::string &folder, const std::string &logText,
                  const std::vector<PromptCall> &calls, const RunOutcome &outcome)
{
    ASSERT_EQ(calls.size(), outcome.prompts.size());
    for (size_t i = 0; i < calls.size(); i++) {
        if (outcome.prompts[i].first == decompress) {
            EXPECT_EQ(calls[i].style, 0x30u);
            EXPECT_EQ(calls[i].text, NOT_EXPANDED_NOTICE);
        } else {
            EXPECT_EQ(calls[i].style, 0x23u);
            EXPECT_EQ(calls[i].text, EntryQuestion(folder + "\\" + outcome.prompts[i].first,
                                                   outcome.prompts[i].second));
        }
    }
    for (const auto &file : outcome.files)
        EXPECT_EQ(ReadWholeFile(folder + "\\" + file.first), file.second) << file.first;
    for (const std::string &path : outcome.absent)
        EXPECT_FALSE(PathExists(folder + "\\" + path)) << path;
    std::string expectedLog;
    for (char ch : outcome.log) {
        expectedLog += ch;
        if (ch == 'f' || ch == 'd')
            if (expectedLog.size() == 1 || expectedLog[expectedLog.size() - 2] == '\n')
                expectedLog += folder + "\\";
    }
    EXPECT_EQ(logText, expectedLog);
}

/* Blocks that are damaged or odd, in a hand-made archive, and what the answers decide. */
struct BlockCase {
    const char *what;
    std::vector<RawRecord> records;
    Bytes data;     /* the blocks, each padded to four bytes */
    int answers[2]; /* IDOK for the notice, then the answer to the question */
    int result;
    RunOutcome outcome;
};

TEST_F(EntryTest, FailuresAskAndTheAnswerDecides)
{
    const BlockCase cases[] = {
        {"damaged stream, Yes: the next entry is intact",
         {{1, 5, 40, "bad.txt", 0, 0}, {1, 5, 5, "good.txt", 0, 0}, {1, 1, 1, "z.txt", 0, 0}},
         {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 'z', 0, 0, 0},
         {IDOK, IDYES},
         1,
         {{{decompress, nullptr}, {"bad.txt", inUse}},
          {{"bad.txt", ""}, {"good.txt", "abcde"}, {"z.txt", "z"}},
          {},
          "fbad.txt\nfgood.txt\nfz.txt\n"}},
        {"wrong check value, No: the walk stops",
         {{1, 13, 5, "Help\\bad.txt", 0, 0}, {1, 5, 5, "good.txt", 0, 0}},
         {0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x4E, 0x49, 0x05, 0x00, 0x05, 0xF8, 0x01, 0xEF, 0, 0, 0,
          'a', 'b', 'c', 'd', 'e', 0, 0, 0},
         {IDOK, IDNO},
         0,
         {{{decompress, nullptr}, {"Help\\bad.txt", inUse}},
          {{"Help\\bad.txt", ""}},
          {"good.txt"},
          "dHelp\nfHelp\\bad.txt\n"}},
        {"storedSize 0 with an expanded size, Cancel: the walk stops",
         {{1, 0, 9, "nothing.txt", 0, 0}, {1, 5, 5, "good.txt", 0, 0}},
         {'a', 'b', 'c', 'd', 'e', 0, 0, 0},
         {IDOK, IDCANCEL},
         0,
         {{{decompress, nullptr}, {"nothing.txt", inUse}},
          {{"nothing.txt", ""}},
          {"good.txt"},
          "fnothing.txt\n"}},
        /* expanded in pieces, it needs no memory of its size: the stream is found short */
        {"an expanded size far beyond its stream: the notice, then the entry's question",
         {{1, 5, 0xFFFFFFF0u, "huge.bin", 0, 0}, {1, 5, 5, "good.txt", 0, 0}},
         {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0},
         {IDOK, IDYES},
         1,
         {{{decompress, nullptr}, {"huge.bin", inUse}},
          {{"huge.bin", ""}, {"good.txt", "abcde"}},
          {},
          "fhuge.bin\nfgood.txt\n"}},
        {"a stored block that is a valid zlib stream is installed as it is",
         {{1, 9, 9, "stream.bin", 0, 0}, {1, 1, 1, "z.txt", 0, 0}},
         {0x78, 0x9C, 0x4B, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62, 0, 0, 0, 'z', 0, 0, 0},
         {0, 0},
         1,
         {{},
          {{"stream.bin", std::string("\x78\x9C\x4B\x04\x00\x00\x62\x00\x62", 9)},
           {"z.txt", "z"}},
          {},
          "fstream.bin\nfz.txt\n"}},
        {"skipped by the version check, its block still passed",
         {{5, 5, 5, "old.dll", 0, 0}, {1, 1, 1, "z.txt", 0, 0}},
         {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 'z', 0, 0, 0},
         {0, 0},
         1,
         {{}, {{"z.txt", "z"}}, {"old.dll"}, "fz.txt\n"}},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.what);
        FreshRun();
        Bytes archive = RawArchive(c.records, c.data);
        ResetPrompts();
        ScriptPrompts({c.answers[0], c.answers[1]});
        EXPECT_EQ(InstallArchive(archive.data(), (uint32_t)archive.size()), c.result);
        ExpectRawRun(folder, LogText(), PromptCalls(), c.outcome);
    }
}

/*
 * Something of the user's where an entry goes: the entry's question, answered Yes, and the
 * next entry (z.txt) installed; what was in the way stays.
 */
struct ObstacleCase {
    const char *what;
    const char *inTheWay; /* relative to the install folder */
    bool folder;          /* a folder, else a file holding "in the way" */
    RawRecord blocked;    /* the entry that meets it */
};

TEST_F(EntryTest, ObstaclesAskAndYesGoesOn)
{
    const ObstacleCase cases[] = {
        {"a folder in the way of the file", "Help", true, {1, 5, 5, "Help", 0, 0}},
        {"a file in the way of the folder, unlogged", "Arbolix.exe", false,
         {0x40, 5, 5, "Arbolix.exe\\x.txt", 0, 0}},
    };
    for (const ObstacleCase &c : cases) {
        SCOPED_TRACE(c.what);
        FreshRun();
        std::string obstacle = folder + "\\" + c.inTheWay;
        if (c.folder)
            ASSERT_TRUE(CreateDirectoryA(obstacle.c_str(), NULL));
        else
            ASSERT_TRUE(WriteWholeFile(obstacle, "in the way"));
        Bytes archive = RawArchive({c.blocked, {1, 1, 1, "z.txt", 0, 0}},
                                   {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 'z', 0, 0, 0});
        ResetPrompts();
        ScriptPrompts({IDYES, 0});
        EXPECT_EQ(InstallArchive(archive.data(), (uint32_t)archive.size()), 1);
        RunOutcome outcome = {{{c.blocked.name, inUse}}, {{"z.txt", "z"}}, {}, "fz.txt\n"};
        if (!c.folder)
            outcome.files.push_back({c.inTheWay, "in the way"});
        ExpectRawRun(folder, LogText(), PromptCalls(), outcome);
    }
}

TEST_F(EntryTest, FileHeldOpenByAnotherProgram)
{
    std::string target = folder + "\\Arbolix.exe";
    ASSERT_TRUE(WriteWholeFile(target, "running"));
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Arbolix.exe", "new"),
                                      MakePackEntry(ENTRY_LOGGED, "after.txt", "after")};
    const struct {
        int answer;
        int result;
        bool after;
    } cases[] = {{IDYES, 1, true}, {IDNO, 0, false}, {IDCANCEL, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        SetFileAttributesA((folder + "\\after.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((folder + "\\after.txt").c_str());
        ScriptPrompts({c.answer});
        EXPECT_EQ(Install(entries), c.result);
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].style, 0x23u);
        EXPECT_EQ(PromptCalls()[0].text, EntryQuestion(target, inUse));
        EXPECT_EQ(PathExists(folder + "\\after.txt"), c.after);
    }
    CloseHandle(held);
    EXPECT_EQ(ReadWholeFile(target), "running");
    /* a later attempt, once the file is free, installs it */
    ScriptPrompts({});
    EXPECT_EQ(Install(entries), 1);
    ExpectInstalled(target, entries[0]);
}

TEST_F(EntryTest, TargetPathThatWouldNotFitIsRefusedByItsQuestion)
{
    /* 259 characters fit, 260 do not */
    std::string deep = folder + "\\" + std::string(200 - folder.size() - 1, 'f');
    strcpy(setupState.installFolder, deep.c_str());
    std::string fits(259 - deep.size() - 1, 'n');
    std::string tooLong = fits + "x";
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, tooLong, "1"),
                                      MakePackEntry(ENTRY_LOGGED, fits, "2")};
    ScriptPrompts({IDYES});
    EXPECT_EQ(Install(entries), 1);
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].text, EntryQuestion(tooLong, inUse));
    EXPECT_EQ(ReadWholeFile(deep + "\\" + fits), "2");
    EXPECT_EQ(LogText(), "d" + deep + "\n"
                         "f" + deep + "\\" + fits + "\n");
}

TEST_F(EntryTest, DamagedOrMissingPayloadInstallsNothing)
{
    const std::string damaged = DAMAGED_PAYLOAD_NOTICE;
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "a.txt", "a"),
                                      MakePackEntry(ENTRY_LOGGED, "b.txt", "b")};
    Bytes sound;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, sound, error));
    ASSERT_NE(ReadU32(sound.data()), ReadU32(sound.data() + 4)) << "the index is compressed";
    Bytes hostile = RawArchive({{1, 1, 1, "a.txt", 0, 0}, {1, 1, 1, "..\\outside.txt", 0, 0}},
                               {'a', 0, 0, 0, 'b', 0, 0, 0});
    /* "COM\xB9" is COM1 to Windows in code page 1252, the tests' system code page */
    Bytes device = RawArchive({{1, 1, 1, "a.txt", 0, 0}, {1, 1, 1, "Help\\com\xB9.txt", 0, 0}},
                              {'a', 0, 0, 0, 'b', 0, 0, 0});
    Bytes badIndex = sound;
    badIndex[10] ^= 0x55;
    const struct {
        const char *what;
        Bytes archive;
        uint32_t size;
        const char *message;
    } cases[] = {
        {"a hostile name in the last entry", hostile, (uint32_t)hostile.size(), damaged.c_str()},
        {"a superscript device name in the last entry", device, (uint32_t)device.size(),
         damaged.c_str()},
        {"the last block cut off", sound, (uint32_t)sound.size() - 4, damaged.c_str()},
        {"no header", sound, 7, damaged.c_str()},
        {"an index that cannot be expanded", badIndex, (uint32_t)badIndex.size(),
         NOT_EXPANDED_NOTICE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptPrompts({IDYES, IDYES});
        EXPECT_EQ(InstallArchive(c.archive.data(), c.size), 0);
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].style, 0x30u);
        EXPECT_EQ(PromptCalls()[0].text, c.message);
        EXPECT_FALSE(PathExists(folder + "\\a.txt"));
        EXPECT_FALSE(PathExists(sandbox + "\\outside.txt"));
        EXPECT_EQ(LogText(), "");
    }

    /* this test program has no payload resource */
    setupState.instance = GetModuleHandleA(NULL);
    ScriptPrompts({IDYES});
    Payload payload;
    memset(&payload, 0x5A, sizeof payload);
    EXPECT_EQ(OpenPayload(&payload), 0);
    EXPECT_TRUE(payload.index == NULL);
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].style, 0x30u);
    EXPECT_EQ(PromptCalls()[0].text, damaged);
}

TEST_F(EntryTest, InstallPayloadReadsTheResourceOfItsModule)
{
    /* a module with the payload resource: a copy of the fixture library with one added */
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Arbolix.exe", "program"),
                                      MakePackEntry(ENTRY_LOGGED, "Help\\index.html", "help")};
    Bytes archive;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, archive, error));
    HMODULE loaded = ModuleWithPayload(sandbox + "\\payload.dll", archive, &archive);
    ASSERT_TRUE(loaded != NULL);

    setupState.instance = loaded;
    ScriptPrompts({});
    Payload payload;
    ASSERT_EQ(OpenPayload(&payload), 1);
    EXPECT_EQ(payload.longestFolderName, strlen("Help\\index.html"));
    EXPECT_EQ(InstallPayload(&payload), 1);
    EXPECT_EQ(PromptCalls().size(), 0u);
    for (const PackEntry &entry : entries)
        ExpectInstalled(folder + "\\" + entry.name, entry);
    /* the walk reads the checked index again from its first entry */
    EXPECT_EQ(InstallPayload(&payload), 1);
    ClosePayload(&payload);
    EXPECT_TRUE(payload.index == NULL);
    EXPECT_EQ(LogText(), "f" + folder + "\\Arbolix.exe\n"
                         "d" + folder + "\\Help\n"
                         "f" + folder + "\\Help\\index.html\n"
                         "f" + folder + "\\Arbolix.exe\n"
                         "f" + folder + "\\Help\\index.html\n");
    setupState.instance = NULL;
    FreeLibrary(loaded);
}

/*
 * OpenPayload compares the module's whole file with its setup check before it reads anything
 * of the archive, with the wait cursor up: a module damaged after its check was written (a
 * byte of a stored block, which nothing else would notice, or of the index), whose archive is
 * cut short, whose check cannot be read, or that has no check at all, gets the damaged-setup
 * notice and nothing else.
 */
TEST_F(EntryTest, OpenPayloadComparesTheFileWithItsCheckFirst)
{
    std::vector<PackEntry> entries = {MakePackEntry(ENTRY_LOGGED, "Arbolix.exe", "program"),
                                      MakePackEntry(ENTRY_LOGGED, "photo.jpg", NoiseText(300, 5))};
    Bytes sound;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, sound, error));
    /* the stored picture is the last block: its middle byte */
    Bytes storedChanged = sound;
    storedChanged[sound.size() - 150] ^= 0x20;
    Bytes indexChanged = sound;
    indexChanged[ARCHIVE_HEADER_SIZE + 2] ^= 0x55;
    Bytes cut(sound.begin(), sound.end() - 4);
    Bytes shortCheck(SETUP_CHECK_SIZE - 1), otherTag(SETUP_CHECK_SIZE);
    memcpy(otherTag.data(), "CRC1", 4);
    const std::string damaged = DAMAGED_PAYLOAD_NOTICE;
    const struct {
        const char *what;
        const Bytes *archive;
        const Bytes *sealed;     /* NULL: the module has no check */
        const Bytes *checkAfter; /* NULL: the check as sealed */
        int opened;
        const char *message; /* NULL: none */
    } cases[] = {
        {"the file as sealed", &sound, &sound, NULL, 1, NULL},
        {"a byte of a stored block changed", &storedChanged, &sound, NULL, 0, damaged.c_str()},
        {"a byte of the index changed", &indexChanged, &sound, NULL, 0, damaged.c_str()},
        {"the archive cut short", &cut, &sound, NULL, 0, damaged.c_str()},
        {"a check of 11 bytes", &sound, &sound, &shortCheck, 0, damaged.c_str()},
        {"a check of the earlier tag", &sound, &sound, &otherTag, 0, damaged.c_str()},
        {"no check, the archive sound", &sound, NULL, NULL, 0, damaged.c_str()},
        {"no check, a byte of the index changed", &indexChanged, NULL, NULL, 0, damaged.c_str()},
    };
    HCURSOR wait = LoadCursorA(NULL, IDC_WAIT);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        std::string module = sandbox + "\\payload" + std::to_string(i) + ".dll";
        HMODULE loaded = ModuleWithPayload(module, *c.archive, c.sealed, c.checkAfter);
        ASSERT_TRUE(loaded != NULL);

        setupState.instance = loaded;
        ScriptPrompts({IDOK});
        SetCursor(LoadCursorA(NULL, IDC_ARROW));
        ForgetWaitCursor();
        Payload payload;
        memset(&payload, 0x5A, sizeof payload);
        EXPECT_EQ(OpenPayload(&payload), c.opened);
        EXPECT_EQ(GetCursor(), wait);
        EXPECT_EQ(payload.index == NULL, !c.opened);
        ASSERT_EQ(PromptCalls().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(PromptCalls()[0].style, 0x30u);
            EXPECT_EQ(PromptCalls()[0].text, c.message);
        }
        ClosePayload(&payload);
        setupState.instance = NULL;
        FreeLibrary(loaded);
    }
    EXPECT_EQ(LogText(), "");
}

/*
 * Entries above the whole-entry limit are written in pieces, through a window or straight
 * from the archive, with every effect of the one-buffer path; the memory the setup's code
 * allocates (counted through the test programs' wrapped allocator) stays within the bound.
 */
TEST_F(EntryTest, LargeEntriesInstalledInPiecesWithinTheMemoryBound)
{
    const uint32_t limit = ENTRY_WHOLE_LIMIT;
    const uint32_t window = ENTRY_WINDOW_SIZE;
    std::vector<PackEntry> entries = {
        /* the largest entry that still takes one buffer */
        MakePackEntry(ENTRY_LOGGED, "at.bin", NumberedLines(limit, "at")),
        MakePackEntry(ENTRY_LOGGED, "over.bin", NumberedLines(limit + 1, "over")),
        MakePackEntry(ENTRY_LOGGED, "Data\\windows.bin",
                      NumberedLines(2 * window + window / 2 + 3, "windows")),
        /* noise that zlib cannot shorten is stored, and written from the archive */
        MakePackEntry(ENTRY_LOGGED, "Data\\stored.bin", NoiseText(limit + 12345, 7)),
        MakePackEntry(ENTRY_LOGGED, "after.txt", "after"),
    };
    Bytes archive;
    std::string error;
    ASSERT_TRUE(WriteArchive(entries, archive, error)) << error;
    PayloadHeader header;
    ReadPayloadHeader(archive.data(), &header);

    ArmAllocations(0);
    int result = InstallArchive(archive.data(), (uint32_t)archive.size());
    AllocationCount count = DisarmAllocations();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(PromptCalls().empty());
    EXPECT_EQ(count.unfreed, 0);
    /* the one-buffer entry sets the peak; zlib's state and window come on top of it */
    EXPECT_GE(count.peakBytes, (size_t)limit);
    EXPECT_LE(count.peakBytes, (size_t)limit + header.indexExpandedSize + 64 * 1024);

    std::string log;
    for (const PackEntry &entry : entries) {
        ExpectInstalled(folder + "\\" + entry.name, entry);
        /* the folder's line before the first file in it, each file's before its data */
        if (entry.name == "Data\\windows.bin")
            log += "d" + folder + "\\Data\n";
        log += "f" + folder + "\\" + entry.name + "\n";
    }
    EXPECT_EQ(LogText(), log);
}

/*
 * A large compressed entry by hand, behind a stored index: allocation 1 is the index, 2 the
 * window, then zlib's own. Its stream damaged part-way, or its window not to be had.
 */
TEST_F(EntryTest, LargeEntryDamagedPartWayOrWithoutAWindowIsItsQuestion)
{
    const std::string text = NumberedLines(ENTRY_WHOLE_LIMIT + ENTRY_WINDOW_SIZE, "damaged");
    const Bytes stream = Deflated(text);
    const struct {
        const char *what;
        size_t damageAt; /* of the stream; 0: none */
        int failAt;
        bool notice; /* the notice that the data cannot be expanded, before the question */
    } cases[] = {
        {"damaged three quarters in", stream.size() * 3 / 4, 0, true},
        {"no window", 0, 2, false},
        {"no memory inside zlib", 0, 3, true},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = stream;
        if (c.damageAt)
            block[c.damageAt] ^= 0x55;
        Bytes data = block;
        PadTo4(data);
        data.insert(data.end(), {'z', 0, 0, 0});
        const std::string name = "big" + std::to_string(++run) + ".bin";
        Bytes archive = RawArchive({{ENTRY_LOGGED, (uint32_t)block.size(),
                                     (uint32_t)text.size(), name, 0, 0},
                                    {ENTRY_LOGGED, 1, 1, "z.txt", 0, 0}},
                                   data);
        fclose(setupState.log);
        setupState.log = fopen(logPath.c_str(), "wt");
        ASSERT_TRUE(setupState.log != NULL);
        ScriptPrompts({c.notice ? IDOK : IDYES, IDYES});
        ArmAllocations(c.failAt);
        int result = InstallArchive(archive.data(), (uint32_t)archive.size());
        AllocationCount count = DisarmAllocations();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(count.failed, c.failAt ? 1 : 0);
        EXPECT_EQ(count.unfreed, 0);

        const std::string target = folder + "\\" + name;
        const std::vector<PromptCall> &calls = PromptCalls();
        ASSERT_EQ(calls.size(), c.notice ? 2u : 1u);
        if (c.notice) {
            EXPECT_EQ(calls[0].text, NOT_EXPANDED_NOTICE);
            EXPECT_EQ(calls[0].style, 0x30u);
        }
        EXPECT_EQ(calls.back().text, EntryQuestion(target, inUse));
        EXPECT_EQ(calls.back().style, 0x23u);
        /* what was written is the data's beginning in whole windows, never damaged bytes */
        std::string written = ReadWholeFile(target);
        EXPECT_EQ(written.size() % ENTRY_WINDOW_SIZE, 0u);
        EXPECT_LT(written.size(), text.size());
        EXPECT_TRUE(written == text.substr(0, written.size()));
        /* the windows before the damage are on disk; without a stream nothing is */
        if (c.damageAt) {
            EXPECT_GE(written.size(), ENTRY_WINDOW_SIZE);
        } else {
            EXPECT_EQ(written, "");
        }
        EXPECT_EQ(ReadWholeFile(folder + "\\z.txt"), "z");
        EXPECT_EQ(LogText(), "f" + target + "\nf" + folder + "\\z.txt\n");
    }
}

} // namespace
