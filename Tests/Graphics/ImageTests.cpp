// Image records and their helpers: which views have pixels, clipping,
// reformatting, edge padding, mip-map generation and the size tables.
#include "Runtime/Graphics/Image.h"

#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

// Exercises images and the free functions around them with sizes small enough to work out by hand,
// comparing whole buffers or exact byte counts. The tests go from validity and size arithmetic to
// views, conversion, padding, mip-maps and block copies. Where a function writes into a buffer,
// the buffer is often prefilled with 0xEE so that bytes left alone can be told from bytes written.
// Each test builds its own data and none depends on another.
TEST(Image, OnlySizedImagesOfFormatsOneToEightHavePixels)
{
    struct Case
    {
        int width;
        int height;
        TextureFormat format;
        bool hasPixels;
        int rowBytes;
    };
    // Row bytes are the width times the bytes per pixel, so at width 4 formats 1 to 8 take 1, 2,
    // 3, 4, 4, 16, 2 and 3 bytes a pixel.
    const Case cases[] = {
        {4, 2, 1, true, 4},
        {4, 2, 2, true, 8},
        {4, 2, 3, true, 12},
        {4, 2, 4, true, 16},
        {4, 2, 5, true, 16},
        {4, 2, 6, true, 64},
        {4, 2, 7, true, 8},
        {4, 2, 8, true, 12},
        {4, 2, 0, false, 0},
        {4, 2, 9, false, 0},
        {4, 2, 10, false, 0},
        {0, 2, kTexFormatRGBA32, false, 0},
        {4, 0, kTexFormatRGBA32, false, 0},
        {-1, 2, kTexFormatRGBA32, false, 0},
    };
    uint8_t pixels[64] = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        const Image image(c.width, c.height, c.format);
        EXPECT_EQ(c.hasPixels, image.IsValid());
        if (c.hasPixels)
        {
            EXPECT_EQ(c.rowBytes, image.GetRowBytes());
        }
        // A view without valid size and format gives null even though it was handed a real
        // pointer. The pixels are never read, so the fixed row size of 16 need not suit format 6,
        // whose rows take 64 bytes.
        const ImageReference view(c.width, c.height, 16, c.format, pixels);
        EXPECT_EQ(c.hasPixels ? pixels : nullptr, view.GetImageData());
    }
}

TEST(Image, MipMapCountIsTheHighestBitOfTheLargestSidePlusOne)
{
    EXPECT_EQ(1, CalculateMipMapCount(1, 1, 1));
    EXPECT_EQ(9, CalculateMipMapCount(256, 64, 1));
    // Sizes that are not powers of two round down: the highest bit of 300 is 256, bit 8, which
    // gives 9 levels.
    EXPECT_EQ(9, CalculateMipMapCount(300, 1, 1));
    EXPECT_EQ(9, CalculateMipMapCount(1, 300, 1));
    // Depth counts as a side too: 32 is bit 5, so 6 levels although width and height would need
    // only 3.
    EXPECT_EQ(6, CalculateMipMapCount(4, 4, 32));
}

