/* Damaged and hostile archives: none crashes, hangs or writes outside the install folder. */
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "install/payload.h"
#include "log/logwrite.h"
#include "paths/paths.h"
#include "tests/archive/archivetest.h"
#include "tests/support/testsupport.h"

namespace {

// Tests compare message texts with this one to tell an archive refused as a whole from a question
// about a single entry.
const char damagedPayload[] = DAMAGED_PAYLOAD_NOTICE;

/* Every file and folder below root but skip (relative, a folder) with its bytes. */
void AroundTree(const std::string &root, const std::string &skip,
                std::map<std::string, std::string> &tree)
{
    for (const auto &entry : ListTree(root)) {
        // The comparison ignores case. The callers' skip ends in a backslash, so
        // "Install\Arbolix2" is still recorded, and so is the entry "Install\Arbolix" itself: only
        // what lies inside that folder is left out. An entry shorter than skip is compared whole
        // and does not match.
        if (lstrcmpiA(entry.first.substr(0, skip.size()).c_str(), skip.c_str()) == 0)
            continue;
        bool folder = (entry.second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The marker stands in for the bytes a folder does not have, so a file replaced by a
        // folder, or the other way round, shows up when two trees are compared.
        tree[entry.first] = folder ? "<folder>" : entry.second.bytes;
    }
}

// Names directly inside the system directory, without descending into subfolders. An unreadable
// directory gives an empty set. "." and ".." are listed too, which does no harm because they are
// in the set before and after a test alike.
std::set<std::string> SystemFiles(const std::string &system)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((system + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileA has already filled found with the first entry, so it must be inserted before
    // FindNextFileA overwrites it.
    do
        names.insert(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// Each test damages an archive in memory and installs it through Run, which checks the messages
// and the result. SetUp records the sandbox around the install folder and the names in the system
// directory; TearDown compares both with what is there afterwards. An entry that escapes is thus
// caught even if every message looked right, but only at the end of the test and not at the run
// that caused it.
class MutationTest : public SetupStateTest {
protected:
    MutationTest() : SetupStateTest("mutation") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetupStateTest::SetUp());
        folder = sandbox + "\\Install\\Arbolix";
        ASSERT_EQ(CreateFolderTree(folder.c_str()), 0);
        /* what lies around the install folder, where an escaping name would land */
        ASSERT_TRUE(WriteWholeFile(sandbox + "\\x", "outside"));
        // "..\x" resolves to this file, and "..\..\x" to the one above. Their differing bytes
        // would show an overwrite of either.
        ASSERT_TRUE(WriteWholeFile(sandbox + "\\Install\\x", "beside"));
        // Its name begins with the install folder's name, so a containment check that compares
        // text without the closing backslash would take it for the inside.
        ASSERT_TRUE(CreateDirectoryA((sandbox + "\\Install\\Arbolix2").c_str(), NULL));
        // The snapshots here and below must come before anything is installed, since TearDown
        // takes them as the untouched state. The log opened further down lies inside the skipped
        // folder and does not disturb the comparison.
        AroundTree(sandbox, "Install\\Arbolix\\", around);
        char path[MAX_PATH];
        ASSERT_GT(GetSystemDirectoryA(path, sizeof path), 0u);
        system = path;
        systemBefore = SystemFiles(system);
        strcpy(setupState.installFolder, folder.c_str());
        setupState.log = fopen((folder + "\\Uninstall.cfg").c_str(), "wt");
        ASSERT_TRUE(setupState.log != NULL);
    }

    void TearDown() override
    {
        std::map<std::string, std::string> after;
        AroundTree(sandbox, "Install\\Arbolix\\", after);
        EXPECT_TRUE(after == around) << "something changed outside the install folder";
        /* system entries may land in the system directory, but only under the fixtures' names */
        for (const std::string &name : SystemFiles(system)) {
            if (systemBefore.count(name))
                continue;
            /* a flipped flag may move the name to 48, past its first 8 characters */
            EXPECT_NE(name.find("mut-"), std::string::npos) << name;
            // Clean up, so that the next test does not find these names in its systemBefore and
            // pass over them. The attributes are reset first because DeleteFileA refuses a
            // read-only file.
            std::string path = system + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        SetupStateTest::TearDown();
    }

    /* One damaged archive, every question answered Yes; each message must be one we know. */
    void Run(const Bytes &archive, size_t size, const std::string &what)
    {
        // size must not exceed archive.size(). Nothing is cleaned up between runs: they share the
        // install folder and the open log, so a later run meets the files an earlier one
        // installed.
        SCOPED_TRACE(what);
        ScriptPrompts({IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES,
                       IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES, IDYES});
        /* the runtime path counts as taken, so that flipped flags start no program */
        setupState.runtimePrompt = IDYES;
        /* a copy of exactly size bytes, so that a read past its end is a real one */
        Bytes copy(archive.begin(), archive.begin() + size);
        int result = InstallArchive(copy.data(), (uint32_t)copy.size());
        bool notice = false;
        bool question = false;
        for (const PromptCall &call : PromptCalls()) {
            if (call.text == damagedPayload || call.text == NOT_EXPANDED_NOTICE) {
                EXPECT_EQ(call.style, 0x30u);
                notice = true;
                continue;
            }
            question = true;
            EXPECT_EQ(call.style, 0x23u) << call.text;
            /* the full target path, or the entry's name when no path could hold it */
            const std::string pattern = PatternOf(ENTRY_NOT_INSTALLED_QUESTION);
            // The part of the question before the first '*', the place where the name or path
            // goes. What follows it in a message tells which target was meant.
            const std::string start = pattern.substr(0, pattern.find('*'));
            // The closing backslash is part of the comparison, so a path in "Arbolix2" does not
            // count as inside the folder.
            bool inFolder = call.text.compare(0, start.size() + folder.size() + 1,
                                              start + folder + "\\") == 0;
            bool inSystem = call.text.compare(0, start.size() + system.size() + 1,
                                              start + system + "\\") == 0;
            // A full path carries a drive colon, so a message without a colon can only show a bare
            // or relative name. A path on a drive but outside both folders fails all three tests.
            bool byName = call.text.compare(0, start.size(), start) == 0 &&
                          call.text.find(':') == std::string::npos;
            EXPECT_TRUE(inFolder || inSystem || byName) << call.text;
        }
        /* every question was answered Yes; only a payload refused as a whole stops */
        EXPECT_EQ(result, question || !notice ? 1 : 0);
    }

    std::string folder;
    std::string system;
    std::map<std::string, std::string> around;
    std::set<std::string> systemBefore;
};

/* Small sound archives to damage: one from the writer, one with a stored index by hand. */
Bytes WrittenFixture()
{
    // The three entries cover a long repetitive text, a few bytes of noise and an empty file, at
    // the top level and one and two folders deep.
    std::vector<PackEntry> entries = {
        MakePackEntry(ENTRY_LOGGED, "arbolix-mut-a.txt", std::string(200, 'a') + "tail"),
        MakePackEntry(ENTRY_LOGGED, "Help\\arbolix-mut-b.gif", NoiseText(9, 7)),
        MakePackEntry(ENTRY_LOGGED, "Help\\Topics\\arbolix-mut-c.abx", ""),
    };
    Bytes archive;
    std::string error;
    WriteArchive(entries, archive, error);
    return archive;
}

Bytes RawFixture()
{
    // Blocks start at multiples of 4: "hello" takes 5 bytes and 3 of padding, the next block 9
    // bytes and 3 of padding, 20 in all. The entries with sizes 0 and 0 own no bytes here.
    Bytes data = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0x78, 0x9C, 0x4B, 0x04, 0x00, 0x00, 0x62, 0x00,
                  0x62, 0, 0, 0};
    // One entry has equal stored and expanded sizes (5 and 5), one has different ones (9 and 1),
    // and two are empty, one of them last in the index. LyingSizesAndOffsetsPastTheEnd relies on
    // the lengths of these records, so a changed name or flag here means new offsets there.
    return RawArchive({{ENTRY_LOGGED, 5, 5, "arbolix-mut-d.txt", 0, 0},
                       {ENTRY_LOGGED, 0, 0, "Help\\arbolix-mut-e.txt", 0, 0},
                       {ENTRY_LOGGED | ENTRY_VERSIONED, 9, 1, "arbolix-mut-f.txt", 0, 1},
                       {ENTRY_LOGGED, 0, 0, "arbolix-mut-g.txt", 0, 0}},
                      data);
}

// The baseline for the damage tests: if the sound fixtures did not install silently, a message
// after damage would prove nothing.
TEST_F(MutationTest, FixturesInstallWhole)
{
    const Bytes fixtures[] = {WrittenFixture(), RawFixture()};
    for (const Bytes &fixture : fixtures) {
        // WrittenFixture does not pass on what WriteArchive reported, so an archive with nothing
        // after its 8-byte header is stopped here.
        ASSERT_GT(fixture.size(), 8u);
        ScriptPrompts({});
        EXPECT_EQ(InstallArchive(fixture.data(), (uint32_t)fixture.size()), 1);
        EXPECT_EQ(PromptCalls().size(), 0u);
    }
    EXPECT_EQ(ReadWholeFile(folder + "\\arbolix-mut-a.txt"), std::string(200, 'a') + "tail");
    EXPECT_EQ(ReadWholeFile(folder + "\\arbolix-mut-d.txt"), "hello");
    EXPECT_EQ(ReadWholeFile(folder + "\\arbolix-mut-f.txt"), "a");
    EXPECT_EQ(ReadWholeFile(folder + "\\arbolix-mut-g.txt"), "");
}

TEST_F(MutationTest, TruncatedAtEveryLength)
{
    // The lengths start at 0, where data() of the empty copy may be a null pointer, and stop one
    // byte short of the whole archive.
    const Bytes fixtures[] = {WrittenFixture(), RawFixture()};
    for (const Bytes &fixture : fixtures)
        for (size_t size = 0; size < fixture.size(); size++) {
            Run(fixture, size, "truncated to " + std::to_string(size));
            /* a cut inside the data shows; the last block's padding may go */
            if (size + 3 < fixture.size()) {
                ASSERT_FALSE(PromptCalls().empty()) << size;
            }
        }
}

TEST_F(MutationTest, BitFlippedAtEveryByte)
{
    const Bytes fixtures[] = {WrittenFixture(), RawFixture()};
    // The lowest bit, a middle one, the highest, and all eight at once.
    const unsigned char masks[] = {0x01, 0x10, 0x80, 0xFF};
    for (const Bytes &fixture : fixtures)
        for (size_t at = 0; at < fixture.size(); at++)
            for (unsigned char mask : masks) {
                // A fresh copy each time, so that exactly one byte differs from the fixture. No
                // message is demanded here; Run also accepts a silent install that returns 1.
                Bytes damaged = fixture;
                damaged[at] ^= mask;
                Run(damaged, damaged.size(),
                    "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
            }
}

TEST_F(MutationTest, LyingSizesAndOffsetsPastTheEnd)
{
    const Bytes raw = RawFixture();
    const uint32_t size = (uint32_t)raw.size();
    // Values around the 4-byte alignment, around the archive's end (size - 8 is what follows the
    // header), at the sign boundary, and near the top, where 32-bit sums wrap: 0xFFFFFFF8 + 8 and
    // 0xFFFFFFFC + 4 both give 0.
    const uint32_t values[] = {0,           1,           3,           4,          5,
                               size - 9,    size - 8,    size - 1,    size,       size + 1,
                               0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFFFu};
    /* the header's two sizes, then each record's flags, storedSize and expandedSize */
    std::vector<size_t> fields = {0, 4};
    // The record starts follow from the names: 40 bytes, the name and its terminator, rounded up
    // to 4. "arbolix-mut-d.txt" gives 40 + 18 = 58, so 60; the second gives 40 + 23 = 63, so 64;
    // the versioned one has its name at 48, 48 + 18 = 66, so 68.
    for (size_t record : {8u, 8u + 60u, 8u + 60u + 64u, 8u + 60u + 64u + 68u})
        for (size_t field : {0u, 4u, 8u})
            fields.push_back(record + field);
    for (size_t field : fields)
        for (uint32_t value : values) {
            Bytes damaged = raw;
            SetU32(damaged, field, value);
            Run(damaged, damaged.size(),
                "u32 at " + std::to_string(field) + " = " + std::to_string(value));
        }
    /* without its terminator, the index runs into the data area */
    Bytes noTerminator = raw;
    // The terminator is the last 4 bytes of the index, which starts after the 8-byte header. Both
    // header sizes shrink by the same 4, so they still agree with each other and only the missing
    // terminator is wrong.
    uint32_t indexSize = ReadU32(raw.data());
    noTerminator.erase(noTerminator.begin() + 8 + indexSize - 4,
                       noTerminator.begin() + 8 + indexSize);
    SetU32(noTerminator, 0, indexSize - 4);
    SetU32(noTerminator, 4, indexSize - 4);
    Run(noTerminator, noTerminator.size(), "no terminator");
    EXPECT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].text, damagedPayload);
}

TEST_F(MutationTest, HostileNamesInstallNothing)
{
    // Seen from Install\Arbolix, "a\..\..\x" lands on Install\x and "a\..\..\..\x" on the
    // sandbox's x, the two files SetUp planted. Others are drive, root and share paths, device
    // names with and without extension, trailing dots and spaces, wildcards and control
    // characters. 0xE9 is a lead byte in some double-byte code pages, where it would swallow the
    // backslash after it.
    const std::string names[] = {
        "..\\x", "..\\Arbolix2\\y", "C:\\x", "C:x", "\\x", "\\\\server\\share\\x", "a\\..\\..\\x",
        "a\\..\\..\\..\\x", ".\\x", "..", "x\\", "a\\\\b", "a/../../x", "/x", "a:b", "x.",
        "x ", "..\\Install\\x", "con", "CON.txt", "Help\\nul", "aux.html", "lpt1", "com9.abx",
        "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\tb", "a\x7f",
        "caf\xe9\x01", "\xe9\\..\\..\\x",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // The sound entry comes first on purpose: its absence afterwards shows that all names are
        // checked before the first file is written.
        Bytes archive = RawArchive({{ENTRY_LOGGED, 1, 1, "arbolix-mut-first.txt", 0, 0},
                                    {ENTRY_LOGGED, 1, 1, name, 0, 0}},
                                   {'1', 0, 0, 0, '2', 0, 0, 0});
        Run(archive, archive.size(), name);
        ASSERT_EQ(PromptCalls().size(), 1u);
        EXPECT_EQ(PromptCalls()[0].text, damagedPayload);
        EXPECT_FALSE(PathExists(folder + "\\arbolix-mut-first.txt"));
    }
    /* a system entry must be a bare name */
    Bytes archive = RawArchive({{ENTRY_SYSTEM, 1, 1, "sub\\arbolix-mut-s.dll", 0, 0}},
                               {'1', 0, 0, 0});
    Run(archive, archive.size(), "system entry with a folder");
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].text, damagedPayload);
}

