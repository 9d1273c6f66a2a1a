// The converting blitter, one table: each case blits a source into a
// destination that starts out filled with 0xEE, and names the destination's
// bytes afterwards (padding included), so a misplaced or missing write shows.
// Buffers have exactly the bytes their rows need: a read or write past them
// is caught under AddressSanitizer.
#include "Runtime/Graphics/SurfaceBlitter.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// In decimal 238, a value no case expects as a written byte, so a byte left alone cannot pass for
// a result or the other way round.
constexpr uint8_t kBlitUntouched = 0xEE;
// Expected exactly once from each case that sets logsFloatMessage, and not at all from the others.
const char* const kFloatMessage = "Float blitting is not supported in the standalone player";

struct SurfaceSpec
{
    TextureFormat format;
    int width;
    int height;
    // The distance between rows, which may be more than the pixels need: two RGB24 pixels take 6
    // bytes, and one case uses rows of 8 in the source and 7 in the destination. The bytes in
    // between must stay untouched.
    int rowBytes;
};

struct BlitCase
{
    const char* name;
    SurfaceSpec source;
    std::vector<uint8_t> sourceBytes;
    SurfaceSpec destination;
    int mode;
    // Covers the whole destination, rowBytes times height, with padding and uncovered pixels
    // listed as untouched bytes.
    std::vector<uint8_t> expected;
    bool logsFloatMessage = false;
};

