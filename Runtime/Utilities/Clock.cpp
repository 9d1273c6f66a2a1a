/*
 * Supplies the engine's time through a replaceable ClockSource: the system's monotonic clock by
 * default, or sources whose time is moved by code. The free functions ask whichever source is
 * installed, and GetTimeSinceStartup subtracts the first reading it took after the source was last
 * set. Only a pointer to the source is kept, so it must stay alive until it is replaced.
 */
#include "Runtime/Utilities/Clock.h"

#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <time.h>

int64_t ClockSource::GetCalendarSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

double MonotonicClockSource::Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void MonotonicClockSource::Wait(double seconds)
{
    if (seconds > 0.0)
        Thread::Sleep(seconds);
}

SteppedClockSource::SteppedClockSource(double step, double start) : m_Step(step), m_Time(start)
{
}

double SteppedClockSource::Now()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Time;
}

int64_t SteppedClockSource::GetCalendarSeconds()
{
    // Floor also rounds down below zero: -0.5 gives -1, where a plain cast gives 0. Now locks
    // m_Mutex, so it must not be held here.
    return static_cast<int64_t>(std::floor(Now()));
}

void SteppedClockSource::Advance(double seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (seconds > 0.0)
        m_Time += seconds;
}

AutoAdvancingClockSource::AutoAdvancingClockSource(double advancePerReading, double start)
    : m_Advance(advancePerReading), m_Time(start)
{
}

double AutoAdvancingClockSource::Now()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    double now = m_Time;
    // Advances after the reading is taken: a start of 100 and an advance of 0.5 give 100, 100.5,
    // 101.
    m_Time += m_Advance;
    ++m_Readings;
    return now;
}

int64_t AutoAdvancingClockSource::GetCalendarSeconds()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Reads m_Time directly, since Now would lock m_Mutex a second time and also count and advance
    // a reading.
    return static_cast<int64_t>(std::floor(m_Time));
}

void AutoAdvancingClockSource::Wait(double seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Zero and negative waits are recorded too, though they do not move the time.
    m_Waits.push_back(seconds);
    if (seconds > 0.0)
        m_Time += seconds;
}

std::vector<double> AutoAdvancingClockSource::GetWaits()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Waits;
}

int AutoAdvancingClockSource::GetReadingCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Readings;
}

namespace
{
struct ClockState
{
    std::atomic<ClockSource*> source{nullptr};
    std::mutex startMutex;
    std::atomic<bool> started{false};
    std::atomic<double> start{0.0};
};

ClockState& GetClockState()
{
    static ClockState state;
    return state;
}
} // namespace

ClockSource& GetDefaultClockSource()
{
    static MonotonicClockSource source;
    return source;
}

void SetClockSource(ClockSource* source)
{
    ClockState& state = GetClockState();
    std::lock_guard<std::mutex> lock(state.startMutex);
    state.source.store(source, std::memory_order_release);
    // The next GetTimeSinceStartup takes a new start, as one read from the old source has no
    // relation to the new source's readings.
    state.started.store(false, std::memory_order_release);
}

ClockSource& GetClockSource()
{
    ClockSource* source = GetClockState().source.load(std::memory_order_acquire);
    return source ? *source : GetDefaultClockSource();
}

double GetTimeSinceStartup()
{
    ClockState& state = GetClockState();
    double now = GetClockSource().Now();
    if (!state.started.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock(state.startMutex);
        // Tested again because another thread may have set the start while this one waited for the
        // lock.
        if (!state.started.load(std::memory_order_relaxed))
        {
            state.start.store(now, std::memory_order_relaxed);
            state.started.store(true, std::memory_order_release);
        }
    }
    return now - state.start.load(std::memory_order_relaxed);
}

int64_t GetCalendarSeconds()
{
    return GetClockSource().GetCalendarSeconds();
}

void WaitForSeconds(double seconds)
{
    GetClockSource().Wait(seconds);
}

ScopedClockSource::ScopedClockSource(ClockSource& source)
    : m_Previous(GetClockState().source.load(std::memory_order_acquire))
{
    SetClockSource(&source);
}

ScopedClockSource::~ScopedClockSource()
{
    // Time since startup begins again at zero here too. Nested scopes must end in reverse order,
    // or the source of an ended scope would be put back.
    SetClockSource(m_Previous);
}
