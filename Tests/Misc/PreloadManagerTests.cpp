// The preload manager with its real loading thread over builder-made files:
// queue order, the main-thread hand-over, budgets, stopping, and the level
// operation's reads. Waits go through a test clock that never sleeps; where
// the order of the two threads matters, a gate holds the loading thread.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/WakingOperation.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Readings advance a little; waits return at once. Waits are counted by
// length and by whether the main thread made them, and a main-thread wait may
// run a hook (to let the loading thread go at a chosen point).
class TestClock final : public ClockSource
{
public:
    double Now() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Time += 0.0001;
        return m_Time;
    }
    void Wait(double seconds) override
    {
        const bool onMainThread = std::this_thread::get_id() == m_MainThread;
        std::function<void(double)> hook;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Waits[{onMainThread, seconds}];
            if (onMainThread)
                hook = m_MainThreadHook;
        }
        if (hook)
            hook(seconds);
        std::this_thread::yield();
    }

    void SetMainThread(std::thread::id id) { m_MainThread = id; }
    void SetMainThreadHook(std::function<void(double)> hook)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_MainThreadHook = std::move(hook);
    }
    int WaitCount(bool onMainThread, double seconds)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = m_Waits.find({onMainThread, seconds});
        return found == m_Waits.end() ? 0 : found->second;
    }

private:
    std::mutex m_Mutex;
    double m_Time = 0.0;
    std::thread::id m_MainThread;
    std::map<std::pair<bool, double>, int> m_Waits;
    std::function<void(double)> m_MainThreadHook;
};

// Holds the loading thread at a point until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Reached = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_Open; });
    }
    void WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Reached; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Open = false;
    bool m_Reached = false;
};

size_t CurrentThreadStackSize()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Order in which operations were performed, across all of them.
class PerformLog
{
public:
    void Add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Names.push_back(name);
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Names;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Names;
};

class TestOperation : public PreloadManagerOperation
{
public:
    TestOperation(std::string name, PerformLog* log, bool mustCompleteNextFrame = false, Gate* gate = nullptr)
        : m_Name(std::move(name)), m_Log(log), m_MustCompleteNextFrame(mustCompleteNextFrame), m_Gate(gate)
    {
    }
    void Perform() override
    {
        if (m_Gate)
            m_Gate->Pass();
        m_Thread = std::this_thread::get_id();
        m_StackSize = CurrentThreadStackSize();
        if (m_Log)
            m_Log->Add(m_Name);
        SetProgress(1.0f);
        SetDone();
    }
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }

    // Read after the operation is done.
    std::thread::id m_Thread;
    size_t m_StackSize = 0;

private:
    std::string m_Name;
    PerformLog* m_Log;
    bool m_MustCompleteNextFrame;
    Gate* m_Gate;
};

// A level operation that can be held before its read and notes what the
// loading thread left behind.
class ObservedLevelOperation : public PreloadLevelOperation
{
public:
    using PreloadLevelOperation::PreloadLevelOperation;
    void Perform() override
    {
        if (m_Gate)
            m_Gate->Pass();
        PreloadLevelOperation::Perform();
        m_PerformThread = std::this_thread::get_id();
        m_DoneAfterPerform = IsDone();
        m_ProgressAfterPerform = GetProgress();
    }
    void IntegrateMainThread() override
    {
        ++m_MainThreadIntegrations;
        PreloadLevelOperation::IntegrateMainThread();
    }

    Gate* m_Gate = nullptr;
    std::thread::id m_PerformThread;
    bool m_DoneAfterPerform = false;
    float m_ProgressAfterPerform = -1.0f;
    int m_MainThreadIntegrations = 0;
};

// Notes the budget of every integration step, then integrates as the engine
// does; a hook may run first (to let the loading thread go at a chosen call).
class RecordingPreloadManager : public PreloadManager
{
public:
    ~RecordingPreloadManager() override { Stop(); }
    std::vector<float> m_Budgets;
    std::function<void()> m_IntegrateHook;

protected:
    void IntegrateLoadedObjects(float budgetSeconds) override
    {
        m_Budgets.push_back(budgetSeconds);
        if (m_IntegrateHook)
            m_IntegrateHook();
        PreloadManager::IntegrateLoadedObjects(budgetSeconds);
    }
};

// Stands in for level switching: records each completion and, like the real
// one, integrates the level's objects for the replacing and first-scene loads.
class LevelCompletionDouble : public LevelLoadCompletion
{
public:
    struct Call
    {
        std::string function;
        int32_t levelIndex = -1;
        std::string levelPath;
        std::vector<int32_t> identifiers;
        float progress = -1.0f;
        bool done = false;
        // Whether the first level object was live when the call came.
        bool firstObjectLive = false;
    };

    void PlayerLoadLevelFromThread(int32_t levelIndex, const std::string& levelPath,
                                   const std::vector<int32_t>& managers) override
    {
        Record("PlayerLoadLevelFromThread", levelIndex, levelPath, managers);
        GetPersistentManager().IntegrateAllLoadedObjects();
    }
    void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<int32_t>& levelObjects) override
    {
        Record("IntegrateAdditiveLevel", -1, levelPath, levelObjects);
    }
    void IntegrateFirstScene(const std::vector<int32_t>& managers) override
    {
        Record("IntegrateFirstScene", -1, std::string(), managers);
        GetPersistentManager().IntegrateAllLoadedObjects();
    }
    // The reason goes where the level path would.
    void LevelLoadFailed(int32_t levelIndex, int32_t mode, const std::string& reason) override
    {
        Record("LevelLoadFailed", levelIndex, reason, {mode});
    }

    AsyncOperation* m_Watched = nullptr;
    std::vector<Call> m_Calls;

