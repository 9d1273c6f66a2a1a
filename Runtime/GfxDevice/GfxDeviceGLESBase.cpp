/*
 * Implements the device operations that the OpenGL ES devices have in common: clears, render
 * state, viewport and scissor, texture sampling and uploads, surface accounting, immediate draws
 * and read-back. Several Apply methods compare the request with a cached copy of the API state and
 * call the API when the two differ. Code that changes such state directly must therefore update
 * the copy or have it forgotten, or a later request may be skipped wrongly.
 * ForgetSharedCachedState marks the copy as unknown, so that the next requests reach the API
 * again.
 */
#include "Runtime/GfxDevice/GfxDeviceGLESBase.h"

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/SurfaceBlitter.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

// Both APIs name the read-back queries with the same numbers.
static_assert(GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES == GL_IMPLEMENTATION_COLOR_READ_FORMAT);
static_assert(GL_IMPLEMENTATION_COLOR_READ_TYPE_OES == GL_IMPLEMENTATION_COLOR_READ_TYPE);

namespace
{
// A driver that still holds errors from earlier calls would pin them on the
// read that follows; a bounded loop, as a lost context may keep answering.
void ClearPendingErrors(GlesApi& gl)
{
    // Each glGetError call returns and clears one recorded error, so several calls may be needed;
    // the loop stops at the first GL_NO_ERROR or after 16 errors.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
}
} // namespace

GLenum CompareFunctionToGLES(CompareFunction function)
{
    switch (function)
    {
    case kFuncLess: return GL_LESS;
    case kFuncEqual: return GL_EQUAL;
    case kFuncLEqual: return GL_LEQUAL;
    case kFuncGreater: return GL_GREATER;
    case kFuncNotEqual: return GL_NOTEQUAL;
    case kFuncGEqual: return GL_GEQUAL;
    case kFuncAlways: return GL_ALWAYS;
    // Whatever is not listed above, including a value outside the enumeration, becomes a test that
    // never passes.
    default: return GL_NEVER;
    }
}

GlesDevicePlatform& GfxDeviceGLESBase::GetDefaultPlatform()
{
    // Built on the first call and shared by the devices constructed with a null platform. The
    // constructor stores its address, which stays valid because a function-local static lives
    // until program exit.
    static GlesDevicePlatform defaults;
    return defaults;
}

GfxDeviceGLESBase::GfxDeviceGLESBase(GlesApi& gl, GlesDevicePlatform* platform,
                                     const TextureUploadRulesGLES& uploadRules)
    : m_GL(gl), m_Platform(platform ? platform : &GetDefaultPlatform()), m_UploadRules(uploadRules)
{
}

const DeviceRasterState* GfxDeviceGLESBase::CreateRasterState(const GfxRasterState& state)
{
    // Interning gives equal descriptors the same object, so the returned pointer belongs to the
    // device and callers must not delete it.
    return m_RasterStates.Intern(state);
}

// Changes only the cached copy and makes no API call. Most fields get a value that no ordinary
// request carries, so the next comparison fails and the state is sent. For example, m_DepthWrite
// becomes -1 while ApplyDepthWrite compares 0 or 1, so either request then calls glDepthMask.
void GfxDeviceGLESBase::ForgetSharedCachedState()
{
    m_FogParams.mode = kFogUnknown;
    for (float& c : m_FogParams.color)
        c = -1.0f;
    m_FogParams.start = m_FogParams.end = m_FogParams.density = -1.0f;

    m_BlendEnabled = -1;
    m_BlendSrc = m_BlendDst = m_BlendSrcAlpha = m_BlendDstAlpha = -1;
    m_AlphaFunc = -1;
    m_AlphaRef = -1.0f;
    m_ColorWriteMask = -1;
    m_DepthFunc = -1;
    m_DepthWrite = -1;
    m_CullMode = -1;
    m_PolygonOffsetFactor = m_PolygonOffsetUnits = -1000.0f;
    m_Winding.Reset();
    m_Normalization = -1;
    m_ScissorEnabled = -1;
    // These rectangles are not compared before being sent, so zero is enough here; until the next
    // set call, GetViewport and GetScissorRect answer zeros.
    for (int i = 0; i < 4; ++i)
        m_Viewport[i] = m_ScissorRect[i] = 0;
    m_ColorMaterial = -1;
    m_MatAmbient = m_MatDiffuse = m_MatSpecular = m_MatEmission = UnknownColorGLES();
    m_MatShininess = -1.0f;
    m_AmbientLight = UnknownColorGLES();

    // No unit has number -1, so the next ActivateTextureUnit call reaches the API even for unit 0.
    m_ActiveTextureUnit = -1;
    m_PositionTexGenMask = m_NormalTexGenMask = 0;
}

