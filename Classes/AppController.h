#pragma once
// The app shell's delegate: starts the engine, drives frames, turns the view
// when the engine asks for another orientation, keeps the accelerometer
// registered and answers the application's life-cycle events. It knows
// nothing of SDL or EGL: the window or headless host and the engine are
// reached through AppShellServices, so the order of everything here can be
// checked without a display. Main thread only.

#include <cstdint>

// Everything the shell calls outside itself.
class AppShellServices
{
public:
    virtual ~AppShellServices() = default;

    // Engine.
    virtual void StartEngine() = 0;
    virtual void EngineFrame() = 0;
    virtual int32_t GetPlayerState() = 0;
    virtual void PausePlayer(bool pause) = 0;
    // The terminate path: cleanup everything, force quit.
    virtual void PlayerCleanup() = 0;

    // Input.
    virtual void SampleMotion() = 0;
    virtual void AdvanceInputFrame() = 0;
    virtual void AddAccelerationSample(float x, float y, float z, double timestamp) = 0;

    // Screen manager and player settings.
    virtual int32_t GetRequestedOrientation() = 0;
    virtual int32_t GetAllowedOrientation() = 0;
    virtual void SetScreenOrientation(int32_t orientation) = 0;
    virtual bool GetUseOSAutorotation() = 0;

    // Graphics device and render surface.
    virtual void FinishRendering() = 0;
    virtual void ProbeExtensions() = 0;
    virtual bool IsSurfaceCreated() = 0;
    // The view now measures width x height pixels: destroy and re-create the surface.
    virtual void RecreateSurface(int width, int height) = 0;
    virtual void SetInRelayout(bool inRelayout) = 0;
    virtual void Present() = 0;

    // Set by the movie player: the next rotation rebuilds the surface.
    virtual bool IsRelayoutRequested() = 0;
    virtual void SetRelayoutRequested(bool requested) = 0;

    // On-screen keyboard.
    virtual void InitKeyboard() = 0;
    virtual void HideKeyboardViewsForRotation() = 0;
    virtual void RestoreKeyboardViewsAfterRotation() = 0;

    // The shell's console lines.
    virtual void PrintLine(const char* line) = 0;
};

// Engine orientations; 3 and 4 are landscape.
bool IsLandscapeOrientation(int32_t orientation);
// A system interface orientation as the engine orientation and its allowed bit.
void MapInterfaceOrientation(int32_t interfaceOrientation, int32_t& orientation, int32_t& allowedBit);

// The accelerometer the shell registers with: samples go to its delegate.
struct SharedAccelerometer
{
    class AppController* delegate = nullptr;
    double updateInterval = 0.0;
};

// What the frame driver sleeps after a frame that took `elapsed` seconds, to
// keep one frame per `interval`: the remainder; a frame over by more than a
// millisecond sleeps one millisecond; one over by less does not sleep.
double FrameSleepSeconds(double elapsed, double interval);

class AppController
{
public:
    explicit AppController(AppShellServices& services);

    // The view's portrait size in pixels (a landscape view swaps it).
    void SetPortraitViewSize(int width, int height);
    void GetViewSize(int& width, int& height) const;

    void ApplicationDidFinishLaunching();
    // Starts the engine, probes the extensions, starts the display link,
    // registers the accelerometer, the keyboard support and renders two frames.
    void StartVelto();
    // One display tick: pending run-loop work first, then Repaint.
    void RepaintDisplayLink();
    void Repaint();
    void RegisterAccelerometer();
    // A sample from the accelerometer (only while it has a delegate).
    void DidAccelerate(float x, float y, float z, double timestamp);

    void ApplicationWillResignActive();
    void ApplicationDidBecomeActive();
    void ApplicationWillEnterForeground();
    void ApplicationDidEnterBackground();
    void ApplicationDidReceiveMemoryWarning();
    void ApplicationWillTerminate();

    // The view controller's rotation callbacks (system interface orientations).
    bool ShouldAutorotateToInterfaceOrientation(int32_t interfaceOrientation);
    void WillRotateToInterfaceOrientation(int32_t interfaceOrientation);
    void DidRotateFromInterfaceOrientation(int32_t fromInterfaceOrientation);
    // The device was turned: the system asks whether to rotate and, when the
    // answer is yes, rotates the view with the callbacks above.
    void DeviceOrientationChanged(int32_t interfaceOrientation);

    // useOSAutorotation false: the engine turns the view in its orientation step.
    void SetEngineRotatesItself(bool rotates) { m_EngineRotatesItself = rotates; }

    // Repaints so far (the start-up frames are 1 and 2; a rotation's extra
    // engine frames do not count).
    int64_t GetRepaintCount() const { return m_RepaintCount; }
    int32_t GetCurrentOrientation() const { return m_CurrentOrientation; }
    bool IsPausedByResign() const { return m_PausedByResign; }
    bool IsDisplayLinkPaused() const { return m_DisplayLinkPaused; }
    bool HasSeenAccelerometerData() const { return m_AccelerometerDataSeen; }
    int GetAccelerometerCountdown() const { return m_AccelerometerCountdown; }
    SharedAccelerometer& GetAccelerometer() { return m_Accelerometer; }

private:
    void OrientationStep();
    void SetViewForOrientation(int32_t orientation);

    AppShellServices& m_Services;
    SharedAccelerometer m_Accelerometer;
    int m_PortraitWidth = 320;
    int m_PortraitHeight = 480;
    int m_ViewWidth = 320;
    int m_ViewHeight = 480;
    bool m_DisplayLinkPaused = false;
    bool m_EngineRotatesItself = false;
    bool m_AccelerometerDataSeen = false;
    bool m_PausedByResign = false;
    int32_t m_CurrentOrientation = 1;
    int32_t m_AutoRotationTarget = 0;
    int m_AccelerometerCountdown = 0;
    int64_t m_RepaintCount = 0;
};
