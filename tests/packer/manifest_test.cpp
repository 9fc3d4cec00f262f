/* The packer's manifest lines, whole manifests and times. */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/packer/isotime.h"
#include "tools/packer/manifest.h"

namespace {

// EMPTY is defined with no text, which must expand to nothing, while a name that is absent here,
// such as NOPE, is an error.
const ManifestDefines defines = {{"ARBOLIX_EXE", "C:\\build\\Arbolix.exe"}, {"EMPTY", ""}};

/* 2026-12-01T00:00:00Z and 2026-11-16T09:00:00Z as FILETIMEs */
const uint64_t defaultTime = 0x01dd8126e8798000ull;
const uint64_t novemberTime = 0x01dd75a8dc2ee800ull;

// FILETIME counts units of 100 nanoseconds from the start of 1601, split into two 32-bit halves.
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const ArchiveTime &time)
{
    return (uint64_t)time.high << 32 | time.low;
}

// One manifest line and what the parser must make of it, after defaults, number formats and ${...}
// names are resolved.
struct GoodLine {
    const char *text;
    // Names and numbers may be mixed in the flags field and are combined bit by bit, so "8,logged"
    // gives 9.
    uint32_t flags;
    const char *name;
    // A "-" in the source field is expected as an empty string here, whereas a field left empty is
    // an error in badLines.
    const char *source;
    // Each part of a.b.c.d takes 16 bits, a and b in versionMS, c and d in versionLS. For
    // 4.21.0.7022 that is 0x0004 and 0x0015, then 0x0000 and 0x1B6E. Lines without a version
    // expect 0 in both.
    uint32_t versionMS, versionLS;
    // A single time in the manifest fills all three values, and three times are taken in the order
    // creation, access, write. With none given, each is defaultTime.
    uint64_t creation, access, write;
    // Decimal and hex are both read, up to 0xFFFFFFFF. A missing field gives 0x20, but a written 0
    // stays 0.
    uint32_t attributes;
};

// The fields are flags, name, source, version, times and attributes, of which the last three may
// be left out. Blanks around fields and around the commas between times do not count. The UTF-8
// literals are split before "fung" because f would extend the hex escape.
const GoodLine goodLines[] = {
    {"logged | Help\\index.html | content/Help/index.html", ENTRY_LOGGED, "Help\\index.html",
     "content/Help/index.html", 0, 0, defaultTime, defaultTime, defaultTime, 0x20},
    {"  system,versioned|mfc42.dll|-|4.21.0.7022  ", ENTRY_SYSTEM | ENTRY_VERSIONED,
     "mfc42.dll", "", 0x00040015, 0x00001B6E, defaultTime, defaultTime, defaultTime, 0x20},
    {"versioned,system | msvcrt.dll | - | 65535.0.1.65535 | | 0x21",
     ENTRY_SYSTEM | ENTRY_VERSIONED, "msvcrt.dll", "", 0xFFFF0000, 0x0001FFFF, defaultTime,
     defaultTime, defaultTime, 0x21},
    {"logged | Arbolix.exe | ${ARBOLIX_EXE}", ENTRY_LOGGED, "Arbolix.exe",
     "C:\\build\\Arbolix.exe", 0, 0, defaultTime, defaultTime, defaultTime, 0x20},
    {"logged | a.txt | in/${ARBOLIX_EXE}.copy${EMPTY}", ENTRY_LOGGED, "a.txt",
     "in/C:\\build\\Arbolix.exe.copy", 0, 0, defaultTime, defaultTime, defaultTime, 0x20},
    {"logged | Help\\a.gif | a.gif | | 2026-11-16T09:00:00Z", ENTRY_LOGGED, "Help\\a.gif",
     "a.gif", 0, 0, novemberTime, novemberTime, novemberTime, 0x20},
    {"logged|b|b||1601-01-01T00:00:00Z, 1970-01-01T00:00:00Z ,2026-12-01T00:00:00Z|32",
     ENTRY_LOGGED, "b", "b", 0, 0, 0, 0x019DB1DED53E8000ull, defaultTime, 32},
    {"0x10 | odd.bin | - | | | 0", 0x10, "odd.bin", "", 0, 0, defaultTime, defaultTime,
     defaultTime, 0},
    {"8,logged | x\\y | y", 9, "x\\y", "y", 0, 0, defaultTime, defaultTime, defaultTime, 0x20},
    {"0x80000000 | big | - | | | 0xFFFFFFFF", 0x80000000u, "big", "", 0, 0, defaultTime,
     defaultTime, defaultTime, 0xFFFFFFFFu},
    {"logged,0x4 | v.dll | - | 1.2.3.4", ENTRY_LOGGED | ENTRY_VERSIONED, "v.dll", "",
     0x00010002, 0x00030004, defaultTime, defaultTime, defaultTime, 0x20},
    {"logged | leap | l | | 2024-02-29T23:59:59Z", ENTRY_LOGGED, "leap", "l", 0, 0,
     0x01da6b6b66ba2980ull, 0x01da6b6b66ba2980ull, 0x01da6b6b66ba2980ull, 0x20},
    /* UTF-8 in the manifest, code page 1252 in the archive; the source stays UTF-8 */
    {"logged | Help\\Pr\xc3\xbc" "fung.html | Pr\xc3\xbc" "fung.html", ENTRY_LOGGED,
     "Help\\Pr\xfc" "fung.html", "Pr\xc3\xbc" "fung.html", 0, 0, defaultTime, defaultTime,
     defaultTime, 0x20},
};

