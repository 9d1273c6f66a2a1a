// The kit's scenes: the world, groups and pair flags, materials, actors, and
// each step with our drag, the angular-velocity limit and the triggers
// following their bodies.

#include "Runtime/Dynamics/PhysicsKitImpl.h"

#include <algorithm>
#include <optional>

// ---------------------------------------------------------------------------
// Scenes

KitScene::KitScene(KitSDK& sdk, const KitSceneDesc& desc) : m_SDK(&sdk), m_Gravity(desc.gravity)
{
    // Every bit is set, so groups collide with each other until setGroupCollisionFlag clears a
    // pair.
    std::fill(std::begin(m_GroupCollision), std::end(m_GroupCollision), ~0u);
    // Slot 0 holds the default material, and even a holding scene gets it. createMaterial starts
    // its search at 1 and releaseMaterial refuses 0, so this slot stays filled until the
    // destructor.
    m_Materials.push_back(new KitMaterial(0, KitMaterialDesc()));
    // A holding scene has actors and materials but no Bullet world, which is why the methods below
    // test m_World before they use it.
    if (desc.holding)
        return;
    m_World = new KitWorld();
    btDiscreteDynamicsWorld& world = m_World->world;
    world.setDebugDrawer(&m_World->output);
    world.getPairCache()->setOverlapFilterCallback(&m_World->filter);
    // Both calls hand over the scene as Bullet's world user info, which PreTick and PostTick cast
    // back. The last argument picks the moment: true runs before a step, false after it.
    world.setInternalTickCallback(&KitWorld::PreTick, this, true);
    world.setInternalTickCallback(&KitWorld::PostTick, this, false);
    world.setGravity(ToBt(m_Gravity));
    world.getSolverInfo().m_numIterations = 6;
    // The sign is turned because Bullet compares this value with the absolute approach speed: a
    // stored threshold of -2 becomes 2, and slower hits do not bounce.
    world.getSolverInfo().m_restitutionVelocityThreshold = -sdk.m_BounceThreshold;
}

// Tear-down goes from the dependents to what they depend on: notices while everything still
// exists, then joints, the actors they connect, materials and finally the world.
KitScene::~KitScene()
{
    // Their holders may outlive the scene: they let go first.
    if (KitReleaseListener* listener = m_SDK->m_ReleaseListener)
    {
        for (KitJoint* joint : m_Joints)
            listener->onJointReleased(*joint);
        for (KitActor* actor : m_Actors)
        {
            // Shapes are reported before the actor that owns them, so a listener can still reach
            // the actor from the shape.
            for (KitShape* shape : actor->m_Shapes)
                listener->onShapeReleased(*shape);
            listener->onActorReleased(*actor);
        }
        // Starts at 1 because the default material belongs to the scene itself. Null slots are
        // materials already released.
        for (size_t index = 1; index < m_Materials.size(); ++index)
            if (m_Materials[index])
                listener->onMaterialReleased(*m_Materials[index]);
    }
    ReleaseAllJoints();
    for (KitActor* actor : m_Actors)
        delete actor;
    m_Actors.clear();
    for (KitMaterial* material : m_Materials)
        delete material;
    // Null for a holding scene, where delete does nothing.
    delete m_World;
}

void KitScene::setGravity(const Vector3f& gravity)
{
    if (!IsFinite(gravity))
        return;
    // Kept in the scene as well, so a scene without a world also remembers its gravity.
    m_Gravity = gravity;
    if (m_World)
        m_World->world.setGravity(ToBt(gravity));
}

void KitScene::setTiming(float maxTimestep, uint32_t maxIterations)
{
    m_MaxTimestep = maxTimestep;
    m_MaxIterations = maxIterations;
}

void KitScene::setSolverIterationCount(int32_t count)
{
    // At least one iteration is kept: a count of 0 or -3 is stored as 1.
    if (m_World)
        m_World->world.getSolverInfo().m_numIterations = std::max(count, 1);
}

int32_t KitScene::getSolverIterationCount() const
{
    // 0 means there is no world, since the setter does not store less than 1.
    return m_World ? m_World->world.getSolverInfo().m_numIterations : 0;
}

