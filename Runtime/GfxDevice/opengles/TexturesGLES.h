#pragma once
// The OpenGL ES 1.1 device's texture side: uploads of whole 2D textures with
// their mip chains and of sub-rectangles (the format table and its fallbacks
// are the ones both devices share, TexturesGLES20), reading the framebuffer
// back into images, and the render surfaces, which all render through the
// device's one framebuffer object. The device's operations forward here.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDeviceGLES;

// The whole chain, level 0 first. The top skipMipLevels levels and leading
// levels larger than the maximum texture size are left out, so the first
// level that fits is API level 0; later levels too large for the API, or
// past log2 of the maximum size, are passed over.
void UploadTexture2DGLES(GfxDeviceGLES& device, TextureID texture, TextureDimension dimension, const uint8_t* data,
                         int width, int height, TextureFormat format, int mipCount, int skipMipLevels);
// One rectangle of one level, in the format's uncompressed layout.
void UploadTextureSubData2DGLES(GfxDeviceGLES& device, TextureID texture, const uint8_t* data, int mipLevel, int x,
                                int y, int width, int height, TextureFormat format);
// Reads a rectangle of the current framebuffer into the image at (destX,
// destY): RGBA32 as it is, Alpha8, RGB24 and ARGB32 straight when the
// implementation's read format is theirs, else converted. False for any other
// format, a rectangle outside the image or a read the API refuses.
bool ReadFramebufferIntoImageGLES(GfxDeviceGLES& device, ImageReference& image, int x, int y, int width, int height,
                                  int destX, int destY);

struct RenderSurfaceGLES : RenderSurfaceBase
{
    bool mipMaps = false;
};

// Null (and bytes 0) when the capabilities cannot give the surface.
RenderSurfaceHandle CreateColorSurfaceGLES(GfxDeviceGLES& device, TextureID texture, int width, int height,
                                           RenderTextureFormat format, bool isPowerOfTwo, bool isCube, bool useMipMap,
                                           int64_t& bytes);
RenderSurfaceHandle CreateDepthSurfaceGLES(GfxDeviceGLES& device, TextureID texture, int width, int height,
                                           DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes);
// Deletes the texture and render buffer and frees the record (the device
// leaves the surface first when it is an active one).
void DestroySurfaceGLES(GfxDeviceGLES& device, RenderSurfaceHandle& surface);
// Colour and depth both given: attach them to the device's framebuffer object
// and bind it. Otherwise the screen: the framebuffer bound now loses its
// attachments when it is not the screen's, and the shell's framebuffer, asked
// for afresh, is bound.
void BindRenderTargetsGLES(GfxDeviceGLES& device, RenderSurfaceHandle color, RenderSurfaceHandle depth);
// The mip chain of a power-of-two, mip-mapped colour surface being left.
void RegenerateMipMapsGLES(GfxDeviceGLES& device, RenderSurfaceHandle previous);
// Copies a rectangle of the current framebuffer into the colour surface's
// texture at (0, 0), unless the platform resolved its multisampled screen
// straight into the surface.
void CopyFramebufferToSurfaceGLES(GfxDeviceGLES& device, RenderSurfaceHandle color, RenderSurfaceHandle depth, int x,
                                  int y, int width, int height);
// The active colour surface's format, or for the screen that of the bound
// colour render buffer (RGBA4: 5, RGB5_A1: 6, RGB565: 4, else 0).
RenderTextureFormat GetDefaultRenderTextureFormatGLES(const GfxDeviceGLES& device);
