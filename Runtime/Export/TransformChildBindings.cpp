// Bodies of the child-access calls of VeltoEngine.Transform: the count and
// the child by index, which the managed child enumerator walks with. Each is
// an extern "C" symbol that its row of the internal-call table
// (InternalCalls.txt) names. No local here has a destructor, so a raise may
// come straight from the body.

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"

#include <cstdint>

// The body of both "get_childCount" and "GetChildCount".
extern "C" int32_t Transform_CUSTOM_get_childCount(MonoObject* self)
{
    const Transform* transform = ManagedObjectToNative<Transform>(self);
    if (!transform)
        RaiseNullExceptionObject();
    return transform->GetChildrenCount();
}

// The twin of the child at the index, in child-list order. The enumerator
// reads the current child through here, so asking outside a walk (index -1,
// or past the end) reports the same error as a bad index.
extern "C" MonoObject* Transform_CUSTOM_GetChild(MonoObject* self, int32_t index)
{
    const Transform* transform = ManagedObjectToNative<Transform>(self);
    if (!transform)
        RaiseNullExceptionObject();
    if (index < 0 || index >= transform->GetChildrenCount())
        RaiseVeltoException("Transform child out of bounds");
    return ObjectToScriptingObject(transform->GetChild(index));
}
