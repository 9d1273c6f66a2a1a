// Records given up on other threads are released only when the main thread
// drains the queue: on that thread, in posting order, each once.

#include "Runtime/Threads/MainThreadReleaseQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Notes what happened to it on release: on which thread, how many times, and, through the shared
// vector, in what position.
struct Record
{
    int id = 0;
    std::vector<int>* releaseOrder = nullptr;
    std::thread::id releasedOn;
    int releases = 0;
};

// Appends to the order vector without a lock, which is sound only while releases run on a single
// thread.
void ReleaseRecord(void* pointer)
{
    Record* record = static_cast<Record*>(pointer);
    record->releasedOn = std::this_thread::get_id();
    ++record->releases;
    record->releaseOrder->push_back(record->id);
}
} // namespace

TEST(MainThreadReleaseQueue, PostsFromAnotherThreadAreReleasedOnTheDrainingThreadInOrderOnce)
{
    MainThreadReleaseQueue queue;
    std::vector<int> order;
    std::vector<Record> records(3);
    for (int i = 0; i < 3; ++i)
        records[i] = Record{i, &order, {}, 0};

    // Joining here puts all three posts before the checks below, so an empty order vector shows
    // that posting alone releases nothing.
    std::thread([&] {
        for (Record& record : records)
            queue.Post(&ReleaseRecord, &record);
    }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(queue.GetPendingCount(), 3u);

    EXPECT_EQ(queue.Drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const Record& record : records)
    {
        EXPECT_EQ(record.releases, 1);
        EXPECT_EQ(record.releasedOn, std::this_thread::get_id());
    }
    // A second drain finds nothing, and the order vector stays at three entries: a drained record
    // does not come back.
    EXPECT_EQ(queue.Drain(), 0u);
    EXPECT_EQ(order.size(), 3u);
}

// A release that posts again (a record owning another) neither runs the new
// post in the same drain nor blocks on the queue's lock.
TEST(MainThreadReleaseQueue, APostMadeByAReleaseWaitsForTheNextDrain)
{
    // Carries all the release function needs, because a lambda passed as a plain function pointer
    // cannot capture.
    struct Owner
    {
        MainThreadReleaseQueue* queue;
        Record* owned;
        std::vector<int>* order;
    };
    MainThreadReleaseQueue queue;
    std::vector<int> order;
    Record owned{2, &order, {}, 0};
    Owner owner{&queue, &owned, &order};
    queue.Post(
        [](void* pointer) {
            Owner* o = static_cast<Owner*>(pointer);
            o->order->push_back(1);
            o->queue->Post(&ReleaseRecord, o->owned);
        },
        &owner);

    // The first drain runs the owner, which pushes 1 and posts the owned record. It returns 1 and
    // leaves one pending; the second drain releases that record and pushes 2.
    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(queue.GetPendingCount(), 1u);
    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Several threads post while the main thread keeps draining: every record is
// released exactly once, all on the main thread.
TEST(MainThreadReleaseQueue, ConcurrentPostsAndDrainsReleaseEveryRecordOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 2000;
    // Atomic, so that a release on a wrong thread or a double release is counted correctly instead
    // of becoming a data race.
    struct Counted
    {
        std::atomic<int> releases{0};
        std::atomic<bool> offMain{false};
    };
    // Static because the release lambda captures nothing and could not name an ordinary local. It
    // is assigned separately since a static initializer runs just once, while the test may be
    // repeated in one process.
    static std::thread::id mainThread;
    mainThread = std::this_thread::get_id();
    // Sized once up front: the atomics cannot be moved, and the queue holds pointers to the
    // elements.
    std::vector<Counted> counted(kThreads * kPostsPerThread);
    MainThreadReleaseQueue queue;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread index is captured by value because the loop goes on changing it. It selects a
        // separate range of records: thread 1 posts 2000 to 3999.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPostsPerThread; ++i)
            {
                queue.Post(
                    [](void* pointer) {
                        Counted* c = static_cast<Counted*>(pointer);
                        c->releases.fetch_add(1);
                        if (std::this_thread::get_id() != mainThread)
                            c->offMain.store(true);
                    },
                    &counted[t * kPostsPerThread + i]);
            }
            // Comes after the thread's last post, so a count of zero means that all posts have
            // been made.
            running.fetch_sub(1);
        });
    }
    size_t drained = 0;
    while (running.load() > 0)
        drained += queue.Drain();
    for (std::thread& thread : threads)
        thread.join();
    // Posts can land after the loop's last drain but before the count is read as zero. This drain
    // picks them up, bringing the total to 4 * 2000 = 8000.
    drained += queue.Drain();

    EXPECT_EQ(drained, counted.size());
    for (const Counted& c : counted)
    {
        ASSERT_EQ(c.releases.load(), 1);
        ASSERT_FALSE(c.offMain.load());
    }
}