private:
    void Record(const char* function, int32_t levelIndex, const std::string& levelPath,
                const std::vector<int32_t>& identifiers)
    {
        Call call;
        call.function = function;
        call.levelIndex = levelIndex;
        call.levelPath = levelPath;
        call.identifiers = identifiers;
        if (m_Watched)
        {
            call.progress = m_Watched->GetProgress();
            call.done = m_Watched->IsDone();
        }
        call.firstObjectLive = !identifiers.empty() && Object::FindByInstanceID(identifiers[0]) != nullptr;
        m_Calls.push_back(call);
    }
};

class ManagedRuntimeDouble : public ManagedRuntimeHooks
{
public:
    void* GetCurrentDomain() override
    {
        m_DomainThread = std::this_thread::get_id();
        Note("domain");
        return &m_Domain;
    }
    void* AttachCurrentThread(void* domain) override
    {
        m_AttachedDomain = domain;
        m_AttachThread = std::this_thread::get_id();
        Note("attach");
        return &m_Attachment;
    }
    void DetachCurrentThread(void* attachment) override
    {
        m_DetachedAttachment = attachment;
        Note("detach");
    }
    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }

    int m_Domain = 0;
    int m_Attachment = 0;
    // Written by the loading thread; read after it was joined.
    std::thread::id m_DomainThread;
    std::thread::id m_AttachThread;
    void* m_AttachedDomain = nullptr;
    void* m_DetachedAttachment = nullptr;

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Events;
};

struct CoroutineRecord
{
    int resumed = 0;
    int cleanedUp = 0;
    Object* behaviour = nullptr;
};

void ResumeCoroutine(Object* behaviour, void* userData)
{
    CoroutineRecord* record = static_cast<CoroutineRecord*>(userData);
    ++record->resumed;
    record->behaviour = behaviour;
}

void CleanUpCoroutine(void* userData)
{
    ++static_cast<CoroutineRecord*>(userData)->cleanedUp;
}

// Level file layout used below: level game managers around a global one, then
// the first ordinary object, then a level game manager after it.
constexpr int32_t kRenderSettingsPathID = 1;
constexpr int32_t kPhysicsManagerPathID = 2;
constexpr int32_t kLightmapSettingsPathID = 3;
constexpr int32_t kFirstAssetPathID = 4;
constexpr int32_t kHaloManagerPathID = 5;

class PreloadManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Clock.SetMainThread(std::this_thread::get_id());
        SetClockSource(&m_Clock);
        m_PreviousBaseFolder = GetBaseFolder();
        SetBaseFolder(m_Folder.Path());
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        SetLevelLoadCompletion(&m_Completion);
    }

    void TearDown() override
    {
        // Whatever a failed test left held goes on.
        m_Clock.SetMainThreadHook(nullptr);
        m_Manager.m_IntegrateHook = nullptr;
        m_Gate.Open();
        m_Manager.Stop();
        PreloadManager::SetStepsWaitForLoadingThread(false);
        SetLevelLoadCompletion(nullptr);
        SetManagedRuntimeHooks(nullptr);
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(0, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        m_Persistent.reset();
        SetBaseFolder(m_PreviousBaseFolder);
        SetClockSource(nullptr);
    }

    // "sharedassets1.assets": a PreloadData at path identifier 1 listing the
    // assets at `listed`, and assets at 2..assetCount + 1 (value = path identifier).
    void WriteSharedAssets(int32_t assetCount, const std::vector<int32_t>& listed)
    {
        std::vector<Object*> made;
        SerializedFileWriter writer("sharedassets1.assets");
        PreloadData* preload =
            static_cast<PreloadData*>(Object::CreateByClassID(CLASS_PreloadData, 0, nullptr, kCreateObjectDefault));
        made.push_back(preload);
        EXPECT_TRUE(writer.AddObject(*preload, 1));
        std::map<int32_t, Object*> assets;
        for (int32_t pathID = 2; pathID <= assetCount + 1; ++pathID)
        {
            assets[pathID] = CreateRuntime<RecordingAsset>(pathID);
            made.push_back(assets[pathID]);
            EXPECT_TRUE(writer.AddObject(*assets[pathID], pathID));
        }
        for (int32_t pathID : listed)
            preload->m_Assets.push_back(PPtr<Object>(assets[pathID]));
        EXPECT_TRUE(writer.WriteToFile(m_Folder / "sharedassets1.assets"));
        for (Object* object : made)
            Object::Destroy(object);
    }

    // `shortPathID`: that object's record claims a single byte. `referenced`:
    // files the level lists among its external references.
    void WriteLevel(const std::string& name, int32_t shortPathID = 0, const std::vector<std::string>& referenced = {})
    {
        const std::pair<int32_t, int32_t> layout[] = {
            {kRenderSettingsPathID, CLASS_RenderSettings},     {kPhysicsManagerPathID, CLASS_PhysicsManager},
            {kLightmapSettingsPathID, CLASS_LightmapSettings}, {kFirstAssetPathID, RecordingAsset::kClassID},
            {kHaloManagerPathID, CLASS_HaloManager},
        };
        std::vector<Object*> made;
        SerializedFileWriter writer(name);
        for (const auto& [pathID, classID] : layout)
        {
            Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
            made.push_back(object);
            EXPECT_TRUE(writer.AddObject(*object, pathID));
        }
        SerializedFileLayout file = writer.BuildLayout();
        for (SerializedFileLayout::Object& object : file.objects)
            if (object.pathID == shortPathID)
                object.byteSize = 1;
        for (const std::string& path : referenced)
        {
            FileIdentifier external;
            external.pathName = path;
            file.externals.push_back(external);
        }
        const std::vector<uint8_t> bytes = ComposeSerializedFile(file);
        EXPECT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), m_Folder / name));
        for (Object* object : made)
            Object::Destroy(object);
    }

    int32_t SharedAssetID(int32_t pathID)
    {
        return m_Persistent->GetInstanceIDForFileObject("sharedassets1.assets", pathID);
    }

    // Frames until the operation is done and completed.
    void StepUntilCompleted(AsyncOperation& operation)
    {
        while (!operation.IsDone() || m_Manager.IsLoadingOrQueued() || operation.GetRefCount() > 1)
        {
            m_Manager.UpdatePreloading();
            std::this_thread::yield();
        }
    }

    TestClock m_Clock;
    TempFolder m_Folder;
    std::string m_PreviousBaseFolder;
    std::unique_ptr<PersistentManager> m_Persistent;
    LevelCompletionDouble m_Completion;
    PerformLog m_Log;
    // Holds the loading thread where an operation passes it.
    Gate m_Gate;
    RecordingPreloadManager m_Manager;
};

