// The kit's actors: a static object or a body over the solid shapes, mass
// properties, velocities and forces, sleep, body flags and continuous collision.

#include "Runtime/Dynamics/PhysicsKitImpl.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Actors

namespace
{
// Feeds updateMassFromShapes. Box dimensions are half extents, hence the factor 8: (1, 2, 3) gives
// 48. A capsule's height covers only the cylinder between its two half spheres, so height 2 and
// radius 1 give about 6.28 + 4.19 = 10.47. A convex shape with no mesh counts as 0.
float ShapeVolume(const KitShapeDesc& desc)
{
    constexpr float kPi = 3.14159265358979f;
    switch (desc.type)
    {
    case kKitBoxShape: return 8.0f * desc.dimensions.x * desc.dimensions.y * desc.dimensions.z;
    case kKitSphereShape: return 4.0f / 3.0f * kPi * desc.radius * desc.radius * desc.radius;
    case kKitCapsuleShape:
        return kPi * desc.radius * desc.radius * desc.height +
               4.0f / 3.0f * kPi * desc.radius * desc.radius * desc.radius;
    // A triangle surface encloses nothing, so it adds no mass.
    case kKitTriangleMeshShape: return 0;
    case kKitConvexMeshShape: return desc.convexMesh ? desc.convexMesh->getVolume() : 0;
    }
    return 0;
}

// One static instance serves the bodies that have no solid shape, so code that replaces a body's
// shape must not delete it.
btEmptyShape& EmptyBodyShape()
{
    // A body whose shapes are all triggers still moves; its own object touches nothing.
    static btEmptyShape shape;
    return shape;
}

// The test is exact on purpose: a tiny offset must go through the compound, because a shape used
// directly would lose it. A w of 1 and one of -1 are the same rotation, so both pass.
bool IsExactIdentity(const btTransform& transform)
{
    const btQuaternion rotation = transform.getRotation();
    return transform.getOrigin() == btVector3(0, 0, 0) && rotation.x() == 0 && rotation.y() == 0 && rotation.z() == 0 &&
           std::fabs(rotation.w()) == 1;
}
} // namespace

KitActor::KitActor(KitScene& scene, const KitActorDesc& desc) : m_Scene(&scene), m_Group(desc.group), m_Impl(new Impl())
{
    userData = desc.userData;
    m_Impl->ref.actor = this;
    // The presence of a body description decides the kind once: later methods branch on this flag
    // or on Body() being null.
    m_Impl->dynamic = desc.body != nullptr;
    m_Impl->pose = ToBt(desc.position, desc.rotation);
    const KitSDK& sdk = *scene.m_SDK;
    if (desc.body)
    {
        const KitBodyDesc& body = *desc.body;
        m_Impl->flags = body.flags;
        m_Impl->linearDrag = body.linearDamping;
        m_Impl->angularDrag = body.angularDamping;
        // A negative value asks for the SDK's default. Zero is a real limit and is kept.
        m_Impl->maxAngularVelocity = body.maxAngularVelocity >= 0 ? body.maxAngularVelocity : sdk.m_MaxAngularVelocity;
        m_Impl->sleepLinear = body.sleepLinearVelocity;
        m_Impl->sleepAngular = body.sleepAngularVelocity;
        m_Impl->solverIterations = body.solverIterationCount;
        // Mass 1, unit inertia and the empty shape only get the body built. RebuildShapes and
        // ApplyMassProps put the real values in before the constructor ends.
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &EmptyBodyShape(), btVector3(1, 1, 1));
        auto rigidBody = std::make_unique<btRigidBody>(info);
        rigidBody->setUserPointer(&m_Impl->ref);
        rigidBody->setWorldTransform(m_Impl->pose);
        rigidBody->setInterpolationWorldTransform(m_Impl->pose);
        m_Impl->object = std::move(rigidBody);
    }
    for (const KitShapeDesc& shape : desc.shapes)
        m_Shapes.push_back(new KitShape(*this, shape));

    if (desc.body)
    {
        const KitBodyDesc& body = *desc.body;
        const Vector3f& inertia = body.massSpaceInertia;
        // Both a mass and a non-zero inertia are needed to skip the computation. A mass alone
        // takes the other branch, where it becomes the total that is shared out over the shapes.
        if (body.mass > 0 && (inertia.x != 0 || inertia.y != 0 || inertia.z != 0))
        {
            // Complete mass properties (a saved body): taken as they are.
            m_Impl->mass = body.mass;
            m_Impl->inertia = ToBt(inertia);
            m_Impl->massLocal = ToBt(body.massLocalPosition, body.massLocalOrientation);
            Impl& impl = *m_Impl;
            // RebuildShapes works out the actor's pose from the body's transform and massLocal, so
            // the two must agree first. With the pose at x = 10 and the mass centre at x = 1 the
            // body has to stand at 11; left at 10, the actor would be read back at 9.
            impl.Body()->setWorldTransform(impl.pose * impl.massLocal);
            RebuildShapes();
        }
        else
        {
            // The shapes are rebuilt before the mass is computed because updateMassFromShapes
            // hands their Bullet shapes to a compound. It then rebuilds again around the new
            // centre of mass.
            RebuildShapes();
            // A given mass passes density 0 and is used as the total. Otherwise the density
            // applies, or 1 if none is given.
            updateMassFromShapes(body.mass > 0 ? 0 : (desc.density > 0 ? desc.density : 1), body.mass);
        }
        btRigidBody* rigidBody = m_Impl->Body();
        rigidBody->setDamping(0, 0); // our drag replaces Bullet's damping
        rigidBody->setLinearVelocity(ToBt(body.linearVelocity));
        rigidBody->setAngularVelocity(ToBt(body.angularVelocity));
        ApplySleepThresholds();
        // Sleep comes after the velocities are set, and putToSleep clears them: a body described
        // as sleeping starts at rest whatever velocities it was given, unless it is kinematic,
        // which putToSleep leaves alone.
        if (body.sleeping)
            putToSleep();
        else
            wakeUp(body.wakeUpCounter);
    }
    else
    {
        RebuildShapes();
    }
}

