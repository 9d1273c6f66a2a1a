/*
 * Exercises the threading primitives one by one: recursive mutex, per-thread value, thread record,
 * queue and semaphore. Plain locals written by a second thread are read after a join, an atomic
 * flag or the end of that thread's run, which is what orders the accesses. Where a thread has to
 * stay alive for a check, it spins on a flag that the test controls. Log captures are set up
 * before the thread starts, so that messages from starting it are counted too.
 */
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Threads/ThreadedQueue.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <thread>
#include <vector>

TEST(Mutex, RecursiveAndIsLockedFromEitherSide)
{
    Mutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock()); // recursively, by its holder
    EXPECT_FALSE(m.IsLocked()); // the holder itself gets false
    // Both start at the opposite of the expected value, so a thread that assigned nothing would
    // fail the checks.
    bool otherTry = true, otherIsLocked = false;
    std::thread([&] {
        otherTry = m.TryLock();
        otherIsLocked = m.IsLocked();
    }).join();
    EXPECT_FALSE(otherTry);
    EXPECT_TRUE(otherIsLocked);
    // Two releases match Lock and the recursive TryLock; after one alone, the other thread would
    // still find the mutex locked.
    m.Unlock();
    m.Unlock();
    std::thread([&] { otherIsLocked = m.IsLocked(); }).join();
    EXPECT_FALSE(otherIsLocked);
}

TEST(ThreadSpecificValue, PerThread)
{
    ThreadSpecificValue v;
    EXPECT_EQ(v.Get(), nullptr);
    v.Set(reinterpret_cast<void*>(5));
    // Starts non-null, so the null seen later must have been read by the other thread.
    void* seen = reinterpret_cast<void*>(1);
    std::thread([&] {
        seen = v.Get();
        v.Set(reinterpret_cast<void*>(9));
    }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(v.Get(), reinterpret_cast<void*>(5));
}

TEST(Thread, RunWaitAndQuitFlag)
{
    Thread t;
    std::atomic<int> loops{0};
    t.Run(
        [](void* data) -> void* {
            auto* self = static_cast<std::pair<Thread*, std::atomic<int>*>*>(data);
            // Nothing else ends this loop, so the thread finishes only once the quit flag is
            // raised.
            while (!self->first->IsQuitSignaled())
                self->second->fetch_add(1);
            return nullptr;
        },
        new std::pair<Thread*, std::atomic<int>*>(&t, &loops), 512 * 1024, 3);
    EXPECT_EQ(t.GetProcessor(), 3);
    // Passing true raises the quit flag before joining; with false this wait would never return.
    t.WaitForExit(true);
    EXPECT_FALSE(t.IsRunning());
    // The entry reads the pair until it returns, so the pair can be freed only after the join. The
    // record still hands back the user data at that point.
    delete static_cast<std::pair<Thread*, std::atomic<int>*>*>(t.GetUserData());

    // A record may run again after joining.
    std::atomic<bool> ran{false};
    t.Run(
        [](void* d) -> void* {
            static_cast<std::atomic<bool>*>(d)->store(true);
            return nullptr;
        },
        &ran);
    // No quit signal is needed, as this entry returns by itself.
    t.WaitForExit(false);
    EXPECT_TRUE(ran.load());
}

TEST(Thread, PriorityMappingAndStoredPriority)
{
    // Expected results for a range of 1 to 99 with 10 as the last argument. Priority 0 gives the
    // minimum, 2 gives 10 and 4 gives the maximum. Priority 1 lies halfway between the minimum and
    // 10: 1 + 9 / 2 = 5 in integer division. The values 3 and 7 have no mapping of their own and
    // fall back to the minimum.
    struct Case
    {
        int32_t priority;
        int expected;
    } cases[] = {
        {0, 1}, {1, 1 + (10 - 1) / 2}, {2, 10}, {4, 99}, {3, 1}, {7, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thread::MapPriority(c.priority, 1, 99, 10), c.expected) << c.priority;

    Thread t;
    t.SetPriority(kBelowNormalPriority); // not running: only stored
    EXPECT_EQ(t.GetPriority(), kBelowNormalPriority);
    LogCapture capture;
    std::atomic<bool> release{false};
    // The thread stays alive until Run has applied the stored priority.
    t.Run(
        [](void* r) -> void* {
            while (!static_cast<std::atomic<bool>*>(r)->load())
                std::this_thread::yield();
            return nullptr;
        },
        &release);
    // Run has returned by now, so the thread may end; the wait below would hang without this.
    release = true;
    t.WaitForExit();
    EXPECT_EQ(t.GetPriority(), kBelowNormalPriority);
    // Applying the stored priority must not have logged anything.
    EXPECT_EQ(capture.Size(), 0u);
}

TEST(Thread, AThreadThatHasEndedAlreadyStillReportsItsSchedule)
{
    // An entry that is over at once can be retired by the system before its
    // creator asks for its scheduling; that is no failure.
    LogCapture capture;
    Thread t;
    pthread_t handle{};
    std::atomic<bool> started{false};
    struct Start
    {
        pthread_t* handle;
        std::atomic<bool>* started;
    } start{&handle, &started};
    t.Run(
        [](void* data) -> void* {
            auto* s = static_cast<Start*>(data);
            *s->handle = pthread_self();
            // Set after the handle is stored, so whoever sees the flag can also read the handle.
            s->started->store(true);
            return nullptr;
        },
        &start);
    while (!started.load())
        std::this_thread::yield();
    int policy = 0;
    sched_param param{};
    bool retired = false;
    // Polls until the system no longer knows the ended thread. The bound is needed because some
    // systems keep answering until the join, and the loop would then never finish.
    for (int i = 0; i < 10000000 && !retired; ++i)
    {
        retired = pthread_getschedparam(handle, &policy, &param) == ESRCH;
        if (!retired)
            std::this_thread::yield();
    }
    if (retired)
    {
        sched_param own{};
        int ownPolicy = 0;
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &ownPolicy, &own), 0);
        // A value the call has to overwrite. For a retired thread, ReadSchedule succeeds and gives
        // the calling thread's own policy and priority, which is what the checks compare.
        param.sched_priority = -1;
        EXPECT_TRUE(Thread::ReadSchedule(handle, &policy, &param));
        EXPECT_EQ(policy, ownPolicy);
        EXPECT_EQ(param.sched_priority, own.sched_priority);
    }
    t.WaitForExit();
    EXPECT_EQ(capture.Size(), 0u);
    // Skips only after the join and the log check, so those still count on systems where the
    // thread was not retired.
    if (!retired)
        GTEST_SKIP() << "this system keeps an ended thread's schedule until it is joined";
}

