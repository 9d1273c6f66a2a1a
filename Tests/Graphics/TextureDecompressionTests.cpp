// The PVRTC and ETC1 decoders on hand-worked blocks, and the sizes they
// refuse. Expected pixels are worked out in the comments beside them.
#include "Runtime/Graphics/TextureDecompression.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
using Pixel = std::array<int, 4>;

constexpr uint8_t kUntouched = 0xCD;

// One PVRTC block: little-endian modulation word, then the colour word (colour
// B in the high half, colour A in bits 1-15, the mode in bit 0).
void AppendPVRTCBlock(std::vector<uint8_t>& data, uint32_t modulation, uint16_t colorA, uint16_t colorB, int mode = 0)
{
    const uint32_t color = uint32_t(colorB) << 16 | colorA | uint32_t(mode);
    for (uint32_t word : {modulation, color})
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(word >> (8 * i)));
}

std::vector<uint8_t> RepeatBlock(const std::vector<uint8_t>& block, int count)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < count; ++i)
        data.insert(data.end(), block.begin(), block.end());
    return data;
}

// Decodes into a destination of destWidth x destHeight pixels filled with
// kUntouched; At reads it at the destination's width.
struct Decoded
{
    bool ok;
    int width;
    std::vector<uint8_t> pixels;

    Pixel At(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Decoded DecodeBlocks(TextureFormat format, int width, int height, const std::vector<uint8_t>& source, int destWidth,
                     int destHeight)
{
    Decoded out{false, destWidth, std::vector<uint8_t>(size_t(destWidth) * destHeight * 4, kUntouched)};
    out.ok = DecompressPVRTCAndETC1(format, width, height, source.data(), source.size(), destWidth, destHeight,
                                    out.pixels.data());
    return out;
}

bool AllUntouched(const std::vector<uint8_t>& bytes, size_t from = 0)
{
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != kUntouched)
            return false;
    return true;
}

// Opaque colours: bit 15, then red 14-10, green 9-5, blue 4-0.
constexpr uint16_t kOpaqueGreen = 0x83E0; // decodes to (0, 255, 0, 255)
constexpr uint16_t kOpaquePurple = 0xFC0F; // red 31, blue 15: (255, 0, 123, 255)
constexpr uint16_t kOpaqueBlack = 0x8000; // (0, 0, 0, 255)
constexpr uint16_t kOpaqueWhite = 0xFFFF; // (255, 255, 255, 255)
} // namespace

TEST(PVRTCDecoderTest, EqualBlocksWithAllModulationOnesAreColourB)
{
    // Four equal blocks: every pixel interpolates between equal colours, and
    // value 3 weighs 8/8 of colour B. Red 31 * 16 >> 1 = 248, + 248 >> 5 =
    // 255; blue 15 * 16 >> 1 = 120, + 3 = 123; alpha 15 * 16 + 15 = 255.
    std::vector<uint8_t> block;
    AppendPVRTCBlock(block, 0xFFFFFFFF, kOpaqueGreen, kOpaquePurple);
    const Decoded decoded = DecodeBlocks(kTexFormatPVRTC_RGB4, 8, 8, RepeatBlock(block, 4), 8, 8);
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(decoded.At(x, y), (Pixel{255, 0, 123, 255})) << x << ", " << y;
}

TEST(PVRTCDecoderTest, PunchThroughModeWithValueTwoIsTransparentAndMidway)
{
    // Mode 1, value 2 (bits 10): weight 4 of 8 between green (0, 255, 0) and
    // purple (255, 0, 123): (A * 8 + 4 * (B - A)) >> 3 = (127, 127, 61); alpha 0.
    std::vector<uint8_t> block;
    AppendPVRTCBlock(block, 0xAAAAAAAA, kOpaqueGreen, kOpaquePurple, 1);
    const Decoded decoded = DecodeBlocks(kTexFormatPVRTC_RGBA4, 8, 8, RepeatBlock(block, 4), 8, 8);
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(decoded.At(x, y), (Pixel{127, 127, 61, 0})) << x << ", " << y;
}

