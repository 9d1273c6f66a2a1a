// PNG encoding of images, read back with libpng: the colour type by image
// format, top-down rows, the failures (nothing logged) and the file writer's
// cleanup when the rename fails.
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Encodes small images and examines the PNG bytes in two ways: Decode takes the header fields
// directly from the stream and lets libpng's simplified interface unpack the pixels into a
// DecodedPNG. Reading the header by hand shows what the file really declares, apart from anything
// libpng converts. Images store their bottom row first while decoded rows run from the top, so row
// checks go in opposite order. The last two tests cover the encoder's failures and the file
// written to disk.
struct DecodedPNG
{
    int bitDepth = 0;
    int colorType = -1;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels; // rows top-down
    // Relies on rows without padding and on y lying within the height; nothing checks it. With 4
    // RGB pixels a row is 12 bytes, so row 1 is bytes 12 to 23.
    std::vector<uint8_t> Row(int y) const
    {
        const size_t bytes = size_t(width) * size_t(channels);
        return std::vector<uint8_t>(pixels.begin() + ptrdiff_t(y * bytes), pixels.begin() + ptrdiff_t((y + 1) * bytes));
    }
};

// PNG stores its integers with the high byte first. The bytes are widened before the shift so that
// a high bit cannot land in the sign of an int. Four bytes must exist from the given position on,
// which the caller checks.
uint32_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The header fields straight from the IHDR chunk (which libpng writes first),
// then the pixels in the file's own layout.
bool Decode(const std::vector<uint8_t>& bytes, DecodedPNG& decoded)
{
    // 33 bytes hold the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. That puts the type at 12, width at 16, height at 20, bit depth at 24 and colour
    // type at 25.
    if (bytes.size() < 33 || std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
        return false;
    decoded.width = int(BigEndianAt(bytes, 16));
    decoded.height = int(BigEndianAt(bytes, 20));
    decoded.bitDepth = bytes[24];
    decoded.colorType = bytes[25];
    // libpng needs this structure zeroed and its version set before the first call.
    png_image reader = {};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size()))
        return false;
    // The format is left as libpng found it, so no channel is added or dropped: 3 for RGB, 4 for
    // RGB with alpha.
    decoded.channels = int(PNG_IMAGE_SAMPLE_CHANNELS(reader.format));
    decoded.pixels.resize(PNG_IMAGE_SIZE(reader));
    // A row stride of 0 asks for tightly packed rows, which is the size the buffer was given and
    // the layout Row expects.
    const bool ok = png_image_finish_read(&reader, nullptr, decoded.pixels.data(), 0, nullptr) != 0;
    png_image_free(&reader);
    return ok;
}
} // namespace

TEST(ImagePNG, RGB565IsWrittenAsEightBitRGBTopRowFirst)
{
    // Stored rows, bottom first: red, green, blue, white.
    const uint16_t rows[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Image image(4, 4, kTexFormatRGB565);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Pixels are stored low byte first: red, 0xF800, goes in as 0x00 and then 0xF8.
            image.GetRowPtr(y)[x * 2] = uint8_t(rows[y]);
            image.GetRowPtr(y)[x * 2 + 1] = uint8_t(rows[y] >> 8);
        }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image.EncodeToPNG(bytes));
    DecodedPNG png;
    ASSERT_TRUE(Decode(bytes, png));
    EXPECT_EQ(4, png.width);
    EXPECT_EQ(4, png.height);
    EXPECT_EQ(8, png.bitDepth);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB, png.colorType);
    ASSERT_EQ(3, png.channels);
    auto row = [](uint8_t r, uint8_t g, uint8_t b) { return std::vector<uint8_t>{r, g, b, r, g, b, r, g, b, r, g, b}; };
    // The white row was stored last and comes out first. Each channel is either zero or at full
    // scale, so widening 5 or 6 bits to 8 gives exactly 0 or 255 with no rounding to allow for.
    EXPECT_EQ(row(255, 255, 255), png.Row(0));
    EXPECT_EQ(row(0, 0, 255), png.Row(1));
    EXPECT_EQ(row(0, 255, 0), png.Row(2));
    EXPECT_EQ(row(255, 0, 0), png.Row(3));
}

TEST(ImagePNG, ColourTypeByFormat)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> pixel;
        int colorType;
        std::vector<uint8_t> decoded;
    };
    // Alpha8 becomes black with the value as alpha. The 4444 bytes form 0xF842, low byte first:
    // alpha 15, red 8, green 4, blue 2, and each is multiplied by 17 to give 255, 136, 68 and 34.
    const Case cases[] = {
        {kTexFormatAlpha8, {200}, PNG_COLOR_TYPE_RGB_ALPHA, {0, 0, 0, 200}},
        {kTexFormatARGB4444, {0x42, 0xF8}, PNG_COLOR_TYPE_RGB_ALPHA, {136, 68, 34, 255}},
        {kTexFormatRGBA32, {1, 2, 3, 4}, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}},
        {kTexFormatRGB24, {5, 6, 7}, PNG_COLOR_TYPE_RGB, {5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image image(1, 1, c.format);
        std::copy(c.pixel.begin(), c.pixel.end(), image.GetImageData());
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(image.EncodeToPNG(bytes));
        DecodedPNG png;
        ASSERT_TRUE(Decode(bytes, png));
        EXPECT_EQ(c.colorType, png.colorType);
        EXPECT_EQ(8, png.bitDepth);
        EXPECT_EQ(c.decoded, png.pixels);
    }
}

TEST(ImagePNG, FailuresReturnFalseAndLogNothing)
{
    LogCapture log;
    // Starts out filled, so the check after the first failure shows that a failed encode empties
    // the vector.
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(Image(0, 4, kTexFormatRGBA32).EncodeToPNG(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(Image(4, 4, kTexFormatDXT1).EncodeToPNG(bytes));
    EXPECT_FALSE(Image(1, 1, kTexFormatFloatRGBA).EncodeToPNG(bytes));
    // Wider than libpng writes: its error leaves the encoder through longjmp.
    Image tooWide(1000001, 1, kTexFormatAlpha8);
    // The image itself is fine, so the failure below comes from the encoder: libpng's default
    // limit is 1000000 pixels a row, one fewer than here.
    ASSERT_TRUE(tooWide.IsValid());
    EXPECT_FALSE(tooWide.EncodeToPNG(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(0u, log.Size());
}

TEST(ImagePNG, WritePNGFileWritesTheEncodingAndLeavesNoTemporaryFileWhenTheRenameFails)
{
    TempFolder folder;
    Image image(2, 2, kTexFormatRGB24);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(image.EncodeToPNG(encoded));

    const std::string path = folder / "image.png";
    ASSERT_TRUE(image.WritePNGFile(path));
    std::vector<uint8_t> written(encoded.size());
    // The length is compared first; reading only the expected number of bytes would not notice
    // extra ones at the end.
    ASSERT_EQ(int64_t(encoded.size()), GetFileLength(path));
    ASSERT_TRUE(ReadFileBytes(path, written.data(), written.size()));
    EXPECT_EQ(encoded, written);

    // A folder where the file should go: the temporary file is written, the
    // rename over the folder fails.
    const std::string blocked = folder / "blocked.png";
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(image.WritePNGFile(blocked));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. The whole listing is compared, so a leftover
    // temporary file would show up as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"blocked.png", "image.png"}), names);
}
