// The live-object map shared by the main thread (lookups without the lock)
// and the loading thread (everything under the lock). Run under
// ThreadSanitizer: any unsynchronised access to the map shows up there.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kLoadedObjects = 300;
constexpr int32_t kFirstFileID = 60002;

Object* CreateOnMainThread(int32_t classID, int32_t instanceID = 0)
{
    return Object::CreateByClassID(classID, instanceID, nullptr, kCreateObjectDefault);
}

class CountingLoader : public PersistentObjectProvider
{
public:
    Object* LoadObjectNow(int32_t) override
    {
        ++loadNowCalls;
        return nullptr;
    }
    Object* LoadObject(int32_t) override
    {
        ++loadCalls;
        return nullptr;
    }
    std::atomic<int> loadNowCalls{0};
    std::atomic<int> loadCalls{0};
};
} // namespace

TEST(LiveObjectMap, LoadingThreadRegistersAndDestroysWhileTheMainThreadLooksUp)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    const int32_t liveBefore = Object::GetLiveObjectCount();

    std::vector<Object*> stable;
    for (int i = 0; i < 32; ++i)
        stable.push_back(CreateOnMainThread(CLASS_Light));
    // In the main table; the loading thread destroys them and the main thread never touches them.
    std::vector<int32_t> doomedIDs;
    std::vector<Object*> doomed;
    for (int i = 0; i < 16; ++i)
    {
        doomed.push_back(CreateOnMainThread(CLASS_Light));
        doomedIDs.push_back(doomed.back()->GetInstanceID());
    }

    std::atomic<bool> mainThreadLooking{false};
    std::atomic<bool> loadingDone{false};
    std::vector<int32_t> kept, deleted;
    int stableFound = 0;
    std::thread loading([&] {
        while (!mainThreadLooking.load(std::memory_order_acquire))
        {
        }
        for (int i = 0; i < kLoadedObjects; ++i)
        {
            // A run-time identifier assigned on the loading thread.
            Object* runTime = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectFromLoadingThread);
            if (i % 4 == 0)
            {
                deleted.push_back(runTime->GetInstanceID());
                Object::DeleteLocked(runTime);
            }
            else
            {
                kept.push_back(runTime->GetInstanceID());
            }
            // A file object, registered as integration does.
            Object* fileObject =
                Object::CreateByClassID(CLASS_Mesh, kFirstFileID + 2 * i, nullptr, kCreateObjectFromLoadingThread);
            Object::RegisterInstanceIDLocked(fileObject);

            const Object* expected = stable[static_cast<size_t>(i) % stable.size()];
            stableFound += Object::FindByInstanceID(expected->GetInstanceID()) == expected;
            if (i % 50 == 0)
                Object::FindAllDerivedObjects(CLASS_Behaviour, nullptr, false);
        }
        for (int32_t instanceID : doomedIDs)
            Object::DeleteLocked(Object::FindByInstanceID(instanceID));
        loadingDone.store(true, std::memory_order_release);
    });

    int stableMisses = 0, wrongPointers = 0, rounds = 0;
    mainThreadLooking.store(true, std::memory_order_release);
    while (!loadingDone.load(std::memory_order_acquire) || rounds == 0)
    {
        ++rounds;
        for (Object* object : stable)
            stableMisses += Object::LookupInstanceID(object->GetInstanceID()) != object;
        // Pointers of objects another thread may be destroying are compared, never used.
        for (size_t i = 0; i < doomed.size(); ++i)
        {
            Object* found = Object::LookupInstanceID(doomedIDs[i]);
            wrongPointers += found != nullptr && found != doomed[i];
        }
        for (int i = 0; i < kLoadedObjects; i += 37)
            Object::LookupInstanceID(kFirstFileID + 2 * i);
        Object::Destroy(CreateOnMainThread(CLASS_Camera)); // main-table writes meanwhile
    }
    loading.join();

    EXPECT_EQ(stableMisses, 0);
    EXPECT_EQ(wrongPointers, 0);
    EXPECT_EQ(stableFound, kLoadedObjects);

    // Pending removals count before the main thread folds them in...
    for (int32_t instanceID : doomedIDs)
        EXPECT_EQ(Object::FindByInstanceID(instanceID), nullptr);
    const int32_t expectedLive = liveBefore + static_cast<int32_t>(stable.size() + kept.size()) + kLoadedObjects;
    EXPECT_EQ(Object::GetLiveObjectCount(), expectedLive);
    // ...and after.
    for (int32_t instanceID : doomedIDs)
        EXPECT_EQ(Object::LookupInstanceID(instanceID), nullptr);
    for (int32_t instanceID : deleted)
        EXPECT_EQ(Object::LookupInstanceID(instanceID), nullptr);
    for (int32_t instanceID : kept)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetInstanceID(), instanceID);
        Object::Destroy(object);
    }
    for (int i = 0; i < kLoadedObjects; ++i)
    {
        Object* object = Object::LookupInstanceID(kFirstFileID + 2 * i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassID(), CLASS_Mesh);
        Object::Destroy(object);
    }
    for (Object* object : stable)
        Object::Destroy(object);
    EXPECT_EQ(Object::GetLiveObjectCount(), liveBefore);
}