KitActor::~KitActor()
{
    // Bullet's constraints point at the body: its joints let go first.
    m_Scene->DetachJoints(*this);
    m_Scene->ForgetActor(*this);
    // The world must let go before the shapes are deleted, since RemoveFromWorld walks m_Shapes to
    // find the trigger objects and the collision object still uses the shapes.
    RemoveFromWorld();
    for (KitShape* shape : m_Shapes)
        delete shape;
}

bool KitActor::isDynamic() const
{
    return m_Impl->dynamic;
}

// Can be called repeatedly, as inWorld turns later calls into no-ops. Callers that delete or
// replace shapes must call it while the old shapes are still in m_Shapes.
void KitActor::RemoveFromWorld()
{
    if (!m_Impl->inWorld)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (btRigidBody* body = m_Impl->Body())
        world.removeRigidBody(body);
    else if (m_Impl->object)
        world.removeCollisionObject(m_Impl->object.get());
    // A trigger without a broadphase handle was not added to the world, so there is nothing to
    // remove for it.
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            if (trigger->getBroadphaseHandle())
                world.removeCollisionObject(trigger);
    m_Impl->inWorld = false;
}

// Expects shapes, transforms and collision flags to be final: Bullet picks the collision filter
// from the static and kinematic flags and builds the broadphase box from the shape and transform
// on entry. Does nothing if the scene has no world.
void KitActor::AddToWorld()
{
    if (m_Impl->inWorld || !m_Scene->m_World)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (btRigidBody* body = m_Impl->Body())
    {
        // Saved because addRigidBody puts a static or kinematic body to sleep. A kinematic body
        // gets DISABLE_DEACTIVATION below instead, since Bullet derives a kinematic velocity only
        // for bodies that are not asleep.
        const int state = body->getActivationState();
        world.addRigidBody(body);
        // Adding sets the world's gravity; our flags and activation come after.
        ApplyMassProps();
        body->forceActivationState(readBodyFlag(kKitBodyKinematic) ? DISABLE_DEACTIVATION : state);
    }
    else if (m_Impl->object)
    {
        world.addCollisionObject(m_Impl->object.get());
    }
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            world.addCollisionObject(trigger);
    // Bullet adds an object with its shape's bare box and widens it by the
    // contact threshold only when it moves or the world steps; a ray lying
    // on a face of that bare box is thrown out by the broadphase's walk.
    if (m_Impl->object)
        world.updateSingleAabb(m_Impl->object.get());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            world.updateSingleAabb(trigger);
    m_Impl->inWorld = true;
}

