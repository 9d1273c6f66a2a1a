/*
 * Provides the app controller with engine, input, screen, keyboard and graphics services. Install
 * registers a device factory and, if asked for, a stepped clock. A request for a device then runs
 * CreateInstalledGfxDevice, CreateGfxDevice and CreateMainWindowAndContext, which build the layer,
 * the GL entry points and the surface in that order; DestroySurfaceAndLayer takes surface and
 * layer down in reverse. Touches pass through m_Touches, which remembers the fingers that are
 * down. Many methods just forward to a global function of the same name, where the leading ::
 * keeps them from calling themselves.
 */
#include "Classes/ShellServices.h"

#include "PlatformDependent/Linux/GameCenterBridge/GameCenterBridge.h"
#include "PlatformDependent/Linux/HeadlessLayer.h"
#include "PlatformDependent/Linux/MotionManager.h"
#include "PlatformDependent/Linux/URLConnection.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <vector>

// OpenGL ES device glue: the devices draw into the framebuffer the shell bound
// last and present through the shell's surface.
class ShellDevicePlatform final : public GlesDevicePlatform
{
public:
    GLuint GetSystemFramebuffer() const override { return GetShellCurrentFramebuffer(); }
    void PresentFrame() override
    {
        // The surface is looked up on each call because it may be gone or replaced while the
        // device lives; without one nothing is presented.
        if (ShellSurface* surface = GetShellSurface())
            surface->PresentFrame();
    }
    int GetDeviceGeneration() const override { return ::GetDeviceGeneration(); }
    bool IsOSVersionInRange(const char* minVersion, const char* maxVersion) const override
    {
        return ::IsOSVersionInRange(minVersion, maxVersion);
    }
    bool NeedsMSAAResolveForTarget(GLuint framebuffer) const override
    {
        const ShellSurface* surface = GetShellSurface();
        // No surface means nothing to resolve.
        return surface && surface->NeedsMSAAResolveForTarget(framebuffer);
    }
    bool ResolveMSAAToTarget(GLuint framebuffer, GLuint colorTexture, GLuint colorRenderbuffer, GLuint depthTexture,
                             GLuint depthRenderbuffer) override
    {
        ShellSurface* surface = GetShellSurface();
        return surface && surface->ResolveMSAAToTarget(framebuffer, colorTexture, colorRenderbuffer, depthTexture,
                                                       depthRenderbuffer);
    }
    void GetScreenSize(int& width, int& height) const override
    {
        ScreenFrameHooks& screen = GetFrameHooks<ScreenFrameHooks>();
        width = screen.GetWidth();
        height = screen.GetHeight();
    }
};

namespace
{
// The factory is called without arguments, so this is how it finds the shell. Null while none is
// installed.
ShellServices* gInstalled = nullptr;
} // namespace

ShellServices::ShellServices(const ShellServicesOptions& options)
    : m_ServicesOptions(options), m_Controller(*this), m_DevicePlatform(std::make_unique<ShellDevicePlatform>())
{
    // A step of 0 leaves m_Clock null, and a null m_Clock is how the other methods recognise the
    // real clock.
    if (options.clockStep > 0.0)
        m_Clock = std::make_unique<SteppedClockSource>(options.clockStep);
}

ShellServices::~ShellServices()
{
    Uninstall();
}

// Has to run before the engine asks for its graphics device. The clock source is a pointer to a
// member, so Uninstall must clear it before this object goes.
void ShellServices::Install()
{
    gInstalled = this;
    SetPlatformGfxDeviceFactory(&ShellServices::CreateInstalledGfxDevice);
    if (m_Clock)
    {
        SetClockSource(m_Clock.get());
        // A frame number then means the same on any machine: a frame that
        // steps a load waits for the loading thread's part of it, and one
        // that polls a new download waits until its host has answered the
        // connect (an offline download fails at the same frame).
        PreloadManager::SetStepsWaitForLoadingThread(true);
        SetURLConnectionsWaitForConnect(true);
    }
}

