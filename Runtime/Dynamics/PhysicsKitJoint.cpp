// The kit's joints on Bullet. Every joint, revolute or six-degree-of-freedom,
// is one btGeneric6DofSpring2Constraint (rotation order XYZ): its x axis is
// the joint axis, y the normal, z their cross product. Bullet's first body is
// the joint's first actor and its second the joint's second actor (or the
// fixed world body); Bullet's angles then turn the first actor right-handed
// about the axis, as the joint's limits and targets count them.
//
// What Bullet cannot say the way the descriptors do:
// - one bounce and one softness per axis: a twist limit pair takes the values
//   of the bound nearer the current angle, chosen before each step;
// - the middle axis of XYZ (swing 1) cannot pass +-90 degrees: its limit is
//   held at 89 degrees, with one warning per joint; the two swing limits make
//   an Euler box, not an elliptical cone; a linear limit is a box, not a sphere;
// - no free-spinning motor, no slerp drive (its values drive the three
//   angular axes like the twist and swing drives), no force limit on a
//   position drive's spring, no projection (kept, not applied).

#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsKitBullet.h"
#include "Runtime/Utilities/LogAssert.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr float kJointPi = 3.14159265f;
constexpr float kMaxSwing1 = 89.0f / 180.0f * kJointPi;
constexpr float kFreeLow = 1;
constexpr float kFreeHigh = -1; // low above high: Bullet leaves the axis free
// Hard limits and locked axes pull their whole error back in one step:
// Bullet's default (0.2) lets wheels sag off their axles on every bump.
constexpr float kHardStopERP = 1.0f;
constexpr int kJointSolverIterations = 40;

bool Finite(float v)
{
    return std::isfinite(v);
}
bool Finite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
bool Finite(const KitJointLimitSoftDesc& l)
{
    return Finite(l.value) && Finite(l.restitution) && Finite(l.spring) && Finite(l.damping);
}
bool Finite(const KitJointLimitDesc& l)
{
    return Finite(l.value) && Finite(l.restitution) && Finite(l.hardness);
}
bool Finite(const KitJointDriveDesc& d)
{
    return Finite(d.spring) && Finite(d.damping) && Finite(d.forceLimit);
}

bool FiniteCommon(const KitJointDesc& d)
{
    for (int i = 0; i < 2; ++i)
        if (!Finite(d.localAnchor[i]) || !Finite(d.localAxis[i]) || !Finite(d.localNormal[i]))
            return false;
    // The largest float stands for "never"; NaN and infinity are refused.
    return Finite(d.maxForce) && Finite(d.maxTorque);
}

bool FiniteDesc(const KitRevoluteJointDesc& d)
{
    return FiniteCommon(d) && Finite(d.limit.low) && Finite(d.limit.high) && Finite(d.motor.velTarget) &&
           Finite(d.motor.maxForce) && Finite(d.spring.spring) && Finite(d.spring.damper) &&
           Finite(d.spring.targetValue) && Finite(d.projectionDistance) && Finite(d.projectionAngle);
}

bool FiniteDesc(const KitD6JointDesc& d)
{
    return FiniteCommon(d) && Finite(d.linearLimit) && Finite(d.swing1Limit) && Finite(d.swing2Limit) &&
           Finite(d.twistLimit.low) && Finite(d.twistLimit.high) && Finite(d.xDrive) && Finite(d.yDrive) &&
           Finite(d.zDrive) && Finite(d.swingDrive) && Finite(d.twistDrive) && Finite(d.slerpDrive) &&
           Finite(d.drivePosition) && Finite(d.driveOrientation) && Finite(d.driveLinearVelocity) &&
           Finite(d.driveAngularVelocity) && Finite(d.projectionDistance) && Finite(d.projectionAngle) &&
           Finite(d.gearRatio);
}

