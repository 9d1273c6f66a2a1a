#include "Runtime/Graphics/SurfaceBlitter.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace
{
// 16.16 fixed point.
constexpr int kFixedShift = 16;
constexpr int64_t kFixedOne = int64_t(1) << kFixedShift;
constexpr int64_t kFixedHalf = kFixedOne / 2;

// Widening tables by channel width (index 1..8); entry v of table n is the
// n-bit value v with its high bits replicated into 8 bits. Table 0 answers 0
// for a missing colour channel, the last one 255 for a missing alpha.
struct WideningTables
{
    std::array<std::array<uint8_t, 256>, 9> byBits{};
    std::array<uint8_t, 256> opaque{};
};

const WideningTables& GetWideningTables()
{
    static const WideningTables tables = [] {
        WideningTables t;
        for (int bits = 1; bits <= 8; ++bits)
        {
            for (int v = 0; v < (1 << bits); ++v)
            {
                int wide = 0;
                for (int at = 8 - bits; at > -bits; at -= bits)
                    wide |= at >= 0 ? v << at : v >> -at;
                t.byBits[size_t(bits)][size_t(v)] = uint8_t(wide);
            }
        }
        t.opaque.fill(255);
        return t;
    }();
    return tables;
}

// Intensity weights, one 256-entry table per colour, each entry truncated.
struct IntensityTables
{
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
};

const IntensityTables& GetIntensityTables()
{
    static const IntensityTables tables = [] {
        IntensityTables t;
        for (int v = 0; v < 256; ++v)
        {
            t.red[size_t(v)] = uint8_t(0.299 * v);
            t.green[size_t(v)] = uint8_t(0.587 * v);
            t.blue[size_t(v)] = uint8_t(0.114 * v);
        }
        return t;
    }();
    return tables;
}

// One channel of a packed pixel, ready for branch-free decoding and encoding:
// a missing channel has mask 0 (its table answers the default for index 0)
// and narrowing shift 8 (an 8-bit value shifted by 8 is 0).
struct ChannelLayout
{
    int shift = 0;
    uint32_t mask = 0;
    int narrow = 8;
    const uint8_t* widen = nullptr;
};

struct PixelLayout
{
    int bytes = 0;
    // Red, green, blue, alpha: the order of the 8-bit working pixels.
    std::array<ChannelLayout, 4> channels;
    bool hasColour = false;
    // One channel of 8 bits: where colour turns into intensity.
    bool singleByteChannel = false;
    int singleShift = 0;
};

PixelLayout MakeLayout(const PixelFormat& format)
{
    const WideningTables& tables = GetWideningTables();
    PixelLayout layout;
    layout.bytes = format.GetBytesPerPixel();
    const uint32_t masks[4] = {format.redMask, format.greenMask, format.blueMask, format.alphaMask};
    int present = 0;
    for (size_t c = 0; c < 4; ++c)
    {
        ChannelLayout& channel = layout.channels[c];
        const uint32_t mask = masks[c];
        if (mask == 0)
        {
            channel.widen = c == 3 ? tables.opaque.data() : tables.byBits[0].data();
            continue;
        }
        const int bits = std::popcount(mask);
        channel.shift = std::countr_zero(mask);
        channel.mask = mask >> channel.shift;
        channel.narrow = 8 - bits;
        channel.widen = tables.byBits[size_t(bits)].data();
        layout.hasColour = layout.hasColour || c < 3;
        layout.singleShift = channel.shift;
        ++present;
    }
    layout.singleByteChannel = present == 1 && format.bitsPerPixel == 8;
    return layout;
}

template <int Bytes>
uint32_t LoadPixel(const uint8_t* p)
{
    uint32_t value = 0;
    for (int i = 0; i < Bytes; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    return value;
}

template <int Bytes>
void StorePixel(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < Bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

template <int Bytes>
void DecodeRowOf(const PixelLayout& layout, const uint8_t* source, int count, uint8_t* rgba)
{
    const std::array<ChannelLayout, 4> channels = layout.channels;
    for (int i = 0; i < count; ++i, source += Bytes, rgba += 4)
    {
        const uint32_t pixel = LoadPixel<Bytes>(source);
        for (size_t c = 0; c < 4; ++c)
            rgba[c] = channels[c].widen[(pixel >> channels[c].shift) & channels[c].mask];
    }
}

// Source pixels to 8-bit red, green, blue, alpha.
void DecodeRow(const PixelLayout& layout, const uint8_t* source, int count, uint8_t* rgba)
{
    switch (layout.bytes)
    {
    case 1: DecodeRowOf<1>(layout, source, count, rgba); break;
    case 2: DecodeRowOf<2>(layout, source, count, rgba); break;
    case 3: DecodeRowOf<3>(layout, source, count, rgba); break;
    case 4: DecodeRowOf<4>(layout, source, count, rgba); break;
    default: break;
    }
}

template <int Bytes>
void EncodeRowOf(const PixelLayout& layout, const uint8_t* rgba, int count, uint8_t* destination)
{
    const std::array<ChannelLayout, 4> channels = layout.channels;
    for (int i = 0; i < count; ++i, rgba += 4, destination += Bytes)
    {
        uint32_t pixel = 0;
        for (size_t c = 0; c < 4; ++c)
            pixel |= (uint32_t(rgba[c]) >> channels[c].narrow) << channels[c].shift;
        StorePixel<Bytes>(destination, pixel);
    }
}

void EncodeIntensityRow(const PixelLayout& layout, const uint8_t* rgba, int count, uint8_t* destination)
{
    const IntensityTables& weights = GetIntensityTables();
    for (int i = 0; i < count; ++i, rgba += 4)
    {
        const int intensity = weights.red[rgba[0]] + weights.green[rgba[1]] + weights.blue[rgba[2]];
        destination[i] = uint8_t(intensity << layout.singleShift);
    }
}

// 8-bit red, green, blue, alpha to destination pixels.
void EncodeRow(const PixelLayout& layout, bool intensity, const uint8_t* rgba, int count, uint8_t* destination)
{
    if (intensity)
    {
        EncodeIntensityRow(layout, rgba, count, destination);
        return;
    }
    switch (layout.bytes)
    {
    case 1: EncodeRowOf<1>(layout, rgba, count, destination); break;
    case 2: EncodeRowOf<2>(layout, rgba, count, destination); break;
    case 3: EncodeRowOf<3>(layout, rgba, count, destination); break;
    case 4: EncodeRowOf<4>(layout, rgba, count, destination); break;
    default: break;
    }
}

const uint8_t* RowOf(const PixelSurface& surface, int y)
{
    return surface.pixels + ptrdiff_t(y) * surface.rowBytes;
}

uint8_t* RowOf(PixelSurface& surface, int y)
{
    return surface.pixels + ptrdiff_t(y) * surface.rowBytes;
}

// Where one axis of the destination samples the source.
struct AxisSteps
{
    int64_t start = 0;
    int64_t step = 0;
};

AxisSteps NearestSteps(int sourceSize, int destinationSize)
{
    const int64_t step = int64_t(sourceSize) * kFixedOne / destinationSize;
    return {step / 2, step};
}

AxisSteps FilteredSteps(int sourceSize, int destinationSize)
{
    if (destinationSize < sourceSize)
    {
        const int64_t step = int64_t(sourceSize) * kFixedOne / destinationSize;
        return {step / 2 - kFixedHalf, step};
    }
    // Enlarging spreads the source's first and last pixels over the
    // destination's first and last.
    if (destinationSize == 1)
        return {0, 1};
    return {0, int64_t(sourceSize - 1) * kFixedOne / (destinationSize - 1)};
}

int ClampedIndex(int64_t position, int size)
{
    return int(std::clamp<int64_t>(position >> kFixedShift, 0, size - 1));
}

void CopyCommonArea(PixelSurface destination, const PixelSurface& source)
{
    const int rows = std::min(destination.height, source.height);
    const size_t bytes = size_t(std::min(destination.width, source.width)) * size_t(source.format.GetBytesPerPixel());
    for (int y = 0; y < rows; ++y)
        std::memcpy(RowOf(destination, y), RowOf(source, y), bytes);
}

void ConvertCommonArea(PixelSurface destination, const PixelSurface& source)
{
    const PixelLayout from = MakeLayout(source.format);
    const PixelLayout to = MakeLayout(destination.format);
    const bool intensity = to.singleByteChannel && from.hasColour;
    const int rows = std::min(destination.height, source.height);
    const int columns = std::min(destination.width, source.width);
    std::vector<uint8_t> rgba(size_t(columns) * 4);
    for (int y = 0; y < rows; ++y)
    {
        DecodeRow(from, RowOf(source, y), columns, rgba.data());
        EncodeRow(to, intensity, rgba.data(), columns, RowOf(destination, y));
    }
}

void ScaleNearest(PixelSurface destination, const PixelSurface& source, bool convert)
{
    const AxisSteps across = NearestSteps(source.width, destination.width);
    const AxisSteps down = NearestSteps(source.height, destination.height);
    std::vector<int> columns(size_t(destination.width));
    for (int x = 0; x < destination.width; ++x)
        columns[size_t(x)] = ClampedIndex(across.start + x * across.step, source.width);

    if (!convert)
    {
        const int bytes = source.format.GetBytesPerPixel();
        for (int y = 0; y < destination.height; ++y)
        {
            const uint8_t* from = RowOf(source, ClampedIndex(down.start + y * down.step, source.height));
            uint8_t* to = RowOf(destination, y);
            for (int x = 0; x < destination.width; ++x, to += bytes)
                std::memcpy(to, from + ptrdiff_t(columns[size_t(x)]) * bytes, size_t(bytes));
        }
        return;
    }

    const PixelLayout from = MakeLayout(source.format);
    const PixelLayout to = MakeLayout(destination.format);
    const bool intensity = to.singleByteChannel && from.hasColour;
    std::vector<uint8_t> sourceRow(size_t(source.width) * 4);
    std::vector<uint8_t> destinationRow(size_t(destination.width) * 4);
    int decodedRow = -1;
    for (int y = 0; y < destination.height; ++y)
    {
        const int sourceY = ClampedIndex(down.start + y * down.step, source.height);
        if (sourceY != decodedRow)
        {
            DecodeRow(from, RowOf(source, sourceY), source.width, sourceRow.data());
            decodedRow = sourceY;
        }
        for (int x = 0; x < destination.width; ++x)
            std::memcpy(&destinationRow[size_t(x) * 4], &sourceRow[size_t(columns[size_t(x)]) * 4], 4);
        EncodeRow(to, intensity, destinationRow.data(), destination.width, RowOf(destination, y));
    }
}

int Lerp(int a, int b, int weight)
{
    return (a * (256 - weight) + b * weight) >> 8;
}

// Bilinear, one format on both sides: pixels are decoded to 8 bits a
// channel, filtered and encoded back; widening then narrowing gives every
// value back unchanged.
void ScaleFiltered(PixelSurface destination, const PixelSurface& source)
{
    const PixelLayout layout = MakeLayout(source.format);
    const AxisSteps across = FilteredSteps(source.width, destination.width);
    const AxisSteps down = FilteredSteps(source.height, destination.height);

    struct Tap
    {
        int left;
        int right;
        int weight;
    };
    std::vector<Tap> taps(size_t(destination.width));
    for (int x = 0; x < destination.width; ++x)
    {
        const int64_t position = across.start + x * across.step;
        const int left = ClampedIndex(position, source.width);
        taps[size_t(x)] = {left, std::min(left + 1, source.width - 1), int((position & (kFixedOne - 1)) >> 8)};
    }

    std::vector<uint8_t> upper(size_t(source.width) * 4);
    std::vector<uint8_t> lower(size_t(source.width) * 4);
    std::vector<uint8_t> result(size_t(destination.width) * 4);
    int upperRow = -1;
    int lowerRow = -1;
    for (int y = 0; y < destination.height; ++y)
    {
        const int64_t position = down.start + y * down.step;
        const int top = ClampedIndex(position, source.height);
        const int bottom = std::min(top + 1, source.height - 1);
        const int weight = int((position & (kFixedOne - 1)) >> 8);
        if (top != upperRow)
        {
            // Moving down by one row: the old lower row is the new upper one.
            if (top == lowerRow)
            {
                upper.swap(lower);
                std::swap(upperRow, lowerRow);
            }
            else
            {
                DecodeRow(layout, RowOf(source, top), source.width, upper.data());
            }
            upperRow = top;
        }
        if (bottom != lowerRow)
        {
            DecodeRow(layout, RowOf(source, bottom), source.width, lower.data());
            lowerRow = bottom;
        }
        for (int x = 0; x < destination.width; ++x)
        {
            const Tap& tap = taps[size_t(x)];
            const uint8_t* a = &upper[size_t(tap.left) * 4];
            const uint8_t* b = &upper[size_t(tap.right) * 4];
            const uint8_t* c = &lower[size_t(tap.left) * 4];
            const uint8_t* d = &lower[size_t(tap.right) * 4];
            for (size_t channel = 0; channel < 4; ++channel)
            {
                const int above = Lerp(a[channel], b[channel], tap.weight);
                const int below = Lerp(c[channel], d[channel], tap.weight);
                result[size_t(x) * 4 + channel] = uint8_t(Lerp(above, below, weight));
            }
        }
        EncodeRow(layout, false, result.data(), destination.width, RowOf(destination, y));
    }
}

bool HasPixels(const PixelSurface& surface)
{
    return surface.width > 0 && surface.height > 0 && surface.pixels && !surface.format.IsEmpty();
}
} // namespace

PixelFormat GetImagePixelFormat(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return {8, 0, 0, 0, 0xff, false};
    case kTexFormatARGB4444: return {16, 0x0f00, 0x00f0, 0x000f, 0xf000, false};
    case kTexFormatRGB24:
    case kTexFormatRGB24Alt: return {24, 0x0000ff, 0x00ff00, 0xff0000, 0, false};
    case kTexFormatRGBA32: return {32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, false};
    case kTexFormatARGB32: return {32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, false};
    case kTexFormatFloatRGBA: return {128, 0, 0, 0, 0, true};
    case kTexFormatRGB565: return {16, 0xf800, 0x07e0, 0x001f, 0, false};
    default: return {};
    }
}

void BlitSurface(const PixelSurface& destination, const PixelSurface& source, int mode)
{
    if (!HasPixels(destination) || !HasPixels(source))
        return;
    const bool convert = destination.format != source.format;
    const bool sizesDiffer = destination.width != source.width || destination.height != source.height;
    const bool scale = sizesDiffer && (mode == kImageBlitScaleNearest || mode == kImageBlitScaleFiltered);
    const bool filter = scale && mode == kImageBlitScaleFiltered && !convert;

    if (!convert && !scale)
    {
        CopyCommonArea(destination, source);
        return;
    }
    if (destination.format.isFloat || source.format.isFloat)
    {
        ErrorString("Float blitting is not supported in the standalone player");
        return;
    }
    if (!scale)
        ConvertCommonArea(destination, source);
    else if (filter)
        ScaleFiltered(destination, source);
    else
        ScaleNearest(destination, source, convert);
}
