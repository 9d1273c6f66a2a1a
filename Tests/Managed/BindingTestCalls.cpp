// Test-only internal calls for the engine bindings' tests
// (Tests/Managed/Support/BindingTestCalls.cs):
// - VeltoTesting.BindingTestCalls: objects made natively, so the binding
//   under test makes their twins; states scripts cannot reach (a name that
//   is not UTF-8, a tag number without a name, a component on no game
//   object, parenting).
// - VeltoEngine.BindingProbe: calls of the real shapes (self and a value by
//   reference in, a value type out by value), registered through the same
//   generated registration as the engine's (BindingProbeCalls.txt).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <string>
#include <vector>

// Generated from Tests/Managed/BindingProbeCalls.txt.
void RegisterBindingProbeCalls();

namespace
{
using Velto::Component;
using Velto::GameObject;

// ---- Objects made natively, without twins

GameObject* MakeGameObject(const std::string& name)
{
    const char* const components[] = {"Transform", nullptr};
    return CreateGameObjectWithComponents(name.c_str(), components);
}

MonoArray* ToIntArray(const std::vector<int32_t>& values)
{
    return CreateScriptingArrayFromBuffer(values.data(), static_cast<int32_t>(values.size()), mono_get_int32_class());
}

// count active game objects with a Transform named prefix + their instance
// identifier, tagged when the tag name is not empty; their identifiers.
MonoArray* MakeGameObjects(MonoString* prefix, int32_t count, MonoString* tagName)
{
    const std::string text = ScriptingStringToStdString(prefix);
    const std::string tag = ScriptingStringToStdString(tagName);
    const int32_t tagID = tag.empty() ? 0 : TagNameToID(tag);
    std::vector<int32_t> made;
    for (int32_t i = 0; i < count; ++i)
    {
        GameObject* gameObject = MakeGameObject(text);
        gameObject->SetName((text + std::to_string(gameObject->GetInstanceID())).c_str());
        if (tagID > 0)
            gameObject->SetTag(static_cast<uint16_t>(tagID));
        made.push_back(gameObject->GetInstanceID());
    }
    return ToIntArray(made);
}

// count components of the class added to the game object; their identifiers.
MonoArray* AddComponents(MonoObject* gameObject, MonoString* className, int32_t count)
{
    std::vector<int32_t> made;
    GameObject* holder = ManagedObjectToNative<GameObject>(gameObject);
    const std::string name = ScriptingStringToStdString(className);
    for (int32_t i = 0; holder && i < count; ++i)
    {
        if (Component* component = AddComponentByName(*holder, name.c_str(), nullptr))
            made.push_back(component->GetInstanceID());
    }
    return ToIntArray(made);
}

// A Transform that belongs to no game object, and its twin.
MonoObject* MakeDetachedTransform()
{
    Object* transform = Object::CreateByClassID(CLASS_Transform, 0, &GetDefaultAllocator(), kCreateObjectDefault);
    transform->ResetToDefaults();
    return ObjectToScriptingObject(transform);
}

void SetNameBytes(MonoObject* object, MonoArray* bytes)
{
    Object* native = ManagedObjectToNative(object);
    if (!native)
        return;
    const int32_t length = GetScriptingArrayLengthOrZero(bytes);
    std::string name(length > 0 ? mono_array_addr(bytes, char, 0) : "", static_cast<size_t>(length));
    native->SetName(name.c_str());
}

void SetTagNumber(MonoObject* gameObject, int32_t tag)
{
    if (GameObject* native = ManagedObjectToNative<GameObject>(gameObject))
        native->SetTag(static_cast<uint16_t>(tag));
}

// The child's Transform goes under the father's, keeping its world place.
void AttachChild(MonoObject* child, MonoObject* father)
{
    GameObject* childObject = ManagedObjectToNative<GameObject>(child);
    GameObject* fatherObject = ManagedObjectToNative<GameObject>(father);
    Transform* childTransform = childObject ? childObject->QueryComponent<Transform>() : nullptr;
    Transform* fatherTransform = fatherObject ? fatherObject->QueryComponent<Transform>() : nullptr;
    if (childTransform)
        childTransform->SetParent(fatherTransform, kWorldPositionStays);
}

struct BindingTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_BINDING_TEST_CALL(managedName, body)                                                                     \
    {                                                                                                                  \
        "VeltoTesting.BindingTestCalls::" managedName, reinterpret_cast<const void*>(&body)                            \
    }
const BindingTestCall kBindingTestCalls[] = {
    VELTO_BINDING_TEST_CALL("MakeGameObjects", MakeGameObjects),
    VELTO_BINDING_TEST_CALL("AddComponents", AddComponents),
    VELTO_BINDING_TEST_CALL("MakeDetachedTransform", MakeDetachedTransform),
    VELTO_BINDING_TEST_CALL("SetNameBytes", SetNameBytes),
    VELTO_BINDING_TEST_CALL("SetTagNumber", SetTagNumber),
    VELTO_BINDING_TEST_CALL("AttachChild", AttachChild),
};
#undef VELTO_BINDING_TEST_CALL

// ---- Results of the probes: each mixes self's identifier with v, so a
// shifted argument or a result read from the wrong place shows.

struct RayRecord
{
    Vector3f origin;
    Vector3f direction;
};

struct MatrixRecord
{
    float m[16];
};

float IdentifierOf(MonoObject* self)
{
    const Object* object = ManagedObjectToNative(self);
    return object ? static_cast<float>(object->GetInstanceID()) : 0.0f;
}
} // namespace

// Origin v; direction (identifier, v.x + v.y, -v.z).
extern "C" RayRecord BindingProbe_RayOf(MonoObject* self, const Vector3f* v)
{
    return {*v, Vector3f(IdentifierOf(self), v->x + v->y, -v->z)};
}

// (v.z, v.y, v.x + identifier).
extern "C" Vector3f BindingProbe_Vector3Of(MonoObject* self, const Vector3f* v)
{
    return Vector3f(v->z, v->y, v->x + IdentifierOf(self));
}

// (v.x, v.y, v.z, identifier).
extern "C" Quaternionf BindingProbe_QuaternionOf(MonoObject* self, const Vector3f* v)
{
    return Quaternionf(v->x, v->y, v->z, IdentifierOf(self));
}

// Element i is v.x + i, except the last three: v.y, v.z and the identifier.
extern "C" MatrixRecord BindingProbe_MatrixOf(MonoObject* self, const Vector3f* v)
{
    MatrixRecord result;
    for (int i = 0; i < 13; ++i)
        result.m[i] = v->x + static_cast<float>(i);
    result.m[13] = v->y;
    result.m[14] = v->z;
    result.m[15] = IdentifierOf(self);
    return result;
}

void RegisterBindingTestCalls()
{
    for (const BindingTestCall& call : kBindingTestCalls)
        mono_add_internal_call(call.name, call.body);
    RegisterBindingProbeCalls();
}
