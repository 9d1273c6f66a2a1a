#pragma once
// A fixture for transform tests: game objects with a Transform and a listener
// that records "OnTransformChanged" as "<name> TransformChanged <mask>", bare
// transforms without a game object, and hierarchies linked field by field the
// way a file can hand them over (including damaged ones).

#include "Runtime/Graphics/Transform.h"
#include "Tests/BaseClasses/GameObjectTestClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TransformTest : public testing::Test
{
protected:
    typedef std::vector<std::string> Strings;

    void SetUp() override
    {
        game_object_tests::StartEngineForGameObjectTests();
        game_object_tests::Events().clear();
    }

    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        {
            if (Object* object = Object::LookupInstanceID(*it))
                Object::Destroy(object);
        }
    }

    // A game object with a Transform (and a listener labelled with the name),
    // attached under parent with the local values kept.
    Transform* Make(const char* name, Transform* parent = nullptr, bool listen = true, bool active = true)
    {
        Velto::GameObject* go = static_cast<Velto::GameObject*>(
            Track(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault)));
        go->ResetToDefaults();
        go->SetName(name);
        go->AfterLoad(kAfterLoadCreatedAtRuntime);
        if (active)
            go->Activate();
        Transform* transform = MakeBare();
        go->AddComponentInternal(transform);
        if (listen)
            go->AddComponentInternal(static_cast<Velto::Component*>(
                Track(game_object_tests::NewComponent(game_object_tests::kTestListenerClassID, name))));
        if (parent)
        {
            EXPECT_TRUE(transform->SetParent(parent, kLocalValuesStay));
        }
        game_object_tests::Events().clear();
        return transform;
    }

    // A reset Transform on no game object.
    Transform* MakeBare()
    {
        Transform* transform =
            static_cast<Transform*>(Track(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault)));
        transform->ResetToDefaults();
        return transform;
    }

    // Links as a file would: no message, no check.
    static void Link(Transform* child, Transform* father)
    {
        father->GetChildrenInternal().push_back(Transform::TransformReference(child));
        child->GetParentReference() = father;
    }

    static Strings TakeEvents()
    {
        Strings events;
        events.swap(game_object_tests::Events());
        return events;
    }

    Object* Track(Object* object)
    {
        m_Created.push_back(object->GetInstanceID());
        return object;
    }

private:
    std::vector<int32_t> m_Created;
};

inline void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const Matrix4x4f& actual, const Matrix4x4f& expected, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

inline void ExpectNear(const Matrix3x3f& actual, const Matrix3x3f& expected, float tolerance = 1e-4f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}
