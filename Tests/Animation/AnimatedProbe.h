#pragma once
// A component for the animation tests: float and bool fields that curves
// animate, a count of its after-load calls and the masks of the
// transform-changed messages it hears.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <vector>

namespace animation_tests
{
constexpr int32_t kAnimatedProbeClassID = 163;

class AnimatedProbe : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(AnimatedProbe, Velto::Component, kAnimatedProbeClassID, false)
    VELTO_DECLARE_TRANSFER(AnimatedProbe)
public:
    AnimatedProbe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    static void PostInitializeClass();

    void AfterLoad(int32_t mode) override
    {
        Super::AfterLoad(mode);
        ++afterLoads;
    }
    void TransformChanged(int32_t mask) { masks.push_back(mask); }

    float m_A = 0.0f;
    float m_B = 0.0f;
    float m_C = 0.0f;
    int afterLoads = 0;
    std::vector<int32_t> masks;
};

// The test classes of the animation test program.
void DeclareAnimationTestClasses();
} // namespace animation_tests
