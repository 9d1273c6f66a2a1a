// Bodies of VeltoEngine.Transform apart from the child access
// (TransformChildBindings.cpp): the local and world values, the matrices,
// point and direction transforms, rotation about an axis, look-at and the
// hierarchy. Value types travel as pointers to the managed values' fields, so
// reading or writing one allocates nothing on either side. Every body resolves
// self first and raises the null-reference error when it is gone.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <string>
#include <type_traits>

namespace
{
static_assert(sizeof(Vector3f) == 12 && std::is_trivially_copyable_v<Vector3f>);
static_assert(sizeof(Quaternionf) == 16 && std::is_trivially_copyable_v<Quaternionf>);
static_assert(sizeof(Matrix4x4f) == 64 && std::is_trivially_copyable_v<Matrix4x4f>);

// Self, or the raise. Nothing with a destructor is alive in the callers
// when this runs, so it may raise directly.
Transform& Self(MonoObject* self)
{
    Transform* transform = ManagedObjectToNative<Transform>(self);
    if (!transform)
        RaiseNullExceptionObject();
    return *transform;
}

// The rotation that looks from self towards the point, or false when the
// point is (nearly) where self is and the up vector gives no answer either.
bool LookAtRotation(const Transform& transform, const Vector3f& worldPosition, const Vector3f& worldUp,
                    Quaternionf& rotation)
{
    const Vector3f forward = worldPosition - transform.GetPosition();
    rotation = Quaternionf::identity();
    if (LookRotationToQuaternion(forward, worldUp, &rotation))
        return true;
    const float length = Magnitude(forward);
    if (!(length > Vector3f::epsilon))
        return false;
    const Matrix3x3f m = Matrix3x3f::CreateFromToRotation(Vector3f::zAxis, forward / length);
    MatrixToQuaternion(m, rotation);
    return true;
}

// The path's string dies here, before the thin body can raise.
BindingResult<MonoObject*> FindByPath(MonoObject* self, MonoString* name)
{
    const Transform* transform = ManagedObjectToNative<Transform>(self);
    if (!transform)
        return NullReferencePending();
    const std::string path = ScriptingStringToStdString(name);
    return ObjectToScriptingObject(transform->FindByPath(path));
}
} // namespace

// ---- Local and world values

