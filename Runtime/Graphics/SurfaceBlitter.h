#pragma once
// The converting blitter under the image records: a surface is a pixel
// pointer, a size, its row bytes and a pixel format given by bits per pixel
// and the masks of its channels in a little-endian pixel. BlitSurface copies,
// converts and scales between any two of the image formats' layouts, each
// pair with row functions of its own.
//
// What the formats alone do not settle is decided once, here, for every pair:
// - a channel widened to 8 bits replicates its high bits (5 -> 8 bits:
//   v << 3 | v >> 2; 4 -> 8 bits: v * 17), so full scale stays full scale;
//   narrowing keeps the high bits;
// - a colour channel the source lacks becomes 0, a missing alpha opaque;
// - colour converted into a one-channel 8-bit format becomes its intensity:
//   0.299 R + 0.587 G + 0.114 B, each term truncated (white is 254);
// - bilinear weights are the top 8 bits of the 16.16 fraction.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

struct PixelFormat
{
    // 0: the empty format, which never blits.
    int bitsPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    // Four 32-bit float channels: copied, never converted or scaled.
    bool isFloat = false;

    bool operator==(const PixelFormat&) const = default;
    bool IsEmpty() const { return bitsPerPixel == 0; }
    int GetBytesPerPixel() const { return bitsPerPixel / 8; }
};

// The blitter's format for an image format: Alpha8, ARGB4444, RGB24 (and
// RGB24Alt, the same bytes), RGBA32, ARGB32, FloatRGBA and RGB565; the empty
// format for every other number.
PixelFormat GetImagePixelFormat(TextureFormat format);

struct PixelSurface
{
    PixelFormat format;
    int width = 0;
    int height = 0;
    // May be more than width x bytes per pixel (a view into a larger image).
    int rowBytes = 0;
    // BlitSurface never writes through a source surface's pointer.
    uint8_t* pixels = nullptr;
};

enum ImageBlitMode
{
    // Convert; where the sizes differ only the common area is used.
    kImageBlitConvert = 0,
    // Convert, and scale to the destination's size by nearest source pixels.
    kImageBlitScaleNearest = 1,
    // As nearest, but filtered (bilinear) when both formats are the same:
    // filtering is never combined with a conversion.
    kImageBlitScaleFiltered = 2,
};

// Nothing happens when either surface has no width, no height, no pixels or
// a format GetImagePixelFormat does not answer (the empty one included). Same format and size (or mode 0 of one format): a plain
// copy of the common area, row by row. Anything else with a float surface is
// refused with "Float blitting is not supported in the standalone player" and
// leaves the destination as it was. Scaling steps through the source in 16.16
// fixed point: nearest from half a step; filtered shrinking from half a step
// less half a pixel; filtered enlarging by (source - 1) / (destination - 1)
// from 0. Source rows and columns are clamped to the last one.
void BlitSurface(const PixelSurface& destination, const PixelSurface& source, int mode);