bool GfxDeviceGLESBase::ActiveTargetHasColor() const
{
    // A null colour surface means the main framebuffer, which counts as having colour. A colour
    // surface with a depth format holds no colour to clear.
    return !m_RenderTargets.color || !IsDepthRenderTextureFormat(RenderTextureFormat(m_RenderTargets.color->format));
}

void GfxDeviceGLESBase::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    // From here on the returned actions decide, not the caller's flags: PrepareClear weighs the
    // request against the target's colour and the current write masks.
    GfxClearActions actions =
        PrepareClear(clearFlags, ActiveTargetHasColor(), m_ColorWriteMask, m_DepthWrite, m_Applied);
    GLbitfield bits = 0;
    if (actions.clearFlags & kGfxClearColor)
    {
        // glClear obeys the colour write mask, so a mask left by an earlier draw would keep
        // channels from being cleared; the depth mask below matters in the same way.
        if (actions.setFullColorMask)
            m_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_GL.glClearColor(color[0], color[1], color[2], color[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (actions.clearFlags & kGfxClearDepth)
    {
        if (actions.setDepthWriteOn)
            m_GL.glDepthMask(GL_TRUE);
        m_GL.glClearDepthf(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (actions.clearFlags & kGfxClearStencil)
    {
        m_GL.glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // One call clears the chosen buffers together; with none left, the API is not called at all.
    if (bits)
        m_GL.glClear(bits);
}

// --- Shared parts of the state objects ---

void GfxDeviceGLESBase::ApplyColorWriteMask(int mask)
{
    if (mask == m_ColorWriteMask)
        return;
    m_GL.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                     (mask & kColorWriteA) != 0);
    m_ColorWriteMask = mask;
}

// Brings blending to the requested state with as few API calls as the cache allows. Turning it off
// keeps the cached factors, because the API keeps them too: after a draw with blending on, one
// with it off and another with the first factors, the last change costs a single glEnable.
void GfxDeviceGLESBase::ApplyBlend(bool enable, bool separateAlpha, GLenum src, GLenum dst, GLenum srcAlpha,
                                   GLenum dstAlpha)
{
    if (!enable)
    {
        if (m_BlendEnabled != 0)
        {
            m_GL.glDisable(GL_BLEND);
            m_BlendEnabled = 0;
        }
        return;
    }
    // The factors are held as signed integers so that -1 can stand for unknown; GLenum is
    // unsigned, hence the casts.
    if (int(src) != m_BlendSrc || int(dst) != m_BlendDst || int(srcAlpha) != m_BlendSrcAlpha ||
        int(dstAlpha) != m_BlendDstAlpha)
    {
        if (separateAlpha)
            m_GL.glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
        else
            m_GL.glBlendFunc(src, dst);
        m_BlendSrc = int(src);
        m_BlendDst = int(dst);
        m_BlendSrcAlpha = int(srcAlpha);
        m_BlendDstAlpha = int(dstAlpha);
    }
    if (m_BlendEnabled != 1)
    {
        m_GL.glEnable(GL_BLEND);
        m_BlendEnabled = 1;
    }
}

void GfxDeviceGLESBase::ApplyDepthWrite(bool write)
{
    // Reduced to 0 or 1 to be comparable with the cached integer, whose third value, -1, means
    // unknown.
    const int value = write ? 1 : 0;
    if (value == m_DepthWrite)
        return;
    m_GL.glDepthMask(value ? GL_TRUE : GL_FALSE);
    m_DepthWrite = value;
}

// Keeps no cached copy, so each call reaches the API.
void GfxDeviceGLESBase::ApplyStencilEnable(bool enable)
{
    if (enable)
        m_GL.glEnable(GL_STENCIL_TEST);
    else
        m_GL.glDisable(GL_STENCIL_TEST);
}

// Culling and polygon offset are compared separately, so a change of one does not resend the
// other.
void GfxDeviceGLESBase::ApplyCullAndOffset(const GfxRasterState& desc)
{
    if (int(desc.cullMode) != m_CullMode)
    {
        switch (desc.cullMode)
        {
        case kCullFront:
            m_GL.glCullFace(GL_FRONT);
            m_GL.glEnable(GL_CULL_FACE);
            break;
        case kCullBack:
            m_GL.glCullFace(GL_BACK);
            m_GL.glEnable(GL_CULL_FACE);
            break;
        // Without culling the face selection is left alone; a later front or back mode sets it
        // again before enabling.
        default: m_GL.glDisable(GL_CULL_FACE); break;
        }
        m_CullMode = int(desc.cullMode);
    }
    const float factor = desc.slopeScaledDepthBias;
    const float units = float(desc.depthBias);
    // Factor and units go to the API as a pair, so a change in either resends both. The offset is
    // enabled if at least one is non-zero: factor 0 with units -1 enables it, 0 with 0 disables
    // it.
    if (factor != m_PolygonOffsetFactor || units != m_PolygonOffsetUnits)
    {
        m_GL.glPolygonOffset(factor, units);
        if (factor != 0.0f || units != 0.0f)
            m_GL.glEnable(GL_POLYGON_OFFSET_FILL);
        else
            m_GL.glDisable(GL_POLYGON_OFFSET_FILL);
        m_PolygonOffsetFactor = factor;
        m_PolygonOffsetUnits = units;
    }
}

void GfxDeviceGLESBase::SetFrontFace()
{
    // Sent on each call without comparing, so it has to be called again whenever m_Winding changes
    // its answer.
    m_GL.glFrontFace(m_Winding.IsClockwise() ? GL_CW : GL_CCW);
}

// --- Viewport and scissor ---

void GfxDeviceGLESBase::SetViewport(int x, int y, int width, int height)
{
    // Remembered for GetViewport, which thereby answers without querying the API.
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    m_GL.glViewport(x, y, width, height);
}

void GfxDeviceGLESBase::GetViewport(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = m_Viewport[i];
}

void GfxDeviceGLESBase::SetScissorRect(int x, int y, int width, int height)
{
    // Skips the enable when the test is known to be on; the rectangle itself is sent each time.
    // The unknown value -1 differs from both 0 and 1, so after a reset both this method and
    // DisableScissor make their call.
    if (m_ScissorEnabled != 1)
    {
        m_GL.glEnable(GL_SCISSOR_TEST);
        m_ScissorEnabled = 1;
    }
    m_ScissorRect[0] = x;
    m_ScissorRect[1] = y;
    m_ScissorRect[2] = width;
    m_ScissorRect[3] = height;
    m_GL.glScissor(x, y, width, height);
}

void GfxDeviceGLESBase::DisableScissor()
{
    if (m_ScissorEnabled != 0)
    {
        m_GL.glDisable(GL_SCISSOR_TEST);
        m_ScissorEnabled = 0;
    }
}

void GfxDeviceGLESBase::GetScissorRect(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = m_ScissorRect[i];
}

// --- Texture units, textures, buffers ---

void GfxDeviceGLESBase::ActivateTextureUnit(int unit)
{
    if (unit == m_ActiveTextureUnit)
        return;
    // The texture unit names are consecutive, so unit 2 is GL_TEXTURE0 + 2. Texture binds and
    // parameter calls act on the active unit, which is why the cached number must match the API.
    m_GL.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    m_ActiveTextureUnit = unit;
}

// Sets the parameters of whichever texture is bound to target on the active unit, so the caller
// must bind the texture first.
void GfxDeviceGLESBase::ApplyTextureSampling(GLenum target, TextureFilterMode filter, TextureWrapMode wrap,
                                             int anisoLevel, bool hasMipMap)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.hasAnisoFilter)
    {
        // Clamped to the range from 1 to the device's maximum, since the API rejects values below
        // 1: with a maximum of 4, level 0 becomes 1 and level 16 becomes 4.
        int aniso = anisoLevel < 1 ? 1 : anisoLevel;
        if (aniso > caps.maxAnisotropy)
            aniso = caps.maxAnisotropy;
        m_GL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(aniso));
    }
    const GLint wrapMode = wrap == kTexWrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    m_GL.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode);
    m_GL.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode);
    // Magnification has no mipmap variants, so bilinear and trilinear both use GL_LINEAR.
    m_GL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR);
    // A mipmap filter on a texture without its mip levels makes the texture incomplete, and it
    // would sample as black; hence the plain filters when hasMipMap is false. With mip levels,
    // bilinear takes the nearest level and the last case blends two.
    GLint minFilter;
    if (!hasMipMap)
        minFilter = filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR;
    else if (filter == kTexFilterNearest)
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
    else if (filter == kTexFilterBilinear)
        minFilter = GL_LINEAR_MIPMAP_NEAREST;
    else
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
    m_GL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
}

