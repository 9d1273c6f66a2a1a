/*
 * Turns the calls a frame makes on its subsystems into lines of text that a test can compare. Each
 * double holds a plain pointer to a list it does not own and appends one line per recorded call,
 * so lines from different doubles stand in the order the calls were made. While that pointer is
 * null the calls are dropped. The device and the managers write their own lines, while the nested
 * hook recorders all write through the object that holds them. Whoever sets the pointers must keep
 * the list alive for as long as calls can arrive.
 */
#pragma once
// Test doubles for the player loop: a graphics device that only records its
// frame calls (and can be made invalid), hooks of every kind that record
// their calls, and a game manager that records the physics and networking
// hooks of whatever slot it fills, and a component that logs the pause
// message. All record into one log when given one.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace player_loop_tests
{
typedef std::vector<std::string> Strings;

// Objects are created by these numbers, so each must differ from the ID of every other registered
// class.
constexpr int32_t kRecordingManagerClassID = 170;
constexpr int32_t kPauseProbeClassID = 171;

// Records the three frame calls and answers the rest of the interface with nothing: empty bodies,
// null, false or a default handle. GetDynamicVBO is the exception and throws.
class FrameRecordingGfxDevice final : public GfxDevice
{
public:
    Strings* log = nullptr;
    // Clearing this plays a lost device. The loop then skips its rendering steps, but still calls
    // BeginFrame and EndFrame.
    bool valid = true;

    void BeginFrame() override { Record("device BeginFrame"); }
    void EndFrame() override { Record("device EndFrame"); }
    void PresentFrame() override { Record("device PresentFrame"); }
    bool IsValidState() const override { return valid; }

    // Nothing below is used by a frame without cameras.
    void ResetCachedState() override {}
    void ForgetAppliedCombiners() override {}
    void Clear(uint32_t, const float*, float, int) override {}
    void SetRenderTargetFlipped(bool) override {}
    bool IsRenderTargetFlipped() const override { return false; }
    // The four creators return null, and the matching setters ignore their arguments, so a caller
    // may pass these nulls straight back.
    const DeviceBlendState* CreateBlendState(const GfxBlendState&) override { return nullptr; }
    const DeviceDepthState* CreateDepthState(const GfxDepthState&) override { return nullptr; }
    const DeviceStencilState* CreateStencilState(const GfxStencilState&) override { return nullptr; }
    const DeviceRasterState* CreateRasterState(const GfxRasterState&) override { return nullptr; }
    void SetBlendState(const DeviceBlendState*, float) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int) override {}
    void SetProjectionFlipsWinding(bool) override {}
    void SetWorldMatrix(const float*) override {}
    void SetViewMatrix(const float*) override {}
    void SetProjectionMatrix(const float*) override {}
    // Leaves the caller's array as it was; GetViewport and GetScissorRect do the same.
    void GetModelViewMatrix(float*) override {}
    const float* GetWorldMatrix() const override { return nullptr; }
    const float* GetViewMatrix() const override { return nullptr; }
    const float* GetProjectionMatrix() const override { return nullptr; }
    const float* GetApiProjectionMatrix() const override { return nullptr; }
    void SetNormalizationAndWinding(NormalizationMode, bool) override {}
    void SetFixedFunctionLighting(bool, bool, ColorMaterialMode) override {}
    void SetMaterial(const float*, const float*, const float*, const float*, float) override {}
    void SetColor(const float*) override {}
    void SetViewport(int, int, int, int) override {}
    void GetViewport(int*) const override {}
    void SetScissorRect(int, int, int, int) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    void GetScissorRect(int*) const override {}
    TextureCombiners* CreateTextureCombiners(int, const Prismal::TextureStage*, const Prismal::PropertySheet*, bool,
                                             bool) override
    {
        return nullptr;
    }
    // The reference is left unchanged, which suits the null that CreateTextureCombiners returns.
    void DeleteTextureCombiners(TextureCombiners*&) override {}
    void SetTextureCombiners(TextureCombiners*, const Prismal::PropertySheet*) override {}
    void SetTexture(int, TextureID, TextureDimension) override {}
    void SetTextureParams(TextureID, TextureDimension, TextureFilterMode, TextureWrapMode, int, bool) override {}
    void SetTextureBias(int, float) override {}
    void SetTextureTransform(int, TextureDimension, TexGenMode, bool, const float*) override {}
    void SetPrograms(const Prismal::SubProgram*, const Prismal::SubProgram*, const Prismal::PropertySheet*) override {}
    bool HasActiveProgram() const override { return false; }
    void OnGpuProgramDeleted(GpuProgram*) override {}
    void DisableLights(int) override {}
    void SetLight(int, const GfxLight&) override {}
    void SetAmbient(const float*) override {}
    void EnableFog(const GfxFogParams&) override {}
    void DisableFog() override {}
    VBO* CreateVBO() override { return nullptr; }
    void DeleteVBO(VBO*) override {}
    // A reference has no null to return, so an unexpected use shows up as an exception.
    DynamicVBO& GetDynamicVBO() override { throw std::logic_error("not used by the player loop"); }
    // Neither surface creator writes its int64_t reference, so the caller's number stays as it
    // was.
    RenderSurfaceHandle CreateColorSurface(TextureID, int, int, RenderTextureFormat, bool, bool, bool,
                                           int64_t&) override
    {
        return RenderSurfaceHandle();
    }
    RenderSurfaceHandle CreateDepthSurface(TextureID, int, int, DepthBufferFormat, bool, bool, int64_t&) override
    {
        return RenderSurfaceHandle();
    }
    void DestroySurface(RenderSurfaceHandle&, int64_t) override {}
    void SetRenderTargets(RenderSurfaceHandle, RenderSurfaceHandle, int) override {}
    RenderSurfaceHandle GetActiveColorSurface() const override { return RenderSurfaceHandle(); }
    RenderSurfaceHandle GetActiveDepthSurface() const override { return RenderSurfaceHandle(); }
    void UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int, int, TextureFormat, int, uint32_t,
                         int) override
    {
    }
    void UploadTextureSubData2D(TextureID, const uint8_t*, int, int, int, int, int, TextureFormat) override {}
    void UploadTextureCube(TextureID, const uint8_t*, int, int, TextureFormat, int, uint32_t) override {}
    void UploadTexture3D(TextureID, const uint8_t*, int, int, int, TextureFormat, int, uint32_t) override {}
    bool IsTexture(TextureID, TextureDimension) const override { return false; }
    void DeleteTexture(TextureID) override {}
    void FinishRendering() override {}
    void ImmediateVertex(float, float, float) override {}
    void ImmediateNormal(float, float, float) override {}
    void ImmediateColor(float, float, float, float) override {}
    void ImmediateTexCoordAll(float, float) override {}
    void ImmediateTexCoord(int, float, float) override {}
    void ImmediateBegin(GfxPrimitiveType) override {}
    void ImmediateEnd() override {}
    // Reports failure and leaves the pixel buffer unwritten, as does ReadFramebufferIntoImage with
    // its image.
    bool ReadPixels(int, int, int, int, uint8_t*) override { return false; }
    bool ReadFramebufferIntoImage(ImageReference&, int, int, int, int, int, int) override { return false; }
    void CopyFramebufferToSurface(RenderSurfaceHandle, RenderSurfaceHandle, int, int, int, int) override {}
    void PrepareForDraw(bool) override {}
    bool UnitUsesPositionTexGen(int) const override { return false; }
    bool UnitUsesNormalTexGen(int) const override { return false; }
    bool AnyUnitUsesPositionTexGen() const override { return false; }
    bool AnyUnitUsesNormalTexGen() const override { return false; }

