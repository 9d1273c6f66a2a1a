/*
 * Turns texture data in the engine's formats into OpenGL ES uploads. An upload checks that its
 * format has a table row, settles a LevelConversion, binds the texture on unit 0 and sends its
 * pixels through ConvertGLESLevel, which returns either the source or a conversion buffer reused
 * for the whole upload. Levels that stay block-compressed go to glCompressedTexImage2D, other
 * whole levels to glTexImage2D and rectangles to glTexSubImage2D. The 2D paths serve two devices,
 * whose differences arrive as a rules struct.
 */
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"

#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// Used in the API columns and in the fallback column alike. The upload code tests internalFormat
// for being below 1, which catches both this value and 0.
constexpr GLint kNone = -1;

// clang-format off
const TextureFormatGLES20 kFormats[kTextureFormatCount] = {
    {0, 0, 0, kNone},                                                             // 0
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, kNone},                                // 1 Alpha8
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, kNone},                         // 2 ARGB4444
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, kNone},                                    // 3 RGB24
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, kNone},                                  // 4 RGBA32
    {kNone, kNone, kNone, kTexFormatRGBA32},                                      // 5 ARGB32
    {0, 0, 0, kTexFormatRGBA32},                                                  // 6
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kNone},                             // 7 RGB565
    {kNone, kNone, kNone, kTexFormatRGB24},                                       // 8
    {kNone, kNone, kNone, kTexFormatAlpha8},                                      // 9
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kNone, kNone, kNone},                       // 10 DXT1
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kNone, kNone, kNone},                      // 11 DXT3
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kNone, kNone, kNone},                      // 12 DXT5
    {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone},       // 13..16
    {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone},       // 17..20
    {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone},       // 21..24
    {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone}, {0, 0, 0, kNone},       // 25..28
    {0, 0, 0, kNone},                                                             // 29
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNone, kNone, kNone},                    // 30
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNone, kNone, kNone},                   // 31
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNone, kNone, kNone},                    // 32
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNone, kNone, kNone},                   // 33
    {GL_ETC1_RGB8_OES, kNone, kNone, kNone},                                      // 34 ETC1
    {kNone, kNone, kNone, kNone},                                                 // 35 ATC RGB
    {kNone, kNone, kNone, kNone},                                                 // 36 ATC RGBA
};
// clang-format on

void LogFormatNotSupported(TextureFormat format)
{
    ErrorString(FormatString("Format not supported: %u!", unsigned(format)));
}

// The OpenGL ES 1.1 device prints the format given it signed.
void LogFormatNotSupported(TextureFormat format, const TextureUploadRulesGLES& rules)
{
    if (rules.formatPrintedSigned)
        ErrorString(FormatString("Format not supported: %d!", int(format)));
    else
        LogFormatNotSupported(format);
}

// Rounds a side up to whole 4-texel blocks: 4 gives 1, 5 gives 2, and 0 or a negative side gives
// 0.
size_t Blocks(int side)
{
    return (size_t(std::max(side, 0)) + 3) / 4;
}

// Odd sides round down and 1 stays 1, so 5 goes to 2, then 1, then 1 again.
int HalfSize(int side)
{
    return side > 1 ? side / 2 : 1;
}

// A side at a mip level: halved per level, never below 1.
int LevelSide(int side, int level)
{
    // Shifting an int by its full width or more is undefined, so high levels are answered before
    // the shift. A side of 100 at level 3 gives 12.
    return level >= 31 ? 1 : std::max(side >> level, 1);
}

// Rounds down: 2048 and 3000 both give 11. Values of 1 or less give 0.
int FloorLog2(int value)
{
    int log = 0;
    while (value > 1)
    {
        value >>= 1;
        ++log;
    }
    return log;
}

} // namespace