// Recreates the broadphase proxies, which drops the cached overlapping pairs, so that pairs are
// filtered anew under the current flags.
void KitActor::RefreshObjects()
{
    if (!m_Impl->inWorld)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (m_Impl->object)
        world.refreshBroadphaseProxy(m_Impl->object.get());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            world.refreshBroadphaseProxy(trigger);
}

// Rebuilds the Bullet side from m_Shapes, massLocal and the flags, keeping the actor's pose. It
// does not recompute the mass: that takes updateMassFromShapes. Whoever changes massLocal must
// first move the body to match, as the pose is read back through it.
void KitActor::RebuildShapes()
{
    Impl& impl = *m_Impl;
    // Read before anything is torn down, because for a body the pose exists only as its world
    // transform combined with massLocal.
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    RemoveFromWorld();
    impl.pose = pose;
    // The body is parked on the shared empty shape so that it does not point at a compound or
    // shape that is about to be replaced.
    if (btRigidBody* body = impl.Body())
        body->setCollisionShape(&EmptyBodyShape());
    impl.compound.reset();
    std::vector<KitShape*> solids;
    for (KitShape* shape : m_Shapes)
    {
        shape->Rebuild();
        if (!shape->isTrigger())
            solids.push_back(shape);
    }

    btCollisionShape* bodyShape = nullptr;
    // Bullet puts a body's origin at its centre of mass, while shape poses are relative to the
    // actor. With the mass centre at x = 1, a shape at x = 3 becomes a child at x = 2. A static
    // object has its origin at the actor's pose and needs no shift.
    const btTransform toBody = impl.dynamic ? impl.massLocal.inverse() : btTransform::getIdentity();
    if (impl.dynamic && solids.size() == 1)
    {
        // One shape at the centre of mass: used directly (Bullet's compound path costs more).
        const btTransform child = toBody * ToBt(solids[0]->m_Desc.localPosition, solids[0]->m_Desc.localRotation);
        if (IsExactIdentity(child))
            bodyShape = solids[0]->m_Impl->shape.get();
    }
    // A static triangle mesh is the object's own shape: Bullet's inner-edge
    // smoothing finds the mesh only there.
    if (!impl.dynamic && solids.size() == 1 && solids[0]->m_Desc.type == kKitTriangleMeshShape &&
        IsExactIdentity(ToBt(solids[0]->m_Desc.localPosition, solids[0]->m_Desc.localRotation)))
        bodyShape = solids[0]->m_Impl->shape.get();
    if (!bodyShape && !solids.empty())
    {
        // The first argument turns on the compound's bounding-box tree, and the second reserves
        // room for the children. The compound only points at the child shapes; they stay with
        // their KitShape.
        impl.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(solids.size()));
        for (KitShape* shape : solids)
            impl.compound->addChildShape(toBody * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation),
                                         shape->m_Impl->shape.get());
        bodyShape = impl.compound.get();
    }

    if (btRigidBody* body = impl.Body())
    {
        body->setCollisionShape(bodyShape ? bodyShape : &EmptyBodyShape());
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // The interpolation transform is set along with the world transform, so the rebuild does
        // not look like a movement.
        body->setWorldTransform(pose * impl.massLocal);
        body->setInterpolationWorldTransform(pose * impl.massLocal);
        ApplyMassProps();
    }
    else if (!bodyShape)
    {
        // A static actor with only triggers, or with no shapes, has no object of its own.
        // RemoveFromWorld has already run, so the world holds no pointer to it, and a later solid
        // shape creates it again.
        impl.object.reset();
    }
    else
    {
        if (!impl.object)
        {
            impl.object = std::make_unique<btCollisionObject>();
            impl.object->setUserPointer(&impl.ref);
        }
        impl.object->setCollisionShape(bodyShape);
        impl.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                       btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        impl.object->setWorldTransform(pose);
    }
    // These steps come before AddToWorld, so the triggers already stand in place when they enter.
    // PlaceTriggers skips its box update here because inWorld is still false.
    ApplyContinuousCollision();
    PlaceTriggers();
    AddToWorld();
}

