#pragma once
// Collider: the abstract component that gives its game object one collision
// shape in the kit's main scene. The shape sits on the actor of the nearest
// active Rigidbody on the game object or an ancestor, else on a static actor
// that the collider owns alone. The kinds (box, sphere, capsule, ...) fill
// the shape descriptor; creation, placement, material, trigger and layer
// handling, and the reactions to activation, enabling and parenting live here.
//
// With no physics manager (the data builder, tests of other subsystems) a
// collider makes no shape and says nothing; with a manager but no kit, each
// creation attempt logs that the actor could not be made.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>

class PhysicMaterial;
class Ray;
class Rigidbody;
class Transform;
struct RaycastHit;

// A kit pose: position and rotation.
struct ColliderPose
{
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf(0, 0, 0, 1);
};

// The internal bit of the centre setters' change masks: the shape's place on
// its body moved, so the body's mass follows.
constexpr int32_t kColliderInternalChange = static_cast<int32_t>(0x80000000u);

// The largest shape dimension, and offset of a shape on a body, handed to the
// kit. Past it the kit's single-precision volumes and inertias overflow, and
// one such shape turns every body it touches non-finite.
constexpr float kMaxShapeExtent = 1e12f;
bool IsWithinShapeExtent(float value);
bool IsWithinShapeExtent(const Vector3f& value);

class Collider : public Velto::Component
{
    VELTO_DECLARE_ABSTRACT_CLASS(Collider, Velto::Component)
    VELTO_DECLARE_TRANSFER(Collider)
public:
    Collider(BaseAllocator* allocator, int32_t mode);
    // Releases the shape.
    ~Collider() override;
    static void PostInitializeClass();

    void AfterLoad(int32_t mode) override;
    void MessageMaskChanged(int32_t mask) override;
    void Deactivate(int32_t operation) override;

    // The collider's own slots.
    virtual void SetEnabled(bool enabled);
    // World box: centre and extent.
    virtual void GetBounds(Vector3f& center, Vector3f& extent) const;
    virtual void CreateShape(Rigidbody* ignoreBody) = 0;
    virtual void ScaleChanged() = 0;
    virtual void Cleanup();
    virtual void Recreate();
    // The shape's pose in the body's space; false (with the error) when not finite.
    virtual bool GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const;
    virtual void TransformChanged(int32_t mask);
    virtual void FetchPoseFromTransform();
    // The reduced mesh for continuous collision; the base has none.
    virtual KitCCDSkeleton* CreateCCDSkeleton(float scale);

    // Message handlers.
    void LayerChanged();
    void ForceRecreate() { CreateShape(nullptr); }

    void SetMaterial(PPtr<PhysicMaterial> material);
    PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
    int32_t GetMaterialIndex() const;
    void SetIsTrigger(bool trigger);
    bool GetIsTrigger() const { return m_IsTrigger; }
    bool GetEnabled() const { return m_Enabled; }
    // The body whose actor carries the shape; none when static or without a shape.
    Rigidbody* GetRigidbody() const;
    Rigidbody* FindRigidbody(const Rigidbody* ignoreBody) const;
    KitShape* CreateShapeIfNeeded();
    void CreateShapeIgnoring(Rigidbody* body);
    void UpdateAttachedBodyMass();
    void CreateWithDesc(KitShapeDesc& desc, bool applyMaterial, Rigidbody* ignoreBody);
    void SetGlobalPoseWithCenter(const Vector3f& center);
    // The shape's pose in the body's space with its frame at the local point
    // `center`; false (with the error) when not finite.
    bool CalculateLocalPoseWithCenter(const Transform& collider, const Transform& body, const Vector3f& center,
                                      ColliderPose& out) const;

    // The ray against this collider's shape alone (other shapes in front do
    // not hide it); false without a shape, without a hit, or for a ray or
    // distance that is not finite or a negative distance.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit) const;

    KitShape* GetShape() const { return m_Shape; }
    // The kit freed the shape with its scene: the collider has none now.
    virtual void ForgetShape() { m_Shape = nullptr; }
    Transform* GetTransform() const;
    // For loaders and tools: the switch without touching the shape.
    void SetEnabledInternal(bool enabled) { m_Enabled = enabled; }
    void SetIsTriggerInternal(bool trigger) { m_IsTrigger = trigger; }

protected:
    // Whether a kind may make a shape now: a physics manager exists.
    static bool PhysicsAvailable();
    // For the setters of a live shape: false, with the illegal-parameters
    // error, when the kit cannot take the new dimensions (the shape keeps its own).
    bool CheckLiveDimensions(bool usable) const;
    // The kinds with a centre: the world pose and the local pose on the body.
    void ShapeTransformChanged(int32_t mask);
    // The kinds with a centre: the Transform's pose moved to the local point `center`.
    ColliderPose GetWorldPoseAtCenter(const Vector3f& center) const;
    // The kinds with a centre: a new centre stored, and a live shape moved to it.
    void StoreCenter(Vector3f& stored, const Vector3f& center);
    // A live shape's new scaled dimension, through the shape's setter: refused
    // like CheckLiveDimensions past the shape extent; else the attached body's
    // mass follows it.
    template <typename Value, typename Resize>
    void ResizeLiveShape(const Value& scaled, Resize resize)
    {
        if (!CheckLiveDimensions(IsWithinShapeExtent(scaled)))
            return;
        (m_Shape->*resize)(scaled);
        UpdateAttachedBodyMass();
    }
    // A kind's continuous-collision skeleton from its points and triangles.
    static KitCCDSkeleton* MakeCCDSkeleton(KitSDK& sdk, const Vector3f* points, uint32_t numVertices,
                                           const uint32_t* triangles, uint32_t numTriangles);
    // The world pose of the shape for a static actor (the centre form by default).
    virtual ColliderPose GetWorldPose() const;

    KitShape* m_Shape = nullptr;

private:
    PPtr<PhysicMaterial> m_Material;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
};

// The contact-report group of a message mask: 2 with "OnCollisionStay"
// receivers, 1 with enter or exit receivers only, else 0.
uint16_t ContactGroupForMessageMask(int32_t mask);
