#include "Runtime/Utilities/Clock.h"

#include <gtest/gtest.h>

TEST(Clock, CountsFromTheFirstReadingOfTheInstalledSource)
{
    AutoAdvancingClockSource source(0.25, 100.0);
    ScopedClockSource scoped(source);
    EXPECT_EQ(&GetClockSource(), &source);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.25);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.5);
    EXPECT_EQ(source.GetReadingCount(), 3);

    // A wait moves the test clock by the time waited, and is recorded.
    WaitForSeconds(2.0);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 2.75);
    EXPECT_EQ(source.GetWaits(), std::vector<double>{2.0});

    // Installing another source restarts the count from its first reading.
    SteppedClockSource stepped(0.02, 7.0);
    SetClockSource(&stepped);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
    SetClockSource(&source);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
}

TEST(Clock, SteppedSourceMovesOnlyWhenStepped)
{
    SteppedClockSource stepped(0.5);
    ScopedClockSource scoped(stepped);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
    WaitForSeconds(3.0); // returns at once and leaves time alone
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 0.0);
    stepped.Step();
    stepped.Step();
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.0);
    stepped.Advance(0.25);
    stepped.Advance(-5.0); // never backwards
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.25);
    // A new step counts from the next frame on.
    stepped.SetStep(0.125);
    stepped.Step();
    EXPECT_DOUBLE_EQ(stepped.GetStep(), 0.125);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.375);
}

TEST(Clock, ScopedSourceRestoresTheDefault)
{
    {
        SteppedClockSource stepped(1.0);
        ScopedClockSource scoped(stepped);
        EXPECT_EQ(&GetClockSource(), &stepped);
    }
    EXPECT_EQ(&GetClockSource(), &GetDefaultClockSource());
    double first = GetTimeSinceStartup();
    double second = GetTimeSinceStartup();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, first);
}
