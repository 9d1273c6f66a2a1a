#include "Runtime/Utilities/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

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

// The date a run reads is its clock's: the system's calendar by default, and
// a stepped run's own time counted from 1970, so two stepped runs read the
// same date wherever and whenever they run.
TEST(Clock, CalendarIsTheInstalledSourcesOwn)
{
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t system = GetCalendarSeconds();
    EXPECT_GE(system, before);
    EXPECT_LE(system, static_cast<int64_t>(std::time(nullptr)));

    SteppedClockSource stepped(0.4);
    {
        ScopedClockSource scoped(stepped);
        EXPECT_EQ(GetCalendarSeconds(), 0);
        stepped.Step();
        stepped.Step();
        EXPECT_EQ(GetCalendarSeconds(), 0);
        stepped.Step();
        EXPECT_EQ(GetCalendarSeconds(), 1);
    }
    // A test clock's date moves with it and is no reading of it.
    AutoAdvancingClockSource advancing(0.75, 2.5);
    ScopedClockSource scoped(advancing);
    EXPECT_EQ(GetCalendarSeconds(), 2);
    WaitForSeconds(1.0);
    EXPECT_EQ(GetCalendarSeconds(), 3);
    EXPECT_EQ(advancing.GetReadingCount(), 0);
}
