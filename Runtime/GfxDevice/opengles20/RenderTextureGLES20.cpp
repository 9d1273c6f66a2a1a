/*
 * Gives render textures their OpenGL ES 2.0 storage, switches the device between drawing into them
 * and drawing to the screen, and copies framebuffer pixels into them. A colour surface carries its
 * own framebuffer object; a depth surface is a plain record whose texture or render buffer is
 * attached to that framebuffer at each switch. The active pair and cube face live in the device's
 * RenderTargets, which SetRenderTargetsGLES20 compares with its arguments and then overwrites.
 * Destroying an active surface goes through the same switch, so the stored handles do not outlive
 * it. GL works on whatever is bound, so the order of binds and calls matters throughout.
 */
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"

#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <GLES2/gl2ext.h>

#include <algorithm>

namespace
{
// The isColor flag is what makes the downcast valid: CreateColorSurfaceGLES20 sets it on the
// derived record, CreateDepthSurfaceGLES20 clears it on the base one. Null and depth surfaces both
// give null, so callers need one test.
RenderColorSurfaceGLES20* AsColorSurface(RenderSurfaceHandle surface)
{
    return surface && surface->isColor ? static_cast<RenderColorSurfaceGLES20*>(surface) : nullptr;
}

bool IsSizeAllowed(bool isPowerOfTwo)
{
    // The caller's flag is taken as given; width and height are not looked at here.
    return isPowerOfTwo || GetGraphicsCaps().npotSupport != kNPOTNone;
}

void SetNearestClamped(GlesApi& gl, GLenum target)
{
    // Acts on the texture bound to the active unit, so the caller binds first. The GL default
    // minification filter reads mip levels, and a texture with level 0 alone would be incomplete
    // under it. Clamping is also what ES 2.0 demands of non-power-of-two textures.
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void CopyIntoTexture(GfxDeviceGLES20& device, const RenderSurfaceBase& color, int x, int y, int width, int height)
{
    // The source is the framebuffer bound at the time of the call, and x and y are offsets in it;
    // the pixels land at (0, 0) of level 0. The texture must already have storage of at least
    // width by height, since a sub-image copy allocates none.
    GlesApi& gl = device.GetGL();
    device.SetTexture(0, color.textureID, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}
} // namespace

RenderSurfaceHandle CreateColorSurfaceGLES20(GfxDeviceGLES20& device, TextureID texture, int width, int height,
                                             RenderTextureFormat format, bool isPowerOfTwo, bool isCube, bool useMipMap,
                                             int64_t& bytes)
{
    // Cleared before any check, so a rejected request reports no memory.
    bytes = 0;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The format is checked before it indexes the capability table.
    if (!caps.hasRenderToTexture || !IsSizeAllowed(isPowerOfTwo) || format < 0 || format >= kRTFormatCount ||
        !caps.supportsRenderTextureFormat[format] || width < 1 || height < 1)
        return nullptr;

    // These defaults describe ARGB32, and the cases below change just what differs. ES 2.0 wants
    // the internal format equal to the pixel format, so the 4444 and 1555 cases keep GL_RGBA for
    // both and choose their layout through the type.
    GLint internalFormat = GL_RGBA;
    GLenum pixelFormat = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    int bytesPerPixel = 4;
    const bool depthFormat = IsDepthRenderTextureFormat(format);
    switch (format)
    {
    case kRTFormatARGB32: break;
    case kRTFormatRGB565:
        internalFormat = GL_RGB;
        pixelFormat = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
        bytesPerPixel = 2;
        break;
    case kRTFormatARGB4444:
        type = GL_UNSIGNED_SHORT_4_4_4_4;
        bytesPerPixel = 2;
        break;
    case kRTFormatARGB1555:
        type = GL_UNSIGNED_SHORT_5_5_5_1;
        bytesPerPixel = 2;
        break;
    default:
        // The device default (7) is the render-texture code's to resolve
        // first; it has no API format of its own.
        if (!depthFormat)
            return nullptr;
        break;
    }

    // Allocated after the last rejection, so no early return has a record to free.
    RenderColorSurfaceGLES20* surface = new RenderColorSurfaceGLES20();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = true;
    surface->format = format;
    surface->isCube = isCube;
    // Remembers the granted capability, not the request: SetRenderTargetsGLES20 reads it to decide
    // whether to rebuild the mip chain on leaving.
    surface->mipMaps = useMipMap && caps.hasRenderTextureMipMaps;

    GlesApi& gl = device.GetGL();
    // Widened before multiplying: a 16384 x 16384 cube map at 4 bytes a pixel takes 6442450944
    // bytes, more than 32 bits hold.
    const int64_t pixels = int64_t(width) * height;
    if (depthFormat)
    {
        // Depth render textures draw no colour, but a framebuffer needs a
        // colour attachment to be complete.
        gl.glGenRenderbuffers(1, &surface->renderBuffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, surface->renderBuffer);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, width, height);
        bytes += pixels * 4;
        // Leaves before the texture upload, so the texture ID is recorded but gets no storage
        // here. SetRenderTargetsGLES20 tests the format for this reason and attaches the render
        // buffer instead.
        return surface;
    }

    device.SetTexture(0, texture, isCube ? kTexDimCUBE : kTexDim2D);
    if (!isCube)
    {
        SetNearestClamped(gl, GL_TEXTURE_2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, pixelFormat, type, nullptr);
        bytes += pixels * bytesPerPixel;
        if (surface->mipMaps)
        {
            PrintConsole("WARNING: Render target created with mip-map chain - potential performance penalty!\n");
            gl.glGenerateMipmap(GL_TEXTURE_2D);
            // The smaller levels add 1/4 + 1/16 + ..., about a third of the base. A 256 x 256
            // ARGB32 target counts 262144 bytes plus 87381.
            bytes += pixels * bytesPerPixel / 3;
        }
    }
    else
    {
        // The six face targets are consecutive enum values from POSITIVE_X, so adding the index
        // reaches each one. All faces need the same size and format for the cube map to be
        // complete.
        for (int face = 0; face < 6; ++face)
            gl.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, internalFormat, width, height, 0,
                            pixelFormat, type, nullptr);
        bytes += pixels * bytesPerPixel * 6;
    }
    return surface;
}

