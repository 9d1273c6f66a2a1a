// Bodies of VeltoEngine.MonoBehaviour: construction and the GUI layout switch.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/MonoBehaviour.h"

// The engine makes every script component (loading, AddComponent) and links it
// to its managed instance before running the constructor: the base
// constructor has nothing left to do.
extern "C" void MonoBehaviour_CUSTOM__ctor(MonoObject* /*self*/)
{
}

extern "C" void MonoBehaviour_CUSTOM_set_useGUILayout(MonoObject* self, ScriptingBool value)
{
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    behaviour->SetUseGUILayout(IsTrue(value));
}
