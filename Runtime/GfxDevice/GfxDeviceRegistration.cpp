#include "Runtime/GfxDevice/GfxDeviceRegistration.h"

#include "Runtime/BaseClasses/CoreRegistration.h"

void RegisterGfxDeviceClasses()
{
    RegisterCoreClasses();
}