TEST_F(MutationTest, OverLongNamesAreRefusedByTheirQuestion)
{
    const size_t lengths[] = {260, 300, 1000, 5000};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        // Two parts of length / 2 and a backslash: 261 characters for 260, too long for a MAX_PATH
        // buffer even before the folder is put in front.
        std::string name = std::string(length / 2, 'n') + "\\" + std::string(length / 2, 'm');
        Bytes archive = RawArchive({{ENTRY_LOGGED, 1, 1, name, 0, 0},
                                    {ENTRY_SYSTEM, 1, 1, "arbolix-mut-" + std::string(length, 's'),
                                     0, 0},
                                    {ENTRY_LOGGED, 1, 1, "arbolix-mut-after.txt", 0, 0}},
                                   {'1', 0, 0, 0, '2', 0, 0, 0, '3', 0, 0, 0});
        Run(archive, archive.size(), "over-long");
        // Unlike a hostile name, an over-long one costs only its own entry: one question for each
        // of the two, then the third entry is installed.
        ASSERT_EQ(PromptCalls().size(), 2u);
        // Only the first 100 characters are looked for, so a message that shortens the name still
        // passes.
        EXPECT_NE(PromptCalls()[0].text.find(name.substr(0, 100)), std::string::npos);
        EXPECT_EQ(ReadWholeFile(folder + "\\arbolix-mut-after.txt"), "3");
    }
}

} // namespace
