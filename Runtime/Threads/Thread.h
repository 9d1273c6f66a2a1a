#pragma once
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <time.h>

enum ThreadPriority : int32_t
{
    kLowPriority = 0,
    kBelowNormalPriority = 1,
    kNormalPriority = 2,
    kHighPriority = 4,
};

// One engine thread: start, prioritise, join. The entry function polls
// IsQuitSignaled() when it runs a loop.
class Thread : private NonCopyable
{
public:
    typedef void* (*EntryFunction)(void* userData);
    typedef pthread_t ThreadID;

    Thread();
    ~Thread();

    // stackSize 0 takes the system default; the processor is recorded only.
    void Run(EntryFunction entry, void* userData, uint32_t stackSize = 0, int processor = -1);
    void WaitForExit(bool signalQuit = true);
    void SignalQuit() { m_QuitSignaled.store(true, std::memory_order_release); }
    bool IsQuitSignaled() const { return m_QuitSignaled.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }

    void SetPriority(int32_t priority);
    int32_t GetPriority() const { return m_Priority; }
    int32_t GetDefaultPriority() const { return m_DefaultPriority; }
    int GetProcessor() const { return m_Processor; }
    void* GetUserData() const { return m_UserData; }

    static void Sleep(double seconds);
    // The interval Sleep passes to nanosleep: whole seconds, then whole microseconds.
    static timespec SleepDuration(double seconds);
    static ThreadID GetCurrentThreadID() { return pthread_self(); }
    static bool EqualsCurrentThreadID(ThreadID thread) { return pthread_equal(thread, pthread_self()) != 0; }

    // The system priority a priority level maps to, given the policy's range
    // and the thread's default priority.
    static int MapPriority(int32_t priority, int minPriority, int maxPriority, int defaultPriority);
    // The thread's scheduling policy and parameters; a thread that has ended
    // already answers with the caller's, which it inherited.
    static bool ReadSchedule(pthread_t thread, int* policy, sched_param* param);

private:
    static void* ThreadMain(void* data);
    void ApplyPriority(int32_t priority);

    pthread_t m_Thread{};
    bool m_HasThread = false;
    int32_t m_DefaultPriority = 0;
    int m_Processor = -1;
    void* m_UserData = nullptr;
    EntryFunction m_EntryPoint = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitSignaled{false};
    int32_t m_Priority = kNormalPriority;
};