TEST(Thread, SleepDurationSplitsSecondsAndMicroseconds)
{
    // The fraction is cut to whole microseconds and then scaled to nanoseconds: 0.5 s is 500,000
    // microseconds, or 500,000,000 ns. In the last case, 0.4 microseconds becomes 0.
    timespec ts = Thread::SleepDuration(1.5);
    EXPECT_EQ(ts.tv_sec, 1);
    EXPECT_EQ(ts.tv_nsec, 500000000L);
    ts = Thread::SleepDuration(0.001);
    EXPECT_EQ(ts.tv_sec, 0);
    EXPECT_EQ(ts.tv_nsec, 1000000L);
    ts = Thread::SleepDuration(2.0000004); // below a microsecond is dropped
    EXPECT_EQ(ts.tv_sec, 2);
    EXPECT_EQ(ts.tv_nsec, 0);
}

TEST(Thread, UnjoinedRecordIsReported)
{
    LogCapture capture;
    Thread* t = new Thread();
    pthread_t handle{};
    t->Run(
        [](void* out) -> void* {
            *static_cast<pthread_t*>(out) = pthread_self();
            return nullptr;
        },
        &handle);
    // IsRunning turns false when the entry is over, even without a join. That gives the state this
    // test needs: finished but not joined.
    while (t->IsRunning())
        std::this_thread::yield();
    delete t; // finished but never joined
    EXPECT_EQ(capture.Count("***Thread was not cleaned up!***"), 1);
    // Uses the handle the thread stored itself, because the record is already gone.
    pthread_join(handle, nullptr); // the record stopped nothing; clean up behind it
}

