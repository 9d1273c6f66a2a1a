/*
 * Forwards the engine's shutdown request to the device's own destroy function.
 */
#include "PlatformDependent/Linux/HeadlessScreen.h"

#include "Runtime/GfxDevice/GfxDevice.h"

void DestroyPlatformGfxDevice()
{
    DestroyGfxDevice();
}