// The smallest positive swept radius wins, so radii 0.5, 0.2 and 0 give 0.2. With no usable
// skeleton, or with the SDK setting at 0, both values are written as 0, which switches Bullet's
// continuous test off, also for a body that had it before.
void KitActor::ApplyContinuousCollision()
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    float radius = 0;
    if (m_Scene->m_SDK->m_ContinuousCollision != 0)
        for (const KitShape* shape : m_Shapes)
            if (const KitCCDSkeleton* skeleton = shape->m_Desc.ccdSkeleton)
            {
                const float r = skeleton->getSweptRadius();
                if (r > 0 && (radius == 0 || r < radius))
                    radius = r;
            }
    body->setCcdMotionThreshold(radius);
    body->setCcdSweptSphereRadius(radius);
}

float KitActor::getCCDMotionThreshold() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? body->getCcdMotionThreshold() : 0;
}

float KitActor::getCCDSweptSphereRadius() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? body->getCcdSweptSphereRadius() : 0;
}

// Triggers are separate collision objects that do not follow the body by themselves, so they must
// be placed again after each pose change. They use the actor's pose, without the centre-of-mass
// shift that the solid shapes get.
void KitActor::PlaceTriggers()
{
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
        {
            trigger->setWorldTransform(pose * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation));
            if (m_Impl->inWorld)
                m_Scene->m_World->world.updateSingleAabb(trigger);
        }
}

// Brings the Bullet body in line with the stored flags, mass and inertia, so it can be run again
// after any of them changes. The stored mass survives a kinematic period, when Bullet itself is
// given 0.
void KitActor::ApplyMassProps()
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    const uint32_t flags = m_Impl->flags;
    body->setLinearFactor(btVector3((flags & kKitBodyFrozenPosX) ? 0 : 1, (flags & kKitBodyFrozenPosY) ? 0 : 1,
                                    (flags & kKitBodyFrozenPosZ) ? 0 : 1));
    body->setAngularFactor(btVector3((flags & kKitBodyFrozenRotX) ? 0 : 1, (flags & kKitBodyFrozenRotY) ? 0 : 1,
                                     (flags & kKitBodyFrozenRotZ) ? 0 : 1));
    // Copied before setMassProps, which sets or clears the static flag itself, and written back
    // afterwards. So a mass of 0 does not mark a kinematic body as static too.
    int collisionFlags = body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (flags & kKitBodyKinematic)
    {
        // Bullet's kinematic bodies have no mass; ours keeps it for later.
        body->setMassProps(0, btVector3(0, 0, 0));
        collisionFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    else
    {
        body->setMassProps(m_Impl->mass, m_Impl->inertia);
        collisionFlags &= ~btCollisionObject::CF_STATIC_OBJECT;
    }
    body->setCollisionFlags(collisionFlags);
    body->updateInertiaTensor();
    // Gravity comes after the mass because Bullet turns the acceleration into a force with the
    // current mass. The flag keeps the world from assigning its own gravity, and the zero clears
    // what the body already has.
    if (flags & kKitBodyDisableGravity)
    {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(ToBt(m_Scene->m_Gravity));
    }
}

// A negative threshold means the SDK's default, which is stored squared while Bullet wants the
// plain speed: a stored 0.04 becomes 0.2.
void KitActor::ApplySleepThresholds()
{
    if (btRigidBody* body = m_Impl->Body())
    {
        const KitSDK& sdk = *m_Scene->m_SDK;
        const float linear = m_Impl->sleepLinear >= 0 ? m_Impl->sleepLinear : std::sqrt(sdk.m_SleepLinVelSquared);
        const float angular = m_Impl->sleepAngular >= 0 ? m_Impl->sleepAngular : std::sqrt(sdk.m_SleepAngVelSquared);
        body->setSleepingThresholds(linear, angular);
    }
}

void KitActor::setGlobalPosition(const Vector3f& position)
{
    setGlobalPose(position, getGlobalOrientation());
}

void KitActor::setGlobalOrientation(const Quaternionf& rotation)
{
    setGlobalPose(getGlobalPosition(), rotation);
}

// A teleport. A position or rotation that is not finite rejects the whole call. The activation
// state is left as it is, so a sleeping body is moved but not woken.
void KitActor::setGlobalPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (!IsFinite(position) || !IsFinite(rotation))
        return;
    Impl& impl = *m_Impl;
    impl.pose = ToBt(position, rotation);
    if (btRigidBody* body = impl.Body())
    {
        body->setWorldTransform(impl.pose * impl.massLocal);
        // Bullet takes a kinematic body's velocity from the difference between these two
        // transforms. Setting both makes the jump yield no velocity; moveGlobalPose sets only the
        // world transform to get one.
        body->setInterpolationWorldTransform(impl.pose * impl.massLocal);
    }
    else if (impl.object)
    {
        impl.object->setWorldTransform(impl.pose);
    }
    if (impl.inWorld && impl.object)
        m_Scene->m_World->world.updateSingleAabb(impl.object.get());
    PlaceTriggers();
}

