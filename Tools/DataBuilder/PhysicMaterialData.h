#pragma once
// Physic materials made in code: frictions, bounciness and combine modes,
// which the physics manager's default material and colliders name.
#include <cstdint>
#include <string>

class PhysicMaterial;

struct PhysicMaterialDescription
{
    std::string name;
    float dynamicFriction = 0.4f;
    float staticFriction = 0.4f;
    float bounciness = 0.0f;
    // 0 average, 1 minimum, 2 multiply, 3 maximum.
    int32_t frictionCombine = 0;
    int32_t bounceCombine = 0;
};

// A new material with the description's values; null when none can be made.
// The caller writes it and destroys it after writing.
PhysicMaterial* MakePhysicMaterial(const PhysicMaterialDescription& description);
