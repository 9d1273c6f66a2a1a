#pragma once
// The engine's side of the app shell, without a window: the render surface
// on a GlesLayer (the headless EGL context unless a subclass makes another),
// the OpenGL ES device the engine asks for at start-up, the stepped clock
// advanced before each engine frame, touches with their previous locations,
// and every other engine call the app controller makes. velto-player's shell
// adds the window, its events and the command line's extras; the managed test
// runner uses it as it is, so both start and drive the engine the same way.
// Main thread only; one installed at a time.

#include "Classes/AppController.h"
#include "Classes/iPhone_GlesSupport.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class GfxDevice;
class ShellDevicePlatform;
class SteppedClockSource;

struct ShellServicesOptions
{
    std::string data; // the folder holding Data/
    int gles = 0; // 0: OpenGL ES 2.0, else 1.1; 1 or 2: only that API
    int screenWidth = 320; // portrait points
    int screenHeight = 480;
    double clockStep = 0.0; // > 0: a stepped clock, moved once before each engine frame
};

class ShellServices : public AppShellServices
{
public:
    explicit ShellServices(const ShellServicesOptions& options);
    ~ShellServices() override;

    AppController& GetController() { return m_Controller; }
    // Null without a clock step.
    SteppedClockSource* GetSteppedClock() { return m_Clock.get(); }

    // Makes this shell the engine's device maker and installs its clock.
    void Install();
    // The surface and layer go, and the clock and device maker are taken back.
    void Uninstall();

    // A touch event as the host reports it: view points, origin top left. The
    // event names every touch the host knows of and this one's previous
    // location; a movie on the screen takes the touch instead.
    void DeliverTouch(uint64_t identity, int32_t phase, float x, float y, int32_t tapCount);
    // Every touch the host knows of ends where it is; returns how many.
    int LiftTouches();

    // ---- AppShellServices
    // Exits with status 1 when the engine does not start.
    void StartEngine() override;
    void EngineFrame() override;
    int32_t GetPlayerState() override;
    void PausePlayer(bool pause) override;
    void PlayerCleanup() override;
    void SampleMotion() override;
    void AdvanceInputFrame() override;
    void AddAccelerationSample(float x, float y, float z, double timestamp) override;
    int32_t GetRequestedOrientation() override;
    int32_t GetAllowedOrientation() override;
    void SetScreenOrientation(int32_t orientation) override;
    bool GetUseOSAutorotation() override;
    void FinishRendering() override;
    void ProbeExtensions() override;
    bool IsSurfaceCreated() override { return m_SurfaceCreated; }
    void RecreateSurface(int width, int height) override;
    void SetInRelayout(bool inRelayout) override;
    void Present() override;
    bool IsRelayoutRequested() override;
    void SetRelayoutRequested(bool requested) override;
    void InitKeyboard() override;
    void HideKeyboardViewsForRotation() override;
    void RestoreKeyboardViewsAfterRotation() override;
    void PrintLine(const char* line) override;

protected:
    const ShellServicesOptions& GetServicesOptions() const { return m_ServicesOptions; }
    ShellSurface* GetSurface() { return m_Surface.get(); }

    // The drawable for a context of the API at the view's size; null with the
    // reason. The default is the headless EGL context.
    virtual std::unique_ptr<GlesLayer> CreateLayer(int api, int width, int height, std::string* error);
    // The view now measures width x height pixels.
    virtual void ResizeLayer(GlesLayer& layer, int width, int height);
    // Asked at each present; the default captures a script's screenshot.
    virtual bool WantsCapture();
    virtual void Capture();
    // The keyboard lays itself out in the view's points (the scale is 1 here).
    void UpdateKeyboardViewSize();

private:
    // The engine's device maker while a shell is installed.
    static GfxDevice* CreateInstalledGfxDevice();
    GfxDevice* CreateGfxDevice();
    bool CreateMainWindowAndContext(int& width, int& height, int& api);
    void DestroySurfaceAndLayer();

    ShellServicesOptions m_ServicesOptions;
    AppController m_Controller;
    std::unique_ptr<ShellDevicePlatform> m_DevicePlatform;
    std::unique_ptr<SteppedClockSource> m_Clock;
    std::unique_ptr<GlesLayer> m_Layer;
    GlesSurfaceProcs m_Procs;
    std::unique_ptr<ShellSurface> m_Surface;
    bool m_SurfaceCreated = false;
    // The touches the host knows of, by identity, at their last location.
    std::map<uint64_t, NativeTouch> m_Touches;
};