// x = axis, y = normal made perpendicular to it, z = x cross y.
btTransform FrameOf(const Vector3f& anchor, const Vector3f& axis, const Vector3f& normal)
{
    btVector3 x = ToBt(axis);
    if (x.length2() < 1e-12f)
        x = btVector3(1, 0, 0);
    x.normalize();
    btVector3 y = ToBt(normal);
    y -= x * x.dot(y);
    if (y.length2() < 1e-12f)
    {
        btVector3 unused;
        btPlaneSpace1(x, y, unused);
    }
    y.normalize();
    const btVector3 z = x.cross(y);
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(anchor));
}

// The common spring-damper mapping of a soft stop over one step.
void SoftStop(float spring, float damping, float dt, float& erp, float& cfm)
{
    const float hk = dt * spring;
    const float denominator = hk + std::max(damping, 0.0f);
    erp = denominator > 0 ? hk / denominator : kHardStopERP;
    cfm = denominator > 0 ? 1.0f / denominator : 0.0f;
}

float ClampAngle(float value)
{
    return std::clamp(value, -kJointPi, kJointPi);
}
} // namespace

struct KitJoint::Impl
{
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
    btJointFeedback feedback;
    // The body frames the Bullet frames were built against.
    btTransform massLocal[2];
    bool inWorld = false;
    bool warnedSwing = false;
};

KitJoint::KitJoint(KitScene& scene, KitJointType type) : m_Scene(&scene), m_Type(type), m_Impl(new Impl())
{
}

KitJoint::~KitJoint()
{
    Unbind();
}

namespace
{
const KitJointDesc& CommonOf(const KitJoint& joint, const KitRevoluteJointDesc& revolute, const KitD6JointDesc& d6)
{
    return joint.getType() == kKitRevoluteJoint ? static_cast<const KitJointDesc&>(revolute)
                                                : static_cast<const KitJointDesc&>(d6);
}

bool ActorsValid(const KitJointDesc& desc, const KitScene& scene)
{
    if (!desc.actor[0] && !desc.actor[1])
        return false;
    if (desc.actor[0] == desc.actor[1])
        return false;
    const std::vector<KitActor*>& actors = scene.getActors();
    for (KitActor* actor : desc.actor)
        if (actor && (std::find(actors.begin(), actors.end(), actor) == actors.end() || !KitJointAccess::Body(*actor)))
            return false;
    return true;
}
} // namespace

void KitJoint::getActors(KitActor** actor0, KitActor** actor1) const
{
    const KitJointDesc& common = CommonOf(*this, m_Revolute, m_D6);
    if (actor0)
        *actor0 = common.actor[0];
    if (actor1)
        *actor1 = common.actor[1];
}

bool KitJoint::Bind(const KitJointDesc& common)
{
    btDiscreteDynamicsWorld* world = KitJointAccess::World(*m_Scene);
    if (!world)
        return false;
    Impl& impl = *m_Impl;
    btRigidBody* own = common.actor[0] ? KitJointAccess::Body(*common.actor[0]) : nullptr;
    btRigidBody* other = common.actor[1] ? KitJointAccess::Body(*common.actor[1]) : nullptr;
    btRigidBody& bodyA = own ? *own : btTypedConstraint::getFixedBody();
    btRigidBody& bodyB = other ? *other : btTypedConstraint::getFixedBody();
    impl.constraint = std::make_unique<btGeneric6DofSpring2Constraint>(bodyA, bodyB, btTransform::getIdentity(),
                                                                       btTransform::getIdentity(), RO_XYZ);
    // A joint's rows couple the bodies' linear and angular motion: the
    // scene's few solver passes leave springs and limits soft.
    impl.constraint->setOverrideNumSolverIterations(kJointSolverIterations);
    ApplyToConstraint();
    world->addConstraint(impl.constraint.get(), true);
    impl.inWorld = true;
    m_State = kKitJointSimulating;
    WakeBodies();
    return true;
}

void KitJoint::WakeBodies()
{
    // A changed joint moves sleeping bodies again.
    if (!m_Impl->constraint)
        return;
    for (btRigidBody* body : {&m_Impl->constraint->getRigidBodyA(), &m_Impl->constraint->getRigidBodyB()})
        if (!body->isStaticOrKinematicObject())
            body->activate(true);
}

