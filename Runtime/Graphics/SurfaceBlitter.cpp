/*
 * Moves pixels between two surfaces by one of four routes: a plain row copy, a conversion, nearest
 * scaling or bilinear scaling. BlitSurface checks both surfaces and picks the route; the
 * converting and scaling routes then fetch row functions from tables that Kit builds at compile
 * time, so the formats are resolved once per blit and not per pixel. Those functions pass each
 * pixel through Rgba, using the masks of a Packed layout. The routes use format indices and sizes
 * unchecked, so they depend on the checks in BlitSurface running first. Nothing is kept between
 * calls.
 */
#include "Runtime/Graphics/SurfaceBlitter.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{
// 16.16 fixed point.
constexpr int kFixedShift = 16;
// 64 bits wide, so that size * kFixedOne is computed in 64 bits: a size of 32768 times 65536 is
// already 2^31, one more than a 32-bit int holds.
constexpr int64_t kFixedOne = int64_t(1) << kFixedShift;
constexpr int64_t kFixedHalf = kFixedOne / 2;

// Pixels are converted through 8-bit red, green, blue and alpha.
struct Rgba
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
};

// A channel of `Mask` widened to 8 bits by replicating its high bits; a
// channel the format lacks answers `Missing`.
template <uint32_t Mask, uint8_t Missing>
constexpr uint8_t Widen(uint32_t pixel)
{
    // The zero mask must be split off at compile time: it has no bits, so the assertion on the
    // channel width below would reject it.
    if constexpr (Mask == 0)
    {
        return Missing;
    }
    else
    {
        constexpr int kShift = std::countr_zero(Mask);
        constexpr int kBits = std::popcount(Mask);
        // With fewer than 4 bits the right shift 2 * kBits - 8 below would be negative. Example
        // for 6 bits: 33 becomes 33 << 2 | 33 >> 4 = 132 | 2 = 134.
        static_assert(kBits >= 4 && kBits <= 8, "one replication fills a channel of 4 to 8 bits");
        const uint32_t value = (pixel & Mask) >> kShift;
        if constexpr (kBits == 8)
            return uint8_t(value);
        else
            return uint8_t((value << (8 - kBits)) | (value >> (2 * kBits - 8)));
    }
}

// An 8-bit value narrowed to the channel of `Mask` by keeping its high bits.
template <uint32_t Mask>
constexpr uint32_t Narrow(uint8_t value)
{
    // A zero mask would shift by countr_zero(0) = 32, which is undefined for a 32-bit value.
    // Otherwise low bits are cut, not rounded: 200 into the red of RGB565 is 200 >> 3 = 25, stored
    // as 25 << 11 = 0xc800. Widening keeps the original bits on top, so narrowing a widened
    // channel gives back the same bits.
    if constexpr (Mask == 0)
        return 0;
    else
        return (uint32_t(value) >> (8 - std::popcount(Mask))) << std::countr_zero(Mask);
}

// One packed, little-endian pixel layout of the kit.
template <int Bytes, uint32_t Red, uint32_t Green, uint32_t Blue, uint32_t Alpha>
struct Packed
{
    static constexpr int kBytes = Bytes;
    static constexpr bool kHasColour = (Red | Green | Blue) != 0;
    // The identity of the layout: Kit::IndexOf finds a surface's format by comparing it with this
    // value, masks and bit count alike.
    static constexpr PixelFormat kFormat{Bytes * 8, Red, Green, Blue, Alpha, false};

