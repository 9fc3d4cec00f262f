/*
 * Every program that ships, read from its file on the build host as Windows reads it: the
 * version information Properties and SmartScreen show, the manifest the loader acts on (the
 * level, themed controls, DPI awareness), the icon, and the header's flags and link time.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.h"

namespace {

typedef std::vector<unsigned char> Bytes;

uint32_t Read16(const Bytes &b, size_t at)
{
    return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
}

uint32_t Read32(const Bytes &b, size_t at)
{
    return at + 4 <= b.size() ? Read16(b, at) | Read16(b, at + 2) << 16 : 0;
}

/* A program's header fields and its resources, by type and name (numbered ones only). */
struct Program {
    std::string problem; /* "" when the file was read as a program */
    uint32_t timeDateStamp = 0;
    uint32_t dllCharacteristics = 0;
    std::map<uint32_t, std::map<uint32_t, Bytes>> resources; /* type, name: first language */
};

/* The file offset of an address in the image, or 0 when no section holds it. */
size_t FileOffset(const Bytes &b, size_t sections, unsigned count, uint32_t address)
{
    for (unsigned i = 0; i < count; i++) {
        size_t s = sections + 40 * i;
        uint32_t virtualAddress = Read32(b, s + 12), rawSize = Read32(b, s + 16);
        if (address >= virtualAddress && address < virtualAddress + rawSize)
            return Read32(b, s + 20) + (address - virtualAddress);
    }
    return 0;
}

Program ReadProgram(const std::string &path)
{
    Program program;
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        program.problem = path + ": no program";
        return program;
    }
    size_t pe = Read32(b, 0x3c);
    if (Read32(b, pe) != 0x4550) {
        program.problem = path + ": no PE header";
        return program;
    }
    unsigned count = Read16(b, pe + 6);
    program.timeDateStamp = Read32(b, pe + 8);
    size_t optional = pe + 24;
    size_t sections = optional + Read16(b, pe + 20);
    bool plus = Read16(b, optional) == 0x20b;
    program.dllCharacteristics = Read16(b, optional + 70);
    /* the resource table: data directory 2 */
    size_t directories = optional + (plus ? 112 : 96);
    uint32_t rsrcAddress = Read32(b, directories + 2 * 8);
    size_t root = FileOffset(b, sections, count, rsrcAddress);
    if (!root) {
        program.problem = path + ": no resources";
        return program;
    }
    /* type, name, language: the first language of each numbered name of each numbered type */
    auto entries = [&](size_t table, auto each) {
        unsigned n = Read16(b, table + 12) + Read16(b, table + 14);
        for (unsigned i = 0; i < n; i++) {
            uint32_t id = Read32(b, table + 16 + 8 * i), to = Read32(b, table + 20 + 8 * i);
            if (!(id & 0x80000000u))
                each(id, to);
        }
    };
    entries(root, [&](uint32_t type, uint32_t typeTo) {
        entries(root + (typeTo & 0x7fffffffu), [&](uint32_t name, uint32_t nameTo) {
            size_t languages = root + (nameTo & 0x7fffffffu);
            size_t entry = root + (Read32(b, languages + 20) & 0x7fffffffu);
            size_t data = FileOffset(b, sections, count, Read32(b, entry));
            uint32_t size = Read32(b, entry + 4);
            if (data && data + size <= b.size())
                program.resources[type][name] = Bytes(b.begin() + data, b.begin() + data + size);
        });
    });
    return program;
}

/* The UTF-16 text at at (ASCII only, as our fields are), up to its terminator. */
std::string Utf16(const Bytes &b, size_t &at, size_t end)
{
    std::string text;
    for (; at + 2 <= end && Read16(b, at); at += 2)
        text += (char)Read16(b, at);
    at += 2;
    return text;
}

/* The StringFileInfo fields of a version resource: VS_VERSIONINFO's blocks walked. */
void ReadVersionBlock(const Bytes &b, size_t at, size_t end, std::map<std::string, std::string> &fields)
{
    while (at + 6 <= end) {
        size_t length = Read16(b, at), valueLength = Read16(b, at + 2), type = Read16(b, at + 4);
        if (length < 6 || at + length > end)
            return;
        size_t cursor = at + 6;
        std::string key = Utf16(b, cursor, at + length);
        cursor = (cursor + 3) & ~(size_t)3;
        if (type == 1 && valueLength) {
            size_t value = cursor;
            fields[key] = Utf16(b, value, at + length);
            cursor += valueLength * 2;
        } else {
            cursor += valueLength;
        }
        cursor = (cursor + 3) & ~(size_t)3;
        if (key != "VarFileInfo")
            ReadVersionBlock(b, cursor, at + length, fields);
        at = (at + length + 3) & ~(size_t)3;
    }
}