void KitJoint::Unbind()
{
    Impl& impl = *m_Impl;
    if (impl.inWorld)
        if (btDiscreteDynamicsWorld* world = KitJointAccess::World(*m_Scene))
            world->removeConstraint(impl.constraint.get());
    impl.inWorld = false;
    impl.constraint.reset();
}

void KitJoint::ApplyToConstraint()
{
    Impl& impl = *m_Impl;
    btGeneric6DofSpring2Constraint* c = impl.constraint.get();
    if (!c)
        return;
    const KitJointDesc& common = CommonOf(*this, m_Revolute, m_D6);

    // Frames: the actor-frame descriptor taken into each body frame.
    btTransform frames[2];
    for (int i = 0; i < 2; ++i)
    {
        frames[i] = FrameOf(common.localAnchor[i], common.localAxis[i], common.localNormal[i]);
        impl.massLocal[i] = common.actor[i] ? KitJointAccess::MassLocal(*common.actor[i]) : btTransform::getIdentity();
        frames[i] = impl.massLocal[i].inverse() * frames[i];
    }
    c->setFrames(frames[0], frames[1]);

    const bool canBreak = common.maxForce < 3.402823466e+38f || common.maxTorque < 3.402823466e+38f;
    c->enableFeedback(canBreak);
    c->setJointFeedback(canBreak ? &impl.feedback : nullptr);

    for (int axis = 0; axis < 6; ++axis)
    {
        c->enableMotor(axis, false);
        c->enableSpring(axis, false);
        c->setBounce(axis, 0);
        c->setParam(BT_CONSTRAINT_STOP_ERP, kHardStopERP, axis);
        c->setParam(BT_CONSTRAINT_STOP_CFM, 0, axis);
    }

    if (m_Type == kKitRevoluteJoint)
    {
        const KitRevoluteJointDesc& d = m_Revolute;
        for (int axis = 0; axis < 3; ++axis)
            c->setLimit(axis, 0, 0);
        c->setLimit(4, 0, 0);
        c->setLimit(5, 0, 0);
        if (d.flags & kKitRevoluteLimitEnabled)
            c->setLimit(3, ClampAngle(d.limit.low.value), ClampAngle(d.limit.high.value));
        else
            c->setLimit(3, kFreeLow, kFreeHigh);
        if (d.flags & kKitRevoluteMotorEnabled)
        {
            c->enableMotor(3, true);
            c->setTargetVelocity(3, d.motor.velTarget);
            c->setMaxMotorForce(3, d.motor.maxForce);
        }
        if (d.flags & kKitRevoluteSpringEnabled)
        {
            c->enableSpring(3, true);
            c->setStiffness(3, d.spring.spring);
            c->setDamping(3, d.spring.damper);
            c->setEquilibriumPoint(3, d.spring.targetValue);
        }
        return;
    }

    const KitD6JointDesc& d = m_D6;
    const int32_t linearMotions[3] = {d.xMotion, d.yMotion, d.zMotion};
    const KitJointDriveDesc* linearDrives[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
    for (int axis = 0; axis < 3; ++axis)
    {
        const float v = std::fabs(d.linearLimit.value);
        switch (linearMotions[axis])
        {
        case kKitD6MotionLocked: c->setLimit(axis, 0, 0); break;
        case kKitD6MotionLimited: c->setLimit(axis, -v, v); break;
        default: c->setLimit(axis, kFreeLow, kFreeHigh); break;
        }
        if (linearMotions[axis] == kKitD6MotionLimited)
            c->setBounce(axis, d.linearLimit.restitution);
        const KitJointDriveDesc& drive = *linearDrives[axis];
        if (drive.driveType & kKitD6DrivePosition)
        {
            c->enableSpring(axis, true);
            c->setStiffness(axis, drive.spring);
            c->setDamping(axis, drive.damping);
            c->setEquilibriumPoint(axis, d.drivePosition[axis]);
        }
        if (drive.driveType & kKitD6DriveVelocity)
        {
            c->enableMotor(axis, true);
            c->setTargetVelocity(axis, d.driveLinearVelocity[axis]);
            c->setMaxMotorForce(axis, drive.forceLimit);
        }
    }

    // Twist on x, swing 1 on y, swing 2 on z.
    switch (d.twistMotion)
    {
    case kKitD6MotionLocked: c->setLimit(3, 0, 0); break;
    case kKitD6MotionLimited:
        c->setLimit(3, ClampAngle(d.twistLimit.low.value), ClampAngle(d.twistLimit.high.value));
        break;
    default: c->setLimit(3, kFreeLow, kFreeHigh); break;
    }
    float swing1 = std::fabs(d.swing1Limit.value);
    if (d.swing1Motion == kKitD6MotionLimited && swing1 > kMaxSwing1)
    {
        if (!impl.warnedSwing)
            WarningString("A joint's swing 1 limit above 89 degrees is held at 89 degrees");
        impl.warnedSwing = true;
        swing1 = kMaxSwing1;
    }
    const float swing2 = std::min(std::fabs(d.swing2Limit.value), kJointPi);
    const int32_t swingMotions[2] = {d.swing1Motion, d.swing2Motion};
    const float swingLimits[2] = {swing1, swing2};
    const KitJointLimitSoftDesc* swingDescs[2] = {&d.swing1Limit, &d.swing2Limit};
    for (int s = 0; s < 2; ++s)
    {
        const int axis = 4 + s;
        switch (swingMotions[s])
        {
        case kKitD6MotionLocked: c->setLimit(axis, 0, 0); break;
        case kKitD6MotionLimited:
            c->setLimit(axis, -swingLimits[s], swingLimits[s]);
            c->setBounce(axis, swingDescs[s]->restitution);
            break;
        default: c->setLimit(axis, kFreeLow, kFreeHigh); break;
        }
    }

    // Angular drives: the slerp drive, having no counterpart, drives the
    // three axes as the twist and swing drives would.
    btQuaternion target(d.driveOrientation.x, d.driveOrientation.y, d.driveOrientation.z, d.driveOrientation.w);
    target = target.length2() > 1e-12f ? target.normalized() : btQuaternion::getIdentity();
    btVector3 angles(0, 0, 0);
    // Bullet's Euler angles of a matrix turn the other way than its angles
    // between the bodies: the inverse gives the first actor's target
    // orientation in the second's frame, the sense of the drive velocities.
    btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(target.inverse()), angles);
    const bool slerp = (d.flags & kKitD6SlerpDrive) != 0;
    for (int k = 0; k < 3; ++k)
    {
        const KitJointDriveDesc& drive = slerp ? d.slerpDrive : (k == 0 ? d.twistDrive : d.swingDrive);
        const int axis = 3 + k;
        if (drive.driveType & kKitD6DrivePosition)
        {
            c->enableSpring(axis, true);
            c->setStiffness(axis, drive.spring);
            c->setDamping(axis, drive.damping);
            c->setEquilibriumPoint(axis, angles[k]);
        }
        if (drive.driveType & kKitD6DriveVelocity)
        {
            c->enableMotor(axis, true);
            c->setTargetVelocity(axis, d.driveAngularVelocity[k]);
            c->setMaxMotorForce(axis, drive.forceLimit);
        }
    }
}