private:
    // The text is copied into the list, so the pointer is needed only during the call.
    void Record(const char* what)
    {
        if (log)
            log->push_back(what);
    }
};

// A recorder of every hook kind, each writing "<subsystem> <hook>" to one log.
class RecordingFrameHooks : private NonCopyable
{
public:
    Strings* log = nullptr;
    // The size that the screen hooks report. With 320 by 480, a cursor at (320, 480) still counts
    // as inside and one at (321, 0) does not.
    int32_t screenWidth = 320;
    int32_t screenHeight = 480;
    // At 0 the frame-rate limit is worked out as if the rate were 60: a vSyncCount of 2 then gives
    // 30.
    int32_t refreshRate = 0;

    // The nested recorders hold references to this object. Those of a copy would still write
    // through the first one, hence the NonCopyable base.
    RecordingFrameHooks() = default;

    // Hands out the addresses of members, so this object must stay alive until Uninstall has run
    // or other hooks have taken their place. Each kind is set separately, so a test can replace a
    // single one afterwards.
    void Install()
    {
        SetFrameHooks<AudioFrameHooks>(&m_Audio);
        SetFrameHooks<AnimationFrameHooks>(&m_Animation);
        SetFrameHooks<RenderFrameHooks>(&m_Render);
        SetFrameHooks<MeshFrameHooks>(&m_Meshes);
        SetFrameHooks<GUIFrameHooks>(&m_GUI);
        SetFrameHooks<ScreenFrameHooks>(&m_Screen);
        SetFrameHooks<NativeMessageFrameHooks>(&m_NativeMessages);
        SetFrameHooks<ScriptingFrameHooks>(&m_Scripting);
        SetFrameHooks<PlayerShutdownHooks>(&m_Shutdown);
    }
    // Static, as it clears the slots whoever filled them, including a hook that a test put in
    // itself. A kind added to Install must be added here too, or its pointer would outlive the
    // recorder.
    static void Uninstall()
    {
        SetFrameHooks<AudioFrameHooks>(nullptr);
        SetFrameHooks<AnimationFrameHooks>(nullptr);
        SetFrameHooks<RenderFrameHooks>(nullptr);
        SetFrameHooks<MeshFrameHooks>(nullptr);
        SetFrameHooks<GUIFrameHooks>(nullptr);
        SetFrameHooks<ScreenFrameHooks>(nullptr);
        SetFrameHooks<NativeMessageFrameHooks>(nullptr);
        SetFrameHooks<ScriptingFrameHooks>(nullptr);
        SetFrameHooks<PlayerShutdownHooks>(nullptr);
    }

