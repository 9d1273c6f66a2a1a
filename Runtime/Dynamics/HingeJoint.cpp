/*
 * Converts the hinge's spring, motor and limits from degrees to the kit's radians and builds the
 * kit joint from them. Create chains StartDescriptor, FillDescriptor and FinishCreate, the last of
 * which loads an existing kit joint or makes one. SetSpring and the axis and anchor setters
 * instead change an existing kit joint directly.
 */
#include "Runtime/Dynamics/HingeJoint.h"

#include "Runtime/Serialize/TransferFunctions.h"

#include <utility>

template <class TransferFunction>
void JointSpring::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(spring, "spring", 0x800);
    transfer.Transfer(damper, "damper", 0x800);
    transfer.Transfer(targetPosition, "targetPosition", 0x800);
}

template <class TransferFunction>
void JointMotor::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetVelocity, "targetVelocity", 0x800);
    transfer.Transfer(force, "force");
    transfer.TransferWithTypeName(freeSpin, "freeSpin", "int", 0x100);
}

template <class TransferFunction>
void JointLimits::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(min, "min", 0x800);
    transfer.Transfer(max, "max", 0x800);
    transfer.Transfer(minBounce, "minBounce", 0x800);
    transfer.Transfer(maxBounce, "maxBounce", 0x800);
}

KitSpringDesc ToKitSpring(const JointSpring& spring)
{
    KitSpringDesc out;
    out.spring = spring.spring;
    out.damper = spring.damper;
    // A target of 90 degrees becomes about 1.571.
    out.targetValue = JointDegreesToRadians(spring.targetPosition);
    return out;
}

KitMotorDesc ToKitMotor(const JointMotor& motor)
{
    KitMotorDesc out;
    // Degrees per second scale like angles: 360 becomes about 6.283 radians per second.
    out.velTarget = JointDegreesToRadians(motor.targetVelocity);
    out.maxForce = motor.force;
    out.freeSpin = motor.freeSpin != 0;
    return out;
}

// The bounds may come in either order. With min 30 and max -45 the low value is first 0.524 and
// the high one -0.785; the swap makes -0.785 the low bound, now with maxBounce as its restitution.
KitJointLimitPairDesc ToKitLimitPair(const JointLimits& limits)
{
    KitJointLimitPairDesc pair;
    pair.low.value = JointDegreesToRadians(limits.min);
    pair.low.restitution = limits.minBounce;
    pair.low.hardness = limits.minHardness;
    pair.high.value = JointDegreesToRadians(limits.max);
    pair.high.restitution = limits.maxBounce;
    pair.high.hardness = limits.maxHardness;
    // Bounce and hardness travel with their bound.
    if (pair.low.value > pair.high.value)
        std::swap(pair.low, pair.high);
    return pair;
}

namespace Velto
{
VELTO_IMPLEMENT_CLASS(HingeJoint)
VELTO_IMPLEMENT_TRANSFER(HingeJoint)

template <class TransferFunction>
void HingeJoint::Transfer(TransferFunction& transfer)
{
    TransferJointFirst(transfer);
    TRANSFER(m_UseSpring);
    // Each bool is padded before the record after it, so the floats start at an aligned offset.
    transfer.Align();
    TRANSFER(m_Spring);
    TRANSFER(m_UseMotor);
    transfer.Align();
    TRANSFER(m_Motor);
    TRANSFER(m_UseLimits);
    transfer.Align();
    TRANSFER(m_Limits);
    TransferJointLast(transfer);
}

HingeJoint::HingeJoint(BaseAllocator* allocator, int32_t mode) : Joint(allocator, mode)
{
}

void HingeJoint::FillDescriptor(KitRevoluteJointDesc& desc) const
{
    // All three records are written even when switched off; the flags alone tell the kit which
    // ones apply.
    desc.motor = ToKitMotor(m_Motor);
    desc.limit = ToKitLimitPair(m_Limits);
    desc.spring = ToKitSpring(m_Spring);
    // Built from zero and assigned, so a bit read back from the kit joint does not survive its
    // switch being turned off.
    desc.flags = (m_UseLimits ? uint32_t(kKitRevoluteLimitEnabled) : 0u) |
                 (m_UseMotor ? uint32_t(kKitRevoluteMotorEnabled) : 0u) |
                 (m_UseSpring ? uint32_t(kKitRevoluteSpringEnabled) : 0u);
}

void HingeJoint::Create()
{
    // The read-back keeps the frames of a simulating kit joint, which SetupJointDesc does not
    // always recompute.
    KitRevoluteJointDesc desc = StartDescriptor<KitRevoluteJointDesc>();
    FillDescriptor(desc);
    FinishCreate(desc);
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
    // Stored before the kit is asked, so with no kit joint the next Create still picks the value
    // up.
    m_Spring = spring;
    // The flags stay: a spring switched off keeps new values for later.
    if (m_KitJoint)
        m_KitJoint->setSpring(ToKitSpring(spring));
}

void HingeJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    // Rewrites axis and normal for both bodies and leaves the anchors as read back.
    UpdateFrames<KitRevoluteJointDesc>(kFrameAxes, [](KitRevoluteJointDesc&) {});
}

void HingeJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateFrames<KitRevoluteJointDesc>(kFrameAnchor, [](KitRevoluteJointDesc&) {});
}
} // namespace Velto