    static Rgba Decode(const uint8_t* p)
    {
        // Starts at zero because the copy fills only the low `Bytes` bytes and the other branch
        // ORs into it. Copying bytes also allows pixels at odd addresses, which RGB24 has.
        uint32_t pixel = 0;
        if constexpr (std::endian::native == std::endian::little)
        {
            std::memcpy(&pixel, p, Bytes);
        }
        else
        {
            for (int i = 0; i < Bytes; ++i)
                pixel |= uint32_t(p[i]) << (8 * i);
        }
        // The second argument is the answer for a channel the layout lacks, so Alpha8 decodes to
        // black with its alpha, and RGB24 to its colour with alpha 255.
        return {Widen<Red, 0>(pixel), Widen<Green, 0>(pixel), Widen<Blue, 0>(pixel), Widen<Alpha, 255>(pixel)};
    }
    static void Encode(uint8_t* p, Rgba c)
    {
        // The masks of one layout do not overlap, so the narrowed channels can be ORed together.
        const uint32_t pixel = Narrow<Red>(c.r) | Narrow<Green>(c.g) | Narrow<Blue>(c.b) | Narrow<Alpha>(c.a);
        if constexpr (std::endian::native == std::endian::little)
        {
            // Exactly `Bytes` bytes are written; storing the whole 32-bit value would run over the
            // next pixel of a 1, 2 or 3 byte format.
            std::memcpy(p, &pixel, Bytes);
        }
        else
        {
            for (int i = 0; i < Bytes; ++i)
                p[i] = uint8_t(pixel >> (8 * i));
        }
    }
};

using Alpha8 = Packed<1, 0, 0, 0, 0xff>;
using ARGB4444 = Packed<2, 0x0f00, 0x00f0, 0x000f, 0xf000>;
using RGB24 = Packed<3, 0x0000ff, 0x00ff00, 0xff0000, 0>;
using RGBA32 = Packed<4, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000>;
using ARGB32 = Packed<4, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff>;
using RGB565 = Packed<2, 0xf800, 0x07e0, 0x001f, 0>;

// Not a member of the Kit list, so IndexOf answers -1 for it. Only the plain copy may handle this
// format.
constexpr PixelFormat kFloatFormat{128, 0, 0, 0, 0, true};

// Intensity weights, one 256-entry table per colour, each entry truncated.
constexpr std::array<uint8_t, 256> MakeWeights(double weight)
{
    // Truncating each entry keeps the sum of three lookups within a byte: at 255 the entries are
    // 76, 149 and 29, together 254. For the colour (200, 100, 50) they are 59, 58 and 5, giving
    // 122, where truncating only the exact sum of 124.2 would give 124.
    std::array<uint8_t, 256> table{};
    for (size_t v = 0; v < table.size(); ++v)
        table[v] = uint8_t(weight * double(v));
    return table;
}
constexpr std::array<uint8_t, 256> kRedWeights = MakeWeights(0.299);
constexpr std::array<uint8_t, 256> kGreenWeights = MakeWeights(0.587);
constexpr std::array<uint8_t, 256> kBlueWeights = MakeWeights(0.114);

// The alpha of a coloured source is dropped on the way into Alpha8. Alpha8 to Alpha8, which
// nearest scaling within that format uses, has no colour and so takes the Encode branch, which
// keeps the alpha.
template <class From, class To>
void ConvertPixel(const uint8_t* source, uint8_t* destination)
{
    const Rgba c = From::Decode(source);
    // Colour into the one-channel format becomes its intensity.
    if constexpr (std::is_same_v<To, Alpha8> && From::kHasColour)
        destination[0] = uint8_t(kRedWeights[c.r] + kGreenWeights[c.g] + kBlueWeights[c.b]);
    else
        To::Encode(destination, c);
}

template <class From, class To>
void ConvertRow(const uint8_t* source, uint8_t* destination, int count)
{
    for (int i = 0; i < count; ++i)
        ConvertPixel<From, To>(source + ptrdiff_t(i) * From::kBytes, destination + ptrdiff_t(i) * To::kBytes);
}

// Nearest scaling: destination pixel i is source pixel columns[i].
template <class From, class To>
void PickRow(const uint8_t* source, const int* columns, uint8_t* destination, int count)
{
    // `columns` must hold `count` entries, each a valid column of the source row; ScaleNearest
    // clamps them when it builds the list.
    for (int i = 0; i < count; ++i)
        ConvertPixel<From, To>(source + ptrdiff_t(columns[i]) * From::kBytes, destination + ptrdiff_t(i) * To::kBytes);
}

