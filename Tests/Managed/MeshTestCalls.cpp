// The test-only internal calls of VeltoTesting.MeshTestCalls
// (Tests/Managed/Support/MeshTestCalls.cs): what the mesh, filter and emitter
// script API has no getter for, and an emitter component (scripts have no
// concrete emitter class to add).
// Registered with the runner's other test calls, from the runtime's start hook.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>
#include <string>

namespace
{
// Exposes native mesh, emitter, bone and text mesh state to managed tests, one stateless function
// per question. Apart from InstanceID, each function first converts its managed argument to the
// native object. When that gives nothing, counts and IDs answer -1, yes-or-no questions answer
// false, AddEllipsoidEmitter returns null, and the functions with an out pointer leave it
// untouched. RegisterMeshTestCalls binds the functions to their managed names through a table and
// must run before a script uses them.
MonoObject* AddEllipsoidEmitter(MonoObject* gameObject)
{
    auto* go = ManagedObjectToNative<Velto::GameObject>(gameObject);
    if (!go)
        return nullptr;
    std::string error;
    // The error text stays in this function; the test sees only the returned object.
    Velto::Component* component = AddComponentWithRequirements(*go, CLASS_EllipsoidParticleEmitter, nullptr, &error);
    return ObjectToScriptingObject(component);
}

int32_t ParticleCount(MonoObject* emitter)
{
    auto* native = ManagedObjectToNative<ParticleEmitter>(emitter);
    // A live emitter without particles answers 0, which keeps it distinct from the -1 of a missing
    // one.
    return native ? int32_t(native->GetParticles().size()) : -1;
}

bool IsEmitting(MonoObject* emitter)
{
    auto* native = ManagedObjectToNative<ParticleEmitter>(emitter);
    return native && native->IsEmitting();
}

void LocalVelocity(MonoObject* emitter, Vector3f* out)
{
    // The caller should set the vector beforehand, because without a native emitter its old value
    // remains and nothing else reports the miss.
    if (auto* native = ManagedObjectToNative<ParticleEmitter>(emitter))
        *out = native->GetSettings().localVelocity;
}

void EmitterPosition(MonoObject* emitter, Vector3f* out)
{
    if (auto* native = ManagedObjectToNative<ParticleEmitter>(emitter))
        *out = native->GetEmitterPosition();
}

// Simulates in world space, so the position follows the transform.
void SetWorldSpace(MonoObject* emitter, uint8_t worldSpace)
{
    // Any non-zero byte counts as true, so 2 switches world space on just as 1 does.
    if (auto* native = ManagedObjectToNative<ParticleEmitter>(emitter))
        native->GetSettingsInternal().worldSpace = worldSpace != 0;
}

int32_t CollisionTriangleIndexCount(MonoObject* mesh)
{
    auto* native = ManagedObjectToNative<Mesh>(mesh);
    // This is the length of the index list, not divided by three, so it is not a triangle count.
    return native ? int32_t(native->GetCollisionTriangles().size()) : -1;
}

int32_t SharedMeshID(MonoObject* filter)
{
    auto* native = ManagedObjectToNative<MeshFilter>(filter);
    return native ? native->GetSharedMesh().GetInstanceID() : -1;
}

int32_t InstanceID(MonoObject* object)
{
    // Reads the ID kept in the managed object itself, with no native lookup. The argument must be
    // an engine object, because the field is read through that layout.
    return object ? AsManagedEngineObject(object)->instanceID : 0;
}

// Converts the managed mesh to its native object and back, then compares references. A second
// managed object for the same native mesh would therefore answer false, even with an equal
// instance ID.
bool IsTwinOfItsNative(MonoObject* mesh)
{
    auto* native = ManagedObjectToNative<Mesh>(mesh);
    return native && ObjectToScriptingObject(native) == mesh;
}

// The renderer's bone list, which scripts can only set: its length, and the
// instance ID stored at an index (-1 past the end).
int32_t BoneCount(MonoObject* renderer)
{
    auto* native = ManagedObjectToNative<SkinnedMeshRenderer>(renderer);
    return native ? int32_t(native->GetBones().size()) : -1;
}

int32_t BoneID(MonoObject* renderer, int32_t index)
{
    auto* native = ManagedObjectToNative<SkinnedMeshRenderer>(renderer);
    // The null test comes first because the size is read from the native renderer, and the sign
    // test precedes the cast to an unsigned type. With 3 bones, indices 0 to 2 pass, while -1 and
    // 3 both answer -1.
    if (!native || index < 0 || size_t(index) >= native->GetBones().size())
        return -1;
    return native->GetBones()[size_t(index)].GetInstanceID();
}

// The text mesh's rebuilds so far, and the vertex count of its mesh.
int32_t TextMeshRebuildCount(MonoObject* textMesh)
{
    auto* native = ManagedObjectToNative<TextMesh>(textMesh);
    return native ? native->GetRebuildCount() : -1;
}

int32_t TextMeshVertexCount(MonoObject* textMesh)
{
    auto* native = ManagedObjectToNative<TextMesh>(textMesh);
    // A missing text mesh and a text mesh that has no mesh both end as -1; a mesh that exists but
    // is empty answers 0.
    Mesh* mesh = native ? native->GetMesh() : nullptr;
    return mesh ? int32_t(mesh->GetVertexCount()) : -1;
}

struct MeshTestCall
{
    const char* name;
    // Type-erased, so the compiler cannot check a function against its managed declaration; change
    // both together.
    const void* body;
};

// The managed name must be a string literal, since it is joined to the class prefix at compile
// time: "BoneID" gives "VeltoTesting.MeshTestCalls::BoneID". It is given apart from the function,
// so the two names may differ.
#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.MeshTestCalls::" managedName, reinterpret_cast<const void*>(&body)                               \
    }
// A new function needs a row here as well, or scripts cannot reach it.
const MeshTestCall kMeshTestCalls[] = {
    VELTO_TEST_CALL("AddEllipsoidEmitter", AddEllipsoidEmitter),
    VELTO_TEST_CALL("ParticleCount", ParticleCount),
    VELTO_TEST_CALL("IsEmitting", IsEmitting),
    VELTO_TEST_CALL("LocalVelocity", LocalVelocity),
    VELTO_TEST_CALL("EmitterPosition", EmitterPosition),
    VELTO_TEST_CALL("SetWorldSpace", SetWorldSpace),
    VELTO_TEST_CALL("CollisionTriangleIndexCount", CollisionTriangleIndexCount),
    VELTO_TEST_CALL("SharedMeshID", SharedMeshID),
    VELTO_TEST_CALL("InstanceID", InstanceID),
    VELTO_TEST_CALL("IsTwinOfItsNative", IsTwinOfItsNative),
    VELTO_TEST_CALL("BoneCount", BoneCount),
    VELTO_TEST_CALL("BoneID", BoneID),
    VELTO_TEST_CALL("TextMeshRebuildCount", TextMeshRebuildCount),
    VELTO_TEST_CALL("TextMeshVertexCount", TextMeshVertexCount),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterMeshTestCalls()
{
    for (const MeshTestCall& call : kMeshTestCalls)
        mono_add_internal_call(call.name, call.body);
}
