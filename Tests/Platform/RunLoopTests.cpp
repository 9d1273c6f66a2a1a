/*
 * Checks how the run loop serves its registered sources: slices let them handle pending work until
 * nothing is left or a given limit is reached. Sources are registered by address and live on the
 * test's stack, so each must be removed before its test returns, either by the test or by another
 * source during a run.
 */
#include "PlatformDependent/Linux/RunLoop.h"

#include <gtest/gtest.h>

namespace
{
// Handles one pending item per slice; may remove another source while running.
struct CountingSource : RunLoopSource
{
    int pending = 0;
    int served = 0;
    RunLoopSource* removeWhenRun = nullptr;
    bool RunPending() override
    {
        // Runs on every call, so removing a source that is already gone must do no harm.
        if (removeWhenRun)
            RemoveRunLoopSource(removeWhenRun);
        if (pending == 0)
            return false;
        --pending;
        ++served;
        return true;
    }
};
} // namespace

TEST(RunLoop, SlicesUntilNoSourceHandlesAnything)
{
    CountingSource a, b;
    a.pending = 3;
    b.pending = 1;
    AddRunLoopSource(&a);
    AddRunLoopSource(&b);
    AddRunLoopSource(&a); // once only
    EXPECT_EQ(4, RunLoopUntilIdle());
    EXPECT_EQ(3, a.served);
    EXPECT_EQ(1, b.served);
    // With nothing pending, a slice reports false, which is what lets the loop above stop.
    EXPECT_FALSE(RunLoopSlice());
    RemoveRunLoopSource(&a);
    RemoveRunLoopSource(&b);
}

TEST(RunLoop, FloodIsBoundedAndRemovedSourcesAreNotRun)
{
    CountingSource flood, removed, remover;
    flood.pending = 1 << 20;
    remover.removeWhenRun = &removed;
    removed.pending = 5;
    AddRunLoopSource(&remover);
    AddRunLoopSource(&removed);
    AddRunLoopSource(&flood);
    // The remover was added first and takes the second source out before its turn, so those 5
    // items stay unserved. The limit of 10 stops the flood with over a million items left.
    EXPECT_EQ(10, RunLoopUntilIdle(10));
    EXPECT_EQ(10, flood.served);
    EXPECT_EQ(0, removed.served);
    RemoveRunLoopSource(&flood);
    RemoveRunLoopSource(&remover);
}