template <class Format>
void DecodeRow(const uint8_t* source, Rgba* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = Format::Decode(source + ptrdiff_t(i) * Format::kBytes);
}

template <class Format>
void EncodeRow(const Rgba* in, uint8_t* destination, int count)
{
    for (int i = 0; i < count; ++i)
        Format::Encode(destination + ptrdiff_t(i) * Format::kBytes, in[i]);
}

// The row functions of every format and format pair, indexed by the
// formats' places in the list.
template <class... Formats>
struct Kit
{
    static constexpr size_t kCount = sizeof...(Formats);
    using ConvertFunction = void (*)(const uint8_t*, uint8_t*, int);
    using PickFunction = void (*)(const uint8_t*, const int*, uint8_t*, int);
    using DecodeFunction = void (*)(const uint8_t*, Rgba*, int);
    using EncodeFunction = void (*)(const Rgba*, uint8_t*, int);

    // Expands to one function per destination format in list order, making one row of the table
    // for a fixed source format.
    template <class From>
    static constexpr std::array<ConvertFunction, kCount> kConvertFrom = {&ConvertRow<From, Formats>...};
    template <class From>
    static constexpr std::array<PickFunction, kCount> kPickFrom = {&PickRow<From, Formats>...};

    // The first index is the source format and the second the destination. With the list below,
    // RGB24 to RGB565 is kConvert[2][5].
    static constexpr std::array<std::array<ConvertFunction, kCount>, kCount> kConvert = {kConvertFrom<Formats>...};
    static constexpr std::array<std::array<PickFunction, kCount>, kCount> kPick = {kPickFrom<Formats>...};
    static constexpr std::array<DecodeFunction, kCount> kDecode = {&DecodeRow<Formats>...};
    static constexpr std::array<EncodeFunction, kCount> kEncode = {&EncodeRow<Formats>...};

    // -1 for a format the kit does not know.
    static int IndexOf(const PixelFormat& format)
    {
        // The fold visits the formats from left to right, counting `index` up and keeping the
        // first match. For RGBA32 `found` becomes 3 and stays 3, since later steps require it to
        // be negative.
        int index = 0;
        int found = -1;
        ((found = found < 0 && Formats::kFormat == format ? index : found, ++index), ...);
        return found;
    }
};

using Formats = Kit<Alpha8, ARGB4444, RGB24, RGBA32, ARGB32, RGB565>;

const uint8_t* RowOf(const PixelSurface& surface, int y)
{
    // The offset is computed as ptrdiff_t, because y * rowBytes can exceed an int for large
    // images.
    return surface.pixels + ptrdiff_t(y) * surface.rowBytes;
}

// Chosen for non-const surfaces. The routes below take the destination by value to get one, since
// BlitSurface receives it as const.
uint8_t* RowOf(PixelSurface& surface, int y)
{
    return surface.pixels + ptrdiff_t(y) * surface.rowBytes;
}

// Where one axis of the destination samples the source.
struct AxisSteps
{
    // Both values are 16.16 source pixels; destination pixel i samples at start + i * step.
    int64_t start = 0;
    int64_t step = 0;
};

AxisSteps NearestSteps(int sourceSize, int destinationSize)
{
    // Starting half a step in samples the middle of each destination pixel's span. From 2 to 4
    // pixels the step is 0.5 and the positions 0.25, 0.75, 1.25 and 1.75 pick columns 0, 0, 1, 1.
    // The destination size must not be zero.
    const int64_t step = int64_t(sourceSize) * kFixedOne / destinationSize;
    return {step / 2, step};
}

