/*
 * Drives one engine frame, from showing the previous picture to ending the new one, and keeps the
 * pause state, target frame rate and frame counter around it. EngineFrame checks the player state,
 * calls PlayerLoop and then acts on a quit request. PlayerLoop fetches its main managers at the
 * top and reaches other subsystems through frame hooks. Time advances before the fixed steps,
 * these run before the per-frame script passes, and rendering follows both. The shared state is
 * plain file-level variables without locks, so it belongs to one thread.
 */
#include "Runtime/Misc/PlayerLoop.h"

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/NonCopyable.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int32_t kMaximumFrameRate = 1000;
constexpr int32_t kDefaultRefreshRate = 60;
// Below this the time scale counts as stopped: the physics pass of the frame
// runs without a time step.
constexpr float kStoppedTimeScale = 1e-6f;

// EngineFrame runs a frame only while this is kPlayerRunning; SetPlayerState stores whatever it is
// given, so other values than the enum's can appear here.
int32_t gPlayerState = kPlayerRunning;
bool gInsidePlayerLoop = false;
// The first frame has no previous frame to present.
bool gFirstFrame = true;
int32_t gTargetFrameRate = -1;
// Raised near the end of PlayerLoop, so code running inside the first frame still reads 0.
int32_t gGlobalFrameCount = 0;

GfxDevice* GetDeviceIfAny()
{
    return IsGfxDevice() ? &GetGfxDevice() : nullptr;
}

// With no device there is nothing to draw to, which the frame treats like a lost one.
bool IsDeviceValid(const GfxDevice* device)
{
    return device && device->IsValidState();
}

void RunDelayedCalls(int32_t mask)
{
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->Update(mask);
}

bool HasManager(int32_t slot)
{
    return GetManagerOrNull(slot) != nullptr;
}

void UpdateCursorInsideWindow(const InputManager& input)
{
    ScreenFrameHooks& screen = GetFrameHooks<ScreenFrameHooks>();
    const Vector2f& position = input.GetMousePosition();
    const float width = static_cast<float>(screen.GetWidth());
    const float height = static_cast<float>(screen.GetHeight());
    // The borders count as inside: at a width of 960, x = 960 passes and 960.5 does not.
    const bool inside = position.x >= 0.0f && position.x <= width && position.y >= 0.0f && position.y <= height;
    screen.SetCursorInsideWindow(inside);
}

// Shared by the fixed steps and the per-frame pass: a frame with three fixed steps calls it four
// times.
void UpdateAnimations()
{
    if (HasManager(kAnimationManager))
        GetFrameHooks<AnimationFrameHooks>().Update();
}

// Repeats until StepFixedTime returns false, so a frame can have no step at all or several.
void RunFixedSteps(TimeManager* time, GameManager* physics)
{
    if (!time)
        return;
    bool firstStep = true;
    while (time->StepFixedTime())
    {
        // Counterpart of the Interpolate call PlayerLoop makes after the steps. Once per frame is
        // enough, since this loop does not interpolate between steps.
        if (firstStep && physics)
            physics->ResetInterpolatedTransforms();
        firstStep = false;
        if (HasManager(kAudioManager))
            GetFrameHooks<AudioFrameHooks>().FixedUpdate();
        // Scripts and animation come before the physics step, so it works on what they changed;
        // the delayed calls after it see its result.
        FixedBehaviourManager::Get().RunCalls();
        UpdateAnimations();
        if (physics)
            physics->FixedUpdate();
        RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    }
}

void RenderFrame(GfxDevice* device)
{
    // Leaving here also skips the GUI repaint and the end-of-frame delayed calls, not just the
    // cameras.
    LogReturnIf(!IsDeviceValid(device), "Skipped rendering frame because GfxDevice is in invalid state (device lost)");
    RenderFrameHooks& render = GetFrameHooks<RenderFrameHooks>();
    if (HasManager(kRenderManager))
    {
        render.RenderOffscreenCameras();
        render.RenderCameras();
    }
    GetFrameHooks<GUIFrameHooks>().Repaint();
    RunDelayedCalls(DelayedCallManager::kEndOfFrame);
    if (HasManager(kScene))
        render.ClearIntermediateRenderers();
}