// The body's transform is that of its centre of mass, so massLocal is undone to reach the actor's
// pose. The stored pose is read only for static actors, because a simulation step moves the body
// and not that copy.
Vector3f KitActor::getGlobalPosition() const
{
    if (const btRigidBody* body = m_Impl->Body())
        return FromBt((body->getWorldTransform() * m_Impl->massLocal.inverse()).getOrigin());
    return FromBt(m_Impl->pose.getOrigin());
}

Quaternionf KitActor::getGlobalOrientation() const
{
    if (const btRigidBody* body = m_Impl->Body())
        return FromBt((body->getWorldTransform() * m_Impl->massLocal.inverse()).getRotation());
    return FromBt(m_Impl->pose.getRotation());
}

// Works only on kinematic bodies; others ignore the call. The getters return the new pose at once,
// so moveGlobalPosition followed by moveGlobalOrientation before a step keeps both changes.
void KitActor::moveGlobalPose(const Vector3f& position, const Quaternionf& rotation)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !readBodyFlag(kKitBodyKinematic) || !IsFinite(position) || !IsFinite(rotation))
        return;
    // The step derives the velocity from the last pose to this one, so the
    // body pushes what lies in its way.
    body->setWorldTransform(ToBt(position, rotation) * m_Impl->massLocal);
    PlaceTriggers();
}

void KitActor::moveGlobalPosition(const Vector3f& position)
{
    moveGlobalPose(position, getGlobalOrientation());
}

void KitActor::moveGlobalOrientation(const Quaternionf& rotation)
{
    moveGlobalPose(getGlobalPosition(), rotation);
}

// The actor owns the returned shape, and releaseShape or the destructor deletes it. An invalid
// description returns null and changes nothing. Mass and inertia stay as they were until
// updateMassFromShapes is called.
KitShape* KitActor::createShape(const KitShapeDesc& desc)
{
    if (!desc.isValid())
        return nullptr;
    KitShape* shape = new KitShape(*this, desc);
    m_Shapes.push_back(shape);
    RebuildShapes();
    return shape;
}

// A shape that belongs to another actor is ignored. Mass and inertia are not recomputed.
void KitActor::releaseShape(KitShape& shape)
{
    const auto found = std::find(m_Shapes.begin(), m_Shapes.end(), &shape);
    if (found == m_Shapes.end())
        return;
    m_Scene->ForgetShape(shape);
    // Must come before the erase: RemoveFromWorld finds trigger objects through m_Shapes and would
    // miss the one that has just left the list.
    RemoveFromWorld();
    m_Shapes.erase(found);
    delete &shape;
    // Has to follow the delete directly, as the body or compound may still point at the released
    // shape's Bullet shape until this replaces it.
    RebuildShapes();
}

void KitActor::setCMassOffsetLocalPosition(const Vector3f& position)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(position))
        return;
    // The pose is read with the old mass centre and the body is then moved to the new one, so the
    // actor itself stays put. The rebuild shifts the child shapes, which are stored relative to
    // the mass centre. The inertia is kept.
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    m_Impl->massLocal.setOrigin(ToBt(position));
    body->setWorldTransform(pose * m_Impl->massLocal);
    RebuildShapes();
}

Vector3f KitActor::getCMassLocalPosition() const
{
    return FromBt(m_Impl->massLocal.getOrigin());
}

// Only the mass changes; the inertia stays, so scaling both is up to the caller. On a kinematic
// body the value is stored and takes effect when the flag is cleared.
void KitActor::setMass(float mass)
{
    if (!m_Impl->dynamic || !std::isfinite(mass) || mass <= 0)
        return;
    m_Impl->mass = mass;
    ApplyMassProps();
}

float KitActor::getMass() const
{
    return m_Impl->dynamic ? m_Impl->mass : 0;
}