TEST(PVRTCDecoderTest, FourBitsPerPixelInterpolatesUnpackedColoursBetweenFourBlocks)
{
    // 8 x 8: 2 x 2 blocks, stored in the order (0, 0), (0, 1), (1, 0), (1, 1).
    // Colour A per block (modulation 0 shows A alone):
    //   (0, 0): translucent 0x7F00: alpha 7 << 1 = 14, red 15 -> 31, green 0, blue 0
    //   (1, 0): translucent 0x00FE: alpha 0, red 0, green 31, blue 14 << 1 = 28 | 28 >> 3 = 31
    //   (0, 1): opaque red 31: (31, 0, 0, 15)
    //   (1, 1): opaque 0x8010: blue 16 | 16 >> 4 = 17
    // Block (0, 0) also gives local pixel (2, 2) the value 1 (weight 3) and a
    // translucent colour B 0x7FF8: alpha 14, red 31, green 31, blue 8 << 1 =
    // 16 | 16 >> 4 = 17.
    std::vector<uint8_t> data;
    AppendPVRTCBlock(data, 1u << 20, 0x7F00, 0x7FF8); // (0, 0)
    AppendPVRTCBlock(data, 0, 0xFC00, kOpaqueWhite); // (0, 1)
    AppendPVRTCBlock(data, 0, 0x00FE, kOpaqueWhite); // (1, 0)
    AppendPVRTCBlock(data, 0, 0x8010, kOpaqueWhite); // (1, 1)
    const Decoded decoded = DecodeBlocks(kTexFormatPVRTC_RGB4, 8, 8, data, 8, 8);
    ASSERT_TRUE(decoded.ok);

    struct Case
    {
        int x, y;
        Pixel expected;
    } cases[] = {
        // Pixels 2 and 6 sit on a block's own colours (both weights 0):
        // 5-bit c -> c * 8 + c / 4, 4-bit alpha a -> a * 16 + a.
        {6, 2, {0, 255, 255, 0}},
        {2, 6, {255, 0, 0, 255}},
        {6, 6, {0, 0, 140, 255}},
        // A = (255, 0, 0, 238), B = (255, 255, 140, 238), weight 3:
        // green 3 * 255 >> 3 = 95, blue 3 * 140 >> 3 = 52.
        {2, 2, {255, 95, 52, 238}},
        // u = 1, v = 0: 4 * (3 P + Q): red 4 * 93 >> 1 = 186 + 5; green and
        // blue 4 * 31 >> 1 = 62 + 1; alpha 4 * 42 = 168 + 10.
        {3, 2, {191, 63, 63, 178}},
        // u = v = 2: 4 * (P + Q + R + S): red 248 >> 1 = 124 + 3; green 124 >>
        // 1 = 62 + 1; blue 4 * 48 >> 1 = 96 + 3; alpha 4 * 44 = 176 + 11.
        {4, 4, {127, 63, 99, 187}},
        // The same four blocks, reached by wrapping round the edges.
        {0, 0, {127, 63, 99, 187}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded.At(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(PVRTCDecoderTest, BlocksAreReadInTwiddledOrder)
{
    // 16 x 8 at 4 bpp: 4 x 2 blocks. Stored block i has colour A with red 4i +
    // 3 and modulation 0, so pixel (4 bx + 2, 4 by + 2), which weighs its own
    // block alone, shows which stored block (bx, by) read: the row bit goes
    // to bit 0 and the column's to bit 1; the column's high bit, left over on
    // the longer side, to bit 2.
    std::vector<uint8_t> data;
    for (int i = 0; i < 8; ++i)
        AppendPVRTCBlock(data, 0, uint16_t(0x8000 | (4 * i + 3) << 10), kOpaqueWhite);
    const Decoded decoded = DecodeBlocks(kTexFormatPVRTC_RGB4, 16, 8, data, 16, 8);
    ASSERT_TRUE(decoded.ok);

    // Red of 5-bit r: r * 8 + r / 4.
    const int redOfStored[8] = {24, 57, 90, 123, 156, 189, 222, 255};
    const int storedAt[2][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}}; // [by][bx]
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx)
            EXPECT_EQ(decoded.At(4 * bx + 2, 4 * by + 2)[0], redOfStored[storedAt[by][bx]]) << bx << ", " << by;
}

TEST(PVRTCDecoderTest, TwoBitsPerPixelModulationInBothModes)
{
    // 16 x 8 at 2 bpp: 2 x 2 blocks of 8 x 4, all black A and white B, so a
    // pixel's grey is weight * 255 >> 3 (0, 95, 159, 255 for 0, 3, 5, 8).
    // Blocks in column 0 (stored 0 and 1): mode 0, one bit per pixel, rows 0
    // and 1 set. Column 1 (stored 2 and 3): mode 1; the checkerboard pixels
    // (row and column both even or both odd) hold, row by row,
    //   row 0: 3 0 3 0   row 1: 1 2 1 2   row 2: 0 1 0 0   row 3: 3 3 3 3
    // and the others average their four neighbours' weights.
    std::vector<uint8_t> data;
    AppendPVRTCBlock(data, 0x0000FFFF, kOpaqueBlack, kOpaqueWhite, 0);
    AppendPVRTCBlock(data, 0x0000FFFF, kOpaqueBlack, kOpaqueWhite, 0);
    AppendPVRTCBlock(data, 0xFF049933, kOpaqueBlack, kOpaqueWhite, 1);
    AppendPVRTCBlock(data, 0xFF049933, kOpaqueBlack, kOpaqueWhite, 1);
    const Decoded decoded = DecodeBlocks(kTexFormatPVRTC_RGBA2, 16, 8, data, 16, 8);
    ASSERT_TRUE(decoded.ok);

    struct Case
    {
        int x, y, grey;
    } cases[] = {
        // Mode 0: bit set -> 8, clear -> 0, whatever the pixel's parity.
        {3, 1, 255},
        {2, 1, 255},
        {3, 2, 0},
        {5, 0, 255}, // after the window slid one block right
        // Mode 1, stored: value 3 -> 8, value 2 -> 5.
        {8, 0, 255},
        {11, 1, 159},
        // Mode 1, not stored: (up + down + left + right + 2) / 4.
        {9, 0, 159}, // (8 + 3 + 8 + 0 + 2) / 4 = 5
        {10, 1, 95}, // (0 + 3 + 3 + 5 + 2) / 4 = 3
        {9, 2, 127}, // (3 + 8 + 0 + 3 + 2) / 4 = 4: the + 2 rounds
        {8, 1, 159}, // left is mode 0's set bit: (8 + 0 + 8 + 3 + 2) / 4 = 5
        {8, 3, 127}, // left is mode 0's clear bit: (0 + 8 + 0 + 8 + 2) / 4 = 4
        {15, 0, 159}, // up and right wrap round: (8 + 5 + 0 + 8 + 2) / 4 = 5
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded.At(c.x, c.y), (Pixel{c.grey, c.grey, c.grey, 255})) << c.x << ", " << c.y;
}

TEST(PVRTCDecoderTest, SmallImagesStillReadTwoByTwoBlocks)
{
    // 8 x 8 and 4 x 4 both read 2 x 2 blocks (32 bytes): the 4 x 4 image's
    // pixels blend the blocks past its one, which wrap round onto it.
    std::vector<uint8_t> block;
    AppendPVRTCBlock(block, 0xFFFFFFFF, kOpaqueGreen, kOpaquePurple);
    std::vector<uint8_t> data = RepeatBlock(block, 4);
    for (int size : {8, 4})
    {
        std::vector<uint8_t> shortData(data.begin(), data.end() - 1);
        const Decoded refused = DecodeBlocks(kTexFormatPVRTC_RGB4, size, size, shortData, 8, 8);
        EXPECT_FALSE(refused.ok) << size;
        EXPECT_TRUE(AllUntouched(refused.pixels)) << size;
    }

    const Decoded equal = DecodeBlocks(kTexFormatPVRTC_RGB4, 4, 4, data, 8, 8);
    ASSERT_TRUE(equal.ok);
    // 16 pixels written, tightly packed; nothing after them.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(equal.At(i, 0), (Pixel{255, 0, 123, 255})) << i;
    EXPECT_TRUE(AllUntouched(equal.pixels, 16 * 4));

    // Pixel (0, 0) weighs all four blocks equally: a fourth block of colour B
    // green instead of purple moves it a quarter of the way.
    data[30] = uint8_t(kOpaqueGreen);
    data[31] = uint8_t(kOpaqueGreen >> 8);
    const Decoded changed = DecodeBlocks(kTexFormatPVRTC_RGB4, 4, 4, data, 4, 4);
    ASSERT_TRUE(changed.ok);
    EXPECT_NE(changed.At(0, 0), (Pixel{255, 0, 123, 255}));
}

TEST(ETC1DecoderTest, HandWorkedBlocks)
{
    // 8 x 4: two blocks side by side.
    //
    // Block 0, differential, flip (top half rows 0-1, bottom rows 2-3):
    //   red 31 + 3 = 34, kept as a byte: 34 << 3 | 34 >> 2 on 8 bits = 24 (top: 255)
    //   green 0 - 4 = 252 as a byte: 255 (top: 0)
    //   blue 16 + 0: 132 in both
    //   codewords 0 (2, 8) on top, 7 (47, 183) below.
    //   Indices (pixels numbered column by column; high bits in the upper
    //   half): (1, 0) low bit only: +8; (0, 1) high bit only: -2; (2, 3) low
    //   bit: +183; (3, 3) both: -183; (3, 2) high bit: -47; the rest 0: +small.
    // Block 1, individual, no flip (left columns 0-1, right 2-3):
    //   4-bit bases x 17: left (17, 136, 255), right (238, 0, 51)
    //   codewords 2 (9, 29) left, 5 (24, 80) right.
    //   Indices: (2, 0) low bit: +80; (1, 3) both: -29; the rest 0.
    const std::vector<uint8_t> data = {0xFB, 0x04, 0x80, 0x1F, 0xC0, 0x02, 0x88, 0x10,
                                       0x1E, 0x80, 0xF3, 0x54, 0x00, 0x80, 0x01, 0x80};
    const Decoded decoded = DecodeBlocks(kTexFormatETC1_RGB, 8, 4, data, 8, 4);
    ASSERT_TRUE(decoded.ok);

    struct Case
    {
        int x, y;
        Pixel expected;
    } cases[] = {
        {0, 0, {255, 2, 134, 255}}, // +2, red clamped
        {1, 0, {255, 8, 140, 255}}, // +8
        {0, 1, {253, 0, 130, 255}}, // -2, green clamped
        {0, 2, {71, 255, 179, 255}}, // +47
        {2, 3, {207, 255, 255, 255}}, // +183
        {3, 3, {0, 72, 0, 255}}, // -183
        {3, 2, {0, 208, 85, 255}}, // -47
        {4, 0, {26, 145, 255, 255}}, // +9
        {5, 3, {0, 107, 226, 255}}, // -29
        {6, 0, {255, 80, 131, 255}}, // +80
        {7, 3, {255, 24, 75, 255}}, // +24
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded.At(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(ETC1DecoderTest, SixBySixWritesWholeBlocksAtTheDestinationWidth)
{
    // Four blocks in individual mode, all indices 0 (+2), grey 17 * b + 2 with
    // b the block's number in row-major order.
    std::vector<uint8_t> data;
    for (int b = 0; b < 4; ++b)
    {
        const uint8_t nibbles = uint8_t(b << 4 | b);
        for (uint8_t byte : {nibbles, nibbles, nibbles, uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0)})
            data.push_back(byte);
    }
    ASSERT_EQ(data.size(), 32u);

    // A 10-pixel-wide destination: the 8 x 8 block area lands at that width.
    const Decoded decoded = DecodeBlocks(kTexFormatETC1_RGB, 6, 6, data, 10, 8);
    ASSERT_TRUE(decoded.ok);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 10; ++x)
        {
            if (x < 8)
            {
                const int grey = 17 * ((y / 4) * 2 + x / 4) + 2;
                ASSERT_EQ(decoded.At(x, y), (Pixel{grey, grey, grey, 255})) << x << ", " << y;
            }
            else
            {
                ASSERT_EQ(decoded.At(x, y), (Pixel{kUntouched, kUntouched, kUntouched, kUntouched})) << x << ", " << y;
            }
        }
    }

    // A destination of the image's own size cannot take the whole blocks, and
    // 31 bytes are one short of them.
    const Decoded tight = DecodeBlocks(kTexFormatETC1_RGB, 6, 6, data, 6, 6);
    EXPECT_FALSE(tight.ok);
    EXPECT_TRUE(AllUntouched(tight.pixels));
    const Decoded shortSource =
        DecodeBlocks(kTexFormatETC1_RGB, 6, 6, std::vector<uint8_t>(data.begin(), data.end() - 1), 8, 8);
    EXPECT_FALSE(shortSource.ok);
    EXPECT_TRUE(AllUntouched(shortSource.pixels));
}

TEST(TextureDecompressionTest, RefusalsWriteNothing)
{
    const std::vector<uint8_t> source(4096, 0x5A);
    struct Case
    {
        const char* what;
        TextureFormat format;
        int width, height;
        size_t sourceSize;
        int destWidth, destHeight;
    } cases[] = {
        {"DXT1 is not decoded here", kTexFormatDXT1, 8, 8, 4096, 8, 8},
        {"ATC is not decoded here", kTexFormatATC_RGBA, 8, 8, 4096, 8, 8},
        {"invalid format", 0, 8, 8, 4096, 8, 8},
        {"PVRTC width not a power of two", kTexFormatPVRTC_RGB4, 12, 8, 4096, 16, 16},
        {"PVRTC height not a power of two", kTexFormatPVRTC_RGBA2, 16, 6, 4096, 16, 16},
        {"PVRTC destination too low", kTexFormatPVRTC_RGB4, 8, 8, 4096, 8, 4},
        {"PVRTC 2 bpp source too short", kTexFormatPVRTC_RGB2, 32, 8, 63, 32, 8},
        {"no width", kTexFormatPVRTC_RGB4, 0, 8, 4096, 8, 8},
        {"negative height", kTexFormatETC1_RGB, 4, -4, 4096, 8, 8},
        {"ETC1 destination too narrow", kTexFormatETC1_RGB, 5, 4, 4096, 7, 4},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> destination(16 * 16 * 4, kUntouched);
        EXPECT_FALSE(DecompressPVRTCAndETC1(c.format, c.width, c.height, source.data(), c.sourceSize, c.destWidth,
                                            c.destHeight, destination.data()))
            << c.what;
        EXPECT_TRUE(AllUntouched(destination)) << c.what;
    }
}
