#pragma once
// Joints on game objects in the kit's main scene, for the joint tests. The
// fixture adds a receiver of "OnJointBreak" to the test classes.

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <cmath>
#include <vector>

namespace dynamics_tests
{
constexpr int32_t kJointBreakProbeClassID = 12;

// Records the force of every "OnJointBreak" its game object receives.
class JointBreakProbe : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(JointBreakProbe, Velto::Component, kJointBreakProbeClassID, false)
public:
    JointBreakProbe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    static void PostInitialize();
    static std::vector<float> received;
};

inline float Degrees(float radians)
{
    return radians * 180.0f / 3.14159265f;
}

class JointTest : public DynamicsTest
{
protected:
    void SetUp() override;

    // A body with a sphere collider at `position`.
    static Velto::GameObject& Body(const char* name, const Vector3f& position, float mass = 1,
                                   const char* joint = nullptr);
    template <class Desc>
    static Desc Saved(const Velto::Joint& joint)
    {
        Desc desc;
        EXPECT_NE(joint.GetKitJoint(), nullptr);
        if (joint.GetKitJoint())
        {
            EXPECT_TRUE(joint.GetKitJoint()->saveToDesc(desc));
        }
        return desc;
    }
};
} // namespace dynamics_tests