LevelConversion PrepareGLESLevelConversion(TextureFormat format)
{
    // ChooseGLES20UploadFormat fills compressed and decompress by reference and prints any
    // decompression warning, so calling this once per upload, not once per level, keeps the
    // console to one line.
    LevelConversion conversion;
    conversion.source = format;
    conversion.upload = ChooseGLES20UploadFormat(format, conversion.compressed, conversion.decompress);
    conversion.swapDXTChannels = false;
    return conversion;
}

// The level's pixels as the upload format lays them out, w x h tightly
// packed: the source itself, or the conversion buffer. Null when no memory
// could be had for the conversion.
const uint8_t* ConvertGLESLevel(const LevelConversion& conversion, const uint8_t* source, int width, int height,
                                ConversionBuffer& buffer)
{
    // There are three ways out: blocks decoded into the buffer, the source itself (or rotated 4444
    // texels) when the format stays the same, and a blit between two pixel formats. A result in
    // the buffer lasts only until the next call with that buffer.
    const TextureFormat s = conversion.source;
    const TextureFormat u = conversion.upload;
    const size_t pixels = size_t(width) * size_t(height);
    if (conversion.decompress)
    {
        // ETC1 decodes whole 4 x 4 blocks at the destination's width, so the
        // buffer covers whole blocks, not just the level.
        const size_t blockWidth = Blocks(width) * 4;
        const size_t blockHeight = Blocks(height) * 4;
        // A 5 x 3 ETC1 level takes 8 x 4 texels, 128 bytes. Packing it afterwards moves row 1 from
        // byte 32 down to byte 20.
        uint8_t* out = buffer.Get(blockWidth * blockHeight * 4);
        if (!out)
            return nullptr;
        if (!DecompressPVRTCAndETC1(s, width, height, source, CalculateImageSize(width, height, s), int(blockWidth),
                                    int(blockHeight), out))
        {
            // Nothing written (DXT, ATC and the tiled formats have no CPU
            // decoder here): an earlier level's pixels must not show through.
            std::memset(out, 0, pixels * 4);
        }
        else if (s == kTexFormatETC1_RGB && blockWidth != size_t(width))
        {
            // Rows wider than the level: pack them. Each row moves towards the
            // start, so rows taken in order never overwrite one still to move.
            for (int y = 1; y < height; ++y)
                std::memmove(out + size_t(y) * width * 4, out + size_t(y) * blockWidth * 4, size_t(width) * 4);
        }
        // The swap reverses the four bytes of every texel and works on packed rows, so it has to
        // come after the packing above.
        if (conversion.swapDXTChannels)
        {
            PrintConsole("swapping DXT channels\n");
            for (size_t i = 0; i < pixels; ++i)
            {
                uint8_t* p = out + i * 4;
                std::swap(p[0], p[3]);
                std::swap(p[1], p[2]);
            }
        }
        return out;
    }
    if (u == s)
    {
        // Block-compressed data that the API takes also leaves here, with no copy made.
        if (s != kTexFormatARGB4444)
            return source;
        // A R G B in the 16 bits becomes R G B A: alpha from the top nibble to the bottom.
        uint8_t* out = buffer.Get(pixels * 2);
        if (!out)
            return nullptr;
        for (size_t i = 0; i < pixels; ++i)
        {
            uint16_t texel;
            // Going through memcpy keeps the access legal for a source at an odd address.
            std::memcpy(&texel, source + i * 2, 2);
            // For example 0xA123 becomes 0x123A; the cast drops the bits shifted above 16.
            texel = uint16_t((texel << 4) | (texel >> 12));
            std::memcpy(out + i * 2, &texel, 2);
        }
        return out;
    }
    // The size is that of the upload format, which may differ from the source's, as when a
    // four-byte format falls back to a three-byte one.
    const size_t bytes = CalculateImageSize(width, height, u);
    uint8_t* out = buffer.Get(bytes);
    if (!out)
        return nullptr;
    const PixelFormat from = GetImagePixelFormat(s);
    const PixelFormat to = GetImagePixelFormat(u);
    // What the blitter refuses (float) or cannot read (no layout) leaves the
    // buffer as it was: black, not the previous level.
    if (from.IsEmpty() || to.IsEmpty() || from.isFloat || to.isFloat)
        std::memset(out, 0, bytes);
    ImageReference destination(width, height, GetTextureFormatRowBytes(width, u), u, out);
    destination.BlitImage(
        ImageReference(width, height, GetTextureFormatRowBytes(width, s), s, const_cast<uint8_t*>(source)),
        kImageBlitConvert);
    return out;
}