// Zero is accepted for an axis: Bullet turns it into an inverse inertia of 0, so torques cannot
// turn the body about that axis.
void KitActor::setMassSpaceInertiaTensor(const Vector3f& inertia)
{
    if (!m_Impl->dynamic || !IsFinite(inertia) || inertia.x < 0 || inertia.y < 0 || inertia.z < 0)
        return;
    m_Impl->inertia = ToBt(inertia);
    ApplyMassProps();
}

Vector3f KitActor::getMassSpaceInertiaTensor() const
{
    return m_Impl->dynamic ? FromBt(m_Impl->inertia) : Vector3f(0, 0, 0);
}

// A positive totalMass takes precedence over density. Returns false, with nothing changed, for a
// static actor or input that is not finite; the fallback for shapes without mass still returns
// true.
bool KitActor::updateMassFromShapes(float density, float totalMass)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !std::isfinite(density) || !std::isfinite(totalMass))
        return false;
    std::vector<KitShape*> solids;
    float volume = 0;
    for (KitShape* shape : m_Shapes)
        if (!shape->isTrigger())
        {
            solids.push_back(shape);
            volume += ShapeVolume(shape->m_Desc);
        }
    btCompoundShape compound(false, static_cast<int>(solids.size()));
    std::vector<btScalar> masses;
    float mass = 0;
    for (KitShape* shape : solids)
    {
        // A shape without volume weighs nothing.
        const float share = ShapeVolume(shape->m_Desc);
        // A total is split by volume, while a density weighs each shape alone. For volumes 3 and
        // 1, a total of 20 gives 15 and 5, and a density of 2 gives 6 and 2. Checking volume first
        // avoids a division by zero when the shapes are all meshes.
        const float shapeMass = totalMass > 0 ? (volume > 0 ? totalMass * share / volume : 0) : density * share;
        if (shapeMass <= 0)
            continue;
        compound.addChildShape(ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation),
                               shape->m_Impl->shape.get());
        // Pushed together with the child, so masses[i] belongs to child i, as
        // calculatePrincipalAxisTransform expects. Shapes without mass are left out of both.
        masses.push_back(shapeMass);
        mass += shapeMass;
    }
    // Taken before massLocal changes, since the getters go through it. The body is then moved to
    // the new mass centre, so the actor's pose does not shift.
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    if (mass > 0)
    {
        btTransform principal;
        btVector3 inertia;
        // Yields the centre of mass and the principal axes as one transform. With that rotation
        // kept in massLocal, three diagonal values describe the inertia fully.
        compound.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        m_Impl->mass = mass;
        m_Impl->inertia = inertia;
        m_Impl->massLocal = principal;
    }
    else
    {
        // No shape has mass, for instance with only triggers or triangle meshes. The body still
        // needs a positive mass, so it gets the requested total or 1, with the same inertia on
        // each axis and its centre at the actor's origin.
        m_Impl->mass = totalMass > 0 ? totalMass : 1;
        m_Impl->inertia = btVector3(1, 1, 1) * m_Impl->mass;
        m_Impl->massLocal = btTransform::getIdentity();
    }
    body->setWorldTransform(pose * m_Impl->massLocal);
    RebuildShapes();
    return true;
}

// The value is only stored, as Bullet's own damping is held at 0. Negative drag becomes 0, and a
// value that is not finite leaves the old one.
void KitActor::setLinearDamping(float drag)
{
    if (std::isfinite(drag))
        m_Impl->linearDrag = std::max(drag, 0.0f);
}

float KitActor::getLinearDamping() const
{
    return m_Impl->linearDrag;
}

void KitActor::setAngularDamping(float drag)
{
    if (std::isfinite(drag))
        m_Impl->angularDrag = std::max(drag, 0.0f);
}

float KitActor::getAngularDamping() const
{
    return m_Impl->angularDrag;
}

void KitActor::setLinearVelocity(const Vector3f& velocity)
{
    if (btRigidBody* body = m_Impl->Body(); body && IsFinite(velocity))
        body->setLinearVelocity(ToBt(velocity));
}

Vector3f KitActor::getLinearVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? FromBt(body->getLinearVelocity()) : Vector3f(0, 0, 0);
}

Vector3f KitActor::getStepStartLinearVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    if (!body)
        return Vector3f(0, 0, 0);
    // Until the stepped flag is set there is no recorded start velocity, so the current one is
    // returned.
    return FromBt(m_Impl->stepped ? m_Impl->stepStartVelocity : body->getLinearVelocity());
}