void KitJoint::Prepare(float dt)
{
    Impl& impl = *m_Impl;
    btGeneric6DofSpring2Constraint* c = impl.constraint.get();
    if (m_State != kKitJointSimulating || !c)
        return;
    const KitJointDesc& common = CommonOf(*this, m_Revolute, m_D6);
    // A body whose mass moved (shapes added, centre of mass set) needs its frames again.
    for (int i = 0; i < 2; ++i)
        if (common.actor[i] && !(KitJointAccess::MassLocal(*common.actor[i]) == impl.massLocal[i]))
        {
            ApplyToConstraint();
            break;
        }
    impl.feedback = btJointFeedback();

    c->calculateTransforms();
    const float angle = c->getAngle(0);
    const auto nearerLow = [angle](float low, float high) { return std::fabs(angle - low) <= std::fabs(angle - high); };
    const auto setStop = [c, dt](int axis, float spring, float damping) {
        float erp = kHardStopERP;
        float cfm = 0;
        if (spring > 0)
            SoftStop(spring, damping, dt, erp, cfm);
        c->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
        c->setParam(BT_CONSTRAINT_STOP_CFM, cfm, axis);
    };

    if (m_Type == kKitRevoluteJoint)
    {
        const KitRevoluteJointDesc& d = m_Revolute;
        if (d.flags & kKitRevoluteLimitEnabled)
            c->setBounce(3, nearerLow(d.limit.low.value, d.limit.high.value) ? d.limit.low.restitution
                                                                             : d.limit.high.restitution);
        return;
    }

    const KitD6JointDesc& d = m_D6;
    for (int axis = 0; axis < 3; ++axis)
        setStop(axis, d.linearLimit.spring, d.linearLimit.damping);
    const KitJointLimitSoftDesc& twist =
        nearerLow(d.twistLimit.low.value, d.twistLimit.high.value) ? d.twistLimit.low : d.twistLimit.high;
    if (d.twistMotion == kKitD6MotionLimited)
        c->setBounce(3, twist.restitution);
    setStop(3, twist.spring, twist.damping);
    setStop(4, d.swing1Limit.spring, d.swing1Limit.damping);
    setStop(5, d.swing2Limit.spring, d.swing2Limit.damping);
}

