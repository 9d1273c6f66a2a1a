#pragma once
// Render surfaces on OpenGL ES 2.0: colour surfaces (a texture, or for the
// depth render-texture formats an RGBA4 render buffer) and depth surfaces (a
// depth texture or render buffer), binding them as the device's targets,
// destroying them, and reading the framebuffer back into images or copying it
// into a surface's texture. The device's surface operations forward here; the
// active surfaces and face are the device's (GfxDeviceGLES20::GetRenderTargets).
//
// Each colour surface renders through a framebuffer object of its own, made
// the first time it is bound and deleted with the surface, so destroying one
// surface never unbinds another.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <GLES2/gl2.h>

#include <cstdint>

class GfxDeviceGLES20;

struct RenderColorSurfaceGLES20 : RenderSurfaceBase
{
    bool isCube = false;
    bool mipMaps = false;
    // 0 until the surface is first bound.
    GLuint framebuffer = 0;
};

// Null (and bytes 0) when the capabilities cannot give the surface.
RenderSurfaceHandle CreateColorSurfaceGLES20(GfxDeviceGLES20& device, TextureID texture, int width, int height,
                                             RenderTextureFormat format, bool isPowerOfTwo, bool isCube, bool useMipMap,
                                             int64_t& bytes);
RenderSurfaceHandle CreateDepthSurfaceGLES20(GfxDeviceGLES20& device, TextureID texture, int width, int height,
                                             DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes);
// Switches to the screen first when the surface is an active one (with a
// warning); frees the record and nulls the handle. Null does nothing.
void DestroySurfaceGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle& surface);

// Colour and depth both given: render into them (face: the cube face);
// otherwise the screen. False, with nothing done, when these are the active
// targets already.
bool SetRenderTargetsGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color, RenderSurfaceHandle depth, int face);

// The colour surface's framebuffer object, made when it has none yet; 0 for
// a surface that is not a colour surface.
GLuint GetSurfaceFramebufferGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color);

// The active colour surface's format, or for the screen the format of the
// bound colour render buffer (RGBA4: 5, RGB5_A1: 6, RGB565: 4, else 0).
RenderTextureFormat GetCurrentColorSurfaceFormat(const GfxDeviceGLES20& device);

// Copies a rectangle of the current framebuffer into the colour surface's
// texture at (0, 0), resolving the multisampled screen first where it is one.
void CopyFramebufferToSurfaceGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color, RenderSurfaceHandle depth,
                                    int x, int y, int width, int height);