TEST_F(PreloadManagerTest, OperationsRunByPriorityThenInArrivalOrder)
{
    const std::pair<const char*, int32_t> queued[] = {{"a", 0}, {"b", 0}, {"c", 5}, {"d", 0}, {"e", 5}, {"f", -3}};
    std::vector<TestOperation*> operations;
    for (const auto& [name, priority] : queued)
    {
        TestOperation* operation = new TestOperation(name, &m_Log);
        operation->SetPriority(priority);
        m_Manager.AddToQueue(operation);
        operations.push_back(operation);
    }
    // Queuing alone starts nothing.
    EXPECT_FALSE(m_Manager.IsThreadRunning());
    EXPECT_TRUE(m_Manager.IsLoadingOrQueued());

    m_Manager.WaitForAllToComplete();
    EXPECT_EQ(m_Log.Names(), (std::vector<std::string>{"c", "e", "a", "b", "d", "f"}));
    for (TestOperation* operation : operations)
    {
        EXPECT_NE(operation->m_Thread, std::this_thread::get_id());
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer enlarges every requested stack by a reserve of its own.
        EXPECT_GE(operation->m_StackSize, PreloadManager::kLoadingThreadStackSize);
#else
        EXPECT_EQ(operation->m_StackSize, PreloadManager::kLoadingThreadStackSize);
#endif
    }
    m_Manager.UpdatePreloadingSingleStep();
    for (TestOperation* operation : operations)
    {
        EXPECT_EQ(operation->GetRefCount(), 1);
        operation->Release();
    }
}

TEST_F(PreloadManagerTest, TheIntegrationBudgetFollowsTheBackgroundLoadingPriority)
{
    EXPECT_EQ(m_Manager.GetBackgroundLoadingPriority(), kNormalPriority);
    const std::pair<int32_t, float> cases[] = {{0, 0.002f}, {1, 0.004f},  {2, 0.010f}, {4, 0.050f},
                                               {3, 0.004f}, {-1, 0.004f}, {5, 0.004f}};
    for (const auto& [priority, budget] : cases)
    {
        m_Manager.SetBackgroundLoadingPriority(priority);
        m_Manager.UpdatePreloadingSingleStep();
        ASSERT_FALSE(m_Manager.m_Budgets.empty());
        EXPECT_EQ(m_Manager.m_Budgets.back(), budget) << "priority " << priority;
        EXPECT_EQ(PreloadManager::GetIntegrationBudget(priority), budget);
    }
    EXPECT_FALSE(m_Manager.IsThreadRunning());
}

TEST_F(PreloadManagerTest, StartingTheThreadReplacesThePriorityWithBelowNormalLaterChangesApplyAtOnce)
{
    TestOperation* operation = new TestOperation("held", &m_Log, false, &m_Gate);
    m_Manager.SetBackgroundLoadingPriority(kHighPriority);
    m_Manager.AddToQueue(operation);

    m_Manager.UpdatePreloadingSingleStep();
    EXPECT_TRUE(m_Manager.IsThreadRunning());
    EXPECT_EQ(m_Manager.GetBackgroundLoadingPriority(), kBelowNormalPriority);
    EXPECT_EQ(m_Manager.m_Budgets.back(), 0.004f);

    m_Manager.SetBackgroundLoadingPriority(kLowPriority);
    EXPECT_EQ(m_Manager.GetBackgroundLoadingPriority(), kLowPriority);
    m_Manager.UpdatePreloadingSingleStep();
    EXPECT_EQ(m_Manager.m_Budgets.back(), 0.002f);

    m_Gate.Open();
    m_Manager.WaitForAllToComplete();
    m_Manager.UpdatePreloadingSingleStep();
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
}

TEST_F(PreloadManagerTest, OneOperationThatMustCompleteNextFrameDrainsTheWholeQueueThatFrame)
{
    TestOperation* first = new TestOperation("first", &m_Log, false, &m_Gate);
    m_Manager.AddToQueue(first);
    // An ordinary frame takes one step and does not wait for the loading thread.
    m_Manager.UpdatePreloading();
    EXPECT_FALSE(first->IsDone());

    TestOperation* urgent = new TestOperation("urgent", &m_Log, true);
    TestOperation* last = new TestOperation("last", &m_Log);
    m_Manager.AddToQueue(urgent);
    m_Manager.AddToQueue(last);
    // The held operation goes on once the frame has started waiting.
    m_Clock.SetMainThreadHook([this](double) { m_Gate.Open(); });
    m_Manager.UpdatePreloading();

    EXPECT_TRUE(first->IsDone());
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_TRUE(last->IsDone());
    EXPECT_FALSE(m_Manager.IsLoadingOrQueued());
    EXPECT_GT(m_Clock.WaitCount(true, 0.02), 0);
    m_Manager.UpdatePreloadingSingleStep();
    for (TestOperation* operation : {first, urgent, last})
        operation->Release();
}

