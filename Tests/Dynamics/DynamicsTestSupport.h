#pragma once
// Game objects with bodies and colliders in the kit's scenes, for the tests
// of the physics components. ContactListener stands in for a script with
// collision callbacks: its message mask is whatever the test sets.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace dynamics_tests
{
// An identifier no engine class uses.
constexpr int32_t kContactListenerClassID = 7;

class ContactListener : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(ContactListener, Velto::Component, kContactListenerClassID, false)
public:
    ContactListener(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    int32_t GetMessageMask() override { return mask; }
    int32_t mask = 0;
};

void DeclareTestClasses();
// The receivers of the message tests (PhysicsMessageTests.cpp).
void DeclareMessageTestClasses();
// The recorders of the character-controller tests (CharacterControllerTests.cpp).
void DeclareControllerTestClasses();

// A shape flag no collider sets: a test marks a kit shape with it to see
// afterwards whether the shape is still the same one (a re-created shape may
// reuse the old one's address).
constexpr uint32_t kTestShapeMark = 0x40000000u;
inline void MarkShape(KitShape* shape)
{
    ASSERT_NE(shape, nullptr);
    shape->setFlag(kTestShapeMark, true);
}
inline bool IsMarked(const KitShape* shape)
{
    return shape && shape->getFlag(kTestShapeMark);
}

// A mesh whose local bounds are the box given (FitMesh.cpp).
Object* MakeMeshWithBounds(const AABB& bounds);

inline bool Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

class DynamicsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a Transform and the named components,
    // under `parent` when one is given.
    static Velto::GameObject& Make(const char* name, std::initializer_list<const char*> components,
                                   Velto::GameObject* parent = nullptr);
    template <class T>
    static T& Get(Velto::GameObject& gameObject)
    {
        T* component = gameObject.QueryComponent<T>();
        EXPECT_NE(component, nullptr);
        return *component;
    }
    static Transform& TransformOf(Velto::GameObject& gameObject) { return Get<Transform>(gameObject); }
    static void Step(int steps = 1);

    PhysicsManager* m_Manager = nullptr;
};
} // namespace dynamics_tests
