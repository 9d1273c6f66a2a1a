// Texture2D made in code, on the recording device: initialisation and its
// refusals, the uploads of power-of-two and other sizes (the scaled and the
// padded copy, also of compressed formats), pixels read back through
// ExtractImage, mip-map rebuilding, and Texture3D.
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/Texture2DTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Adds nothing to Texture2DFixture; a name of its own gives these tests a gtest suite apart from
// the fixture's other users.
class Texture2DTest : public Texture2DFixture
{
};

// An ETC1 block of one colour: individual mode, both halves the 4-bit base
// (r, g, b), table 0, every index 0 (modifier +2): each channel c * 17 + 2,
// clamped.
Bytes Etc1SolidBlock(int r, int g, int b)
{
    // r, g and b run from 0 to 15. Writing the 4 bits twice gives both halves the same base: 8
    // becomes 0x88. The zero fourth byte selects table 0 and individual mode, and the last four
    // bytes are the indices.
    return {uint8_t(r << 4 | r), uint8_t(g << 4 | g), uint8_t(b << 4 | b), 0, 0, 0, 0, 0};
}
Bytes Etc1Colour(int r, int g, int b)
{
    // For example 15 * 17 + 2 is 257 and clamps to 255, 8 gives 138, and 0 gives 2, so a base of 0
    // does not decode to 0.
    auto channel = [](int c) { return uint8_t(std::min(c * 17 + 2, 255)); };
    return {channel(r), channel(g), channel(b), 255};
}

// A PVRTC 4 bpp block whose pixels are all colour B when every block is
// this one: opaque colours, every modulation value 3 (weight 8/8).
Bytes PvrtcSolidBlock(uint16_t colourB)
{
    // Colour A's half is 0x8000, opaque black, and colour B goes above it, so the bytes below come
    // out low byte first with A ahead of B. PVRTC blends colours between neighbouring blocks,
    // which is why a solid colour needs every block to be the same.
    const uint32_t colour = uint32_t(colourB) << 16 | 0x8000u;
    return {
        0xFF, 0xFF, 0xFF, 0xFF, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)};
}

bool AllZero(const Bytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

Bytes ImageBytes(const ImageReference& image)
{
    return Bytes(image.GetImageData(), image.GetImageData() + size_t(image.GetRowBytes()) * size_t(image.GetHeight()));
}
} // namespace

