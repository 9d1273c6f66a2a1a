#include "Runtime/GfxDevice/opengles/TexturesGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/SurfaceBlitter.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
void LogFormatNotSupported(TextureFormat format)
{
    ErrorString(FormatString("Format not supported: %d!", int(format)));
}

int HalfSize(int side)
{
    return side > 1 ? side / 2 : 1;
}

int LevelSide(int side, int level)
{
    return level >= 31 ? 1 : std::max(side >> level, 1);
}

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

void UploadTexture2DGLES(GfxDeviceGLES& device, TextureID texture, TextureDimension dimension, const uint8_t* data,
                         int width, int height, TextureFormat format, int mipCount, int skipMipLevels)
{
    if (dimension != kTexDim2D)
    {
        ErrorString(FormatString("Incorrect texture dimension! (dimension = %d)", int(dimension)));
        return;
    }
    if (!GetTextureFormatGLES20(format))
    {
        LogFormatNotSupported(format);
        return;
    }
    if (!data || width < 1 || height < 1 || mipCount < 1)
        return;

    LevelConversion conversion = PrepareGLESLevelConversion(format);
    conversion.swapDXTChannels = conversion.decompress && (format == kTexFormatDXT3 || format == kTexFormatDXT5);
    const TextureFormatGLES20& api = *GetTextureFormatGLES20(conversion.upload);
    const GraphicsCaps& caps = GetGraphicsCaps();
    GlesApi& gl = device.GetGL();
    device.SetTexture(0, texture, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    int skip = std::clamp(skipMipLevels, 0, mipCount - 1);
    // A texture without level 0 never shows: leading levels too large for the
    // API are skipped like quality levels.
    while (skip < mipCount - 1 &&
           (LevelSide(width, skip) > caps.maxTextureSize || LevelSide(height, skip) > caps.maxTextureSize))
        ++skip;
    if (caps.hasMipMaxLevel)
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, mipCount - 1);

    const int maxApiLevel = FloorLog2(caps.maxTextureSize);
    ConversionBuffer buffer;
    const uint8_t* source = data;
    int w = width, h = height;
    for (int level = 0; level < mipCount; ++level)
    {
        if (level >= skip && w <= caps.maxTextureSize && h <= caps.maxTextureSize && level - skip <= maxApiLevel)
        {
            if (api.internalFormat < 1)
            {
                LogFormatNotSupported(conversion.upload);
                return;
            }
            if (const uint8_t* pixels = ConvertGLESLevel(conversion, source, w, h, buffer))
            {
                if (conversion.compressed)
                    gl.glCompressedTexImage2D(GL_TEXTURE_2D, level - skip, GLenum(api.internalFormat), w, h, 0,
                                              GLsizei(GetCompressedImageSizeGLES20(w, h, conversion.upload)), pixels);
                else
                    gl.glTexImage2D(GL_TEXTURE_2D, level - skip, api.internalFormat, w, h, 0, GLenum(api.format),
                                    GLenum(api.type), pixels);
            }
        }
        source += CalculateImageSize(w, h, format);
        w = HalfSize(w);
        h = HalfSize(h);
    }
}

void UploadTextureSubData2DGLES(GfxDeviceGLES& device, TextureID texture, const uint8_t* data, int mipLevel, int x,
                                int y, int width, int height, TextureFormat format)
{
    if (!GetTextureFormatGLES20(format))
    {
        LogFormatNotSupported(format);
        return;
    }
    LevelConversion conversion = PrepareGLESLevelConversion(format);
    conversion.swapDXTChannels = conversion.decompress && (format == kTexFormatDXT3 || format == kTexFormatDXT5);
    const TextureFormatGLES20& api = *GetTextureFormatGLES20(conversion.upload);
    // glTexSubImage2D takes no block-compressed data.
    if (conversion.compressed || api.internalFormat < 1)
    {
        LogFormatNotSupported(conversion.upload);
        return;
    }
    if (!data || width < 1 || height < 1)
        return;
    GlesApi& gl = device.GetGL();
    device.SetTexture(0, texture, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ConversionBuffer buffer;
    if (const uint8_t* pixels = ConvertGLESLevel(conversion, data, width, height, buffer))
        gl.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, GLenum(api.format), GLenum(api.type), pixels);
}

