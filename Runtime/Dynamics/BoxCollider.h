#pragma once
// A box collision shape: "m_Size" the full size and "m_Center" the centre,
// both in the Transform's local space; the world scale is baked into the kit
// box's half extents.

#include "Runtime/Dynamics/Collider.h"

class BoxCollider : public Collider
{
    VELTO_DECLARE_CLASS(BoxCollider, Collider)
    VELTO_DECLARE_TRANSFER(BoxCollider)
public:
    BoxCollider(BaseAllocator* allocator, int32_t mode);

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void ResetFromContext() override;

    void CreateShape(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    bool GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const override;
    void TransformChanged(int32_t mask) override;
    KitCCDSkeleton* CreateCCDSkeleton(float scale) override;

    void SetSize(const Vector3f& size);
    const Vector3f& GetSize() const { return m_Size; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    // The kit box's half extents under the Transform's world scale.
    Vector3f GetScaledHalfExtents() const;

protected:
    ColliderPose GetWorldPose() const override;

private:
    Vector3f m_Size = Vector3f(1, 1, 1);
    Vector3f m_Center = Vector3f(0, 0, 0);
};