void GfxDeviceGLESBase::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int width,
                                        int height, TextureFormat format, int mipCount, uint32_t, int skipMipLevels)
{
    // The upload flags are ignored. What may differ between devices reaches the shared upload code
    // through m_UploadRules, fixed at construction.
    UploadTexture2DGLES(*this, m_GL, texture, dim, data, width, height, format, mipCount, skipMipLevels, m_UploadRules);
}

void GfxDeviceGLESBase::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                                               int width, int height, TextureFormat format)
{
    UploadTextureSubData2DGLES(*this, m_GL, texture, data, mipLevel, x, y, width, height, format, m_UploadRules);
}

void GfxDeviceGLESBase::UploadTexture3D(TextureID, const uint8_t*, int, int, int, TextureFormat, int, uint32_t)
{
    ErrorString("3D textures are not supported by OpenGLES!");
}

bool GfxDeviceGLESBase::IsTexture(TextureID texture, TextureDimension) const
{
    // The API answers true only for a name that has been bound at least once, so an identifier
    // fresh from CreateTextureID is not yet a texture. The dimension is not checked.
    return m_GL.glIsTexture(texture) != GL_FALSE;
}

void GfxDeviceGLESBase::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

// --- Render surfaces ---

RenderSurfaceHandle GfxDeviceGLESBase::CreateColorSurface(TextureID texture, int width, int height,
                                                          RenderTextureFormat format, bool isPowerOfTwo, bool isCube,
                                                          bool useMipMap, int64_t& memorySize)
{
    RenderSurfaceHandle surface =
        MakeColorSurface(texture, width, height, format, isPowerOfTwo, isCube, useMipMap, memorySize);
    // memorySize is filled in by the call above and is 0 when no surface could be made, so a
    // failure leaves the statistics unchanged.
    m_Stats.ChangeRenderSurfaceBytes(memorySize);
    return surface;
}

