#pragma once
// Texture upload on OpenGL ES 2.0: how each texture format maps to API
// formats, which formats go up as they are, which are converted on the CPU
// first (with a fallback format) and which are decompressed, and the uploads
// of whole 2D textures with their mip chains, of sub-rectangles and of cube
// maps. The device's upload operations forward here.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

class GfxDeviceGLES20;

// One row of the format table. -1 in the API fields means "not available",
// 0 "nothing to upload with"; fallback is the format converted to when the
// format cannot go up as it is (-1: none, RGBA32 is used).
struct TextureFormatGLES20
{
    GLint internalFormat;
    GLint format;
    GLint type;
    TextureFormat fallback;
};

// The table row of a format 0..36; null for any other number.
const TextureFormatGLES20* GetTextureFormatGLES20(TextureFormat format);

// Bytes of one compressed image as the API takes it: DXT1 and ATC RGB 8 and
// DXT3, DXT5 and ATC RGBA 16 bytes per 4 x 4 block; PVRTC never below 16 x 8
// (2 bpp) or 8 x 8 (4 bpp) pixels; ETC1 8 bytes per block. 0 for others.
size_t GetCompressedImageSizeGLES20(int width, int height, TextureFormat format);

// The format the data goes up in: the format itself when the API takes it,
// else its fallback (RGBA32 without one). compressed: the source is block
// compressed and goes up so; decompress: the CPU decodes it first, announced
// on the console (PVRTC, DXT, ETC and ATC; the tiled formats silently). The
// format must be 0..36.
TextureFormat ChooseGLES20UploadFormat(TextureFormat format, bool& compressed, bool& decompress);

// The per-level conversion both OpenGL ES devices' uploads share.
// Zeroed when made, so a level that cannot be decoded or converted uploads as
// transparent black. One per upload: the first level that needs it is the
// largest, and the smaller levels and the other faces reuse it.
class ConversionBuffer
{
public:
    ConversionBuffer() = default;
    ~ConversionBuffer() { std::free(m_Data); }
    ConversionBuffer(const ConversionBuffer&) = delete;
    ConversionBuffer& operator=(const ConversionBuffer&) = delete;

    // Null when the memory cannot be had.
    uint8_t* Get(size_t bytes)
    {
        if (bytes > m_Size || !m_Data)
        {
            std::free(m_Data);
            m_Data = static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1));
            m_Size = m_Data ? bytes : 0;
        }
        return m_Data;
    }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
};

// How the levels of one upload get from the source format to the upload format.
struct LevelConversion
{
    TextureFormat source;
    TextureFormat upload;
    bool compressed; // goes up block-compressed, untouched
    bool decompress;
    bool swapDXTChannels;
};

// The upload format ChooseGLES20UploadFormat picks for a source format; no
// DXT channel swap unless the caller asks for it.
LevelConversion PrepareGLESLevelConversion(TextureFormat format);

// The level's pixels as the upload format lays them out, w x h tightly
// packed: the source itself, or the conversion buffer. Null when no memory
// could be had for the conversion.
const uint8_t* ConvertGLESLevel(const LevelConversion& conversion, const uint8_t* source, int width, int height,
                                ConversionBuffer& buffer);

// Where the two devices' 2D uploads part ways.
struct TextureUploadRulesGLES
{
    // A sub-rectangle of DXT3 or DXT5 decoded on the CPU gets its channels
    // swapped as a whole upload's do (ES 1.1).
    bool subRectangleSwapsDecodedDXT;
    // GL_TEXTURE_MAX_LEVEL_APPLE counts the skipped levels in (ES 1.1) or
    // not (ES 2.0).
    bool maxLevelCountsSkipped;
    // Levels past log2 of the maximum texture size are passed over (ES 1.1).
    bool limitToLog2MaxSize;
    // "Format not supported" prints the format given signed (ES 1.1).
    bool formatPrintedSigned;
};
extern const TextureUploadRulesGLES kTextureUploadRulesGLES11;
extern const TextureUploadRulesGLES kTextureUploadRulesGLES20;

class GfxDevice;
class GlesApi;

// Both devices' 2D upload (only 2D textures): the whole chain, level 0
// first. The top skipMipLevels levels and leading levels larger than the
// maximum texture size are left out, so the first level that fits is API
// level 0; later levels too large for the API are passed over.
void UploadTexture2DGLES(GfxDevice& device, GlesApi& gl, TextureID texture, TextureDimension dimension,
                         const uint8_t* data, int width, int height, TextureFormat format, int mipCount,
                         int skipMipLevels, const TextureUploadRulesGLES& rules);
// Both devices' sub-rectangle upload: one rectangle of one level, in the
// format's uncompressed layout.
void UploadTextureSubData2DGLES(GfxDevice& device, GlesApi& gl, TextureID texture, const uint8_t* data, int mipLevel,
                                int x, int y, int width, int height, TextureFormat format,
                                const TextureUploadRulesGLES& rules);
// Six faces (+X, -X, +Y, -Y, +Z, -Z), face f's chain at data + f x faceDataSize.
void UploadTextureCubeGLES20(GfxDeviceGLES20& device, TextureID texture, const uint8_t* data, int faceDataSize,
                             int size, TextureFormat format, int mipCount);
