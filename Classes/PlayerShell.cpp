#include "Classes/PlayerShell.h"

#include "Classes/AppController.h"
#include "Classes/ScriptedInput.h"
#include "Classes/iPhone_GlesSupport.h"
#include "PlatformDependent/Linux/HeadlessLayer.h"
#include "PlatformDependent/Linux/MotionManager.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/Linux/SdlWindow.h"
#include "PlatformDependent/Linux/ShellSignals.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlesDevicePlatform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kFrameInterval = 2.0 / 60.0; // display link frame interval 2 on a 60 Hz screen
// Scripted fingers and the window's mouse and fingers never share an identity.
constexpr uint64_t kScriptedTouchBase = 0x10000;

void PrintShellLine(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

// The touches the host knows of, so each event can name every touch on the
// screen and each touch its previous location.
class TouchTracker
{
public:
    void Deliver(uint64_t identity, int32_t phase, float x, float y, int32_t tapCount)
    {
        // A movie on the screen takes the touches; the game sees none of them.
        if (IsMovieShown())
        {
            if (phase == kTouchEnded || phase == kTouchCanceled)
                MovieTouchesEnded();
            m_Touches.erase(identity);
            return;
        }
        NativeTouch touch = {};
        touch.identity = identity;
        touch.x = x;
        touch.y = y;
        const auto known = m_Touches.find(identity);
        touch.previousX = known != m_Touches.end() && phase != kTouchBegan ? known->second.x : x;
        touch.previousY = known != m_Touches.end() && phase != kTouchBegan ? known->second.y : y;
        touch.tapCount = tapCount;
        touch.phase = phase;
        touch.timestamp = GetTimeSinceStartup();
        m_Touches[identity] = touch;
        std::vector<NativeTouch> all;
        all.reserve(m_Touches.size());
        for (const auto& entry : m_Touches)
            all.push_back(entry.second);
        ProcessTouchEvents(&touch, 1, all.data(), all.size());
        if (phase == kTouchEnded || phase == kTouchCanceled)
            m_Touches.erase(identity);
    }

private:
    std::map<uint64_t, NativeTouch> m_Touches;
};

// OpenGL ES device glue: the devices draw into the framebuffer the shell bound
// last and present through the shell's surface.
class ShellDevicePlatform final : public GlesDevicePlatform
{
public:
    GLuint GetSystemFramebuffer() const override { return GetShellCurrentFramebuffer(); }
    void PresentFrame() override
    {
        if (ShellSurface* surface = GetShellSurface())
            surface->PresentFrame();
    }
    bool IsOSVersionInRange(const char* minVersion, const char* maxVersion) const override
    {
        return ::IsOSVersionInRange(minVersion, maxVersion);
    }
    bool NeedsMSAAResolveForTarget(GLuint framebuffer) const override
    {
        const ShellSurface* surface = GetShellSurface();
        return surface && surface->NeedsMSAAResolveForTarget(framebuffer);
    }
};

class PlayerShell;
PlayerShell* gShell = nullptr;

class PlayerShell final : public AppShellServices, public SdlEventSink
{
public:
    explicit PlayerShell(const PlayerShellOptions& options) : m_Options(options), m_Controller(*this) {}

    int Run();

    // ---- AppShellServices
    void StartEngine() override
    {
        ::StartEngine(m_Options.data);
        if (m_Surface)
            m_Surface->SetEngineRunningQuery(&IsEngineRunning);
    }
    void EngineFrame() override
    {
        // The stepped clock moves once per frame, before the frame reads it.
        if (m_Clock)
            m_Clock->Step();
        ::EngineFrame();
    }
    int32_t GetPlayerState() override { return ::GetPlayerState(); }
    void PausePlayer(bool pause) override { ::PausePlayer(pause); }
    void PlayerCleanup() override { ::PlayerCleanup(true, true); }
    void SampleMotion() override { ::SampleMotion(); }
    void AdvanceInputFrame() override
    {
        ::AdvanceInputFrame();
        if (m_Options.traceTouches)
            TraceTouches();
    }
    void AddAccelerationSample(float x, float y, float z, double timestamp) override
    {
        ::AddAccelerationSample(x, y, z, timestamp);
    }
    int32_t GetRequestedOrientation() override
    {
        const ScreenManager* screen = GetScreenManagerPtr();
        return screen ? screen->GetRequestedOrientation() : 0;
    }
    int32_t GetAllowedOrientation() override
    {
        const ScreenManager* screen = GetScreenManagerPtr();
        return screen ? screen->GetAllowedOrientation() : 0;
    }
    void SetScreenOrientation(int32_t orientation) override
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetScreenOrientation(orientation);
        SetHostDeviceOrientation(orientation);
    }
    bool GetUseOSAutorotation() override
    {
        const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
        return settings && settings->useOSAutorotation;
    }
    void FinishRendering() override
    {
        if (IsGfxDevice())
            GetGfxDevice().FinishRendering();
    }
    void ProbeExtensions() override
    {
        if (m_Surface)
            m_Surface->ProbeExtensions();
    }
    bool IsSurfaceCreated() override { return m_SurfaceCreated; }
    void RecreateSurface(int width, int height) override;
    void SetInRelayout(bool inRelayout) override
    {
        if (m_Surface)
            m_Surface->SetInRelayout(inRelayout);
    }
    void Present() override
    {
        if (m_Surface)
            m_Surface->PresentFrame();
    }
    bool IsRelayoutRequested() override { return IsShellRelayoutRequested(); }
    void SetRelayoutRequested(bool requested) override { SetShellRelayoutRequested(requested); }
    void InitKeyboard() override
    {
        ::InitKeyboard();
        UpdateKeyboardViewSize();
    }
    void HideKeyboardViewsForRotation() override { ::HideKeyboardViewsForRotation(); }
    void RestoreKeyboardViewsAfterRotation() override
    {
        UpdateKeyboardViewSize();
        ::RestoreKeyboardViewsAfterRotation();
    }
    void PrintLine(const char* line) override { PrintShellLine(line); }

    // ---- SdlEventSink
    void FocusLost() override { m_Controller.ApplicationWillResignActive(); }
    void FocusGained() override { m_Controller.ApplicationDidBecomeActive(); }
    void CloseRequested() override { m_TerminateRequested = true; }
    void Finger(uint64_t identity, int32_t phase, float x, float y) override
    {
        m_Touches.Deliver(identity, phase, x, y, 1);
    }
    void Tilt(float x, float y) override
    {
        m_Acceleration[0] = x;
        m_Acceleration[1] = y;
        m_Acceleration[2] = -std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    }
    bool WantsTextInput() override { return IsKeyboardTakingInput(); }
    void TextTyped(const char* utf8) override { KeyboardInputText(utf8); }
    void TextKeyPressed(TextKey key) override
    {
        switch (key)
        {
        case kTextReturn: KeyboardInputReturn(); break;
        case kTextBackspace: KeyboardInputBackspace(); break;
        case kTextDone: KeyboardInputDoneButton(); break;
        }
    }
    void BackPressed() override
    {
        if (GetOpenWebView())
            CloseWebView();
    }

    // The platform's device maker.
    GfxDevice* CreateGfxDevice();
    bool CreateMainWindowAndContext(int& width, int& height, int& api);
    // Before each frame: signals, scripted events, the accelerometer.
    bool ServeHostEvents();

private:
    class HostEventSource final : public RunLoopSource
    {
    public:
        explicit HostEventSource(PlayerShell& shell) : m_Shell(shell) {}
        bool RunPending() override { return m_Shell.ServeHostEvents(); }

    private:
        PlayerShell& m_Shell;
    };

    void DeliverScripted(const ScriptedEvent& event);
    // The touches the coming engine frame sees, as scripts read them.
    void TraceTouches()
    {
        const int count = GetTouchCount();
        std::string line = FormatString("-> touches %lld:", (long long)m_Controller.GetRepaintCount());
        Touch touch;
        for (int i = 0; i < count && GetTouch(i, touch); ++i)
            line += FormatString(" [%d %d %g,%g %+g,%+g %d]", touch.fingerId, touch.phase, touch.position.x,
                                 touch.position.y, touch.deltaPosition.x, touch.deltaPosition.y, touch.tapCount);
        if (count == 0)
            line += " none";
        PrintShellLine(line.c_str());
    }
    // The keyboard lays itself out in the view's points (the scale is 1 here).
    void UpdateKeyboardViewSize()
    {
        int width = 0, height = 0;
        m_Controller.GetViewSize(width, height);
        SetKeyboardHostViewSize(float(width), float(height));
    }
    bool WantsCapture();
    void Capture();
    void DestroySurfaceAndLayer();

    PlayerShellOptions m_Options;
    AppController m_Controller;
    ShellDevicePlatform m_DevicePlatform;
    std::unique_ptr<SteppedClockSource> m_Clock;
    std::unique_ptr<GlesLayer> m_Layer;
    HeadlessLayer* m_HeadlessLayer = nullptr;
    SdlWindowLayer* m_WindowLayer = nullptr;
    GlesSurfaceProcs m_Procs;
    std::unique_ptr<ShellSurface> m_Surface;
    bool m_SurfaceCreated = false;
    std::unique_ptr<SdlEventSource> m_WindowEvents;
    HostEventSource m_HostEvents{*this};
    std::unique_ptr<ScriptedInputQueue> m_Script;
    int64_t m_LastServedFrame = 0;
    bool m_AccelerometerSilent = false;
    float m_Acceleration[3] = {0.0f, 0.0f, -1.0f};
    TouchTracker m_Touches;
    bool m_TerminateRequested = false;
    bool m_DumpWritten = false;
};