TEST(ThreadedQueue, GrowableKeepsOrderAcrossWrap)
{
    ThreadedQueue q;
    q.Init(sizeof(int), 0);
    // A size of 0 makes the queue growable. Of its 33 slots 32 can be filled, as the pushes below
    // show.
    EXPECT_EQ(q.GetCapacity(), 33);
    // Move the indices so the contents wrap before the queue fills.
    int v = 0;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(q.TryPush(&i));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(q.TryPop(&v));
    // The indices stand at 20, so these 32 values run past the last slot and continue at the
    // front, filling the queue without growing it.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(q.TryPush(&i));
    EXPECT_EQ(q.GetCapacity(), 33);
    EXPECT_EQ(q.GetSize(), 32);
    int extra = 32;
    // The 33rd value doubles the capacity from 33 to 66 while the contents are wrapped. Growing
    // must put the two parts back in order, which the pops below verify.
    ASSERT_TRUE(q.TryPush(&extra));
    EXPECT_EQ(q.GetCapacity(), 66);
    EXPECT_EQ(q.GetSize(), 33);
    for (int i = 0; i <= 32; ++i)
    {
        ASSERT_TRUE(q.TryPop(&v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q.TryPop(&v));
}

TEST(ThreadedQueue, FixedRefusesWhenFull)
{
    ThreadedQueue q;
    q.Init(sizeof(int), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(q.TryPush(&i));
    int five = 5;
    // A fixed queue holds exactly the requested number, and a refused push leaves its size alone.
    EXPECT_FALSE(q.TryPush(&five));
    EXPECT_EQ(q.GetSize(), 4);
}

TEST(ThreadedQueue, BlockingProducersAndConsumers)
{
    ThreadedQueue q;
    q.Init(sizeof(int), 3); // small and fixed: writers must wait for space
    constexpr int kPerProducer = 2000;
    std::atomic<long> sum{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p)
        threads.emplace_back([&q, p] {
            for (int i = 1; i <= kPerProducer; ++i)
            {
                // Makes the values distinct across producers: the first sends 1 to 2000, the
                // second 2001 to 4000.
                int value = p * kPerProducer + i;
                q.Push(&value, true);
            }
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&q, &sum] {
            // Consumers take as many values in total as producers send. A higher count would leave
            // a consumer blocked for good, a lower one could leave a producer waiting for space.
            for (int i = 0; i < kPerProducer; ++i)
            {
                int value;
                ASSERT_TRUE(q.PopBlocking(&value));
                sum += value;
            }
        });
    for (std::thread& t : threads)
        t.join();
    // With 4000 values the sum is 4000 * 4001 / 2 = 8,002,000; a lost or repeated value would
    // change it.
    long n = 2 * kPerProducer;
    EXPECT_EQ(sum.load(), n * (n + 1) / 2);
    EXPECT_EQ(q.GetSize(), 0);
}

TEST(ThreadedQueue, GrowsWhileReaderPops)
{
    ThreadedQueue q;
    q.Init(sizeof(int), 0);
    constexpr int kCount = 5000;
    // With one writer and one reader, values must arrive in pushing order, even when the queue
    // grows between pops.
    std::thread reader([&] {
        int expected = 0;
        while (expected < kCount)
        {
            int v;
            // A pop that returns false is retried, without advancing the expected value.
            if (q.PopBlocking(&v))
            {
                ASSERT_EQ(v, expected);
                ++expected;
            }
        }
    });
    // TryPush must succeed at each step, since a growable queue makes room instead of refusing.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(q.TryPush(&i));
    reader.join();
}

TEST(Semaphore, CountsAndWakesWaiters)
{
    Semaphore s;
    // Signals sent before anyone waits are kept in the count, so the later wait returns at once.
    s.Signal();
    s.Signal();
    EXPECT_EQ(s.GetCount(), 2);
    s.WaitForSignal();
    EXPECT_EQ(s.GetCount(), 1);
    // One signal is left, enough for the first wait; the second needs the Signal below. Whichever
    // thread gets there first, the waiter finishes and the count ends at 0.
    std::thread waiter([&] {
        s.WaitForSignal();
        s.WaitForSignal();
    });
    s.Signal();
    waiter.join();
    EXPECT_EQ(s.GetCount(), 0);
}
