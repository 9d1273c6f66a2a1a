/*
 * Runs the player from start-up to its exit status. Run loads the input script, settles on a
 * window or headless, installs the services, launches, repaints until something ends it, and tears
 * down in a fixed order. Window events come in through SdlEventSink, signals and scripted events
 * through ServeHostEvents, and they meet in the same touch, key, keyboard and controller calls.
 * They share a few flags: m_TerminateRequested ends the loop, m_PausedByHost tells a stepped-clock
 * player whether to stop ticking, and m_DumpWritten marks finished frame dumps. The ShellServices
 * overrides plug the window layer, the touch trace and the dumps into the base class.
 */
#include "Classes/PlayerShell.h"

#include "Classes/AppController.h"
#include "Classes/ScriptedInput.h"
#include "Classes/ShellServices.h"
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
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// About 33.3 ms. It paces the loop on the real clock and is also the wait between two rounds of
// window events while a stepped player is paused.
constexpr double kFrameInterval = 2.0 / 60.0; // display link frame interval 2 on a 60 Hz screen
// Scripted fingers and the window's mouse and fingers never share an identity.
constexpr uint64_t kScriptedTouchBase = 0x10000;

// Takes the caller's options, not m_Options: the base class is constructed before the member
// exists.
ShellServicesOptions ServicesOptions(const PlayerShellOptions& options)
{
    ShellServicesOptions services;
    services.data = options.data;
    services.gles = options.gles;
    services.screenWidth = options.screenWidth;
    services.screenHeight = options.screenHeight;
    services.clockStep = options.clockStep;
    return services;
}

// The engine's side comes from ShellServices; this adds the window and its
// events, scripted input, signals, the touch trace and the frame dump.
class PlayerShell final : public ShellServices, public SdlEventSink
{
public:
    explicit PlayerShell(const PlayerShellOptions& options)
        : ShellServices(ServicesOptions(options)), m_Options(options), m_Controller(GetController())
    {
    }

    int Run();

    // The base class advances first, so the trace shows the touches of the frame about to run and
    // not those of the one before.
    void AdvanceInputFrame() override
    {
        ShellServices::AdvanceInputFrame();
        if (m_Options.traceTouches)
            TraceTouches();
    }

    // ---- SdlEventSink
    void FocusLost() override { ResignFromHost(); }
    void FocusGained() override { BecomeActiveFromHost(); }
    // Sets the flag and nothing more: Run tests it between ticks, so the tick in progress still
    // finishes and the normal teardown follows.
    void CloseRequested() override { m_TerminateRequested = true; }
    void Finger(uint64_t identity, int32_t phase, float x, float y) override { DeliverTouch(identity, phase, x, y, 1); }
    // Turns a two-axis tilt into a gravity vector of length 1 with z pointing away from the
    // viewer: x 0.6, y 0 gives z -0.8. The max keeps the root defined when x and y together exceed
    // length 1; z is then zero. This does not lift a scripted "accel off": the value is stored but
    // not sent until the script gives a sample again.
    void Tilt(float x, float y) override
    {
        m_Acceleration[0] = x;
        m_Acceleration[1] = y;
        m_Acceleration[2] = -std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    }
    int32_t ScreenOrientation() override { return m_Controller.GetCurrentOrientation(); }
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
    // With no web view open the press has no effect.
    void BackPressed() override
    {
        if (GetOpenWebView())
            CloseWebView();
    }
    void KeyChanged(int32_t keyCode, bool down) override
    {
        if (InputManager* input = GetInputManager())
            input->SetKeyState(keyCode, down);
    }
    // Events are pumped before the frame and the frame's end clears the
    // string, so it holds what was typed for this frame.
    void InputTextTyped(const char* utf8) override
    {
        if (InputManager* input = GetInputManager())
            input->SetInputString(input->GetInputString() + utf8);
    }

