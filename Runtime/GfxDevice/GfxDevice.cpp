/*
 * Keeps the pointer to the current graphics device, makes and destroys the engine's own device,
 * and supplies the device operations that need no particular API. InitializeGfxDevice gets a
 * device from the installed factory and hands it to SetGfxDevice, which publishes it and then
 * tells the registered callbacks. The factory must therefore be installed first, and callbacks
 * added after a device became current are not called for it.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{
// Set once at start-up on the main thread and read from the main thread (and
// from the loading thread only for CreateTextureID, long after start-up).
GfxDevice* gCurrentDevice = nullptr;
// The device to delete at shutdown, kept apart from the current one because SetGfxDevice takes no
// ownership.
GfxDevice* gOwnedDevice = nullptr;
PlatformGfxDeviceFactory gPlatformFactory = nullptr;
std::atomic<uint32_t> gDevicesMade{0};
std::vector<GfxDeviceMadeCurrentCallback> gMadeCurrentCallbacks;
} // namespace

GfxDevice::GfxDevice() : m_CreationNumber(++gDevicesMade)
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
    // The limit is inclusive and the formats play no part: with a maximum of 2048, 2048 x 2048
    // passes and 2049 x 16 fails.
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
    // fetch_add returns the value before the addition, so the counter's 0 yields identifier 1, and
    // two threads cannot get the same one.
    return m_TextureIDCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void GfxDevice::ReloadResources()
{
    RunGfxResourceReloadHook(kGfxResourceVertexBuffers);
    ReloadGfxResources(kGfxReloadAll);
    // Last, because the reloads before it may change API state behind the cache.
    ResetCachedState();
}

RenderTextureFormat GfxDevice::GetDefaultRenderTextureFormat() const
{
    return kRTFormatARGB32;
}

GfxDevice& GetGfxDevice()
{
    AssertMsg(gCurrentDevice, "GetGfxDevice called while no graphics device exists");
    return *gCurrentDevice;
}

bool IsGfxDevice()
{
    return gCurrentDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    GfxDevice* previous = gCurrentDevice;
    // Published before the callbacks run, so that GetGfxDevice inside one already answers the new
    // device.
    gCurrentDevice = device;
    if (!device || device == previous)
        return;
    // A callback may add or remove callbacks: walk a copy.
    const std::vector<GfxDeviceMadeCurrentCallback> callbacks = gMadeCurrentCallbacks;
    // If a callback makes another device current, the nested call has notified for that one, and
    // the rest of this walk is skipped.
    for (GfxDeviceMadeCurrentCallback callback : callbacks)
        if (gCurrentDevice == device)
            callback(*device);
}

void AddGfxDeviceMadeCurrentCallback(GfxDeviceMadeCurrentCallback callback)
{
    if (std::find(gMadeCurrentCallbacks.begin(), gMadeCurrentCallbacks.end(), callback) == gMadeCurrentCallbacks.end())
        gMadeCurrentCallbacks.push_back(callback);
}

void RemoveGfxDeviceMadeCurrentCallback(GfxDeviceMadeCurrentCallback callback)
{
    std::erase(gMadeCurrentCallbacks, callback);
}

void SetPlatformGfxDeviceFactory(PlatformGfxDeviceFactory factory)
{
    gPlatformFactory = factory;
}

bool InitializeGfxDevice()
{
    GfxDevice* device = gPlatformFactory ? gPlatformFactory() : nullptr;
    if (!device)
        return false;
    gOwnedDevice = device;
    SetGfxDevice(device);
    return true;
}

void DestroyGfxDevice()
{
    // A current device that came from elsewhere stays current. The pointer is cleared before the
    // delete, so IsGfxDevice is false while the destructor runs.
    if (gCurrentDevice == gOwnedDevice)
        gCurrentDevice = nullptr;
    delete gOwnedDevice;
    gOwnedDevice = nullptr;
}