RenderSurfaceHandle CreateDepthSurfaceGLES20(GfxDeviceGLES20& device, TextureID texture, int width, int height,
                                             DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes)
{
    bytes = 0;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasRenderToTexture || !IsSizeAllowed(isPowerOfTwo) || width < 1 || height < 1)
        return nullptr;

    // The 16-bit defaults also serve a 24-bit request when neither capability below is present.
    GLenum renderBufferFormat = GL_DEPTH_COMPONENT16;
    GLenum textureFormat = GL_DEPTH_COMPONENT;
    GLenum textureType = GL_UNSIGNED_INT;
    int bytesPerPixel = 2;
    // Tested before plain 24-bit depth, so the packed format wins where the device offers both.
    if (depthFormat == kDepthFormat24 && caps.hasPackedDepthStencil)
    {
        renderBufferFormat = GL_DEPTH24_STENCIL8_OES;
        textureFormat = GL_DEPTH_STENCIL_OES;
        textureType = GL_UNSIGNED_INT_24_8_OES;
        bytesPerPixel = 4;
    }
    else if (depthFormat == kDepthFormat24 && caps.gles20.hasDepth24)
    {
        // GL_UNSIGNED_INT, as the 16-bit path: the texture keeps 24 bits.
        renderBufferFormat = GL_DEPTH_COMPONENT24_OES;
        bytesPerPixel = 4;
    }

    RenderSurfaceBase* surface = new RenderSurfaceBase();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = false;
    // The same field holds a DepthBufferFormat here and a RenderTextureFormat in colour surfaces,
    // so isColor must be known before casting it back.
    surface->format = depthFormat;

    GlesApi& gl = device.GetGL();
    if (!texture)
    {
        // A record with no GL object and no bytes. It still matters, because
        // SetRenderTargetsGLES20 needs a non-null depth handle before it will bind a colour
        // surface; attaching its render buffer 0 simply leaves the framebuffer without depth.
        if (depthFormat == kDepthFormatNone)
            return surface;
        gl.glGenRenderbuffers(1, &surface->renderBuffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, surface->renderBuffer);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, renderBufferFormat, width, height);
    }
    else
    {
        device.SetTexture(0, texture, kTexDim2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(textureFormat), width, height, 0, textureFormat, textureType, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A 1024 x 512 surface counts 1048576 bytes at 16 bits and 2097152 at the 4-byte formats.
    bytes += int64_t(width) * height * bytesPerPixel;
    return surface;
}

void DestroySurfaceGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle& surface)
{
    if (!surface)
        return;
    GfxDeviceGLES20::RenderTargets& active = device.GetRenderTargets();
    // Destroying either half of the active pair drops both, as a target needs colour and depth
    // together.
    if (surface == active.color || surface == active.depth)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // The active set still holds this non-null surface, so the call cannot take its
        // already-active return. It stores nulls, and nothing in the device's targets points at
        // the record freed below.
        SetRenderTargetsGLES20(device, nullptr, nullptr, -1);
    }
    GlesApi& gl = device.GetGL();
    // Only after the switch: leaving a surface may regenerate its mip chain.
    if (surface->textureID)
        device.DeleteTexture(surface->textureID);
    // Deleted through its real type, which is right whether or not the base has a virtual
    // destructor. The framebuffer belongs to the colour record alone.
    if (RenderColorSurfaceGLES20* color = AsColorSurface(surface))
    {
        if (color->framebuffer)
            gl.glDeleteFramebuffers(1, &color->framebuffer);
        if (color->renderBuffer)
            gl.glDeleteRenderbuffers(1, &color->renderBuffer);
        delete color;
    }
    else
    {
        if (surface->renderBuffer)
            gl.glDeleteRenderbuffers(1, &surface->renderBuffer);
        delete surface;
    }
    // Clears the caller's variable through the reference; other copies of the handle are not
    // touched and must not be used again.
    surface = nullptr;
}

GLuint GetSurfaceFramebufferGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color)
{
    RenderColorSurfaceGLES20* surface = AsColorSurface(color);
    if (!surface)
        return 0;
    // Generating reserves a name and attaches nothing; SetRenderTargetsGLES20 attaches the images
    // when it binds the surface.
    if (!surface->framebuffer)
        device.GetGL().glGenFramebuffers(1, &surface->framebuffer);
    return surface->framebuffer;
}

bool SetRenderTargetsGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color, RenderSurfaceHandle depth, int face)
{
    GfxDeviceGLES20::RenderTargets& active = device.GetRenderTargets();
    // The face counts too: moving to another face of the same cube map needs a new attachment.
    if (color == active.color && depth == active.depth && face == active.face)
        return false;
    device.GetFrameStats().AddRenderTargetSwitch();
    GlesApi& gl = device.GetGL();
    // Taken before the active set is overwritten, because both the detaching and the mip rebuild
    // below work on the surface being left.
    RenderColorSurfaceGLES20* previous = AsColorSurface(active.color);

    RenderColorSurfaceGLES20* target = AsColorSurface(color);
    if (target && depth)
    {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GetSurfaceFramebufferGLES20(device, target));
        if (target->textureID && !IsDepthRenderTextureFormat(target->format))
        {
            // Out-of-range faces are pulled to the nearest valid one: -1 gives positive X, 7 gives
            // negative Z. The value stored as active stays unclamped.
            const GLenum textureTarget =
                target->isCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(std::clamp(face, 0, 5)) : GL_TEXTURE_2D;
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, target->textureID, 0);
        }
        else if (target->renderBuffer)
        {
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->renderBuffer);
        }
        // Attached anew at each switch, because the framebuffer belongs to the colour surface and
        // may be paired with another depth surface next time.
        if (depth->textureID)
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth->textureID, 0);
        else
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderBuffer);
    }
    else
    {
        // A colour without a depth, or a depth surface passed as colour, also ends here. Nulls are
        // stored so that the active set says screen whatever was passed.
        color = depth = nullptr;
        // The surface left keeps no attachments. Its own framebuffer is bound
        // first: whatever else bound one meanwhile (the shell rebuilding the
        // screen's) must not lose its attachments.
        if (previous && previous->framebuffer)
        {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, previous->framebuffer);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        device.BindSystemFramebuffer();
    }

    // Drawing changed level 0 alone, so the smaller levels are rebuilt from it once the surface is
    // left. ES 2.0 generates mipmaps for power-of-two sizes, hence the extra test.
    if (previous && previous->isPowerOfTwo && previous->mipMaps)
    {
        device.SetTexture(0, previous->textureID, kTexDim2D);
        gl.glGenerateMipmap(GL_TEXTURE_2D);
    }
    active.color = color;
    active.depth = depth;
    active.face = face;
    return true;
}