TEST_F(PreloadManagerTest, OperationsFinishedByWaitForAllToCompleteResumeTheirCoroutinesAtTheNextStep)
{
    TestOperation* operation = new TestOperation("held", &m_Log, false, &m_Gate);
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>();
    CoroutineRecord record;
    operation->SetCoroutineCallback(&ResumeCoroutine, behaviour, &record, &CleanUpCoroutine);
    m_Manager.AddToQueue(operation);

    // At the first wait, let the operation finish completely before the loop looks again.
    m_Clock.SetMainThreadHook([this](double) {
        m_Clock.SetMainThreadHook(nullptr);
        m_Gate.Open();
        while (m_Manager.IsLoadingOrQueued())
            std::this_thread::yield();
    });
    m_Manager.WaitForAllToComplete();

    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(m_Manager.IsLoadingOrQueued());
    EXPECT_EQ(record.resumed, 0);
    EXPECT_EQ(operation->GetRefCount(), 2); // still in the finished list

    m_Manager.UpdatePreloadingSingleStep();
    EXPECT_EQ(record.resumed, 1);
    EXPECT_EQ(record.behaviour, behaviour);
    EXPECT_EQ(record.cleanedUp, 1);
    EXPECT_EQ(operation->GetRefCount(), 1);
    operation->Release();
}

TEST_F(PreloadManagerTest, StopLetsTheRunningLoadFinishAndDropsTheRestWithTheirCleanUps)
{
    WriteSharedAssets(2, {2});
    WriteLevel("level0");
    ObservedLevelOperation* level = new ObservedLevelOperation("level0", "sharedassets1.assets", 1, 0, false);
    level->m_Gate = &m_Gate;
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>();
    CoroutineRecord levelRecord;
    level->SetCoroutineCallback(&ResumeCoroutine, behaviour, &levelRecord, &CleanUpCoroutine);
    m_Manager.AddToQueue(level);

    CoroutineRecord droppedRecords[2];
    TestOperation* dropped[2];
    for (int i = 0; i < 2; ++i)
    {
        dropped[i] = new TestOperation("dropped", &m_Log);
        dropped[i]->SetCoroutineCallback(&ResumeCoroutine, behaviour, &droppedRecords[i], &CleanUpCoroutine);
        m_Manager.AddToQueue(dropped[i]);
    }

    m_Manager.UpdatePreloadingSingleStep();
    m_Gate.WaitUntilReached();
    // The load goes on only once Stop has asked the thread to quit; it still
    // needs the main thread for its hand-over.
    m_Clock.SetMainThreadHook([this](double) { m_Gate.Open(); });
    m_Manager.Stop();

    EXPECT_FALSE(m_Manager.IsThreadRunning());
    EXPECT_FALSE(m_Manager.IsLoadingOrQueued());
    EXPECT_TRUE(level->IsDone());
    EXPECT_EQ(level->m_MainThreadIntegrations, 1);
    ASSERT_EQ(m_Completion.m_Calls.size(), 1u);
    EXPECT_EQ(levelRecord.resumed, 1);
    EXPECT_EQ(levelRecord.cleanedUp, 1);
    EXPECT_EQ(level->GetRefCount(), 1);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(dropped[i]->IsDone());
        EXPECT_EQ(droppedRecords[i].resumed, 0);
        EXPECT_EQ(droppedRecords[i].cleanedUp, 1);
        EXPECT_EQ(dropped[i]->GetRefCount(), 1);
        dropped[i]->Release();
    }
    EXPECT_TRUE(m_Log.Names().empty());
    level->Release();

    // Work queued later starts the thread again.
    m_Clock.SetMainThreadHook(nullptr);
    TestOperation* later = new TestOperation("later", &m_Log);
    m_Manager.AddToQueue(later);
    StepUntilCompleted(*later);
    EXPECT_EQ(m_Log.Names(), std::vector<std::string>{"later"});
    later->Release();
}

TEST_F(PreloadManagerTest, LockPreloadingWaitsOutTheRunningLoadAndHoldsBackTheNext)
{
    WriteSharedAssets(2, {2});
    WriteLevel("level0");
    ObservedLevelOperation* level = new ObservedLevelOperation("level0", "sharedassets1.assets", 1, 0, false);
    level->m_Gate = &m_Gate;
    m_Manager.AddToQueue(level);
    m_Manager.UpdatePreloadingSingleStep();
    m_Gate.WaitUntilReached();
    EXPECT_TRUE(m_Manager.IsLoading());

    m_Clock.SetMainThreadHook([this](double) { m_Gate.Open(); });
    m_Manager.LockPreloading();
    EXPECT_TRUE(level->IsDone());
    EXPECT_GT(m_Clock.WaitCount(true, 0.004), 0);
    EXPECT_FALSE(m_Manager.IsLoading()); // the main thread holds it

    TestOperation* held = new TestOperation("held", &m_Log);
    m_Manager.AddToQueue(held);
    for (int i = 0; i < 20; ++i)
        m_Manager.UpdatePreloadingSingleStep();
    EXPECT_FALSE(held->IsDone());
    EXPECT_TRUE(m_Manager.IsLoadingOrQueued());

    m_Manager.UnlockPreloading();
    StepUntilCompleted(*held);
    EXPECT_TRUE(held->IsDone());
    held->Release();
    StepUntilCompleted(*level);
    level->Release();
}