std::map<std::string, std::string> VersionFields(const Bytes &version)
{
    std::map<std::string, std::string> fields;
    if (version.size() < 6)
        return fields;
    /* the root's children follow its key and the fixed information */
    size_t at = 6;
    std::string key = Utf16(version, at, version.size());
    at = (at + 3) & ~(size_t)3;
    at += Read16(version, 2);
    at = (at + 3) & ~(size_t)3;
    if (key == "VS_VERSION_INFO")
        ReadVersionBlock(version, at, Read16(version, 0), fields);
    return fields;
}

struct ShippedProgram {
    const char *variable; /* the environment variable that names its file */
    const char *description;
    const char *internalName;
    const char *fileName;
    const char *level; /* requestedExecutionLevel */
    bool window;       /* a program with windows: themed, DPI-aware, with an icon */
};

const ShippedProgram shipped[] = {
    {"ARBOLIX_SETUP_EXE", SETUP_CAPTION, "ArbolixSetup", SETUP_FILE_NAME, "requireAdministrator",
     true},
    {"ARBOLIX_STUB_EXE", SETUP_CAPTION, "ArbolixSetup", SETUP_FILE_NAME, "requireAdministrator",
     true},
    {"ARBOLIX_UNINSTALL_EXE", "Arbolix Uninstall", "Uninstall", UNINSTALL_FILE_NAME,
     "requireAdministrator", true},
    {"ARBOLIX_APPLICATION_EXE", PRODUCT_NAME, "Arbolix", APPLICATION_FILE_NAME, "asInvoker",
     true},
    {"ARBOLIX_PACKER_EXE", "Arbolix Packer", "packer", "packer.exe", "asInvoker", false},
};

const uint32_t resourceIcon = 3, resourceGroupIcon = 14, resourceVersion = 16,
               resourceManifest = 24;
const uint32_t terminalServerAware = 0x8000;

TEST(ShippedPrograms, VersionManifestAndFlags)
{
    for (const ShippedProgram &p : shipped) {
        SCOPED_TRACE(p.variable);
        const char *path = getenv(p.variable);
        ASSERT_TRUE(path && *path) << p.variable << " names no program";
        Program program = ReadProgram(path);
        ASSERT_EQ(program.problem, "");
        SCOPED_TRACE(path);

        /* no link time: the same sources give the same bytes */
        EXPECT_EQ(program.timeDateStamp, 0u);
        EXPECT_TRUE(program.dllCharacteristics & terminalServerAware);

        std::map<std::string, std::string> expected = {
            {"CompanyName", "Arbolix"},
            {"FileDescription", p.description},
            {"FileVersion", "1.60"},
            {"InternalName", p.internalName},
            {"LegalCopyright", "Copyright (C) Arbolix"},
            {"OriginalFilename", p.fileName},
            {"ProductName", "Arbolix"},
            {"ProductVersion", "1.60"},
        };
        ASSERT_EQ(program.resources[resourceVersion].count(1), 1u);
        EXPECT_EQ(VersionFields(program.resources[resourceVersion][1]), expected);

        ASSERT_EQ(program.resources[resourceManifest].count(1), 1u);
        const Bytes &bytes = program.resources[resourceManifest][1];
        std::string manifest(bytes.begin(), bytes.end());
        EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"" + std::string(p.level) + "\""),
                  std::string::npos);
        const char *windowEntries[] = {
            "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
            "publicKeyToken=\"6595b64144ccf1df\"",
            "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true"
            "</dpiAware>",
            "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
            "PerMonitorV2, System</dpiAwareness>",
        };
        for (const char *entry : windowEntries)
            EXPECT_EQ(manifest.find(entry) != std::string::npos, p.window) << entry;
        EXPECT_EQ(!program.resources[resourceGroupIcon].empty(), p.window);
        EXPECT_EQ(!program.resources[resourceIcon].empty(), p.window);
    }
}

} // namespace
