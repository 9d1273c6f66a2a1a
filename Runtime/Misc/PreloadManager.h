#pragma once
// Background loading. The preload manager owns the loading thread and a queue
// of operations; the thread performs them one at a time, highest priority
// first (ties: the earliest queued), reading objects through the persistent
// manager. The main thread steps the manager once per frame: it starts the
// thread when work is queued, integrates what the thread has read within a
// time budget chosen by the background loading priority, completes finished
// operations (coroutines resumed, the queue's reference dropped), and runs the
// main-thread half of an operation the thread hands over (a level load), which
// a later step completes.
//
// Locks: the queue mutex guards the queue, the finished list and the current
// operation and is never held while an operation runs or a callback is made.
// The loading lock is held by the loading thread around each operation and
// its hand-over; the main thread only ever try-locks it, since the loading
// thread may be waiting for the main thread.

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// An operation of the preload manager's queue.
class PreloadManagerOperation : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done.load(std::memory_order_acquire); }
    float GetProgress() override { return m_Progress.load(std::memory_order_acquire); }
    int32_t GetPriority() override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int32_t priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    // Loading thread.
    virtual void Perform() = 0;
    // Main thread, while the loading thread waits in the hand-over.
    virtual void IntegrateMainThread() {}
    virtual bool HasIntegrateMainThread() { return false; }
    // Main thread: the next step must finish every queued operation.
    virtual bool MustCompleteNextFrame() { return false; }

protected:
    // Progress first, then done: a reader that sees done sees progress 1.
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }
    void SetDone() { m_Done.store(true, std::memory_order_release); }

private:
    std::atomic<int32_t> m_Priority{0};
    std::atomic<bool> m_Done{false};
    std::atomic<float> m_Progress{0.0f};
};

// Loads a level's shared assets and the level file on the loading thread; the
// main thread then integrates the level in the mode's way. A level is read
// whole or not at all: when its shared-assets file (present) or its level file
// cannot be opened, or reading them reports an error (a damaged file: data
// past an object's end, an object that refuses what it read), nothing of the
// level is integrated and the completion hears of the failure instead. A
// resource image too short for an object fails nothing: that object goes
// without its data, as its error says.
class PreloadLevelOperation : public PreloadManagerOperation
{
public:
    enum Mode : int32_t
    {
        kLoadLevel = 0,
        kLoadAdditiveLevel = 1,
        kLoadFirstScene = 2,
    };

    PreloadLevelOperation(const std::string& levelPath, const std::string& sharedAssetsPath, int32_t levelIndex,
                          int32_t mode, bool mustCompleteNextFrame);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return !m_LevelPath.empty(); }
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }

    int32_t GetLevelIndex() const { return m_LevelIndex; }
    const std::string& GetLevelPath() const { return m_LevelPath; }
    const std::string& GetSharedAssetsPath() const { return m_SharedAssetsPath; }
    int32_t GetMode() const { return m_Mode; }
    // Written by the loading thread; read them once the operation is done.
    const std::vector<int32_t>& GetPreloadList() const { return m_PreloadList; }
    const std::vector<int32_t>& GetManagerList() const { return m_ManagerList; }
    const std::vector<int32_t>& GetLevelObjectList() const { return m_LevelObjectList; }
    // Why the level was not loaded (naming the file), empty when it was; read
    // it once the operation is done.
    const std::string& GetFailure() const { return m_Failure; }

private:
    // Selects the level file's objects to read (level game managers first);
    // answers how many of them are level game managers.
    int32_t SelectLevelObjects(std::vector<int32_t>& pathIDs);
    // Whether the persistent manager opens the file (it stays open).
    static bool CanOpen(const std::string& path);
    // Records the first failure, naming the file, and ends the reading.
    void Fail(const std::string& path, const char* what);
    // Fails the load when a file that PATH refers to cannot be opened,
    // naming that file; false when there is none (or PATH does not open).
    bool FailOnUnopenableReference(const std::string& path);
    // A scene of the data folder whose shared-assets file is missing and
    // that nothing in the level refers to: named, and the level loads.
    void WarnOfMissingSharedAssets();

    std::vector<int32_t> m_PreloadList;
    int32_t m_LevelIndex = -1;
    std::string m_LevelPath;
    std::string m_SharedAssetsPath;
    int32_t m_Mode = kLoadLevel;
    bool m_MustCompleteNextFrame = false;
    std::vector<int32_t> m_ManagerList;
    std::vector<int32_t> m_LevelObjectList;
    std::string m_Failure;
};

