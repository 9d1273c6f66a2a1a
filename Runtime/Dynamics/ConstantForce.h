#pragma once
// ConstantForce: pushes the Rigidbody of its game object with four fixed
// vectors once per fixed step while enabled (a world force, a force in the
// body's frame, a world torque and a torque in the body's frame). It runs in
// the fixed-step behaviour list ahead of order 0, so scripts of the same step
// see the forces already queued, and the physics step that follows uses them.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

class ConstantForce : public Behaviour
{
    VELTO_DECLARE_CLASS(ConstantForce, Behaviour)
    VELTO_DECLARE_TRANSFER(ConstantForce)
public:
    static constexpr int32_t kExecutionOrder = -1;

    ConstantForce(BaseAllocator* allocator, int32_t mode);
    ~ConstantForce() override;

    void ResetToDefaults() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    void SetForce(const Vector3f& value) { m_Force = value; }
    const Vector3f& GetForce() const { return m_Force; }
    void SetRelativeForce(const Vector3f& value) { m_RelativeForce = value; }
    const Vector3f& GetRelativeForce() const { return m_RelativeForce; }
    void SetTorque(const Vector3f& value) { m_Torque = value; }
    const Vector3f& GetTorque() const { return m_Torque; }
    void SetRelativeTorque(const Vector3f& value) { m_RelativeTorque = value; }
    const Vector3f& GetRelativeTorque() const { return m_RelativeTorque; }

private:
    Vector3f m_Force = Vector3f(0, 0, 0);
    Vector3f m_RelativeForce = Vector3f(0, 0, 0);
    Vector3f m_Torque = Vector3f(0, 0, 0);
    Vector3f m_RelativeTorque = Vector3f(0, 0, 0);
    ListNode<Behaviour> m_FixedUpdateNode{this};
};
