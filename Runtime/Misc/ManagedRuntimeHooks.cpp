#include "Runtime/Misc/ManagedRuntimeHooks.h"

namespace
{
ManagedRuntimeHooks gDefaultHooks;
ManagedRuntimeHooks* gHooks = &gDefaultHooks;
}

void SetManagedRuntimeHooks(ManagedRuntimeHooks* hooks)
{
    gHooks = hooks != nullptr ? hooks : &gDefaultHooks;
}

ManagedRuntimeHooks& GetManagedRuntimeHooks()
{
    return *gHooks;
}