TEST_F(Texture2DTest, InitTextureRefusesSidesOutOfRangeAndInvalidFormatsKeepingWhatItHad)
{
    struct Case
    {
        int width, height;
        TextureFormat format;
        const char* message;
        int line;
    };
    // Each row fails one check: sides outside 0 to 10000 on either axis, then formats at a valid
    // 16 x 16, so that the size cannot be the reason.
    const Case cases[] = {
        {10001, 1, kTexFormatRGBA32, "Texture has out of range widht / height", 340},
        {1, -1, kTexFormatRGBA32, "Texture has out of range widht / height", 340},
        {-1, 1, kTexFormatRGBA32, "Texture has out of range widht / height", 340},
        {1, 10001, kTexFormatRGBA32, "Texture has out of range widht / height", 340},
        {16, 16, 25, "TextureFormat is invalid!", 346},
        {16, 16, 0, "TextureFormat is invalid!", 346},
        {16, 16, 37, "TextureFormat is invalid!", 346},
    };
    Texture2D* texture = MakeTexture2D(4, 4, kTexFormatRGBA32);
    // The pointer is compared, not just the pixels: a refusal must come before the old buffer is
    // released, and the same texture then serves all the cases.
    const uint8_t* before = texture->GetImageData();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " format " +
                     std::to_string(c.format));
        LogLines log;
        EXPECT_FALSE(texture->InitTexture(c.width, c.height, c.format, 0, 1));
        const std::vector<LogLines::Line> lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.message);
        EXPECT_EQ(lines[0].file, "Runtime/Graphics/Texture2D");
        EXPECT_EQ(lines[0].line, c.line);
        EXPECT_EQ(lines[0].context, texture->GetInstanceID());
        // Refused before anything was released.
        EXPECT_EQ(texture->GetImageData(), before);
        EXPECT_EQ(texture->GetDataWidth(), 4);
    }
    // The edges of the range are sizes.
    LogLines log;
    // Both ends are included: 10000 on either side, and 0 x 0, which makes a texture without
    // pixels rather than a refusal. None of these may log.
    EXPECT_TRUE(texture->InitTexture(10000, 1, kTexFormatAlpha8, 0, 1));
    EXPECT_TRUE(texture->InitTexture(1, 10000, kTexFormatATC_RGBA, 0, 1));
    EXPECT_TRUE(texture->InitTexture(0, 0, kTexFormatRGBA32, 0, 1));
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(Texture2DTest, InitTextureSizesTheImagesAndTheDeviceTexture)
{
    struct Case
    {
        int width, height;
        TextureFormat format;
        int flags;
        int images;
        // The size is that of one image with its levels; the buffer holds images times that, so
        // the 2 x 2 PVRTC case has 6 * 32 = 192 bytes.
        int completeImageSize;
        int deviceWidth, deviceHeight;
        bool powerOfTwo;
        int mipCount;
    };
    const Case cases[] = {
        // 20000 + 5000 (50 x 25) + 1200 (25 x 12) + 288 (12 x 6) + 72 (6 x 3) + 12 (3 x 1) + 4.
        {100, 50, kTexFormatRGBA32, Texture2D::kMipMapFlag, 1, 26576, 128, 64, false, 8},
        {64, 64, kTexFormatRGB24, 0, 1, 12288, 64, 64, true, 1},
        // Whole ETC1 blocks: 2 x 2 of 8 bytes.
        {6, 6, kTexFormatETC1_RGB, 0, 1, 32, 8, 8, false, 1},
        // PVRTC never takes less than 2 x 2 blocks.
        {2, 2, kTexFormatPVRTC_RGB2, 0, 6, 32, 2, 2, true, 1},
        // 32 + 8 + 8 + 8 (the 2 x 2 and 1 x 1 levels are one block each).
        {16, 8, kTexFormatDXT1, Texture2D::kMipMapFlag, 1, 64 + 16 + 8 + 8 + 8, 16, 8, true, 5},
        {0, 0, kTexFormatRGBA32, 0, 1, 0, 0, 0, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " format " +
                     std::to_string(c.format));
        Texture2D* texture = NewTexture2D();
        ASSERT_TRUE(texture->InitTexture(c.width, c.height, c.format, c.flags, c.images));
        EXPECT_EQ(texture->GetCompleteImageSize(), c.completeImageSize);
        EXPECT_EQ(texture->GetImageCount(), c.images);
        EXPECT_EQ(texture->GetDimension(), kTexDim2D);
        EXPECT_EQ(texture->GetDeviceWidth(), c.deviceWidth);
        EXPECT_EQ(texture->GetDeviceHeight(), c.deviceHeight);
        EXPECT_EQ(texture->IsPowerOfTwo(), c.powerOfTwo);
        // Counted on the device size. 100 x 50 has seven levels of its own, as the sum above
        // shows, but 128 x 64 has eight: 128, 64, 32, 16, 8, 4, 2 and 1 wide.
        EXPECT_EQ(texture->CountMipMaps(), c.mipCount);
        // The 0 x 0 case has no texel size to compare, since the expected value would divide by
        // zero. It still has a buffer, as the check after this one demands.
        if (c.deviceWidth > 0)
        {
            EXPECT_EQ(texture->GetTexelSize(), Vector2f(1.0f / float(c.deviceWidth), 1.0f / float(c.deviceHeight)));
        }
        ASSERT_NE(texture->GetImageData(), nullptr);
        // The last image's last byte belongs to the buffer (the sanitizer tree checks).
        if (c.completeImageSize > 0)
            texture->GetImageData()[size_t(c.completeImageSize) * size_t(c.images) - 1] = 1;
    }
}

