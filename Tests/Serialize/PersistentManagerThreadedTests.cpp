// The two-phase load with a real loading thread: budgeted integration frame
// by frame (each object repaired right before it wakes) while the loading
// thread waits in the hand-over, the stall and activation errors, and a wake
// that loads on demand while the loading thread holds the main lock (no
// deadlock). Clocks advance per reading; nothing here
// depends on wall-clock time.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Every reading advances by a fixed step; waits only yield.
class SteppingClock final : public ClockSource
{
public:
    explicit SteppingClock(double step) : m_Step(step) {}
    double Now() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const double now = m_Time;
        m_Time += m_Step;
        return now;
    }
    void Wait(double) override { std::this_thread::yield(); }

private:
    std::mutex m_Mutex;
    double m_Step;
    double m_Time = 0.0;
};

class ThreadedLoadingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterCoreClasses);
        SetClockSource(&m_Clock);
        m_Manager.reset(new PathNamePersistentManager(0, 2));
        m_Manager->EnsureMinimumFileInstanceID();
        WakeLog::Get().Take();
    }
    void TearDown() override
    {
        WakeLog::Get().SetHook(nullptr);
        std::vector<int32_t> live;
        Object::FindAllDerivedObjects(RecordingAsset::kClassID, &live, false);
        for (int32_t id : live)
            Object::Destroy(Object::FindByInstanceID(id));
        m_Manager.reset();
        SetClockSource(nullptr);
    }

    // count assets at path identifiers 1..count; the one at gatedPathID holds the loading thread.
    std::string WriteAssets(const std::string& name, int32_t count, int32_t gatedPathID = 0)
    {
        std::string path = m_Folder / name;
        std::vector<Object*> sources;
        SerializedFileWriter writer(path);
        for (int32_t i = 1; i <= count; ++i)
        {
            RecordingAsset* asset = CreateRuntime<RecordingAsset>(i == gatedPathID ? ThreadedWakeGate::kGatedValue : i);
            sources.push_back(asset);
            EXPECT_TRUE(writer.AddObject(*asset, i));
        }
        EXPECT_TRUE(writer.WriteToFile(path));
        for (Object* object : sources)
            Object::Destroy(object);
        return path;
    }

    SteppingClock m_Clock{0.001};
    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Manager;
};

