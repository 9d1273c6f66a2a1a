#pragma once
// Game time: the per-frame delta with its clamps, scaling and smoothing, the
// fixed-step clock the player loop's fixed-step loop runs on, the real time
// seen by scripts, the frame counters, and the wait for the target frame rate.
//
// Three time records: the dynamic one (the frame clock), the fixed one (the
// fixed-step clock) and the active one, which every reader sees: a copy of the
// fixed record inside a fixed step, of the dynamic record otherwise.
//
// Each frame the player loop calls WaitForTargetFrameRate, Update, and then
// StepFixedTime as the condition of its fixed-step loop. Real time comes from
// the engine clock (GetTimeSinceStartup), so a stepped or test clock drives it.
// Stored in "mainData" with three settings. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>

// 1 / x when x > 0.00001, else 1.
float SafeReciprocal(float x);

class TimeManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(TimeManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(TimeManager)
public:
    struct TimeHolder
    {
        double curFrameTime = 0.0;
        double lastFrameTime = 0.0;
        float deltaTime = 0.0f;
        float smoothDeltaTime = 0.0f;
        float frameRate = 0.0f;
    };

    // Default settings (fixed timestep 0.02, time scale 1, maximum timestep
    // 1/3), then ResetTime.
    TimeManager(BaseAllocator* allocator, int32_t mode);

    // The fixed record's smoothed delta and rate follow the stored timestep.
    void AfterLoad(int32_t mode) override;
    // Clamps the fixed timestep to 0.0001..10 and keeps the maximum allowed
    // timestep at least as large as it.
    void RepairAfterLoad() override;

    // Game time back to 0 now; the next update changes nothing, the one after
    // advances by 0.02 s times the time scale, and the next fixed step runs at 0.
    void ResetTime();
    // Once per frame: advances game time from real time, clamped and scaled.
    void Update();
    // The fixed-step loop's condition: true while another fixed step fits into
    // the frame's time (always once right after a reset); readers then see the
    // fixed clock. False ends the loop and restores the frame clock.
    bool StepFixedTime();
    // Sets the frame clock's time; game time follows real time from here.
    void SetTime(double time);
    // Stores scales below 100 (zero and negative ones included); refuses the rest with a message.
    void SetTimeScale(float scale);
    // Makes the next update advance by 0.02 s times the time scale (after a pause).
    void MarkFirstFrame() { m_FirstFrameAfterReset = true; }
    // Waits until 1/fps - 0.0001 s after the previous frame's reference; fps <= 0 does not wait.
    void WaitForTargetFrameRate(int32_t fps);

    // ---- What readers see (the active record)

    double GetCurTime() const { return m_ActiveTime.curFrameTime; }
    double GetLastTime() const { return m_ActiveTime.lastFrameTime; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    float GetFrameRate() const { return m_ActiveTime.frameRate; }
    // Seconds of real time since the last reset.
    double GetRealtimeSinceStartup() const;

    // The fixed-step clock's current time, whatever is active.
    double GetFixedTime() const { return m_FixedTime.curFrameTime; }
    // The frame clock's current time, whatever is active.
    double GetDynamicTime() const { return m_DynamicTime.curFrameTime; }
    const TimeHolder& GetActiveTimeRecord() const { return m_ActiveTime; }

    // ---- Settings

    float GetFixedDeltaTime() const { return m_FixedTime.deltaTime; }
    // Stores the fixed timestep as read from data (RepairAfterLoad clamps it).
    void SetFixedDeltaTime(float fixedDeltaTime);
    float GetMaximumTimestep() const { return m_MaximumTimestep; }
    void SetMaximumTimestep(float maximumTimestep) { m_MaximumTimestep = maximumTimestep; }
    float GetTimeScale() const { return m_TimeScale; }

    // ---- Counters and flags

    // Updates since the last reset.
    int32_t GetFrameCount() const { return m_FrameCount; }
    // Also counted per update; text-mesh caches stamp their last use with it.
    int32_t GetCacheFrameCount() const { return m_CacheFrameCount; }
    // Counted by the player loop and handed to the culling scene.
    int32_t GetCullingFrameCount() const { return m_CullingFrameCount; }
    void IncreaseCullingFrameCount() { ++m_CullingFrameCount; }
    // Between a successful fixed step and the end of the fixed-step loop.
    bool IsUsingFixedTimeStep() const { return m_InFixedStep; }
    // Real time of the last frame-rate wait.
    double GetFrameRateReference() const { return m_FrameRateReference; }

private:
    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;
    bool m_SkipNextUpdate = true;
    bool m_FirstFrameAfterReset = true;
    bool m_FirstFixedStepAfterReset = true;
    int32_t m_FrameCount = 0;
    int32_t m_CacheFrameCount = 0;
    int32_t m_CullingFrameCount = 0;
    double m_ZeroTime = 0.0;
    double m_RealZeroTime = 0.0;
    bool m_InFixedStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = 1.0f / 3.0f;
    double m_FrameRateReference = 0.0;
};

// The manager in slot 7, or null while the slot is empty.
TimeManager* GetTimeManager();

// GetTimeManager()'s frame count, 0 without a time manager, read without a
// call: the GUI text cache stamps every lookup with it. The slot array lives
// until exit, so its address is taken once.
[[gnu::always_inline]] inline int32_t GetFrameCountOrZero()
{
    static const ManagerTable::SlotArray& slots = ManagerTable::Slots();
    const GameManager* manager = slots[kTimeManager];
    return manager && Object::IsDerivedFrom(manager, TimeManager::kClassID)
               ? static_cast<const TimeManager*>(manager)->GetFrameCount()
               : 0;
}
