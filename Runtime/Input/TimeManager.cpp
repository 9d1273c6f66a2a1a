#include "Runtime/Input/TimeManager.h"

#include "Runtime/BaseClasses/DelayedCallClock.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS(TimeManager)
VELTO_IMPLEMENT_TRANSFER(TimeManager)

namespace
{
constexpr float kDefaultFixedTimestep = 0.02f;
// The step of the first frame after a reset or a pause.
constexpr double kFirstFrameStep = 0.02;
constexpr double kMinimumStep = 0.00001;
constexpr float kMinimumFixedTimestep = 0.0001f;
constexpr float kMaximumFixedTimestep = 10.0f;
constexpr float kMaximumTimeScale = 100.0f;
// Subtracted from the frame time of the frame-rate wait.
constexpr double kFrameTimeSlack = 0.0001;
// The frame-rate wait checks that the clock still moves after this many readings.
constexpr int kStallCheckReadings = 1000;
constexpr TransferMetaFlags kTimeSettingFlags = 0x800;

void UpdateSmoothDelta(TimeManager::TimeHolder& time)
{
    if (time.smoothDeltaTime == 0.0f)
        time.smoothDeltaTime = time.deltaTime;
    else
        time.smoothDeltaTime = 0.2f * time.deltaTime + 0.8f * time.smoothDeltaTime;
}

// The delayed calls run on the time manager in the manager table, not on the
// newest one: the data builder and file loading make others while the player
// runs. With the slot empty it reads 0, as the queue's default does, so it
// stays installed once set and needs no removal when a manager goes.
class TimeManagerDelayedCallClock final : public DelayedCallClock
{
public:
    double GetCurTime() override
    {
        const TimeManager* time = GetTimeManager();
        return time ? time->GetCurTime() : 0.0;
    }
    int32_t GetFrameCount() override
    {
        const TimeManager* time = GetTimeManager();
        return time ? time->GetFrameCount() : 0;
    }
};
TimeManagerDelayedCallClock gDelayedCallClock;
} // namespace

float SafeReciprocal(float x)
{
    return x > 0.00001f ? 1.0f / x : 1.0f;
}

template <class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_FixedTime.deltaTime, "Fixed Timestep", kTimeSettingFlags);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kTimeSettingFlags);
    transfer.Transfer(m_TimeScale, "m_TimeScale", kTimeSettingFlags);
}

TimeManager::TimeManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    m_FixedTime.deltaTime = kDefaultFixedTimestep;
    m_FixedTime.smoothDeltaTime = kDefaultFixedTimestep;
    ResetTime();
    SetDelayedCallClock(&gDelayedCallClock);
}

void TimeManager::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
    m_FixedTime.frameRate = 1.0f / m_FixedTime.deltaTime;
}

void TimeManager::RepairAfterLoad()
{
    GlobalGameManager::RepairAfterLoad();
    // Written so that a stored value that is not a number ends up in range too.
    float& fixed = m_FixedTime.deltaTime;
    if (!(fixed >= kMinimumFixedTimestep))
        fixed = kMinimumFixedTimestep;
    if (fixed > kMaximumFixedTimestep)
        fixed = kMaximumFixedTimestep;
    if (!(m_MaximumTimestep >= fixed))
        m_MaximumTimestep = fixed;
}

void TimeManager::SetFixedDeltaTime(float fixedDeltaTime)
{
    m_FixedTime.deltaTime = fixedDeltaTime;
    m_FixedTime.smoothDeltaTime = fixedDeltaTime;
    m_FixedTime.frameRate = 1.0f / fixedDeltaTime;
}