    // Before each frame: signals, scripted events, the accelerometer.
    bool ServeHostEvents();

protected:
    // Called once for each API that CreateMainWindowAndContext tries. A failed try leaves
    // m_WindowLayer null, and so does a headless run; Run reads that as "no window events to
    // pump".
    std::unique_ptr<GlesLayer> CreateLayer(int api, int width, int height, std::string* error) override
    {
        if (m_Options.headless)
            return ShellServices::CreateLayer(api, width, height, error);
        std::unique_ptr<SdlWindowLayer> layer = SdlWindowLayer::Create(api, width, height, "Velto", error);
        // A plain pointer taken before ownership goes to the caller. The layer itself lives in the
        // base class.
        m_WindowLayer = layer.get();
        if (layer)
            PrintLine(FormatString("-> SDL window %dx%d, OpenGL ES %d", width, height, layer->GetApiVersion()).c_str());
        return layer;
    }
    void ResizeLayer(GlesLayer& layer, int width, int height) override
    {
        if (&layer == m_WindowLayer)
            m_WindowLayer->SetSize(width, height);
        else
            ShellServices::ResizeLayer(layer, width, height);
    }
    // Must agree with the test in Capture: a dump that is not announced here would give the
    // surface no reason to call Capture for that frame.
    bool WantsCapture() override { return ShellServices::WantsCapture() || PendingDumpOfThisFrame() != nullptr; }
    void Capture() override
    {
        ShellServices::Capture();
        // Several dumps may name one frame: each gets its file.
        const long presented = GetSurface()->GetPresentCount();
        for (size_t i = 0; i < m_Options.dumps.size(); ++i)
        {
            const FrameDump& dump = m_Options.dumps[i];
            // The frame must match exactly, so a dump is not made up for on a later frame.
            if (m_DumpWritten[i] || dump.frame != presented)
                continue;
            int rect[4];
            GetScreenCaptureRect(rect);
            // A failed write leaves the entry false, and Run reports it and returns 1.
            m_DumpWritten[i] = CaptureScreenToPNG(dump.path, rect[0], rect[1], rect[2], rect[3]);
        }
    }

private:
    // Lets the run loop call ServeHostEvents without the shell itself being a run loop source. It
    // holds a reference to the shell, so Run takes it off the loop before returning.
    class HostEventSource final : public RunLoopSource
    {
    public:
        explicit HostEventSource(PlayerShell& shell) : m_Shell(shell) {}
        bool RunPending() override { return m_Shell.ServeHostEvents(); }

    private:
        PlayerShell& m_Shell;
    };

    void DeliverScripted(const ScriptedEvent& event);
    // Signals and the window's focus.
    void ResignFromHost()
    {
        m_Controller.ApplicationWillResignActive();
        m_PausedByHost = true;
    }
    void BecomeActiveFromHost()
    {
        // Window focus and the active signal both end here, so either one can end a pause that the
        // other began.
        m_Controller.ApplicationDidBecomeActive();
        m_PausedByHost = false;
    }
    // On the stepped clock a paused player has no time to keep, so it runs
    // no tick until something may resume it: a pause the host made ends only
    // through the host; one the input file made goes on through the file's
    // frames while the file has events left.
    bool WaitsForHost()
    {
        // Example: the file resigns at frame 10 and becomes active at 20. In between the queue is
        // not empty, so ticks go on and frame 20 is reached. If the resign were the file's last
        // event, the queue would be empty and the player would wait here for a signal or the
        // window.
        return GetSteppedClock() && !m_TerminateRequested && GetPlayerState() != kPlayerRunning &&
               (m_PausedByHost || !m_Script || m_Script->IsEmpty());
    }
    void WaitForHost();
    // The touches the coming engine frame sees, as scripts read them.
    void TraceTouches()
    {
        const int count = GetTouchCount();
        std::string line = FormatString("-> touches %lld:", (long long)m_Controller.GetRepaintCount());
        Touch touch;
        // Stops early if GetTouch refuses an index. Deltas are printed with their sign, so a
        // finger at rest at 100,50 with one tap reads like [0 2 100,50 +0,+0 1].
        for (int i = 0; i < count && GetTouch(i, touch); ++i)
            line += FormatString(" [%d %d %g,%g %+g,%+g %d]", touch.fingerId, touch.phase, touch.position.x,
                                 touch.position.y, touch.deltaPosition.x, touch.deltaPosition.y, touch.tapCount);
        if (count == 0)
            line += " none";
        PrintLine(line.c_str());
    }
    // The first unwritten dump for the number of frames presented so far. WantsCapture needs only
    // to know that there is one; Capture goes through the whole list itself.
    const FrameDump* PendingDumpOfThisFrame()
    {
        const long presented = GetSurface()->GetPresentCount();
        for (size_t i = 0; i < m_Options.dumps.size(); ++i)
            if (!m_DumpWritten[i] && m_Options.dumps[i].frame == presented)
                return &m_Options.dumps[i];
        return nullptr;
    }

