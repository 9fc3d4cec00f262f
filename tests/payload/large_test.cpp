/*
 * Entries above the whole-buffer limit: written in pieces, through a window or straight from
 * the archive, with every effect of the one-buffer path and the memory bound measured
 * through the test programs' wrapped allocator.
 */
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payload/payload.h"
#include "setup/setup.h"
#include "tests/payload/payloadtest.h"
#include "tests/support/testsupport.h"

namespace {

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

std::string Question(const std::string &target)
{
    return "Unable to install file " + target +
           ".  Please make sure all running applications are closed.\n\n"
           "Do you want to continue installation anyway?";
}

uint64_t Ticks(const FILETIME &time)
{
    return (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

class LargeEntry : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSetupState();
        ResetPrompts();
        sandbox = MakeTempFolder("large");
        ASSERT_FALSE(sandbox.empty());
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
        ResetSetupState();
        RemoveTree(sandbox);
    }

    std::string LogText()
    {
        fclose(setupState.log);
        setupState.log = NULL;
        return ReadWholeFile(logPath);
    }

    std::string sandbox;
    std::string folder;
    std::string logPath;
};

TEST_F(LargeEntry, InstalledInPiecesWithinTheMemoryBound)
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
        std::string path = folder + "\\" + entry.name;
        SCOPED_TRACE(path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        memset(&data, 0xCC, sizeof data);
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(Ticks(data.ftLastWriteTime), (uint64_t)entry.record.lastWriteTime.high << 32 |
                                                    entry.record.lastWriteTime.low);
        EXPECT_EQ(Ticks(data.ftLastAccessTime), (uint64_t)entry.record.lastAccessTime.high
                                                         << 32 |
                                                     entry.record.lastAccessTime.low);
        EXPECT_TRUE(ReadWholeFile(path) == std::string(entry.data.begin(), entry.data.end()));
        /* the folder's line before the first file in it, each file's before its data */
        if (entry.name == "Data\\windows.bin")
            log += "d" + folder + "\\Data\r\n";
        log += "f" + path + "\r\n";
    }
    EXPECT_EQ(LogText(), log);
}

/*
 * A large compressed entry by hand, behind a stored index: allocation 1 is the index, 2 the
 * window, then zlib's own. Its stream damaged part-way, or its window not to be had.
 */
TEST_F(LargeEntry, DamagedPartWayOrNoWindowIsTheEntrysQuestion)
{
    const std::string text = NumberedLines(ENTRY_WHOLE_LIMIT + ENTRY_WINDOW_SIZE, "damaged");
    const Bytes stream = Deflated(text);
    const struct {
        const char *what;
        size_t damageAt; /* of the stream; 0: none */
        int failAt;
        bool notice; /* "Unable to decompress data" before the question */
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
            EXPECT_EQ(calls[0].text, "Unable to decompress data");
            EXPECT_EQ(calls[0].style, 0x30u);
        }
        EXPECT_EQ(calls.back().text, Question(target));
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
        EXPECT_EQ(LogText(), "f" + target + "\r\nf" + folder + "\\z.txt\r\n");
    }
}

} // namespace