extern "C" void Transform_CUSTOM_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetPosition();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_position(MonoObject* self, const Vector3f* value)
{
    Self(self).SetPosition(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_localPosition(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalPosition();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_localPosition(MonoObject* self, const Vector3f* value)
{
    Self(self).SetLocalPosition(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    *value = Self(self).GetRotation();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value)
{
    Self(self).SetRotation(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value)
{
    *value = Self(self).GetLocalRotation();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_localRotation(MonoObject* self, const Quaternionf* value)
{
    Self(self).SetLocalRotation(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_localEulerAngles(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalEulerAngles();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_localEulerAngles(MonoObject* self, const Vector3f* value)
{
    Self(self).SetLocalEulerAngles(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_localScale(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLocalScale();
}

extern "C" void Transform_CUSTOM_INTERNAL_set_localScale(MonoObject* self, const Vector3f* value)
{
    Self(self).SetLocalScale(*value);
}

extern "C" void Transform_CUSTOM_INTERNAL_get_lossyScale(MonoObject* self, Vector3f* value)
{
    *value = Self(self).GetLossyScale();
}

// ---- Matrices

extern "C" void Transform_CUSTOM_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
    *value = Self(self).GetLocalToWorldMatrix();
}

// Computed afresh on every call; a collapsed scale axis gives zeros, not infinities.
extern "C" void Transform_CUSTOM_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
    *value = Self(self).GetWorldToLocalMatrix();
}

// ---- Points and directions

extern "C" void Transform_CUSTOM_INTERNAL_CALL_TransformPoint(MonoObject* self, const Vector3f* position,
                                                              Vector3f* result)
{
    *result = Self(self).TransformPoint(*position);
}

extern "C" void Transform_CUSTOM_INTERNAL_CALL_InverseTransformPoint(MonoObject* self, const Vector3f* position,
                                                                     Vector3f* result)
{
    *result = Self(self).InverseTransformPoint(*position);
}

extern "C" void Transform_CUSTOM_INTERNAL_CALL_TransformDirection(MonoObject* self, const Vector3f* direction,
                                                                  Vector3f* result)
{
    *result = Self(self).TransformDirection(*direction);
}

extern "C" void Transform_CUSTOM_INTERNAL_CALL_InverseTransformDirection(MonoObject* self, const Vector3f* direction,
                                                                         Vector3f* result)
{
    *result = Self(self).InverseTransformDirection(*direction);
}

// ---- Rotation

// Radians about a world axis through the transform's position; an axis of
// (nearly) no length is ignored.
extern "C" void Transform_CUSTOM_INTERNAL_CALL_RotateAround(MonoObject* self, const Vector3f* axis, float angle)
{
    Self(self).RotateAroundWorldAxis(*axis, angle);
}

// The same about an axis in the transform's own space.
extern "C" void Transform_CUSTOM_INTERNAL_CALL_RotateAroundLocal(MonoObject* self, const Vector3f* axis, float angle)
{
    Self(self).RotateAroundLocalAxis(*axis, angle);
}

// Looking at the transform's own position changes nothing. Self is resolved
// again before the rotation is stored, as for any body that computed first.
extern "C" void Transform_CUSTOM_INTERNAL_CALL_LookAt(MonoObject* self, const Vector3f* worldPosition,
                                                      const Vector3f* worldUp)
{
    Quaternionf rotation;
    if (!LookAtRotation(Self(self), *worldPosition, *worldUp, rotation))
        return;
    Self(self).SetRotation(rotation);
}

// ---- Hierarchy

extern "C" MonoObject* Transform_CUSTOM_get_parent(MonoObject* self)
{
    return ObjectToScriptingObject(Self(self).GetParent());
}

// World position, rotation and scale stay. A value that resolves to nothing
// makes self a root; a descendant (a cycle) is ignored without a word, and
// the transform itself logs a prefab's refusal.
extern "C" void Transform_CUSTOM_set_parent(MonoObject* self, MonoObject* value)
{
    Transform& transform = Self(self);
    transform.SetParent(ManagedObjectToNative<Transform>(value), kWorldPositionStays);
}

extern "C" MonoObject* Transform_CUSTOM_get_root(MonoObject* self)
{
    return ObjectToScriptingObject(Self(self).GetRoot());
}

// "/"-separated names below self, ".." for the father, a leading "/" from the top.
extern "C" MonoObject* Transform_CUSTOM_Find(MonoObject* self, MonoString* name)
{
    return ReturnOrRaise(FindByPath(self, name));
}

// True for self and for each of its ancestors; a missing parent is an error.
extern "C" mono_bool Transform_CUSTOM_IsChildOf(MonoObject* self, MonoObject* parent)
{
    const Transform& transform = Self(self);
    const Transform* ancestor = ManagedObjectToNative<Transform>(parent);
    if (!ancestor)
        RaiseNullExceptionObject();
    return IsChildOrSameTransform(transform, *ancestor);
}

// The children leave in list order and become roots, keeping their world
// values. A child whose re-parenting is refused (it has logged why) would stay
// first in the list for ever, so the walk ends at the first step that does not
// shrink the list.
extern "C" void Transform_CUSTOM_DetachChildren(MonoObject* self)
{
    Transform& transform = Self(self);
    for (int32_t count = transform.GetChildrenCount(); count > 0;)
    {
        if (Transform* child = transform.GetChild(0))
            child->SetParent(nullptr, kWorldPositionStays);
        const int32_t remaining = transform.GetChildrenCount();
        if (remaining >= count)
            break;
        count = remaining;
    }
}