void ShellServices::Uninstall()
{
    // Done even when this shell is not the installed one; the global settings below are reset only
    // by their owner. A second call therefore changes nothing.
    DestroySurfaceAndLayer();
    if (gInstalled != this)
        return;
    gInstalled = nullptr;
    if (m_Clock)
    {
        PreloadManager::SetStepsWaitForLoadingThread(false);
        SetURLConnectionsWaitForConnect(false);
        SetClockSource(nullptr);
    }
}

GfxDevice* ShellServices::CreateInstalledGfxDevice()
{
    // The factory stays registered after Uninstall, so without an installed shell it answers null.
    return gInstalled ? gInstalled->CreateGfxDevice() : nullptr;
}

// Turns one finger change into the pair the engine takes: the touch that changed and the list of
// all touches held. Window and script both come through here, told apart by identity.
void ShellServices::DeliverTouch(uint64_t identity, int32_t phase, float x, float y, int32_t tapCount)
{
    // A movie on the screen takes the touches; the game sees none of them.
    if (IsMovieShown())
    {
        if (phase == kTouchEnded || phase == kTouchCanceled)
            MovieTouchesEnded();
        // A finger that was down when the movie appeared is forgotten, so it does not stay in the
        // list of held touches afterwards.
        m_Touches.erase(identity);
        return;
    }
    NativeTouch touch = {};
    touch.identity = identity;
    touch.x = x;
    touch.y = y;
    const auto known = m_Touches.find(identity);
    // A finger that began at 10 and moves to 15 reports previousX 10. A new touch, or a move for
    // an unknown identity, takes its own position as the previous one and so shows no movement.
    touch.previousX = known != m_Touches.end() && phase != kTouchBegan ? known->second.x : x;
    touch.previousY = known != m_Touches.end() && phase != kTouchBegan ? known->second.y : y;
    touch.tapCount = tapCount;
    touch.phase = phase;
    touch.timestamp = GetTimeSinceStartup();
    // Stored before the list is built, so the list holds this touch in its new state.
    m_Touches[identity] = touch;
    std::vector<NativeTouch> all;
    all.reserve(m_Touches.size());
    for (const auto& entry : m_Touches)
        all.push_back(entry.second);
    ProcessTouchEvents(&touch, 1, all.data(), all.size());
    // Removed after delivery: the engine has to see the touch once in its final phase, and the
    // next list must not contain it.
    if (phase == kTouchEnded || phase == kTouchCanceled)
        m_Touches.erase(identity);
}

int ShellServices::LiftTouches()
{
    // A copy: each delivery takes its touch out of the map.
    std::vector<NativeTouch> held;
    held.reserve(m_Touches.size());
    for (const auto& entry : m_Touches)
        held.push_back(entry.second);
    // Each finger ends where it was last seen. While a movie is shown these go to the movie, like
    // any other touch.
    for (const NativeTouch& touch : held)
        DeliverTouch(touch.identity, kTouchEnded, touch.x, touch.y, touch.tapCount);
    return static_cast<int>(held.size());
}

// ---- Engine

void ShellServices::StartEngine()
{
    ::StartEngine(m_ServicesOptions.data);
    if (m_Surface)
        m_Surface->SetEngineRunningQuery(&IsEngineRunning);
}

void ShellServices::EngineFrame()
{
    // The stepped clock moves once per frame, before the frame reads it. Its
    // frames also take the game-center answers to every earlier request.
    if (m_Clock)
    {
        // Waiting comes before the step, so the answers are in when the frame with the new time
        // runs. The real clock skips both.
        WaitForGameCenterBridgeIdle();
        m_Clock->Step();
    }
    ::EngineFrame();
}

int32_t ShellServices::GetPlayerState()
{
    return ::GetPlayerState();
}

void ShellServices::PausePlayer(bool pause)
{
    ::PausePlayer(pause);
}

void ShellServices::PlayerCleanup()
{
    ::PlayerCleanup(true, true);
    // Answers the bridge still owes are posted, then its worker ends.
    ShutdownGameCenterBridge();
}

// ---- Input

void ShellServices::SampleMotion()
{
    ::SampleMotion();
}

void ShellServices::AdvanceInputFrame()
{
    ::AdvanceInputFrame();
}

