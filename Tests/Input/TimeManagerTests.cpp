// The time manager on injected clocks: frame time with its clamps, scaling and
// smoothing, fixed steps, the time scale's range, the stored settings and
// their repair, and the wait for the target frame rate.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Drives a TimeManager against clocks that move only as a test scripts them, so expected times can
// be worked out exactly. The clock source goes in before the manager is created, because creation
// already takes a reading that later times are measured from. Most fixture tests advance the
// clock, call Update and then compare game time; some also drain the fixed steps that frame
// allows. The first two updates after a reset do not follow the clock, so several tests spend two
// frames before they measure. The settings tests feed raw floats through the serializer, and the
// frame-rate tests count clock readings and requested waits.
constexpr float kOneThird = 1.0f / 3.0f;

// The caller owns the result and must hand it to Object::Destroy. The cast is unchecked and relies
// on the class ID matching the type.
TimeManager* NewTimeManager()
{
    return static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
}

class TimeManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first because the manager is then created by class ID.
        InitializeEngineClassesForTests(&RegisterPlayerClasses);
        m_Time = NewTimeManager();
    }
    void TearDown() override { Object::Destroy(m_Time); }

    // One frame: the clock moves by `seconds`, then the time update.
    void Frame(double seconds)
    {
        // The clock has to move before Update, or the interval would only show up in the following
        // frame.
        m_Clock.Advance(seconds);
        m_Time->Update();
    }

    // The fixed steps of one frame, as the player loop runs them, with the
    // fixed time each step sees.
    std::vector<double> FixedSteps()
    {
        std::vector<double> steps;
        // Runs until StepFixedTime returns false. That last call also puts the frame's own time
        // back, which the two checks after the loop confirm.
        while (m_Time->StepFixedTime())
        {
            EXPECT_TRUE(m_Time->IsUsingFixedTimeStep());
            EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), m_Time->GetFixedDeltaTime());
            steps.push_back(m_Time->GetCurTime());
        }
        EXPECT_FALSE(m_Time->IsUsingFixedTimeStep());
        EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetDynamicTime());
        return steps;
    }

    // m_ScopedClock takes a reference to m_Clock, so m_Clock must stay declared before it. Both
    // exist by the time SetUp creates the manager.
    SteppedClockSource m_Clock{0.0};
    ScopedClockSource m_ScopedClock{m_Clock};
    TimeManager* m_Time = nullptr;
};
} // namespace

// The scale survives ResetTime. At scale 0.5 the four frames end at 0, 0.01, 0.035 and 0.05: the
// first delta is an unscaled 0.02, the second is 0.02 scaled, and the 0.5 s intervals are ignored
// in both.
TEST_F(TimeManagerTest, FirstUpdatesAfterAResetThenRealTime)
{
    for (float scale : {1.0f, 0.5f})
    {
        SCOPED_TRACE(scale);
        m_Time->SetTimeScale(scale);
        m_Time->ResetTime();
        EXPECT_EQ(m_Time->GetFrameCount(), 0);

        Frame(0.5); // however long the first frame took
        EXPECT_EQ(m_Time->GetCurTime(), 0.0);
        EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
        EXPECT_FLOAT_EQ(m_Time->GetFrameRate(), 50.0f);
        EXPECT_EQ(m_Time->GetFrameCount(), 1);

        Frame(0.5);
        EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), 0.02 * scale);
        EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f * scale);

        // From here game time follows real time (scaled).
        Frame(0.05);
        EXPECT_NEAR(m_Time->GetCurTime(), 0.02 * scale + 0.05 * scale, 1e-9);
        EXPECT_NEAR(m_Time->GetDeltaTime(), 0.05f * scale, 1e-6);
        EXPECT_NEAR(m_Time->GetFrameRate(), 1.0f / (0.05f * scale), 1e-2);
        Frame(0.03);
        EXPECT_NEAR(m_Time->GetCurTime(), (0.02 + 0.05 + 0.03) * scale, 1e-9);
        EXPECT_EQ(m_Time->GetFrameCount(), 4);
        EXPECT_EQ(m_Time->GetCacheFrameCount(), 4);
    }
}