TEST(ParseManifestLine, GoodLines)
{
    for (const GoodLine &c : goodLines) {
        SCOPED_TRACE(c.text);
        ManifestEntry entry;
        // The parser has to write every field checked below. Anything it leaves alone keeps this
        // pattern, or the text "garbage", and fails the comparison, which a zeroed record could
        // hide.
        memset(&entry.record, 0xA5, sizeof entry.record);
        entry.name = "garbage";
        entry.source = "garbage";
        std::string error;
        // ParseManifestLine gives 1 for an entry, 0 for a line with nothing in it and -1 for an
        // error. The later checks make sense only after a 1, so a different result ends the test
        // here.
        ASSERT_EQ(ParseManifestLine(c.text, defines, entry, error), 1) << error;
        EXPECT_EQ(entry.record.flags, c.flags);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.source, c.source);
        EXPECT_EQ(entry.record.versionMS, c.versionMS);
        EXPECT_EQ(entry.record.versionLS, c.versionLS);
        EXPECT_EQ(Ticks(entry.record.creationTime), c.creation);
        EXPECT_EQ(Ticks(entry.record.lastAccessTime), c.access);
        EXPECT_EQ(Ticks(entry.record.lastWriteTime), c.write);
        EXPECT_EQ(entry.record.attributes, c.attributes);
        /* the sizes come from the data, later */
        EXPECT_EQ(entry.record.storedSize, 0u);
        EXPECT_EQ(entry.record.expandedSize, 0u);
    }
}

TEST(ParseManifestLine, BlankAndCommentLinesLeaveTheEntryAlone)
{
    // The "\t\r" case stands for a blank line whose carriage return is still attached, and the
    // last one for a comment that is indented.
    const char *lines[] = {"", "   ", "\t\r", "# logged | a | a", "   # comment"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        ManifestEntry entry;
        entry.name = "untouched";
        std::string error;
        EXPECT_EQ(ParseManifestLine(line, defines, entry, error), 0);
        // A result of 0 must change neither the entry nor the error text, so a blank line cannot
        // pass for a failure.
        EXPECT_EQ(entry.name, "untouched");
        EXPECT_EQ(error, "");
    }
}

struct BadLine {
    const char *text;
    // The text is searched for anywhere in the error, so a case may give just the part that
    // matters. Cases that begin with entry "..." also check that the error names its entry.
    const char *message; /* a part of the error */
};

