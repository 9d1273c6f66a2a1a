#pragma once
// The shell's window when a display exists: an SDL2 window with an OpenGL ES
// context (API 2, else 1). The shell renders into its own framebuffer object;
// presenting copies it into the window and swaps. Window events reach the
// shell through SdlEventSource, one of the run loop's sources. Main thread only.

#include "PlatformDependent/Linux/GlesLayer.h"
#include "PlatformDependent/Linux/RunLoop.h"

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

// Whether SDL can open a window here (a display exists); the reason when not.
bool IsWindowDisplayAvailable(std::string* reason);

class SdlWindowLayer final : public GlesLayer
{
public:
    // A window of width x height pixels with a context of the API; null, with
    // the reason, when either cannot be made.
    static std::unique_ptr<SdlWindowLayer> Create(int apiVersion, int width, int height, const char* title,
                                                  std::string* error);
    ~SdlWindowLayer() override;

    GlesApi& GetApi() override { return m_Api; }
    Proc GetProcAddress(const char* name) override;
    int GetApiVersion() const override { return m_ApiVersion; }
    void* GetCurrentContext() override;
    void* GetContext() override { return m_Context; }
    bool MakeCurrent() override;
    void RestoreContext(void* previous) override;
    void GetSize(int& width, int& height) override;
    bool AllocateColorStorage(GLenum format, int width, int height) override;
    bool PresentRenderbuffer(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) override;

    // Resizes the window (a rotation); the surface is rebuilt afterwards.
    void SetSize(int width, int height);
    SDL_Window* GetWindow() const { return m_Window; }

private:
    SdlWindowLayer() = default;

    GlesApiDirect m_Api;
    SDL_Window* m_Window = nullptr;
    void* m_Context = nullptr; // SDL_GLContext
    int m_ApiVersion = 2;
    int m_Width = 0;
    int m_Height = 0;
    void(GL_APIENTRY* m_BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                         GLenum) = nullptr;
};

// What the window tells the shell. Positions are window points, origin top left.
class SdlEventSink
{
public:
    virtual ~SdlEventSink() = default;
    virtual void FocusLost() = 0;
    virtual void FocusGained() = 0;
    virtual void CloseRequested() = 0;
    // A finger (mouse button 1 is finger 0, touch-screen fingers follow);
    // phase 0 began, 1 moved, 3 ended, 4 canceled.
    virtual void Finger(uint64_t identity, int32_t phase, float x, float y) = 0;
    // The arrow keys tilt the device: x and y of the acceleration, in -1..1.
    virtual void Tilt(float x, float y) = 0;
    // The screen's orientation (1 portrait, 2 upside down, 3 landscape left,
    // 4 landscape right; others count as portrait): an arrow tilts the device
    // towards the screen's edge it points at, so in landscape Left and Right
    // move the acceleration's y.
    virtual int32_t ScreenOrientation() = 0;
    // While the on-screen keyboard takes input, typed text and its keys go to it.
    enum TextKey
    {
        kTextReturn,
        kTextBackspace,
        kTextDone
    };
    virtual bool WantsTextInput() = 0;
    virtual void TextTyped(const char* utf8) = 0;
    virtual void TextKeyPressed(TextKey key) = 0;
    // Escape outside text input: the close button of what covers the game.
    virtual void BackPressed() = 0;
    // A key with an engine key code went down or up. Presses are held back
    // while the on-screen keyboard takes input; releases always come, so no
    // key stays held across it.
    virtual void KeyChanged(int32_t keyCode, bool down) = 0;
    // Text typed while the on-screen keyboard does not take it: the frame's
    // typed text.
    virtual void InputTextTyped(const char* utf8) = 0;
};

// The engine key code (KeyCodes.h) of an SDL key code, or 0 for a key the
// engine has no code for. Letters, digits and punctuation keep their
// character, since both tables name those keys by it.
int32_t SdlKeyToKeyCode(int32_t sdlKey);

// What the window's key and text events mean, apart from SDL's event queue so
// that it can be driven without a window: keys to the sink by engine code,
// the arrows also tilting the device (along the axes the screen's orientation
// gives them), and the text, return, backspace and escape keys to the
// on-screen keyboard while it takes input.
class SdlKeyRouter
{
public:
    explicit SdlKeyRouter(SdlEventSink& sink) : m_Sink(sink) {}
    // An SDL key code going down or up.
    void Key(int32_t sdlKey, bool down);
    void Text(const char* utf8);

private:
    SdlEventSink& m_Sink;
    // The tilt in screen terms: towards the right edge (Left -1, Right 1) and
    // towards the top (Down -1, Up 1); the last arrow of each pair counts.
    float m_TiltRight = 0.0f;
    float m_TiltUp = 0.0f;
};

// Pumps SDL's events into the sink when the run loop runs.
class SdlEventSource final : public RunLoopSource
{
public:
    SdlEventSource(SdlWindowLayer& layer, SdlEventSink& sink) : m_Layer(layer), m_Sink(sink), m_Keys(sink) {}
    bool RunPending() override;

private:
    SdlWindowLayer& m_Layer;
    SdlEventSink& m_Sink;
    SdlKeyRouter m_Keys;
    bool m_MouseDown = false;
};