TEST_F(Texture2DTest, InitTextureGivesUpSilentlyOnSizesBeyond32Bits)
{
    Texture2D* texture = MakeTexture2D(4, 4, kTexFormatRGBA32);
    LogLines log;
    // 400 million bytes six times over; 2.1 billion with mip maps, twice.
    EXPECT_FALSE(texture->InitTexture(10000, 10000, kTexFormatRGBA32, 0, 6));
    // One image with its levels stays just below 2147483647 bytes, at about 2.13 billion; it is
    // the product with the image count, about 4.27 billion, that does not fit. The total therefore
    // has to be judged before it is narrowed to a signed 32-bit size.
    EXPECT_FALSE(texture->InitTexture(10000, 10000, kTexFormatFloatRGBA, Texture2D::kMipMapFlag, 2));
    EXPECT_TRUE(log.Take().empty());
    // Unlike the refusals of a bad side or format, this one leaves the texture empty: the 4 x 4
    // buffer it had is gone.
    EXPECT_EQ(texture->GetImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
}

TEST_F(Texture2DTest, ANonPowerOfTwoImageUploadsAFilteredScaleAndAPaddedCopy)
{
    Texture2D* texture = MakeTexture2D(100, 50, kTexFormatRGBA32);
    const TextureID id = texture->GetTextureID();
    EXPECT_EQ(texture->GetPaddedTextureID(), id);
    const Bytes source(texture->GetImageData(), texture->GetImageData() + 100 * 50 * 4);

    texture->UploadWithoutMipRebuild();
    const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 2u);
    const TextureID padded = texture->GetPaddedTextureID();
    EXPECT_NE(padded, id);
    EXPECT_EQ(uploads[0].texture, id);
    EXPECT_EQ(uploads[1].texture, padded);
    for (const TestGfxDevice::TextureUpload& upload : uploads)
    {
        EXPECT_EQ(upload.dim, kTexDim2D);
        EXPECT_EQ(upload.width, 128);
        EXPECT_EQ(upload.height, 64);
        EXPECT_EQ(upload.format, kTexFormatRGBA32);
        EXPECT_EQ(upload.mipCount, 1);
        // Flag 1 goes with an upload that has nothing on the device to replace; the repeat further
        // down carries 0.
        EXPECT_EQ(upload.uploadFlags, 1u);
        EXPECT_EQ(upload.skipMipLevels, 0);
    }
    EXPECT_EQ(texture->GetTexelSize(), Vector2f(1.0f / 128.0f, 1.0f / 64.0f));

    // The scaled copy is the whole image filtered up to the device size.
    Image expected(128, 64, kTexFormatRGBA32);
    // The expected scale is made with the same filtered blit, from rows of 100 pixels in 400
    // bytes. The const_cast only serves the reference's constructor, as the blit takes this image
    // as its source.
    expected.BlitImage(ImageReference(100, 50, 400, kTexFormatRGBA32, const_cast<uint8_t*>(source.data())),
                       kImageBlitScaleFiltered);
    EXPECT_EQ(uploads[0].data, ImageBytes(expected));
    EXPECT_EQ(PixelAt(uploads[0].data, 128, 0, 0), PixelAt(source, 100, 0, 0));

    // The padded copy holds the image in its corner, its last column and row repeated.
    const Bytes& pad = uploads[1].data;
    // Pixel (110, 60) has to repeat (99, 49), for instance. Repeating the edge keeps filtering at
    // the image's border from mixing in foreign colours. ASSERT stops at the first of the 8192
    // pixels that differs.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(PixelAt(pad, 128, x, y), PixelAt(source, 100, std::min(x, 99), std::min(y, 49)))
                << x << ", " << y;

    // Both identifiers got their settings, after their uploads.
    const std::vector<std::string> calls = device.TakeCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "SetTextureParams(" + std::to_string(id) + ",2,1,0,1,0)");
    EXPECT_EQ(calls[3], "SetTextureParams(" + std::to_string(padded) + ",2,1,0,1,0)");

    // Again: both replace what the device holds, and the master texture limit comes along.
    Texture::SetMasterTextureLimit(1, false);
    texture->UploadWithoutMipRebuild();
    const std::vector<TestGfxDevice::TextureUpload> again = TakeUploads();
    ASSERT_EQ(again.size(), 2u);
    for (const TestGfxDevice::TextureUpload& upload : again)
    {
        EXPECT_EQ(upload.uploadFlags, 0u);
        // The limit of 1 arrives as skipMipLevels although the image has a single level: the
        // texture passes it on as it stands.
        EXPECT_EQ(upload.skipMipLevels, 1);
    }
    texture->UploadTexture(true);
    for (const TestGfxDevice::TextureUpload& upload : TakeUploads())
        EXPECT_EQ(upload.uploadFlags, 1u);
}

