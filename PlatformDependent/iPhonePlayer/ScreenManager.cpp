/*
 * Keeps the screen's size and orientation in one heap object and passes size changes to the render
 * window hooks. A size asked for through RequestResolution waits in the pending fields until
 * Update hands it to the virtual SetResolution. The phone's override orders the two sides by the
 * current orientation, tells the hooks and then writes the preferences; a turn through
 * SetScreenOrientation takes the same path. CreateScreenManager has to run before GetScreenManager
 * is used, and it also installs the object as the frame hooks.
 */
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"

#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Utilities/InstalledInterface.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
ScreenManager* gScreenManager = nullptr;
InstalledInterface<RenderWindowHooks> gRenderWindowHooks;

// What the sleep timeout reads back while the idle timer runs.
constexpr float kIdleSleepTimeout = 15.0f;
constexpr int32_t kRefreshRate = 60;
} // namespace

void SetRenderWindowHooks(RenderWindowHooks* hooks)
{
    gRenderWindowHooks.Install(hooks);
}

RenderWindowHooks& GetRenderWindowHooks()
{
    return gRenderWindowHooks.Get();
}

// ---- ScreenManager

void ScreenManager::Update()
{
    // A value of -1 in either field means no request is waiting. Requests overwrite one another,
    // so of several made between two updates the last one is applied.
    if (m_PendingWidth != -1 && m_PendingHeight != -1)
    {
        SetResolution(m_PendingWidth, m_PendingHeight, m_PendingFullScreen, m_PendingRefreshRate);
        m_PendingWidth = -1;
        m_PendingHeight = -1;
    }
    if (m_PendingFullScreenChange != -1)
    {
        SetIsFullScreen(m_PendingFullScreenChange != 0);
        m_PendingFullScreenChange = -1;
    }
}

bool ScreenManager::SetResolution(int32_t, int32_t, bool, int32_t)
{
    return false;
}

std::vector<Resolution> ScreenManager::GetResolutions() const
{
    return {};
}

Resolution ScreenManager::GetCurrentResolution() const
{
    return Resolution{m_Width, m_Height, 0};
}

void ScreenManager::SetScreenSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
}

void ScreenManager::RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate)
{
    m_PendingWidth = width;
    m_PendingHeight = height;
    m_PendingFullScreen = fullScreen;
    m_PendingRefreshRate = refreshRate;
}

void ScreenManager::SetIsFullScreen(bool fullScreen)
{
    if (fullScreen != IsFullscreen())
        SetResolution(m_Width, m_Height, fullScreen, 0);
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    // Stored before the SetShowCursor call, so an override can already read the new state.
    m_CursorInsideWindow = inside;
    // Showing depends on where the cursor is on platforms that have one.
    SetShowCursor(GetShowCursor());
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    if (!allow)
        SetLockCursor(false);
}

// The bits may name several orientations at once. With a mask of 3, clearing 2 leaves 1.
void ScreenManager::SetAllowedOrientation(int32_t bits, bool allow)
{
    if (allow)
        m_AllowedOrientation |= bits;
    else
        m_AllowedOrientation &= ~bits;
}

// ---- ScreenManagerIPhone

bool ScreenManagerIPhone::SetResolution(int32_t width, int32_t height, bool, int32_t)
{
    // The order of the arguments does not matter: 480 by 320 in portrait is stored as 320 by 480.
    // In the default case the old size stays, but the hooks and preferences below still receive
    // it.
    switch (m_Orientation)
    {
    case kPortrait:
    case kPortraitUpsideDown:
        m_Width = std::min(width, height);
        m_Height = std::max(width, height);
        break;
    case kLandscapeLeft:
    case kLandscapeRight:
        m_Width = std::max(width, height);
        m_Height = std::min(width, height);
        break;
    default: break;
    }
    GetRenderWindowHooks().SetWindowRect(Rectf(0.0f, 0.0f, static_cast<float>(m_Width), static_cast<float>(m_Height)),
                                         nullptr);
    PlayerPrefs::SetInt("Screenmanager Resolution Width", m_Width);
    PlayerPrefs::SetInt("Screenmanager Resolution Height", m_Height);
    PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", IsFullscreen() ? 1 : 0);
    return true;
}

Resolution ScreenManagerIPhone::GetCurrentResolution() const
{
    return Resolution{m_Width, m_Height, kRefreshRate};
}

float ScreenManagerIPhone::GetSleepTimeout() const
{
    return IsIdleTimerEnabled() ? kIdleSleepTimeout : 0.0f;
}

void ScreenManagerIPhone::SetSleepTimeout(float timeout)
{
    // The number itself is not kept: after setting 30, GetSleepTimeout reads 15 while the idle
    // timer is enabled.
    SetIdleTimerEnabled(timeout != 0.0f);
}

void ScreenManagerIPhone::SetScreenOrientation(int32_t orientation)
{
    if (orientation == m_Orientation || orientation > kAutoRotation)
        return;
    m_Orientation = orientation;
    // m_Orientation has to be stored first, because SetResolution reads it. Turning 320 by 480 to
    // landscape gives 480 by 320.
    SetResolution(m_Width, m_Height, true, kRefreshRate);
}

// ---- The single instance

void CreateScreenManager()
{
    if (gScreenManager)
        return;
    gScreenManager = new ScreenManagerIPhone();
    SetFrameHooks<ScreenFrameHooks>(gScreenManager);
}

void ReleaseScreenManager()
{
    if (!gScreenManager)
        return;
    // Uninstalled before the delete, so the hooks do not keep a pointer to a destroyed object.
    SetFrameHooks<ScreenFrameHooks>(nullptr);
    delete gScreenManager;
    gScreenManager = nullptr;
}

ScreenManager* GetScreenManagerPtr()
{
    return gScreenManager;
}

ScreenManager& GetScreenManager()
{
    AssertIf(!gScreenManager);
    return *gScreenManager;
}