void KitScene::setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable)
{
    // Groups are bit positions in a 32-bit mask, so 31 is the highest. Testing one direction is
    // enough because both halves of the table are kept equal, and an unchanged flag skips the
    // costly refilter.
    if (group1 > 31 || group2 > 31 || getGroupCollisionFlag(group1, group2) == enable)
        return;
    if (enable)
    {
        // Both directions are written: for groups 2 and 5, entry 2 gets bit 5 and entry 5 gets bit
        // 2.
        m_GroupCollision[group1] |= 1u << group2;
        m_GroupCollision[group2] |= 1u << group1;
    }
    else
    {
        m_GroupCollision[group1] &= ~(1u << group2);
        m_GroupCollision[group2] &= ~(1u << group1);
    }
    // Pairs Bullet has already found were filtered under the old flag, so the actors concerned
    // must be filtered again.
    RefilterGroups(group1, group2);
}

bool KitScene::getGroupCollisionFlag(uint16_t group1, uint16_t group2) const
{
    // The shift binds tighter than the mask: it moves the bit of group2 down to position 0, then
    // tests it. Groups above 31 give false before any shift is made.
    return group1 < 32 && group2 < 32 && (m_GroupCollision[group1] >> group2 & 1u) != 0;
}

void KitScene::RefilterGroups(uint16_t group1, uint16_t group2)
{
    for (KitActor* actor : m_Actors)
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        {
            const uint16_t group = actor->getShapes()[i]->getGroup();
            if (group == group1 || group == group2)
            {
                // The refresh covers the whole actor, so the first matching shape settles it and
                // the break avoids repeating the work.
                actor->RefreshObjects();
                break;
            }
        }
}

void KitScene::setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags)
{
    // The table is ordered: setting (1, 2) leaves (2, 1) as it was. Groups above 2 are ignored
    // here and read as 0.
    if (group1 < 3 && group2 < 3)
        m_ActorGroupPairFlags[group1][group2] = flags;
}

uint32_t KitScene::getActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
    return group1 < 3 && group2 < 3 ? m_ActorGroupPairFlags[group1][group2] : 0;
}

void KitScene::setShapePairFlags(KitShape& a, KitShape& b, uint32_t flags)
{
    if (&a == &b)
        return;
    // Sets, replaces or removes one shape's entry for its partner. A value of 0 erases the entry,
    // so a missing entry and flags of 0 mean the same and the lists stay short.
    const auto store = [](KitShape& shape, const KitShape& partner, uint32_t value) {
        auto& list = shape.m_Impl->pairFlags;
        const auto found =
            std::find_if(list.begin(), list.end(), [&partner](const auto& entry) { return entry.first == &partner; });
        if (found != list.end())
        {
            if (value)
                found->second = value;
            else
                list.erase(found);
        }
        else if (value)
            list.emplace_back(&partner, value);
    };
    // Stored on both shapes, so a lookup can start from either one and a dying shape can find each
    // partner that still refers to it.
    store(a, b, flags);
    store(b, a, flags);
    a.getActor().RefreshObjects();
    b.getActor().RefreshObjects();
}

uint32_t KitScene::getShapePairFlags(const KitShape& a, const KitShape& b) const
{
    // Searching one list is enough, because setShapePairFlags writes both.
    for (const auto& [partner, flags] : a.m_Impl->pairFlags)
        if (partner == &b)
            return flags;
    return 0;
}

KitMaterial* KitScene::createMaterial(const KitMaterialDesc& desc)
{
    // Takes the lowest free slot: with the default in 0, a material in 1, null in 2 and a material
    // in 3, the new one gets index 2.
    size_t index = 1;
    while (index < m_Materials.size() && m_Materials[index])
        ++index;
    // Indices are 16 bits wide, so 65535 is the last usable one. Beyond it the caller gets null
    // and nothing has been allocated.
    if (index > 0xFFFF)
        return nullptr;
    KitMaterial* material = new KitMaterial(static_cast<uint16_t>(index), desc);
    if (index == m_Materials.size())
        m_Materials.push_back(material);
    else
        m_Materials[index] = material;
    return material;
}

void KitScene::releaseMaterial(KitMaterial& material)
{
    // The index is read before the delete, and the pointer comparison below refuses a material
    // that belongs to another scene.
    const uint16_t index = material.getMaterialIndex();
    // The default material lives as long as the scene.
    if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
        return;
    // Shapes refer to materials by index, so the slot is emptied and not erased: later materials
    // keep their numbers.
    m_Materials[index] = nullptr;
    delete &material;
    KitNotifyRelease(kKitReleasedMaterial);
}