TEST_F(Texture2DTest, APowerOfTwoImageUploadsItsOwnPixelsOnce)
{
    Texture2D* texture = MakeTexture2D(64, 64, kTexFormatARGB32, Texture2D::kMipMapFlag);
    texture->UploadWithoutMipRebuild();
    const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, texture->GetTextureID());
    EXPECT_EQ(uploads[0].width, 64);
    // 64 down to 1 is seven levels, all handed over in one upload as the buffer holds them. A
    // power of two needs neither a scale nor a padded copy, so both identifiers stay the same.
    EXPECT_EQ(uploads[0].mipCount, 7);
    EXPECT_EQ(uploads[0].data,
              Bytes(texture->GetImageData(), texture->GetImageData() + texture->GetCompleteImageSize()));
    EXPECT_EQ(texture->GetPaddedTextureID(), texture->GetTextureID());
    EXPECT_FALSE(texture->IsPaddedCopyUploaded());
    EXPECT_EQ(texture->GetTexelSize(), Vector2f(1.0f / 64.0f, 1.0f / 64.0f));
}

TEST_F(Texture2DTest, AnUnreadableTextureLetsItsPixelsGoOnceUploaded)
{
    Texture2D* texture = MakeTexture2D(100, 50, kTexFormatRGB24);
    texture->SetIsReadable(false);
    texture->UploadWithoutMipRebuild();
    // Both copies are made from the pixels, so these may go only after the second; releasing them
    // after the first upload would leave the padded copy without a source.
    EXPECT_EQ(TakeUploads().size(), 2u);
    EXPECT_EQ(texture->GetImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);

    LogLines log;
    Image image(8, 8, kTexFormatRGBA32);
    // The device textures still exist, but reading back works from the pixels in memory, so it
    // fails and leaves one line in the log.
    EXPECT_FALSE(texture->ExtractImage(&image, 0));
    const std::vector<LogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Texture is not accessible.");
    EXPECT_EQ(lines[0].line, 255);

    // Nothing left to upload.
    texture->UploadWithoutMipRebuild();
    EXPECT_TRUE(TakeUploads().empty());
    const std::vector<LogLines::Line> upload = log.Take();
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].message, "No Texture memory available to upload");
    EXPECT_EQ(upload[0].line, 474);
}

TEST_F(Texture2DTest, ALoadedDimensionOf1BecomesTwoAtTheFirstUpload)
{
    Texture2D* written = MakeTexture2D(8, 8, kTexFormatRGBA32);
    // The value goes straight into the field, past InitTexture, which sets kTexDim2D. Reading
    // keeps the 1 as stored, and the upload in AfterLoad replaces it before the device sees it.
    SetSerializedField<int32_t>(*written, "m_TextureDimension", 1);
    Texture2D* loaded = NewTexture2D();
    const Bytes stream = WriteObject(*written);
    EXPECT_EQ(ReadObject(*loaded, stream), stream.size());
    EXPECT_EQ(loaded->GetDimension(), 1);

    loaded->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(loaded->GetDimension(), kTexDim2D);
    const std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].dim, kTexDim2D);
}

TEST_F(Texture2DTest, RebuildingMipMapsFiltersEachImagesLevelsAndLeavesCompressedOnesAlone)
{
    // Two 2 x 2 images: level 1 becomes the average of level 0.
    Texture2D* texture = MakeTexture2D(2, 2, kTexFormatAlpha8, Texture2D::kMipMapFlag, 2);
    // Five bytes per image: the 2 x 2 level and the 1 x 1 level after it. The trailing 0 is
    // overwritten by (10 + 20 + 30 + 40) / 4 = 25 and (100 + 100 + 200 + 200) / 4 = 150. Different
    // values in the two images show that each is filtered from its own pixels.
    const uint8_t levels[2][5] = {{10, 20, 30, 40, 0}, {100, 100, 200, 200, 0}};
    for (int image = 0; image < 2; ++image)
        std::memcpy(texture->GetImageLevelData(image, 0), levels[image], 5);
    texture->RebuildMipsAndUpload();
    EXPECT_EQ(*texture->GetImageLevelData(0, 1), 25);
    EXPECT_EQ(*texture->GetImageLevelData(1, 1), 150);
    ASSERT_EQ(TakeUploads().size(), 1u);

    Texture2D* dxt = MakeTexture2D(8, 8, kTexFormatDXT1, Texture2D::kMipMapFlag);
    const Bytes before(dxt->GetImageData(), dxt->GetImageData() + dxt->GetCompleteImageSize());
    LogLines log;
    dxt->RebuildMipMaps();
    const std::vector<LogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Rebuilding mipmaps of compressed textures is not supported");
    EXPECT_EQ(lines[0].line, 404);
    EXPECT_EQ(Bytes(dxt->GetImageData(), dxt->GetImageData() + dxt->GetCompleteImageSize()), before);
}

