// Bodies of VeltoEngine.Rigidbody, Collider, BoxCollider, SphereCollider,
// CapsuleCollider, MeshCollider, Joint, HingeJoint, CharacterJoint, Physics
// and RaycastHit, and the managed Collision a collision message hands to a
// script. They live with the physics components (the physics library).
//
// Value types cross by pointer: the managed Vector3, JointSpring and
// SoftJointLimit have the field order and widths of the native records.
// References stored into managed memory (a Collision's fields, each
// ContactPoint's colliders) go through the collector's write barriers, and a
// native pointer never sits in a reference slot: the collector moves objects
// and may run at any allocation.

#include "Runtime/Export/PhysicsBindings.h"

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
static_assert(sizeof(Vector3f) == 12);
static_assert(sizeof(JointSpring) == 12 && sizeof(SoftJointLimit) == 16);
static_assert(sizeof(Ray) == 24 && sizeof(Vector2f) == 8);

// The managed RaycastHit holds the native record's value fields in the same
// order and widths, then the collider's twin where the native record holds a
// pointer.
constexpr size_t kHitValueBytes = offsetof(RaycastHit, collider);
static_assert(kHitValueBytes == 40);

// Directions this short give no ray.
constexpr float kRayDirectionEpsilon = 1e-5f;

// Owns no engine string, vector or lock: it may raise itself.
template <class T>
T& ResolvedSelf(MonoObject* self)
{
    T* object = ManagedObjectToNative<T>(self);
    if (!object)
        RaiseNullExceptionObject();
    return *object;
}

// The instance identifier a managed engine object carries; 0 for null. The
// object is not resolved: it may be dead.
int32_t ManagedInstanceIDOf(MonoObject* managed)
{
    return managed ? AsManagedEngineObject(managed)->instanceID : 0;
}

// Where the runtime put a field: from the start of the object for a class,
// from the start of the value for a value type. -1 when it is missing.
int32_t FieldOffset(MonoClass* klass, const char* name, bool inValue)
{
    MonoClassField* field = klass ? mono_class_get_field_from_name(klass, name) : nullptr;
    if (!field)
        return -1;
    const auto offset = int32_t(mono_field_get_offset(field));
    return inValue ? offset - int32_t(sizeof(MonoObject)) : offset;
}

// The Collision and ContactPoint fields the conversion fills, looked up once.
struct CollisionLayout
{
    bool valid = false;
    int32_t relativeVelocity = -1;
    int32_t rigidbody = -1;
    int32_t collider = -1;
    int32_t contacts = -1;
    int32_t pointPoint = -1;
    int32_t pointNormal = -1;
    int32_t pointThis = -1;
    int32_t pointOther = -1;
    int32_t pointSize = 0;
};

const CollisionLayout& LayoutOf(MonoClass* collision, MonoClass* contactPoint)
{
    static const CollisionLayout layout = [collision, contactPoint] {
        CollisionLayout found;
        found.relativeVelocity = FieldOffset(collision, "m_RelativeVelocity", false);
        found.rigidbody = FieldOffset(collision, "m_Rigidbody", false);
        found.collider = FieldOffset(collision, "m_Collider", false);
        found.contacts = FieldOffset(collision, "m_Contacts", false);
        found.pointPoint = FieldOffset(contactPoint, "m_Point", true);
        found.pointNormal = FieldOffset(contactPoint, "m_Normal", true);
        found.pointThis = FieldOffset(contactPoint, "m_ThisCollider", true);
        found.pointOther = FieldOffset(contactPoint, "m_OtherCollider", true);
        found.pointSize = int32_t(mono_class_array_element_size(contactPoint));
        found.valid = found.relativeVelocity >= 0 && found.rigidbody >= 0 && found.collider >= 0 &&
                      found.contacts >= 0 && found.pointPoint >= 0 && found.pointNormal >= 0 && found.pointThis >= 0 &&
                      found.pointOther >= 0 && found.pointSize > 0;
        return found;
    }();
    return layout;
}

// A reference stored into a field or an array element of a managed object
// that may live in the old generation.
void StoreReference(void* slot, MonoObject* value)
{
    mono_gc_wbarrier_generic_store(slot, value);
}

// Where the managed RaycastHit keeps its collider, and its size in an array;
// invalid (and every query refused) when the managed value type does not
// have the native record's layout.
struct HitLayout
{
    bool valid = false;
    int32_t collider = -1;
    int32_t elementSize = 0;
};

