#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Set once at start-up on the main thread and read from the main thread (and
// from the loading thread only for CreateTextureID, long after start-up).
GfxDevice* g_CurrentDevice = nullptr;
GfxDevice* g_OwnedDevice = nullptr;
PlatformGfxDeviceFactory g_PlatformFactory = nullptr;
} // namespace

GfxDevice::GfxDevice()
{
    InstallBuiltinShaderParamNames();
    m_Stats.ResetFrameStats();
}

GfxDevice::~GfxDevice() = default;

void GfxDevice::SetRenderTarget(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face, uint32_t)
{
    SetRenderTargets(color, depth, face);
}

bool GfxDevice::IsRenderTargetSizeSupported(int width, int height, RenderTextureFormat, DepthBufferFormat) const
{
    const int maxSize = GetGraphicsCaps().maxRenderTextureSize;
    return width <= maxSize && height <= maxSize;
}

void GfxDevice::SetSurfaceFlags(RenderSurfaceHandle, uint32_t)
{
}

uint32_t GfxDevice::GetSurfaceFlags(RenderSurfaceHandle) const
{
    return 0;
}

TextureID GfxDevice::CreateTextureID()
{
    return m_TextureIDCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void GfxDevice::ReloadResources()
{
    RunGfxResourceReloadHook(kGfxResourceVertexBuffers);
    ReloadGfxResources(kGfxReloadAll);
    ResetCachedState();
}

RenderTextureFormat GfxDevice::GetDefaultRenderTextureFormat() const
{
    return kRTFormatARGB32;
}

GfxDevice& GetGfxDevice()
{
    AssertMsg(g_CurrentDevice, "GetGfxDevice called while no graphics device exists");
    return *g_CurrentDevice;
}

bool IsGfxDevice()
{
    return g_CurrentDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    g_CurrentDevice = device;
}

void SetPlatformGfxDeviceFactory(PlatformGfxDeviceFactory factory)
{
    g_PlatformFactory = factory;
}

bool InitializeGfxDevice()
{
    GfxDevice* device = g_PlatformFactory ? g_PlatformFactory() : nullptr;
    if (!device)
        return false;
    g_OwnedDevice = device;
    SetGfxDevice(device);
    return true;
}

void DestroyGfxDevice()
{
    if (g_CurrentDevice == g_OwnedDevice)
        g_CurrentDevice = nullptr;
    delete g_OwnedDevice;
    g_OwnedDevice = nullptr;
}
