// The test-only internal calls of VeltoTesting.ObjectBaseTestCalls
// (Tests/Managed/Support/ObjectBaseTestCalls.cs), for the tests of the managed
// engine object base: what scripts cannot do yet or must never do. Registered
// with the runner's other test calls, from the runtime's start hook.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// Re-parents keeping the world values; a null parent makes a root. False when
// either transform is missing or the move would make a cycle.
mono_bool SetParent(MonoObject* child, MonoObject* parent)
{
    Transform* childTransform = ManagedObjectToNative<Transform>(child);
    Transform* parentTransform = ManagedObjectToNative<Transform>(parent);
    if (!childTransform || (parent && !parentTransform))
        return false;
    return childTransform->SetParent(parentTransform, kWorldPositionStays);
}

// A game object with no component at all, not even a Transform: scripts can
// only make game objects that have one.
MonoObject* MakeGameObjectWithoutTransform(MonoString* name)
{
    const char* const noComponents[] = {nullptr};
    Velto::GameObject* gameObject =
        CreateGameObjectWithComponents(ScriptingStringToStdString(name).c_str(), noComponents);
    return ObjectToScriptingObject(gameObject);
}

struct ObjectBaseTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.ObjectBaseTestCalls::" managedName, reinterpret_cast<const void*>(&body)                         \
    }
const ObjectBaseTestCall kObjectBaseTestCalls[] = {
    VELTO_TEST_CALL("SetParent", SetParent),
    VELTO_TEST_CALL("MakeGameObjectWithoutTransform", MakeGameObjectWithoutTransform),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterObjectBaseTestCalls()
{
    for (const ObjectBaseTestCall& call : kObjectBaseTestCalls)
        mono_add_internal_call(call.name, call.body);
}
