/*
 * Holds the managed runtime hooks that the level cleanup and the asset collection fetch and call.
 */
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Utilities/InstalledInterface.h"

namespace
{
InstalledInterface<ManagedRuntimeHooks> gHooks;
}

void SetManagedRuntimeHooks(ManagedRuntimeHooks* hooks)
{
    gHooks.Install(hooks);
}

ManagedRuntimeHooks& GetManagedRuntimeHooks()
{
    return gHooks.Get();
}