class PreloadManager : private NonCopyable
{
public:
    static constexpr uint32_t kLoadingThreadStackSize = 524288;
    // How often the idle loading thread looks at the queue.
    static constexpr double kIdlePollSeconds = 0.1;

    PreloadManager();
    // Stops the loading thread and drops queued work.
    virtual ~PreloadManager();

    // Queues a level load; the caller owns the returned reference.
    PreloadLevelOperation* LoadLevel(const std::string& levelPath, const std::string& sharedAssetsPath,
                                     int32_t levelIndex, int32_t mode, bool mustCompleteNextFrame);
    // Takes a reference for the queue. Does not start the thread (the next step does).
    void AddToQueue(PreloadManagerOperation* operation);

    // Main thread, once per frame: one step, or every queued operation when
    // one of them must complete next frame.
    void UpdatePreloading();
    void UpdatePreloadingSingleStep();
    // For callers that wait on a load in a loop of their own, outside the
    // frame: UpdatePreloading, then the delayed-call pass a frame runs after
    // it, so what a step integrated wakes before a later step completes it.
    void UpdatePreloadingAndWake();
    // Steps (each followed by that pass) until nothing is loading or queued.
    // Operations finished during the last wait or integrated by the last step
    // stay in the finished list until the next step.
    void WaitForAllToComplete();

    // Another thread holds the loading lock.
    bool IsLoading();
    bool IsLoadingOrQueued();

    // Main thread: returns holding the loading lock, so no operation runs
    // until UnlockPreloading (steps meanwhile, as the running one may need it).
    void LockPreloading();
    void UnlockPreloading();

    // 0 low, 1 below normal, 2 normal, 4 high; 2 until the thread first starts.
    int32_t GetBackgroundLoadingPriority() const { return m_Thread.GetPriority(); }
    void SetBackgroundLoadingPriority(int32_t priority) { m_Thread.SetPriority(priority); }
    // Seconds of main-thread integration per step for a priority.
    static float GetIntegrationBudget(int32_t priority);

    // Main thread: lets the running operation finish, joins the thread, then
    // drops queued operations (coroutines cleaned up, not resumed). Work
    // queued later starts the thread again.
    void Stop();

    // Deterministic runs (the stepped clock): a step first waits until the
    // loading thread has done all it can without the main thread (its
    // operation performed up to the hand-over, or finished, and nothing else
    // queued), integrating meanwhile what it waits to see integrated, and
    // after a hand-over waits for the operation to finish. A load then takes
    // the same frames on any machine. The idle thread sleeps until work is
    // queued instead of polling a clock that does not sleep. Off by default.
    static void SetStepsWaitForLoadingThread(bool wait);
    static bool GetStepsWaitForLoadingThread();

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }

protected:
    // The budgeted integration of loaded objects (the persistent manager's).
    virtual void IntegrateLoadedObjects(float budgetSeconds);

private:
    static void* LoadingThreadEntry(void* userData);
    void RunLoadingThread();
    void StartThreadIfNeeded();
    // Under the queue mutex.
    size_t GetHighestPriorityIndex() const;
    void CompleteFinishedOperations();
    // Main thread, steps that wait for the loading thread.
    bool IsLoadingThreadSettled();
    void WaitForLoadingThreadToSettle();

    Thread m_Thread;
    Semaphore m_IntegrationSemaphore;
    // Wakes the idle thread of a run whose steps wait for it: work queued, or a stop.
    Semaphore m_WorkSemaphore;
    Mutex m_QueueMutex;
    Mutex m_LoadingLock;
    std::vector<PreloadManagerOperation*> m_Queue;
    std::vector<PreloadManagerOperation*> m_Finished;
    PreloadManagerOperation* m_CurrentOperation = nullptr;
    std::atomic<PreloadManagerOperation*> m_IntegrationRequest{nullptr};
    // Recorded on the main thread before the thread starts; taken by the thread.
    void* m_ManagedDomain = nullptr;
    // Main thread: a stop is joining the thread, which must not be started anew meanwhile.
    bool m_Stopping = false;
    // Main thread: LockPreloading holds the loading lock (nesting count).
    int m_MainThreadLocks = 0;
};

// The global instance, created on first use. Main thread.
PreloadManager& GetPreloadManager();
// Shutdown: stops the loading thread and deletes the instance.
void DestroyPreloadManager();