TEST(Image, SizesOfImagesAndMipChains)
{
    struct Case
    {
        int width;
        int height;
        TextureFormat format;
        int depth;
        size_t bytes;
    };
    // Block formats round up to whole blocks: 5 x 5 DXT1 is 2 x 2 blocks of 8 bytes, 32, and three
    // slices make 96. PVRTC has a floor of 32 bytes. Depth multiplies the DXT1, ATC and tiled
    // sizes here, but leaves the PVRTC and RGB24 ones as they are.
    const Case cases[] = {
        {5, 5, kTexFormatDXT1, 1, 32},       {5, 5, kTexFormatDXT1, 3, 96},       {4, 4, kTexFormatATC_RGBA, 2, 32},
        {1, 1, kTexFormatPVRTC_RGB4, 1, 32}, {1, 1, kTexFormatPVRTC_RGB2, 1, 32}, {1, 1, kTexFormatPVRTC_RGB2, 4, 32},
        {2, 2, kTexFormatETC1_RGB, 1, 8},    {6, 6, kTexFormatETC1_RGB, 1, 32},   {5, 3, kTexFormatTiled14, 2, 64},
        {10, 3, kTexFormatRGB24, 1, 90},     {10, 3, kTexFormatRGB24, 4, 90},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " format " << c.format);
        EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format, c.depth));
    }
    // 64 + 16 + 4 bytes for 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(84u, CalculateFullMipMapsSize(4, 4, kTexFormatRGBA32));
    // 8 x 2 DXT5: 2 blocks, then one block at 4 x 1, 2 x 1 and 1 x 1.
    EXPECT_EQ(80u, CalculateFullMipMapsSize(8, 2, kTexFormatDXT5));
    EXPECT_EQ(64u + 16u, CalculateMipMapsSize(4, 4, kTexFormatRGBA32, 2));
    EXPECT_EQ(0u, CalculateMipMapsSize(0, 4, kTexFormatRGBA32, 3));
    // Levels past 1x1 (as a file may claim) cost one pixel each; no shift past the int's width.
    EXPECT_EQ(64u + 16u + 4u + 37u * 4u, CalculateMipMapsSize(4, 4, kTexFormatRGBA32, 40));
    // About 8.6 billion bytes, more than 32 bits hold, so the sum has to be kept in size_t and not
    // in int.
    EXPECT_EQ(64u + 16u + 4u + (size_t(INT_MAX) - 3u) * 4u, CalculateMipMapsSize(4, 4, kTexFormatRGBA32, INT_MAX));
}

TEST(Image, ClipImageClampsToTheImage)
{
    Image image(10, 10, kTexFormatRGB24);
    ASSERT_TRUE(image.IsValid());

    // Only 10 - 8 = 2 columns and rows are left from there.
    const ImageReference corner = image.ClipImage(8, 8, 5, 5);
    EXPECT_EQ(2, corner.GetWidth());
    EXPECT_EQ(2, corner.GetHeight());
    EXPECT_EQ(image.GetRowBytes(), corner.GetRowBytes());
    // The view shares the image's memory: it starts at row 8, 24 bytes in, and steps by the
    // image's row size, not by its own width.
    EXPECT_EQ(image.GetRowPtr(8) + 8 * 3, corner.GetImageData());

    const ImageReference outside = image.ClipImage(12, 3, 5, 5);
    EXPECT_EQ(0, outside.GetWidth());
    // Each axis is clamped by itself: x lies past the edge and leaves no width, while the height
    // keeps its 5.
    EXPECT_EQ(5, outside.GetHeight());
    EXPECT_FALSE(outside.IsValid());

    // A negative origin moves to 0 without shortening the request: width 5 stays 5 and does not
    // become 2. The height of 20 is then cut to 10.
    const ImageReference before = image.ClipImage(-3, -3, 5, 20);
    EXPECT_EQ(image.GetImageData(), before.GetImageData());
    EXPECT_EQ(5, before.GetWidth());
    EXPECT_EQ(10, before.GetHeight());

    // The temporary image is gone after this statement, so only the view's own size and validity
    // are asked for.
    const ImageReference ofNothing = Image(0, 10, kTexFormatRGB24).ClipImage(0, 0, 5, 5);
    EXPECT_EQ(0, ofNothing.GetWidth());
    EXPECT_EQ(0, ofNothing.GetHeight());
    EXPECT_FALSE(ofNothing.IsValid());
}