// Clears the re-entry guard however the frame is left.
struct PlayerLoopGuard : private NonCopyable
{
    PlayerLoopGuard() { gInsidePlayerLoop = true; }
    ~PlayerLoopGuard() { gInsidePlayerLoop = false; }
};
} // namespace

// The input, time, physics and device pointers may each be null; steps that need a missing one are
// skipped and the rest of the frame still runs.
void PlayerLoop()
{
    // Must stay ahead of the guard. If a refused nested call built one, its destructor would clear
    // the flag while the outer frame is still running.
    ErrorReturnIf(gInsidePlayerLoop, "PlayerLoop called recursively!");
    PlayerLoopGuard guard;

    // Records the finalizer thread gave up are freed before anything of the frame can reach them.
    GetFrameHooks<ScriptingFrameHooks>().ReleaseFinalizedRecords();

    InputManager* input = GetInputManager();
    TimeManager* time = GetTimeManager();
    GameManager* physics = GetManagerOrNull(kPhysicsManager);
    GfxDevice* device = GetDeviceIfAny();
    RenderFrameHooks& render = GetFrameHooks<RenderFrameHooks>();
    MeshFrameHooks& meshes = GetFrameHooks<MeshFrameHooks>();
    GUIFrameHooks& gui = GetFrameHooks<GUIFrameHooks>();

    if (input)
        UpdateCursorInsideWindow(*input);

    // The frame drawn by the previous loop is shown now.
    if (!gFirstFrame && device)
    {
        device->PresentFrame();
        device->GetFrameStats().ResetFrameStats();
    }
    gFirstFrame = false;

    // EndFrame tests the same pointer further down, so the two calls stay paired even when
    // RenderFrame draws nothing.
    if (device)
        device->BeginFrame();

    if (time)
    {
        time->WaitForTargetFrameRate(GetTargetFrameRateLimit());
        time->Update();
    }
    UpdateWebStreams();
    GetPreloadManager().UpdatePreloading();

    if (time)
    {
        // The hook gets the count from before the increase, cut to 16 bits: 65536 would arrive as
        // 0.
        if (HasManager(kScene))
            render.ExpireVisibility(static_cast<int16_t>(time->GetCullingFrameCount()));
        time->IncreaseCullingFrameCount();
    }
    render.GarbageCollectRenderBuffers();
    gui.GarbageCollectTextMeshes();

    if (input)
        input->ProcessInput();

    RunDelayedCalls(DelayedCallManager::kRunStartupFrame);

    // The absolute value keeps a negative scale such as -0.5 from counting as stopped; 0 does
    // count.
    if (physics && time && std::fabs(time->GetTimeScale()) < kStoppedTimeScale)
        physics->SimulateImmediate();

    RunFixedSteps(time, physics);
    if (physics)
        physics->Interpolate();

    // Sampled before GUI events and scripts run. The end of the frame compares against it, so only
    // a change from false to true resets the input.
    const bool textFieldInputBefore = input && input->GetTextFieldInput();

    gui.ProcessInputEvents();
    BehaviourManager::Get().RunCalls();
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    UpdateAnimations();
    if (physics)
        physics->SyncCharacterControllers();
    if (GameManager* network = GetManagerOrNull(kNetworkManager))
        network->NetworkUpdate();
    if (GameManager* masterServer = GetManagerOrNull(kMasterServerInterface))
        masterServer->NetworkUpdate();
    LateBehaviourManager::Get().RunCalls();
    // Second run with the same mask, so calls the late pass scheduled get a chance within this
    // frame.
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    if (HasManager(kAudioManager))
        GetFrameHooks<AudioFrameHooks>().Update();
    meshes.UpdateAllParticleEmitters();
    if (physics && IsDeviceValid(device))
        physics->UpdateSmoothedDeltaTime();
    meshes.ProcessPendingRendererUpdates();
    if (IsDeviceValid(device))
        meshes.UpdateAllSkinnedMeshes();
    GetFrameHooks<NativeMessageFrameHooks>().DeliverNativeMessages();
    UpdateManager::Get().RunCalls();

    RenderFrame(device);

    if (device)
        device->EndFrame();
    GetFrameHooks<ScreenFrameHooks>().Update();
    if (input)
        input->InputEndFrame();
    ++gGlobalFrameCount;

    // A text field that took the keyboard during this frame starts from clean input.
    if (input && input->GetTextFieldInput() && !textFieldInputBefore)
        input->ResetInput();

    // Comes last so that temporary blocks taken during the frame outlive every step above,
    // rendering included.
    GetFrameTempBlockList().Release(false);
}