GfxDevice* CreateShellGfxDevice()
{
    return gShell ? gShell->CreateGfxDevice() : nullptr;
}

bool PlayerShell::CreateMainWindowAndContext(int& width, int& height, int& api)
{
    m_Controller.SetPortraitViewSize(m_Options.screenWidth, m_Options.screenHeight);
    int viewWidth = 0, viewHeight = 0;
    m_Controller.GetViewSize(viewWidth, viewHeight);

    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    if (settings && !settings->useOSAutorotation)
        m_Controller.SetEngineRotatesItself(true);

    std::string error;
    const std::vector<int> apis = m_Options.gles ? std::vector<int>{m_Options.gles} : std::vector<int>{2, 1};
    for (int candidate : apis)
    {
        if (m_Options.headless)
        {
            std::unique_ptr<HeadlessLayer> layer = HeadlessLayer::Create(candidate, viewWidth, viewHeight, &error);
            m_HeadlessLayer = layer.get();
            m_Layer = std::move(layer);
        }
        else
        {
            std::unique_ptr<SdlWindowLayer> layer =
                SdlWindowLayer::Create(candidate, viewWidth, viewHeight, "Velto", &error);
            m_WindowLayer = layer.get();
            m_Layer = std::move(layer);
        }
        if (m_Layer)
            break;
    }
    if (!m_Layer)
    {
        PrintStartupFailure("No OpenGL ES context: %s\n", error.c_str());
        return false;
    }
    if (!m_Layer->MakeCurrent())
        return false;
    if (m_WindowLayer)
        PrintShellLine(
            FormatString("-> SDL window %dx%d, OpenGL ES %d", viewWidth, viewHeight, m_Layer->GetApiVersion()).c_str());

    m_Procs.Load(*m_Layer);
    m_Surface = std::make_unique<ShellSurface>(*m_Layer, m_Procs);
    m_Surface->Configure(settings && settings->use32BitDisplayBuffer, m_Surface->GetDesiredAASamples(0));
    m_Surface->SetCaptureHook([this] { return WantsCapture(); }, [this] { Capture(); });
    if (!m_Surface->Create())
        return false;
    SetShellSurface(m_Surface.get());
    const GlesSurface& record = m_Surface->GetRecord();
    m_Layer->GetApi().glViewport(0, 0, record.width, record.height);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(record.width, record.height);
    SetScreenScale(1.0f);

    width = record.width;
    height = record.height;
    api = m_Layer->GetApiVersion();
    m_SurfaceCreated = true;
    return true;
}