namespace
{

// GL checks the byte count of a compressed image against its format and size, so it has to come
// from the upload format. The uncompressed branch passes no size: it relies on tightly packed rows
// and on the caller having set the unpack alignment to 1.
void UploadLevel(GlesApi& gl, GLenum target, int level, const LevelConversion& conversion,
                 const TextureFormatGLES20& api, const uint8_t* pixels, int width, int height)
{
    if (conversion.compressed)
        gl.glCompressedTexImage2D(target, level, GLenum(api.internalFormat), width, height, 0,
                                  GLsizei(GetCompressedImageSizeGLES20(width, height, conversion.upload)), pixels);
    else
        gl.glTexImage2D(target, level, api.internalFormat, width, height, 0, GLenum(api.format), GLenum(api.type),
                        pixels);
}
} // namespace

const TextureFormatGLES20* GetTextureFormatGLES20(TextureFormat format)
{
    return format >= 0 && format < kTextureFormatCount ? &kFormats[format] : nullptr;
}

size_t GetCompressedImageSizeGLES20(int width, int height, TextureFormat format)
{
    // Negative sides count as 0, which gives 0 bytes for the block formats, while PVRTC still
    // yields its minimum. A 5 x 5 DXT1 image takes 2 x 2 blocks, 32 bytes.
    width = std::max(width, 0);
    height = std::max(height, 0);
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB:
    case kTexFormatETC1_RGB: return Blocks(width) * Blocks(height) * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA: return Blocks(width) * Blocks(height) * 16;
    case kTexFormatPVRTC_RGB2:
    // A 4 x 4 level is charged as 16 x 8 pixels at 2 bits each: 256 bits, 32 bytes.
    case kTexFormatPVRTC_RGBA2: return (size_t(std::max(width, 16)) * size_t(std::max(height, 8)) * 2 + 7) / 8;
    case kTexFormatPVRTC_RGB4:
    // The minimum of 8 x 8 pixels at 4 bits each also comes to 32 bytes.
    case kTexFormatPVRTC_RGBA4: return (size_t(std::max(width, 8)) * size_t(std::max(height, 8)) * 4 + 7) / 8;
    default: return 0;
    }
}

TextureFormat ChooseGLES20UploadFormat(TextureFormat format, bool& compressed, bool& decompress)
{
    // This starts out as a property of the source format and is cleared below once the CPU has to
    // decode, so a caller may read it as "goes up compressed".
    compressed = IsCompressedTextureFormat(format);
    decompress = false;
    const TextureFormatGLES20* api = GetTextureFormatGLES20(format);
    if (!api)
        return format;
    // Both conditions are needed: the table must name an API format and the running driver must
    // support it. The ATC rows hold -1, so those formats do not return here.
    if (api->internalFormat > 0 && GetGraphicsCaps().supportsTextureFormat[format])
        return format;
    if (compressed)
    {
        // From here on the data counts as plain pixels, which sends it through the uncompressed
        // upload calls.
        compressed = false;
        decompress = true;
        if (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4)
            PrintConsole("WARNING: PVRTC texture format is not supported, decompressing texture\n");
        else if (format >= kTexFormatDXT1 && format <= kTexFormatDXT5)
            PrintConsole("WARNING: DXT texture format is not supported, decompressing texture\n");
        else if (format == kTexFormatETC1_RGB)
            PrintConsole("WARNING: ETC texture format is not supported, decompressing texture\n");
        else if (format == kTexFormatATC_RGB || format == kTexFormatATC_RGBA)
            PrintConsole("WARNING: ATC texture format is not supported, decompressing texture\n");
    }
    // Compressed rows carry no fallback and end up as RGBA32, which matches the four bytes per
    // texel that ConvertGLESLevel reserves for decoded blocks.
    return api->fallback != kNone ? api->fallback : kTexFormatRGBA32;
}

