// Bodies of VeltoEngine.Behaviour: the enabled switch.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Export/BindingConventions.h"

namespace
{
Behaviour& Resolved(MonoObject* self)
{
    Behaviour* behaviour = ManagedObjectToNative<Behaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    return *behaviour;
}
} // namespace

extern "C" mono_bool Behaviour_CUSTOM_get_enabled(MonoObject* self)
{
    return Resolved(self).GetEnabled();
}

// Setting the current value changes nothing, so no OnEnable or OnDisable runs.
extern "C" void Behaviour_CUSTOM_set_enabled(MonoObject* self, ScriptingBool value)
{
    Resolved(self).SetEnabled(IsTrue(value));
}