TEST_F(ThreadedLoadingTest, BudgetedIntegrationFollowsTheLoadingThreadFrameByFrame)
{
    const int32_t kCount = 10000;
    const std::string path = WriteAssets("sharedassets1.assets", kCount, 1);
    // Named before the loading thread holds the main lock.
    const int32_t firstID = m_Manager->GetInstanceIDForFileObject(path, 1);
    ThreadedWakeGate::Get().Close();
    std::atomic<bool> done{false};
    std::thread loader([&] {
        m_Manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
        m_Manager->WaitForIntegrationQueueEmpty();
        done.store(true);
    });

    // The loading thread sits in the threaded wake of the first object: not
    // waiting in the hand-over, so nothing is integrated.
    ThreadedWakeGate::Get().WaitUntilReached();
    EXPECT_TRUE(m_Manager->IsBeingLoaded(firstID));
    {
        LogCapture log;
        m_Manager->IntegrateWithinTime(0.004f);
        EXPECT_TRUE(m_Manager->HasObjectsToIntegrate());
        EXPECT_EQ(m_Manager->TakeFromLoadingQueue(firstID), nullptr);
        EXPECT_EQ(log.Count("Internal thread activation error. Activating object that has not been fully thread "
                            "loaded."),
                  1);
    }
    EXPECT_TRUE(WakeLog::Get().Take().empty());
    ThreadedWakeGate::Get().Open();

    // Frames: one budgeted call each. At 0.001 s per clock reading a 0.004 s
    // budget allows at most five objects per frame.
    std::vector<int32_t> woken;
    std::vector<int32_t> repaired;
    woken.reserve(kCount);
    repaired.reserve(kCount);
    int frames = 0;
    while (!done.load() || m_Manager->HasObjectsToIntegrate())
    {
        m_Manager->IntegrateWithinTime(0.004f);
        size_t thisFrame = 0;
        for (const WakeRecord& wake : WakeLog::Get().Take())
        {
            if (wake.mode == kRepairRecord)
                repaired.push_back(wake.instanceID);
            if (wake.mode < 0)
                continue;
            EXPECT_EQ(wake.mode, kAfterLoadFromLoadingThread);
            // Repaired once, right before it wakes.
            EXPECT_EQ(repaired.size(), woken.size() + 1);
            EXPECT_TRUE(!repaired.empty() && repaired.back() == wake.instanceID) << wake.instanceID;
            woken.push_back(wake.instanceID);
            ++thisFrame;
        }
        EXPECT_LE(thisFrame, 5u);
        ++frames;
        std::this_thread::yield();
    }
    loader.join();
    ASSERT_EQ(woken.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(repaired.size(), woken.size());
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(woken[i], firstID + 2 * i); // load order
    EXPECT_GE(frames, kCount / 5);
    EXPECT_NE(Object::FindByInstanceID(firstID + 2 * (kCount - 1)), nullptr);
}

TEST_F(ThreadedLoadingTest, ZeroBudgetIntegratesOneEntryAndAnUnfinishedFrontStalls)
{
    const std::string path = WriteAssets("level0", 4, 4);
    const int32_t ids[] = {
        m_Manager->GetInstanceIDForFileObject(path, 1), m_Manager->GetInstanceIDForFileObject(path, 2),
        m_Manager->GetInstanceIDForFileObject(path, 3), m_Manager->GetInstanceIDForFileObject(path, 4)};
    m_Manager->LoadObjectsByID(ids, 3);

    ThreadedWakeGate::Get().Close();
    std::thread reader([&] { m_Manager->LoadObject(ids[3]); });
    ThreadedWakeGate::Get().WaitUntilReached();
    std::thread waiter([&] { m_Manager->WaitForIntegrationQueueEmpty(); });
    while (!m_Manager->IsIntegrationAllowed())
        std::this_thread::yield();

    LogCapture log;
    for (int32_t i = 0; i < 3; ++i)
    {
        // The try-lock may meet the waiting thread's poll; call again until one goes.
        std::vector<WakeRecord> wakes;
        while (wakes.empty())
        {
            m_Manager->IntegrateWithinTime(0.0f);
            for (const WakeRecord& wake : WakeLog::Get().Take())
                if (wake.mode >= 0)
                    wakes.push_back(wake);
        }
        EXPECT_EQ(wakes.size(), 1u);
        EXPECT_EQ(wakes[0].instanceID, ids[i]);
    }
    while (log.Count("Stalling Integration because ThreadAwake for object is not completed") == 0)
        m_Manager->IntegrateWithinTime(0.0f);
    EXPECT_TRUE(m_Manager->HasObjectsToIntegrate());

    ThreadedWakeGate::Get().Open();
    reader.join();
    while (m_Manager->HasObjectsToIntegrate())
        m_Manager->IntegrateWithinTime(0.0f);
    waiter.join();
    EXPECT_NE(Object::FindByInstanceID(ids[3]), nullptr);
}

// Draining everything while the loading thread is still inside a batch
// (misuse, but it must not lose or corrupt anything): the unfinished entry is
// dropped with its object, and the batch goes on queuing the objects after it.
TEST_F(ThreadedLoadingTest, DrainingTheQueueInTheMiddleOfABatchDropsOnlyTheUnfinishedObject)
{
    const std::string path = WriteAssets("level0", 3, 2);
    const int32_t ids[] = {m_Manager->GetInstanceIDForFileObject(path, 1),
                           m_Manager->GetInstanceIDForFileObject(path, 2),
                           m_Manager->GetInstanceIDForFileObject(path, 3)};

    LogCapture log;
    ThreadedWakeGate::Get().Close();
    std::thread loader([&] { m_Manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false); });
    ThreadedWakeGate::Get().WaitUntilReached();
    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_NE(Object::FindByInstanceID(ids[0]), nullptr);
    EXPECT_EQ(log.Count(FormatString("Integrating object %d that has not been fully thread loaded", ids[1])), 1);
    EXPECT_FALSE(m_Manager->IsBeingLoaded(ids[1]));

    ThreadedWakeGate::Get().Open();
    loader.join();
    EXPECT_EQ(log.Count(FormatString("Object %d was integrated before it was read", ids[1])), 1);
    EXPECT_EQ(m_Manager->FindInLoadingQueue(ids[1]), nullptr);
    EXPECT_NE(m_Manager->FindInLoadingQueue(ids[2]), nullptr);
    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_EQ(Object::FindByInstanceID(ids[1]), nullptr);
    EXPECT_NE(Object::FindByInstanceID(ids[2]), nullptr);
    EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
}

TEST_F(ThreadedLoadingTest, AWakeThatLoadsWhileTheLoadingThreadHoldsTheMainLockDoesNotDeadlock)
{
    const std::string first = WriteAssets("first.assets", 3);
    const std::string second = WriteAssets("second.assets", 3);
    m_Manager->LoadObjectsThreaded(first, nullptr, nullptr, -1, false);
    const int32_t onDemandID = m_Manager->GetInstanceIDForFileObject(second, 3);

    ThreadedWakeGate::Get().Close();
    std::thread loader([&] {
        m_Manager->Lock();
        ThreadedWakeGate::Get().Pass();
        // Needs the integration lock while holding the main lock.
        const int32_t pathIDs[] = {1, 2};
        int32_t out[2] = {};
        m_Manager->LoadObjectsThreaded(second, pathIDs, out, 2, false);
        m_Manager->Unlock();
    });
    ThreadedWakeGate::Get().WaitUntilReached();

    Object* loadedOnDemand = nullptr;
    bool hooked = false;
    WakeLog::Get().SetHook([&](int32_t, int32_t mode) {
        if (mode != kAfterLoadFromLoadingThread || hooked)
            return;
        hooked = true;
        ThreadedWakeGate::Get().Open();
        // Takes the main lock, held by the loading thread until its batch is queued.
        loadedOnDemand = m_Manager->LoadObjectNow(onDemandID);
    });
    m_Manager->IntegrateAllLoadedObjects();
    WakeLog::Get().SetHook(nullptr);
    loader.join();
    ASSERT_NE(loadedOnDemand, nullptr);
    EXPECT_EQ(static_cast<RecordingAsset*>(loadedOnDemand)->m_Value, 3);

    m_Manager->IntegrateAllLoadedObjects();
    EXPECT_NE(Object::FindByInstanceID(m_Manager->GetInstanceIDForFileObject(second, 2)), nullptr);
    EXPECT_NE(Object::FindByInstanceID(m_Manager->GetInstanceIDForFileObject(first, 3)), nullptr);
}
} // namespace
