#include "Classes/RegisterMonoModules.h"

#include "Runtime/Misc/PlayerStartup.h"

#include <cstdio>

namespace
{
// The managed modules of the build, in registration order. Under the JIT the
// runtime loads them from the assembly folder itself.
const char* const kManagedModules[] = {"Assembly-CSharp-firstpass", "Assembly-CSharp", "System.Core", "VeltoEngine",
                                       "mscorlib"};
} // namespace

void RegisterManagedModules()
{
    SetGyroscopeWanted(true);
    std::printf("-> registered mono modules %p\n", static_cast<const void*>(kManagedModules));
}