RenderTextureFormat GetCurrentColorSurfaceFormat(const GfxDeviceGLES20& device)
{
    const GfxDeviceGLES20::RenderTargets& active = device.GetRenderTargets();
    if (active.color)
        return RenderTextureFormat(active.color->format);
    // The query reads the render buffer bound to GL_RENDERBUFFER and binds none itself, so the
    // screen's colour buffer must be bound by then. If the query fails, the 0 stays and falls to
    // the default, ARGB32.
    GLint internalFormat = 0;
    device.GetGL().glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &internalFormat);
    switch (internalFormat)
    {
    case GL_RGBA4: return kRTFormatARGB4444;
    case GL_RGB5_A1: return kRTFormatARGB1555;
    case GL_RGB565: return kRTFormatRGB565;
    default: return kRTFormatARGB32;
    }
}

void CopyFramebufferToSurfaceGLES20(GfxDeviceGLES20& device, RenderSurfaceHandle color, RenderSurfaceHandle depth,
                                    int x, int y, int width, int height)
{
    RenderColorSurfaceGLES20* target = AsColorSurface(color);
    if (!target)
        return;
    GlesDevicePlatform& platform = device.GetPlatform();
    const GLuint framebuffer = GetSurfaceFramebufferGLES20(device, target);
    // Without a resolve the bound framebuffer can be read directly, so one copy is enough.
    if (!platform.NeedsMSAAResolveForTarget(framebuffer))
    {
        CopyIntoTexture(device, *target, x, y, width, height);
        return;
    }

    int screenWidth = 0, screenHeight = 0;
    platform.GetScreenSize(screenWidth, screenHeight);
    const TextureID depthTexture = depth ? depth->textureID : 0;
    const GLuint depthRenderBuffer = depth ? depth->renderBuffer : 0;
    // An exact full-screen rectangle needs no cropping, so the platform resolves straight into the
    // target.
    if (x == 0 && y == 0 && width == screenWidth && height == screenHeight)
    {
        const TextureID colorTexture = IsDepthRenderTextureFormat(target->format) ? 0 : target->textureID;
        (void)platform.ResolveMSAAToTarget(framebuffer, colorTexture, target->renderBuffer, depthTexture,
                                           depthRenderBuffer);
        return;
    }

    // A part of the screen: resolve the whole screen into temporary surfaces
    // of its size, then copy the part from them.
    int64_t bytes = 0;
    // Temporaries have the screen's size, since the resolve covers all of it. For 256 x 256 pixels
    // at (100, 50) of a 1024 x 768 screen, 1024 x 768 is resolved and the copy then reads from
    // (100, 50). Passing false for power of two also keeps the later switch from building mips.
    RenderSurfaceHandle tempColor =
        CreateColorSurfaceGLES20(device, device.CreateTextureID(), screenWidth, screenHeight,
                                 RenderTextureFormat(target->format), false, false, false, bytes);
    // With no depth wanted, an empty depth record is made anyway, because the switch to tempColor
    // below requires one.
    RenderSurfaceHandle tempDepth =
        depth ? CreateDepthSurfaceGLES20(device, device.CreateTextureID(), screenWidth, screenHeight,
                                         DepthBufferFormat(depth->format), false, bytes)
              : CreateDepthSurfaceGLES20(device, 0, screenWidth, screenHeight, kDepthFormatNone, false, bytes);
    if (tempColor && tempDepth)
    {
        const TextureID tempColorTexture = IsDepthRenderTextureFormat(tempColor->format) ? 0 : tempColor->textureID;
        (void)platform.ResolveMSAAToTarget(GetSurfaceFramebufferGLES20(device, tempColor), tempColorTexture,
                                           tempColor->renderBuffer, tempDepth->textureID, tempDepth->renderBuffer);
        // Copied by value: the next switch overwrites the device's set.
        const GfxDeviceGLES20::RenderTargets remembered = device.GetRenderTargets();
        const GLuint rememberedFramebuffer =
            remembered.color ? GetSurfaceFramebufferGLES20(device, remembered.color) : platform.GetSystemFramebuffer();
        SetRenderTargetsGLES20(device, tempColor, tempDepth, 0);
        CopyIntoTexture(device, *target, x, y, width, height);
        device.GetGL().glBindFramebuffer(GL_FRAMEBUFFER, rememberedFramebuffer);
        // Makes the temporaries inactive before they are destroyed, so DestroySurfaceGLES20
        // neither warns nor switches to the screen.
        SetRenderTargetsGLES20(device, remembered.color, remembered.depth, remembered.face);
    }
    // Either handle may be null if its creation was refused; destroying null does nothing.
    DestroySurfaceGLES20(device, tempColor);
    DestroySurfaceGLES20(device, tempDepth);
}