AxisSteps FilteredSteps(int sourceSize, int destinationSize)
{
    // For filtering, a whole position means the centre of a source pixel, hence the half pixel
    // taken off. From 4 to 2 pixels the step is 2 and the positions are 0.5 and 2.5, so each
    // result blends two neighbours equally. The start cannot be negative, as the step is at least
    // 1 here.
    if (destinationSize < sourceSize)
    {
        const int64_t step = int64_t(sourceSize) * kFixedOne / destinationSize;
        return {step / 2 - kFixedHalf, step};
    }
    // Enlarging spreads the source's first and last pixels over the
    // destination's first and last.
    if (destinationSize == 1)
        return {0, 1};
    // The case above keeps this divisor from being zero. From 2 to 3 pixels the step is 0.5 and
    // the positions are 0, 0.5 and 1. Equal sizes give a step of exactly 1, so an axis that does
    // not change is not blurred when only the other one is scaled.
    return {0, int64_t(sourceSize - 1) * kFixedOne / (destinationSize - 1)};
}

int ClampedIndex(int64_t position, int size)
{
    // The shift drops the fraction, rounding down. `size` must be at least 1, or the clamp's upper
    // bound would lie below its lower one.
    return int(std::clamp<int64_t>(position >> kFixedShift, 0, size - 1));
}

void CopyCommonArea(PixelSurface destination, const PixelSurface& source)
{
    const int rows = std::min(destination.height, source.height);
    // Both formats are equal on this route, so the source's pixel size holds for both sides. Only
    // pixel bytes are counted, which leaves whatever lies between the end of a row and rowBytes
    // untouched.
    const size_t bytes = size_t(std::min(destination.width, source.width)) * size_t(source.format.GetBytesPerPixel());
    for (int y = 0; y < rows; ++y)
        std::memcpy(RowOf(destination, y), RowOf(source, y), bytes);
}

void ConvertCommonArea(PixelSurface destination, const PixelSurface& source)
{
    // An unknown format would turn -1 into a huge index here; BlitSurface has ruled that out for
    // both surfaces.
    const Formats::ConvertFunction convert =
        Formats::kConvert[size_t(Formats::IndexOf(source.format))][size_t(Formats::IndexOf(destination.format))];
    const int rows = std::min(destination.height, source.height);
    const int columns = std::min(destination.width, source.width);
    for (int y = 0; y < rows; ++y)
        convert(RowOf(source, y), RowOf(destination, y), columns);
}

void ScaleNearest(PixelSurface destination, const PixelSurface& source)
{
    const Formats::PickFunction pick =
        Formats::kPick[size_t(Formats::IndexOf(source.format))][size_t(Formats::IndexOf(destination.format))];
    const AxisSteps across = NearestSteps(source.width, destination.width);
    const AxisSteps down = NearestSteps(source.height, destination.height);
    // The column choice is the same for every row, so it is worked out once and only the row
    // differs in the loop below.
    std::vector<int> columns(size_t(destination.width));
    for (int x = 0; x < destination.width; ++x)
        columns[size_t(x)] = ClampedIndex(across.start + x * across.step, source.width);
    for (int y = 0; y < destination.height; ++y)
    {
        const int sourceY = ClampedIndex(down.start + y * down.step, source.height);
        pick(RowOf(source, sourceY), columns.data(), RowOf(destination, y), destination.width);
    }
}

// `weight` runs from 0 to 255 out of 256. At 0 the result is exactly `a`, and equal inputs come
// back unchanged at any weight; 100 and 200 at weight 128 give 38400 >> 8 = 150.
uint8_t Lerp(int a, int b, int weight)
{
    return uint8_t((a * (256 - weight) + b * weight) >> 8);
}

