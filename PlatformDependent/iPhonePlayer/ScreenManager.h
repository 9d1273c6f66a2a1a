#pragma once
// The single screen object: the screen's size in pixels, the interface
// orientation with the orientation scripts ask for and the autorotation
// permissions, resolution requests that wait for the end of the frame, and
// the cursor and sleep-timeout properties. On this platform it is a
// ScreenManagerIPhone, made by engine initialisation and installed as the
// player loop's screen hooks. The app shell sets the size from its render
// surface and turns the view when the requested orientation differs; touch
// input flips y with the height. Main thread only.

#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <vector>

// Interface orientations (1..4 are the system's own numbers).
enum ScreenOrientation : int32_t
{
    kOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5,
};

// Bits of the autorotation permission mask, for orientations 1..4.
enum : int32_t
{
    kAllowPortrait = 1,
    kAllowPortraitUpsideDown = 2,
    kAllowLandscapeLeft = 4,
    kAllowLandscapeRight = 8,
};

// A screen mode as scripts see it.
struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// What the screen asks of the render manager when the size changes, and what
// screenshots capture. The render manager installs the real one; until then
// nothing is told and there is no display rectangle.
class RenderWindowHooks
{
public:
    virtual ~RenderWindowHooks() = default;
    // displayRect null: the display is the window.
    virtual void SetWindowRect(const Rectf& /*windowRect*/, const Rectf* /*displayRect*/) {}
    // The rectangle of the frame buffer the game shows; false while there is
    // no render manager.
    virtual bool GetDisplayRect(Rectf& /*rect*/) { return false; }
};
// Null restores the default. Main thread.
void SetRenderWindowHooks(RenderWindowHooks* hooks);
RenderWindowHooks& GetRenderWindowHooks();

class ScreenManager : public ScreenFrameHooks, private NonCopyable
{
public:
    ScreenManager() = default;
    ~ScreenManager() override = default;

    // ---- Virtual operations, in slot order
    // Applies a pending resolution request, then a pending full-screen change.
    void Update() override;
    // Base: refuses (false), nothing changes.
    virtual bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
    // There is no list of modes to choose from: always empty.
    virtual std::vector<Resolution> GetResolutions() const;
    // Base: (width, height, 0).
    virtual Resolution GetCurrentResolution() const;
    virtual bool GetShowCursor() const { return true; }
    virtual void SetShowCursor(bool) {}
    virtual bool GetLockCursor() const { return false; }
    virtual void SetLockCursor(bool) {}
    // The emulated mouse is always on; there is nothing to switch.
    virtual bool GetMouseInputEnabled() const { return true; }
    virtual void SetMouseInputEnabled(bool) {}
    // Base: 0, and setting it does nothing.
    virtual float GetSleepTimeout() const { return 0.0f; }
    virtual void SetSleepTimeout(float) {}
    // The game always covers the status bar; there is nothing to switch.
    virtual bool GetStatusBarHidden() const { return true; }
    virtual void SetStatusBarHidden(bool) {}
    int32_t GetWidth() override { return m_Width; }
    int32_t GetHeight() override { return m_Height; }
    virtual bool IsFullscreen() const { return m_IsFullScreen; }
    virtual int32_t GetScreenOrientation() const { return m_Orientation; }
    // Base: stores it.
    virtual void SetScreenOrientation(int32_t orientation) { m_Orientation = orientation; }
    virtual void SetScreenSize(int32_t width, int32_t height);

    // Of the current resolution, for the player loop's frame pacing.
    int32_t GetRefreshRate() override { return GetCurrentResolution().refreshRate; }

    // ---- Non-virtual operations
    // Takes effect at the next Update.
    void RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
    // SetResolution at the current size when the flag differs from IsFullscreen.
    void SetIsFullScreen(bool fullScreen);
    // Stores the flag, then re-applies SetShowCursor(GetShowCursor()).
    void SetCursorInsideWindow(bool inside) override;
    // Stores the flag; false also unlocks the cursor.
    void SetAllowCursorLock(bool allow) override;
    bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }

    // Sets (allow) or clears the given bits of the permission mask.
    void SetAllowedOrientation(int32_t bits, bool allow);
    int32_t GetAllowedOrientation() const { return m_AllowedOrientation; }
    // Stored as given; the shell decides what it can turn to.
    void SetRequestedOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }

protected:
    int32_t m_PendingWidth = -1;
    int32_t m_PendingHeight = -1;
    int32_t m_PendingFullScreenChange = -1;
    int32_t m_PendingRefreshRate = -1;
    int32_t m_Unused = 0;
    bool m_PendingFullScreen = false;
    bool m_AllowCursorLock = true;
    bool m_CursorInsideWindow = false;
    bool m_IsFullScreen = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_AllowedOrientation = 0;
    int32_t m_Orientation = kPortrait;
    int32_t m_RequestedOrientation = kOrientationUnknown;
};

// The phone's screen: the orientation decides which side is the width, the
// size is remembered in the player preferences, 60 Hz, and the sleep timeout
// is the system idle timer.
class ScreenManagerIPhone : public ScreenManager
{
public:
    // Stores the size for the current orientation (portrait: the smaller side
    // is the width; landscape: the larger; unknown or automatic: unchanged),
    // tells the render manager and writes the "Screenmanager ..." preferences.
    // The full-screen flag and refresh rate are ignored. Always true.
    bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) override;
    // (width, height, 60).
    Resolution GetCurrentResolution() const override;
    // 15 seconds while the idle timer runs, 0 while it is off.
    float GetSleepTimeout() const override;
    // 0 keeps the device awake (idle timer off); any other value turns it on.
    void SetSleepTimeout(float timeout) override;
    // Ignores the current orientation and values above 5; otherwise stores it
    // and re-applies the size, so a turn swaps width and height.
    void SetScreenOrientation(int32_t orientation) override;
};

// Makes the single ScreenManagerIPhone and installs it as the player loop's
// screen hooks (nothing when it exists already).
void CreateScreenManager();
// Uninstalls and deletes it.
void ReleaseScreenManager();
// The single instance; null before CreateScreenManager and after ReleaseScreenManager.
ScreenManager* GetScreenManagerPtr();
ScreenManager& GetScreenManager();
