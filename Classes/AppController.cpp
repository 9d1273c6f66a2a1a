/*
 * Turns the application's life-cycle, display, accelerometer and rotation events into ordered
 * calls on AppShellServices. A display tick ends in Repaint, which runs an engine frame and then
 * lets OrientationStep turn the view to the orientation the engine requests. A turn of the device
 * goes through the should, will and did callbacks instead. Both routes share m_CurrentOrientation
 * and the view size, and both set the size before the surface is re-created from it.
 */
#include "Classes/AppController.h"

#include "PlatformDependent/Linux/RunLoop.h"

namespace
{
constexpr int32_t kAutoRotationOrientation = 5;
constexpr double kAccelerometerInterval = 1.0 / 60.0;
constexpr int kAccelerometerRetryFrames = 90;
} // namespace

bool IsLandscapeOrientation(int32_t orientation)
{
    return orientation == 3 || orientation == 4;
}

void MapInterfaceOrientation(int32_t interfaceOrientation, int32_t& orientation, int32_t& allowedBit)
{
    // The bit is 1 << (orientation - 1), so 4 gives 8; a value outside 2..4 counts as portrait 1.
    switch (interfaceOrientation)
    {
    case 3: orientation = 3, allowedBit = 4; break;
    case 4: orientation = 4, allowedBit = 8; break;
    case 2: orientation = 2, allowedBit = 2; break;
    default: orientation = 1, allowedBit = 1; break;
    }
}

double FrameSleepSeconds(double elapsed, double interval)
{
    // With an interval of 0.033, a frame of 0.020 sleeps 0.013, one of 0.0335 does not sleep and
    // one of 0.040 sleeps 0.001.
    const double remaining = interval - elapsed;
    if (remaining < -0.001)
        return 0.001;
    if (remaining > 0.0)
        return remaining;
    return 0.0;
}

AppController::AppController(AppShellServices& services) : m_Services(services)
{
}

void AppController::SetPortraitViewSize(int width, int height)
{
    m_PortraitWidth = width;
    m_PortraitHeight = height;
    // Applied again at once so that a landscape view gets the swapped size; the surface is not
    // re-created here.
    SetViewForOrientation(m_CurrentOrientation);
}

void AppController::GetViewSize(int& width, int& height) const
{
    width = m_ViewWidth;
    height = m_ViewHeight;
}

void AppController::SetViewForOrientation(int32_t orientation)
{
    // Landscape views have the screen's bounds with width and height swapped.
    if (IsLandscapeOrientation(orientation))
    {
        m_ViewWidth = m_PortraitHeight;
        m_ViewHeight = m_PortraitWidth;
    }
    else
    {
        m_ViewWidth = m_PortraitWidth;
        m_ViewHeight = m_PortraitHeight;
    }
}

void AppController::ApplicationDidFinishLaunching()
{
    m_Services.PrintLine("-> applicationDidFinishLaunching()");
    StartVelto();
}

void AppController::StartVelto()
{
    m_Services.StartEngine();
    m_Services.ProbeExtensions();
    // The display link: frame interval 2, driven by the host's frame loop.
    m_DisplayLinkPaused = false;
    RegisterAccelerometer();
    m_Services.InitKeyboard();
    // Two frames at once, so the first image is up before the first tick.
    Repaint();
    Repaint();
}

void AppController::RepaintDisplayLink()
{
    m_DisplayLinkPaused = true;
    RunLoopUntilIdle();
    m_DisplayLinkPaused = false;
    Repaint();
}

void AppController::Repaint()
{
    ++m_RepaintCount;
    // State 0 is the running player; in another state input stands still while engine frames go
    // on.
    if (m_Services.GetPlayerState() == 0)
    {
        m_Services.SampleMotion();
        m_Services.AdvanceInputFrame();
    }
    m_Services.EngineFrame();
    OrientationStep();

    if (m_AccelerometerDataSeen && m_Accelerometer.delegate)
        return;
    // The countdown starts at 0, so the first repaint without a sample registers again, sets 90
    // and leaves 89; if none arrives, the next attempts come at repaints 91 and 181. The first
    // sample ends this for as long as the delegate stays set.
    if (m_AccelerometerCountdown < 1)
    {
        m_Services.PrintLine("-> force accelerometer registration");
        RegisterAccelerometer();
        m_AccelerometerCountdown = kAccelerometerRetryFrames;
    }
    --m_AccelerometerCountdown;
}

void AppController::RegisterAccelerometer()
{
    m_Accelerometer.delegate = nullptr;
    m_Accelerometer.updateInterval = kAccelerometerInterval;
    m_Accelerometer.delegate = this;
}

void AppController::DidAccelerate(float x, float y, float z, double timestamp)
{
    m_Services.AddAccelerationSample(x, y, z, timestamp);
    m_AccelerometerDataSeen = true;
}