GfxDevice* PlayerShell::CreateGfxDevice()
{
    int width = 0, height = 0, api = 0;
    if (!CreateMainWindowAndContext(width, height, api))
    {
        DestroySurfaceAndLayer();
        return nullptr;
    }
    if (api == 2)
        return GfxDeviceGLES20::Create(m_Layer->GetApi(), &m_DevicePlatform);
    // The OpenGL ES 1.1 device is not part of this build yet.
    PrintStartupFailure("No device for OpenGL ES %d\n", api);
    DestroySurfaceAndLayer();
    return nullptr;
}

void PlayerShell::DestroySurfaceAndLayer()
{
    SetShellSurface(nullptr);
    if (m_Surface && m_Surface->IsCreated())
        m_Surface->Destroy();
    m_Surface.reset();
    m_SurfaceCreated = false;
    m_HeadlessLayer = nullptr;
    m_WindowLayer = nullptr;
    m_Layer.reset();
}

void PlayerShell::RecreateSurface(int width, int height)
{
    if (!m_Surface)
        return;
    m_Surface->Destroy();
    if (m_WindowLayer)
        m_WindowLayer->SetSize(width, height);
    if (m_HeadlessLayer)
        m_HeadlessLayer->SetSize(width, height);
    if (!m_Surface->Create())
        return;
    const GlesSurface& record = m_Surface->GetRecord();
    m_Layer->GetApi().glViewport(0, 0, record.width, record.height);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(record.width, record.height);
}

