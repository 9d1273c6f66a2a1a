// Body of VeltoEngine.LocalClock: the engine clock, which the managed side
// adds to the local date and time it read once, so that a stepped clock steps
// the scripts' "now" too.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Utilities/Clock.h"

extern "C" double LocalClock_CUSTOM_Internal_GetTimeSinceStartup()
{
    return GetTimeSinceStartup();
}
