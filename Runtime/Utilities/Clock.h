#pragma once
// The engine's real-time clock. Everything that reads real time or waits on it
// goes through one replaceable source, so deterministic runs and tests never
// depend on the wall clock.

#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <mutex>
#include <vector>

class ClockSource
{
public:
    virtual ~ClockSource() = default;
    // Seconds from an origin of the source's choosing; never decreases.
    virtual double Now() = 0;
    // Blocks (or pretends to) for the given number of seconds.
    virtual void Wait(double seconds) = 0;
    // The calendar time in whole seconds since 1970, as the C library's time()
    // counts it. The default is the system's calendar.
    virtual int64_t GetCalendarSeconds();
};

// The default: the system's monotonic clock; waits really sleep.
class MonotonicClockSource final : public ClockSource
{
public:
    double Now() override;
    void Wait(double seconds) override;
};

// For deterministic runs: time moves only when the frame driver steps it, once
// per frame before the frame's time update. Waits return at once: nothing in
// such a run may depend on how long a wait took. Its calendar is its own time
// counted from 1970, so nothing seeded from the date differs between two runs.
class SteppedClockSource final : public ClockSource
{
public:
    explicit SteppedClockSource(double step, double start = 0.0);
    double Now() override;
    void Wait(double) override {}
    int64_t GetCalendarSeconds() override;

    void Step() { Advance(m_Step); }
    void Advance(double seconds);
    // The step belongs to the frame driver's thread, as Step does: a test
    // changes it between frames. Non-positive steps leave time standing.
    double GetStep() const { return m_Step; }
    void SetStep(double step) { m_Step = step; }

private:
    double m_Step;
    std::mutex m_Mutex;
    double m_Time;
};

// For tests: every reading advances time by a fixed amount (so a budget is seen
// to run out), and every wait advances it by the time waited. The waits are
// recorded so a test can check what was asked for without sleeping.
class AutoAdvancingClockSource final : public ClockSource
{
public:
    explicit AutoAdvancingClockSource(double advancePerReading, double start = 0.0);
    // Answers the current time, then moves it on by the advance.
    double Now() override;
    void Wait(double seconds) override;
    // Its time counted from 1970, as the stepped clock's; not a reading.
    int64_t GetCalendarSeconds() override;

    std::vector<double> GetWaits();
    int GetReadingCount();

private:
    std::mutex m_Mutex;
    double m_Advance;
    double m_Time;
    int m_Readings = 0;
    std::vector<double> m_Waits;
};

ClockSource& GetDefaultClockSource();
// Installs the engine's clock source (null: the default monotonic one). The
// clock then counts from the new source's first reading. Call it while no
// other thread reads the clock (start-up, or a test's own set-up).
void SetClockSource(ClockSource* source);
ClockSource& GetClockSource();

// Seconds since the clock's first reading (0 at that reading).
double GetTimeSinceStartup();
// The installed source's calendar time in whole seconds.
int64_t GetCalendarSeconds();
// Waits through the clock source.
void WaitForSeconds(double seconds);

// Installs a source for the scope and restores the previous one at its end.
class ScopedClockSource : private NonCopyable
{
public:
    explicit ScopedClockSource(ClockSource& source);
    ~ScopedClockSource();

private:
    ClockSource* m_Previous;
};
