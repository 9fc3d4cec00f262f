/* Reading the uninstall log line by line, from files on disk. */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/logread.h"
#include "tests/support/testsupport.h"

namespace {

// A blank line comes back as "\n", so the empty string is free to mark an over-long one.
struct ReadCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> lines; /* "" stands for a line too long to be read */
};

// With a line feed, x322 makes 323 characters, the longest line the tables expect whole, and x323
// makes 324, one too many. Both must stand above the tables, which copy them or point into them,
// because globals of one file are built in order.
const std::string x322(322, 'x');
const std::string x323(323, 'x');
const std::string x400(400, 'x');

// Literals are split after \x1a because a following d or B would be read as another hex digit of
// the escape. The case with the tail fC:\a.txt proves that the rest of an over-long line is
// skipped, not returned as a line.
const ReadCase readCases[] = {
    {"empty file", "", {}},
    {"CR LF lines", "dA\r\ndB\r\n", {"dA\n", "dB\n"}},
    {"bare LF and no end at the last line", "dA\ndB", {"dA\n", "dB"}},
    {"blank lines", "\r\n\n\r\n", {"\n", "\n", "\n"}},
    {"lone CR kept inside a line", "a\rb\r\n", {"a\rb\n"}},
    {"Ctrl-Z after a line ends the content", "dA\r\n\x1a" "dB\r\n", {"dA\n"}},
    {"Ctrl-Z inside a line", "dA\x1a" "B\r\nfC\r\n", {"dA"}},
    {"Ctrl-Z first", "\x1a" "dA\r\n", {}},
    {"323 characters with the line feed", x322 + "\r\n" + "dB\r\n", {x322 + "\n", "dB\n"}},
    {"323 characters at the end of the file", "dA\n" + x323, {"dA\n", x323}},
    {"323 characters before Ctrl-Z", x323 + "\x1a" "dB\n", {x323}},
    {"324 characters with the line feed", x323 + "\r\n" + "dB\r\n", {"", "dB\n"}},
    {"324 characters with a bare line feed", x323 + "\n" + "dB\n", {"", "dB\n"}},
    {"over-long line whose tail looks like a line", x323 + "fC:\\a.txt\r\ndB\r\n",
     {"", "dB\n"}},
    {"over-long last line without an end", "dA\r\n" + x400, {"dA\n", ""}},
    {"over-long line cut by Ctrl-Z", x400 + "\x1a" "dB\r\n", {""}},
};

class ReadLogLineTest : public TempFolderTest, public testing::WithParamInterface<const char *> {
protected:
    ReadLogLineTest() : TempFolderTest("read") {}
};

/* The setup reads through a text-mode stream; a binary one shows the reader's own CR LF rule. */
TEST_P(ReadLogLineTest, TableOfCases)
{
    const std::string path = sandbox + "\\Uninstall.cfg";
    for (const ReadCase &c : readCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        FILE *stream = fopen(path.c_str(), GetParam());
        ASSERT_NE(stream, nullptr);
        std::vector<std::string> lines;
        char line[LOG_LINE_SIZE + 1];
        for (;;) {
            // The fill removes old zeros, and the extra byte past the reader's space holds a
            // terminator. A reader that forgets its own makes strlen return LOG_LINE_SIZE, which
            // fails the check below.
            memset(line, '#', sizeof line);
            line[LOG_LINE_SIZE] = '\0';
            if (!ReadLogLine(stream, line))
                break;
            ASSERT_LT(strlen(line), (size_t)LOG_LINE_SIZE);
            lines.push_back(line);
            // This stops a reader that never reports the end. One surplus line is let through so
            // that the comparison after the loop can print it.
            ASSERT_LE(lines.size(), c.lines.size() + 1);
        }
        EXPECT_EQ(lines, c.lines);
        // Reading again after the end must still give 0.
        EXPECT_EQ(ReadLogLine(stream, line), 0);
        fclose(stream);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadLogLineTest, ::testing::Values("rt", "rb"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[1] == 't' ? "Text" : "Binary");
                         });

/* A line as ReadLogLine gives it, and what the log's readers take from it (kind 0: nothing). */
struct ParseCase {
    std::string line;
    int kind;
    const char *path;
};

// Only one final line feed is cut: "d\n\n" leaves the path "\n", and a carriage return before the
// line feed stays. A letter without a path, a capital letter or a leading blank gives kind 0.
const ParseCase parseCases[] = {
    {"fC:\\Arbolix\\a.txt\n", 'f', "C:\\Arbolix\\a.txt"},
    {"dC:\\Arbolix\n", 'd', "C:\\Arbolix"},
    {"dC:\\Arbolix", 'd', "C:\\Arbolix"},
    {"fx\n", 'f', "x"},
    {"fx", 'f', "x"},
    {"d\n\n", 'd', "\n"},
    {"fa\rb\r\n", 'f', "a\rb\r"},
    {"d" + x322, 'd', x322.c_str()},
    {"f" + std::string(321, 'x') + "\n", 'f', x322.c_str() + 1},
    {"f\n", 0, nullptr},
    {"d", 0, nullptr},
    {"\n", 0, nullptr},
    {"", 0, nullptr},
    {"F" "C:\\a.txt\n", 0, nullptr},
    {"D" "C:\\One\n", 0, nullptr},
    {" dC:\\One\n", 0, nullptr},
    {"xC:\\a.txt\n", 0, nullptr},
};

TEST(ParseLogLine, TableOfCases)
{
    for (const ParseCase &c : parseCases) {
        SCOPED_TRACE(c.line);
        char line[LOG_LINE_SIZE];
        ASSERT_LT(c.line.size(), sizeof line);
        memcpy(line, c.line.c_str(), c.line.size() + 1);
        // A known address shows whether a refused line changed the caller's pointer.
        char garbage[] = "garbage";
        char *path = garbage;
        int kind = ParseLogLine(line, &path);
        EXPECT_EQ(kind, c.kind);
        if (c.kind == 0) {
            /* nothing taken: the path and the line as they were */
            EXPECT_EQ(path, garbage);
            // A line such as "f\n" must keep its line feed when it is refused.
            EXPECT_EQ(std::string(line), c.line);
            continue;
        }
        /* the path is the rest of the line itself, cut in place */
        EXPECT_EQ(path, line + 1);
        EXPECT_STREQ(path, c.path);
    }
}

} // namespace