TEST_F(PreloadManagerTest, TheLoadingThreadLivesAttachedToTheManagedRuntimeAndPollsWhileIdle)
{
    ManagedRuntimeDouble runtime;
    SetManagedRuntimeHooks(&runtime);
    TestOperation* operation = new TestOperation("one", &m_Log);
    m_Manager.AddToQueue(operation);
    StepUntilCompleted(*operation);
    runtime.Note("performed");
    // The idle thread looks at the queue every 0.1 s.
    while (m_Clock.WaitCount(false, PreloadManager::kIdlePollSeconds) == 0)
        std::this_thread::yield();
    m_Manager.Stop();

    EXPECT_EQ(runtime.Events(), (std::vector<std::string>{"domain", "attach", "performed", "detach"}));
    EXPECT_EQ(runtime.m_DomainThread, std::this_thread::get_id());
    EXPECT_EQ(runtime.m_AttachThread, operation->m_Thread);
    EXPECT_NE(runtime.m_AttachThread, std::this_thread::get_id());
    EXPECT_EQ(runtime.m_AttachedDomain, &runtime.m_Domain);
    EXPECT_EQ(runtime.m_DetachedAttachment, &runtime.m_Attachment);
    operation->Release();
}

TEST_F(PreloadManagerTest, ALevelOperationWithoutALevelPathFinishesOnTheLoadingThread)
{
    WriteSharedAssets(3, {2, 4});
    ObservedLevelOperation* operation = new ObservedLevelOperation("", "sharedassets1.assets", 1, 0, false);
    m_Manager.AddToQueue(operation);
    StepUntilCompleted(*operation);

    EXPECT_NE(operation->m_PerformThread, std::this_thread::get_id());
    EXPECT_TRUE(operation->m_DoneAfterPerform);
    EXPECT_EQ(operation->m_ProgressAfterPerform, 1.0f);
    EXPECT_EQ(operation->m_MainThreadIntegrations, 0);
    EXPECT_TRUE(m_Completion.m_Calls.empty());

    // The preload list was read and its objects integrated; the rest of the
    // shared assets was not read.
    EXPECT_EQ(operation->GetPreloadList(), (std::vector<int32_t>{SharedAssetID(2), SharedAssetID(4)}));
    for (int32_t pathID : {1, 2, 4})
        EXPECT_NE(Object::FindByInstanceID(SharedAssetID(pathID)), nullptr) << pathID;
    EXPECT_EQ(Object::FindByInstanceID(SharedAssetID(3)), nullptr);
    operation->Release();
}

// ---- Steps that wait for the loading thread (the stepped clock's runs).

// The level's read is held until the main thread has looked three times, so a
// step that did not wait would end before the hand-over. The step that starts
// the load integrates it, and the plain operation queued behind it runs before
// the step ends; the next step resumes both coroutines. The idle thread then
// sleeps until work comes, and the stop at tear-down wakes it.
TEST_F(PreloadManagerTest, AStepThatWaitsForTheLoadingThreadIntegratesTheLoadItStartedAndCompletesItNext)
{
    PreloadManager::SetStepsWaitForLoadingThread(true);
    WriteSharedAssets(2, {2});
    WriteLevel("level0");
    ObservedLevelOperation* level = new ObservedLevelOperation("level0", "sharedassets1.assets", 1, 0, false);
    level->m_Gate = &m_Gate;
    TestOperation* plain = new TestOperation("plain", &m_Log);
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>();
    CoroutineRecord levelRecord;
    CoroutineRecord plainRecord;
    level->SetCoroutineCallback(&ResumeCoroutine, behaviour, &levelRecord, &CleanUpCoroutine);
    plain->SetCoroutineCallback(&ResumeCoroutine, behaviour, &plainRecord, &CleanUpCoroutine);
    m_Manager.AddToQueue(level);
    m_Manager.AddToQueue(plain);
    int looks = 0;
    m_Manager.m_IntegrateHook = [&] {
        if (++looks == 3)
            m_Gate.Open();
    };

    m_Manager.UpdatePreloading();
    EXPECT_GE(looks, 3);
    EXPECT_EQ(level->m_MainThreadIntegrations, 1);
    EXPECT_TRUE(level->IsDone());
    EXPECT_TRUE(plain->IsDone());
    EXPECT_EQ(m_Log.Names(), std::vector<std::string>{"plain"});
    EXPECT_FALSE(m_Manager.IsLoadingOrQueued());
    EXPECT_EQ(levelRecord.resumed, 0);
    EXPECT_EQ(plainRecord.resumed, 0);

    m_Manager.UpdatePreloading();
    EXPECT_EQ(levelRecord.resumed, 1);
    EXPECT_EQ(plainRecord.resumed, 1);
    EXPECT_EQ(level->GetRefCount(), 1);
    EXPECT_EQ(plain->GetRefCount(), 1);
    level->Release();
    plain->Release();

    // Work queued later wakes the idle thread.
    TestOperation* later = new TestOperation("later", &m_Log);
    m_Manager.AddToQueue(later);
    m_Manager.UpdatePreloading();
    EXPECT_TRUE(later->IsDone());
    m_Manager.UpdatePreloading();
    EXPECT_EQ(later->GetRefCount(), 1);
    later->Release();
}

// While the main thread holds the loading lock, the operation the thread took
// waits for it: a step must not wait for that operation meanwhile.
TEST_F(PreloadManagerTest, AStepThatWaitsForTheLoadingThreadDoesNotWaitForWhatTheMainThreadHoldsBack)
{
    PreloadManager::SetStepsWaitForLoadingThread(true);
    m_Manager.LockPreloading();
    TestOperation* held = new TestOperation("held", &m_Log);
    m_Manager.AddToQueue(held);
    m_Manager.UpdatePreloading();
    m_Manager.UpdatePreloading();
    EXPECT_FALSE(held->IsDone());
    EXPECT_TRUE(m_Manager.IsLoadingOrQueued());

    m_Manager.UnlockPreloading();
    m_Manager.UpdatePreloading();
    EXPECT_TRUE(held->IsDone());
    EXPECT_FALSE(m_Manager.IsLoadingOrQueued());
    m_Manager.UpdatePreloading();
    EXPECT_EQ(held->GetRefCount(), 1);
    held->Release();
}

