#pragma once
// A sphere collision shape: "m_Radius" scaled by the largest world scale
// component, at the local point "m_Center".

#include "Runtime/Dynamics/Collider.h"

class SphereCollider : public Collider
{
    VELTO_DECLARE_CLASS(SphereCollider, Collider)
    VELTO_DECLARE_TRANSFER(SphereCollider)
public:
    SphereCollider(BaseAllocator* allocator, int32_t mode);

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
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    // The kit sphere's radius under the Transform's world scale.
    float GetScaledRadius() const;

protected:
    ColliderPose GetWorldPose() const override;

private:
    float m_Radius = 0.5f;
    Vector3f m_Center = Vector3f(0, 0, 0);
};
