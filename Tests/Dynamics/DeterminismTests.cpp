// The same builder-made level, loaded twice in one process with the scene
// re-created between the runs, simulates to bit-identical poses.
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
// Checks that the physics simulation repeats exactly: it writes a level with a heap of bodies to a
// temporary file, then loads and steps it twice and compares the final poses bit by bit. Run
// destroys what it loaded, which leaves the scene empty so that it can be re-created in between;
// without that, the second run could inherit state from the first. Path IDs run from 1 in the
// order objects were made, and the same order is used for loading and for collecting poses.
constexpr int kBodies = 50;
// At the fixed step of 0.02 s set in SetUp this is 6 seconds of simulation.
constexpr int kSteps = 300;

// Links both ways are set by hand: the transform refers to its game object, and the game object
// lists the transform among its components. Both are appended to made, whose order later decides
// their path IDs.
GameObject* NewDeterminismObject(const char* name, const Vector3f& position, std::vector<Object*>& made)
{
    auto* gameObject = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = position;
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    made.push_back(gameObject);
    made.push_back(transform);
    return gameObject;
}

// A ground box and a heap of boxes and spheres dropped onto each other.
int32_t WriteHeapLevel(const std::string& path)
{
    std::vector<Object*> made;
    GameObject* ground = NewDeterminismObject("Ground", Vector3f(0, -0.5f, 0), made);
    ColliderDescription floor;
    // Centred at y -0.5 and 1 thick, so the floor's top is at y 0.
    floor.size = Vector3f(30, 1, 30);
    made.push_back(AddCollider(*ground, floor));
    for (int i = 0; i < kBodies; ++i)
    {
        // Staggered so that bodies land on edges and corners of one another.
        const Vector3f position(static_cast<float>(i % 5) * 0.7f + 0.13f * static_cast<float>(i % 3),
                                1.0f + static_cast<float>(i / 5) * 1.1f, static_cast<float>(i % 4) * 0.45f - 0.7f);
        // For i = 7 the position is x 2 * 0.7 + 0.13 = 1.53, y 1 + 1.1 = 2.1 and z 3 * 0.45 - 0.7
        // = 0.65. Five bodies share each height.
        GameObject* block = NewDeterminismObject("Block", position, made);
        RigidbodyDescription body;
        body.mass = 1.0f + static_cast<float>(i % 7) * 0.25f;
        made.push_back(AddRigidbody(*block, body));
        ColliderDescription shape;
        // Every third body is a sphere: 17 of the 50.
        shape.kind = i % 3 == 0 ? kBuilderSphereCollider : kBuilderBoxCollider;
        shape.size = Vector3f(1.0f, 0.6f + static_cast<float>(i % 4) * 0.1f, 0.8f);
        made.push_back(AddCollider(*block, shape));
    }
    SerializedFileWriter writer(path);
    int32_t pathID = 0;
    bool written = true;
    for (Object* object : made)
        written = object && writer.AddObject(*object, ++pathID) && written;
    // The write stands before the flag in the condition, so it is attempted even after a failed
    // add, and the failure still shows in the result.
    written = writer.WriteToFile(path) && written;
    // The containers are emptied first because the next loop destroys each object in the list by
    // itself, components included.
    for (Object* object : made)
        if (object->GetClassID() == CLASS_GameObject)
            static_cast<GameObject*>(object)->GetComponentContainerInternal().clear();
    for (Object* object : made)
        Object::Destroy(object);
    // The last path ID equals the number of objects written, here 3 + 50 * 4 = 203. Zero reports a
    // failure.
    return written ? pathID : 0;
}

class DeterminismTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        m_Time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, m_Time);
        m_Time->SetFixedDeltaTime(0.02f);
    }
    void TearDown() override
    {
        // The table entry is cleared before the manager is destroyed, so it does not point at a
        // dead object while the base fixture shuts down.
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(m_Time);
        DynamicsTest::TearDown();
    }

    // Loads the level, runs the fixed steps and answers every body's pose in file order.
    std::vector<float> Run(const std::string& path, int32_t count)
    {
        // Local to the run, so the second run reads the file through a manager that has loaded
        // nothing yet.
        PathNamePersistentManager persistent(0, 2);
        std::vector<int32_t> pathIDs;
        for (int32_t i = 1; i <= count; ++i)
            pathIDs.push_back(i);
        // Filled by the load in the order of pathIDs, which keeps the poses of both runs in step.
        std::vector<int32_t> ids(pathIDs.size());
        persistent.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), count, true);
        persistent.IntegrateAllLoadedObjects();
        for (int i = 0; i < kSteps; ++i)
            m_Manager->FixedUpdate();

        std::vector<float> poses;
        std::vector<int32_t> gameObjects;
        for (const int32_t id : ids)
        {
            Object* object = Object::LookupInstanceID(id);
            if (object && object->GetClassID() == CLASS_GameObject)
                gameObjects.push_back(id);
            if (!object || object->GetClassID() != CLASS_Rigidbody)
                continue;
            const Rigidbody& body = *static_cast<Rigidbody*>(object);
            const Vector3f position = body.GetPosition();
            const Quaternionf rotation = body.GetRotation();
            poses.insert(poses.end(),
                         {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w});
        }
        // The replacing load: everything goes, then the empty scene is made anew.
        for (const int32_t id : gameObjects)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
        // Plain floats, so they remain valid after the bodies they came from are destroyed.
        return poses;
    }

    TimeManager* m_Time = nullptr;
};

int gScenesReleased = 0;
void CountSceneReleases(KitReleaseEvent event)
{
    gScenesReleased += event == kKitReleasedScene;
}

TEST_F(DeterminismTest, ReloadedLevelSimulatesToBitIdenticalPoses)
{
    TempFolder folder;
    const std::string path = folder / "level1";
    const int32_t count = WriteHeapLevel(path);
    ASSERT_GT(count, 0);

    const std::vector<float> first = Run(path, count);
    // Seven floats per body, three of position and four of rotation: 350 in all.
    ASSERT_EQ(first.size(), size_t(kBodies) * 7);
    SetPhysicsKitReleaseObserverForTests(&CountSceneReleases);
    // Works only on an empty scene, which Run leaves behind. The release count confirms that the
    // old scene really went.
    m_Manager->RecreateSceneIfEmpty();
    SetPhysicsKitReleaseObserverForTests(nullptr);
    ASSERT_EQ(gScenesReleased, 1) << "the second run has a scene of its own";
    const std::vector<float> second = Run(path, count);

    ASSERT_EQ(second.size(), first.size());
    // Comparing bytes is stricter than comparing floats: even 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    // The heap did move: the bodies fell and piled up.
    float lowest = 1e9f;
    // Index 1 is the first body's y, and a step of 7 reaches the next one. No body starts below y
    // 1, so a lowest value under 0.6 shows that the heap fell and that two unmoved runs did not
    // match trivially.
    for (size_t i = 1; i < first.size(); i += 7)
        lowest = std::min(lowest, first[i]);
    EXPECT_LT(lowest, 0.6f);
}
} // namespace
