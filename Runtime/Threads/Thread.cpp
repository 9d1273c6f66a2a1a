/*
 * Runs one pthread per Thread object and tracks it with two flags: m_Running covers the run of the
 * entry function, while m_HasThread says a pthread still has to be joined. Run starts ThreadMain,
 * which calls the entry and then clears m_Running; WaitForExit joins and clears m_HasThread. A
 * thread whose entry has returned therefore still needs WaitForExit before the object is destroyed
 * or run again.
 */
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <cmath>
#include <sched.h>
#include <time.h>

Thread::Thread() = default;

Thread::~Thread()
{
    if (IsRunning() || m_HasThread)
        ErrorString("***Thread was not cleaned up!***");
}

void* Thread::ThreadMain(void* data)
{
    Thread* thread = static_cast<Thread*>(data);
    void* result = thread->m_EntryPoint(thread->m_UserData);
    // Release: whoever sees the flag cleared also sees everything the entry wrote.
    thread->m_Running.store(false, std::memory_order_release);
    return result;
}

void Thread::Run(EntryFunction entry, void* userData, uint32_t stackSize, int processor)
{
    m_UserData = userData;
    m_EntryPoint = entry;
    m_QuitSignaled.store(false, std::memory_order_relaxed);
    // Set before pthread_create: a short entry could otherwise clear the flag first, and this
    // store would then leave it set after the thread had ended.
    m_Running.store(true, std::memory_order_release);

    int rc;
    if (stackSize != 0)
    {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stackSize);
        rc = pthread_create(&m_Thread, &attr, ThreadMain, this);
        pthread_attr_destroy(&attr);
    }
    else
    {
        rc = pthread_create(&m_Thread, nullptr, ThreadMain, this);
    }
    if (rc != 0)
    {
        ErrorString(FormatString("Failed to create thread (error %d)", rc));
        m_Running.store(false, std::memory_order_release);
        return;
    }
    m_HasThread = true;

    int outputPolicy = 0;
    sched_param param{};
    if (!ReadSchedule(m_Thread, &outputPolicy, &param))
        ErrorString("pthread_getschedparam(m_Thread, &outputPolicy, &param)");
    // MapPriority returns this for kNormalPriority, so it must be read before ApplyPriority
    // changes anything.
    m_DefaultPriority = param.sched_priority;
    m_Processor = processor;

    // SetPriority only stores a level chosen before the thread exists, so it takes effect here.
    if (m_Priority != kNormalPriority)
        ApplyPriority(m_Priority);
}

bool Thread::ReadSchedule(pthread_t thread, int* policy, sched_param* param)
{
    const int rc = pthread_getschedparam(thread, policy, param);
    // A short entry may have ended before its creator asks; it ran with the
    // creator's scheduling, which new threads inherit.
    if (rc == ESRCH)
        return pthread_getschedparam(pthread_self(), policy, param) == 0;
    return rc == 0;
}

int Thread::MapPriority(int32_t priority, int minPriority, int maxPriority, int defaultPriority)
{
    switch (priority)
    {
    case kLowPriority: return minPriority;
    // Halfway from minimum to default, rounded down: minimum 10 and default 31 give 10 + 21 / 2 =
    // 20.
    case kBelowNormalPriority: return minPriority + (defaultPriority - minPriority) / 2;
    case kNormalPriority: return defaultPriority;
    case kHighPriority: return maxPriority;
    default: return minPriority;
    }
}

void Thread::ApplyPriority(int32_t priority)
{
    int policy = 0;
    sched_param param{};
    const int rc = pthread_getschedparam(m_Thread, &policy, &param);
    // A thread that has already ended has no priority left to change.
    if (rc == ESRCH)
        return;
    ErrorReturnIf(rc != 0, "pthread_getschedparam(m_Thread, &policy, &param)");
    // Under Linux's default policy the range is [0, 0], so this changes nothing there.
    param.sched_priority =
        MapPriority(priority, sched_get_priority_min(policy), sched_get_priority_max(policy), m_DefaultPriority);
    if (pthread_setschedparam(m_Thread, policy, &param) != 0)
        ErrorString("pthread_setschedparam(m_Thread, policy, &param)");
}

void Thread::SetPriority(int32_t priority)
{
    if (IsRunning() && m_HasThread && priority != m_Priority)
        ApplyPriority(priority);
    m_Priority = priority;
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    if (m_HasThread)
    {
        // Needed even when the entry has already returned, since joining frees the pthread's
        // resources. With signalQuit false this waits until the entry ends by itself.
        int rc = pthread_join(m_Thread, nullptr);
        if (rc != 0)
            ErrorString(FormatString("Error joining threads: %d", rc));
        m_HasThread = false;
        m_Thread = pthread_t{};
    }
    if (IsRunning())
        ErrorString("Thread shouldn't be running anymore");
    m_Running.store(false, std::memory_order_release);
}

timespec Thread::SleepDuration(double seconds)
{
    timespec req;
    float whole = std::floor(static_cast<float>(seconds));
    req.tv_sec = static_cast<time_t>(whole);
    long micro = static_cast<long>((seconds - static_cast<double>(req.tv_sec)) * 1000000.0);
    // Rounding to float can lift the whole part above the input: 1000.99998 becomes 1001, leaving
    // about -20 microseconds, which is raised to 0.
    if (micro < 0)
        micro = 0;
    // Keeps tv_nsec under 1000000000, the limit nanosleep accepts.
    if (micro > 999999)
        micro = 999999;
    req.tv_nsec = micro * 1000;
    return req;
}

void Thread::Sleep(double seconds)
{
    timespec req = SleepDuration(seconds);
    // A duration of -0.5 floors to tv_sec -1 and returns here without sleeping.
    if (req.tv_sec < 0)
        return;
    // nanosleep writes the time left into req, so a sleep broken by a signal goes on with the rest
    // instead of starting over.
    while (nanosleep(&req, &req) == -1 && errno == EINTR)
    {
    }
}