class LevelModeTest : public PreloadManagerTest, public testing::WithParamInterface<int32_t>
{
};

TEST_P(LevelModeTest, TheLevelIsReadOnTheLoadingThreadAndCompletedByItsModesLevelSwitch)
{
    const int32_t mode = GetParam();
    WriteSharedAssets(3, {3});
    WriteLevel("level0");
    ObservedLevelOperation* operation = new ObservedLevelOperation("level0", "sharedassets1.assets", 1, mode, false);
    m_Completion.m_Watched = operation;
    m_Manager.AddToQueue(operation);
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    StepUntilCompleted(*operation);

    EXPECT_NE(operation->m_PerformThread, std::this_thread::get_id());
    EXPECT_FALSE(operation->m_DoneAfterPerform);
    EXPECT_EQ(operation->m_ProgressAfterPerform, 0.9f);
    EXPECT_EQ(operation->m_MainThreadIntegrations, 1);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);

    // Every shared asset is live.
    for (int32_t pathID = 1; pathID <= 4; ++pathID)
        EXPECT_NE(Object::FindByInstanceID(SharedAssetID(pathID)), nullptr) << pathID;
    EXPECT_EQ(operation->GetPreloadList(), std::vector<int32_t>{SharedAssetID(3)});

    // Level managers, then everything from the first other object on; the
    // global manager is never read, an additive load keeps only the lightmaps.
    std::vector<int32_t> expectedClasses = {CLASS_RenderSettings, CLASS_LightmapSettings, RecordingAsset::kClassID,
                                            CLASS_HaloManager};
    size_t managerCount = 2;
    if (mode == PreloadLevelOperation::kLoadAdditiveLevel)
    {
        expectedClasses.erase(expectedClasses.begin());
        managerCount = 1;
    }
    const std::vector<int32_t>& objects = operation->GetLevelObjectList();
    ASSERT_EQ(objects.size(), expectedClasses.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        Object* object = Object::FindByInstanceID(objects[i]);
        ASSERT_NE(object, nullptr) << i;
        EXPECT_EQ(object->GetClassID(), expectedClasses[i]) << i;
    }
    EXPECT_EQ(operation->GetManagerList(),
              std::vector<int32_t>(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(managerCount)));
    EXPECT_EQ(Object::FindAllDerivedObjects(CLASS_PhysicsManager, nullptr, false), 0);

    ASSERT_EQ(m_Completion.m_Calls.size(), 1u);
    const LevelCompletionDouble::Call& call = m_Completion.m_Calls[0];
    EXPECT_EQ(call.progress, 0.9f);
    EXPECT_FALSE(call.done);
    switch (mode)
    {
    case PreloadLevelOperation::kLoadLevel:
        EXPECT_EQ(call.function, "PlayerLoadLevelFromThread");
        EXPECT_EQ(call.levelIndex, 1);
        EXPECT_EQ(call.levelPath, "level0");
        EXPECT_EQ(call.identifiers, operation->GetManagerList());
        // Integrating the level is left to the level switch.
        EXPECT_FALSE(call.firstObjectLive);
        break;
    case PreloadLevelOperation::kLoadAdditiveLevel:
        EXPECT_EQ(call.function, "IntegrateAdditiveLevel");
        EXPECT_EQ(call.levelPath, "level0");
        EXPECT_EQ(call.identifiers, objects);
        EXPECT_TRUE(call.firstObjectLive);
        break;
    default:
        EXPECT_EQ(call.function, "IntegrateFirstScene");
        EXPECT_EQ(call.identifiers, operation->GetManagerList());
        EXPECT_FALSE(call.firstObjectLive);
        break;
    }
    operation->Release();
}

// The bytes of a file of the test folder.
std::vector<char> ReadBytes(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(ReadTextFile(text, path)) << path;
    return std::vector<char>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes)
{
    EXPECT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path)) << path;
}