// Several cases sit just past a limit: 0x100000000 is one more than 32 bits hold, 24:00:00 is one
// second past the last time of a day, and 1600-12-31T23:59:59Z is one second before FILETIME's
// zero. 2023-02-29 and 2026-04-31 are days that their months lack.
const BadLine badLines[] = {
    {"logged | a", "expected flags | name | source"},
    {"logged", "expected flags | name | source"},
    {"logged | a | a | | | 0x20 | extra", "expected flags | name | source"},
    {"logged |  | a", "the name is empty"},
    {"logd | a | a", "entry \"a\": unknown flag \"logd\""},
    {"logged,,system | a | a", "unknown flag \"\""},
    {"0 | a | a", "flags are 0"},
    {"0x | a | a", "unknown flag \"0x\""},
    {"0x100000000 | a | a", "unknown flag"},
    {"logged | a | ", "entry \"a\": the source is empty"},
    {"logged | a | ${NOPE}", "${NOPE} is not defined"},
    {"logged | a | ${ARBOLIX_EXE", "without \"}\""},
    {"system,versioned | mfc42.dll | -", "entry \"mfc42.dll\": a versioned entry needs a version"},
    {"system,versioned | mfc42.dll | - | 4.21.0", "is not a.b.c.d"},
    {"system,versioned | mfc42.dll | - | 4.21.0.70000", "is not a.b.c.d"},
    {"system,versioned | mfc42.dll | - | 4.21.0.-1", "is not a.b.c.d"},
    {"system,versioned | mfc42.dll | - | 4.21.0.0x1", "is not a.b.c.d"},
    {"logged | a | a | 1.2.3.4", "only for entries with the flag versioned"},
    {"logged | a | a | | 2026-12-01", "not one or three UTC times"},
    {"logged | a | a | | 2026-12-01T00:00:00", "not one or three UTC times"},
    {"logged | a | a | | 2026-12-01 00:00:00Z", "not one or three UTC times"},
    {"logged | a | a | | 2023-02-29T00:00:00Z", "not one or three UTC times"},
    {"logged | a | a | | 2026-04-31T00:00:00Z", "not one or three UTC times"},
    {"logged | a | a | | 2026-13-01T00:00:00Z", "not one or three UTC times"},
    {"logged | a | a | | 2026-12-01T24:00:00Z", "not one or three UTC times"},
    {"logged | a | a | | 2026-12-01T00:60:00Z", "not one or three UTC times"},
    {"logged | a | a | | 1600-12-31T23:59:59Z", "not one or three UTC times"},
    {"logged | a | a | | 2026-12-01T00:00:00Z,2026-12-01T00:00:00Z", "not one or three"},
    {"logged | a | a | | | twenty", "the attributes \"twenty\""},
    {"logged | a | a | | | 0x100000000", "the attributes"},
    /* names the setup refuses */
    /* each refusal names the rule it breaks */
    {"logged | \\Help\\a.html | a",
     "entry \"\\Help\\a.html\": the name must be relative: it begins with a backslash"},
    {"logged | C:\\a.html | a", "the name must be relative: it begins with the drive \"C:\""},
    {"logged | Help\\..\\a.html | a",
     "the name has the segment \"..\", which would lead outside its folder"},
    {"logged | Help\\.\\a.html | a", "the name has the segment \".\""},
    {"logged | Help\\\\a.html | a", "the name has an empty segment"},
    {"logged | Help\\ | a", "the name has an empty segment"},
    {"logged | Help/a.html | a",
     "the name has the character \"/\", which Windows does not allow in names"},
    {"logged | Help\\a?.html | a", "the name has the character \"?\""},
    {"logged | Help\\a\x7f.html | a", "the name has the control character 0x7F"},
    {"logged | Help\\con | a", "the segment \"con\" is a device name of Windows"},
    {"logged | con.txt | a", "the segment \"con.txt\" is a device name of Windows"},
    {"logged | AUX | a", "the segment \"AUX\" is a device name of Windows"},
    {"logged | Help\\conin$ | a", "the segment \"conin$\" is a device name of Windows"},
    {"logged | COM\xc2\xb9.txt | a", "the segment \"COM\xc2\xb9.txt\" is a device name"},
    {"logged | Help\\a. | a", "the segment \"a.\" ends in a dot or a blank"},
    {"logged | Help.\\c.txt | a", "the segment \"Help.\" ends in a dot or a blank"},
    {"logged | Help \\c.txt | a", "the segment \"Help \" ends in a dot or a blank"},
    {"logged | Help\\caf\xe9.html | a", "entry \"Help\\caf\xe9.html\": the name is not UTF-8"},
    {"logged | \xe6\x96\x87\xe6\x9b\xb8.txt | a",
     "the name has a character without a form in code page 1252"},
    /* "\xe2\x80\x9c" has a form in 1252 (0x93), U+2260 only a best fit ('=') */
    {"logged | a\xe2\x89\xa0" "b.txt | a", "the name has a character without a form in code page 1252"},
    {"system,versioned | System\\mfc42.dll | - | 4.21.0.7022",
     "a system entry's name must be a bare file name, without a folder"},
};

TEST(ParseManifestLine, BadLinesSayWhatIsWrong)
{
    for (const BadLine &c : badLines) {
        SCOPED_TRACE(c.text);
        ManifestEntry entry;
        entry.name = "untouched";
        std::string error;
        EXPECT_EQ(ParseManifestLine(c.text, defines, entry, error), -1);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The name is still the old one even where the fault lies in a later field, so a failed
        // line must not leave a half-filled entry behind.
        EXPECT_EQ(entry.name, "untouched");
    }
}

TEST(ParseManifestLine, NamesUpTo259Characters)
{
    // With ".txt" the name has 255 + 4 = 259 characters, the most allowed. The extra x in the
    // second call makes it 260, and the error must state both numbers.
    std::string name(255, 'n');
    ManifestEntry entry;
    std::string error;
    EXPECT_EQ(ParseManifestLine("logged | " + name + ".txt | a", defines, entry, error), 1);
    EXPECT_EQ(ParseManifestLine("logged | " + name + "x.txt | a", defines, entry, error), -1);
    EXPECT_NE(error.find("entry \"" + name + "x.txt\": the name has 260 characters, over the "
                         "limit of 259: the install folder, a backslash and the name must fit "
                         "in a path of 259 characters"),
              std::string::npos)
        << error;
}

