// Prefabs for a shared-assets file: a tree of inactive game objects, written
// parents first with every component.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds small trees with MakePrefabGameObject and checks what WritePrefab hands to a
// SerializedFileWriter: the order of the objects, their components and their inactive state. The
// engine classes have to be registered before the first object is made. What a test makes is
// recorded in the list held here, so it is destroyed even when a failed ASSERT leaves the test
// early.
struct PrefabObjects
{
    BuiltObjects made;
    ~PrefabObjects()
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            Object::Destroy(*it);
    }
};

TEST(PrefabData, WritesTheTreeInactiveParentsFirst)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    PrefabObjects objects;
    Transform* rig = MakePrefabGameObject(objects.made, "Rig", GameObjectPlacement());
    ASSERT_NE(rig, nullptr);
    GameObjectPlacement under;
    under.parent = rig;
    under.localPosition = Vector3f(1.0f, 2.0f, 3.0f);
    Transform* wheel = MakePrefabGameObject(objects.made, "Wheel", under);
    ASSERT_NE(wheel, nullptr);
    // The placement is reused, so Spoke keeps the local position (1, 2, 3) and only its parent
    // changes.
    under.parent = wheel;
    Transform* spoke = MakePrefabGameObject(objects.made, "Spoke", under);
    ASSERT_NE(spoke, nullptr);
    under.parent = rig;
    ASSERT_NE(MakePrefabGameObject(objects.made, "Seat", under), nullptr);

    ASSERT_EQ(rig->GetChildrenInternal().size(), 2u);
    EXPECT_EQ(wheel->GetParent(), rig);
    EXPECT_EQ(wheel->GetLocalPositionInternal(), Vector3f(1.0f, 2.0f, 3.0f));

    SerializedFileWriter shared("sharedassets0.assets");
    ASSERT_TRUE(WritePrefab(shared, *rig));
    std::vector<std::string> written;
    for (const auto& [pathID, object] : shared.GetObjects())
    {
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
        {
            EXPECT_FALSE(gameObject->IsActive()) << gameObject->GetName();
            written.push_back(gameObject->GetName());
        }
        else
        {
            // Whatever is not a game object has to be a component. It is listed under its owner's
            // name, so a component written next to the wrong object would show.
            auto* component = dynamic_cast<Velto::Component*>(object);
            ASSERT_NE(component, nullptr);
            written.push_back(std::string(component->GetGameObject()->GetName()) + " " +
                              Object::ClassNameForID(component->GetClassID()));
        }
    }
    // The walk is depth first: Spoke, a grandchild, comes before Seat, a child of the root. Going
    // level by level would give Seat before Spoke.
    EXPECT_EQ(written, (std::vector<std::string>{"Rig", "Rig Transform", "Wheel", "Wheel Transform", "Spoke",
                                                 "Spoke Transform", "Seat", "Seat Transform"}));
}

TEST(PrefabData, RefusesAMissingComponent)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    PrefabObjects objects;
    // One null in the component list makes the whole call return null.
    EXPECT_EQ(MakePrefabGameObject(objects.made, "Broken", GameObjectPlacement(), {nullptr}), nullptr);
}
} // namespace