// Bilinear, one format on both sides: pixels are widened to 8 bits a
// channel, filtered and narrowed back; a value that is not filtered comes
// back unchanged.
void ScaleFiltered(PixelSurface destination, const PixelSurface& source)
{
    // One index serves both sides, because BlitSurface filters only when the formats are equal.
    const size_t format = size_t(Formats::IndexOf(source.format));
    const Formats::DecodeFunction decode = Formats::kDecode[format];
    const Formats::EncodeFunction encode = Formats::kEncode[format];
    const AxisSteps across = FilteredSteps(source.width, destination.width);
    const AxisSteps down = FilteredSteps(source.height, destination.height);

    // The two source columns a destination column blends, and the share of the right one in
    // 256ths.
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
        // On the last source column `right` equals `left`, so nothing is read past the row and the
        // blend changes nothing. A position of 2.5 gives columns 2 and 3 with weight 32768 >> 8 =
        // 128.
        taps[size_t(x)] = {left, std::min(left + 1, source.width - 1), int((position & (kFixedOne - 1)) >> 8)};
    }

    std::vector<Rgba> upper(size_t(source.width));
    std::vector<Rgba> lower(size_t(source.width));
    std::vector<Rgba> result(size_t(destination.width));
    // The source rows now decoded in `upper` and `lower`; -1 matches no real row, so the first
    // pass decodes. Each must change together with its buffer.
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
                decode(RowOf(source, top), upper.data(), source.width);
                upperRow = top;
            }
        }
        // Must follow the step above, whose swap can change lowerRow. Moving from rows 0 and 1 to
        // rows 1 and 2, the swap leaves row 0 in `lower`, and only row 2 is decoded here.
        if (bottom != lowerRow)
        {
            decode(RowOf(source, bottom), lower.data(), source.width);
            lowerRow = bottom;
        }
        for (int x = 0; x < destination.width; ++x)
        {
            const Tap& tap = taps[size_t(x)];
            const Rgba& a = upper[size_t(tap.left)];
            const Rgba& b = upper[size_t(tap.right)];
            const Rgba& c = lower[size_t(tap.left)];
            const Rgba& d = lower[size_t(tap.right)];
            // Blends along both rows first, then between the two results. Alpha is filtered like
            // any other channel and does not weight the colours.
            auto filter = [&](uint8_t Rgba::*channel) {
                return Lerp(Lerp(a.*channel, b.*channel, tap.weight), Lerp(c.*channel, d.*channel, tap.weight), weight);
            };
            result[size_t(x)] = {filter(&Rgba::r), filter(&Rgba::g), filter(&Rgba::b), filter(&Rgba::a)};
        }
        encode(result.data(), RowOf(destination, y), destination.width);
    }
}

// The float format passes although Kit does not know it, so that equal float surfaces can still be
// copied. The positive sizes protect the divisions and clamps of the scaling routes.
bool HasPixels(const PixelSurface& surface)
{
    return surface.width > 0 && surface.height > 0 && surface.pixels &&
           (surface.format == kFloatFormat || Formats::IndexOf(surface.format) >= 0);
}
} // namespace

PixelFormat GetImagePixelFormat(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8: return Alpha8::kFormat;
    case kTexFormatARGB4444: return ARGB4444::kFormat;
    case kTexFormatRGB24:
    case kTexFormatRGB24Alt: return RGB24::kFormat;
    case kTexFormatRGBA32: return RGBA32::kFormat;
    case kTexFormatARGB32: return ARGB32::kFormat;
    case kTexFormatFloatRGBA: return kFloatFormat;
    case kTexFormatRGB565: return RGB565::kFormat;
    // The empty format matches no Kit entry, so HasPixels turns away a surface that carries it.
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
    // Filtered scaling between different formats falls through to ScaleNearest, which converts as
    // it picks.
    const bool filter = scale && mode == kImageBlitScaleFiltered && !convert;

    // Comes before the float test, because copying between two float surfaces is allowed. A mode
    // that is neither scaling mode ends up here or in ConvertCommonArea, even when the sizes
    // differ.
    if (!convert && !scale)
    {
        CopyCommonArea(destination, source);
        return;
    }
    // Past this point both formats are in the Kit list, which the table lookups need.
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
        ScaleNearest(destination, source);
}