const HitLayout& ManagedHitLayout()
{
    static const HitLayout layout = [] {
        HitLayout found;
        MonoClass* hitClass = GetMonoManager().GetCommonClasses().raycastHit;
        if (!hitClass)
            return found;
        found.collider = FieldOffset(hitClass, "m_Collider", true);
        found.elementSize = int32_t(mono_class_array_element_size(hitClass));
        found.valid = found.collider == int32_t(kHitValueBytes) && found.elementSize == int32_t(sizeof(RaycastHit)) &&
                      FieldOffset(hitClass, "m_UV", true) == int32_t(offsetof(RaycastHit, barycentricCoordinate));
        return found;
    }();
    return layout;
}

// Fills a managed RaycastHit (on a stack or inside a managed object): the
// value fields copied, the collider's twin stored through the barrier. The
// twin is made by the caller first: making it may run the collector.
void WriteManagedHit(void* managedHit, const RaycastHit& hit, MonoObject* colliderTwin)
{
    auto* bytes = static_cast<char*>(managedHit);
    std::memcpy(bytes, &hit, kHitValueBytes);
    StoreReference(bytes + ManagedHitLayout().collider, colliderTwin);
}

void ClearManagedHitCollider(void* managedHit)
{
    StoreReference(static_cast<char*>(managedHit) + ManagedHitLayout().collider, nullptr);
}

// The ray of a script's origin and direction, the direction made unit
// length; false for a direction too short to give one.
bool ScriptRay(const Vector3f& origin, const Vector3f& direction, Ray& ray)
{
    const float length = Magnitude(direction);
    if (!(length > kRayDirectionEpsilon))
        return false;
    ray = Ray(origin, direction / length);
    return true;
}

MonoArray* NewHitArray(size_t count)
{
    return mono_array_new(mono_domain_get(), GetMonoManager().GetCommonClasses().raycastHit, count);
}

} // namespace

MonoObject* CollisionToScriptingObject(const CollisionRecord& record)
{
    const CommonScriptingClasses& classes = GetMonoManager().GetCommonClasses();
    if (!classes.collision || !classes.contactPoint)
        return nullptr;
    const CollisionLayout& layout = LayoutOf(classes.collision, classes.contactPoint);
    if (!layout.valid)
        return nullptr;

    // The flag names the receiving side: set, side B receives and the
    // collision shows side A; clear, the other way round.
    const bool flipped = record.flipped != 0;
    Rigidbody* const otherBody = flipped ? record.bodyA : record.bodyB;
    Collider* const otherCollider = flipped ? record.colliderA : record.colliderB;
    const Vector3f relativeVelocity = flipped ? record.relativeVelocity : -record.relativeVelocity;

    // Locals of managed objects are seen (and pinned) by the collector's
    // scan of this stack, so twins made below cannot move them.
    MonoDomain* domain = mono_domain_get();
    MonoObject* collision = mono_object_new(domain, classes.collision);
    auto* base = reinterpret_cast<char*>(collision);
    std::memcpy(base + layout.relativeVelocity, &relativeVelocity, sizeof(Vector3f));
    StoreReference(base + layout.rigidbody, ObjectToScriptingObject(otherBody));
    StoreReference(base + layout.collider, ObjectToScriptingObject(otherCollider));

    MonoArray* contacts = mono_array_new(domain, classes.contactPoint, record.contacts.size());
    StoreReference(base + layout.contacts, reinterpret_cast<MonoObject*>(contacts));
    for (size_t i = 0; i < record.contacts.size(); ++i)
    {
        const ContactPointRecord& contact = record.contacts[i];
        const Vector3f normal = flipped ? -contact.normal : contact.normal;
        Collider* const thisSide = flipped ? contact.colliderB : contact.colliderA;
        Collider* const otherSide = flipped ? contact.colliderA : contact.colliderB;
        // Twins first: making one may run the collector, after which the
        // element's address is taken afresh.
        MonoObject* thisTwin = ObjectToScriptingObject(thisSide);
        MonoObject* otherTwin = ObjectToScriptingObject(otherSide);
        char* element = mono_array_addr_with_size(contacts, layout.pointSize, i);
        std::memcpy(element + layout.pointPoint, &contact.point, sizeof(Vector3f));
        std::memcpy(element + layout.pointNormal, &normal, sizeof(Vector3f));
        StoreReference(element + layout.pointThis, thisTwin);
        StoreReference(element + layout.pointOther, otherTwin);
    }
    return collision;
}