KitMaterial* KitScene::getMaterialFromIndex(uint16_t index) const
{
    // Null comes back both for an index past the end and for a released slot.
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

uint32_t KitScene::getNbMaterials() const
{
    // Counts filled slots, the default material included, so a new scene reports 1.
    return static_cast<uint32_t>(std::count_if(m_Materials.begin(), m_Materials.end(),
                                               [](const KitMaterial* material) { return material != nullptr; }));
}

KitActor* KitScene::createActor(const KitActorDesc& desc)
{
    // The whole descriptor is checked before anything is created, so a refusal returns null and
    // leaves the scene unchanged. One invalid shape refuses the entire actor.
    if (!IsFinite(desc.position) || !IsFinite(desc.rotation) || !std::isfinite(desc.density))
        return nullptr;
    for (const KitShapeDesc& shape : desc.shapes)
        if (!shape.isValid())
            return nullptr;
    if (desc.body && (!std::isfinite(desc.body->mass) || !IsFinite(desc.body->linearVelocity) ||
                      !IsFinite(desc.body->angularVelocity) || !IsFinite(desc.body->massSpaceInertia) ||
                      !IsFinite(desc.body->massLocalPosition) || !IsFinite(desc.body->massLocalOrientation)))
        return nullptr;
    KitActor* actor = new KitActor(*this, desc);
    m_Actors.push_back(actor);
    return actor;
}

void KitScene::releaseActor(KitActor& actor)
{
    KitEraseOwned(m_Actors, actor);
}

uint32_t KitScene::getNbActors() const
{
    return static_cast<uint32_t>(m_Actors.size());
}

uint32_t KitScene::getNbStaticShapes() const
{
    uint32_t count = 0;
    // Counts shapes, not actors: a static actor with three shapes adds 3.
    for (const KitActor* actor : m_Actors)
        if (!actor->isDynamic())
            count += actor->getNbShapes();
    return count;
}

namespace
{
// Bullet's fourth component is padding here and is not looked at.
bool IsFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool HasFiniteState(const btRigidBody& body)
{
    const btTransform& pose = body.getWorldTransform();
    const btMatrix3x3& basis = pose.getBasis();
    return IsFinite(pose.getOrigin()) && IsFinite(basis[0]) && IsFinite(basis[1]) && IsFinite(basis[2]) &&
           IsFinite(body.getLinearVelocity()) && IsFinite(body.getAngularVelocity());
}
} // namespace

// Runs after each step and puts back bodies whose pose or velocity became NaN or infinite, since
// such values would spread to whatever they touch.
void KitScene::RestoreNonFiniteBodies()
{
    for (KitActor* actor : m_Actors)
    {
        KitActor::Impl& impl = *actor->m_Impl;
        btRigidBody* body = impl.Body();
        if (!body || HasFiniteState(*body))
            continue;
        // Its contact points and bounds hold the bad values too: it leaves the
        // world with them and comes back at the pose the step began with.
        actor->RemoveFromWorld();
        body->setWorldTransform(impl.stepStartPose);
        // Bullet keeps a second pose and second velocities for interpolation. They are reset too,
        // or the bad values would survive in them.
        body->setInterpolationWorldTransform(impl.stepStartPose);
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
        body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
        body->clearForces();
        impl.smoothImpulse.setZero();
        impl.smoothAngularImpulse.setZero();
        impl.stepStartVelocity.setZero();
        actor->AddToWorld();
        actor->putToSleep();
        // PostTick has already run within the step and placed the triggers by the bad pose, so
        // they are placed again from the restored one.
        actor->PlaceTriggers();
        m_NonFiniteActors.push_back(actor);
    }
}

// Runs one step: queued impulses become forces, Bullet steps with PreTick and PostTick around its
// work, bad bodies are restored, then joints are checked and contacts reported. A negative or
// non-finite dt, or a scene without a world, does none of this.
void KitScene::simulate(float dt)
{
    // Cleared before the early return, so the list describes this call alone, even when it is
    // refused.
    m_NonFiniteActors.clear();
    if (!m_World || !std::isfinite(dt) || dt < 0)
        return;
    // The impulses below are divided by dt, so a zero step leaves them queued for the next real
    // one.
    if (dt > 0)
    {
        for (KitActor* actor : m_Actors)
        {
            KitActor::Impl& impl = *actor->m_Impl;
            btRigidBody* body = impl.Body();
            if (!body)
                continue;
            // Saved before Bullet moves anything: this is the pose RestoreNonFiniteBodies returns
            // to.
            impl.stepStartPose = body->getWorldTransform();
            // Smooth forms: the impulse spread over this step as a force.
            if (!impl.smoothImpulse.isZero())
                body->applyCentralForce(impl.smoothImpulse / dt);
            // An angular impulse of 0.5 with a dt of 0.02 becomes a torque of 25, and 25 * 0.02
            // gives back 0.5 over the step.
            if (!impl.smoothAngularImpulse.isZero())
                body->applyTorque(impl.smoothAngularImpulse / dt);
            impl.smoothImpulse.setZero();
            impl.smoothAngularImpulse.setZero();
        }
        PrepareJoints(dt);
        // Exactly dt in one step, no interpolation of Bullet's own.
        m_World->world.stepSimulation(dt, 0);
        // Comes before the joint checks and the reports, so that those work on finite poses.
        RestoreNonFiniteBodies();
        CheckJointBreaks();
    }
    else
    {
        // Refreshes contacts at the current poses without moving a body. The tick callbacks do not
        // run, so no drag is applied.
        m_World->world.performDiscreteCollisionDetection();
    }
    ReportContactsAndTriggers(dt);
}

// ---------------------------------------------------------------------------
// Stepping: our drag before each step, the angular-velocity limit and the triggers following their bodies

void KitDynamicsWorld::integrateTransforms(btScalar timeStep)
{
    // Bullet calls this after its solver and before it moves the bodies, so the limit covers spin
    // gained from contacts and joints, and the poses turn by the limited value.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        const KitObjectRef* ref = KitWorld::RefOf(body);
        if (!ref || !ref->actor || body->isStaticOrKinematicObject())
            continue;
        const float maximum = ref->actor->getMaxAngularVelocity();
        const btVector3 omega = body->getAngularVelocity();
        const float length = omega.length();
        // Scales the vector and keeps its axis: a spin of 20 with a maximum of 5 is multiplied by
        // 0.25. The second test keeps a zero length out of the division.
        if (length > maximum && length > 0)
            body->setAngularVelocity(omega * (maximum / length));
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
}

void KitWorld::PreTick(btDynamicsWorld* world, btScalar timeStep)
{
    // The cast relies on the KitScene constructor having registered the scene itself as user info.
    KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
    for (KitActor* actor : scene->getActors())
    {
        btRigidBody* body = actor->m_Impl->Body();
        if (body && !body->isStaticOrKinematicObject() && body->isActive())
        {
            // Our drag, not Bullet's (1 - d)^dt with d clamped to 1.
            body->setLinearVelocity(body->getLinearVelocity() *
                                    std::max(0.0f, 1.0f - actor->m_Impl->linearDrag * timeStep));
            // The floor at 0 stops a large drag from reversing the motion: drag 0.5 over 0.02 s
            // keeps 0.99 of the spin, while drag 60 would give 1 - 1.2 = -0.2 and is held at 0.
            body->setAngularVelocity(body->getAngularVelocity() *
                                     std::max(0.0f, 1.0f - actor->m_Impl->angularDrag * timeStep));
        }
        if (body)
        {
            // Taken after the drag, so it is the velocity with which the body enters this step's
            // solver. Sleeping and kinematic bodies are recorded too.
            actor->m_Impl->stepStartVelocity = body->getLinearVelocity();
            actor->m_Impl->stepped = true;
        }
    }
    // Actors may have been moved since the last step, so triggers are placed once more before this
    // step looks for overlaps.
    PostTick(world, timeStep);
}

void KitWorld::PostTick(btDynamicsWorld* world, btScalar)
{
    // Triggers follow their actors, so queries between steps find them where the body is.
    KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
    for (KitActor* actor : scene->getActors())
    {
        // Triggers of static actors keep the pose that KitShape::Rebuild gave them.
        if (!actor->isDynamic())
            continue;
        // Most actors have no trigger: their pose is only worked out for one.
        std::optional<btTransform> pose;
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        {
            KitShape* shape = actor->getShapes()[i];
            btCollisionObject* trigger = shape->m_Impl->triggerObject.get();
            if (!trigger)
                continue;
            if (!pose)
                pose = ToBt(actor->getGlobalPosition(), actor->getGlobalOrientation());
            // The local pose applies first, then the actor's: an unrotated actor at (10, 0, 0)
            // with a shape offset of (0, 2, 0) puts the trigger at (10, 2, 0).
            trigger->setWorldTransform(*pose * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation));
        }
    }
}