const TextureUploadRulesGLES kTextureUploadRulesGLES11 = {true, true, true, true};
const TextureUploadRulesGLES kTextureUploadRulesGLES20 = {false, false, false, false};

void UploadTexture2DGLES(GfxDevice& device, GlesApi& gl, TextureID texture, TextureDimension dimension,
                         const uint8_t* data, int width, int height, TextureFormat format, int mipCount,
                         int skipMipLevels, const TextureUploadRulesGLES& rules)
{
    if (dimension != kTexDim2D)
    {
        ErrorString(FormatString("Incorrect texture dimension! (dimension = %d)", int(dimension)));
        return;
    }
    if (!GetTextureFormatGLES20(format))
    {
        LogFormatNotSupported(format, rules);
        return;
    }
    // Empty input is not treated as an error: nothing is logged, bound or changed.
    if (!data || width < 1 || height < 1 || mipCount < 1)
        return;

    LevelConversion conversion = PrepareGLESLevelConversion(format);
    conversion.swapDXTChannels = conversion.decompress && (format == kTexFormatDXT3 || format == kTexFormatDXT5);
    // The upload format is the source format, a fallback from the table or RGBA32, so its row
    // exists and needs no null test.
    const TextureFormatGLES20& api = *GetTextureFormatGLES20(conversion.upload);
    const GraphicsCaps& caps = GetGraphicsCaps();

    // The parameter and image calls below act on the bound texture, so the binding has to come
    // first.
    device.SetTexture(0, texture, kTexDim2D);
    // Rows are tightly packed. With GL's default alignment of 4, a 5-texel RGB24 row of 15 bytes
    // would be read as 16 and the image would shear.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The clamp keeps at least the last level, however many the caller asks to skip. With a 4096 x
    // 4096 texture, a limit of 2048 and no skip asked for, the loop below raises this to 1.
    int skip = std::clamp(skipMipLevels, 0, mipCount - 1);
    // Leading levels too large for the API are dropped the same way, so the
    // first level that fits becomes level 0 (a texture without level 0 never
    // shows).
    while (skip < mipCount - 1 &&
           (LevelSide(width, skip) > caps.maxTextureSize || LevelSide(height, skip) > caps.maxTextureSize))
        ++skip;
    // With 10 levels and 2 skipped the value is 7, the number of the last API level, or 9 under
    // the rules that count the skipped ones in.
    if (caps.hasMipMaxLevel)
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE,
                           rules.maxLevelCountsSkipped ? mipCount - 1 : mipCount - 1 - skip);

    // Where the limit applies, a maximum size of 2048 allows API levels 0 to 11.
    const int maxApiLevel = rules.limitToLog2MaxSize ? FloorLog2(caps.maxTextureSize) : INT_MAX;
    ConversionBuffer buffer;
    const uint8_t* source = data;
    int w = width, h = height;
    // Skipped levels are walked too, because a level's position in the data is known only by
    // adding up the sizes of those before it.
    for (int level = 0; level < mipCount; ++level)
    {
        if (level >= skip && w <= caps.maxTextureSize && h <= caps.maxTextureSize && level - skip <= maxApiLevel)
        {
            // The test sits inside the loop, so the message appears only when a level is really
            // due to go up, and it ends the whole upload.
            if (api.internalFormat < 1)
            {
                LogFormatNotSupported(conversion.upload);
                return;
            }
            const uint8_t* pixels = ConvertGLESLevel(conversion, source, w, h, buffer);
            // A level whose conversion found no memory is left out, and the walk goes on with the
            // next, smaller one.
            if (pixels)
                UploadLevel(gl, GL_TEXTURE_2D, level - skip, conversion, api, pixels, w, h);
        }
        // The step is measured in the source format, since that is how the chain is stored,
        // whatever format the level went up in.
        source += CalculateImageSize(w, h, format);
        w = HalfSize(w);
        h = HalfSize(h);
    }
}