TEST_F(Texture2DTest, CompressedNonPowerOfTwoImagesUploadDecodedScalesAndPaddedBlocks)
{
    // 6 x 10 ETC1: 2 x 3 blocks, each its own colour; the device size is 8 x 16.
    const std::array<std::array<int, 3>, 6> colours = {
        {{15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 0}, {0, 15, 15}, {8, 4, 2}}};
    Texture2D* etc = NewTexture2D();
    ASSERT_TRUE(etc->InitTexture(6, 10, kTexFormatETC1_RGB, 0, 1));
    // 2 x 3 blocks of 8 bytes. They lie row by row, bottom first, so the bottom row is red and
    // green, and the top row is cyan and the dark (8, 4, 2).
    ASSERT_EQ(etc->GetCompleteImageSize(), 48);
    Bytes blocks;
    for (const auto& c : colours)
    {
        const Bytes block = Etc1SolidBlock(c[0], c[1], c[2]);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    std::memcpy(etc->GetImageData(), blocks.data(), blocks.size());

    etc->UploadWithoutMipRebuild();
    std::vector<TestGfxDevice::TextureUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].format, kTexFormatRGBA32);
    EXPECT_EQ(uploads[0].width, 8);
    EXPECT_EQ(uploads[0].height, 16);
    // The corners of the image's pixels land on the corners of the scale.
    EXPECT_EQ(PixelAt(uploads[0].data, 8, 0, 0), Etc1Colour(15, 0, 0));
    EXPECT_EQ(PixelAt(uploads[0].data, 8, 7, 0), Etc1Colour(0, 15, 0));
    EXPECT_EQ(PixelAt(uploads[0].data, 8, 0, 15), Etc1Colour(0, 15, 15));
    EXPECT_EQ(PixelAt(uploads[0].data, 8, 7, 15), Etc1Colour(8, 4, 2));
    // The padded copy is the blocks, then a zero block row.
    EXPECT_EQ(uploads[1].format, kTexFormatETC1_RGB);
    Bytes paddedBlocks = blocks;
    // 6 and 8 pixels both take two blocks across, so only the height grows, from three block rows
    // to four: 48 bytes become 64.
    paddedBlocks.resize(64, 0);
    EXPECT_EQ(uploads[1].data, paddedBlocks);

    // Formats no CPU decoder reads scale to zeros; PVRTC, never of such a
    // size in its files, has no padded copy but zeros either.
    for (TextureFormat format : {kTexFormatDXT1, kTexFormatPVRTC_RGBA4})
    {
        SCOPED_TRACE(format);
        // 12 x 8 becomes 16 x 8, so here the blocks grow sideways, from three per row to four,
        // which the ETC1 image does not cover.
        Texture2D* texture = MakeTexture2D(12, 8, format);
        texture->UploadWithoutMipRebuild();
        uploads = TakeUploads();
        ASSERT_EQ(uploads.size(), 2u);
        EXPECT_EQ(uploads[0].format, kTexFormatRGBA32);
        // The scale is RGBA32 whatever the source, so without a decoder there is still a full 16 x
        // 8 image, filled with zeros instead of being left unset.
        EXPECT_EQ(uploads[0].data.size(), 16u * 8u * 4u);
        EXPECT_TRUE(AllZero(uploads[0].data));
        if (format == kTexFormatDXT1)
        {
            // Each block row: its three blocks, then a zero block.
            const uint8_t* blocks = texture->GetImageData();
            Bytes expected;
            for (int row = 0; row < 2; ++row)
            {
                expected.insert(expected.end(), blocks + row * 24, blocks + row * 24 + 24);
                expected.insert(expected.end(), 8, 0);
            }
            EXPECT_EQ(uploads[1].data, expected);
        }
        else
        {
            EXPECT_TRUE(AllZero(uploads[1].data));
        }
    }
}