    // The nested recorders all write through here. The log pointer is read at each call, so it may
    // be set or changed after Install.
    void Record(const std::string& what)
    {
        if (log)
            log->push_back(what);
    }

private:
    // Spells the value as a word, where std::to_string(true) would give "1".
    static std::string Flag(bool value) { return value ? "true" : "false"; }

    // The pattern for the recorders below: a reference to the owner, and one line per hook. An
    // argument becomes part of the line, as in "audio SetPause true".
    struct Audio final : AudioFrameHooks
    {
        explicit Audio(RecordingFrameHooks& owner) : o(owner) {}
        void FixedUpdate() override { o.Record("audio FixedUpdate"); }
        void Update() override { o.Record("audio Update"); }
        void SetPause(bool pause) override { o.Record("audio SetPause " + Flag(pause)); }
        RecordingFrameHooks& o;
    };
    // The loop calls this hook in each fixed step and once more after the scripts' Update. The
    // lines are identical, so only their place in the log tells them apart.
    struct Animation final : AnimationFrameHooks
    {
        explicit Animation(RecordingFrameHooks& owner) : o(owner) {}
        void Update() override { o.Record("animation Update"); }
        RecordingFrameHooks& o;
    };
    struct Render final : RenderFrameHooks
    {
        explicit Render(RecordingFrameHooks& owner) : o(owner) {}
        // The number is an int16_t, while the frame-order test builds its expected line from an
        // int32_t count. The two texts agree only while that count is at most 32767.
        void ExpireVisibility(int16_t frame) override { o.Record("scene ExpireVisibility " + std::to_string(frame)); }
        void GarbageCollectRenderBuffers() override { o.Record("render buffers GarbageCollect"); }
        void RenderOffscreenCameras() override { o.Record("render RenderOffscreenCameras"); }
        void RenderCameras() override { o.Record("render RenderCameras"); }
        void ClearIntermediateRenderers() override { o.Record("scene ClearIntermediateRenderers"); }
        RecordingFrameHooks& o;
    };
    // The three lines start with different words, so a test can check that a lost device stops the
    // skinned mesh update but not the pending renderer updates.
    struct Meshes final : MeshFrameHooks
    {
        explicit Meshes(RecordingFrameHooks& owner) : o(owner) {}
        void UpdateAllParticleEmitters() override { o.Record("particles UpdateAllEmitters"); }
        void ProcessPendingRendererUpdates() override { o.Record("renderers ProcessPendingUpdates"); }
        void UpdateAllSkinnedMeshes() override { o.Record("skinned meshes UpdateAll"); }
        RecordingFrameHooks& o;
    };
    // The text mesh line does not start with "gui", so a search for that prefix finds the input
    // and repaint calls only.
    struct GUI final : GUIFrameHooks
    {
        explicit GUI(RecordingFrameHooks& owner) : o(owner) {}
        void GarbageCollectTextMeshes() override { o.Record("text meshes GarbageCollect"); }
        void ProcessInputEvents() override { o.Record("gui ProcessInputEvents"); }
        void Repaint() override { o.Record("gui Repaint"); }
        RecordingFrameHooks& o;
    };
    // The three getters answer from the owner's fields and record nothing. A test can therefore
    // change the size or rate between frames, and reading them leaves no trace in the log.
    struct Screen final : ScreenFrameHooks
    {
        explicit Screen(RecordingFrameHooks& owner) : o(owner) {}
        int32_t GetWidth() override { return o.screenWidth; }
        int32_t GetHeight() override { return o.screenHeight; }
        int32_t GetRefreshRate() override { return o.refreshRate; }
        void SetCursorInsideWindow(bool inside) override { o.Record("screen SetCursorInsideWindow " + Flag(inside)); }
        void SetAllowCursorLock(bool allow) override { o.Record("screen SetAllowCursorLock " + Flag(allow)); }
        void Update() override { o.Record("screen Update"); }
        RecordingFrameHooks& o;
    };
    // Expected after the skinned meshes and before the UpdateManager pass, and also in a frame
    // whose device is lost.
    struct NativeMessages final : NativeMessageFrameHooks
    {
        explicit NativeMessages(RecordingFrameHooks& owner) : o(owner) {}
        void DeliverNativeMessages() override { o.Record("native messages Deliver"); }
        RecordingFrameHooks& o;
    };
    // Writes the first line of a frame. Its count also shows whether a refused nested frame got as
    // far as releasing records.
    struct Scripting final : ScriptingFrameHooks
    {
        explicit Scripting(RecordingFrameHooks& owner) : o(owner) {}
        void ReleaseFinalizedRecords() override { o.Record("scripting ReleaseFinalizedRecords"); }
        RecordingFrameHooks& o;
    };
    // Only records and returns, so it does not end the process itself. The first flag in the line
    // is cleanupEverything and the second is forceQuit.
    struct Shutdown final : PlayerShutdownHooks
    {
        explicit Shutdown(RecordingFrameHooks& owner) : o(owner) {}
        void PlayerCleanup(bool cleanupEverything, bool forceQuit) override
        {
            o.Record("PlayerCleanup " + Flag(cleanupEverything) + " " + Flag(forceQuit));
        }
        RecordingFrameHooks& o;
    };

