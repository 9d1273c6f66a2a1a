/*
 * Stores the joint's settings, resets them and carries them to the kit as one descriptor. Create
 * starts from the state of a simulating kit joint, lets FillDescriptor write this kind's fields
 * and SetupJointDesc the common ones, then loads the result or makes a new kit joint. The axis and
 * anchor setters store their value and have UpdateFrames rewrite just that part of the frames.
 * Both paths get the world-space frame from CalculateGlobalFrame, which the base class calls as a
 * virtual method.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// Compared with a squared length, so an axis shorter than about 0.0032 counts as having no
// direction.
constexpr float kJointShortAxisSquared = 1e-5f;
} // namespace

template <class TransferFunction>
void JointDrive::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferWithTypeName(mode, "mode", "int", 0x800);
    transfer.Transfer(positionSpring, "positionSpring", 0x800);
    transfer.Transfer(positionDamper, "positionDamper", 0x800);
    transfer.Transfer(maximumForce, "maximumForce", 0x800);
}

KitJointDriveDesc ToKitDrive(const JointDrive& drive)
{
    KitJointDriveDesc out;
    out.driveType = static_cast<uint32_t>(drive.mode);
    out.spring = drive.positionSpring;
    out.damping = drive.positionDamper;
    // A default JointDrive holds the largest float here, next to a spring and damping of 0.
    out.forceLimit = drive.maximumForce;
    return out;
}

namespace Velto
{
VELTO_IMPLEMENT_CLASS(ConfigurableJoint)
VELTO_IMPLEMENT_TRANSFER(ConfigurableJoint)

template <class TransferFunction>
void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    // The base fields are split around this kind's own: connected body, anchor and axis go first,
    // break force and torque last. The order of these calls is the order of the stream, so moving
    // one changes the stored layout.
    TransferJointFirst(transfer);
    TRANSFER(m_SecondaryAxis);
    transfer.TransferWithTypeName(m_XMotion, "m_XMotion", "int");
    transfer.TransferWithTypeName(m_YMotion, "m_YMotion", "int");
    transfer.TransferWithTypeName(m_ZMotion, "m_ZMotion", "int");
    transfer.TransferWithTypeName(m_AngularXMotion, "m_AngularXMotion", "int");
    transfer.TransferWithTypeName(m_AngularYMotion, "m_AngularYMotion", "int");
    transfer.TransferWithTypeName(m_AngularZMotion, "m_AngularZMotion", "int");
    TRANSFER(m_LinearLimit);
    TRANSFER(m_LowAngularXLimit);
    TRANSFER(m_HighAngularXLimit);
    TRANSFER(m_AngularYLimit);
    TRANSFER(m_AngularZLimit);
    TRANSFER(m_TargetPosition);
    TRANSFER(m_TargetVelocity);
    TRANSFER(m_XDrive);
    TRANSFER(m_YDrive);
    TRANSFER(m_ZDrive);
    TRANSFER(m_TargetRotation);
    TRANSFER(m_TargetAngularVelocity);
    transfer.TransferWithTypeName(m_RotationDriveMode, "m_RotationDriveMode", "int");
    TRANSFER(m_AngularXDrive);
    TRANSFER(m_AngularYZDrive);
    TRANSFER(m_SlerpDrive);
    transfer.TransferWithTypeName(m_ProjectionMode, "m_ProjectionMode", "int");
    TRANSFER(m_ProjectionDistance);
    TRANSFER(m_ProjectionAngle);
    TRANSFER(m_ConfiguredInWorldSpace);
    // Pads after the single bool so that the break force written next starts at an aligned offset.
    transfer.Align();
    TransferJointLast(transfer);
}

ConfigurableJoint::ConfigurableJoint(BaseAllocator* allocator, int32_t mode) : Joint(allocator, mode)
{
}

void ConfigurableJoint::ResetToDefaults()
{
    // Runs first because the base picks the anchor and sets the axis to X; the secondary axis Y
    // set next is perpendicular to that.
    Joint::ResetToDefaults();
    m_SecondaryAxis = Vector3f(0, 1, 0);
    // 2 is free, so a reset joint restrains none of its six axes, and the limits matter once a
    // motion is set to 1.
    m_XMotion = m_YMotion = m_ZMotion = 2;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = 2;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit();
    m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0, 0, 0);
    m_XDrive = m_YDrive = m_ZDrive = m_AngularXDrive = m_AngularYZDrive = m_SlerpDrive = JointDrive();
    // The identity rotation, with w as the last component.
    m_TargetRotation = Quaternionf(0, 0, 0, 1);
    m_RotationDriveMode = 0;
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5;
    m_ConfiguredInWorldSpace = false;
}

void ConfigurableJoint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    // An axis of (0.001, 0, 0) has squared length 1e-6 and falls back to X; (0, 0.01, 0) has 1e-4
    // and is kept.
    axis = SqrMagnitude(m_Axis) < kJointShortAxisSquared ? Vector3f(1, 0, 0) : m_Axis;
    normal = m_SecondaryAxis;
    // Done on the stored vectors before any rotation, so axes given in world space, or used
    // without a Transform, are orthonormal as well.
    OrthoNormalize(&axis, &normal);
    const Transform* transform = GetOwnTransform();
    anchor = transform ? transform->TransformPoint(m_Anchor) : m_Anchor;
    // World-space axes stay as given while the anchor still follows the Transform.
    if (transform && !m_ConfiguredInWorldSpace)
    {
        axis = transform->TransformDirection(axis);
        normal = transform->TransformDirection(normal);
    }
}

void ConfigurableJoint::FillDescriptor(KitD6JointDesc& desc) const
{
    desc.xMotion = m_XMotion;
    desc.yMotion = m_YMotion;
    desc.zMotion = m_ZMotion;
    // The joint axis is the twist axis, so angular X maps to twist while angular Y and Z become
    // the two swings. Limits and drives follow the same mapping.
    desc.swing1Motion = m_AngularYMotion;
    desc.swing2Motion = m_AngularZMotion;
    desc.twistMotion = m_AngularXMotion;
    // Copied field by field because this limit is a distance: ToKitSoftLimit would treat it as
    // degrees and turn 90 into about 1.57.
    desc.linearLimit.value = m_LinearLimit.limit;
    desc.linearLimit.restitution = m_LinearLimit.bounciness;
    desc.linearLimit.spring = m_LinearLimit.spring;
    desc.linearLimit.damping = m_LinearLimit.damper;
    desc.swing1Limit = ToKitSoftLimit(m_AngularYLimit);
    desc.swing2Limit = ToKitSoftLimit(m_AngularZLimit);
    desc.twistLimit = ToKitTwistLimits(m_LowAngularXLimit, m_HighAngularXLimit);
    desc.xDrive = ToKitDrive(m_XDrive);
    desc.yDrive = ToKitDrive(m_YDrive);
    desc.zDrive = ToKitDrive(m_ZDrive);
    // One drive serves both swing axes.
    desc.swingDrive = ToKitDrive(m_AngularYZDrive);
    desc.twistDrive = ToKitDrive(m_AngularXDrive);
    desc.slerpDrive = ToKitDrive(m_SlerpDrive);
    desc.projectionMode = m_ProjectionMode;
    desc.projectionDistance = m_ProjectionDistance;
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    // Any nonzero mode selects the slerp drive. The assignment replaces flags read back from the
    // kit joint, so returning the mode to 0 clears the bit. All drives are written either way.
    desc.flags = m_RotationDriveMode != 0 ? uint32_t(kKitD6SlerpDrive) : 0u;
    desc.driveAngularVelocity = m_TargetAngularVelocity;
    desc.driveOrientation = m_TargetRotation;
    desc.driveLinearVelocity = m_TargetVelocity;
    desc.drivePosition = m_TargetPosition;
}

void ConfigurableJoint::Create()
{
    KitD6JointDesc desc = StartDescriptor<KitD6JointDesc>();
    FillDescriptor(desc);
    // Can release the kit joint when a body changed, so m_KitJoint has to be tested after this
    // call, not before it.
    SetupJointDesc(desc);
    if (m_KitJoint)
    {
        m_KitJoint->loadFromDesc(desc);
        // A kit joint left broken by the load is replaced at once.
        if (m_KitJoint->getState() == kKitJointBroken)
        {
            // Also sets m_KitJoint to null, so with no scene the joint is left without a kit
            // joint, not with a stale pointer.
            ReleaseKitJoint();
            if (KitScene* scene = MainScene())
                m_KitJoint = scene->createJoint(desc);
        }
        return;
    }
    // Reached when no kit joint existed or SetupJointDesc released it. Without a scene nothing is
    // made, and a later Create tries again.
    if (KitScene* scene = MainScene())
        m_KitJoint = scene->createJoint(desc);
}

void ConfigurableJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    // The adjuster is empty because no field outside the frames depends on the axis. Without a kit
    // joint the value is just stored.
    UpdateFrames<KitD6JointDesc>(kFrameAxes, [](KitD6JointDesc&) {});
}

void ConfigurableJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateFrames<KitD6JointDesc>(kFrameAnchor, [](KitD6JointDesc&) {});
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    // Axis and normal are orthonormalized together, so both are rewritten even though one input
    // changed; the anchors stay as read back.
    UpdateFrames<KitD6JointDesc>(kFrameAxes, [](KitD6JointDesc&) {});
}
} // namespace Velto