// A level is read whole or not at all, whichever the mode: when its files
// cannot be read, nothing of it stays or wakes, no level switch happens, and
// the completion hears why, naming the file.
TEST_P(LevelModeTest, ALevelWhoseFilesCannotBeReadWholeIsReportedAndNothingOfItStays)
{
    const int32_t mode = GetParam();
    const std::string level = m_Folder / "level7";
    const std::string shared = m_Folder / "sharedassets1.assets";
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"no level file", [&] { ASSERT_TRUE(DeleteFileOrDirectory(level)); }, "its file 'level7' is missing"},
        {"a cut level file",
         [&] {
             std::vector<char> bytes = ReadBytes(level);
             bytes.resize(bytes.size() / 2);
             WriteBytes(level, bytes);
         },
         "its file 'level7' cannot be read"},
        {"a cut shared-assets file",
         [&] {
             std::vector<char> bytes = ReadBytes(shared);
             bytes.resize(bytes.size() - 1);
             WriteBytes(shared, bytes);
         },
         "its file 'sharedassets1.assets' cannot be read"},
        // The object table says the asset is one byte long: its read runs past it.
        {"an object longer than its record", [&] { WriteLevel("level7", kFirstAssetPathID); },
         "its file 'level7' is damaged"},
        // A file the level refers to is named, not the level that reads as
        // damaged without it; even when it is the shared-assets file itself.
        {"a file the level refers to missing",
         [&] {
             WriteLevel("level7", 0, {"sharedassets1.assets", "gone"});
         },
         "its file 'gone' is missing"},
        {"its shared assets, which it refers to, missing",
         [&] {
             WriteLevel("level7", 0, {"sharedassets1.assets"});
             ASSERT_TRUE(DeleteFileOrDirectory(shared));
         },
         "its file 'sharedassets1.assets' is missing"},
        {"a file the level refers to cut",
         [&] {
             WriteLevel("level7", 0, {"level8"});
             WriteBytes(m_Folder / "level8", {'x'});
         },
         "its file 'level8' cannot be read"},
    };
    for (const Case& damaged : cases)
    {
        SCOPED_TRACE(damaged.what);
        m_Completion.m_Calls.clear();
        WriteSharedAssets(1, {2});
        WriteLevel("level7");
        damaged.damage();
        ObservedLevelOperation* operation =
            new ObservedLevelOperation("level7", "sharedassets1.assets", 8, mode, false);
        m_Manager.AddToQueue(operation);
        StepUntilCompleted(*operation);

        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetProgress(), 1.0f);
        EXPECT_EQ(operation->GetFailure(), damaged.reason);
        EXPECT_EQ(operation->m_MainThreadIntegrations, 1);
        ASSERT_EQ(m_Completion.m_Calls.size(), 1u);
        EXPECT_EQ(m_Completion.m_Calls[0].function, "LevelLoadFailed");
        EXPECT_EQ(m_Completion.m_Calls[0].levelIndex, 8);
        EXPECT_EQ(m_Completion.m_Calls[0].levelPath, damaged.reason);
        EXPECT_EQ(m_Completion.m_Calls[0].identifiers, std::vector<int32_t>{mode});
        EXPECT_TRUE(operation->GetManagerList().empty());
        for (int32_t instanceID : operation->GetLevelObjectList())
            EXPECT_EQ(Object::FindByInstanceID(instanceID), nullptr);
        EXPECT_FALSE(m_Persistent->HasObjectsToIntegrate());
        operation->Release();
        // The next case's files are read anew.
        m_Persistent->UnloadFile("level7");
        m_Persistent->UnloadFile("sharedassets1.assets");
        DestroyAllLiveObjects();
    }
}

// A scene's shared-assets file that is missing and that nothing in the level
// refers to costs nothing of the level: it is named, and the level loads.
TEST_F(PreloadManagerTest, MissingSharedAssetsNothingRefersToAreNamedAndTheLevelLoads)
{
    WriteLevel("level7");
    LogCapture log;
    ObservedLevelOperation* operation =
        new ObservedLevelOperation("level7", "sharedassets1.assets", 8, PreloadLevelOperation::kLoadLevel, false);
    m_Manager.AddToQueue(operation);
    StepUntilCompleted(*operation);
    EXPECT_EQ(operation->GetFailure(), "");
    ASSERT_EQ(m_Completion.m_Calls.size(), 1u);
    EXPECT_EQ(m_Completion.m_Calls[0].function, "PlayerLoadLevelFromThread");
    EXPECT_EQ(log.Count("Level '' (8) is loaded without its file 'sharedassets1.assets', which is missing; nothing "
                        "in the level refers to it."),
              1);
    operation->Release();
}

std::string ModeName(const testing::TestParamInfo<int32_t>& info)
{
    static const char* const kNames[] = {"Replacing", "Additive", "FirstScene"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, LevelModeTest,
                         testing::Values(PreloadLevelOperation::kLoadLevel, PreloadLevelOperation::kLoadAdditiveLevel,
                                         PreloadLevelOperation::kLoadFirstScene),
                         ModeName);

// ---- Waits outside the frame wake what a step integrated before completing it.

enum class BlockingWait
{
    kWaitForAllToComplete,
    kLockPreloading,
    kStop
};

class BlockingWaitTest : public PreloadManagerTest, public testing::WithParamInterface<BlockingWait>
{
protected:
    void SetUp() override
    {
        PreloadManagerTest::SetUp();
        m_Calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, 0));
        ManagerTable::Set(kDelayedCallManager, m_Calls);
    }
    void TearDown() override
    {
        // Before the manager goes: Stop may still complete operations.
        m_Clock.SetMainThreadHook(nullptr);
        m_Gate.Open();
        m_Manager.Stop();
        Object::Destroy(m_Calls);
        PreloadManagerTest::TearDown();
    }

    DelayedCallManager* m_Calls = nullptr;
};

// Two loads, the first held on the loading thread until the wait has begun;
// after the wait (and the next frame's step) each load was integrated once,
// woke, and only then resumed the coroutine waiting on it.
TEST_P(BlockingWaitTest, EachLoadWakesBeforeItsCoroutineResumes)
{
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>();
    std::vector<std::string> events;
    WakingOperation* first = new WakingOperation("first", *behaviour, events, [this] { m_Gate.Pass(); });
    WakingOperation* second = new WakingOperation("second", *behaviour, events);
    m_Manager.AddToQueue(first);
    m_Manager.AddToQueue(second);
    m_Manager.UpdatePreloadingSingleStep();
    m_Gate.WaitUntilReached();
    m_Clock.SetMainThreadHook([this](double) { m_Gate.Open(); });

    switch (GetParam())
    {
    case BlockingWait::kWaitForAllToComplete: m_Manager.WaitForAllToComplete(); break;
    case BlockingWait::kLockPreloading:
        // Returns once the first load is over; the second waits for the unlock.
        m_Manager.LockPreloading();
        m_Manager.UnlockPreloading();
        m_Manager.WaitForAllToComplete();
        break;
    case BlockingWait::kStop:
        // Only the running load finishes; the second is dropped.
        m_Manager.Stop();
        break;
    }
    m_Manager.UpdatePreloadingSingleStep();

    const bool secondRuns = GetParam() != BlockingWait::kStop;
    EXPECT_EQ(first->IsDone(), true);
    EXPECT_EQ(second->IsDone(), secondRuns);
    EXPECT_EQ(first->OwnEvents(), first->ExpectedEvents());
    if (secondRuns)
        EXPECT_EQ(second->OwnEvents(), second->ExpectedEvents());
    else
        EXPECT_EQ(second->OwnEvents(), std::vector<std::string>{});
    first->Release();
    second->Release();
}

