/*
 * The setup's file as built: its resources (the payload among them) start on a page of the
 * file, so that a loader maps them from it instead of copying them; pagealign, which puts
 * them there, changes nothing else of a program.
 */
#include <windows.h>
#include <imagehlp.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/robot.h"

namespace {

/* A program's file with its section headers. */
struct Image {
    std::string bytes;
    std::string headers; /* everything before the first section's data */
    std::vector<IMAGE_SECTION_HEADER> sections;
    DWORD checksum = 0;
    DWORD certificates = 0; /* the file offset of a signature's certificate table, or 0 */
    WORD characteristics = 0;
};

bool ReadImage(const std::string &path, Image &image)
{
    image.bytes = ReadWholeFile(path);
    const std::string &b = image.bytes;
    if (b.size() < sizeof(IMAGE_DOS_HEADER))
        return false;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)b.data();
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS) > b.size())
        return false;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(b.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *first = IMAGE_FIRST_SECTION(nt);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        (const char *)(first + nt->FileHeader.NumberOfSections) > b.data() + b.size())
        return false;
    image.checksum = nt->OptionalHeader.CheckSum;
    image.characteristics = nt->FileHeader.Characteristics;
    image.certificates =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].VirtualAddress;
    image.sections.assign(first, first + nt->FileHeader.NumberOfSections);
    image.headers = b.substr(0, image.sections.empty() ? 0 : image.sections[0].PointerToRawData);
    return true;
}

const IMAGE_SECTION_HEADER *FindSection(const Image &image, const char *name)
{
    for (const IMAGE_SECTION_HEADER &section : image.sections) {
        if (!strncmp((const char *)section.Name, name, IMAGE_SIZEOF_SHORT_NAME))
            return &section;
    }
    return nullptr;
}

/* The checksum a loader would compute, or a note why it could not. */
std::string ChecksumProblem(const std::string &path)
{
    DWORD stored = 0, computed = 0;
    std::string file = path;
    if (MapFileAndCheckSumA(&file[0], &stored, &computed) != CHECKSUM_SUCCESS)
        return "no checksum computed";
    if (stored != computed)
        return "stored " + std::to_string(stored) + ", computed " + std::to_string(computed);
    return "";
}

std::string ProgramBeside(const char *name)
{
    std::string setup = SetupProgramPath();
    return setup.substr(0, setup.find_last_of('\\') + 1) + name;
}

TEST(SetupImage, ResourcesStartOnAPageOfTheFileAndTheSectionsFitIt)
{
    /* a signature adds its certificate table after the sections, and must move nothing */
    for (const std::string &path : {SetupProgramPath(), ProgramBeside("ArbolixSetupStub.exe"),
                                    WindowsPath(ARBOLIX_SIGNED_SETUP_EXE)}) {
        SCOPED_TRACE(path);
        Image image;
        ASSERT_TRUE(ReadImage(path, image));
        const IMAGE_SECTION_HEADER *resources = FindSection(image, ".rsrc");
        ASSERT_NE(resources, nullptr);
        EXPECT_EQ(resources->PointerToRawData % 4096, 0u);
        /* every section's data inside the file, in order, none over another */
        DWORD end = (DWORD)image.headers.size();
        for (const IMAGE_SECTION_HEADER &section : image.sections) {
            if (!section.SizeOfRawData)
                continue;
            SCOPED_TRACE((const char *)section.Name);
            EXPECT_GE(section.PointerToRawData, end);
            end = section.PointerToRawData + section.SizeOfRawData;
        }
        EXPECT_EQ(end, image.certificates ? image.certificates : image.bytes.size());
        EXPECT_EQ(ChecksumProblem(path), "");
    }
}

/*
 * The payload is mapped with the image: the setup asks for all the address space there is.
 * Both builds: the i686 setup is linked large-address-aware, and the x86_64 linker marks its
 * programs so by default.
 */
TEST(SetupImage, LargeAddressAware)
{
    for (const std::string &path : {SetupProgramPath(), ProgramBeside("ArbolixSetupStub.exe"),
                                    WindowsPath(ARBOLIX_SIGNED_SETUP_EXE)}) {
        SCOPED_TRACE(path);
        Image image;
        ASSERT_TRUE(ReadImage(path, image));
        EXPECT_TRUE(image.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE)
            << image.characteristics;
    }
}

/*
 * The i686 build's case: there Arbolix.exe's resources are linked off a page. The x86_64
 * build links them on a page as it is, which leaves pagealign nothing to move.
 */
#if defined(__i386__)
TEST(SetupImage, PageAlignedProgramDiffersOnlyInWhereItsResourcesStart)
{
    auto SectionBytes = [](const Image &image, const IMAGE_SECTION_HEADER &section) {
        return image.bytes.substr(section.PointerToRawData, section.SizeOfRawData);
    };
    Image linked, aligned;
    ASSERT_TRUE(ReadImage(WindowsPath(ARBOLIX_APP_EXE), linked));
    ASSERT_TRUE(ReadImage(WindowsPath(ARBOLIX_ALIGNED_APP_EXE), aligned));
    const IMAGE_SECTION_HEADER *before = FindSection(linked, ".rsrc");
    const IMAGE_SECTION_HEADER *after = FindSection(aligned, ".rsrc");
    ASSERT_TRUE(before && after);
    /* as linked they are off a page, or there would be nothing to compare */
    ASSERT_NE(before->PointerToRawData % 4096, 0u);
    EXPECT_EQ(after->PointerToRawData % 4096, 0u);
    EXPECT_EQ(aligned.bytes.size() - linked.bytes.size(),
              after->PointerToRawData - before->PointerToRawData);

    ASSERT_EQ(aligned.sections.size(), linked.sections.size());
    for (size_t i = 0; i < linked.sections.size(); i++) {
        IMAGE_SECTION_HEADER expected = linked.sections[i];
        const IMAGE_SECTION_HEADER &got = aligned.sections[i];
        SCOPED_TRACE((const char *)expected.Name);
        if (expected.PointerToRawData >= before->PointerToRawData)
            expected.PointerToRawData += after->PointerToRawData - before->PointerToRawData;
        EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0);
        EXPECT_EQ(SectionBytes(aligned, got), SectionBytes(linked, linked.sections[i]));
    }
    EXPECT_EQ(ChecksumProblem(WindowsPath(ARBOLIX_ALIGNED_APP_EXE)), "");

    /* the resources read through the loader are the linked ones */
    HMODULE modules[2] = {
        LoadLibraryExA(WindowsPath(ARBOLIX_APP_EXE).c_str(), NULL, LOAD_LIBRARY_AS_IMAGE_RESOURCE),
        LoadLibraryExA(WindowsPath(ARBOLIX_ALIGNED_APP_EXE).c_str(), NULL,
                       LOAD_LIBRARY_AS_IMAGE_RESOURCE)};
    ASSERT_TRUE(modules[0] && modules[1]);
    std::string icons[2];
    for (int i = 0; i < 2; i++) {
        HRSRC found = FindResourceA(modules[i], MAKEINTRESOURCEA(1), RT_GROUP_ICON);
        HGLOBAL loaded = found ? LoadResource(modules[i], found) : NULL;
        if (loaded)
            icons[i].assign((const char *)LockResource(loaded), SizeofResource(modules[i], found));
        FreeLibrary(modules[i]);
    }
    EXPECT_FALSE(icons[0].empty());
    EXPECT_EQ(icons[1], icons[0]);
}
#endif

} // namespace
