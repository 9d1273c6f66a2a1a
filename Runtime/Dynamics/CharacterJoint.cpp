/*
 * Keeps a joint's twist and swing limits, its anchor frame and its drive settings, and carries
 * them into a kit D6 joint. Create fills a fresh descriptor from the members, while later changes
 * go through UpdateLimit or UpdateFrames, so each setter stores its value before it asks for the
 * update. CalculateGlobalFrame also leaves m_FrameRotation behind, and Create needs that value
 * when it sets the drive orientation.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>

namespace
{
// Compared with a squared length: an axis of (0.003, 0, 0) gives 9e-6 and counts as too short,
// while (0.004, 0, 0) gives 1.6e-5 and is kept.
constexpr float kShortAxisSquared = 1e-5f;

void LimitAngularMotions(KitD6JointDesc& desc)
{
    desc.swing1Motion = kKitD6MotionLimited;
    desc.swing2Motion = kKitD6MotionLimited;
    desc.twistMotion = kKitD6MotionLimited;
}
} // namespace

namespace Velto
{
VELTO_IMPLEMENT_CLASS(CharacterJoint)
VELTO_IMPLEMENT_TRANSFER(CharacterJoint)

template <class TransferFunction>
void CharacterJoint::Transfer(TransferFunction& transfer)
{
    // The order of the fields is their order in the stored data. The drive settings and both
    // rotations are not transferred, so they stay run-time state.
    TransferJointFirst(transfer);
    TRANSFER(m_SwingAxis);
    TRANSFER(m_LowTwistLimit);
    TRANSFER(m_HighTwistLimit);
    TRANSFER(m_Swing1Limit);
    TRANSFER(m_Swing2Limit);
    TransferJointLast(transfer);
}

CharacterJoint::CharacterJoint(BaseAllocator* allocator, int32_t mode) : Joint(allocator, mode)
{
}

void CharacterJoint::RepairAfterLoad()
{
    Joint::RepairAfterLoad();
    // Files may hold any angle; scripts are trusted with theirs.
    m_LowTwistLimit.limit = std::clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = std::clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
    // A swing has one limit instead of a low and high pair, so its range starts at zero: a stored
    // swing of -10 becomes 0, while a twist of -10 is kept.
    m_Swing1Limit.limit = std::clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = std::clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

void CharacterJoint::ResetToDefaults()
{
    Joint::ResetToDefaults();
    m_LowTwistLimit = SoftJointLimit{-20, 0, 0, 0};
    m_HighTwistLimit = SoftJointLimit{70, 0, 0, 0};
    m_Swing1Limit = SoftJointLimit{40, 0, 0, 0};
    m_Swing2Limit = SoftJointLimit{0, 0, 0, 0};
    // These three numbers repeat the initial values in the class declaration, so change both
    // places together.
    m_DriveSpring = 50;
    m_DriveDamper = 5;
    m_DriveMaximumForce = 20;
}

void CharacterJoint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    axis = SqrMagnitude(m_Axis) < kShortAxisSquared ? Vector3f(1, 0, 0) : m_Axis;
    normal = m_SwingAxis;
    // Works on the output copies, so the stored axes keep what the user set. The joint axis keeps
    // its direction and the swing axis gives way: (1, 0, 0) with (1, 1, 0) yields the normal (0,
    // 1, 0).
    OrthoNormalize(&axis, &normal);
    const Transform* transform = GetOwnTransform();
    if (!transform)
    {
        // Without a Transform the local anchor and axes are used as world values.
        anchor = m_Anchor;
        m_FrameRotation = Quaternionf(0, 0, 0, 1);
        return;
    }
    anchor = transform->TransformPoint(m_Anchor);
    axis = transform->TransformDirection(axis);
    normal = transform->TransformDirection(normal);
    Matrix3x3f rows;
    rows.SetRows(axis, normal, Cross(axis, normal));
    Quaternionf frame;
    MatrixToQuaternion(rows, frame);
    m_FrameRotation = frame * Inverse(transform->GetRotation());
}

void CharacterJoint::FillDescriptor(KitD6JointDesc& desc) const
{
    desc.xMotion = kKitD6MotionLocked;
    desc.yMotion = kKitD6MotionLocked;
    desc.zMotion = kKitD6MotionLocked;
    desc.twistLimit = ToKitTwistLimits(m_LowTwistLimit, m_HighTwistLimit);
    desc.swing1Limit = ToKitSoftLimit(m_Swing1Limit);
    desc.swing2Limit = ToKitSoftLimit(m_Swing2Limit);
    LimitAngularMotions(desc);
    desc.flags = kKitD6SlerpDrive;
    KitJointDriveDesc drive;
    drive.driveType = m_DriveMode;
    drive.spring = m_DriveSpring;
    drive.damping = m_DriveDamper;
    drive.forceLimit = m_DriveMaximumForce;
    // The same drive fills all three slots, so swing, twist and slerp cannot disagree.
    desc.swingDrive = drive;
    desc.twistDrive = drive;
    desc.slerpDrive = drive;
    desc.driveAngularVelocity = m_DriveAngularVelocity;
}

void CharacterJoint::Create()
{
    KitD6JointDesc desc = StartDescriptor<KitD6JointDesc>();
    FillDescriptor(desc);
    FinishCreate(desc);
    if (!m_KitJoint)
        return;
    const Transform* transform = GetOwnTransform();
    m_ReferenceRotation = NormalizeSafeQuaternion(transform ? transform->GetRotation() : Quaternionf(0, 0, 0, 1));
    // The inverse reference rotation is re-expressed in the joint frame by the multiplication on
    // both sides. With an identity reference the frame terms cancel and the result is identity.
    m_KitJoint->setDriveOrientation(m_FrameRotation * Inverse(m_ReferenceRotation) * Inverse(m_FrameRotation));
}

void CharacterJoint::UpdateLimit(LimitKind kind)
{
    if (!m_KitJoint)
        return;
    KitD6JointDesc desc;
    // Starting from the live joint's own descriptor keeps its other settings; only the angular
    // motions and the limit named by the kind are overwritten.
    if (!m_KitJoint->saveToDesc(desc))
        return;
    LimitAngularMotions(desc);
    switch (kind)
    {
    // Both twist ends share one kit field, so changing either one writes the pair.
    case kTwistLimits: desc.twistLimit = ToKitTwistLimits(m_LowTwistLimit, m_HighTwistLimit); break;
    case kSwing1: desc.swing1Limit = ToKitSoftLimit(m_Swing1Limit); break;
    case kSwing2: desc.swing2Limit = ToKitSoftLimit(m_Swing2Limit); break;
    }
    m_KitJoint->loadFromDesc(desc);
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
    m_LowTwistLimit = limit;
    UpdateLimit(kTwistLimits);
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
    m_HighTwistLimit = limit;
    UpdateLimit(kTwistLimits);
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
    m_Swing1Limit = limit;
    UpdateLimit(kSwing1);
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
    m_Swing2Limit = limit;
    UpdateLimit(kSwing2);
}

void CharacterJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateFrames<KitD6JointDesc>(kFrameAxes, &LimitAngularMotions);
}

void CharacterJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateFrames<KitD6JointDesc>(kFrameAnchor, &LimitAngularMotions);
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    UpdateFrames<KitD6JointDesc>(kFrameAxes, &LimitAngularMotions);
}
} // namespace Velto