void KitActor::setAngularVelocity(const Vector3f& velocity)
{
    if (btRigidBody* body = m_Impl->Body(); body && IsFinite(velocity))
        body->setAngularVelocity(ToBt(velocity));
}

Vector3f KitActor::getAngularVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? FromBt(body->getAngularVelocity()) : Vector3f(0, 0, 0);
}

// A negative value is ignored here, unlike in the constructor, where it selects the SDK's default.
void KitActor::setMaxAngularVelocity(float maximum)
{
    if (std::isfinite(maximum) && maximum >= 0)
        m_Impl->maxAngularVelocity = maximum;
}

float KitActor::getMaxAngularVelocity() const
{
    return m_Impl->maxAngularVelocity;
}

// A negative threshold returns the body to the SDK's default.
void KitActor::setSleepLinearVelocity(float threshold)
{
    m_Impl->sleepLinear = threshold;
    ApplySleepThresholds();
}

void KitActor::setSleepAngularVelocity(float threshold)
{
    m_Impl->sleepAngular = threshold;
    ApplySleepThresholds();
}

namespace
{
// The world inertia tensor times a vector.
btVector3 WorldInertiaTimes(const btRigidBody& body, const btVector3& inertia, const btVector3& v)
{
    const btMatrix3x3& basis = body.getWorldTransform().getBasis();
    // Turns v into the body's principal axes, scales each component by its inertia and turns it
    // back. For an unrotated body with inertia (1, 2, 3), v = (1, 1, 1) gives (1, 2, 3).
    return basis * (inertia * (basis.transpose() * v));
}
} // namespace

// Force and acceleration go into Bullet's accumulator, impulse and velocity change alter the
// velocity at once, and the smooth modes are gathered in smoothImpulse. Kinematic bodies ignore
// all of them.
void KitActor::addForce(const Vector3f& force, KitForceMode mode, bool wake)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(force) || readBodyFlag(kKitBodyKinematic))
        return;
    const btVector3 f = ToBt(force);
    const float mass = m_Impl->mass;
    switch (mode)
    {
    case kKitForce: body->applyCentralForce(f); break;
    // setLinearVelocity does not apply the linear factor, so it is multiplied in here to keep
    // frozen axes still. An impulse of 10 on mass 2 adds 5 along a free axis.
    case kKitImpulse: body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor() / mass); break;
    case kKitVelocityChange: body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor()); break;
    case kKitSmoothImpulse: m_Impl->smoothImpulse += f; break;
    // The sum holds impulses, so a velocity change is first multiplied by the mass: 3 on mass 4
    // adds 12.
    case kKitSmoothVelocityChange: m_Impl->smoothImpulse += f * mass; break;
    case kKitAcceleration: body->applyCentralForce(f * mass); break;
    }
    if (wake)
        wakeUp();
}

void KitActor::addLocalForce(const Vector3f& force, KitForceMode mode, bool wake)
{
    // Uses the actor's orientation and not the body's, which also contains the rotation of the
    // principal axes.
    addForce(FromBt(quatRotate(ToBt(getGlobalOrientation()), ToBt(force))), mode, wake);
}

void KitActor::addTorque(const Vector3f& torque, KitForceMode mode, bool wake)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(torque) || readBodyFlag(kKitBodyKinematic))
        return;
    const btVector3 t = ToBt(torque);
    switch (mode)
    {
    case kKitForce: body->applyTorque(t); break;
    case kKitImpulse: body->applyTorqueImpulse(t); break;
    case kKitVelocityChange: body->setAngularVelocity(body->getAngularVelocity() + t * body->getAngularFactor()); break;
    case kKitSmoothImpulse: m_Impl->smoothAngularImpulse += t; break;
    // Inertia plays the part that mass has in addForce. It must be the world tensor, because the
    // torque is given in world axes.
    case kKitSmoothVelocityChange: m_Impl->smoothAngularImpulse += WorldInertiaTimes(*body, m_Impl->inertia, t); break;
    case kKitAcceleration: body->applyTorque(WorldInertiaTimes(*body, m_Impl->inertia, t)); break;
    }
    if (wake)
        wakeUp();
}

void KitActor::addLocalTorque(const Vector3f& torque, KitForceMode mode, bool wake)
{
    addTorque(FromBt(quatRotate(ToBt(getGlobalOrientation()), ToBt(torque))), mode, wake);
}

