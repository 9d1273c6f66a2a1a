/*
 * Runs jobs on a pool of worker threads fed by one shared queue. A caller begins a group, submits
 * jobs into it and waits for the group, which also makes the group free for reuse. Each group
 * compares a submitted count with a done count to tell when its work has finished. With no workers
 * there is no queue, and SubmitJobOrRun runs the job on the calling thread.
 */
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"

#include <sched.h>
#include <unistd.h>

static constexpr int kGlobalJobGroups = 4;

JobScheduler::~JobScheduler()
{
    Shutdown();
}

void JobScheduler::Init(int workerCount, int groupCount, int firstProcessor)
{
    if (workerCount < 0)
        workerCount = 0;
    if (groupCount < 0)
        groupCount = 0;
    m_GroupCount = groupCount;
    // Groups are made even when there are no workers, since SubmitJobOrRun and WaitForGroup still
    // check the group ID.
    m_Groups.reset(groupCount > 0 ? new JobGroup[groupCount] : nullptr);
    m_WorkerCount = workerCount;
    if (workerCount == 0)
        return;
    m_Queue = std::make_unique<ThreadedQueue>();
    m_Queue->Init(sizeof(JobInfo), 0);
    m_Workers.reset(new Thread[workerCount]);
    // With firstProcessor 2 and three workers they get 2, 3 and 4; a negative value gives each of
    // them -1.
    for (int i = 0; i < workerCount; ++i)
        m_Workers[i].Run(WorkerLoop, this, 0, firstProcessor < 0 ? -1 : firstProcessor + i);
}

void JobScheduler::Shutdown()
{
    if (m_WorkerCount > 0)
    {
        // One stop job per worker: a worker leaves its loop on the first it takes, so each takes
        // exactly one.
        for (int i = 0; i < m_WorkerCount; ++i)
        {
            JobInfo stop = {nullptr, nullptr, nullptr, m_GroupCount > 0 ? &m_Groups[0] : nullptr};
            m_Queue->Push(&stop, false);
        }
        while (m_Queue->GetSize() > 0)
            Thread::Sleep(0.001);
        // An empty queue does not mean idle workers, as the last jobs may still be running. The
        // threads are joined before the queue and groups they use are freed.
        for (int i = 0; i < m_WorkerCount; ++i)
            m_Workers[i].WaitForExit(true);
        m_Workers.reset();
        m_Queue.reset();
        m_WorkerCount = 0;
    }
    m_Groups.reset();
    m_GroupCount = 0;
}

bool JobScheduler::ValidGroup(JobGroupID group) const
{
    // Compared unsigned, so -1 from an exhausted BeginGroup is refused too.
    ErrorReturnIf(static_cast<unsigned>(group) >= static_cast<unsigned>(m_GroupCount), "Invalid job group ID", false);
    return true;
}

JobScheduler::JobGroupID JobScheduler::BeginGroup()
{
    for (int i = 0; i < m_GroupCount; ++i)
    {
        JobGroup& group = m_Groups[i];
        // Acquire pairs with the release store at the end of WaitForGroup, so the group's previous
        // use is over before its counts are reset.
        if (group.free.load(std::memory_order_acquire))
        {
            group.free.store(false, std::memory_order_relaxed);
            MutexLocker lock(group.mutex);
            group.submitted.store(0, std::memory_order_relaxed);
            group.done.store(0, std::memory_order_release);
            return i;
        }
    }
    ErrorString("JobScheduler: too many job groups");
    return kInvalidJobGroup;
}

bool JobScheduler::SubmitJob(JobGroupID groupID, JobFunc func, void* userData, void** result)
{
    if (!ValidGroup(groupID))
        return false;
    ErrorReturnIf(!m_Queue, "JobScheduler: no workers to submit to", false);
    if (!func)
        return false;
    JobGroup& group = m_Groups[groupID];
    {
        MutexLocker lock(group.mutex);
        // Counted before the push, because a worker may finish the job before Push returns and
        // done would then run ahead of submitted.
        group.submitted.fetch_add(1, std::memory_order_relaxed);
    }
    JobInfo job = {func, userData, result, &group};
    if (m_Queue->Push(&job, false))
        return true;
    // The queue could not grow: the job will never run, so do not let the group wait for it.
    MutexLocker lock(group.mutex);
    group.submitted.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool JobScheduler::SubmitJobOrRun(JobGroupID groupID, JobFunc func, void* userData, void** result)
{
    if (m_WorkerCount > 0)
        return SubmitJob(groupID, func, userData, result);
    if (!ValidGroup(groupID))
        return false;
    // The job has finished by the time this returns, so the group's counts stay untouched.
    void* value = func ? func(userData) : nullptr;
    if (result)
        *result = value;
    return true;
}

// Takes one job and runs it. Workers pass true and sleep until something arrives; a helping thread
// passes false and gets false back once the queue is empty.
bool JobScheduler::ProcessJob(bool wait)
{
    JobInfo job;
    if (!m_Queue->Pop(&job, wait))
        return false;
    if (!job.func)
    {
        if (wait)
            return false;
        // A stop job taken by a helping thread belongs to a worker: put it back.
        m_Queue->Push(&job, false);
        return false;
    }
    void* value = job.func(job.userData);
    if (job.result)
        *job.result = value;
    if (job.group)
    {
        MutexLocker lock(job.group->mutex);
        // Release: a waiter that sees the count move also sees the result.
        job.group->done.fetch_add(1, std::memory_order_release);
    }
    return true;
}

void* JobScheduler::WorkerLoop(void* data)
{
    JobScheduler* scheduler = static_cast<JobScheduler*>(data);
    while (scheduler->ProcessJob(true))
    {
    }
    return nullptr;
}

void JobScheduler::WaitForGroup(JobGroupID groupID)
{
    if (!ValidGroup(groupID))
        return;
    JobGroup& group = m_Groups[groupID];
    if (m_WorkerCount > 0)
    {
        // The waiting thread runs whatever is queued, including jobs of other groups, so the wait
        // can last longer than its own group's work.
        while (ProcessJob(false))
        {
        }
        // Covers jobs that workers have taken but not finished: with 3 submitted and 2 done, it
        // yields until the third is counted.
        while (group.done.load(std::memory_order_acquire) != group.submitted.load(std::memory_order_acquire))
            sched_yield();
    }
    // From here BeginGroup may hand the same ID to another caller, so the old one must not be used
    // again.
    group.free.store(true, std::memory_order_release);
}

namespace
{
JobScheduler* gJobScheduler = nullptr;
}

int GetProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; one processor is then assumed.
    return n > 0 ? static_cast<int>(n) : 1;
}

void CreateJobScheduler(int workerCount)
{
    if (gJobScheduler)
        DestroyJobScheduler();
    gJobScheduler = new JobScheduler();
    gJobScheduler->Init(workerCount, kGlobalJobGroups, -1);
}

void CreateJobScheduler()
{
    // A single processor gives 0 workers, so SubmitJobOrRun runs each job in place.
    CreateJobScheduler(GetProcessorCount() - 1);
}

JobScheduler* GetJobScheduler()
{
    return gJobScheduler;
}

void DestroyJobScheduler()
{
    if (!gJobScheduler)
        return;
    gJobScheduler->Shutdown();
    // The destructor calls Shutdown again, which finds no workers left and does nothing more.
    delete gJobScheduler;
    gJobScheduler = nullptr;
}
