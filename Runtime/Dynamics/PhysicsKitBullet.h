#pragma once
// Inside the kit only: what its joints read of the Bullet side of actors and
// scenes (PhysicsKit.cpp owns those objects).

#include <btBulletDynamicsCommon.h>

class KitActor;
class KitScene;

struct KitJointAccess
{
    // The actor's Bullet body; none for a static actor.
    static btRigidBody* Body(const KitActor& actor);
    // The body frame (centre of mass on the principal axes) in the actor frame.
    static btTransform MassLocal(const KitActor& actor);
    // None for a holding scene.
    static btDiscreteDynamicsWorld* World(const KitScene& scene);
};