void EngineFrame()
{
    // Returning here also leaves a quit request unread until the player runs again.
    if (gPlayerState != kPlayerRunning)
        return;
    PlayerLoop();
    const InputManager* input = GetInputManager();
    if (input && input->GetShouldQuit())
    {
        // Read before the cleanup shuts the runtime down.
        const int status = GetManagedRuntimeHooks().GetExitCode();
        GetFrameHooks<PlayerShutdownHooks>().PlayerCleanup(true, true);
        // Does not return and does not unwind the stack; PlayerLoop has already returned, so its
        // guard is gone by now.
        std::exit(status);
    }
}

int32_t GetTargetFrameRateLimit()
{
    int32_t frameRate = gTargetFrameRate;
    if (const QualitySettings* quality = GetQualitySettingsIfLoaded())
    {
        const int32_t vSyncCount = quality->GetCurrent().vSyncCount;
        if (vSyncCount > 0)
        {
            int32_t refreshRate = GetFrameHooks<ScreenFrameHooks>().GetRefreshRate();
            if (refreshRate <= 0)
                refreshRate = kDefaultRefreshRate;
            // A positive vSyncCount overrides the target frame rate. At 60 Hz a count of 2 gives
            // 30; the division drops fractions, so 75 Hz gives 37.
            frameRate = refreshRate / vSyncCount;
        }
    }
    // The default of -1 and a request for 5000 both end up as 1000.
    if (frameRate < 0 || frameRate > kMaximumFrameRate)
        frameRate = kMaximumFrameRate;
    return frameRate;
}

int32_t GetTargetFrameRate()
{
    return gTargetFrameRate;
}

void SetTargetFrameRate(int32_t frameRate)
{
    gTargetFrameRate = frameRate;
}

int32_t GetPlayerState()
{
    return gPlayerState;
}

void SetPlayerState(int32_t state)
{
    gPlayerState = state;
}

void SetPlayerPause(int32_t state)
{
    if (state == gPlayerState)
        return;
    if (!GetBuildSettingsOrNull())
        return;
    if (HasManager(kAudioManager))
        GetFrameHooks<AudioFrameHooks>().SetPause(state != kPlayerRunning);
    // The paused interval is not game time: the next frame takes the first-frame step.
    if (TimeManager* time = GetTimeManager())
        time->MarkFirstFrame();

    // Nothing is undone here on resume; the next PlayerLoop works out the inside flag again from
    // the mouse position.
    if (state != kPlayerRunning)
    {
        ScreenFrameHooks& screen = GetFrameHooks<ScreenFrameHooks>();
        screen.SetCursorInsideWindow(false);
        screen.SetAllowCursorLock(false);
    }
    // Stored before the message goes out, so handlers read the new state, and a handler asking for
    // that same state again returns at the first check instead of recursing.
    gPlayerState = state;
    MessageData paused = MessageData::FromBool(state != kPlayerRunning);
    SendMessageToAllGameObjects(kOnApplicationPause, paused);
}

void PausePlayer(bool pause)
{
    SetPlayerPause(pause ? kPlayerPaused : kPlayerRunning);
    // Runs even when the state did not change, and after the OnApplicationPause handlers, so
    // preferences they set are saved too.
    PlayerPrefs::Save();
}

bool GetRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    return settings && settings->runInBackground;
}

void SetRunInBackground(bool run)
{
    PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    // An unchanged value ends here, so passing true again does not resume a player paused in the
    // meantime. Passing false never changes the player state.
    if (!settings || settings->runInBackground == run)
        return;
    settings->runInBackground = run;
    if (run)
        SetPlayerPause(kPlayerRunning);
}

int32_t GetGlobalFrameCount()
{
    return gGlobalFrameCount;
}
