// Bodies of VeltoEngine.Time: readers of the time manager. Time and delta come
// from its active record, so a script in FixedUpdate sees the fixed clock and
// the fixed step, and one in Update the frame's.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Input/TimeManager.h"

extern "C" float Time_CUSTOM_get_time()
{
    const TimeManager* time = GetTimeManager();
    return time ? static_cast<float>(time->GetActiveTimeRecord().curFrameTime) : 0.0f;
}

extern "C" float Time_CUSTOM_get_deltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetActiveTimeRecord().deltaTime : 0.0f;
}

extern "C" float Time_CUSTOM_get_fixedDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFixedDeltaTime() : 0.0f;
}

extern "C" float Time_CUSTOM_get_timeScale()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeScale() : 0.0f;
}

// The time manager refuses 100 and above with its own message.
extern "C" void Time_CUSTOM_set_timeScale(float value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetTimeScale(value);
}

extern "C" int32_t Time_CUSTOM_get_frameCount()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFrameCount() : 0;
}

extern "C" float Time_CUSTOM_get_realtimeSinceStartup()
{
    const TimeManager* time = GetTimeManager();
    return time ? static_cast<float>(time->GetRealtimeSinceStartup()) : 0.0f;
}