TEST(LiveObjectMap, FindOrLoadByInstanceIDLoadsOnTheCallingThread)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    CountingLoader loader;
    SetPersistentObjectProvider(&loader);
    Object* live = CreateOnMainThread(CLASS_Light);
    const int32_t liveID = live->GetInstanceID();

    Object* foundElsewhere = nullptr;
    std::thread other([&] {
        foundElsewhere = Object::FindOrLoadByInstanceID(liveID);
        Object::FindOrLoadByInstanceID(70002); // not live: read on this thread
        Object::FindOrLoadByInstanceID(-70002); // run-time identifiers never load
    });
    other.join();
    EXPECT_EQ(foundElsewhere, live);
    EXPECT_EQ(loader.loadCalls.load(), 1);
    EXPECT_EQ(loader.loadNowCalls.load(), 0);

    EXPECT_EQ(Object::FindOrLoadByInstanceID(liveID), live);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(70002), nullptr);
    EXPECT_EQ(loader.loadNowCalls.load(), 1);

    Object::Destroy(live);
    SetPersistentObjectProvider(nullptr);
}

// A level's pattern of object memory: the loading thread makes objects from
// the pools while the main thread destroys the ones handed over before, block
// by block into the same size classes. Every block comes back.
TEST(LiveObjectMap, ObjectsMadeOnTheLoadingThreadAreFreedOnTheMainThreadMeanwhile)
{
    InitializeEngineClassesForTests(&RegisterCoreClasses);
    const ObjectPoolAllocator::Stats before = GetObjectAllocator().GetStats();
    constexpr int kObjects = 2000;
    std::mutex handOverMutex;
    std::vector<Object*> handedOver;
    std::atomic<bool> loadingDone{false};
    std::thread loading([&] {
        for (int i = 0; i < kObjects; ++i)
        {
            // Game objects and lights share no class; both come from the pools.
            const int32_t classID = i % 2 == 0 ? CLASS_GameObject : CLASS_Light;
            Object* object =
                Object::CreateByClassID(classID, kFirstFileID + 2 * i, nullptr, kCreateObjectFromLoadingThread);
            std::lock_guard<std::mutex> lock(handOverMutex);
            handedOver.push_back(object);
        }
        loadingDone.store(true, std::memory_order_release);
    });
    int destroyed = 0;
    for (;;)
    {
        const bool last = loadingDone.load(std::memory_order_acquire);
        std::vector<Object*> batch;
        {
            std::lock_guard<std::mutex> lock(handOverMutex);
            batch.swap(handedOver);
        }
        for (Object* object : batch)
            Object::DeleteLocked(object);
        destroyed += static_cast<int>(batch.size());
        if (last && batch.empty())
            break;
    }
    loading.join();
    EXPECT_EQ(destroyed, kObjects);
    const ObjectPoolAllocator::Stats after = GetObjectAllocator().GetStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}