// Copies the floats bit for bit in the machine's own byte order. Four values give the 16 bytes of
// one float RGBA pixel.
std::vector<uint8_t> FloatPixels(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Repeat(size_t count, uint8_t value)
{
    // The parentheses matter: with braces this would be a list of two elements and not count
    // copies of value.
    return std::vector<uint8_t>(count, value);
}

// Sixteen-bit pixels are listed low byte first. Narrowing shifts the low bits out: 0xFF, 0x87 and
// 0x0F become 31, 33 and 1, packed as 0xFC21 and listed as 0x21, 0xFC. Widening repeats the high
// bits below: red 16 becomes 128 + 4 = 132, green 32 becomes 128 + 2 = 130.
std::vector<BlitCase> Cases()
{
    const uint8_t E = kBlitUntouched;
    const std::vector<uint8_t> oneFloatPixel = FloatPixels({0.25f, 0.5f, 0.75f, 1.0f});
    // The nearest cases agree with sampling at pixel centres, rounded down: (i + 0.5) * 4 / 2
    // gives rows 1 and 3, and (i + 0.5) * 2 / 4 gives columns 0, 0, 1, 1. Filtered results are
    // rounded down too: the average of 0 and 255 is listed as 127. Filtering applies between equal
    // formats; with different ones mode 2 yields the same picks as nearest.
    return {
        {"RGBA32 to ARGB32 moves alpha to the first byte",
         {kTexFormatRGBA32, 2, 1, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {kTexFormatARGB32, 2, 1, 8},
         kImageBlitConvert,
         {4, 1, 2, 3, 8, 5, 6, 7}},
        {"RGB24 into Alpha8 is intensity: white 254, pure red 76",
         {kTexFormatRGB24, 3, 1, 9},
         {255, 255, 255, 255, 0, 0, 0, 0, 255},
         {kTexFormatAlpha8, 3, 1, 3},
         kImageBlitConvert,
         {254, 76, 29}},
        {"RGBA32 into Alpha8 is intensity too, whatever the alpha",
         {kTexFormatRGBA32, 2, 1, 8},
         {255, 255, 255, 0, 255, 0, 0, 255},
         {kTexFormatAlpha8, 2, 1, 2},
         kImageBlitConvert,
         {254, 76}},
        {"widening replicates the high bits; a missing colour is 0, a missing alpha opaque",
         {kTexFormatRGB565, 2, 1, 4},
         // 0xF800 (red 31); 0x8410 (red 16, green 32, blue 16).
         {0x00, 0xF8, 0x10, 0x84},
         {kTexFormatRGBA32, 2, 1, 8},
         kImageBlitConvert,
         {255, 0, 0, 255, 132, 130, 132, 255}},
        {"ARGB4444 widens each nibble by 17",
         {kTexFormatARGB4444, 1, 1, 2},
         {0x34, 0x12}, // alpha 1, red 2, green 3, blue 4
         {kTexFormatRGBA32, 1, 1, 4},
         kImageBlitConvert,
         {34, 51, 68, 17}},
        {"narrowing keeps the high bits",
         {kTexFormatRGBA32, 1, 1, 4},
         {0xFF, 0x87, 0x0F, 0x80},
         {kTexFormatRGB565, 1, 1, 2},
         kImageBlitConvert,
         {0x21, 0xFC}}, // red 31, green 33, blue 1
        {"Alpha8 into RGBA32 is black with the alpha",
         {kTexFormatAlpha8, 2, 1, 2},
         {7, 200},
         {kTexFormatRGBA32, 2, 1, 8},
         kImageBlitConvert,
         {0, 0, 0, 7, 0, 0, 0, 200}},
        {"nearest 2 to 4 takes source columns 0, 0, 1, 1",
         {kTexFormatRGB24, 2, 1, 6},
         {1, 2, 3, 4, 5, 6},
         {kTexFormatRGB24, 4, 1, 12},
         kImageBlitScaleNearest,
         {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
        {"nearest 4 to 2 rows takes source rows 1 and 3",
         {kTexFormatAlpha8, 1, 4, 1},
         {10, 20, 30, 40},
         {kTexFormatAlpha8, 1, 2, 1},
         kImageBlitScaleNearest,
         {20, 40}},
        {"filtered 4x1 to 2x1 averages columns 0, 1 and 2, 3",
         {kTexFormatAlpha8, 4, 1, 4},
         {0, 255, 100, 50},
         {kTexFormatAlpha8, 2, 1, 2},
         kImageBlitScaleFiltered,
         {127, 75}},
        {"filtered 2x2 to 4x4 steps by a third from the first pixel",
         {kTexFormatAlpha8, 2, 2, 2},
         {0, 240, 120, 60},
         {kTexFormatAlpha8, 4, 4, 4},
         kImageBlitScaleFiltered,
         {0, 79, 159, 239, 39, 85, 132, 179, 79, 92, 106, 120, 119, 99, 80, 60}},
        {"filtered 2x2 to 3x3 clamps the row and column after the last",
         {kTexFormatAlpha8, 2, 2, 2},
         {0, 240, 120, 60},
         {kTexFormatAlpha8, 3, 3, 3},
         kImageBlitScaleFiltered,
         {0, 120, 240, 60, 105, 150, 120, 90, 60}},
        {"filtering keeps each channel of a packed format apart",
         {kTexFormatRGB565, 2, 1, 4},
         {0x00, 0xF8, 0x1F, 0x00}, // pure red, pure blue
         {kTexFormatRGB565, 1, 1, 2},
         kImageBlitScaleFiltered,
         {0x0F, 0x78}}, // red 15, blue 15
        {"mode 2 between formats scales nearest while converting",
         {kTexFormatRGB24, 2, 1, 6},
         {10, 20, 30, 40, 50, 60},
         {kTexFormatRGBA32, 4, 1, 16},
         kImageBlitScaleFiltered,
         {10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 255, 40, 50, 60, 255}},
        {"mode 1 between formats scales nearest while converting",
         {kTexFormatRGBA32, 4, 1, 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {kTexFormatRGB24, 2, 1, 6},
         kImageBlitScaleNearest,
         {5, 6, 7, 13, 14, 15}},
        {"same format and size copies between different row bytes",
         {kTexFormatRGB24, 2, 2, 8},
         {1, 2, 3, 4, 5, 6, 90, 91, 7, 8, 9, 10, 11, 12, 92, 93},
         {kTexFormatRGB24, 2, 2, 7},
         kImageBlitConvert,
         {1, 2, 3, 4, 5, 6, E, 7, 8, 9, 10, 11, 12, E}},
        {"mode 0 of different sizes converts the common area only",
         {kTexFormatRGB24, 3, 1, 9},
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {kTexFormatRGBA32, 2, 2, 8},
         kImageBlitConvert,
         {1, 2, 3, 255, 4, 5, 6, 255, E, E, E, E, E, E, E, E}},
        {"float into RGBA32 is refused and leaves the destination",
         {kTexFormatFloatRGBA, 1, 1, 16},
         oneFloatPixel,
         {kTexFormatRGBA32, 1, 1, 4},
         kImageBlitConvert,
         {E, E, E, E},
         true},
        {"scaling floats is refused",
         {kTexFormatFloatRGBA, 1, 1, 16},
         oneFloatPixel,
         {kTexFormatFloatRGBA, 2, 1, 32},
         kImageBlitScaleNearest,
         Repeat(32, E),
         true},
        {"float into float of the same size copies",
         {kTexFormatFloatRGBA, 1, 1, 16},
         oneFloatPixel,
         {kTexFormatFloatRGBA, 1, 1, 16},
         kImageBlitScaleFiltered,
         oneFloatPixel},
        {"a format without a blitter layout blits nothing",
         {kTexFormatPacked16, 1, 1, 2},
         {1, 2},
         {kTexFormatRGB565, 1, 1, 2},
         kImageBlitConvert,
         {E, E}},
    };
}

// The surface points into the caller's buffer and owns nothing, so the buffer must stay alive and
// keep its size until the blit is done.
PixelSurface MakeSurface(const SurfaceSpec& spec, uint8_t* pixels)
{
    PixelSurface surface;
    surface.format = GetImagePixelFormat(spec.format);
    surface.width = spec.width;
    surface.height = spec.height;
    surface.rowBytes = spec.rowBytes;
    surface.pixels = pixels;
    return surface;
}
} // namespace

// A new behaviour is tested by adding a row to the table; the loop itself knows nothing of formats
// or modes.
TEST(SurfaceBlitter, BlitsConvertAndScaleAsTheTableSays)
{
    for (const BlitCase& test : Cases())
    {
        SCOPED_TRACE(test.name);
        // Guards the table itself: a source shorter than its rows would make the blitter read past
        // the buffer. A failed ASSERT leaves the test, so the remaining cases do not run.
        ASSERT_EQ(size_t(test.source.rowBytes * test.source.height), test.sourceBytes.size());
        // A copy, because the surface takes a writable pointer; comparing it with the table
        // afterwards shows whether the blit changed its source.
        std::vector<uint8_t> source = test.sourceBytes;
        std::vector<uint8_t> destination(size_t(test.destination.rowBytes * test.destination.height), kBlitUntouched);
        // The expected bytes must cover the full buffer, or the row was written for a different
        // size than its destination describes.
        ASSERT_EQ(test.expected.size(), destination.size());

        // A new capture for each case, so messages from one row are not counted in the next.
        LogCapture log;
        // The destination comes first here, while the table lists the source first.
        BlitSurface(MakeSurface(test.destination, destination.data()), MakeSurface(test.source, source.data()),
                    test.mode);
        EXPECT_EQ(test.expected, destination);
        EXPECT_EQ(test.sourceBytes, source);
        EXPECT_EQ(test.logsFloatMessage ? 1 : 0, log.Count(kFloatMessage));
        // The total is checked besides the count, so any other message fails the case. It also
        // pins down that a format without a layout is skipped silently.
        EXPECT_EQ(test.logsFloatMessage ? 1u : 0u, log.Size());
    }
}
