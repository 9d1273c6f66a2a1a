#pragma once
// Rigidbody: puts its game object under simulation. It owns one dynamic kit
// actor: in the main scene while the game object is active, in the holding
// scene (never simulated) while it is inactive. The colliders of its game
// object and of descendants without a closer active body put their shapes on
// that actor. Setters store the field first, then update a live actor.
//
// Input from scripts and peers is checked here: a non-finite value, a speed
// or mass the kit's solver cannot take (or a rotation too short to
// normalise) is refused with an error naming the body and changes nothing,
// so one bad call cannot spread through the kit's islands. Without
// an actor (no kit, or a component made outside a scene) a setter only
// stores its field and a getter answers the field, or zero.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <string>

struct InterpolationInfo;
class Transform;

// Whether some solid shape of the actor has volume to share the mass by.
bool ActorHasSolidVolume(const KitActor& actor);

class Rigidbody : public Velto::Component
{
    VELTO_DECLARE_CLASS(Rigidbody, Velto::Component)
    VELTO_DECLARE_TRANSFER(Rigidbody)
public:
    Rigidbody(BaseAllocator* allocator, int32_t mode);
    ~Rigidbody() override;
    static void PostInitializeClass();

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void MessageMaskChanged(int32_t mask) override;
    void Deactivate(int32_t operation) override;

    // Field-backed setters.
    void SetMass(float mass);
    void SetDrag(float drag);
    void SetAngularDrag(float drag);
    void SetUseGravity(bool use);
    void SetIsKinematic(bool kinematic);
    void SetConstraints(int32_t constraints);
    void SetFreezeRotation(bool freeze);
    void SetCollisionDetectionMode(int32_t mode);
    void SetInterpolation(uint8_t interpolation);

    float GetDrag() const { return m_Drag; }
    float GetAngularDrag() const { return m_AngularDrag; }
    bool GetUseGravity() const { return m_UseGravity; }
    int32_t GetCollisionDetectionMode() const { return m_CollisionDetection; }
    uint8_t GetInterpolation() const { return m_Interpolate; }
    // The stored fields as they are.
    float GetStoredMass() const { return m_Mass; }
    bool GetStoredIsKinematic() const { return m_IsKinematic; }
    int32_t GetStoredConstraints() const { return m_Constraints; }

    // Values the actor holds.
    int32_t GetConstraints() const;
    bool IsKinematic() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetMaxAngularVelocity(float maximum);
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetCenterOfMass() const;
    void SetInertiaTensor(const Vector3f& inertia);
    Vector3f GetInertiaTensor() const;
    float GetMass() const;
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void Sleep();
    bool IsSleeping() const;
    void AddForce(const Vector3f& force, int32_t mode);
    void AddRelativeForce(const Vector3f& force, int32_t mode);
    void AddTorque(const Vector3f& torque, int32_t mode);
    void AddRelativeTorque(const Vector3f& torque, int32_t mode);

    // Lifecycle.
    void CreateActor(bool active);
    void ReleaseActor(bool restoreColliders);
    void UpdateMassDistribution();
    void UpdateInterpolationNode();
    void RegisterInHierarchyOrder();
    void FetchPoseFromTransform();
    void TransformChanged(int32_t mask);

    KitActor* GetActor() const { return m_Actor; }
    // The kit freed the actor with its scene: the body has none now (and
    // no interpolation entry or depth bucket, which need one).
    void ForgetActor();
    bool IsInMainScene() const { return m_Actor && m_InMainScene; }
    bool GetAutoMassDistribution() const { return m_AutoMassDistribution; }
    int32_t GetShapesCollisionMode() const { return m_ShapesCollisionMode; }
    bool GetPoseFromTransform() const { return m_PoseFromTransform; }
    InterpolationInfo* GetInterpolationInfo() const { return m_Interpolation; }
    ListNode<Rigidbody>& GetDepthNode() { return m_DepthNode; }
    Transform* GetTransform() const;

private:
    enum ForceKind
    {
        kWorldForce,
        kLocalForce,
        kWorldTorque,
        kLocalTorque,
    };
    void ApplyForce(const Vector3f& value, int32_t mode, ForceKind kind);
    // Logs the refusal of a non-finite value; false then.
    bool CheckFinite(const Vector3f& value) const;
    bool CheckFinite(float value) const;
    // The same, and of a linear or angular velocity too large for the kit.
    bool CheckSpeed(const Vector3f& velocity, const char* what) const;
    // One error naming the body: the value is refused, the old one stays.
    void RefuseValue(const std::string& reason) const;
    void MarkSkipInterpolation();
    void DeleteInterpolationInfo();
    void LeaveDepthBucket() { m_DepthNode.RemoveFromList(); }

    float m_Mass = 1;
    float m_Drag = 0;
    float m_AngularDrag = 0.05f;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    uint8_t m_Interpolate = 0;
    int32_t m_Constraints = 0;
    int32_t m_CollisionDetection = 0;

    KitActor* m_Actor = nullptr;
    bool m_InMainScene = false;
    bool m_AutoMassDistribution = true;
    int32_t m_ShapesCollisionMode = 0;
    bool m_PoseFromTransform = false;
    ListNode<Rigidbody> m_DepthNode;
    bool m_ToldTooDeep = false; // the too-deep error was logged for this body
    InterpolationInfo* m_Interpolation = nullptr;
};
