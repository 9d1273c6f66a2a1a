#pragma once
// Joint: ties the Rigidbody of its game object (its own body) to a second
// body, the connected body, or without one to a fixed point of the world,
// through one joint of the kit. The kinds (HingeJoint, CharacterJoint,
// ConfigurableJoint) fill their own part of the kit descriptor; this base
// computes the joint frame, fills the common part and owns the kit joint.
//
// Every Create runs in one order: a fresh descriptor of the kind, the kit
// joint read back into it while it simulates, the kind's fields, the common
// part (SetupJointDesc), then a load into the kit joint or a new one.
//
// Angles are stored in degrees and reach the kit in radians; a break limit
// of +infinity reaches it as the largest float.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <limits>

class Transform;

// (degrees / 360) x 2 x pi in single precision, in that order.
float JointDegreesToRadians(float degrees);
// +infinity becomes the largest finite float; anything else passes.
float JointBreakLimitToKit(float limit);

// A limit of the character and configurable joints: degrees, the restitution
// at the limit, and its softness (spring 0 is a hard limit).
struct SoftJointLimit
{
    float limit = 0;
    float bounciness = 0;
    float spring = 0;
    float damper = 0;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(SoftJointLimit)
};

template <class TransferFunction>
void SoftJointLimit::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(limit, "limit", 0x800);
    transfer.Transfer(bounciness, "bounciness", 0x800);
    transfer.Transfer(spring, "spring", 0x800);
    transfer.Transfer(damper, "damper", 0x800);
}

// The kit's soft limit of a record: the limit in radians, bounciness as restitution.
KitJointLimitSoftDesc ToKitSoftLimit(const SoftJointLimit& limit);
// Both twist bounds; exchanged whole when the low one lies above the high one.
KitJointLimitSoftPairDesc ToKitTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high);

namespace Velto
{
class Joint : public Component
{
    VELTO_DECLARE_ABSTRACT_CLASS(Joint, Velto::Component)
public:
    // Parts of CalculateLocalFrames.
    enum
    {
        kFrameAxes = 1,
        kFrameAnchor = 2,
        kFrameBoth = 3,
    };

    Joint(BaseAllocator* allocator, int32_t mode);
    ~Joint() override;

    void AfterLoad(int32_t mode) override;
    void RepairAfterLoad() override;
    void ResetToDefaults() override;
    void Deactivate(int32_t operation) override;

    virtual void SetAxis(const Vector3f& axis) = 0;
    virtual void SetAnchor(const Vector3f& anchor) = 0;
    // The joint frame in world space; the base form takes the normal from the anchor.
    virtual void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal);
    virtual void Create() = 0;

    void SetConnectedBody(const PPtr<Rigidbody>& body);
    Rigidbody* GetConnectedBody() const;
    const PPtr<Rigidbody>& GetConnectedBodyReference() const { return m_ConnectedBody; }
    // The field alone, for objects made for writing (no kit joint is touched).
    PPtr<Rigidbody>& GetConnectedBodyInternal() { return m_ConnectedBody; }
    const Vector3f& GetAnchor() const { return m_Anchor; }
    const Vector3f& GetAxis() const { return m_Axis; }
    // Stored only: the next Create hands them to the kit.
    void SetBreakForce(float force) { m_BreakForce = force; }
    void SetBreakTorque(float torque) { m_BreakTorque = torque; }
    float GetBreakForce() const { return m_BreakForce; }
    float GetBreakTorque() const { return m_BreakTorque; }

    KitJoint* GetKitJoint() const { return m_KitJoint; }
    void ReleaseKitJoint();
    // The kit releases the kit joint itself: after a break report, or with
    // its scene.
    void ForgetKitJoint() { m_KitJoint = nullptr; }

    // The common descriptor part: bodies, frames, break limits, back link.
    void SetupJointDesc(KitJointDesc& desc);
    void CalculateLocalFrames(KitJointDesc& desc, int32_t parts);

protected:
    Transform* GetOwnTransform() const;
    template <class TransferFunction>
    void TransferJointFirst(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferJointLast(TransferFunction& transfer);

    // Steps (a) and (b) of Create: the descriptor read back while the kit joint simulates.
    template <class Desc>
    Desc StartDescriptor() const
    {
        Desc desc;
        if (m_KitJoint && m_KitJoint->getState() == kKitJointSimulating)
            m_KitJoint->saveToDesc(desc);
        return desc;
    }
    // Steps (d) and (e): the common part, then a load or a new kit joint.
    template <class Desc>
    void FinishCreate(Desc& desc)
    {
        SetupJointDesc(desc);
        if (m_KitJoint)
            m_KitJoint->loadFromDesc(desc);
        else if (KitScene* scene = MainScene())
            m_KitJoint = scene->createJoint(desc);
    }
    // A frame setter on a live kit joint: read back, recompute the part, load.
    template <class Desc, class Adjust>
    void UpdateFrames(int32_t parts, Adjust adjust)
    {
        if (!IsActive() || !m_KitJoint)
            return;
        Desc desc;
        if (!m_KitJoint->saveToDesc(desc))
            return;
        adjust(desc);
        CalculateLocalFrames(desc, parts);
        m_KitJoint->loadFromDesc(desc);
    }
    static KitScene* MainScene();

    PPtr<Rigidbody> m_ConnectedBody;
    Vector3f m_Anchor = Vector3f(0, 0, 0);
    Vector3f m_Axis = Vector3f(1, 0, 0);
    float m_BreakForce = std::numeric_limits<float>::infinity();
    float m_BreakTorque = std::numeric_limits<float>::infinity();

    KitJoint* m_KitJoint = nullptr;
    uint8_t m_FramesInitialized = 0;
};

template <class TransferFunction>
void Joint::TransferJointFirst(TransferFunction& transfer)
{
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", 0x800);
    transfer.Transfer(m_Anchor, "m_Anchor", 0x800);
    transfer.Transfer(m_Axis, "m_Axis", 0x800);
}

template <class TransferFunction>
void Joint::TransferJointLast(TransferFunction& transfer)
{
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
}
} // namespace Velto
