#pragma once
// The OpenGL ES 1.1 device's render surfaces, which all render through the
// device's one framebuffer object (texture uploads go through the ones both
// devices share, TexturesGLES20). The device's operations forward here.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDeviceGLES;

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