void UploadTextureSubData2DGLES(GfxDevice& device, GlesApi& gl, TextureID texture, const uint8_t* data, int mipLevel,
                                int x, int y, int width, int height, TextureFormat format,
                                const TextureUploadRulesGLES& rules)
{
    // The format is judged before the data, so an unsupported one is logged even when there are no
    // pixels to send.
    if (!GetTextureFormatGLES20(format))
    {
        LogFormatNotSupported(format, rules);
        return;
    }
    LevelConversion conversion = PrepareGLESLevelConversion(format);
    // Otherwise the swap stays off, as PrepareGLESLevelConversion left it.
    if (rules.subRectangleSwapsDecodedDXT)
        conversion.swapDXTChannels = conversion.decompress && (format == kTexFormatDXT3 || format == kTexFormatDXT5);
    const TextureFormatGLES20& api = *GetTextureFormatGLES20(conversion.upload);
    // glTexSubImage2D takes no block-compressed data.
    if (conversion.compressed || api.internalFormat < 1)
    {
        LogFormatNotSupported(conversion.upload);
        return;
    }
    // Checked before the binding, so an empty rectangle leaves the device's state alone.
    if (!data || width < 1 || height < 1)
        return;
    device.SetTexture(0, texture, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ConversionBuffer buffer;
    // The rectangle is converted as if it were a whole level of its own size; x, y and mipLevel
    // matter only to the GL call.
    const uint8_t* pixels = ConvertGLESLevel(conversion, data, width, height, buffer);
    if (pixels)
        gl.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, GLenum(api.format), GLenum(api.type), pixels);
}

void UploadTextureCubeGLES20(GfxDeviceGLES20& device, TextureID texture, const uint8_t* data, int faceDataSize,
                             int size, TextureFormat format, int mipCount)
{
    if (!GetTextureFormatGLES20(format))
    {
        LogFormatNotSupported(format);
        return;
    }
    if (!data || size < 1 || mipCount < 1)
        return;
    // The channel swap stays off for cube maps, and no level is skipped or tested against the
    // maximum size here.
    const LevelConversion conversion = PrepareGLESLevelConversion(format);
    const TextureFormatGLES20& api = *GetTextureFormatGLES20(conversion.upload);
    // Tested before anything is bound, so an unsupported format changes no state and is logged
    // once, not per face.
    if (api.internalFormat < 1)
    {
        LogFormatNotSupported(conversion.upload);
        return;
    }
    GlesApi& gl = device.GetGL();
    device.SetTexture(0, texture, kTexDimCUBE);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // One buffer serves all six faces: the first face's level 0 sizes it, and later levels and
    // faces fit inside.
    ConversionBuffer buffer;
    for (int face = 0; face < 6; ++face)
    {
        // The offset is taken from the start of the data for each face, so padding between faces
        // does no harm. Widening before the multiplication keeps large offsets from overflowing
        // int on 64-bit targets.
        const uint8_t* source = data + ptrdiff_t(face) * faceDataSize;
        int s = size;
        for (int level = 0; level < mipCount; ++level)
        {
            const uint8_t* pixels = ConvertGLESLevel(conversion, source, s, s, buffer);
            // GL numbers the six face targets consecutively from positive X, so the face index can
            // simply be added.
            if (pixels)
                UploadLevel(gl, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), level, conversion, api, pixels, s, s);
            source += CalculateImageSize(s, s, format);
            s = HalfSize(s);
        }
    }
}