    // A copy, since Run turns headless on when there is no display.
    PlayerShellOptions m_Options;
    AppController& m_Controller;
    SdlWindowLayer* m_WindowLayer = nullptr;
    // Built on the window layer, so it has to go before Uninstall destroys that layer.
    std::unique_ptr<SdlEventSource> m_WindowEvents;
    HostEventSource m_HostEvents{*this};
    std::unique_ptr<ScriptedInputQueue> m_Script;
    // Frames served are numbered from 1, so 0 means that none has been served.
    int64_t m_LastServedFrame = 0;
    // Set by "accel off" and cleared by the next scripted sample; while it is set the delegate
    // gets nothing.
    bool m_AccelerometerSilent = false;
    // In g units, the same as Tilt gives for 0,0. The last value is sent again each frame until
    // something changes it.
    float m_Acceleration[3] = {0.0f, 0.0f, -1.0f};
    bool m_TerminateRequested = false;
    // True after a resign by signal or focus loss, not after a scripted one. WaitsForHost depends
    // on that difference.
    bool m_PausedByHost = false;
    // Runs parallel to m_Options.dumps, index by index. The initializer reads m_Options, so this
    // member has to stay declared after it.
    std::vector<bool> m_DumpWritten = std::vector<bool>(m_Options.dumps.size(), false);
};

void PlayerShell::DeliverScripted(const ScriptedEvent& event)
{
    switch (event.kind)
    {
    case ScriptedEvent::kTouch:
        // Finger 3 becomes identity 0x10003. The parser caps fingers at 1000, so the sum stays in
        // a small range above the base.
        DeliverTouch(kScriptedTouchBase + uint64_t(event.finger), event.phase, event.x, event.y, event.tapCount);
        break;
    case ScriptedEvent::kAccel:
        // A scripted sample also ends an earlier "accel off".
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
    // Leaves m_PausedByHost alone, unlike ResignFromHost, so a stepped player keeps ticking toward
    // the file's later events.
    case ScriptedEvent::kResign: m_Controller.ApplicationWillResignActive(); break;
    case ScriptedEvent::kBecomeActive:
        m_Controller.ApplicationDidBecomeActive();
        // A mark left standing would make the next scripted resign look like the host's pause and
        // stop the ticks.
        m_PausedByHost = false;
        break;
    case ScriptedEvent::kRequestOrientation:
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetRequestedOrientation(event.orientation);
        break;
    case ScriptedEvent::kDeviceOrientation:
        // The host's orientation is stored before the controller hears of the turn, so both hold
        // the same value when it reacts.
        SetHostDeviceOrientation(event.orientation);
        m_Controller.DeviceOrientationChanged(event.orientation);
        // Last, so the keyboard gets the view size as it is after the controller has handled the
        // turn.
        UpdateKeyboardViewSize();
        break;
    case ScriptedEvent::kKeyboardText: ApplyScriptedKeyboardInput(kKeyboardScriptedText, event.text); break;
    case ScriptedEvent::kKeyboardBackspace: ApplyScriptedKeyboardInput(kKeyboardScriptedBackspace); break;
    case ScriptedEvent::kKeyboardReturn: ApplyScriptedKeyboardInput(kKeyboardScriptedReturn); break;
    case ScriptedEvent::kKeyboardDone: ApplyScriptedKeyboardInput(kKeyboardScriptedDone); break;
    }
}

// The run loop may call this several times within one frame. Signals are taken on each call, the
// script and the accelerometer once per frame. The result says whether anything was done.
bool PlayerShell::ServeHostEvents()
{
    bool handled = false;
    for (ShellSignal signal : TakeShellSignals())
    {
        handled = true;
        // Resign and active are the two signals that let the player live on; any other kind ends
        // it.
        if (signal == kShellSignalResign)
            ResignFromHost();
        else if (signal == kShellSignalBecomeActive)
            BecomeActiveFromHost();
        else
            m_TerminateRequested = true;
    }
    // Once per frame: the script's events for it and one accelerometer sample.
    const int64_t frame = m_Controller.GetRepaintCount() + 1;
    // Without this test each further call in the same frame would send one more accelerometer
    // sample.
    if (frame == m_LastServedFrame)
        return handled;
    m_LastServedFrame = frame;
    // With a repaint count of 2, frame is 3, and TakeDue(3) also returns the events written for
    // frames 1 and 2. The script goes before the sample below, so an accel line takes effect in
    // its own frame.
    if (m_Script)
        for (const ScriptedEvent& event : m_Script->TakeDue(frame))
            DeliverScripted(event);
    SharedAccelerometer& accelerometer = m_Controller.GetAccelerometer();
    if (!m_AccelerometerSilent && accelerometer.delegate)
        accelerometer.delegate->DidAccelerate(m_Acceleration[0], m_Acceleration[1], m_Acceleration[2],
                                              GetTimeSinceStartup());
    return true;
}

