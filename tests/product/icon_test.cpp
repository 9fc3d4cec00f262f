/* The setup's icon, resources/setup.ico, as a file and as Windows loads it. */
#include <windows.h>

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

std::string IconPath()
{
    return WindowsPath(ARBOLIX_SOURCE_DIR) + "\\resources\\setup.ico";
}

// Reads two bytes, low byte first: 0x28 0x01 gives 0x128. The casts keep a byte of 0x80 or more
// from being sign-extended over the other one. Nothing is range-checked here, so callers assert
// the size beforehand.
uint32_t U16(const std::string &bytes, size_t offset)
{
    return (unsigned char)bytes[offset] | (unsigned char)bytes[offset + 1] << 8;
}

uint32_t U32(const std::string &bytes, size_t offset)
{
    return U16(bytes, offset) | U16(bytes, offset + 2) << 16;
}

TEST(SetupIcon, TwoSixteenColourImagesWithMasks)
{
    std::string icon = ReadWholeFile(IconPath());
    ASSERT_GE(icon.size(), 6u);
    EXPECT_EQ(U16(icon, 0), 0u);
    EXPECT_EQ(U16(icon, 2), 1u); /* an icon, not a cursor */
    ASSERT_EQ(U16(icon, 4), 2u);
    const unsigned sizes[] = {32, 16};
    for (int i = 0; i < 2; i++) {
        unsigned size = sizes[i];
        SCOPED_TRACE(size);
        // The directory entries of 16 bytes follow the 6-byte header, so they start at 6 and 22.
        size_t entry = 6 + 16 * i;
        ASSERT_GE(icon.size(), entry + 16);
        EXPECT_EQ((unsigned char)icon[entry], size);
        EXPECT_EQ((unsigned char)icon[entry + 1], size);
        EXPECT_EQ((unsigned char)icon[entry + 2], 16u);
        EXPECT_EQ(U16(icon, entry + 4), 1u);
        EXPECT_EQ(U16(icon, entry + 6), 4u);
        uint32_t length = U32(icon, entry + 8), offset = U32(icon, entry + 12);
        /* header, 16 palette entries, 4-bit colour rows and 1-bit mask rows, each to 4 bytes */
        uint32_t colourRow = (size * 4 + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
        EXPECT_EQ(length, 40 + 16 * 4 + size * (colourRow + maskRow));
        // The sum is made in 64 bits, so a huge offset cannot wrap round to a small number and
        // pass.
        ASSERT_LE((uint64_t)offset + length, icon.size());
        EXPECT_EQ(U32(icon, offset), 40u);
        EXPECT_EQ(U32(icon, offset + 4), size);
        EXPECT_EQ(U32(icon, offset + 8), 2 * size); /* colour and mask together */
        EXPECT_EQ(U16(icon, offset + 14), 4u);
        EXPECT_EQ(U32(icon, offset + 16), 0u); /* BI_RGB */
    }
}

TEST(SetupIcon, WindowsLoadsBothSizes)
{
    const int sizes[] = {32, 16};
    for (int size : sizes) {
        SCOPED_TRACE(size);
        HICON icon = (HICON)LoadImageA(NULL, IconPath().c_str(), IMAGE_ICON, size, size,
                                       LR_LOADFROMFILE);
        ASSERT_NE(icon, (HICON)NULL);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour = {};
        ASSERT_TRUE(GetObjectA(info.hbmColor, sizeof colour, &colour));
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        // GetIconInfo hands out bitmaps that belong to the caller. DestroyIcon does not free them,
        // so both are deleted here.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

} // namespace
