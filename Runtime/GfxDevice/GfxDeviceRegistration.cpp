#include "Runtime/GfxDevice/GfxDeviceRegistration.h"

#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/VBO.h"

void RegisterGfxDeviceClasses()
{
    RegisterCoreClasses();
    // The vertex-buffer list is this library's: a device reset re-creates
    // every buffer in it before textures and shaders are reloaded.
    SetGfxResourceReloadHook(kGfxResourceVertexBuffers, &ResetAllVBOs);
}
