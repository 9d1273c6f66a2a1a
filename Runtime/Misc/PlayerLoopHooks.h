#pragma once
// What the player loop asks of subsystems outside the player layer that keep
// no per-frame hook on GameManager: audio, animation, cameras and rendering,
// meshes and particles, the immediate-mode GUI, the screen manager, native
// plug-in messages, the scripting bridge and engine shutdown. Physics and
// networking are reached through the GameManager hooks of their manager slots
// instead.
//
// Until hooks are installed with SetFrameHooks the defaults below stand in,
// and they do nothing. A hook tied to a manager slot is only called while
// that slot holds a manager. Main thread only.
// Hooks one subsystem serves alone (audio, animation, GUI, the screen, native
// messages, scripting, shutdown) are installed by that subsystem.
// RenderFrameHooks and MeshFrameHooks are served by several subsystems, so
// each has exactly one implementation, in the top library
// (Runtime/Engine/EngineSeams.cpp), which forwards each method to the
// subsystem that serves it: a subsystem adds its forwarding line there and
// never installs a partial object of its own.

#include <cstdint>

// The audio manager (slot 3).
class AudioFrameHooks
{
public:
    virtual ~AudioFrameHooks() = default;
    // Once per fixed step, before the scripts' FixedUpdate.
    virtual void FixedUpdate() {}
    // Once per frame, after LateUpdate.
    virtual void Update() {}
    // Pauses or resumes every playing sound with the player.
    virtual void SetPause(bool) {}
};

// The animation manager (slot 8).
class AnimationFrameHooks
{
public:
    virtual ~AnimationFrameHooks() = default;
    // Called once per fixed step (animations that follow physics) and once per
    // frame after Update; the time manager tells which.
    virtual void Update() {}
};

// Cameras, the culling scene (slot 17), the render manager (slot 6) and the
// device's temporary render buffers.
class RenderFrameHooks
{
public:
    virtual ~RenderFrameHooks() = default;
    // The scene forgets visibility older than the frame (scene slot).
    virtual void ExpireVisibility(int16_t) {}
    // Temporary render textures no longer in use are released.
    virtual void GarbageCollectRenderBuffers() {}
    // Render-manager slot.
    virtual void RenderOffscreenCameras() {}
    virtual void RenderCameras() {}
    // Scene slot; after the end-of-frame calls.
    virtual void ClearIntermediateRenderers() {}
};

// Renderers, skinned meshes and legacy particles.
class MeshFrameHooks
{
public:
    virtual ~MeshFrameHooks() = default;
    virtual void UpdateAllParticleEmitters() {}
    virtual void ProcessPendingRendererUpdates() {}
    // Only while the graphics device is valid.
    virtual void UpdateAllSkinnedMeshes() {}
};

// The immediate-mode GUI.
class GUIFrameHooks
{
public:
    virtual ~GUIFrameHooks() = default;
    // Text meshes no longer in use are released.
    virtual void GarbageCollectTextMeshes() {}
    // Input events to the OnGUI behaviours, before Update.
    virtual void ProcessInputEvents() {}
    // The GUI's repaint, after the cameras.
    virtual void Repaint() {}
    // The GUI's global state: made at the end of engine initialisation,
    // released at clean-up after the class clean-ups.
    virtual void InitializeGUI() {}
    virtual void CleanupGUI() {}
};

// The screen manager.
class ScreenFrameHooks
{
public:
    virtual ~ScreenFrameHooks() = default;
    // The screen in pixels (0 while there is none).
    virtual int32_t GetWidth() { return 0; }
    virtual int32_t GetHeight() { return 0; }
    // Of the current resolution; 0 or less when the screen reports none.
    virtual int32_t GetRefreshRate() { return 0; }
    virtual void SetCursorInsideWindow(bool) {}
    virtual void SetAllowCursorLock(bool) {}
    // Applies a pending resolution or full-screen change at the end of the frame.
    virtual void Update() {}
};

// The native plug-in message queue.
class NativeMessageFrameHooks
{
public:
    virtual ~NativeMessageFrameHooks() = default;
    // Messages posted since the last frame reach their objects.
    virtual void DeliverNativeMessages() {}
};

// The scripting bridge.
class ScriptingFrameHooks
{
public:
    virtual ~ScriptingFrameHooks() = default;
    // First in every frame: native records that managed finalizers gave up
    // since the last frame are released.
    virtual void ReleaseFinalizedRecords() {}
};

// Engine shutdown.
class PlayerShutdownHooks
{
public:
    virtual ~PlayerShutdownHooks() = default;
    // "OnApplicationQuit", then everything torn down; with forceQuit a
    // script's cancel has no effect. The caller ends the process afterwards.
    virtual void PlayerCleanup(bool /*cleanupEverything*/, bool /*forceQuit*/) {}
};

namespace frame_hooks_detail
{
template <class Hooks>
Hooks& Defaults()
{
    static Hooks defaults;
    return defaults;
}
template <class Hooks>
Hooks*& Current()
{
    static Hooks* current = &Defaults<Hooks>();
    return current;
}
} // namespace frame_hooks_detail

// The installed hooks of one kind (the do-nothing defaults until one is installed).
template <class Hooks>
Hooks& GetFrameHooks()
{
    return *frame_hooks_detail::Current<Hooks>();
}

// Installs hooks (null: the defaults again). The caller keeps ownership.
template <class Hooks>
void SetFrameHooks(Hooks* hooks)
{
    frame_hooks_detail::Current<Hooks>() = hooks ? hooks : &frame_hooks_detail::Defaults<Hooks>();
}
