// A level-sized file (the loading benchmark's: 100,000 game objects, each with
// its transform) loaded, unloaded and loaded again: the object pools hand out
// again what the last level gave back, so what they hold does not grow from
// one load to the next, and an unloaded level leaves no block behind. Read
// from the pools' own counts: the resident size would show glibc's kept
// arenas and AddressSanitizer's quarantine instead.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr int32_t kPairs = 100000;
constexpr int32_t kObjects = 2 * kPairs;

template <class T>
T* CreateForReload()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

// Game object 2i + 1 ("Pair i") lists its transform 2i + 2.
void WritePairs(const std::string& path)
{
    SerializedFileWriter writer(path);
    std::vector<Object*> made;
    for (int32_t i = 0; i < kPairs; ++i)
    {
        auto* go = CreateForReload<Velto::GameObject>();
        auto* transform = CreateForReload<Transform>();
        go->GetNameString() = "Pair " + std::to_string(i);
        Velto::GameObject::ComponentPair pair(CLASS_Transform, CachedPPtr<Velto::Component>());
        pair.second.SetUnresolvedInstanceID(transform->GetInstanceID());
        go->GetComponentContainerInternal().push_back(pair);
        transform->GetGameObjectReference().SetUnresolvedInstanceID(go->GetInstanceID());
        ASSERT_TRUE(writer.AddObject(*go, 2 * i + 1));
        ASSERT_TRUE(writer.AddObject(*transform, 2 * i + 2));
        made.push_back(go);
        made.push_back(transform);
    }
    ASSERT_TRUE(writer.WriteToFile(path));
    for (Object* object : made)
    {
        if (auto* go = dynamic_cast<Velto::GameObject*>(object))
            go->GetComponentContainerInternal().clear();
        Object::DeleteLocked(object);
    }
}
} // namespace

TEST(LevelReload, ThePoolsHoldNoMoreAfterEachReload)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    TempFolder folder;
    const std::string path = folder / "level1";
    WritePairs(path);
    if (HasFatalFailure())
        return;

    PathNamePersistentManager manager(0, 2);
    manager.EnsureMinimumFileInstanceID();
    std::vector<int32_t> pathIDs(kObjects);
    for (int32_t i = 0; i < kObjects; ++i)
        pathIDs[i] = i + 1;
    const ObjectPoolAllocator::Stats before = GetObjectAllocator().GetStats();
    std::vector<ObjectPoolAllocator::Stats> loaded;
    std::vector<ObjectPoolAllocator::Stats> unloaded;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<int32_t> ids(kObjects);
        manager.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), kObjects, true);
        manager.IntegrateAllLoadedObjects();
        loaded.push_back(GetObjectAllocator().GetStats());
        EXPECT_GE(loaded.back().liveBlocks, before.liveBlocks + kObjects);

        // Unloaded as a level switch destroys a scene: each game object with its components.
        int32_t destroyed = 0;
        for (int32_t i = 0; i < kObjects; i += 2)
        {
            if (auto* go = dynamic_cast<Velto::GameObject*>(Object::FindByInstanceID(ids[i])))
            {
                DestroyGameObjectHierarchy(*go);
                ++destroyed;
            }
        }
        EXPECT_EQ(destroyed, kPairs);
        manager.UnloadFile(path);
        unloaded.push_back(GetObjectAllocator().GetStats());
        EXPECT_EQ(unloaded.back().liveBlocks, before.liveBlocks);
        EXPECT_EQ(unloaded.back().liveBytes, before.liveBytes);
    }
    const auto within10Percent = [](size_t value, size_t reference) {
        return value * 10 <= reference * 11 && value * 10 >= reference * 9;
    };
    EXPECT_TRUE(within10Percent(unloaded[2].heldBytes, unloaded[0].heldBytes))
        << unloaded[2].heldBytes << " bytes held after the third unload, " << unloaded[0].heldBytes
        << " after the first";
    EXPECT_TRUE(within10Percent(loaded[2].heldBytes, loaded[0].heldBytes))
        << loaded[2].heldBytes << " bytes held with the third load, " << loaded[0].heldBytes << " with the first";
}
