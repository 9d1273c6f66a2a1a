#pragma once
// Inside the kit only: what the kit's sources share of the Bullet side, the
// conversions and what the joints read of actors and scenes (PhysicsKitActor
// and PhysicsKitScene own those objects).

#include "Runtime/Dynamics/PhysicsKit.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(BT_USE_DOUBLE_PRECISION)
#error "The physics kit needs Bullet's single-precision build"
#endif

inline btVector3 ToBt(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline btQuaternion ToBt(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

inline Vector3f FromBt(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}

inline Quaternionf FromBt(const btQuaternion& q)
{
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}

inline btTransform ToBt(const Vector3f& position, const Quaternionf& rotation)
{
    return btTransform(ToBt(rotation), ToBt(position));
}

inline bool IsFinite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Takes `item` out of the list that owns it and deletes it; false (and
// nothing deleted) when the list does not hold it.
template <typename T>
bool KitEraseOwned(std::vector<T*>& list, T& item)
{
    const auto found = std::find(list.begin(), list.end(), &item);
    if (found == list.end())
        return false;
    list.erase(found);
    delete &item;
    return true;
}

struct KitJointAccess
{
    // The actor's Bullet body; none for a static actor.
    static btRigidBody* Body(const KitActor& actor);
    // The body frame (centre of mass on the principal axes) in the actor frame.
    static btTransform MassLocal(const KitActor& actor);
    // None for a holding scene.
    static btDiscreteDynamicsWorld* World(const KitScene& scene);
};