// The limit applies to real time before scaling: at scale 2 a 2 s frame advances game time by 2/3,
// not 1/3. The lost time is never caught up, so the next 0.04 s frame adds just 0.08.
TEST_F(TimeManagerTest, AHitchIsLimitedToTheMaximumTimestepAndTheRestIsDropped)
{
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        m_Time->SetTimeScale(scale);
        m_Time->ResetTime();
        Frame(0.02);
        Frame(0.02);
        const double before = m_Time->GetCurTime();
        Frame(2.0);
        // The expected value is computed in float and then widened. A double 1/3 differs from the
        // float one by about 1e-8, which is more than the tolerance.
        EXPECT_NEAR(m_Time->GetCurTime() - before, static_cast<double>(kOneThird * scale), 1e-9);
        EXPECT_NEAR(m_Time->GetDeltaTime(), kOneThird * scale, 1e-6);
        // The next frame is measured from the new zero time.
        const double after = m_Time->GetCurTime();
        Frame(0.04);
        EXPECT_NEAR(m_Time->GetCurTime() - after, 0.04 * scale, 1e-9);
    }
}

// With scaling the step would be 0.000005 here; the expected 0.00001 shows that the minimum is
// added as it is. Two frames go by first to get past the start-up steps.
TEST_F(TimeManagerTest, ClockThatDidNotMoveAdvancesByTheMinimumStepUnscaled)
{
    m_Time->SetTimeScale(0.5f);
    Frame(0.0);
    Frame(0.0);
    const double before = m_Time->GetCurTime();
    Frame(0.0);
    EXPECT_NEAR(m_Time->GetCurTime() - before, 0.00001, 1e-12);
    // The rate of a step below 0.00001 s is 1, not a huge number.
    EXPECT_FLOAT_EQ(SafeReciprocal(0.000005f), 1.0f);
    EXPECT_FLOAT_EQ(SafeReciprocal(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(SafeReciprocal(-1.0f), 1.0f);
    EXPECT_FLOAT_EQ(SafeReciprocal(0.5f), 2.0f);
}

// The first update leaves the smoothed value at zero and the second sets it to the whole delta,
// not a fifth of it. Then 0.2 * 0.04 + 0.8 * 0.02 = 0.024, and the next frame gives 0.0272.
TEST_F(TimeManagerTest, SmoothedDeltaTakesAFifthOfEachNewDelta)
{
    Frame(0.0);
    EXPECT_EQ(m_Time->GetSmoothDeltaTime(), 0.0f);
    Frame(0.02); // the first step: 0.02
    EXPECT_FLOAT_EQ(m_Time->GetSmoothDeltaTime(), 0.02f);
    Frame(0.04);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.04f);
    EXPECT_FLOAT_EQ(m_Time->GetSmoothDeltaTime(), 0.024f);
    Frame(0.04);
    EXPECT_FLOAT_EQ(m_Time->GetSmoothDeltaTime(), 0.2f * 0.04f + 0.8f * 0.024f);
}

TEST_F(TimeManagerTest, TimeScaleRange)
{
    LogCapture log;
    // The order of the cases matters: all run on one manager, and a refused value leaves the
    // previous one standing. The refused rows therefore expect the 99.5 that the fourth row
    // stored.
    const struct
    {
        float scale;
        float stored;
        bool refused;
    } cases[] = {
        {0.5f, 0.5f, false},
        {0.0f, 0.0f, false},
        {-1.0f, -1.0f, false},
        {99.5f, 99.5f, false},
        {100.0f, 99.5f, true},
        {150.0f, 99.5f, true},
        {std::numeric_limits<float>::quiet_NaN(), 99.5f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        const int before = log.Count("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
        m_Time->SetTimeScale(c.scale);
        EXPECT_EQ(m_Time->GetTimeScale(), c.stored);
        // The bool counts as 0 or 1, so an accepted value must log nothing and a refused one
        // exactly one message.
        EXPECT_EQ(log.Count("Time.timeScale is out of range. Needs to be between 0.01 and 100."), before + c.refused);
    }
    EXPECT_EQ(log.Entries().back().type, kLogTypeError);
}

TEST_F(TimeManagerTest, TimeScaleZeroStopsGameTimeWhileFramesGoOn)
{
    for (int i = 0; i < 3; ++i)
    {
        Frame(0.02);
        // Draining the steps in each frame leaves none pending when the scale drops to zero; a
        // leftover step would break the count of 0 below.
        FixedSteps();
    }
    const double before = m_Time->GetCurTime();
    m_Time->SetTimeScale(0.0f);
    for (int i = 0; i < 3; ++i)
    {
        Frame(0.02);
        EXPECT_EQ(m_Time->GetCurTime(), before);
        EXPECT_EQ(FixedSteps().size(), 0u);
    }
    EXPECT_EQ(m_Time->GetFrameCount(), 6);
}

// Steps are due at multiples of the 0.02 timestep up to the frame's time. The frame at 0.08 runs
// 0.04, 0.06 and 0.08; the one at 0.09 has nothing due until 0.10.
TEST_F(TimeManagerTest, FixedStepsFillTheFrameTimeAndTheFirstRunsAtZero)
{
    Frame(0.02);
    // Right after a reset: once, at time 0, though no game time has passed.
    EXPECT_EQ(FixedSteps(), std::vector<double>{0.0});
    Frame(0.02); // 0.02
    std::vector<double> steps = FixedSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0], 0.02, 1e-6);
    Frame(0.06); // 0.08: three steps
    steps = FixedSteps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[2], 0.08, 1e-6);
    Frame(0.01); // 0.09: none
    EXPECT_TRUE(FixedSteps().empty());
    Frame(0.01); // 0.10: one
    EXPECT_EQ(FixedSteps().size(), 1u);
}

