/*
 * Takes a job scheduler through the life of a group: begin it, submit jobs into it, wait on it,
 * and find its ID free again. The helper that spreads jobs over two groups serves both the test
 * parameterized by worker count and the test of the global scheduler. The remaining tests cover
 * running without workers, running out of groups, and IDs outside the valid range.
 */
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
void* Square(void* data)
{
    intptr_t v = reinterpret_cast<intptr_t>(data);
    return reinterpret_cast<void*>(v * v);
}

// 10,000 jobs split over two groups; every result must be set once WaitForGroup returns.
void RunTwoGroups(JobScheduler& scheduler)
{
    constexpr int kJobs = 10000;
    // A square is never negative, so a slot still holding -1 belongs to a job that did not run.
    std::vector<void*> results(kJobs, reinterpret_cast<void*>(-1));
    JobScheduler::JobGroupID a = scheduler.BeginGroup();
    JobScheduler::JobGroupID b = scheduler.BeginGroup();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    // The index travels inside the pointer value itself, so no job needs an allocation. Odd
    // indices go to group a and even ones to b. Each job has its own result slot, and the vector
    // must not be resized while jobs hold those addresses.
    for (intptr_t i = 0; i < kJobs; ++i)
        ASSERT_TRUE(scheduler.SubmitJobOrRun(i % 2 ? a : b, Square, reinterpret_cast<void*>(i), &results[i]));
    scheduler.WaitForGroup(a);
    scheduler.WaitForGroup(b);
    for (intptr_t i = 0; i < kJobs; ++i)
        ASSERT_EQ(reinterpret_cast<intptr_t>(results[i]), i * i) << i;
}
} // namespace

class JobSchedulerWorkers : public testing::TestWithParam<int>
{
};

TEST_P(JobSchedulerWorkers, TenThousandJobsInTwoGroups)
{
    JobScheduler scheduler;
    scheduler.Init(GetParam(), 4);
    EXPECT_EQ(scheduler.GetWorkerCount(), GetParam());
    RunTwoGroups(scheduler);
    RunTwoGroups(scheduler); // the groups are free again
    scheduler.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, JobSchedulerWorkers, testing::Values(0, 1, 3));

TEST(JobScheduler, InlineWithoutWorkers)
{
    JobScheduler scheduler;
    scheduler.Init(0, 4);
    JobScheduler::JobGroupID g = scheduler.BeginGroup();
    void* result = nullptr;
    ASSERT_TRUE(scheduler.SubmitJobOrRun(g, Square, reinterpret_cast<void*>(7), &result));
    // Checked before the wait on purpose: afterwards, 49 would no longer show when the job ran.
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), 49); // ran at submission
    scheduler.WaitForGroup(g);
}

TEST(JobScheduler, GroupExhaustionAndInvalidIDs)
{
    JobScheduler scheduler;
    scheduler.Init(1, 4);
    LogCapture capture;
    std::vector<JobScheduler::JobGroupID> groups;
    for (int i = 0; i < 4; ++i)
        groups.push_back(scheduler.BeginGroup());
    EXPECT_EQ(groups, (std::vector<JobScheduler::JobGroupID>{0, 1, 2, 3}));
    EXPECT_EQ(scheduler.BeginGroup(), -1);
    EXPECT_EQ(capture.Count("JobScheduler: too many job groups"), 1);

    EXPECT_FALSE(scheduler.SubmitJob(-1, Square, nullptr, nullptr));
    EXPECT_FALSE(scheduler.SubmitJob(4, Square, nullptr, nullptr));
    scheduler.WaitForGroup(-1);
    // Two refused submissions and one wait make three. ID 4 is the first past the valid range 0 to
    // 3.
    EXPECT_EQ(capture.Count("Invalid job group ID"), 3);

    // Group 2 is now the one free slot, so the next BeginGroup has to return it.
    scheduler.WaitForGroup(2);
    EXPECT_EQ(scheduler.BeginGroup(), 2); // freed groups are taken again
    for (int g : {0, 1, 2, 3})
        scheduler.WaitForGroup(g);
}

TEST(JobScheduler, GlobalScheduler)
{
    EXPECT_EQ(GetJobScheduler(), nullptr);
    CreateJobScheduler(2);
    ASSERT_NE(GetJobScheduler(), nullptr);
    // The call above passes no group count, so four is what the global scheduler gets by itself.
    EXPECT_EQ(GetJobScheduler()->GetGroupCount(), 4);
    RunTwoGroups(*GetJobScheduler());
    DestroyJobScheduler();
    EXPECT_EQ(GetJobScheduler(), nullptr);
    EXPECT_GE(GetProcessorCount(), 1);
}