bool KitJoint::loadFromDesc(const KitRevoluteJointDesc& desc)
{
    if (m_Type != kKitRevoluteJoint || !FiniteDesc(desc) || !ActorsValid(desc, *m_Scene))
        return false;
    const bool actorsChanged = desc.actor[0] != m_Revolute.actor[0] || desc.actor[1] != m_Revolute.actor[1];
    m_Revolute = desc;
    userData = desc.userData;
    if (m_State == kKitJointBroken)
        return true;
    if (actorsChanged || !m_Impl->constraint)
    {
        Unbind();
        Bind(m_Revolute);
    }
    else
        ApplyToConstraint();
    WakeBodies();
    return true;
}

bool KitJoint::loadFromDesc(const KitD6JointDesc& desc)
{
    if (m_Type != kKitD6Joint || !FiniteDesc(desc) || !ActorsValid(desc, *m_Scene))
        return false;
    const bool actorsChanged = desc.actor[0] != m_D6.actor[0] || desc.actor[1] != m_D6.actor[1];
    m_D6 = desc;
    userData = desc.userData;
    if (m_State == kKitJointBroken)
        return true;
    if (actorsChanged || !m_Impl->constraint)
    {
        Unbind();
        Bind(m_D6);
    }
    else
        ApplyToConstraint();
    WakeBodies();
    return true;
}

bool KitJoint::saveToDesc(KitRevoluteJointDesc& desc) const
{
    if (m_Type != kKitRevoluteJoint)
        return false;
    desc = m_Revolute;
    desc.userData = userData;
    return true;
}

bool KitJoint::saveToDesc(KitD6JointDesc& desc) const
{
    if (m_Type != kKitD6Joint)
        return false;
    desc = m_D6;
    desc.userData = userData;
    return true;
}

void KitJoint::setSpring(const KitSpringDesc& spring)
{
    if (m_Type != kKitRevoluteJoint || !Finite(spring.spring) || !Finite(spring.damper) || !Finite(spring.targetValue))
        return;
    m_Revolute.spring = spring;
    ApplyToConstraint();
    WakeBodies();
}

void KitJoint::setDriveOrientation(const Quaternionf& orientation)
{
    if (m_Type != kKitD6Joint || !Finite(orientation))
        return;
    m_D6.driveOrientation = orientation;
    ApplyToConstraint();
    WakeBodies();
}

Vector3f KitJoint::getAngles() const
{
    btGeneric6DofSpring2Constraint* c = m_Impl->constraint.get();
    if (!c)
        return Vector3f(0, 0, 0);
    c->calculateTransforms();
    return Vector3f(c->getAngle(0), c->getAngle(1), c->getAngle(2));
}