TEST(Image, ReformatImageConvertsAndResizesInOneStep)
{
    Image image(2, 1, kTexFormatRGBA32);
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(std::begin(pixels), std::end(pixels), image.GetImageData());

    image.ReformatImage(4, 2, kTexFormatRGB24, kImageBlitScaleNearest);
    EXPECT_EQ(4, image.GetWidth());
    EXPECT_EQ(2, image.GetHeight());
    EXPECT_EQ(kTexFormatRGB24, image.GetFormat());
    EXPECT_EQ(12, image.GetRowBytes());
    // Doubling with nearest sampling repeats each source pixel over two columns and both rows, and
    // the alpha bytes 4 and 8 drop out.
    const std::vector<uint8_t> row = {1, 2, 3, 1, 2, 3, 5, 6, 7, 5, 6, 7};
    EXPECT_EQ(row, std::vector<uint8_t>(image.GetRowPtr(0), image.GetRowPtr(0) + 12));
    EXPECT_EQ(row, std::vector<uint8_t>(image.GetRowPtr(1), image.GetRowPtr(1) + 12));
}

TEST(Image, PadImageEdgesRepeatsTheLastUsedColumnAndRow)
{
    // 4 x 4 RGB24, each pixel's bytes naming it: (x, y, 7); 3 x 2 used.
    Image image(4, 4, kTexFormatRGB24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = image.GetRowPtr(y) + x * 3;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
        }
    // The arguments are counts, so column 2 and row 1 are the last used ones. Pixel (3, 3) gets
    // both repeats and ends as (2, 1, 7).
    PadImageEdges(image, 3, 2);

    auto rowOf = [&](int y) { return std::vector<uint8_t>(image.GetRowPtr(y), image.GetRowPtr(y) + 12); };
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 7, 1, 0, 7, 2, 0, 7, 2, 0, 7}), rowOf(0));
    const std::vector<uint8_t> row1 = {0, 1, 7, 1, 1, 7, 2, 1, 7, 2, 1, 7};
    EXPECT_EQ(row1, rowOf(1));
    EXPECT_EQ(row1, rowOf(2));
    EXPECT_EQ(row1, rowOf(3));
}

