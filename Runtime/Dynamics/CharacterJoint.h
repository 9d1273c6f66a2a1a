#pragma once
// CharacterJoint: the ball-and-socket joint of limbs. No relative
// translation; a twist about the joint axis between a low and a high limit,
// and two swings (about the swing axis and about the axis perpendicular to
// both) each within one limit. The rotation drive is kept at run time but
// never switched on; after each Create the kit joint's drive orientation is
// the rotation the body had when it was created.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Serialize/SerializeUtility.h"

namespace Velto
{
class CharacterJoint : public Joint
{
    VELTO_DECLARE_CLASS(CharacterJoint, Velto::Joint)
    VELTO_DECLARE_TRANSFER(CharacterJoint)
public:
    CharacterJoint(BaseAllocator* allocator, int32_t mode);

    void RepairAfterLoad() override;
    void ResetToDefaults() override;
    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) override;
    void Create() override;
    virtual void SetSwingAxis(const Vector3f& axis);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    void SetHighTwistLimit(const SoftJointLimit& limit);
    void SetSwing1Limit(const SoftJointLimit& limit);
    void SetSwing2Limit(const SoftJointLimit& limit);
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }

    const Quaternionf& GetReferenceRotation() const { return m_ReferenceRotation; }
    const Quaternionf& GetFrameRotation() const { return m_FrameRotation; }

    // Step (c) of Create: locked linear motions, the limits and the drives.
    void FillDescriptor(KitD6JointDesc& desc) const;

private:
    enum LimitKind
    {
        kTwistLimits,
        kSwing1,
        kSwing2,
    };
    void UpdateLimit(LimitKind kind);

    Vector3f m_SwingAxis = Vector3f(0, 1, 0);
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;

    uint8_t m_DriveMode = 0;
    float m_DriveSpring = 50;
    float m_DriveDamper = 5;
    float m_DriveMaximumForce = 20;
    Vector3f m_DriveAngularVelocity = Vector3f(0, 0, 0);
    Quaternionf m_ReferenceRotation = Quaternionf(0, 0, 0, 1);
    Quaternionf m_FrameRotation = Quaternionf(0, 0, 0, 1);
};
} // namespace Velto