void ShellServices::AddAccelerationSample(float x, float y, float z, double timestamp)
{
    ::AddAccelerationSample(x, y, z, timestamp);
}

// ---- Screen manager and player settings

int32_t ShellServices::GetRequestedOrientation()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    // 0 stands for no screen manager yet.
    return screen ? screen->GetRequestedOrientation() : 0;
}

int32_t ShellServices::GetAllowedOrientation()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetAllowedOrientation() : 0;
}

void ShellServices::SetScreenOrientation(int32_t orientation)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenOrientation(orientation);
    // Recorded even without a screen manager, so the host's orientation follows the screen in
    // either case.
    SetHostDeviceOrientation(orientation);
}

bool ShellServices::GetUseOSAutorotation()
{
    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    return settings && settings->useOSAutorotation;
}

// ---- Graphics device and render surface

void ShellServices::FinishRendering()
{
    // GetGfxDevice returns a reference, so whether a device exists has to be asked first.
    if (IsGfxDevice())
        GetGfxDevice().FinishRendering();
}

void ShellServices::ProbeExtensions()
{
    if (m_Surface)
        m_Surface->ProbeExtensions();
}

void ShellServices::SetInRelayout(bool inRelayout)
{
    if (m_Surface)
        m_Surface->SetInRelayout(inRelayout);
}

void ShellServices::Present()
{
    if (m_Surface)
        m_Surface->PresentFrame();
}

bool ShellServices::IsRelayoutRequested()
{
    return IsShellRelayoutRequested();
}

void ShellServices::SetRelayoutRequested(bool requested)
{
    SetShellRelayoutRequested(requested);
}

// The headless default; a subclass may return another kind of layer. Null means this API cannot be
// had, and the caller tries the next.
std::unique_ptr<GlesLayer> ShellServices::CreateLayer(int api, int width, int height, std::string* error)
{
    return HeadlessLayer::Create(api, width, height, error);
}

void ShellServices::ResizeLayer(GlesLayer& layer, int width, int height)
{
    // Layers of other kinds are left as they are; a subclass that makes them overrides this to
    // resize them.
    if (auto* headless = dynamic_cast<HeadlessLayer*>(&layer))
        headless->SetSize(width, height);
}

bool ShellServices::WantsCapture()
{
    return IsScreenshotRequested();
}

void ShellServices::Capture()
{
    CaptureScreenshot();
}

// Returns false at the first step that fails and leaves what was built so far; CreateGfxDevice
// then clears it through DestroySurfaceAndLayer.
bool ShellServices::CreateMainWindowAndContext(int& width, int& height, int& api)
{
    m_Controller.SetPortraitViewSize(m_ServicesOptions.screenWidth, m_ServicesOptions.screenHeight);
    int viewWidth = 0, viewHeight = 0;
    m_Controller.GetViewSize(viewWidth, viewHeight);

    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    // Only when the settings are loaded and turn OS autorotation off does the engine do the
    // rotating.
    if (settings && !settings->useOSAutorotation)
        m_Controller.SetEngineRotatesItself(true);

    std::string error;
    // 0 gives the list 2, 1, so ES 1.1 is the fallback. A value of 1 or 2 gives a list of one,
    // with no fallback.
    const std::vector<int> apis =
        m_ServicesOptions.gles ? std::vector<int>{m_ServicesOptions.gles} : std::vector<int>{2, 1};
    for (int candidate : apis)
    {
        m_Layer = CreateLayer(candidate, viewWidth, viewHeight, &error);
        if (m_Layer)
            break;
    }
    if (!m_Layer)
    {
        PrintStartupFailure("No OpenGL ES context: %s\n", error.c_str());
        return false;
    }
    // GL calls need a current context, so this comes before the entry points are loaded and the
    // surface is created.
    if (!m_Layer->MakeCurrent())
        return false;

    m_Procs.Load(*m_Layer);
    m_Surface = std::make_unique<ShellSurface>(*m_Layer, m_Procs);
    // Format and sample count are set before Create builds the surface. Without loaded settings
    // the 32-bit buffer is not asked for.
    m_Surface->Configure(settings && settings->use32BitDisplayBuffer, m_Surface->GetDesiredAASamples(0));
    // Both hooks go through virtual methods, so a subclass can add its own captures. They hold
    // this, so the surface must not outlive the shell.
    m_Surface->SetCaptureHook([this] { return WantsCapture(); }, [this] { Capture(); });
    if (!m_Surface->Create())
        return false;
    // Published only once it is complete; until then ShellDevicePlatform finds no surface and
    // presents nothing.
    SetShellSurface(m_Surface.get());
    // Viewport, screen size and window rectangle all take the surface's own size, not the size
    // that was asked for, so the three agree.
    const GlesSurface& record = m_Surface->GetRecord();
    m_Layer->GetApi().glViewport(0, 0, record.width, record.height);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(record.width, record.height);
    // Cameras without a target texture render into the whole surface.
    GetRenderWindowHooks().SetWindowRect(
        Rectf(0.0f, 0.0f, static_cast<float>(record.width), static_cast<float>(record.height)), nullptr);
    SetScreenScale(1.0f);

    width = record.width;
    height = record.height;
    api = m_Layer->GetApiVersion();
    m_SurfaceCreated = true;
    return true;
}