bool PlayerShell::WantsCapture()
{
    return IsScreenshotRequested() ||
           (!m_DumpWritten && m_Options.dumpFrame > 0 && m_Surface->GetPresentCount() == m_Options.dumpFrame);
}

void PlayerShell::Capture()
{
    CaptureScreenshot();
    if (!m_DumpWritten && m_Options.dumpFrame > 0 && m_Surface->GetPresentCount() == m_Options.dumpFrame)
    {
        const GlesSurface& record = m_Surface->GetRecord();
        m_DumpWritten = CaptureScreenToPNG(m_Options.dumpPath, 0, 0, record.width, record.height);
    }
}

void PlayerShell::DeliverScripted(const ScriptedEvent& event)
{
    switch (event.kind)
    {
    case ScriptedEvent::kTouch:
        m_Touches.Deliver(kScriptedTouchBase + uint64_t(event.finger), event.phase, event.x, event.y, event.tapCount);
        break;
    case ScriptedEvent::kAccel:
        m_AccelerometerSilent = false;
        m_Acceleration[0] = event.x;
        m_Acceleration[1] = event.y;
        m_Acceleration[2] = event.z;
        break;
    case ScriptedEvent::kAccelOff: m_AccelerometerSilent = true; break;
    case ScriptedEvent::kKey:
        if (InputManager* input = GetInputManager())
            input->SetKeyState(event.keyCode, event.keyDown);
        break;
    case ScriptedEvent::kResign: m_Controller.ApplicationWillResignActive(); break;
    case ScriptedEvent::kBecomeActive: m_Controller.ApplicationDidBecomeActive(); break;
    case ScriptedEvent::kRequestOrientation:
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetRequestedOrientation(event.orientation);
        break;
    case ScriptedEvent::kDeviceOrientation:
        SetHostDeviceOrientation(event.orientation);
        m_Controller.DeviceOrientationChanged(event.orientation);
        UpdateKeyboardViewSize();
        break;
    case ScriptedEvent::kKeyboardText: ApplyScriptedKeyboardInput(kKeyboardScriptedText, event.text); break;
    case ScriptedEvent::kKeyboardBackspace: ApplyScriptedKeyboardInput(kKeyboardScriptedBackspace); break;
    case ScriptedEvent::kKeyboardReturn: ApplyScriptedKeyboardInput(kKeyboardScriptedReturn); break;
    case ScriptedEvent::kKeyboardDone: ApplyScriptedKeyboardInput(kKeyboardScriptedDone); break;
    }
}

