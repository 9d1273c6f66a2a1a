/*
 * Answers layout questions about texture format numbers: pixel, tile and block sizes, and the
 * bytes one image takes. The range checks come first, so the tables are indexed just with numbers
 * they cover. GetTextureFormatImageSize brings the rest together: it picks the block, PVRTC, tile
 * or plain pixel rule for a format and multiplies through saturating helpers. Nothing here keeps
 * state, so the functions can be called in any order.
 */
#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
// Indexed by format 0..20; the compressed ones have no bytes per pixel.
constexpr uint8_t kBytesPerPixel[kTexFormatTiled20 + 1] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0,
                                                           0, 0, 0, 0, 0, 0, 0,  0, 0, 0};

// Indexed by format - 13.
constexpr int kTiledFormatCount = kTexFormatTiled20 - kTexFormatTiled13 + 1;
// The three tables are read together, one column per format. Format 14 has 8 x 4 tiles at 8 bits
// per pixel: 256 bits, or 32 bytes a tile.
constexpr uint8_t kTileWidth[kTiledFormatCount] = {8, 8, 8, 4, 4, 4, 4, 8};
constexpr uint8_t kTileHeight[kTiledFormatCount] = {8, 4, 4, 4, 4, 4, 4, 8};
constexpr uint8_t kTileBitsPerPixel[kTiledFormatCount] = {4, 8, 8, 16, 16, 16, 32, 4};

bool IsTiledTextureFormat(TextureFormat format)
{
    return format >= kTexFormatTiled13 && format <= kTexFormatTiled20;
}

// Products of image sides and byte counts stop at SIZE_MAX instead of
// wrapping: a huge size must stay huge so that allocations and bounds checks
// made with it fail.
size_t Multiply(size_t a, size_t b)
{
    size_t product;
    // The builtin reports whether the true product fits, so no division is needed to detect a
    // wrap. A zero factor still gives 0, even against a saturated one.
    return __builtin_mul_overflow(a, b, &product) ? SIZE_MAX : product;
}

size_t Multiply(size_t a, size_t b, size_t c)
{
    return Multiply(Multiply(a, b), c);
}

// Whole bytes for a bit count; a saturated count stays saturated.
size_t BitsToBytes(size_t bits)
{
    // The remainder is tested instead of adding 7 first, because bits + 7 could wrap for counts
    // close to SIZE_MAX.
    return bits == SIZE_MAX ? SIZE_MAX : bits / 8 + (bits % 8 != 0);
}

// Whole 4 x 4 blocks along one side.
size_t BlocksOf4(int side)
{
    // A side of 6 gives (6 + 3) / 4 = 2 blocks, and 0 gives none. Callers must have turned
    // negative sides away, as the cast would make them huge.
    return (size_t(side) + 3) / 4;
}

// A side of 9 with tile 8 gives (9 + 7) & ~7 = 16, and a side of 16 stays 16.
size_t RoundUpToTile(int side, int tile)
{
    // Tile sides are powers of two; sizes are unsigned so INT_MAX cannot wrap.
    return (size_t(side) + size_t(tile) - 1) & ~(size_t(tile) - 1);
}
} // namespace

bool IsValidTextureFormat(TextureFormat format)
{
    return (format >= kTexFormatAlpha8 && format <= kTexFormatTiled20) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA);
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    // The range starts at DXT1, so the tiled formats that follow the DXT ones are included.
    return (format >= kTexFormatDXT1 && format <= kTexFormatTiled20) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA);
}

int GetTextureFormatBytesPerPixel(TextureFormat format)
{
    if (format < 0 || format > kTexFormatTiled20)
        return 0;
    return kBytesPerPixel[format];
}

int GetTextureFormatRowBytes(int width, TextureFormat format)
{
    return width * GetTextureFormatBytesPerPixel(format);
}

int GetTextureFormatBitsPerPixel(TextureFormat format)
{
    return IsTiledTextureFormat(format) ? kTileBitsPerPixel[format - kTexFormatTiled13] : 0;
}

int GetTextureFormatTileWidth(TextureFormat format)
{
    return IsTiledTextureFormat(format) ? kTileWidth[format - kTexFormatTiled13] : 0;
}

int GetTextureFormatTileHeight(TextureFormat format)
{
    return IsTiledTextureFormat(format) ? kTileHeight[format - kTexFormatTiled13] : 0;
}

TextureFormatBlockSize RoundToTextureFormatBlock(TextureFormat format, int width, int height)
{
    if (!IsTiledTextureFormat(format))
        return {width, height};
    // A side so large that rounding it up leaves int stays as it is.
    const auto round = [](int side, int tile) {
        if (side < 0)
            return 0;
        const size_t rounded = RoundUpToTile(side, tile);
        // The comparison is made in size_t before narrowing, so the cast to int cannot overflow.
        return rounded > size_t(INT_MAX) ? side : int(rounded);
    };
    return {round(width, GetTextureFormatTileWidth(format)), round(height, GetTextureFormatTileHeight(format))};
}

size_t GetETC1ImageSize(int width, int height)
{
    if (width < 0 || height < 0)
        return 0;
    return Multiply(BlocksOf4(width), BlocksOf4(height), 8);
}

size_t GetTextureFormatImageSize(int width, int height, TextureFormat format)
{
    if (width < 0 || height < 0 || !IsValidTextureFormat(format))
        return 0;
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB: return Multiply(BlocksOf4(width), BlocksOf4(height), 8);
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA: return Multiply(BlocksOf4(width), BlocksOf4(height), 16);
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        // The minimum area sets the smallest size: an 8 x 8 image counts as 16 x 8 pixels of 2
        // bits, which is 32 bytes.
        return BitsToBytes(Multiply(size_t(std::max(width, 16)), size_t(std::max(height, 8)), 2));
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return BitsToBytes(Multiply(size_t(std::max(width, 8)), size_t(std::max(height, 8)), 4));
    case kTexFormatETC1_RGB: return GetETC1ImageSize(width, height);
    default: break;
    }
    // The block formats have returned by now, so what is left is tiled or has whole bytes per
    // pixel.
    if (IsTiledTextureFormat(format))
    {
        return BitsToBytes(Multiply(RoundUpToTile(width, GetTextureFormatTileWidth(format)),
                                    RoundUpToTile(height, GetTextureFormatTileHeight(format)),
                                    GetTextureFormatBitsPerPixel(format)));
    }
    return Multiply(size_t(width), size_t(GetTextureFormatBytesPerPixel(format)), size_t(height));
}

bool IsDepthRenderTextureFormat(int renderTextureFormat)
{
    return renderTextureFormat == kRTFormatDepth || renderTextureFormat == kRTFormatShadowMap;
}