GfxDevice* ShellServices::CreateGfxDevice()
{
    int width = 0, height = 0, api = 0;
    if (!CreateMainWindowAndContext(width, height, api))
    {
        DestroySurfaceAndLayer();
        return nullptr;
    }
    // Goes by the version the layer reports. The device is given the layer's GL table and the
    // platform object, both owned here.
    if (api == 2)
        return GfxDeviceGLES20::Create(m_Layer->GetApi(), m_DevicePlatform.get());
    if (api == 1)
        return GfxDeviceGLES::Create(m_Layer->GetApi(), m_DevicePlatform.get());
    PrintStartupFailure("No device for OpenGL ES %d\n", api);
    DestroySurfaceAndLayer();
    return nullptr;
}

void ShellServices::DestroySurfaceAndLayer()
{
    // Unpublished first, so nobody reaches a surface that is being destroyed. The surface then
    // goes before the layer, whose context it was built on.
    if (GetShellSurface() == m_Surface.get())
        SetShellSurface(nullptr);
    // A surface whose Create failed has nothing to destroy, only the object to drop.
    if (m_Surface && m_Surface->IsCreated())
        m_Surface->Destroy();
    m_Surface.reset();
    m_SurfaceCreated = false;
    m_Layer.reset();
}

// Keeps the surface object with its configuration and capture hooks and rebuilds what it holds at
// the new size. The layer is resized in between, while no buffers are attached to it.
void ShellServices::RecreateSurface(int width, int height)
{
    if (!m_Surface)
        return;
    m_Surface->Destroy();
    ResizeLayer(*m_Layer, width, height);
    // On failure the previous screen size and window rectangle stay in force.
    if (!m_Surface->Create())
        return;
    const GlesSurface& record = m_Surface->GetRecord();
    m_Layer->GetApi().glViewport(0, 0, record.width, record.height);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(record.width, record.height);
    // Cameras without a target texture render into the whole surface.
    GetRenderWindowHooks().SetWindowRect(
        Rectf(0.0f, 0.0f, static_cast<float>(record.width), static_cast<float>(record.height)), nullptr);
}

// ---- On-screen keyboard

void ShellServices::InitKeyboard()
{
    ::InitKeyboard();
    UpdateKeyboardViewSize();
}

void ShellServices::HideKeyboardViewsForRotation()
{
    ::HideKeyboardViewsForRotation();
}

void ShellServices::RestoreKeyboardViewsAfterRotation()
{
    // The new size goes in before the views return, so they come back laid out for the turned
    // view.
    UpdateKeyboardViewSize();
    ::RestoreKeyboardViewsAfterRotation();
}

void ShellServices::UpdateKeyboardViewSize()
{
    int width = 0, height = 0;
    m_Controller.GetViewSize(width, height);
    SetKeyboardHostViewSize(float(width), float(height));
}

void ShellServices::PrintLine(const char* line)
{
    // Flushed after each line, since stdout to a pipe or a file is otherwise held back in a block
    // and would appear late.
    std::puts(line);
    std::fflush(stdout);
}