// Without the mark, the 5 s interval would be cut to the maximum timestep of 1/3 instead of
// counting as 0.02. Only one frame is affected: the next follows the clock again.
TEST_F(TimeManagerTest, MarkingTheFirstFrameMakesThePauseIntervalAFixedStep)
{
    Frame(0.02);
    Frame(0.02);
    Frame(0.02);
    const double before = m_Time->GetCurTime();
    m_Time->MarkFirstFrame();
    Frame(5.0);
    EXPECT_NEAR(m_Time->GetCurTime() - before, 0.02, 1e-9);
    Frame(0.03);
    EXPECT_NEAR(m_Time->GetDeltaTime(), 0.03f, 1e-6);
}

// No Update runs here, so the value must come from the clock itself and not from the last frame.
TEST_F(TimeManagerTest, RealtimeSinceStartupCountsFromTheLastReset)
{
    m_Clock.Advance(4.0);
    EXPECT_DOUBLE_EQ(m_Time->GetRealtimeSinceStartup(), 4.0);
    m_Time->ResetTime();
    m_Clock.Advance(1.5);
    EXPECT_DOUBLE_EQ(m_Time->GetRealtimeSinceStartup(), 1.5);
}

// Going from 0 to 0 would give a zero delta, so 0.02 stands in for it. A jump to 1.0 reports the
// full difference, not limited to the maximum timestep.
TEST_F(TimeManagerTest, SetTimeOfZeroStillHasADelta)
{
    Frame(0.0);
    Frame(0.0);
    m_Time->SetTime(0.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    m_Time->SetTime(1.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 1.0f);
    EXPECT_EQ(m_Time->GetLastTime(), 0.0);
    // Game time follows real time from the new time on.
    Frame(0.05);
    EXPECT_NEAR(m_Time->GetCurTime(), 1.05, 1e-9);
}

// ---- Stored settings

namespace
{
// Values go in stored order: fixed timestep, maximum timestep, time scale. The byte count check
// fails if the object reads fewer or more fields than were given.
void Read(Object& object, const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    EXPECT_EQ(ReadObject(object, bytes), bytes.size());
}
} // namespace

TEST_F(TimeManagerTest, StoredFormHoldsThreeSettings)
{
    TypeTree tree;
    GenerateTypeTreeForObject(*m_Time, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TimeManager");
    // This must stop the test on a mismatch, since the loop below steps through a three-entry name
    // array without checking its end.
    ASSERT_EQ(tree.m_Children.size(), 3u);
    const char* names[] = {"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"};
    const char** name = names;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, *name++);
        EXPECT_EQ(child.m_Type, "float");
        EXPECT_EQ(child.m_MetaFlag, 0x800u);
    }

    m_Time->SetTimeScale(0.75f);
    const std::vector<uint8_t> bytes = WriteObject(*m_Time);
    // Three floats of four bytes each; the size must hold before the copy into stored.
    ASSERT_EQ(bytes.size(), 12u);
    float stored[3];
    std::memcpy(stored, bytes.data(), sizeof(stored));
    EXPECT_EQ(stored[0], 0.02f);
    EXPECT_EQ(stored[1], kOneThird);
    EXPECT_EQ(stored[2], 0.75f);

    TimeManager* copy = NewTimeManager();
    Read(*copy, {0.05f, 0.5f, 2.0f});
    copy->RepairAfterLoad();
    copy->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(copy->GetFixedDeltaTime(), 0.05f);
    EXPECT_EQ(copy->GetMaximumTimestep(), 0.5f);
    EXPECT_EQ(copy->GetTimeScale(), 2.0f);
    // Inside a fixed step readers see the loaded timestep, its rate and smoothed copy.
    ASSERT_TRUE(copy->StepFixedTime());
    EXPECT_EQ(copy->GetDeltaTime(), 0.05f);
    EXPECT_EQ(copy->GetSmoothDeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(copy->GetFrameRate(), 20.0f);
    Object::Destroy(copy);
}

// The fixed timestep is held between 0.0001 and 10, with NaN becoming the lower bound. The maximum
// is then raised to at least the repaired value: 20 and 0.1 become 10 and 10. A NaN maximum also
// becomes the fixed timestep.
TEST_F(TimeManagerTest, RepairClampsTheFixedTimestepAndRaisesTheMaximum)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float fixed, maximum;
        float repairedFixed, repairedMaximum;
    } cases[] = {
        {0.02f, kOneThird, 0.02f, kOneThird}, {0.0f, 0.1f, 0.0001f, 0.1f}, {-3.0f, 0.1f, 0.0001f, 0.1f},
        {20.0f, 0.1f, 10.0f, 10.0f},          {0.5f, 0.1f, 0.5f, 0.5f},    {nan, 0.1f, 0.0001f, 0.1f},
        {0.02f, nan, 0.02f, 0.02f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fixed << " " << c.maximum);
        TimeManager* loaded = NewTimeManager();
        Read(*loaded, {c.fixed, c.maximum, 1.0f});
        loaded->RepairAfterLoad();
        EXPECT_EQ(loaded->GetFixedDeltaTime(), c.repairedFixed);
        EXPECT_EQ(loaded->GetMaximumTimestep(), c.repairedMaximum);
        Object::Destroy(loaded);
    }
}