// ---- Rigidbody

extern "C" void Rigidbody_CUSTOM_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<Rigidbody>(self).GetVelocity();
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Rigidbody>(self).SetVelocity(*value);
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_get_angularVelocity(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<Rigidbody>(self).GetAngularVelocity();
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_set_angularVelocity(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Rigidbody>(self).SetAngularVelocity(*value);
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_get_centerOfMass(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<Rigidbody>(self).GetCenterOfMass();
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_set_centerOfMass(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Rigidbody>(self).SetCenterOfMass(*value);
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_set_inertiaTensor(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Rigidbody>(self).SetInertiaTensor(*value);
}

extern "C" void Rigidbody_CUSTOM_set_drag(MonoObject* self, float value)
{
    ResolvedSelf<Rigidbody>(self).SetDrag(value);
}

extern "C" void Rigidbody_CUSTOM_set_angularDrag(MonoObject* self, float value)
{
    ResolvedSelf<Rigidbody>(self).SetAngularDrag(value);
}

extern "C" void Rigidbody_CUSTOM_set_maxAngularVelocity(MonoObject* self, float value)
{
    ResolvedSelf<Rigidbody>(self).SetMaxAngularVelocity(value);
}

extern "C" void Rigidbody_CUSTOM_set_constraints(MonoObject* self, int32_t value)
{
    ResolvedSelf<Rigidbody>(self).SetConstraints(value);
}

extern "C" void Rigidbody_CUSTOM_set_freezeRotation(MonoObject* self, ScriptingBool value)
{
    ResolvedSelf<Rigidbody>(self).SetFreezeRotation(IsTrue(value));
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_CALL_AddForce(MonoObject* self, const Vector3f* force, int32_t mode)
{
    ResolvedSelf<Rigidbody>(self).AddForce(*force, mode);
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_CALL_AddTorque(MonoObject* self, const Vector3f* torque, int32_t mode)
{
    ResolvedSelf<Rigidbody>(self).AddTorque(*torque, mode);
}

extern "C" void Rigidbody_CUSTOM_INTERNAL_CALL_Sleep(MonoObject* self)
{
    ResolvedSelf<Rigidbody>(self).Sleep();
}

// ---- Collider

extern "C" ScriptingBool Collider_CUSTOM_get_isTrigger(MonoObject* self)
{
    return ResolvedSelf<Collider>(self).GetIsTrigger() ? 1 : 0;
}

extern "C" void Collider_CUSTOM_set_isTrigger(MonoObject* self, ScriptingBool value)
{
    ResolvedSelf<Collider>(self).SetIsTrigger(IsTrue(value));
}

extern "C" void Collider_CUSTOM_set_material(MonoObject* self, MonoObject* value)
{
    Collider& collider = ResolvedSelf<Collider>(self);
    collider.SetMaterial(PPtr<PhysicMaterial>(ManagedInstanceIDOf(value)));
}

extern "C" MonoObject* Collider_CUSTOM_get_attachedRigidbody(MonoObject* self)
{
    return ObjectToScriptingObject(ResolvedSelf<Collider>(self).GetRigidbody());
}

extern "C" ScriptingBool Collider_CUSTOM_INTERNAL_CALL_Internal_Raycast(MonoObject* col, const Ray* ray, void* hitInfo,
                                                                        float distance)
{
    if (!ManagedHitLayout().valid)
        return 0;
    ClearManagedHitCollider(hitInfo);
    const Collider& collider = ResolvedSelf<Collider>(col);
    RaycastHit hit;
    if (!collider.Raycast(*ray, distance, hit))
        return 0;
    // The hit names the reference the script passed.
    WriteManagedHit(hitInfo, hit, col);
    return 1;
}

// ---- BoxCollider

extern "C" void BoxCollider_CUSTOM_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<BoxCollider>(self).GetCenter();
}

extern "C" void BoxCollider_CUSTOM_INTERNAL_set_center(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<BoxCollider>(self).SetCenter(*value);
}

extern "C" void BoxCollider_CUSTOM_INTERNAL_get_size(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<BoxCollider>(self).GetSize();
}

extern "C" void BoxCollider_CUSTOM_INTERNAL_set_size(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<BoxCollider>(self).SetSize(*value);
}

// ---- SphereCollider

extern "C" void SphereCollider_CUSTOM_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<SphereCollider>(self).GetCenter();
}

extern "C" void SphereCollider_CUSTOM_INTERNAL_set_center(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<SphereCollider>(self).SetCenter(*value);
}

extern "C" float SphereCollider_CUSTOM_get_radius(MonoObject* self)
{
    return ResolvedSelf<SphereCollider>(self).GetRadius();
}

extern "C" void SphereCollider_CUSTOM_set_radius(MonoObject* self, float value)
{
    ResolvedSelf<SphereCollider>(self).SetRadius(value);
}

// ---- CapsuleCollider

extern "C" void CapsuleCollider_CUSTOM_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = ResolvedSelf<CapsuleCollider>(self).GetCenter();
}

extern "C" void CapsuleCollider_CUSTOM_INTERNAL_set_center(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<CapsuleCollider>(self).SetCenter(*value);
}

extern "C" float CapsuleCollider_CUSTOM_get_radius(MonoObject* self)
{
    return ResolvedSelf<CapsuleCollider>(self).GetRadius();
}

extern "C" void CapsuleCollider_CUSTOM_set_radius(MonoObject* self, float value)
{
    ResolvedSelf<CapsuleCollider>(self).SetRadius(value);
}

extern "C" float CapsuleCollider_CUSTOM_get_height(MonoObject* self)
{
    return ResolvedSelf<CapsuleCollider>(self).GetHeight();
}

extern "C" void CapsuleCollider_CUSTOM_set_height(MonoObject* self, float value)
{
    ResolvedSelf<CapsuleCollider>(self).SetHeight(value);
}

extern "C" int32_t CapsuleCollider_CUSTOM_get_direction(MonoObject* self)
{
    return ResolvedSelf<CapsuleCollider>(self).GetDirection();
}

extern "C" void CapsuleCollider_CUSTOM_set_direction(MonoObject* self, int32_t value)
{
    ResolvedSelf<CapsuleCollider>(self).SetDirection(value);
}

// ---- MeshCollider

extern "C" ScriptingBool MeshCollider_CUSTOM_get_convex(MonoObject* self)
{
    return ResolvedSelf<MeshCollider>(self).GetConvex() ? 1 : 0;
}

extern "C" void MeshCollider_CUSTOM_set_convex(MonoObject* self, ScriptingBool value)
{
    ResolvedSelf<MeshCollider>(self).SetConvex(IsTrue(value));
}

extern "C" ScriptingBool MeshCollider_CUSTOM_get_smoothSphereCollisions(MonoObject* self)
{
    return ResolvedSelf<MeshCollider>(self).GetSmoothSphereCollisions() ? 1 : 0;
}

extern "C" void MeshCollider_CUSTOM_set_smoothSphereCollisions(MonoObject* self, ScriptingBool value)
{
    ResolvedSelf<MeshCollider>(self).SetSmoothSphereCollisions(IsTrue(value));
}

extern "C" MonoObject* MeshCollider_CUSTOM_get_sharedMesh(MonoObject* self)
{
    // PPtr::Get may load the mesh.
    Mesh* mesh = ResolvedSelf<MeshCollider>(self).GetSharedMesh().Get();
    return ObjectToScriptingObject(mesh);
}

extern "C" void MeshCollider_CUSTOM_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    MeshCollider& collider = ResolvedSelf<MeshCollider>(self);
    collider.SetSharedMesh(PPtr<Mesh>(ManagedInstanceIDOf(value)));
}

// ---- Joint, HingeJoint, CharacterJoint

extern "C" MonoObject* Joint_CUSTOM_get_connectedBody(MonoObject* self)
{
    return ObjectToScriptingObject(ResolvedSelf<Velto::Joint>(self).GetConnectedBody());
}

extern "C" void Joint_CUSTOM_set_connectedBody(MonoObject* self, MonoObject* value)
{
    Velto::Joint& joint = ResolvedSelf<Velto::Joint>(self);
    joint.SetConnectedBody(PPtr<Rigidbody>(ManagedInstanceIDOf(value)));
}

extern "C" void Joint_CUSTOM_INTERNAL_set_anchor(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Velto::Joint>(self).SetAnchor(*value);
}

extern "C" void Joint_CUSTOM_INTERNAL_set_axis(MonoObject* self, const Vector3f* value)
{
    ResolvedSelf<Velto::Joint>(self).SetAxis(*value);
}

extern "C" void HingeJoint_CUSTOM_INTERNAL_get_spring(MonoObject* self, JointSpring* value)
{
    *value = ResolvedSelf<Velto::HingeJoint>(self).GetSpring();
}

extern "C" void HingeJoint_CUSTOM_INTERNAL_set_spring(MonoObject* self, const JointSpring* value)
{
    ResolvedSelf<Velto::HingeJoint>(self).SetSpring(*value);
}

extern "C" void CharacterJoint_CUSTOM_INTERNAL_get_lowTwistLimit(MonoObject* self, SoftJointLimit* value)
{
    *value = ResolvedSelf<Velto::CharacterJoint>(self).GetLowTwistLimit();
}

extern "C" void CharacterJoint_CUSTOM_INTERNAL_set_lowTwistLimit(MonoObject* self, const SoftJointLimit* value)
{
    ResolvedSelf<Velto::CharacterJoint>(self).SetLowTwistLimit(*value);
}

extern "C" void CharacterJoint_CUSTOM_INTERNAL_set_highTwistLimit(MonoObject* self, const SoftJointLimit* value)
{
    ResolvedSelf<Velto::CharacterJoint>(self).SetHighTwistLimit(*value);
}

extern "C" void CharacterJoint_CUSTOM_INTERNAL_set_swing1Limit(MonoObject* self, const SoftJointLimit* value)
{
    ResolvedSelf<Velto::CharacterJoint>(self).SetSwing1Limit(*value);
}

extern "C" void CharacterJoint_CUSTOM_INTERNAL_set_swing2Limit(MonoObject* self, const SoftJointLimit* value)
{
    ResolvedSelf<Velto::CharacterJoint>(self).SetSwing2Limit(*value);
}

// ---- Physics and RaycastHit

extern "C" ScriptingBool Physics_CUSTOM_INTERNAL_CALL_Internal_Raycast(const Vector3f* origin,
                                                                       const Vector3f* direction, void* hitInfo,
                                                                       float distance, int32_t layerMask)
{
    if (!ManagedHitLayout().valid)
        return 0;
    ClearManagedHitCollider(hitInfo);
    Ray ray;
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    if (!ScriptRay(*origin, *direction, ray) || !manager)
        return 0;
    RaycastHit hit;
    if (!manager->Raycast(ray, distance, hit, layerMask))
        return 0;
    WriteManagedHit(hitInfo, hit, ObjectToScriptingObject(hit.collider));
    return 1;
}

extern "C" MonoArray* Physics_CUSTOM_INTERNAL_CALL_RaycastAll(const Vector3f* origin, const Vector3f* direction,
                                                              float distance, int32_t layerMask)
{
    Ray ray;
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    if (!ManagedHitLayout().valid || !ScriptRay(*origin, *direction, ray) || !manager)
        return NewHitArray(0);
    // A copy: the manager's list is reused by the next query.
    const std::vector<RaycastHit> hits = manager->RaycastAll(ray, distance, layerMask);
    MonoArray* array = NewHitArray(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        MonoObject* twin = ObjectToScriptingObject(hits[i].collider);
        // Taken after the twin is made: the collector may have run.
        char* element = mono_array_addr_with_size(array, ManagedHitLayout().elementSize, i);
        WriteManagedHit(element, hits[i], twin);
    }
    return array;
}

extern "C" void RaycastHit_CUSTOM_INTERNAL_CALL_CalculateRaycastTexCoord(MonoObject* collider,
                                                                         const Vector2f* barycentric,
                                                                         const Vector3f* point, int32_t faceIndex,
                                                                         int32_t textureCoordinateSet, Vector2f* result)
{
    // A missing collider gives (0, 0), not an exception.
    *result = RaycastHit::CalculateTextureCoord(ManagedObjectToNative<Collider>(collider), *barycentric, *point,
                                                faceIndex, textureCoordinateSet);
}

extern "C" void Physics_CUSTOM_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, ScriptingBool ignore)
{
    // The first missing collider raises.
    Collider& first = ResolvedSelf<Collider>(collider1);
    Collider& second = ResolvedSelf<Collider>(collider2);
    if (PhysicsManager* manager = GetPhysicsManagerOrNull())
        manager->IgnoreCollision(first, second, IsTrue(ignore));
}