bool PlayerShell::ServeHostEvents()
{
    bool handled = false;
    for (ShellSignal signal : TakeShellSignals())
    {
        handled = true;
        if (signal == kShellSignalResign)
            m_Controller.ApplicationWillResignActive();
        else if (signal == kShellSignalBecomeActive)
            m_Controller.ApplicationDidBecomeActive();
        else
            m_TerminateRequested = true;
    }
    // Once per frame: the script's events for it and one accelerometer sample.
    const int64_t frame = m_Controller.GetRepaintCount() + 1;
    if (frame == m_LastServedFrame)
        return handled;
    m_LastServedFrame = frame;
    if (m_Script)
        for (const ScriptedEvent& event : m_Script->TakeDue(frame))
            DeliverScripted(event);
    SharedAccelerometer& accelerometer = m_Controller.GetAccelerometer();
    if (!m_AccelerometerSilent && accelerometer.delegate)
        accelerometer.delegate->DidAccelerate(m_Acceleration[0], m_Acceleration[1], m_Acceleration[2],
                                              GetTimeSinceStartup());
    return true;
}

int PlayerShell::Run()
{
    if (!m_Options.input.empty())
    {
        std::vector<ScriptedEvent> events;
        std::string error;
        if (!LoadScriptedInput(m_Options.input, events, &error))
        {
            std::fprintf(stderr, "velto-player: --input %s\n", error.c_str());
            return 2;
        }
        m_Script = std::make_unique<ScriptedInputQueue>(std::move(events));
    }
    if (!m_Options.headless)
    {
        std::string reason;
        if (!IsWindowDisplayAvailable(&reason))
            m_Options.headless = true;
    }
    if (!m_Options.home.empty())
        SetPlayerHomeFolder(m_Options.home);
    SetApplicationBundlePath(m_Options.data);
    InstallPlayerHome();
    if (m_Options.clockStep > 0.0)
    {
        m_Clock = std::make_unique<SteppedClockSource>(m_Options.clockStep);
        SetClockSource(m_Clock.get());
    }
    SetMotionManagerStarter(&StartMotionManager);
    SetOpenURLAllowed(m_Options.allowOpenURL);
    SetPlatformGfxDeviceFactory(&CreateShellGfxDevice);
    InstallShellSignalHandlers();

    m_Controller.ApplicationDidFinishLaunching();
    if (m_WindowLayer)
    {
        m_WindowEvents = std::make_unique<SdlEventSource>(*m_WindowLayer, *this);
        AddRunLoopSource(m_WindowEvents.get());
    }
    AddRunLoopSource(&m_HostEvents);

    while (!m_TerminateRequested && (m_Options.frames < 0 || m_Controller.GetRepaintCount() < m_Options.frames))
    {
        const auto start = std::chrono::steady_clock::now();
        m_Controller.RepaintDisplayLink();
        if (m_Clock)
            continue;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double sleep = FrameSleepSeconds(elapsed, kFrameInterval);
        if (sleep > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
    }

    // What covers the game goes while the engine still runs.
    ReleaseWebView();
    ReleaseFullScreenMovie();
    ShutdownKeyboard();
    m_Controller.ApplicationWillTerminate();
    RemoveRunLoopSource(&m_HostEvents);
    if (m_WindowEvents)
        RemoveRunLoopSource(m_WindowEvents.get());
    m_WindowEvents.reset();
    DestroySurfaceAndLayer();
    UninstallShellSignalHandlers();
    SetClockSource(nullptr);

    if (m_Options.dumpFrame > 0 && !m_DumpWritten)
    {
        std::fprintf(stderr, "velto-player: frame %ld was not written to %s\n", m_Options.dumpFrame,
                     m_Options.dumpPath.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int RunPlayerShell(const PlayerShellOptions& options)
{
    PlayerShell shell(options);
    gShell = &shell;
    const int status = shell.Run();
    gShell = nullptr;
    return status;
}
