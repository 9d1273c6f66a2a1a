// The pixel-format tables and size rules, and that numbers from outside the
// tables answer 0 instead of reading past them.
#include "Runtime/Graphics/TextureFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

TEST(TextureFormatTest, ValidAndCompressedNumbers)
{
    struct Case
    {
        TextureFormat format;
        bool valid;
        bool compressed;
    };
    const Case cases[] = {
        {INT_MIN, false, false}, {-1, false, false}, {0, false, false},       {1, true, false},   {9, true, false},
        {10, true, true},        {20, true, true},   {21, false, false},      {29, false, false}, {30, true, true},
        {36, true, true},        {37, false, false}, {INT_MAX, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidTextureFormat(c.format), c.valid) << "format " << c.format;
        EXPECT_EQ(IsCompressedTextureFormat(c.format), c.compressed) << "format " << c.format;
    }
}

TEST(TextureFormatTest, BytesPerPixelAndTileTablesAnswerZeroOutsideTheirRanges)
{
    EXPECT_EQ(GetTextureFormatBytesPerPixel(kTexFormatRGBA32), 4);
    EXPECT_EQ(GetTextureFormatBytesPerPixel(kTexFormatARGB32), 4);
    EXPECT_EQ(GetTextureFormatBytesPerPixel(kTexFormatFloatRGBA), 16);
    EXPECT_EQ(GetTextureFormatBytesPerPixel(kTexFormatPacked16), 2);
    EXPECT_EQ(GetTextureFormatBytesPerPixel(kTexFormatDXT1), 0);
    EXPECT_EQ(GetTextureFormatRowBytes(10, kTexFormatRGB24), 30);

    EXPECT_EQ(GetTextureFormatBitsPerPixel(kTexFormatTiled13), 4);
    EXPECT_EQ(GetTextureFormatBitsPerPixel(kTexFormatTiled19), 32);
    EXPECT_EQ(GetTextureFormatTileWidth(kTexFormatTiled20), 8);
    EXPECT_EQ(GetTextureFormatTileHeight(kTexFormatTiled14), 4);

    // Numbers a file may hold, just past each table and far away.
    for (TextureFormat format : {INT_MIN, -1, 21, 36, 255, INT_MAX})
        EXPECT_EQ(GetTextureFormatBytesPerPixel(format), 0) << "format " << format;
    for (TextureFormat format : {INT_MIN, -1, 12, 21, 33, INT_MAX})
    {
        EXPECT_EQ(GetTextureFormatBitsPerPixel(format), 0) << "format " << format;
        EXPECT_EQ(GetTextureFormatTileWidth(format), 0) << "format " << format;
        EXPECT_EQ(GetTextureFormatTileHeight(format), 0) << "format " << format;
    }
}

TEST(TextureFormatTest, ImageSizes)
{
    struct Case
    {
        int width, height;
        TextureFormat format;
        size_t bytes;
    };
    const Case cases[] = {
        // A PVRTC image covers at least one 8 x 8 (16 x 8) area, an ETC1 one a block.
        {1, 1, kTexFormatPVRTC_RGBA4, 32},
        {1, 1, kTexFormatPVRTC_RGB2, 32},
        {32, 16, kTexFormatPVRTC_RGB4, 256},
        {32, 16, kTexFormatPVRTC_RGBA2, 128},
        {1, 1, kTexFormatETC1_RGB, 8},
        {1, 1, kTexFormatDXT5, 16},
        {5, 5, kTexFormatDXT1, 32},
        {5, 5, kTexFormatATC_RGBA, 64},
        {10, 3, kTexFormatRGB24, 90},
        {3, 2, kTexFormatFloatRGBA, 96},
        // Whole 4 x 4 blocks: what the decoder reads (the older rule gave 18).
        {6, 6, kTexFormatETC1_RGB, 32},
        {5, 3, kTexFormatTiled14, 32},
        {9, 1, kTexFormatTiled13, 64},
        // Nothing to size.
        {4, 4, 0, 0},
        {4, 4, 25, 0},
        {4, 4, 37, 0},
        {-1, 4, kTexFormatRGBA32, 0},
        {4, -1, kTexFormatETC1_RGB, 0},
        // Too large for size_t: saturated, never wrapped round to something small.
        {INT_MAX, INT_MAX, kTexFormatFloatRGBA, SIZE_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTextureFormatImageSize(c.width, c.height, c.format), c.bytes)
            << c.width << " x " << c.height << " format " << c.format;
    EXPECT_EQ(GetETC1ImageSize(6, 6), 32u);
}

TEST(TextureFormatTest, ETC1SizesOfPowersOfTwoKeepTheOlderRule)
{
    // Stored ETC1 images were sized (max(w, 4) x max(h, 4) x 4 + 7) / 8; every
    // size they can have (powers of two) must keep that size.
    for (int w = 1; w <= 4096; w *= 2)
        for (int h = 1; h <= 4096; h *= 2)
            ASSERT_EQ(GetETC1ImageSize(w, h), (size_t(std::max(w, 4)) * std::max(h, 4) * 4 + 7) / 8) << w << " x " << h;
}

TEST(TextureFormatTest, RoundToTiles)
{
    const TextureFormatBlockSize tiled = RoundToTextureFormatBlock(kTexFormatTiled14, 5, 3);
    EXPECT_EQ(tiled.width, 8);
    EXPECT_EQ(tiled.height, 4);
    const TextureFormatBlockSize exact = RoundToTextureFormatBlock(kTexFormatTiled16, 8, 4);
    EXPECT_EQ(exact.width, 8);
    EXPECT_EQ(exact.height, 4);
    // Formats without tiles keep their size.
    const TextureFormatBlockSize plain = RoundToTextureFormatBlock(kTexFormatDXT1, 5, 3);
    EXPECT_EQ(plain.width, 5);
    EXPECT_EQ(plain.height, 3);
}

TEST(TextureFormatTest, DepthRenderTextureFormats)
{
    for (int format : {-1, 0, 2, 4, 5, 6, 7, 8})
        EXPECT_FALSE(IsDepthRenderTextureFormat(format)) << "format " << format;
    EXPECT_TRUE(IsDepthRenderTextureFormat(kRTFormatDepth));
    EXPECT_TRUE(IsDepthRenderTextureFormat(kRTFormatShadowMap));
}