TEST_F(Texture2DTest, ExtractImageReadsTheLevelNearestTheImagesSize)
{
    // Each level of a 64 x 64 chain one grey: level l is 10 * (l + 1).
    Texture2D* texture = MakeTexture2D(64, 64, kTexFormatAlpha8, Texture2D::kMipMapFlag);
    // Levels run from 64 x 64 to 1 x 1 with greys 10 to 70, so the grey of an extracted image
    // tells which level it came from.
    for (int level = 0; level < 7; ++level)
    {
        const int side = 64 >> level;
        std::memset(texture->GetImageLevelData(0, level), 10 * (level + 1), size_t(side) * size_t(side));
    }
    struct Case
    {
        int width, height, level;
    };
    // The larger of the two sides' steps, within the chain.
    const Case cases[] = {{64, 64, 0}, {128, 128, 0}, {16, 16, 2}, {16, 8, 3}, {30, 64, 1}, {1, 1, 6}, {1, 64, 6}};
    // A side's step is how often 64 halves on the way to it: 16 x 8 gives 2 and 3, so level 3; 30
    // x 64 gives 1 and 0, so level 1. Larger images take level 0, and 1 x 64 is served from level
    // 6.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Image image(c.width, c.height, kTexFormatAlpha8);
        ASSERT_TRUE(texture->ExtractImage(&image, 0));
        // The level need not have the image's size, as with the 8 x 8 level for 16 x 8. One grey
        // per level survives the scaling, so every byte can be compared exactly.
        EXPECT_EQ(ImageBytes(image), Bytes(size_t(c.width) * size_t(c.height), uint8_t(10 * (c.level + 1))));
    }
    // Out of the texture's images.
    Image image(4, 4, kTexFormatAlpha8);
    EXPECT_FALSE(texture->ExtractImage(&image, 1));
    EXPECT_FALSE(texture->ExtractImage(&image, -1));
}

TEST_F(Texture2DTest, ExtractImageDecodesCompressedLevelsAsTheirDecodersLayThemOut)
{
    // An 8 x 8 chain in PVRTC 4 bpp (every level at least 2 x 2 blocks) and in
    // ETC1, each level one colour of its own.
    const uint16_t pvrtcColours[4] = {0xFC1F, 0x83FF, 0xFFE0, 0x801F};
    // Both lists run magenta, cyan, yellow, blue, so at each level the two formats hold the same
    // hue, and a wrong level shows as a wrong colour.
    const std::array<std::array<int, 3>, 4> etcColours = {{{15, 0, 15}, {0, 15, 15}, {15, 15, 0}, {0, 0, 15}}};
    Texture2D* pvrtc = NewTexture2D();
    Texture2D* etc = NewTexture2D();
    ASSERT_TRUE(pvrtc->InitTexture(8, 8, kTexFormatPVRTC_RGBA4, Texture2D::kMipMapFlag, 1));
    ASSERT_TRUE(etc->InitTexture(8, 8, kTexFormatETC1_RGB, Texture2D::kMipMapFlag, 1));
    for (int level = 0; level < 4; ++level)
    {
        const int side = 8 >> level;
        const Bytes pvrtcBlock = PvrtcSolidBlock(pvrtcColours[level]);
        for (int block = 0; block < 4; ++block)
            std::memcpy(pvrtc->GetImageLevelData(0, level) + block * 8, pvrtcBlock.data(), 8);
        const Bytes etcBlock = Etc1SolidBlock(etcColours[level][0], etcColours[level][1], etcColours[level][2]);
        // ETC1 takes four blocks at 8 x 8 and one at each smaller level: side / 4 is 0 for 2 and
        // 1, hence the max.
        for (int block = 0; block < std::max(side / 4, 1) * std::max(side / 4, 1); ++block)
            std::memcpy(etc->GetImageLevelData(0, level) + block * 8, etcBlock.data(), 8);
    }
    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE("level " + std::to_string(level));
        const int side = 8 >> level;
        Bytes expected;
        for (int i = 0; i < side * side; ++i)
        {
            // Colour B's 5-bit channels c widen to c * 8 + c / 4.
            const uint16_t c = pvrtcColours[level];
            // 0xFC1F has 31, 0, 31 in its three 5-bit fields, and 31 * 8 + 31 / 4 is 255, so level
            // 0 is pure magenta. The top bit marks the colour as opaque, hence the alpha of 255.
            auto widen = [](int v) { return uint8_t(v * 8 + v / 4); };
            const Bytes pixel = {widen(c >> 10 & 31), widen(c >> 5 & 31), widen(c & 31), 255};
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        // The image has the level's own size, so extraction picks that level and the decoded
        // pixels arrive unscaled.
        Image fromPvrtc(side, side, kTexFormatRGBA32);
        ASSERT_TRUE(pvrtc->ExtractImage(&fromPvrtc, 0));
        EXPECT_EQ(ImageBytes(fromPvrtc), expected);

        const Bytes colour = Etc1Colour(etcColours[level][0], etcColours[level][1], etcColours[level][2]);
        Image fromEtc(side, side, kTexFormatRGBA32);
        ASSERT_TRUE(etc->ExtractImage(&fromEtc, 0));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                ASSERT_EQ(PixelAt(ImageBytes(fromEtc), side, x, y), colour) << x << ", " << y;
    }
}

