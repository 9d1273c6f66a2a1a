#pragma once
// The friction and bounciness asset that colliders name. Each material owns
// one material of the kit's main scene and keeps it in step with its stored
// values; shapes refer to it by the kit material's index. The project's
// default material is also copied into the scene's material 0.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"

class PhysicMaterial : public NamedObject
{
    VELTO_DECLARE_CLASS(PhysicMaterial, NamedObject)
    VELTO_DECLARE_TRANSFER(PhysicMaterial)
public:
    PhysicMaterial(BaseAllocator* allocator, int32_t mode);
    // Releases the kit material.
    ~PhysicMaterial() override;

    // Pushes the values into the kit (any mode).
    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;

    // The kit material's settings into the scene's default material (index 0).
    void CopyToDefaultMaterial();
    // The kit material's index, or -1 without one.
    int32_t GetMaterialIndex() const { return m_MaterialIndex; }
    KitMaterial* GetKitMaterial() const { return m_Material; }
    // For scene re-creation: the kit material is gone; the next AfterLoad
    // makes a new one from the descriptor.
    void ForgetKitMaterial()
    {
        m_Material = nullptr;
        m_MaterialIndex = -1;
    }
    void AdoptKitMaterial(KitMaterial* material);

    // The stored values (the data builder and tests set them, then run AfterLoad).
    float dynamicFriction = 0.4f;
    float staticFriction = 0.4f;
    float bounciness = 0;
    int32_t frictionCombine = 0;
    int32_t bounceCombine = 0;
    Vector3f frictionDirection2 = Vector3f(0, 0, 0);
    float dynamicFriction2 = 0;
    float staticFriction2 = 0;

private:
    // The descriptor as the kit gets it (clamped and checked values).
    KitMaterialDesc BuildDesc() const;
    void ApplyAnisotropy();

    KitMaterial* m_Material = nullptr;
    int32_t m_MaterialIndex = -1;
};
