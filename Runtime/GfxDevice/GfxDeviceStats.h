#pragma once
// Per-frame statistics of the graphics device.

#include <cstdint>

class GfxDeviceStats
{
public:
    // API state that was changed.
    struct StateStats
    {
        int renderState = 0; // every state change, texture binds included
        int textureBinds = 0;
        int programs = 0;
        int renderTargetSwitches = 0;
        int vboUploads = 0;
        int64_t vboUploadBytes = 0;
        int ibUploads = 0;
        int64_t ibUploadBytes = 0;
    };
    // Changes skipped because the value was already applied.
    struct RedundantStats
    {
        int renderState = 0; // every skipped change, texture binds included
        int textureBinds = 0;
        int programs = 0;
    };
    struct DrawStats
    {
        int calls = 0;
        int64_t primitives = 0; // as the caller counts them
        int64_t vertices = 0;
        int64_t apiPrimitives = 0; // as the API draws them
        int64_t drawTicks = 0;
        int batchedCalls = 0;
        int batchedObjects = 0;
        int64_t batchTicks = 0;
        int64_t clearTicks = 0;
    };

    // Clears the three per-frame blocks together (the render-surface total
    // and the statistics clock stay).
    void ResetFrameStats();

    // Starts (records the start time) or stops (adds the elapsed time to the
    // total) the statistics clock. Draws are timed only while it runs.
    void SetTimerRunning(bool running);
    bool IsTimerRunning() const { return m_TimerRunning; }
    int64_t GetTimerTotalTicks() const { return m_TimerTotal; }

    // Ticks of the statistics clock: nanoseconds of the engine's clock.
    static int64_t GetTicks();
    // A start time for a draw: the current ticks while the clock runs, else 0.
    int64_t BeginDrawTiming() const { return m_TimerRunning ? GetTicks() : 0; }

    // A draw whose API primitive count is known (index count / 3 for lists,
    // index count - 2 for strips).
    void AddDrawCall(int64_t primitives, int64_t vertices, int64_t apiPrimitives, int64_t startTicks);
    // A draw that knows no API count (immediate mode, the dynamic buffer): the
    // caller's count goes to both.
    void AddDrawCall(int64_t primitives, int64_t vertices, int64_t startTicks)
    {
        AddDrawCall(primitives, vertices, primitives, startTicks);
    }

    void AddStateChange() { ++m_State.renderState; }
    void AddRedundantStateChange() { ++m_Redundant.renderState; }
    void AddTextureBind()
    {
        ++m_State.renderState;
        ++m_State.textureBinds;
    }
    void AddRedundantTextureBind()
    {
        ++m_Redundant.renderState;
        ++m_Redundant.textureBinds;
    }
    void AddProgramChange()
    {
        ++m_State.renderState;
        ++m_State.programs;
    }
    void AddRedundantProgramChange()
    {
        ++m_Redundant.renderState;
        ++m_Redundant.programs;
    }
    void AddRenderTargetSwitch() { ++m_State.renderTargetSwitches; }
    void AddVBOUpload(int64_t bytes)
    {
        ++m_State.vboUploads;
        m_State.vboUploadBytes += bytes;
    }
    void AddIBUpload(int64_t bytes)
    {
        ++m_State.ibUploads;
        m_State.ibUploadBytes += bytes;
    }
    void AddBatch(int objects, int64_t ticks)
    {
        ++m_Draw.batchedCalls;
        m_Draw.batchedObjects += objects;
        m_Draw.batchTicks += ticks;
    }
    void AddClearTime(int64_t ticks) { m_Draw.clearTicks += ticks; }

    // Bytes of all render surfaces: added when one is created, subtracted
    // when it is destroyed.
    void ChangeRenderSurfaceBytes(int64_t delta) { m_RenderSurfaceBytes += delta; }
    int64_t GetRenderSurfaceBytes() const { return m_RenderSurfaceBytes; }

    const StateStats& GetStateChanges() const { return m_State; }
    const RedundantStats& GetRedundantStateChanges() const { return m_Redundant; }
    const DrawStats& GetDrawStats() const { return m_Draw; }

private:
    StateStats m_State;
    RedundantStats m_Redundant;
    DrawStats m_Draw;
    int64_t m_RenderSurfaceBytes = 0;
    bool m_TimerRunning = false;
    int64_t m_TimerStart = 0;
    int64_t m_TimerTotal = 0;
};
