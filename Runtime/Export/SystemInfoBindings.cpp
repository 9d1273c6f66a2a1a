// Bodies of VeltoEngine.SystemInfo: the host's device facts, which the
// platform layer reads once, and the graphics capability record the device's
// probe filled at start-up.

#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Shaders/GraphicsCaps.h"

extern "C" MonoString* SystemInfo_CUSTOM_get_deviceModel()
{
    return CreateScriptingStringFromStdString(GetDeviceModel());
}

extern "C" MonoString* SystemInfo_CUSTOM_get_deviceName()
{
    return CreateScriptingStringFromStdString(GetDeviceName());
}

// The host's processor, not a phone's: scripts see the machine they run on.
extern "C" MonoString* SystemInfo_CUSTOM_get_processorType()
{
    return CreateScriptingStringFromStdString(GetProcessorType());
}

// Whole megabytes: the record keeps a float.
extern "C" int32_t SystemInfo_CUSTOM_get_graphicsMemorySize()
{
    return static_cast<int32_t>(GetGraphicsCaps().graphicsMemoryMB);
}

extern "C" int32_t SystemInfo_CUSTOM_get_graphicsDeviceID()
{
    return GetGraphicsCaps().gpuDeviceCode;
}

// No driver here reports a fill rate.
extern "C" int32_t SystemInfo_CUSTOM_get_graphicsPixelFillrate()
{
    return -1;
}
