#pragma once
// ConfigurableJoint: the kit's six-degree-of-freedom joint field for field:
// per-axis motion (0 locked, 1 limited, 2 free), soft limits, position and
// velocity drives with their targets, projection, and axes given in the own
// Transform's space or, with m_ConfiguredInWorldSpace, in world space. Only
// angles change units on the way to the kit.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <limits>

struct JointDrive
{
    int32_t mode = 0; // 1 position, 2 velocity
    float positionSpring = 0;
    float positionDamper = 0;
    float maximumForce = std::numeric_limits<float>::max();

    VELTO_DECLARE_SERIALIZE_NO_PPTR(JointDrive)
};

KitJointDriveDesc ToKitDrive(const JointDrive& drive);

namespace Velto
{
class ConfigurableJoint : public Joint
{
    VELTO_DECLARE_CLASS(ConfigurableJoint, Velto::Joint)
    VELTO_DECLARE_TRANSFER(ConfigurableJoint)
public:
    ConfigurableJoint(BaseAllocator* allocator, int32_t mode);

    void ResetToDefaults() override;
    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) override;
    void Create() override;
    virtual void SetSecondaryAxis(const Vector3f& axis);

    // Step (c) of Create: the field mapping onto the descriptor.
    void FillDescriptor(KitD6JointDesc& desc) const;

    // The fields, for the data builder and tests (no script reaches them):
    // they reach the kit at the next Create.
    Vector3f m_SecondaryAxis = Vector3f(0, 1, 0);
    int32_t m_XMotion = 2;
    int32_t m_YMotion = 2;
    int32_t m_ZMotion = 2;
    int32_t m_AngularXMotion = 2;
    int32_t m_AngularYMotion = 2;
    int32_t m_AngularZMotion = 2;
    SoftJointLimit m_LinearLimit;
    SoftJointLimit m_LowAngularXLimit;
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    Vector3f m_TargetPosition = Vector3f(0, 0, 0);
    Vector3f m_TargetVelocity = Vector3f(0, 0, 0);
    JointDrive m_XDrive;
    JointDrive m_YDrive;
    JointDrive m_ZDrive;
    Quaternionf m_TargetRotation = Quaternionf(0, 0, 0, 1);
    Vector3f m_TargetAngularVelocity = Vector3f(0, 0, 0);
    int32_t m_RotationDriveMode = 0;
    JointDrive m_AngularXDrive;
    JointDrive m_AngularYZDrive;
    JointDrive m_SlerpDrive;
    int32_t m_ProjectionMode = 0;
    float m_ProjectionDistance = 0.1f;
    float m_ProjectionAngle = 5;
    bool m_ConfiguredInWorldSpace = false;
};
} // namespace Velto