RenderSurfaceHandle GfxDeviceGLESBase::CreateDepthSurface(TextureID texture, int width, int height,
                                                          DepthBufferFormat depthFormat, bool isPowerOfTwo, bool,
                                                          int64_t& memorySize)
{
    RenderSurfaceHandle surface = MakeDepthSurface(texture, width, height, depthFormat, isPowerOfTwo, memorySize);
    m_Stats.ChangeRenderSurfaceBytes(memorySize);
    return surface;
}

// The caller must pass the memorySize it got at creation, or the statistics' total of surface
// bytes drifts. A null surface returns before the total is touched.
void GfxDeviceGLESBase::DestroySurface(RenderSurfaceHandle& surface, int64_t memorySize)
{
    if (!surface)
        return;
    ReleaseSurface(surface);
    m_Stats.ChangeRenderSurfaceBytes(-memorySize);
    // Deleting API objects also drops their bindings, so cached state may no longer match the API;
    // the whole cache is rebuilt after the release, not before.
    ResetCachedState();
}

// --- Immediate mode ---

void GfxDeviceGLESBase::ImmediateEnd()
{
    // Draws the vertices recorded so far and then empties the recorder. With none recorded, it
    // returns before touching arrays, device state or statistics.
    const int vertexCount = m_Immediate.GetVertexCount();
    if (vertexCount == 0)
        return;
    EnableImmediateArrays();
    PrepareForDraw(true);
    // Taken after the preparation, so that the measured time covers the draw call and not the
    // state changes before it.
    const int64_t start = m_Stats.BeginDrawTiming();
    switch (m_Immediate.GetPrimitive())
    {
    case kPrimitiveTriangles: m_GL.glDrawArrays(GL_TRIANGLES, 0, vertexCount); break;
    case kPrimitiveTriangleStrip: m_GL.glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount); break;
    // OpenGL ES has no quad primitive, so quads are drawn as indexed triangles: 8 vertices make
    // two quads, which need four triangles or 12 indices. The indices are 16-bit and cannot reach
    // a vertex past 65535.
    case kPrimitiveQuads:
        m_GL.glDrawElements(GL_TRIANGLES, m_Immediate.GetQuadIndexCount(), GL_UNSIGNED_SHORT,
                            ImmediateModeRecorder::GetQuadIndices());
        break;
    case kPrimitiveLines: m_GL.glDrawArrays(GL_LINES, 0, vertexCount); break;
    }
    // The counts come from the recorder, so this must run before ClearVertices below.
    m_Stats.AddDrawCall(m_Immediate.GetPrimitiveCount(), vertexCount, start);
    DisableImmediateArrays();
    m_Immediate.ClearVertices();
}