bool ReadFramebufferIntoImageGLES(GfxDeviceGLES& device, ImageReference& image, int x, int y, int width, int height,
                                  int destX, int destY)
{
    const TextureFormat format = image.GetFormat();
    int bytesPerPixel = 0;
    switch (format)
    {
    case kTexFormatAlpha8: bytesPerPixel = 1; break;
    case kTexFormatRGB24: bytesPerPixel = 3; break;
    case kTexFormatRGBA32:
    case kTexFormatARGB32: bytesPerPixel = 4; break;
    default: return false;
    }
    if (!image.IsValid() || width < 1 || height < 1 || destX < 0 || destY < 0 ||
        int64_t(destX) + width > image.GetWidth() || int64_t(destY) + height > image.GetHeight())
        return false;

    GlesApi& gl = device.GetGL();
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    GLenum readFormat = GL_RGBA;
    GLenum readType = GL_UNSIGNED_BYTE;
    bool direct = format == kTexFormatRGBA32;
    if (!direct)
    {
        GLint implementationFormat = 0, implementationType = 0;
        gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES, &implementationFormat);
        gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE_OES, &implementationType);
        const TextureFormatGLES20& api = *GetTextureFormatGLES20(format);
        if (api.format > 0 && implementationFormat == api.format && implementationType == api.type)
        {
            direct = true;
            readFormat = GLenum(api.format);
            readType = GLenum(api.type);
        }
    }
    ImageReference destination = image.ClipImage(destX, destY, width, height);
    // The API writes rows tightly: straight into the image only when its rows
    // are exactly that wide.
    if (direct && (image.GetRowBytes() == width * bytesPerPixel || height == 1))
    {
        gl.glReadPixels(x, y, width, height, readFormat, readType, destination.GetImageData());
        return gl.glGetError() == GL_NO_ERROR;
    }
    Image temporary(width, height, direct ? format : kTexFormatRGBA32);
    gl.glReadPixels(x, y, width, height, readFormat, readType, temporary.GetImageData());
    if (gl.glGetError() != GL_NO_ERROR)
        return false;
    destination.BlitImage(temporary, kImageBlitConvert);
    return true;
}

// --- Render surfaces ---

namespace
{
struct SurfaceFormatGLES
{
    GLenum format;
    GLenum type;
    int bytesPerPixel;
};

bool GetColorSurfaceFormat(RenderTextureFormat format, SurfaceFormatGLES& out)
{
    switch (format)
    {
    case kRTFormatARGB32: out = {GL_RGBA, GL_UNSIGNED_BYTE, 4}; return true;
    case kRTFormatRGB565: out = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}; return true;
    case kRTFormatARGB4444: out = {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2}; return true;
    case kRTFormatARGB1555: out = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2}; return true;
    default: return false;
    }
}

bool CanMakeSurface(bool isPowerOfTwo)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.hasRenderToTexture && (isPowerOfTwo || caps.npotSupport != kNPOTNone);
}
} // namespace

RenderSurfaceHandle CreateColorSurfaceGLES(GfxDeviceGLES& device, TextureID texture, int width, int height,
                                           RenderTextureFormat format, bool isPowerOfTwo, bool isCube, bool useMipMap,
                                           int64_t& bytes)
{
    bytes = 0;
    SurfaceFormatGLES api;
    // The capability flags are indexed for the colour formats only.
    if (!CanMakeSurface(isPowerOfTwo) || isCube || format < 0 || format > kRTFormatARGB1555 ||
        !GetGraphicsCaps().supportsRenderTextureFormat[format] || !GetColorSurfaceFormat(format, api) || width < 1 ||
        height < 1)
        return nullptr;
    RenderSurfaceGLES* surface = new RenderSurfaceGLES();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = true;
    surface->format = format;
    surface->mipMaps = useMipMap && GetGraphicsCaps().hasRenderTextureMipMaps;

    GlesApi& gl = device.GetGL();
    device.SetTexture(0, texture, kTexDim2D);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(api.format), width, height, 0, api.format, api.type, nullptr);
    bytes = int64_t(width) * height * api.bytesPerPixel;
    if (surface->mipMaps)
    {
        gl.glGenerateMipmapOES(GL_TEXTURE_2D);
        bytes += bytes / 3;
    }
    return surface;
}

