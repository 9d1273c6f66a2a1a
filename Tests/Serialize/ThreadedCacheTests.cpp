/*
 * Stress tests for state shared between threads: the file handle pool, the property name table and
 * the startup clock. Each test starts its workers, joins them, and only then asserts on the main
 * thread. Workers report through atomics or through result rows that no other thread writes, so a
 * failure points at the code under test rather than at the test's own bookkeeping.
 */
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

// Caches on different threads (the loading thread, the web-stream thread)
// share the one handle pool; more files than handles keeps it churning.
TEST(ThreadedCaches, FileCachesOnSeveralThreadsShareTheHandlePool)
{
    TempFolder folder;
    constexpr int kThreads = 4;
    constexpr int kFilesPerThread = 3;
    std::vector<std::vector<uint8_t>> contents;
    for (int i = 0; i < kThreads * kFilesPerThread; ++i)
    {
        contents.push_back(PatternBytes(4096, i));
        WriteRawFile(folder / ("f" + std::to_string(i)), contents.back());
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The index t is captured by value because the loop changes it while threads run. The
        // caches belong to the lambda, so they are destroyed before join returns, which the final
        // open file count of 0 relies on.
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<FileCacherRead>> caches;
            for (int f = 0; f < kFilesPerThread; ++f)
                caches.emplace_back(
                    new FileCacherRead(folder / ("f" + std::to_string(t * kFilesPerThread + f)), 512, 2));
            for (int round = 0; round < 50; ++round)
            {
                for (int f = 0; f < kFilesPerThread; ++f)
                {
                    const std::vector<uint8_t>& expected = contents[t * kFilesPerThread + f];
                    // A 4096-byte file has eight 512-byte blocks. Stepping by 3 visits all of them
                    // every eight rounds: for f = 1, rounds 0 to 3 give blocks 1, 4, 7 and 2.
                    size_t block = static_cast<size_t>((round * 3 + f) % 8);
                    uint8_t* start;
                    uint8_t* end;
                    caches[f]->LockBlockForRead(block, start, end);
                    // The bytes are compared while the block is still locked, since start and end
                    // point into the cache's memory.
                    if (std::vector<uint8_t>(start, end) !=
                        std::vector<uint8_t>(expected.begin() + block * 512, expected.begin() + block * 512 + 512))
                        ++mismatches;
                    caches[f]->UnlockBlock(block);
                    uint8_t direct[100];
                    // Offsets run from 1000 to 1049, so rounds 0 to 23 straddle the block boundary
                    // at 1024.
                    caches[f]->ReadDirect(direct, 1000 + round, sizeof(direct));
                    if (std::memcmp(direct, expected.data() + 1000 + round, sizeof(direct)) != 0)
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(FileCacherRead::GetOpenFileCount(), 0);
}

TEST(ThreadedCaches, InterningFromSeveralThreadsGivesOneIndexPerName)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 200;
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i)
            {
                // 7 shares no factor with 200, so each thread interns every name once, in an order
                // shifted by 13 per thread.
                int n = (i * 7 + t * 13) % kNames;
                FastPropertyName name(("_Threaded" + std::to_string(n)).c_str());
                seen[t][n] = name.index;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> distinct;
    for (int i = 0; i < kNames; ++i)
    {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], seen[0][i]);
        distinct.insert(seen[0][i]);
        EXPECT_STREQ(FastPropertyName::GetName(seen[0][i]), ("_Threaded" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
}

TEST(ThreadedCaches, TheClockIsReadWhileTheFrameDriverStepsIt)
{
    SteppedClockSource stepped(0.5);
    ScopedClockSource scoped(stepped);
    // Reads the clock once before the reader starts and before any step.
    GetTimeSinceStartup();
    std::atomic<bool> done{false};
    std::atomic<bool> backwards{false};
    std::thread reader([&] {
        double last = 0.0;
        while (!done.load())
        {
            double now = GetTimeSinceStartup();
            // Equal readings are fine, as the reader may poll several times between steps.
            if (now < last)
                backwards = true;
            last = now;
        }
    });
    for (int i = 0; i < 1000; ++i)
        stepped.Step();
    // Must precede the join, or the reader would loop forever.
    done = true;
    reader.join();
    EXPECT_FALSE(backwards.load());
    // 1000 steps of 0.5 make 500.
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 500.0);
}
