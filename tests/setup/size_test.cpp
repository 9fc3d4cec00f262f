/*
 * The size of the shipped setup without its payload (its stub), a requirement: the whole file
 * less the payload resource as the loader finds it, however the program was linked.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "setup/budget.h"

namespace {

const DWORD stubBudget = SETUP_STUB_BUDGET;

/* The file's size and the size of its payload resource; false when either cannot be read. */
bool MeasureSetup(const char *path, DWORD *fileSize, DWORD *payloadSize)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &attributes) ||
        attributes.nFileSizeHigh != 0)
        return false;
    *fileSize = attributes.nFileSizeLow;
    HMODULE module = LoadLibraryExA(path, NULL,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    HRSRC found = FindResourceA(module, PAYLOAD_RESOURCE_NAME, PAYLOAD_RESOURCE_TYPE);
    *payloadSize = found ? SizeofResource(module, found) : 0;
    FreeLibrary(module);
    return found != NULL;
}

} // namespace

TEST(SetupSize, StubStaysWithinItsBudget)
{
    DWORD fileSize = 0, payloadSize = 0;
    ASSERT_TRUE(MeasureSetup(ARBOLIX_SETUP_EXE, &fileSize, &payloadSize))
        << "no payload resource to measure in " << ARBOLIX_SETUP_EXE;
    ASSERT_GT(fileSize, payloadSize);
    DWORD stub = fileSize - payloadSize;
    printf("ArbolixSetup.exe: %lu bytes, payload resource %lu bytes, stub %lu bytes\n",
           (unsigned long)fileSize, (unsigned long)payloadSize, (unsigned long)stub);
    EXPECT_LE(stub, stubBudget) << "the i686 setup without its payload resource has " << stub
                                << " bytes, over its budget of " << stubBudget << " bytes";
}
