/*
 * Manages the device surfaces behind a render texture and the switch of the device's render
 * target. The fields describe what is wanted: Transfer or the setters fill them, AfterLoad
 * corrects them and lists the texture, and Create turns them into surfaces, usually when SetActive
 * or GrabPixels first needs them. Release drops the surfaces but keeps the fields, so Create can
 * run again. The setters for size, formats and cube mode refuse while surfaces exist, which keeps
 * fields and surfaces in agreement.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
const char* const kRenderTextureSourceFile = "Runtime/Graphics/RenderTexture";

// Null is the screen.
RenderTexture* gActiveRenderTexture = nullptr;

void LogError(const char* message, int line)
{
    LogMessage(message, 0, kRenderTextureSourceFile, line, kLogEngineError, 0, 0);
}

bool SideIsPowerOfTwo(int size)
{
    return size > 0 && (size & (size - 1)) == 0;
}

// Files and scripts hand in any number; the device indexes tables with them.
bool IsKnownColorFormat(int format)
{
    return format >= 0 && format < kRTFormatCount;
}

bool IsKnownDepthFormat(int format)
{
    return format >= kDepthFormatNone && format <= kDepthFormat24;
}

// Halves a side but never goes below 4: 1024 gives 512, 7 gives 4, and 4 gives 4 again, which is
// how the retry loop in Create notices it can shrink no further.
int HalveForRetry(int size)
{
    return size / 2 > 3 ? size / 2 : 4;
}
} // namespace

VELTO_IMPLEMENT_CLASS(RenderTexture)
VELTO_IMPLEMENT_TRANSFER(RenderTexture)

template <class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Width, "m_Width", 0);
    transfer.Transfer(m_Height, "m_Height", 0);
    transfer.Transfer(m_DepthFormat, "m_DepthFormat", 0);
    // The enum travels as a 32-bit integer. An unknown number is kept as read and refused later by
    // Create.
    int32_t colorFormat = m_ColorFormat;
    transfer.Transfer(colorFormat, "m_ColorFormat", 0);
    m_ColorFormat = RenderTextureFormat(colorFormat);
    transfer.Transfer(m_IsCubemap, "m_IsCubemap", 0);
    transfer.Transfer(m_MipMap, "m_MipMap", 0);
    // The two flags above can leave the stream unaligned, so it is aligned before the settings.
    transfer.Align();
    transfer.Transfer(GetSettings(), "m_TextureSettings", 0);
}

RenderTexture::RenderTexture(BaseAllocator* allocator, int32_t mode)
    : Texture(allocator, mode), m_SecondaryTexID(IsGfxDevice() ? GetGfxDevice().CreateTextureID() : 0),
      m_RenderTexturesNode(this)
{
    GetSettings().m_WrapMode = kTexWrapClamp;
}

RenderTexture::~RenderTexture()
{
    // Release also clears the active pointer when it names this texture, so GetActive cannot
    // return a destroyed object.
    Release();
    m_RenderTexturesNode.RemoveFromList();
}

RenderTexture::RenderTextureList& RenderTexture::GetRenderTextures()
{
    // A function-local static is built on first call, so the list exists whenever the first
    // texture needs it.
    static RenderTextureList list;
    return list;
}

bool RenderTexture::IsEnabled()
{
    return GetGraphicsCaps().hasRenderToTexture;
}

RenderTexture* RenderTexture::GetActive()
{
    return gActiveRenderTexture;
}

void RenderTexture::AfterLoad(int32_t mode)
{
    Texture::AfterLoad(mode);
    // A file may hold 7, "the device's default", as it was written; no device
    // makes surfaces of format 7 itself.
    if (m_ColorFormat == kRTFormatDefault && IsGfxDevice())
        m_ColorFormat = GetGfxDevice().GetDefaultRenderTextureFormat();
    // Zero and negative sizes become 1, which keeps the texel size division valid.
    if (m_Width <= 1)
        m_Width = 1;
    if (m_Height <= 1)
        m_Height = 1;
    const bool depth = IsDepthRenderTextureFormat(m_ColorFormat);
    if (depth)
        m_MipMap = false;
    // A cube face is square and the width wins: 256 x 128 becomes 256 x 256.
    if (m_IsCubemap)
        m_Height = m_Width;
    TextureSettings& settings = GetSettings();
    // Only the repeat mode is replaced, and only when a side is not a power of two, such as 100 x
    // 64. Depth formats are clamped below whatever their size.
    if ((!SideIsPowerOfTwo(m_Width) || !SideIsPowerOfTwo(m_Height)) && settings.m_WrapMode == kTexWrapRepeat)
        settings.m_WrapMode = kTexWrapClamp;
    if (depth)
        settings.m_WrapMode = kTexWrapClamp;
    GetRenderTextures().PushBack(m_RenderTexturesNode);
    UpdateTexelSize();
}

void RenderTexture::UpdateTexelSize()
{
    SetUVScale(1.0f, 1.0f);
    NotifyUVScaleChanged();
    // With a zero side the previous texel size stays, avoiding a division by zero. A 256-wide
    // texture gets 1/256 = 0.00390625.
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

void RenderTexture::DestroySurfaces()
{
    if (IsGfxDevice())
    {
        GfxDevice& device = GetGfxDevice();
        if (m_ColorHandle)
            device.DestroySurface(m_ColorHandle, m_ColorMemorySize);
        if (m_DepthHandle)
            device.DestroySurface(m_DepthHandle, m_DepthMemorySize);
    }
    // Cleared even without a device, so IsCreated answers false and a second call finds nothing to
    // destroy.
    m_ColorHandle = nullptr;
    m_DepthHandle = nullptr;
    m_ColorMemorySize = 0;
    m_DepthMemorySize = 0;
}

bool RenderTexture::Create()
{
    if (!IsEnabled() || !IsGfxDevice())
        return false;
    // Old surfaces go before any check, so every refusal below leaves the texture with none
    // instead of with surfaces that no longer match its fields.
    DestroySurfaces();

    if (m_Width < 1 || m_Height < 1)
    {
        LogError("RenderTexture.Create failed: width & height must be larger than 0", __LINE__);
        return false;
    }
    if (m_IsCubemap && (!SideIsPowerOfTwo(m_Width) || !SideIsPowerOfTwo(m_Height) || m_Width != m_Height))
    {
        LogError("RenderTexture.Create failed: cube maps must be power of two and width must match height", __LINE__);
        return false;
    }
    // Refused before the device sees them: both index its tables.
    if (!IsKnownColorFormat(m_ColorFormat) || !IsKnownDepthFormat(m_DepthFormat))
    {
        LogError("RenderTexture.Create failed: format unsupported.", __LINE__);
        return false;
    }

    GfxDevice& device = GetGfxDevice();
    // Read while no device existed: resolved by the one that makes it.
    if (m_ColorFormat == kRTFormatDefault)
        m_ColorFormat = device.GetDefaultRenderTextureFormat();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const DepthBufferFormat depthFormat = DepthBufferFormat(m_DepthFormat);
    if (!device.IsRenderTargetSizeSupported(m_Width, m_Height, m_ColorFormat, depthFormat))
    {
        // Only power-of-two sizes are shrunk to fit; others are refused outright.
        if (!SideIsPowerOfTwo(m_Width) || !SideIsPowerOfTwo(m_Height))
        {
            LogError("RenderTexture.Create failed: requested size is too large.", __LINE__);
            return false;
        }
        if (caps.maxRenderTextureSize <= 3)
        {
            LogError("RenderTexture.Create failed: maxRenderTextureSize is too small", __LINE__);
            return false;
        }
        do
        {
            const int width = HalveForRetry(m_Width);
            const int height = HalveForRetry(m_Height);
            // A device that refuses even 4 x 4 would keep us here for ever.
            if (width == m_Width && height == m_Height)
            {
                LogError("RenderTexture.Create failed: maxRenderTextureSize is too small", __LINE__);
                return false;
            }
            // The reduced size is written to the fields, so GetWidth and GetHeight report what was
            // really made. If the device takes at most 2048 a side, 4096 x 1024 becomes 2048 x 512
            // after one pass.
            m_Width = width;
            m_Height = height;
        } while (!device.IsRenderTargetSizeSupported(m_Width, m_Height, m_ColorFormat, depthFormat));
    }

    // Looked up after the default format was replaced, so the answer concerns the format actually
    // being made.
    if (!caps.supportsRenderTextureFormat[m_ColorFormat])
    {
        LogError("RenderTexture.Create failed: format unsupported.", __LINE__);
        return false;
    }

    // The texture's own identifier goes to the surface that is to be sampled under it: normally
    // colour, but depth for depth and shadow map formats when the device supports such textures.
    TextureID colorTexture = GetTextureID();
    TextureID depthTexture = 0;
    m_DepthHasOwnTexture = false;
    if ((m_ColorFormat == kRTFormatDepth && caps.hasDepthTexture) ||
        (m_ColorFormat == kRTFormatShadowMap && caps.hasShadowMapTexture))
    {
        colorTexture = 0;
        depthTexture = GetTextureID();
    }
    else if (!m_IsCubemap && m_DepthFormat != kDepthFormatNone && caps.hasDepthStencilTexture &&
             !caps.noRenderTextureDepthTexture)
    {
        // Here colour keeps the main identifier, so depth is exposed under the secondary one. The
        // flag tells ApplySettings to configure that texture too.
        depthTexture = m_SecondaryTexID;
        m_DepthHasOwnTexture = true;
    }

    const bool powerOfTwo = SideIsPowerOfTwo(m_Width) && SideIsPowerOfTwo(m_Height);
    m_ColorHandle = device.CreateColorSurface(colorTexture, m_Width, m_Height, m_ColorFormat, powerOfTwo, m_IsCubemap,
                                              m_MipMap, m_ColorMemorySize);
    m_DepthHandle = device.CreateDepthSurface(depthTexture, m_Width, m_Height, depthFormat, powerOfTwo,
                                              m_ColorFormat == kRTFormatShadowMap, m_DepthMemorySize);
    // One surface is enough for success, the same rule IsCreated uses.
    if (!m_ColorHandle && !m_DepthHandle)
    {
        LogError("RenderTexture.Create failed", __LINE__);
        return false;
    }
    // Replaces the low two flag bits with 2 and keeps the others: 5 becomes (5 & ~3) + 2 = 6.
    if (m_SurfaceFlagsRequested)
    {
        for (RenderSurfaceHandle surface : {m_ColorHandle, m_DepthHandle})
            if (surface)
                device.SetSurfaceFlags(surface, (device.GetSurfaceFlags(surface) & ~3u) + 2u);
    }
    ApplySettings();
    // Repeated here because the retry loop may have changed the size since the texel size was last
    // set.
    UpdateTexelSize();
    return true;
}

void RenderTexture::ApplySettings()
{
    TextureSettings& settings = GetSettings();
    // The stored settings are changed through the reference, not a copy. A separate depth texture
    // also forces 0 because both textures receive the same settings.
    if (IsDepthRenderTextureFormat(m_ColorFormat) || m_DepthHasOwnTexture)
        settings.m_Aniso = 0;
    settings.Apply(GetTextureID(), GetDimension(), HasMipMap());
    if (m_DepthHasOwnTexture)
        settings.Apply(m_SecondaryTexID, GetDimension(), HasMipMap());

    NotifyMipBiasChanged();
}

bool RenderTexture::SetActive(RenderTexture* texture, int face, uint32_t flags)
{
    if (IsEnabled() && texture)
    {
        if (!texture->IsCreated())
            texture->Create();
        // Tested again because Create may have failed; the screen is then used instead.
        if (!texture->IsCreated())
            texture = nullptr;
    }
    else
    {
        texture = nullptr;
    }
    if (!IsGfxDevice())
        return false;

    GfxDevice& device = GetGfxDevice();
    RenderSurfaceHandle color = texture ? texture->m_ColorHandle : nullptr;
    RenderSurfaceHandle depth = texture ? texture->m_DepthHandle : nullptr;
    // The old surfaces are read before the switch, since afterwards the device would report the
    // new ones.
    const RenderSurfaceHandle previousColor = device.GetActiveColorSurface();
    const RenderSurfaceHandle previousDepth = device.GetActiveDepthSurface();
    // Moves the two surface bits down one place: flag 4 becomes 2, flag 2 becomes 1, and 6 becomes
    // 3. kKeepViewport is not passed on.
    const uint32_t surfaceFlags = ((flags & 4) ? 2u : 0u) + ((flags & 2) ? 1u : 0u);
    device.SetRenderTarget(color, depth, face, surfaceFlags);
    // The comparison looks at surfaces only. Going from one face of a cube to another still
    // reaches SetRenderTarget above, but returns false and leaves the viewport and flip state as
    // they were.
    if (color == previousColor && depth == previousDepth)
        return false;

    gActiveRenderTexture = texture;
    if (!(flags & kKeepViewport))
    {
        if (texture)
        {
            device.SetViewport(0, 0, texture->m_Width, texture->m_Height);
        }
        else
        {
            int rect[4];
            // If the camera source has no screen viewport, the device keeps its current one.
            if (GetCurrentCameraSource().GetScreenViewport(rect))
                device.SetViewport(rect[0], rect[1], rect[2], rect[3]);
        }
    }
    // Flipping applies only to a texture target on a device that does not keep render textures
    // upright; the screen is never flipped.
    device.SetRenderTargetFlipped(texture && !device.GetRenderTexturesUpright());
    return true;
}

void RenderTexture::Release()
{
    if (gActiveRenderTexture == this)
    {
        LogError("Releasing render texture that is set to be RenderTexture.active!", __LINE__);
        gActiveRenderTexture = nullptr;
    }
    DestroySurfaces();
}

void RenderTexture::ReleaseAll()
{
    // Leaving the active texture first keeps its Release below from reporting that it is still in
    // use.
    SetActive(nullptr, -1, 0);
    RenderTextureList& list = GetRenderTextures();
    // Release leaves the node linked, so the walk can continue and the textures stay listed for
    // the next call.
    for (RenderTextureList::Node* node = list.begin(); node != list.end(); node = node->GetNext())
        node->GetData()->Release();
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!m_ColorHandle)
    {
        // A texture with only a depth surface has no colour target to copy into. One with no
        // surfaces is created now, and a failed Create ends the call.
        if (m_DepthHandle)
            return;
        Create();
        if (!m_ColorHandle)
            return;
    }
    // A negative origin is moved to 0 and the extent shrinks by the same amount: x = -10 with
    // width 100 becomes x = 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }

    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    GfxDevice& device = GetGfxDevice();
    device.CopyFramebufferToSurface(m_ColorHandle, m_DepthHandle, x, y, width, height);
    device.GetFrameStats().AddRenderTargetSwitch();
}

void RenderTexture::SetWidth(int width)
{
    // SetActive and GrabPixels take these fields as the size of the surfaces, so a change must
    // wait until Release has dropped them.
    if (IsCreated())
    {
        LogError("Resizing of render texture that is loaded not supported!", __LINE__);
        return;
    }
    m_Width = width;
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

void RenderTexture::SetHeight(int height)
{
    if (IsCreated())
    {
        LogError("Resizing of render texture that is loaded not supported!", __LINE__);
        return;
    }
    m_Height = height;
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

void RenderTexture::SetColorFormat(RenderTextureFormat format)
{
    if (IsCreated())
    {
        LogError("Changing format of render texture that is loaded not supported!", __LINE__);
        return;
    }
    // Resolving now lets GetColorFormat return a concrete format. Without a device the default
    // value stays until AfterLoad or Create can resolve it.
    if (format == kRTFormatDefault && IsGfxDevice())
        format = GetGfxDevice().GetDefaultRenderTextureFormat();
    // Only anisotropy is adjusted here; AfterLoad turns off mip maps and sets clamp for depth
    // formats.
    if (IsDepthRenderTextureFormat(format))
        GetSettings().m_Aniso = 0;
    m_ColorFormat = format;
}

void RenderTexture::SetDepthFormat(int depthFormat)
{
    if (IsCreated())
    {
        LogError("Setting depth of render texture that is loaded not supported!", __LINE__);
        return;
    }
    // Any number is stored as given; Create refuses one outside the known depth formats.
    m_DepthFormat = depthFormat;
}

void RenderTexture::SetCubemap(bool cube)
{
    if (IsCreated())
    {
        LogError("Setting cubemap mode of render texture that is loaded not supported!", __LINE__);
        return;
    }
    // The sides are not compared here: AfterLoad copies the width to the height, and Create
    // refuses a cube whose sides differ.
    m_IsCubemap = cube;
}
