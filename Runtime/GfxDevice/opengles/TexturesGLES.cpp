/*
 * Makes, binds, fills and destroys the render surfaces of the OpenGL ES 1.1 device. A surface is a
 * heap record holding GL names: colour lives in a texture the caller supplies, depth in a texture
 * or in a renderbuffer generated here. Creation allocates storage but attaches nothing; attachment
 * happens at bind time, on the one framebuffer object the device shares among its surfaces.
 * Texture work goes through the device's SetTexture on unit 0, so that unit's binding changes as a
 * side effect. The creators report their memory estimate through the bytes parameter, and their
 * result is to be released with DestroySurfaceGLES.
 */
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

// --- Render surfaces ---

namespace
{
struct SurfaceFormatGLES
{
    // Serves as both internal format and pixel format, since OpenGL ES 1.1 requires the two to
    // match in glTexImage2D.
    GLenum format;
    GLenum type;
    // Used for the memory estimate; GL never sees it.
    int bytesPerPixel;
};

// Returns false and leaves the output untouched for a format without a mapping, which makes the
// colour creator refuse the surface.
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

// A refused request returns null with bytes at 0, before any allocation or GL call.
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
    // GL's default minification filter expects a full mip chain, so a texture with level 0 alone
    // would be incomplete and could not be sampled.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The GL default is repeat, which limited non-power-of-two support does not allow.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(api.format), width, height, 0, api.format, api.type, nullptr);
    // Widening before the multiplication keeps large sizes from overflowing int. A 256x128 RGB565
    // surface counts 65536 bytes; with mipmaps a third is added (1/4 + 1/16 + ...), giving 87381.
    bytes = int64_t(width) * height * api.bytesPerPixel;
    if (surface->mipMaps)
    {
        gl.glGenerateMipmapOES(GL_TEXTURE_2D);
        bytes += bytes / 3;
    }
    return surface;
}

// Storage comes from the texture if one is given, otherwise from a new renderbuffer. With neither
// a texture nor a depth format the surface is still made, with no GL storage and bytes at 0, so it
// can be paired with a colour surface when binding.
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
        // Any format other than the 16-bit one asks for 24 bits and falls back to 16 where the
        // extension is absent. A 24-bit pixel is counted as 4 bytes: 100x100 gives 40000, against
        // 20000 at 16 bits.
        const bool depth24 = depthFormat != kDepthFormat16 && GetGraphicsCaps().gles.hasDepth24;
        gl.glGenRenderbuffersOES(1, &surface->renderBuffer);
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface->renderBuffer);
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, depth24 ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES,
                                    width, height);
        bytes = int64_t(width) * height * (depth24 ? 4 : 2);
    }
    return surface;
}

// The surface owns its texture as well as its renderbuffer, so both go with it. The caller's
// handle is nulled, which makes a second call harmless.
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

// Off-screen rendering needs both surfaces; if either is null, the platform's system framebuffer
// is bound instead.
void BindRenderTargetsGLES(GfxDeviceGLES& device, RenderSurfaceHandle color, RenderSurfaceHandle depth)
{
    GlesApi& gl = device.GetGL();
    const GLuint screen = device.GetPlatform().GetSystemFramebuffer();
    if (color && depth)
    {
        // Both attachment points are set on each bind, because the shared framebuffer object may
        // still hold those of another surface pair.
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
    // Starting from the system framebuffer, and returning to it on an error, means a failed query
    // skips the detaching below.
    GLint bound = GLint(screen);
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    if (gl.glGetError() != GL_NO_ERROR)
        bound = GLint(screen);
    // Another framebuffer object is being left, so its attachments are removed first and the
    // surfaces do not stay tied to it. The system framebuffer's own attachments must not be
    // touched.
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

// Rebuilds the lower levels from level 0, so it has to run after rendering into the surface has
// finished. Null, depth, non-power-of-two and unmipped surfaces are ignored.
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
    // The platform gets the first chance to resolve into the target; a true result ends the copy
    // here. A colour handle with a depth format passes texture 0.
    const TextureID colorTexture = IsDepthRenderTextureFormat(color->format) ? 0 : color->textureID;
    if (device.GetPlatform().ResolveMSAAToTarget(device.GetFramebufferObject(), colorTexture, color->renderBuffer,
                                                 depth ? depth->textureID : 0, depth ? depth->renderBuffer : 0))
        return;
    device.SetTexture(0, color->textureID, kTexDim2D);
    GlesApi& gl = device.GetGL();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Reads from the framebuffer bound at this moment; the rectangle starting at x, y lands at the
    // texture's origin in level 0.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}

RenderTextureFormat GetDefaultRenderTextureFormatGLES(const GfxDeviceGLES& device)
{
    if (const RenderSurfaceHandle active = device.GetActiveColorSurface())
        return RenderTextureFormat(active->format);
    // With no active colour surface, the answer comes from the renderbuffer currently bound. Zero
    // stays in place if the query fails, and like any unlisted format it ends as ARGB32.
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