    // Passing *this here only binds a reference; no recorder uses its owner before a hook is
    // called, when the object is complete.
    Audio m_Audio{*this};
    Animation m_Animation{*this};
    Render m_Render{*this};
    Meshes m_Meshes{*this};
    GUI m_GUI{*this};
    Screen m_Screen{*this};
    NativeMessages m_NativeMessages{*this};
    Scripting m_Scripting{*this};
    Shutdown m_Shutdown{*this};
};

// A global manager recording the GameManager hooks called on it, as
// "<label> <hook>"; it stands in for the physics, networking and other managers.
class RecordingManager final : public GlobalGameManager
{
    VELTO_DECLARE_CLASS_WITH_ID(RecordingManager, GlobalGameManager, kRecordingManagerClassID, false)
public:
    RecordingManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode) {}

    // Tells the slots apart, since one class fills many of them: "physics FixedUpdate" and
    // "network NetworkUpdate" come from two objects of this type.
    std::string label;
    Strings* log = nullptr;

    // Only the hooks overridden here leave a line. A test that has to see another GameManager hook
    // needs an override for it.
    void SyncCharacterControllers() override { Record("SyncCharacterControllers"); }
    void ResetInterpolatedTransforms() override { Record("ResetInterpolatedTransforms"); }
    void UpdateSmoothedDeltaTime() override { Record("UpdateSmoothedDeltaTime"); }
    void FixedUpdate() override { Record("FixedUpdate"); }
    void Interpolate() override { Record("Interpolate"); }
    void SimulateImmediate() override { Record("SimulateImmediate"); }
    void NetworkUpdate() override { Record("NetworkUpdate"); }

private:
    void Record(const char* hook)
    {
        if (log)
            log->push_back(label + " " + hook);
    }
};

// Logs the "OnApplicationPause" messages its game object receives.
class PauseProbe final : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(PauseProbe, Velto::Component, kPauseProbeClassID, false)
public:
    PauseProbe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    // Passed to the class macro as a callback, it registers ApplicationPause as the handler for
    // kOnApplicationPause. Without that registration the message would not reach the probe.
    static void PostInitializeClass();
    // Takes the new state, so pausing logs "true" and resuming logs "false".
    void ApplicationPause(bool paused)
    {
        if (log)
            log->push_back(std::string("OnApplicationPause ") + (paused ? "true" : "false"));
    }

    // One pointer serves all probes, so it can be set before any probe exists, as SetUp does.
    static Strings* log;
};
} // namespace player_loop_tests