RenderSurfaceHandle CreateDepthSurfaceGLES(GfxDeviceGLES& device, TextureID texture, int width, int height,
                                           DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes)
{
    bytes = 0;
    if (!CanMakeSurface(isPowerOfTwo) || width < 1 || height < 1)
        return nullptr;
    RenderSurfaceGLES* surface = new RenderSurfaceGLES();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = false;
    surface->format = depthFormat;
    GlesApi& gl = device.GetGL();
    if (texture)
    {
        // This device reports no depth textures; kept for a caller that
        // passes one all the same.
        device.SetTexture(0, texture, kTexDim2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
                        nullptr);
        bytes = int64_t(width) * height * 2;
    }
    else if (depthFormat != kDepthFormatNone)
    {
        const bool depth24 = depthFormat != kDepthFormat16 && GetGraphicsCaps().gles.hasDepth24;
        gl.glGenRenderbuffersOES(1, &surface->renderBuffer);
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface->renderBuffer);
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, depth24 ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES,
                                    width, height);
        bytes = int64_t(width) * height * (depth24 ? 4 : 2);
    }
    return surface;
}

void DestroySurfaceGLES(GfxDeviceGLES& device, RenderSurfaceHandle& surface)
{
    if (!surface)
        return;
    if (surface->textureID)
        device.DeleteTexture(surface->textureID);
    if (surface->renderBuffer)
        device.GetGL().glDeleteRenderbuffersOES(1, &surface->renderBuffer);
    delete static_cast<RenderSurfaceGLES*>(surface);
    surface = nullptr;
}

void BindRenderTargetsGLES(GfxDeviceGLES& device, RenderSurfaceHandle color, RenderSurfaceHandle depth)
{
    GlesApi& gl = device.GetGL();
    const GLuint screen = device.GetPlatform().GetSystemFramebuffer();
    if (color && depth)
    {
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, device.GetFramebufferObject());
        if (color->textureID)
            gl.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, color->textureID,
                                         0);
        else if (color->renderBuffer)
            gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                            color->renderBuffer);
        if (depth->textureID)
            gl.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_TEXTURE_2D, depth->textureID,
                                         0);
        else
            gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                            depth->renderBuffer);
        return;
    }
    // The read must not be answered by an error some earlier call left.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    GLint bound = GLint(screen);
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    if (gl.glGetError() != GL_NO_ERROR)
        bound = GLint(screen);
    if (GLuint(bound) != screen)
    {
        GLint kind = GL_NONE;
        gl.glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                                    GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES, &kind);
        if (kind == GL_RENDERBUFFER_OES)
            gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, 0);
        else
            gl.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
        gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 0);
    }
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, screen);
}

void RegenerateMipMapsGLES(GfxDeviceGLES& device, RenderSurfaceHandle previous)
{
    const RenderSurfaceGLES* surface = static_cast<const RenderSurfaceGLES*>(previous);
    if (!surface || !surface->isColor || !surface->isPowerOfTwo || !surface->mipMaps || !surface->textureID)
        return;
    device.SetTexture(0, surface->textureID, kTexDim2D);
    device.GetGL().glGenerateMipmapOES(GL_TEXTURE_2D);
}

void CopyFramebufferToSurfaceGLES(GfxDeviceGLES& device, RenderSurfaceHandle color, RenderSurfaceHandle depth, int x,
                                  int y, int width, int height)
{
    if (!color)
        return;
    const TextureID colorTexture = IsDepthRenderTextureFormat(color->format) ? 0 : color->textureID;
    if (device.GetPlatform().ResolveMSAAToTarget(device.GetFramebufferObject(), colorTexture, color->renderBuffer,
                                                 depth ? depth->textureID : 0, depth ? depth->renderBuffer : 0))
        return;
    device.SetTexture(0, color->textureID, kTexDim2D);
    GlesApi& gl = device.GetGL();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}

RenderTextureFormat GetDefaultRenderTextureFormatGLES(const GfxDeviceGLES& device)
{
    if (const RenderSurfaceHandle active = device.GetActiveColorSurface())
        return RenderTextureFormat(active->format);
    GLint internalFormat = 0;
    device.GetGL().glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_INTERNAL_FORMAT_OES,
                                                   &internalFormat);
    switch (internalFormat)
    {
    case GL_RGBA4_OES: return kRTFormatARGB4444;
    case GL_RGB5_A1_OES: return kRTFormatARGB1555;
    case GL_RGB565_OES: return kRTFormatRGB565;
    default: return kRTFormatARGB32;
    }
}