void AppController::OrientationStep()
{
    // m_AutoRotationTarget is 0 until ShouldAutorotateToInterfaceOrientation stores one, and 0
    // fails the range check below, so the view stays as it is.
    int32_t wanted = m_Services.GetRequestedOrientation();
    if (wanted == kAutoRotationOrientation)
        wanted = m_AutoRotationTarget;
    // Scripts store any number as the requested orientation; only 1..4 turn the view.
    if (wanted < 1 || wanted > 4 || wanted == m_CurrentOrientation)
        return;

    m_Services.FinishRendering();
    m_Services.HideKeyboardViewsForRotation();
    const int32_t old = m_CurrentOrientation;
    SetViewForOrientation(wanted);
    m_Services.SetScreenOrientation(wanted);
    // Going from 1 to 2 or from 3 to 4 keeps the size, so the surface stays.
    if (IsLandscapeOrientation(old) != IsLandscapeOrientation(wanted))
    {
        m_Services.RecreateSurface(m_ViewWidth, m_ViewHeight);
        m_Services.SetInRelayout(true);
        // EngineFrame is called directly: Repaint would re-enter OrientationStep while
        // m_CurrentOrientation still holds the old value.
        m_Services.EngineFrame();
        m_Services.EngineFrame();
        m_Services.FinishRendering();
        m_Services.SetInRelayout(false);
        m_Services.Present();
    }
    m_Services.RestoreKeyboardViewsAfterRotation();
    m_CurrentOrientation = wanted;
}

bool AppController::ShouldAutorotateToInterfaceOrientation(int32_t interfaceOrientation)
{
    int32_t orientation = 0, bit = 0;
    MapInterfaceOrientation(interfaceOrientation, orientation, bit);
    const int32_t requested = m_Services.GetRequestedOrientation();
    if (requested != kAutoRotationOrientation)
        return orientation == requested;
    // Allowed bits of 12 accept 3 and 4; orientation 1 has bit 1, and 12 & 1 is 0, so it is
    // refused.
    if ((m_Services.GetAllowedOrientation() & bit) == 0)
        return false;
    // Stored even when the answer below is no because the engine rotates itself: the next
    // OrientationStep then makes the turn.
    m_AutoRotationTarget = orientation;
    if (m_Services.IsRelayoutRequested() || m_Services.GetUseOSAutorotation())
        return true;
    return !m_EngineRotatesItself;
}

void AppController::WillRotateToInterfaceOrientation(int32_t interfaceOrientation)
{
    int32_t orientation = 0, bit = 0;
    MapInterfaceOrientation(interfaceOrientation, orientation, bit);
    m_CurrentOrientation = orientation;
}

void AppController::DidRotateFromInterfaceOrientation(int32_t fromInterfaceOrientation)
{
    int32_t old = 0, bit = 0;
    MapInterfaceOrientation(fromInterfaceOrientation, old, bit);
    m_Services.SetScreenOrientation(m_CurrentOrientation);
    // A surface that does not exist yet is not re-created, and a relayout request then stays
    // pending for a later rotation.
    if ((IsLandscapeOrientation(old) != IsLandscapeOrientation(m_CurrentOrientation) ||
         m_Services.IsRelayoutRequested()) &&
        m_Services.IsSurfaceCreated())
    {
        m_Services.RecreateSurface(m_ViewWidth, m_ViewHeight);
        m_Services.SetRelayoutRequested(false);
    }
}

void AppController::DeviceOrientationChanged(int32_t interfaceOrientation)
{
    if (interfaceOrientation < 1 || interfaceOrientation > 4 || interfaceOrientation == m_CurrentOrientation)
        return;
    if (!ShouldAutorotateToInterfaceOrientation(interfaceOrientation))
        return;
    // Saved first because the will callback overwrites m_CurrentOrientation. The did callback
    // needs the old value to detect a portrait to landscape change, and needs the view size
    // already set.
    const int32_t old = m_CurrentOrientation;
    WillRotateToInterfaceOrientation(interfaceOrientation);
    SetViewForOrientation(m_CurrentOrientation);
    DidRotateFromInterfaceOrientation(old);
}

void AppController::ApplicationWillResignActive()
{
    m_Services.PrintLine("-> applicationDidResignActive()");
    // Only a running player is the resign's to resume: one a movie (or a
    // plug-in) paused stays paused through become-active.
    const bool wasRunning = m_Services.GetPlayerState() == 0;
    m_Services.PausePlayer(true);
    // Only ever set here, not cleared, so a second resign that finds the player paused keeps the
    // pending resume.
    if (wasRunning)
        m_PausedByResign = true;
}

void AppController::ApplicationDidBecomeActive()
{
    m_Services.PrintLine("-> applicationDidBecomeActive()");
    if (m_PausedByResign)
        m_Services.PausePlayer(false);
    m_PausedByResign = false;
}

void AppController::ApplicationWillEnterForeground()
{
    m_Services.PrintLine("-> applicationWillEnterForeground()");
}

void AppController::ApplicationDidEnterBackground()
{
    m_Services.PrintLine("-> applicationDidEnterBackground()");
}

void AppController::ApplicationDidReceiveMemoryWarning()
{
    m_Services.PrintLine("WARNING -> applicationDidReceiveMemoryWarning()");
}

void AppController::ApplicationWillTerminate()
{
    // Printed first, since the cleanup ends in a forced quit.
    m_Services.PrintLine("-> applicationWillTerminate()");
    m_Services.PlayerCleanup();
}