void TimeManager::ResetTime()
{
    m_FixedTime.curFrameTime = 0.0;
    m_FixedTime.lastFrameTime = 0.0;
    m_DynamicTime.curFrameTime = 0.0;
    m_DynamicTime.lastFrameTime = 0.0;
    m_FrameCount = 0;
    m_CacheFrameCount = 0;
    m_FixedTime.frameRate = 1.0f / m_FixedTime.deltaTime;

    m_DynamicTime.deltaTime = static_cast<float>(kFirstFrameStep);
    m_DynamicTime.frameRate = 50.0f;
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_ActiveTime = m_DynamicTime;

    m_SkipNextUpdate = true;
    m_FirstFrameAfterReset = true;
    m_FirstFixedStepAfterReset = true;

    const double now = GetTimeSinceStartup();
    m_ZeroTime = now;
    m_RealZeroTime = now;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_CacheFrameCount;
    if (m_SkipNextUpdate)
    {
        m_SkipNextUpdate = false;
        return;
    }
    if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        SetTime(m_DynamicTime.curFrameTime + kFirstFrameStep * m_TimeScale);
        return;
    }

    const double elapsed = GetTimeSinceStartup() - m_ZeroTime;
    const double diff = elapsed - m_DynamicTime.curFrameTime;
    if (diff > m_MaximumTimestep)
    {
        // A hitch: game time advances by the maximum, the rest is dropped.
        SetTime(m_DynamicTime.curFrameTime + m_MaximumTimestep * m_TimeScale);
    }
    else if (diff < kMinimumStep)
    {
        SetTime(m_DynamicTime.curFrameTime + kMinimumStep);
    }
    else if (std::fabs(m_TimeScale - 1.0f) <= 1e-6f)
    {
        // Unscaled: game time is real time since the zero time.
        m_DynamicTime.lastFrameTime = m_DynamicTime.curFrameTime;
        m_DynamicTime.curFrameTime = elapsed;
        m_DynamicTime.deltaTime = static_cast<float>(diff);
        m_DynamicTime.frameRate = SafeReciprocal(m_DynamicTime.deltaTime);
        UpdateSmoothDelta(m_DynamicTime);
        m_ActiveTime = m_DynamicTime;
    }
    else
    {
        SetTime(m_DynamicTime.curFrameTime + diff * m_TimeScale);
    }
}

void TimeManager::SetTime(double time)
{
    m_DynamicTime.lastFrameTime = m_DynamicTime.curFrameTime;
    m_DynamicTime.curFrameTime = time;
    m_DynamicTime.deltaTime = static_cast<float>(time - m_DynamicTime.lastFrameTime);
    if (time == 0.0)
        m_DynamicTime.deltaTime = static_cast<float>(kFirstFrameStep);
    m_DynamicTime.frameRate = SafeReciprocal(m_DynamicTime.deltaTime);
    UpdateSmoothDelta(m_DynamicTime);
    m_ActiveTime = m_DynamicTime;
    // Game time follows real time from here; clamped or scaled-away time is dropped.
    m_ZeroTime = GetTimeSinceStartup() - time;
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.curFrameTime + m_FixedTime.deltaTime;
    if (next <= m_DynamicTime.curFrameTime || m_FirstFixedStepAfterReset)
    {
        m_FixedTime.lastFrameTime = m_FixedTime.curFrameTime;
        if (!m_FirstFixedStepAfterReset)
            m_FixedTime.curFrameTime = next;
        m_FirstFixedStepAfterReset = false;
        m_ActiveTime = m_FixedTime;
        m_InFixedStep = true;
        return true;
    }
    m_InFixedStep = false;
    m_ActiveTime = m_DynamicTime;
    return false;
}

void TimeManager::SetTimeScale(float scale)
{
    if (scale < kMaximumTimeScale)
    {
        m_TimeScale = scale;
        return;
    }
    ErrorString("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
}

double TimeManager::GetRealtimeSinceStartup() const
{
    return GetTimeSinceStartup() - m_RealZeroTime;
}

void TimeManager::WaitForTargetFrameRate(int32_t fps)
{
    const double now = GetTimeSinceStartup();
    if (fps <= 0)
    {
        m_FrameRateReference = now;
        return;
    }
    const double frameTime = 1.0 / fps - kFrameTimeSlack;
    const double elapsed = now - m_FrameRateReference;
    if (frameTime <= elapsed)
    {
        // Late or on time: no wait, and the cadence starts again from now.
        m_FrameRateReference = now;
        return;
    }

    // Sleep for the bulk, then poll the remainder.
    WaitForSeconds(frameTime - elapsed);
    double lastCheck = now;
    int readings = 0;
    for (;;)
    {
        const double clock = GetTimeSinceStartup();
        if (frameTime <= clock - m_FrameRateReference)
            break;
        if (++readings == kStallCheckReadings)
        {
            readings = 0;
            // A clock that stands still would keep us here for ever.
            if (clock == lastCheck)
                break;
            lastCheck = clock;
        }
    }
    // Exact frame times keep the cadence from drifting while the loop keeps up.
    m_FrameRateReference += frameTime;
}

TimeManager* GetTimeManager()
{
    return GetManagerOfClassOrNull<TimeManager>(kTimeManager);
}
