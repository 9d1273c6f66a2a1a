#pragma once
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadedQueue.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A small worker pool. Jobs are submitted into groups; the thread that began a
// group waits on it (helping to run queued jobs) and frees it.
class JobScheduler : private NonCopyable
{
public:
    typedef void* (*JobFunc)(void* userData);
    typedef int JobGroupID;
    static constexpr JobGroupID kInvalidJobGroup = -1;

    JobScheduler() = default;
    ~JobScheduler();

    // firstProcessor < 0 gives every worker processor -1.
    void Init(int workerCount, int groupCount, int firstProcessor = -1);
    void Shutdown();

    JobGroupID BeginGroup();
    bool SubmitJob(JobGroupID group, JobFunc func, void* userData, void** result);
    bool SubmitJobOrRun(JobGroupID group, JobFunc func, void* userData, void** result);
    void WaitForGroup(JobGroupID group);

    int GetWorkerCount() const { return m_WorkerCount; }
    int GetGroupCount() const { return m_GroupCount; }
    const Thread* GetWorker(int index) const
    {
        return index >= 0 && index < m_WorkerCount ? &m_Workers[index] : nullptr;
    }

private:
    struct JobGroup
    {
        Mutex mutex;
        std::atomic<int32_t> submitted{0}; // changed under mutex
        std::atomic<int32_t> done{0}; // changed under mutex, spun on without it
        std::atomic<bool> free{true};
    };
    struct JobInfo
    {
        JobFunc func; // null: the stop job
        void* userData;
        void** result;
        JobGroup* group;
    };

    bool ValidGroup(JobGroupID group) const;
    bool ProcessJob(bool wait);
    static void* WorkerLoop(void* data);

    std::unique_ptr<ThreadedQueue> m_Queue;
    std::unique_ptr<JobGroup[]> m_Groups;
    int m_GroupCount = 0;
    int m_WorkerCount = 0;
    std::unique_ptr<Thread[]> m_Workers;
};

// The global scheduler: workers = processors - 1, four job groups.
void CreateJobScheduler();
// Same, with an explicit worker count (tools and tests).
void CreateJobScheduler(int workerCount);
JobScheduler* GetJobScheduler();
void DestroyJobScheduler();
int GetProcessorCount();