// ---- Frame-rate wait

namespace
{
// Every reading answers the time and then moves it on by `perReading`; waits
// are recorded and, when `waitsPassTime`, move the time on by what was asked.
class ScriptedClock final : public ClockSource
{
public:
    ScriptedClock(double perReading, bool waitsPassTime) : m_PerReading(perReading), m_WaitsPassTime(waitsPassTime) {}
    double Now() override
    {
        ++readings;
        const double now = time;
        time += m_PerReading;
        return now;
    }
    void Wait(double seconds) override
    {
        waits.push_back(seconds);
        if (m_WaitsPassTime)
            time += seconds;
    }

    // Public so that a test can jump the clock without using up a reading.
    double time = 0.0;
    int readings = 0;
    std::vector<double> waits;

private:
    double m_PerReading;
    bool m_WaitsPassTime;
};
} // namespace

// The reference is the moment the last frame was due, not when the wait really ended, so small
// overshoots do not add up. The frame time used is 1/30 less 0.0001, about 0.03323.
TEST(TimeManagerFrameRate, At30FpsTheReferenceAdvancesByOneFrameTime)
{
    InitializeEngineClassesForTests(&RegisterPlayerClasses);
    ScriptedClock clock(0.001, true);
    ScopedClockSource scoped(clock);
    TimeManager* time = NewTimeManager(); // reads 0
    const double frameTime = 1.0 / 30 - 0.0001;

    time->WaitForTargetFrameRate(30); // reads 0.001 against reference 0
    ASSERT_EQ(clock.waits.size(), 1u);
    // The 0.001 already gone since the reference is taken off the sleep, leaving about 0.03223.
    EXPECT_NEAR(clock.waits[0], frameTime - 0.001, 1e-12);
    EXPECT_DOUBLE_EQ(time->GetFrameRateReference(), frameTime);

    // The loop keeps up: the reference moves by exact frame times.
    time->WaitForTargetFrameRate(30);
    EXPECT_DOUBLE_EQ(time->GetFrameRateReference(), 2 * frameTime);
    EXPECT_EQ(clock.waits.size(), 2u);

    // Late: no wait, and the cadence starts again from the reading.
    clock.time += 1.0;
    // Now() answers before it moves the time on, so this is exactly what the next reading returns.
    const double now = clock.time; // the clock started at 0
    time->WaitForTargetFrameRate(30);
    EXPECT_EQ(clock.waits.size(), 2u);
    EXPECT_DOUBLE_EQ(time->GetFrameRateReference(), now);

    // No target: the reference is simply the reading.
    time->WaitForTargetFrameRate(0);
    EXPECT_EQ(clock.waits.size(), 2u);
    // The late call took a single reading, which moved the clock by 0.001 to the value read here.
    EXPECT_DOUBLE_EQ(time->GetFrameRateReference(), now + 0.001);
    Object::Destroy(time);
}

// Neither readings nor waits move this clock, so the target time is never reached and only the
// limit on polls ends the loop.
TEST(TimeManagerFrameRate, AStalledClockEndsTheWaitAfterAThousandReadings)
{
    InitializeEngineClassesForTests(&RegisterPlayerClasses);
    ScriptedClock clock(0.0, false);
    // A start other than zero shows that the reference is relative to the reading taken at
    // creation.
    clock.time = 7.0;
    ScopedClockSource scoped(clock);
    TimeManager* time = NewTimeManager();
    time->WaitForTargetFrameRate(-1); // reference = 0, the clock's first reading
    // Creation and the call without a target have already taken readings, so only the difference
    // from here counts.
    const int before = clock.readings;
    time->WaitForTargetFrameRate(60);
    // One reading before the sleep, then a thousand polls.
    EXPECT_EQ(clock.readings - before, 1 + 1000);
    ASSERT_EQ(clock.waits.size(), 1u);
    EXPECT_NEAR(clock.waits[0], 1.0 / 60 - 0.0001, 1e-12);
    // The reference still moves on by a whole frame time, although the clock never got there.
    EXPECT_NEAR(time->GetFrameRateReference(), 1.0 / 60 - 0.0001, 1e-12);
    Object::Destroy(time);
}