TEST(ParseManifest, EntriesInOrderWithTheirLines)
{
    const char text[] = "\xEF\xBB\xBF# a payload\r\n"
                        "system,versioned | mfc42.dll | - | 4.21.0.7022\r\n"
                        "\r\n"
                        "logged | Arbolix.exe | ${ARBOLIX_EXE}\n"
                        "logged | Help\\index.html | index.html";
    // The vector starts with one element, so a size of 3 after the call shows that old contents
    // are replaced and not added to.
    std::vector<ManifestEntry> entries(1);
    std::string error;
    ASSERT_TRUE(ParseManifest(text, defines, entries, error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "mfc42.dll");
    EXPECT_EQ(entries[0].line, 2);
    EXPECT_EQ(entries[1].name, "Arbolix.exe");
    EXPECT_EQ(entries[1].source, "C:\\build\\Arbolix.exe");
    EXPECT_EQ(entries[1].line, 4);
    EXPECT_EQ(entries[2].name, "Help\\index.html");
    EXPECT_EQ(entries[2].line, 5);
}

TEST(ParseManifest, ErrorsNameTheLineAndTheEntry)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"logged | a | a\n# two\n\nlogged | ..\\b | b\n",
         "line 4: entry \"..\\b\": the name has the segment \"..\", which would lead outside"},
        {"logged | a | a\nlogged | A | b\n",
         "line 2: entry \"A\": line 1 already has this name (\"a\", as Windows compares names)"},
        {"# two\nlogged | Help\\x | a\r\n\nlogged | help\\X | b\r\n",
         "line 4: entry \"help\\X\": line 2 already has this name (\"Help\\x\""},
        /* a file where another entry needs a folder, in either order and any case */
        {"logged | Help | a\nlogged | Help\\x.txt | b\n",
         "line 2: entry \"Help\\x.txt\": line 1 has \"Help\" as a file, which this entry needs "
         "as a folder"},
        {"logged | Help\\Images\\a.gif | a\nlogged | b | b\nlogged | help\\images | c\n",
         "line 3: entry \"help\\images\": line 1 has \"Help\\Images\\a.gif\", which needs "
         "\"help\\images\" as a folder, not a file"},
        {"logged | Help\\a | a\nlogged | help\\A\\b.txt | b\n",
         "line 2: entry \"help\\A\\b.txt\": line 1 has \"Help\\a\" as a file"},
        {"\n\n\nlogged | a | ${MISSING}", "line 4: entry \"a\": ${MISSING} is not defined"},
        {"logged | a | a\nlogged\n", "line 2: expected flags"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ManifestEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseManifest(c.text, defines, entries, error));
        // rfind limited to position 0 can match only at the start, so the error must begin with
        // the expected text, line number first. What follows it is left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(ParseManifest, EmptyManifestHasNoEntries)
{
    // Two old elements must be gone after a manifest that holds no entries, and such a manifest
    // counts as success, not as an error.
    std::vector<ManifestEntry> entries(2);
    std::string error;
    EXPECT_TRUE(ParseManifest("", defines, entries, error));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(ParseManifest("# nothing\n\n", defines, entries, error));
    EXPECT_TRUE(entries.empty());
}

// The cases cover the calendar's leap rules. 1700-03-01 is 36218 days after 1601-01-01, of which
// only 59 fall in 1700, because that year has no 29 February, while 2000 does have one.
TEST(IsoTime, ParsedAndFormattedBothWays)
{
    struct Case {
        const char *text;
        uint64_t ticks;
    } cases[] = {
        {"1601-01-01T00:00:00Z", 0},
        {"1601-01-01T00:00:01Z", 10000000},
        {"1700-03-01T00:00:00Z", 31292352000000000ull},
        {"1970-01-01T00:00:00Z", 0x019DB1DED53E8000ull},
        {"2000-02-29T12:00:00Z", 125962992000000000ull},
        {"2026-11-16T09:00:00Z", novemberTime},
        {PACKER_DEFAULT_TIME, defaultTime},
        {"9999-12-31T23:59:59Z", 2650467743990000000ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Both halves start with junk, so a parser that sets only one of them is caught, even for
        // the first case, where the result is 0.
        ArchiveTime time = {0xA5A5A5A5, 0xA5A5A5A5};
        ASSERT_TRUE(ParseIsoTime(c.text, time));
        EXPECT_EQ(Ticks(time), c.ticks);
        EXPECT_EQ(FormatIsoTime(time), c.text);
    }
    /* fractions of a second are not shown */
    ArchiveTime time = {(uint32_t)(defaultTime + 9999999), (uint32_t)(defaultTime >> 32)};
    EXPECT_EQ(FormatIsoTime(time), PACKER_DEFAULT_TIME);
}

} // namespace
