/*
 * Gathers per-frame draw and state counters and times draws against a clock that can be stopped,
 * its total outliving the per-frame reset.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include "Runtime/Utilities/Clock.h"

void GfxDeviceStats::ResetFrameStats()
{
    m_State = StateStats();
    m_Redundant = RedundantStats();
    m_Draw = DrawStats();
}

int64_t GfxDeviceStats::GetTicks()
{
    return int64_t(GetTimeSinceStartup() * 1e9);
}

void GfxDeviceStats::SetTimerRunning(bool running)
{
    // A repeated start would move m_TimerStart and lose the time run so far; a repeated stop would
    // add the same span twice.
    if (running == m_TimerRunning)
        return;
    if (running)
        m_TimerStart = GetTicks();
    else
        m_TimerTotal += GetTicks() - m_TimerStart;
    m_TimerRunning = running;
}

void GfxDeviceStats::AddDrawCall(int64_t primitives, int64_t vertices, int64_t apiPrimitives, int64_t startTicks)
{
    ++m_Draw.calls;
    m_Draw.primitives += primitives;
    m_Draw.vertices += vertices;
    m_Draw.apiPrimitives += apiPrimitives;
    // A start of 0 means the draw began while the clock was stopped.
    if (m_TimerRunning && startTicks > 0)
        m_Draw.drawTicks += GetTicks() - startTicks;
}