void KitJoint::getMeasuredForce(Vector3f& force, Vector3f& torque) const
{
    // Bullet's first body is the joint's first actor (its second without one).
    const bool own = CommonOf(*this, m_Revolute, m_D6).actor[0] != nullptr;
    const btJointFeedback& f = m_Impl->feedback;
    const btVector3& linear = own ? f.m_appliedForceBodyA : f.m_appliedForceBodyB;
    const btVector3& angular = own ? f.m_appliedTorqueBodyA : f.m_appliedTorqueBodyB;
    force = Vector3f(linear.x(), linear.y(), linear.z());
    torque = Vector3f(angular.x(), angular.y(), angular.z());
}

// ---------------------------------------------------------------------------
// The scene's side

KitJoint* KitScene::createJoint(const KitRevoluteJointDesc& desc)
{
    if (!m_World || !FiniteDesc(desc) || !ActorsValid(desc, *this))
        return nullptr;
    KitJoint* joint = new KitJoint(*this, kKitRevoluteJoint);
    joint->m_Revolute = desc;
    joint->userData = desc.userData;
    m_Joints.push_back(joint);
    joint->Bind(joint->m_Revolute);
    return joint;
}

KitJoint* KitScene::createJoint(const KitD6JointDesc& desc)
{
    if (!m_World || !FiniteDesc(desc) || !ActorsValid(desc, *this))
        return nullptr;
    KitJoint* joint = new KitJoint(*this, kKitD6Joint);
    joint->m_D6 = desc;
    joint->userData = desc.userData;
    m_Joints.push_back(joint);
    joint->Bind(joint->m_D6);
    return joint;
}

void KitScene::releaseJoint(KitJoint& joint)
{
    KitEraseOwned(m_Joints, joint);
}

void KitScene::PrepareJoints(float dt)
{
    for (KitJoint* joint : m_Joints)
        joint->Prepare(dt);
}

void KitScene::CheckJointBreaks()
{
    std::vector<std::pair<KitJoint*, float>> broken;
    for (KitJoint* joint : m_Joints)
    {
        if (joint->m_State != kKitJointSimulating || !joint->m_Impl->constraint ||
            !joint->m_Impl->constraint->needsFeedback())
            continue;
        const KitJointDesc& common = CommonOf(*joint, joint->m_Revolute, joint->m_D6);
        Vector3f force;
        Vector3f torque;
        joint->getMeasuredForce(force, torque);
        const float forceValue = Magnitude(force);
        const float torqueValue = Magnitude(torque);
        if (forceValue > common.maxForce)
            broken.emplace_back(joint, forceValue);
        else if (torqueValue > common.maxTorque)
            broken.emplace_back(joint, torqueValue);
    }
    for (const auto& [joint, value] : broken)
    {
        joint->Unbind();
        joint->m_State = kKitJointBroken;
    }
    // A report may release other joints: each is looked for again first.
    for (const auto& [joint, value] : broken)
    {
        if (std::find(m_Joints.begin(), m_Joints.end(), joint) == m_Joints.end())
            continue;
        if (m_UserNotify && m_UserNotify->onJointBreak(value, *joint))
            releaseJoint(*joint);
    }
}

void KitScene::DetachJoints(const KitActor& actor)
{
    for (KitJoint* joint : m_Joints)
    {
        KitActor** revolute = joint->m_Revolute.actor;
        KitActor** d6 = joint->m_D6.actor;
        if (revolute[0] != &actor && revolute[1] != &actor && d6[0] != &actor && d6[1] != &actor)
            continue;
        joint->Unbind();
        if (joint->m_State == kKitJointSimulating)
            joint->m_State = kKitJointUnbound;
        revolute[0] = revolute[1] = nullptr;
        d6[0] = d6[1] = nullptr;
    }
}

void KitScene::ReleaseAllJoints()
{
    for (KitJoint* joint : m_Joints)
        delete joint;
    m_Joints.clear();
}