TEST(Image, GenerateMipMapsFillsEachLevelByAFilteredHalving)
{
    // 4 x 4 RGBA32 with value 10 x + 60 y in red, green and blue; the chain
    // holds exactly the three levels.
    std::vector<uint8_t> chain(64 + 16 + 4, 0xEE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = &chain[size_t(y * 4 + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(10 * x + 60 * y);
            p[3] = 255;
        }
    // The levels lie one behind the other in the same buffer: level 1 starts at byte 64 and level
    // 2 at byte 80.
    GenerateMipMaps(chain.data(), 4, 4, 1, 4, kTexFormatRGBA32);

    auto pixel = [](uint8_t v) { return std::vector<uint8_t>{v, v, v, 255}; };
    std::vector<uint8_t> level1;
    // Each value is the mean of a 2 x 2 square: 0, 10, 60 and 70 give 35. The last level is the
    // mean of these four, 420 / 4 = 105.
    for (uint8_t v : {35, 55, 155, 175})
    {
        const std::vector<uint8_t> p = pixel(v);
        level1.insert(level1.end(), p.begin(), p.end());
    }
    EXPECT_EQ(level1, std::vector<uint8_t>(chain.begin() + 64, chain.begin() + 80));
    EXPECT_EQ(pixel(105), std::vector<uint8_t>(chain.begin() + 80, chain.end()));
}

TEST(Image, CopyCompressedImagePaddedPlacesBlockRowsAtTheStartOfTheDestinationRows)
{
    // 6 x 6 DXT1: 2 x 2 blocks of 8 bytes; 16 x 16: 4 x 4 blocks, 32 bytes a
    // block row.
    std::vector<uint8_t> source(32);
    // Bytes 1 to 32 are all different and match neither 0 nor 0xEE, so a misplaced or missing byte
    // cannot pass for filler.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    for (bool zeroFill : {true, false})
    {
        SCOPED_TRACE(zeroFill ? "zero fill" : "no zero fill");
        std::vector<uint8_t> destination(128, 0xEE);
        CopyCompressedImagePadded(kTexFormatDXT1, source.data(), 6, 6, destination.data(), 16, 16, zeroFill);
        std::vector<uint8_t> expected(128, zeroFill ? 0 : 0xEE);
        std::copy(source.begin(), source.begin() + 16, expected.begin());
        // The second source block row begins at byte 16 but lands at byte 32, where the
        // destination's second block row begins.
        std::copy(source.begin() + 16, source.end(), expected.begin() + 32);
        EXPECT_EQ(expected, destination);
    }
}

TEST(Image, CopyCompressedImagePaddedMovesWholeTilesOfEachBlockFormat)
{
    // A source of 2 x 2 blocks into a destination of 4 x 4; a block's bytes
    // come from the format's image size of one block, so a tile sized apart
    // from the size table is caught (format 19's tiles are 4 x 4 x 32 bits).
    struct Case
    {
        TextureFormat format;
        int blockWidth;
        int blockHeight;
    };
    for (const Case& c : {Case{kTexFormatDXT5, 4, 4}, Case{kTexFormatETC1_RGB, 4, 4}, Case{kTexFormatTiled13, 8, 8},
                          Case{kTexFormatTiled14, 8, 4}, Case{kTexFormatTiled19, 4, 4}, Case{kTexFormatTiled20, 8, 8}})
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const size_t blockBytes = CalculateImageSize(c.blockWidth, c.blockHeight, c.format, 1);
        const size_t sourceSize = CalculateImageSize(2 * c.blockWidth, 2 * c.blockHeight, c.format, 1);
        const size_t destinationSize = CalculateImageSize(4 * c.blockWidth, 4 * c.blockHeight, c.format, 1);
        // The offsets below assume that four blocks take four times the bytes of one, so the size
        // table has to agree first.
        ASSERT_EQ(4 * blockBytes, sourceSize);
        std::vector<uint8_t> source(sourceSize);
        // Values run from 1 to 251 and are never 0, so they differ from the zero fill. A period of
        // 251 does not line up with power-of-two block sizes, so swapped blocks show.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i % 251 + 1);
        std::vector<uint8_t> destination(destinationSize, 0xEE);
        CopyCompressedImagePadded(c.format, source.data(), 2 * c.blockWidth, 2 * c.blockHeight, destination.data(),
                                  4 * c.blockWidth, 4 * c.blockHeight, true);
        std::vector<uint8_t> expected(destinationSize, 0);
        std::copy(source.begin(), source.begin() + 2 * blockBytes, expected.begin());
        // The destination is four blocks wide: with 16-byte DXT5 blocks, source byte 32 goes to
        // byte 64.
        std::copy(source.begin() + 2 * blockBytes, source.end(), expected.begin() + 4 * blockBytes);
        EXPECT_EQ(expected, destination);
    }
}

TEST(Image, CopyCompressedImagePaddedRefusesPVRTC)
{
    // PVRTC blocks interleave over the whole image: no block row can be moved
    // on its own, so the copy writes nothing and says why.
    for (TextureFormat format :
         {kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA2, kTexFormatPVRTC_RGB4, kTexFormatPVRTC_RGBA4})
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const std::vector<uint8_t> source(CalculateImageSize(16, 16, format, 1), 0x11);
        std::vector<uint8_t> destination(CalculateImageSize(32, 32, format, 1), 0xEE);
        LogCapture log;
        CopyCompressedImagePadded(format, source.data(), 16, 16, destination.data(), 32, 32, true);
        // Zero fill was asked for and yet each byte keeps its 0xEE, so the refusal must come
        // before the fill.
        EXPECT_EQ(std::vector<uint8_t>(destination.size(), 0xEE), destination);
        ASSERT_EQ(1u, log.Size());
        EXPECT_EQ(1, log.Count("PVRTC"));
        EXPECT_EQ(kLogTypeError, log.Entries()[0].type);
    }
}