std::string BlockingWaitName(const testing::TestParamInfo<BlockingWait>& info)
{
    static const char* const kNames[] = {"WaitForAllToComplete", "LockPreloading", "Stop"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Waits, BlockingWaitTest,
                         testing::Values(BlockingWait::kWaitForAllToComplete, BlockingWait::kLockPreloading,
                                         BlockingWait::kStop),
                         BlockingWaitName);

// ---- The coroutine slot of an operation, without a queue.

class PlainOperation : public AsyncOperation
{
public:
    bool IsDone() override { return false; }
    float GetProgress() override { return 0.0f; }
};

class AsyncOperationTest : public testing::Test
{
protected:
    void SetUp() override { InitializePersistentManagerTestClasses(&RegisterPlayerClasses); }
};

TEST_F(AsyncOperationTest, TheCoroutineResumesOnlyWhileItsBehaviourExistsAndIsAlwaysCleanedUp)
{
    PlainOperation* operation = new PlainOperation();
    RecordingAsset* behaviour = CreateRuntime<RecordingAsset>();
    CoroutineRecord live;
    operation->SetCoroutineCallback(&ResumeCoroutine, behaviour, &live, &CleanUpCoroutine);
    EXPECT_TRUE(operation->HasCoroutineCallback());
    operation->InvokeCoroutine();
    EXPECT_EQ(live.resumed, 1);
    EXPECT_EQ(live.behaviour, behaviour);
    EXPECT_EQ(live.cleanedUp, 1);
    EXPECT_FALSE(operation->HasCoroutineCallback());
    operation->InvokeCoroutine(); // an empty slot does nothing
    operation->CleanupCoroutine();
    EXPECT_EQ(live.resumed, 1);
    EXPECT_EQ(live.cleanedUp, 1);

    CoroutineRecord gone;
    operation->SetCoroutineCallback(&ResumeCoroutine, behaviour, &gone, &CleanUpCoroutine);
    Object::Destroy(behaviour);
    operation->InvokeCoroutine();
    EXPECT_EQ(gone.resumed, 0);
    EXPECT_EQ(gone.cleanedUp, 1);

    CoroutineRecord dropped;
    RecordingAsset* other = CreateRuntime<RecordingAsset>();
    operation->SetCoroutineCallback(&ResumeCoroutine, other, &dropped, &CleanUpCoroutine);
    operation->CleanupCoroutine();
    EXPECT_EQ(dropped.resumed, 0);
    EXPECT_EQ(dropped.cleanedUp, 1);
    EXPECT_FALSE(operation->HasCoroutineCallback());
    Object::Destroy(other);
    operation->Release();
}

// A resumed coroutine may yield the same operation again: the new slot is
// kept, and the clean-up that runs belongs to the finished wait.
struct YieldAgain
{
    PlainOperation* operation = nullptr;
    RecordingAsset* behaviour = nullptr;
    int firstResumed = 0;
    int firstCleanedUp = 0;
    CoroutineRecord second;
};

void ResumeAndYieldAgain(Object*, void* userData)
{
    YieldAgain* self = static_cast<YieldAgain*>(userData);
    ++self->firstResumed;
    self->operation->SetCoroutineCallback(&ResumeCoroutine, self->behaviour, &self->second, &CleanUpCoroutine);
}

void CleanUpFirstWait(void* userData)
{
    ++static_cast<YieldAgain*>(userData)->firstCleanedUp;
}

TEST_F(AsyncOperationTest, ACoroutineThatYieldsTheOperationAgainKeepsItsNewSlot)
{
    YieldAgain again;
    again.operation = new PlainOperation();
    again.behaviour = CreateRuntime<RecordingAsset>();
    again.operation->SetCoroutineCallback(&ResumeAndYieldAgain, again.behaviour, &again, &CleanUpFirstWait);
    again.operation->InvokeCoroutine();
    EXPECT_EQ(again.firstResumed, 1);
    EXPECT_EQ(again.firstCleanedUp, 1);
    EXPECT_EQ(again.second.cleanedUp, 0);
    EXPECT_TRUE(again.operation->HasCoroutineCallback());
    again.operation->InvokeCoroutine();
    EXPECT_EQ(again.second.resumed, 1);
    EXPECT_EQ(again.second.cleanedUp, 1);
    Object::Destroy(again.behaviour);
    again.operation->Release();
}

TEST(RefCounter, ReleaseAnswersTrueOnlyWhenTheLastReferenceGoes)
{
    RefCounter counter;
    EXPECT_EQ(counter.GetCount(), 1);
    counter.Retain();
    counter.Retain();
    EXPECT_FALSE(counter.Release());
    EXPECT_FALSE(counter.Release());
    EXPECT_TRUE(counter.Release());

    // Across threads: every retain matched by a release leaves exactly one.
    RefCounter shared;
    std::vector<std::thread> threads;
    std::atomic<int> lastReleases{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
            {
                shared.Retain();
                lastReleases += shared.Release() ? 1 : 0;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(lastReleases.load(), 0);
    EXPECT_TRUE(shared.Release());
}
} // namespace