// Returns at once when the player is running. Otherwise it holds Run between two ticks, so the
// stepped clock and the frame count stand still during the pause.
void PlayerShell::WaitForHost()
{
    // A signal wakes the wait at once and the next tick takes it; a window's
    // events are served here, at the display's pace, as a paused player on the
    // real clock serves them, without counting frames.
    while (WaitsForHost())
    {
        if (m_WindowEvents)
        {
            // A window event may have resumed the player or asked to close it, so the condition is
            // tested again before sleeping.
            m_WindowEvents->RunPending();
            if (!WaitsForHost())
                return;
        }
        // With a window the wait is cut into short stretches so its events stay served. Headless
        // there is nothing to serve in between, and a signal is what ends the wait.
        if (WaitForShellSignal(m_WindowEvents ? kFrameInterval : -1.0))
            return;
    }
}

// Returns 2 for a bad input file, 1 when a frame dump is missing, else 0.
int PlayerShell::Run()
{
    // Before anything is installed, so a bad script can return without teardown.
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
        // No display turns the run headless instead of failing it. This has to be settled before
        // launching, because CreateLayer reads the flag.
        if (!IsWindowDisplayAvailable(&reason))
            m_Options.headless = true;
    }
    if (!m_Options.home.empty())
        SetPlayerHomeFolder(m_Options.home);
    SetApplicationBundlePath(m_Options.data);
    InstallPlayerHome();
    // The device maker and the stepped clock.
    Install();
    SetMotionManagerStarter(&StartMotionManager);
    SetOpenURLAllowed(m_Options.allowOpenURL);
    SetDeviceModelOverride(m_Options.deviceModel);

    // Install has registered the device factory and the clock by now. Creating the device on the
    // way calls CreateLayer, so whether there is a window is known after this line and not before.
    m_Controller.ApplicationDidFinishLaunching();
    if (m_WindowLayer)
    {
        m_WindowEvents = std::make_unique<SdlEventSource>(*m_WindowLayer, *this);
        AddRunLoopSource(m_WindowEvents.get());
    }
    AddRunLoopSource(&m_HostEvents);

    // The repaint count includes the two start-up frames, so a limit of 3 leaves one frame for
    // this loop and a limit of 2 none. A negative limit means no limit.
    while (!m_TerminateRequested && (m_Options.frames < 0 || m_Controller.GetRepaintCount() < m_Options.frames))
    {
        const auto start = std::chrono::steady_clock::now();
        m_Controller.RepaintDisplayLink();
        // On the stepped clock ticks follow each other without sleeping; WaitForHost holds them
        // back during a pause.
        if (GetSteppedClock())
        {
            WaitForHost();
            continue;
        }
        // Only the tick is timed, so a slow one shortens the sleep; with nothing left to sleep the
        // next tick starts at once.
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
    // The sources come off the run loop while they still exist, and the window's events go before
    // Uninstall destroys the layer under them.
    RemoveRunLoopSource(&m_HostEvents);
    if (m_WindowEvents)
        RemoveRunLoopSource(m_WindowEvents.get());
    m_WindowEvents.reset();
    Uninstall();

    int status = 0;
    // This also catches a dump whose frame never came, for example frame 9 in a run ended at 5.
    for (size_t i = 0; i < m_Options.dumps.size(); ++i)
        if (!m_DumpWritten[i])
        {
            std::fprintf(stderr, "velto-player: frame %ld was not written to %s\n", m_Options.dumps[i].frame,
                         m_Options.dumps[i].path.c_str());
            status = 1;
        }
    return status;
}
} // namespace

// The shell's destructor calls Uninstall again, which covers the early return and finds nothing
// left to do after a full run.
int RunPlayerShell(const PlayerShellOptions& options)
{
    PlayerShell shell(options);
    return shell.Run();
}