bool KitActor::isSleeping() const
{
    const btRigidBody* body = m_Impl->Body();
    // A body that Bullet merely marks as wanting to sleep still counts as awake.
    return body && body->getActivationState() == ISLAND_SLEEPING;
}

// The counter is the time the body should stay awake even if it rests. With a limit of 0.4, a
// counter of 0.1 starts Bullet's timer at 0.3, and a counter of 0.4 or more starts it at 0.
void KitActor::wakeUp(float wakeCounter)
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    // Forced, because setActivationState would leave a body in DISABLE_DEACTIVATION unchanged.
    body->forceActivationState(readBodyFlag(kKitBodyKinematic) ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    // Bullet counts time below the thresholds up to 0.4 s; we count the wake counter down.
    body->setDeactivationTime(std::max(0.0f, gDeactivationTime - wakeCounter));
}

void KitActor::putToSleep()
{
    btRigidBody* body = m_Impl->Body();
    if (!body || readBodyFlag(kKitBodyKinematic))
        return;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->forceActivationState(ISLAND_SLEEPING);
}

void KitActor::raiseBodyFlag(uint32_t flag)
{
    SetBodyFlags(m_Impl->flags | flag);
}

void KitActor::clearBodyFlag(uint32_t flag)
{
    SetBodyFlags(m_Impl->flags & ~flag);
}

// A flag change without the kinematic bit needs only ApplyMassProps. Leaving the kinematic state
// also needs the final wakeUp: AddToWorld restores the saved DISABLE_DEACTIVATION, which would
// keep the body from ever falling asleep.
void KitActor::SetBodyFlags(uint32_t flags)
{
    if (!m_Impl->dynamic || flags == m_Impl->flags)
        return;
    const bool kinematicChanged = (flags ^ m_Impl->flags) & kKitBodyKinematic;
    m_Impl->flags = flags;
    if (!kinematicChanged)
    {
        ApplyMassProps();
        return;
    }
    // Bullet sorts bodies by kind when they enter the world.
    RemoveFromWorld();
    // Runs while the body is outside the world, so the kinematic flag and mass are already right
    // when AddToWorld lets Bullet sort it.
    ApplyMassProps();
    AddToWorld();
    RefreshObjects();
    // A body that stops being kinematic starts awake.
    if ((flags & kKitBodyKinematic) == 0)
        wakeUp();
}

// For a mask of several flags, one set bit is enough to return true.
bool KitActor::readBodyFlag(uint32_t flag) const
{
    return (m_Impl->flags & flag) != 0;
}

void KitActor::setSolverIterationCount(int32_t count)
{
    m_Impl->solverIterations = count;
}

int32_t KitActor::getSolverIterationCount() const
{
    return m_Impl->solverIterations;
}

// Mass, inertia and mass frame are saved together, so a constructor given this description with a
// non-zero inertia takes them as they are. Pose and shapes are not written and must be saved
// separately. A static actor returns false and leaves desc untouched.
bool KitActor::saveBodyToDesc(KitBodyDesc& desc) const
{
    const btRigidBody* body = m_Impl->Body();
    if (!body)
        return false;
    desc.massLocalPosition = FromBt(m_Impl->massLocal.getOrigin());
    desc.massLocalOrientation = FromBt(m_Impl->massLocal.getRotation());
    desc.massSpaceInertia = FromBt(m_Impl->inertia);
    desc.mass = m_Impl->mass;
    desc.linearVelocity = getLinearVelocity();
    desc.angularVelocity = getAngularVelocity();
    desc.linearDamping = m_Impl->linearDrag;
    desc.angularDamping = m_Impl->angularDrag;
    desc.maxAngularVelocity = m_Impl->maxAngularVelocity;
    desc.sleepLinearVelocity = m_Impl->sleepLinear;
    desc.sleepAngularVelocity = m_Impl->sleepAngular;
    desc.flags = m_Impl->flags;
    desc.solverIterationCount = m_Impl->solverIterations;
    desc.sleeping = isSleeping();
    // The reverse of the conversion in wakeUp: a limit of 0.4 with 0.3 already counted leaves 0.1.
    desc.wakeUpCounter = std::max(0.0f, gDeactivationTime - body->getDeactivationTime());
    return true;
}