// --- Read-back ---

bool GfxDeviceGLESBase::ReadPixels(int x, int y, int width, int height, uint8_t* rgbaOut)
{
    // Refused before any API call, leaving the buffer untouched. Otherwise rgbaOut must have room
    // for width * height * 4 bytes, for example 16 for a 2 x 2 rectangle.
    if (!rgbaOut || width <= 0 || height <= 0)
        return false;
    // An error now means the buffer holds nothing of the framebuffer (one
    // that cannot be read).
    ClearPendingErrors(m_GL);
    m_GL.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgbaOut);
    return m_GL.glGetError() == GL_NO_ERROR;
}

bool GfxDeviceGLESBase::ReadFramebufferIntoImage(ImageReference& image, int x, int y, int width, int height, int destX,
                                                 int destY)
{
    const TextureFormat format = image.GetFormat();
    int bytesPerPixel = 0;
    // Other formats are refused before the API is called. The pixel size found here later tells
    // whether the image's rows are tightly packed.
    switch (format)
    {
    case kTexFormatAlpha8: bytesPerPixel = 1; break;
    case kTexFormatRGB24: bytesPerPixel = 3; break;
    case kTexFormatRGBA32:
    case kTexFormatARGB32: bytesPerPixel = 4; break;
    default: return false;
    }
    // The rectangle must lie inside the image: the read writes straight into it.
    if (!image.IsValid() || width < 1 || height < 1 || destX < 0 || destY < 0 ||
        int64_t(destX) + width > image.GetWidth() || int64_t(destY) + height > image.GetHeight())
        return false;

    GlesApi& gl = m_GL;
    // The API's default alignment of 4 would pad rows: an RGB24 row of 5 pixels is 15 bytes and
    // would take 16. The setting stays in force after the return.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ClearPendingErrors(gl);

    GLenum readFormat = GL_RGBA;
    GLenum readType = GL_UNSIGNED_BYTE;
    // RGBA with unsigned bytes can be requested without asking the driver. For the other formats,
    // the driver names one further format and type pair it can read, and only an exact match
    // avoids a conversion.
    bool direct = format == kTexFormatRGBA32;
    if (!direct)
    {
        GLint implementationFormat = 0, implementationType = 0;
        gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &implementationFormat);
        gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &implementationType);
        const TextureFormatGLES20& api = *GetTextureFormatGLES20(format);
        // The first test keeps a format without an API equivalent from matching a query result
        // that stayed 0.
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
    // The temporary has the format actually read: the image's own if the driver delivers it,
    // otherwise RGBA32, which the blit then converts.
    Image temporary(width, height, direct ? format : kTexFormatRGBA32);
    gl.glReadPixels(x, y, width, height, readFormat, readType, temporary.GetImageData());
    // Returns before the blit, so a failed read on this path leaves the image as it was.
    if (gl.glGetError() != GL_NO_ERROR)
        return false;
    destination.BlitImage(temporary, kImageBlitConvert);
    return true;
}
