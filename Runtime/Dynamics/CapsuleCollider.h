#pragma once
// A capsule collision shape: "m_Radius", "m_Height" (the whole length, caps
// included) along the local axis "m_Direction" (0 X, 1 Y, 2 Z, others Y), at
// the local point "m_Center". The kit capsule runs along its own Y axis; the
// direction turns it. Its length always scales with the Y scale and its
// radius with the larger of the X and Z scales.

#include "Runtime/Dynamics/Collider.h"

class CapsuleCollider : public Collider
{
    VELTO_DECLARE_CLASS(CapsuleCollider, Collider)
    VELTO_DECLARE_TRANSFER(CapsuleCollider)
public:
    CapsuleCollider(BaseAllocator* allocator, int32_t mode);

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void ResetFromContext() override;

    void GetBounds(Vector3f& center, Vector3f& extent) const override;
    void CreateShape(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    bool GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const override;
    void TransformChanged(int32_t mask) override;
    KitCCDSkeleton* CreateCCDSkeleton(float scale) override;

    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    void SetHeight(float height);
    float GetHeight() const { return m_Height; }
    void SetDirection(int32_t direction);
    int32_t GetDirection() const { return m_Direction; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }

    // The kit capsule's radius and straight height under the world scale.
    float GetScaledRadius() const;
    float GetScaledHeight() const;
    // The turn from the kit capsule's Y axis onto the direction's axis.
    static Quaternionf DirectionRotation(int32_t direction);

protected:
    ColliderPose GetWorldPose() const override;

private:
    float m_Radius = 0.5f;
    float m_Height = 1;
    int32_t m_Direction = 1;
    Vector3f m_Center = Vector3f(0, 0, 0);
};
