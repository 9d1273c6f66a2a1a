#pragma once
// HingeJoint: the two bodies (or the body and the world) turn about one shared
// axis, with an optional angular spring, motor and angle limits. The normal
// of its frame comes from the anchor (the base form). Spring, motor and
// limits reach the kit at Create; the spring also through SetSpring.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Serialize/SerializeUtility.h"

struct JointSpring
{
    float spring = 0;
    float damper = 0;
    float targetPosition = 0; // degrees

    VELTO_DECLARE_SERIALIZE_NO_PPTR(JointSpring)
};

struct JointMotor
{
    float targetVelocity = 0; // degrees per second
    float force = 0;
    int32_t freeSpin = 0;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(JointMotor)
};

// Held in the kit's limit-pair order (each bound, its bounce, its hardness);
// the stream has min, max, minBounce, maxBounce. Nothing changes the hardness.
struct JointLimits
{
    float min = 0; // degrees
    float minBounce = 0;
    float minHardness = 0;
    float max = 0;
    float maxBounce = 0;
    float maxHardness = 0;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(JointLimits)
};

KitSpringDesc ToKitSpring(const JointSpring& spring);
KitMotorDesc ToKitMotor(const JointMotor& motor);
KitJointLimitPairDesc ToKitLimitPair(const JointLimits& limits);

namespace Velto
{
class HingeJoint : public Joint
{
    VELTO_DECLARE_CLASS(HingeJoint, Velto::Joint)
    VELTO_DECLARE_TRANSFER(HingeJoint)
public:
    HingeJoint(BaseAllocator* allocator, int32_t mode);

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void Create() override;

    void SetSpring(const JointSpring& spring);
    const JointSpring& GetSpring() const { return m_Spring; }
    // Stored only: they reach the kit at the next Create.
    void SetMotor(const JointMotor& motor) { m_Motor = motor; }
    const JointMotor& GetMotor() const { return m_Motor; }
    void SetLimits(const JointLimits& limits) { m_Limits = limits; }
    const JointLimits& GetLimits() const { return m_Limits; }
    void SetUseSpring(bool use) { m_UseSpring = use; }
    void SetUseMotor(bool use) { m_UseMotor = use; }
    void SetUseLimits(bool use) { m_UseLimits = use; }
    bool GetUseSpring() const { return m_UseSpring; }
    bool GetUseMotor() const { return m_UseMotor; }
    bool GetUseLimits() const { return m_UseLimits; }

    // Step (c) of Create: motor, limit pair, spring and the flags.
    void FillDescriptor(KitRevoluteJointDesc& desc) const;

private:
    bool m_UseSpring = false;
    JointSpring m_Spring;
    bool m_UseMotor = false;
    JointMotor m_Motor;
    bool m_UseLimits = false;
    JointLimits m_Limits;
};
} // namespace Velto
