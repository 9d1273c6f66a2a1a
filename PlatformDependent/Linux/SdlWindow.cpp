/*
 * Connects an SDL window and its input to the engine. Create takes a reference on SDL's video
 * system, then opens the window and an OpenGL ES context; the destructor gives them back in
 * reverse. Frames are drawn into a framebuffer that PresentRenderbuffer copies to the window.
 * RunPending drains SDL's event queue: mouse and touch become fingers for the sink, while keys and
 * text go through SdlKeyRouter, which asks the sink each time whether text input wants them.
 */
#include "PlatformDependent/Linux/SdlWindow.h"

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <SDL.h>

namespace
{
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr uint64_t kMouseFinger = 1;
// Touch-screen fingers get identities apart from the mouse's.
constexpr uint64_t kTouchFingerBase = 0x100;

// Counts successful AcquireVideo calls still to be matched by ReleaseVideo; video shuts down when
// it returns to 0.
int gVideoUsers = 0;

bool AcquireVideo(std::string* reason)
{
    // SIGINT and SIGTERM are the shell's own (ShellSignals): SDL keeps its hands off.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A count above 0 skips the init, so only the first user starts video; a failure leaves the
    // count as it was.
    if (gVideoUsers > 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
    {
        ++gVideoUsers;
        return true;
    }
    if (reason)
        *reason = FormatString("SDL cannot open a display: %s", SDL_GetError());
    return false;
}

void ReleaseVideo()
{
    // Testing the count first keeps an unmatched release from taking it below 0.
    if (gVideoUsers > 0 && --gVideoUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

GlesApiDirect::Proc LoadProc(const char* name)
{
    return reinterpret_cast<GlesApiDirect::Proc>(SDL_GL_GetProcAddress(name));
}

struct KeyPair
{
    SDL_Keycode sdl;
    int32_t engine;
};

// The keys that are no character, with their engine codes.
constexpr KeyPair kNamedKeys[] = {
    {SDLK_KP_0, 256},        {SDLK_KP_1, 257},         {SDLK_KP_2, 258},        {SDLK_KP_3, 259},
    {SDLK_KP_4, 260},        {SDLK_KP_5, 261},         {SDLK_KP_6, 262},        {SDLK_KP_7, 263},
    {SDLK_KP_8, 264},        {SDLK_KP_9, 265},         {SDLK_KP_PERIOD, 266},   {SDLK_KP_DIVIDE, 267},
    {SDLK_KP_MULTIPLY, 268}, {SDLK_KP_MINUS, 269},     {SDLK_KP_PLUS, 270},     {SDLK_KP_ENTER, 271},
    {SDLK_KP_EQUALS, 272},   {SDLK_UP, 273},           {SDLK_DOWN, 274},        {SDLK_RIGHT, 275},
    {SDLK_LEFT, 276},        {SDLK_INSERT, 277},       {SDLK_HOME, 278},        {SDLK_END, 279},
    {SDLK_PAGEUP, 280},      {SDLK_PAGEDOWN, 281},     {SDLK_F1, 282},          {SDLK_F2, 283},
    {SDLK_F3, 284},          {SDLK_F4, 285},           {SDLK_F5, 286},          {SDLK_F6, 287},
    {SDLK_F7, 288},          {SDLK_F8, 289},           {SDLK_F9, 290},          {SDLK_F10, 291},
    {SDLK_F11, 292},         {SDLK_F12, 293},          {SDLK_F13, 294},         {SDLK_F14, 295},
    {SDLK_F15, 296},         {SDLK_NUMLOCKCLEAR, 300}, {SDLK_CAPSLOCK, 301},    {SDLK_SCROLLLOCK, 302},
    {SDLK_RSHIFT, 303},      {SDLK_LSHIFT, 304},       {SDLK_RCTRL, 305},       {SDLK_LCTRL, 306},
    {SDLK_RALT, 307},        {SDLK_LALT, 308},         {SDLK_RGUI, 309},        {SDLK_LGUI, 310},
    {SDLK_MODE, 313},        {SDLK_HELP, 315},         {SDLK_PRINTSCREEN, 316}, {SDLK_SYSREQ, 317},
    {SDLK_APPLICATION, 319}, {SDLK_MENU, 319},         {SDLK_POWER, 320},       {SDLK_CURRENCYUNIT, 321},
    {SDLK_UNDO, 322},        {SDLK_CLEAR, 12},         {SDLK_PAUSE, 19},
};
} // namespace

// Gives the engine's code for an SDL key, or 0 when there is none. Ranges are tried before the
// table: 'a' gives 97, 'A' and '%' give 0, SDLK_UP finds 273.
int32_t SdlKeyToKeyCode(int32_t sdlKey)
{
    switch (sdlKey)
    {
    case SDLK_BACKSPACE:
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_ESCAPE:
    case SDLK_SPACE:
    case SDLK_DELETE: return sdlKey;
    default: break;
    }
    // The printable characters the engine has keys for: not '%', which has
    // no key of its own, nor capitals (SDL names a letter's key by its small
    // letter) nor the characters after 'z'.
    if (sdlKey >= '!' && sdlKey <= 'z')
        return sdlKey == '%' || (sdlKey >= 'A' && sdlKey <= 'Z') ? 0 : sdlKey;
    // Latin-1 letters of other layouts are the engine's "world" keys.
    if (sdlKey >= 160 && sdlKey <= 255)
        return sdlKey;
    // Characters just above 'z', such as '{', also get here, match nothing and give 0.
    for (const KeyPair& pair : kNamedKeys)
    {
        if (pair.sdl == sdlKey)
            return pair.engine;
    }
    return 0;
}

// A press goes to the on-screen keyboard or to the game, by what WantsTextInput says at that
// moment; the arrow keys drive the tilt in both cases.
void SdlKeyRouter::Key(int32_t sdlKey, bool down)
{
    const bool keyboardTakesInput = m_Sink.WantsTextInput();
    if (down && keyboardTakesInput)
    {
        // The keyboard's own keys go to it alone.
        if (sdlKey == SDLK_RETURN || sdlKey == SDLK_KP_ENTER)
        {
            m_Sink.TextKeyPressed(SdlEventSink::kTextReturn);
            return;
        }
        if (sdlKey == SDLK_BACKSPACE)
        {
            m_Sink.TextKeyPressed(SdlEventSink::kTextBackspace);
            return;
        }
        if (sdlKey == SDLK_ESCAPE)
        {
            m_Sink.TextKeyPressed(SdlEventSink::kTextDone);
            return;
        }
    }
    else if (down && sdlKey == SDLK_ESCAPE)
    {
        // No return here: Escape also goes on as an ordinary key.
        m_Sink.BackPressed();
    }

    const int32_t keyCode = SdlKeyToKeyCode(sdlKey);
    // Releases pass even while text is wanted, so that a key pressed before the keyboard opened
    // does not stay down. Presses are held back then, as their characters arrive through Text.
    if (keyCode != 0 && !(down && keyboardTakesInput))
        m_Sink.KeyChanged(keyCode, down);

    const float amount = down ? 1.0f : 0.0f;
    // Both axes are kept between events, so holding Right and then pressing Up tilts both ways;
    // releasing an arrow sets its axis to 0.
    switch (sdlKey)
    {
    case SDLK_LEFT: m_TiltRight = -amount; break;
    case SDLK_RIGHT: m_TiltRight = amount; break;
    case SDLK_UP: m_TiltUp = amount; break;
    case SDLK_DOWN: m_TiltUp = -amount; break;
    // Other keys leave the tilt alone and send none.
    default: return;
    }
    // The device's x runs along the portrait screen's width, y up its height.
    // Turned to landscape left its x points to the top of the screen and its
    // y to the left edge; turned right, the other way round.
    switch (m_Sink.ScreenOrientation())
    {
    case 2: m_Sink.Tilt(-m_TiltRight, -m_TiltUp); break;
    // With Right alone held, m_TiltRight is 1 and m_TiltUp is 0: this sends (0, -1) and the case
    // below (0, 1).
    case 3: m_Sink.Tilt(m_TiltUp, -m_TiltRight); break;
    case 4: m_Sink.Tilt(-m_TiltUp, m_TiltRight); break;
    default: m_Sink.Tilt(m_TiltRight, m_TiltUp); break;
    }
}

// Asks anew for each piece of text, so typing moves to the other receiver as soon as the sink's
// answer changes.
void SdlKeyRouter::Text(const char* utf8)
{
    if (m_Sink.WantsTextInput())
        m_Sink.TextTyped(utf8);
    else
        m_Sink.InputTextTyped(utf8);
}

bool IsWindowDisplayAvailable(std::string* reason)
{
    // SDL's offscreen and dummy drivers are no display.
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
    {
        if (reason)
            *reason = "no DISPLAY or WAYLAND_DISPLAY";
        return false;
    }
    // The variables only name a display; opening video shows that it answers. The reference is
    // given back at once, so the count ends as it began.
    if (!AcquireVideo(reason))
        return false;
    ReleaseVideo();
    return true;
}

std::unique_ptr<SdlWindowLayer> SdlWindowLayer::Create(int apiVersion, int width, int height, const char* title,
                                                       std::string* error)
{
    std::string localError;
    // Lets the code below write a reason whether or not the caller wants one.
    std::string& reason = error ? *error : localError;
    if (width <= 0 || height <= 0)
    {
        reason = FormatString("invalid window size %dx%d", width, height);
        return nullptr;
    }
    if (!AcquireVideo(&reason))
        return nullptr;
    // From here the layer owns the video reference: each early return destroys it, and its
    // destructor releases video and whatever was made so far.
    std::unique_ptr<SdlWindowLayer> layer(new SdlWindowLayer());
    layer->m_ApiVersion = apiVersion;
    // SDL reads these attributes when it creates the window and the context, so they come first;
    // the reset drops what an earlier window set.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, apiVersion);
    // Version 1 asks for 1.1 and any other for minor 0, so 2 asks for 2.0.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, apiVersion == 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window only receives finished frames: no depth of its own.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    layer->m_Window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!layer->m_Window)
    {
        reason = FormatString("SDL_CreateWindow failed: %s", SDL_GetError());
        return nullptr;
    }
    layer->m_Context = SDL_GL_CreateContext(layer->m_Window);
    if (!layer->m_Context)
    {
        reason = FormatString("no OpenGL ES %d context for the window: %s", apiVersion, SDL_GetError());
        return nullptr;
    }
    if (!layer->MakeCurrent())
    {
        reason = FormatString("SDL_GL_MakeCurrent failed: %s", SDL_GetError());
        return nullptr;
    }
    // Loaded after MakeCurrent, because function addresses may depend on the current context.
    layer->m_Api.Load(&LoadProc);
    // May be null; PresentRenderbuffer checks it at each frame.
    layer->m_BlitFramebuffer =
        reinterpret_cast<decltype(layer->m_BlitFramebuffer)>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    layer->m_Width = width;
    layer->m_Height = height;
    // The display link paces frames itself.
    SDL_GL_SetSwapInterval(0);
    return layer;
}

SdlWindowLayer::~SdlWindowLayer()
{
    if (m_Context)
    {
        // The query captures this layer, so it must be gone before the layer is.
        SetGLExtensionsQuery(nullptr);
        ResetGLExtensionsString();
        // The context is unbound, then deleted, and goes before its window; video goes last
        // because both depend on it.
        SDL_GL_MakeCurrent(m_Window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
    }
    if (m_Window)
        SDL_DestroyWindow(m_Window);
    ReleaseVideo();
}

GlesLayer::Proc SdlWindowLayer::GetProcAddress(const char* name)
{
    return reinterpret_cast<Proc>(SDL_GL_GetProcAddress(name));
}

void* SdlWindowLayer::GetCurrentContext()
{
    return SDL_GL_GetCurrentContext();
}

bool SdlWindowLayer::MakeCurrent()
{
    if (SDL_GL_MakeCurrent(m_Window, static_cast<SDL_GLContext>(m_Context)) != 0)
        return false;
    ResetGLExtensionsString();
    SetGLExtensionsQuery([this]() { return reinterpret_cast<const char*>(m_Api.glGetString(GL_EXTENSIONS)); });
    return true;
}

void SdlWindowLayer::RestoreContext(void* previous)
{
    // A null context means unbinding, so the window is passed as null as well.
    SDL_GL_MakeCurrent(previous ? m_Window : nullptr, static_cast<SDL_GLContext>(previous));
}

void SdlWindowLayer::GetSize(int& width, int& height)
{
    width = m_Width;
    height = m_Height;
}

// GetSize returns this requested size; PresentRenderbuffer asks SDL for the real drawable size.
void SdlWindowLayer::SetSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    SDL_SetWindowSize(m_Window, width, height);
}

// Sizes the renderbuffer that is bound at the call and tells by the GL error whether the format
// and size were accepted.
bool SdlWindowLayer::AllocateColorStorage(GLenum format, int width, int height)
{
    if (format == GL_RGBA8_OES &&
        !IsExtensionInString(reinterpret_cast<const char*>(m_Api.glGetString(GL_EXTENSIONS)), "GL_OES_rgb8_rgba8"))
        return false;
    // Empties errors left by earlier calls, so that the check at the end sees the storage call's
    // own. Bounded at 16, since a broken context could report errors without end.
    for (int i = 0; i < 16 && m_Api.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    // OpenGL ES 1 has renderbuffers only through an OES extension, with its own function and
    // target names.
    if (m_ApiVersion == 1)
        m_Api.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, format, width, height);
    else
        m_Api.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return m_Api.glGetError() == GL_NO_ERROR;
}

bool SdlWindowLayer::PresentRenderbuffer(GLuint framebuffer, GLuint, int width, int height)
{
    // Copying the frame into the window needs a framebuffer blit (OpenGL ES 3,
    // which Mesa gives for a 2.0 request).
    if (!m_BlitFramebuffer)
        return false;
    // The binds below replace the caller's framebuffer, so it is noted here and bound again after
    // the swap.
    GLint bound = 0;
    m_Api.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    m_Api.glBindFramebuffer(kReadFramebuffer, framebuffer);
    m_Api.glBindFramebuffer(kDrawFramebuffer, 0);
    int windowWidth = 0, windowHeight = 0;
    SDL_GL_GetDrawableSize(m_Window, &windowWidth, &windowHeight);
    // Stretches the frame over the whole drawable without blending: 320x480 into 640x960 makes
    // each pixel a 2x2 block.
    m_BlitFramebuffer(0, 0, width, height, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(m_Window);
    m_Api.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    return m_Api.glGetError() == GL_NO_ERROR;
}

bool SdlEventSource::RunPending()
{
    bool handled = false;
    SDL_Event event;
    int windowWidth = 1, windowHeight = 1;
    // Touch positions come as fractions of the window, so its size is needed: x 0.5 in a window
    // 320 wide is 160. Mouse positions are already in window units.
    SDL_GetWindowSize(m_Layer.GetWindow(), &windowWidth, &windowHeight);
    // SDL composes text only while asked to, and typed text is wanted all
    // the time: by the on-screen keyboard, or else as the frame's input string.
    if (!SDL_IsTextInputActive())
        SDL_StartTextInput();
    while (SDL_PollEvent(&event))
    {
        // Any event counts, even one ignored below.
        handled = true;
        switch (event.type)
        {
        // Closing the last window can send both this and the window's own close event, so the sink
        // may hear of one close twice.
        case SDL_QUIT: m_Sink.CloseRequested(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                m_Sink.FocusLost();
            else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                m_Sink.FocusGained();
            else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                m_Sink.CloseRequested();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touch screens also send emulated mouse events; their fingers come below.
            if (event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID)
                break;
            // Kept in a member, since a drag can span several calls; motion with the button up
            // sends nothing.
            m_MouseDown = event.type == SDL_MOUSEBUTTONDOWN;
            // Phase 0 is down, 1 moved and 3 up, for mouse and touch alike.
            m_Sink.Finger(kMouseFinger, m_MouseDown ? 0 : 3, float(event.button.x), float(event.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (m_MouseDown && event.motion.which != SDL_TOUCH_MOUSEID)
                m_Sink.Finger(kMouseFinger, 1, float(event.motion.x), float(event.motion.y));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
        {
            const int32_t phase = event.type == SDL_FINGERDOWN ? 0 : event.type == SDL_FINGERUP ? 3 : 1;
            // Touch finger 1 becomes 0x101, so it cannot be taken for the mouse's 1.
            m_Sink.Finger(kTouchFingerBase + uint64_t(event.tfinger.fingerId), phase,
                          event.tfinger.x * float(windowWidth), event.tfinger.y * float(windowHeight));
            break;
        }
        case SDL_TEXTINPUT: m_Keys.Text(event.text.text); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: m_Keys.Key(event.key.keysym.sym, event.type == SDL_KEYDOWN); break;
        default: break;
        }
    }
    return handled;
}