TEST_F(Texture2DTest, Texture3DTakesPowerOfTwoVolumesAndHandsThemToTheDevice)
{
    struct Case
    {
        int width, height, depth;
        bool accepted;
    };
    // Each refused row has one wrong side, depth included. 0 passes as a size, -2 does not.
    const Case cases[] = {{16, 16, 16, true},  {16, 16, 12, false}, {24, 16, 16, false},
                          {16, 24, 16, false}, {0, 4, 1, true},     {4, 4, -2, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.depth));
        Texture3D* volume = Texture3D::Make();
        LogLines log;
        EXPECT_EQ(volume->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.depth), c.accepted);
        const std::vector<LogLines::Line> lines = log.Take();
        if (c.accepted)
        {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(volume->GetImageCount(), c.depth);
        }
        else
        {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].message, "Texture has non-power of two size");
            EXPECT_EQ(lines[0].file, "Runtime/Graphics/Texture3D");
            EXPECT_EQ(lines[0].line, 25);
            EXPECT_EQ(lines[0].context, volume->GetInstanceID());
        }
        // Volumes from Texture3D::Make are not in the fixture's list, so TearDown would not
        // destroy them.
        Object::Destroy(volume);
    }

    // The mip chain runs over all three sides.
    Texture3D* volume = Texture3D::Make();
    const int32_t volumeID = volume->GetInstanceID();
    EXPECT_EQ(volume->GetClassID(), 117);
    EXPECT_EQ(volume->GetDimension(), kTexDim3D);
    EXPECT_EQ(Object::FindClassRecord(117), nullptr);
    ASSERT_TRUE(volume->InitTexture(16, 8, kTexFormatAlpha8, Texture2D::kMipMapFlag, 4));
    EXPECT_EQ(volume->GetMipCount(), 5);
    ASSERT_TRUE(volume->InitTexture(4, 4, kTexFormatAlpha8, Texture2D::kMipMapFlag, 16));
    // 4 x 4 alone would give three levels; the depth of 16 makes it five, as the width of 16 did
    // for 16 x 8 x 4.
    EXPECT_EQ(volume->GetMipCount(), 5);
    ASSERT_TRUE(volume->InitTexture(4, 4, kTexFormatAlpha8, 0, 16));
    EXPECT_EQ(volume->GetMipCount(), 1);

    // Refused by the device, counted as uploaded all the same.
    ASSERT_TRUE(volume->InitTexture(16, 8, kTexFormatAlpha8, Texture2D::kMipMapFlag, 4));
    device.TakeCalls();
    volume->UploadTexture(true);
    const std::vector<std::string> calls = device.TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The call carries the sides 16, 8 and 4 and the five levels. The empty upload list further
    // down shows that nothing went up as a 2D texture instead.
    EXPECT_EQ(calls[0], "UploadTexture3D(" + std::to_string(volume->GetTextureID()) + ",16,8,4,1,5,1)");
    EXPECT_TRUE(volume->IsUploaded());
    EXPECT_TRUE(TakeUploads().empty());
    // The instance identifier finds the volume until it is destroyed, even though no class is
    // registered under 117.
    EXPECT_EQ(Object::LookupInstanceID(volumeID), volume);
    Object::Destroy(volume);
    EXPECT_EQ(Object::LookupInstanceID(volumeID), nullptr);
}
