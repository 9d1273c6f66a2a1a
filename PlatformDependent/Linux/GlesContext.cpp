/*
 * Sets up OpenGL ES rendering without a window or surface, drawing into a framebuffer object
 * instead. Create takes a share of the process's EGL display, makes a context current, loads its
 * function table and then, if the settings ask for it, builds the framebuffer. What each step
 * gains is stored in the object at once, so an early return leaves the clean-up to the destructor.
 * GL calls act on the context current on the calling thread, so MakeCurrent has to come before
 * drawing, reading or string queries.
 */
#include "PlatformDependent/Linux/GlesContext.h"

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

namespace
{
// One EGL display for the process, initialised while any context lives.
// eglTerminate would pull the display from under every other context, so the
// contexts share it by count.
std::mutex gDisplayMutex;
// Guarded by gDisplayMutex together with the count; it is a live display only while gDisplayUsers
// is above zero.
EGLDisplay gDisplay = EGL_NO_DISPLAY;
int gDisplayUsers = 0;

// The context whose extension string the capability code reads.
const HeadlessGlesContext* gExtensionsContext = nullptr;

// eglGetError reports the calling thread's latest EGL call and resets the error, so this must run
// straight after the failure, before any other EGL call. An uninitialised display, for example,
// reads as 0x3001.
std::string EglErrorText(const char* what)
{
    return FormatString("%s failed (EGL error 0x%04x)", what, unsigned(eglGetError()));
}

// The default display offers no configurations for off-screen rendering here,
// so the surfaceless platform is asked for by name.
EGLDisplay AcquireDisplay(std::string* error)
{
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    // Later users only raise the count; the extension checks below already passed for the first
    // one.
    if (gDisplayUsers > 0)
    {
        ++gDisplayUsers;
        return gDisplay;
    }

    // Without a display this asks for the client extensions, which a library lacking that feature
    // answers with null.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !IsExtensionInString(clientExtensions, "EGL_MESA_platform_surfaceless"))
    {
        *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return EGL_NO_DISPLAY;
    }
    // The function belongs to an extension, so it is looked up by name at run time instead of
    // being linked.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
    {
        *error = "eglGetPlatformDisplayEXT is not available";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        *error = EglErrorText("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        *error = EglErrorText("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!IsExtensionInString(displayExtensions, "EGL_KHR_surfaceless_context"))
    {
        // The display is initialised by now but not yet counted, so ReleaseDisplay would not
        // terminate it; it has to be undone here.
        eglTerminate(display);
        *error = "the EGL display cannot make a context current without a surface";
        return EGL_NO_DISPLAY;
    }
    // The shared state is written only after every check has passed. A failed attempt leaves the
    // count at 0, and the next call tries from the start.
    gDisplay = display;
    gDisplayUsers = 1;
    return display;
}

// Gives back one successful AcquireDisplay. With two users, the first call lowers the count to 1
// and returns; the second reaches 0 and terminates the display.
void ReleaseDisplay()
{
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    // The first test keeps the count from going negative when there is nothing to release.
    if (gDisplayUsers <= 0 || --gDisplayUsers > 0)
        return;
    eglTerminate(gDisplay);
    eglReleaseThread();
    gDisplay = EGL_NO_DISPLAY;
}

GlesApiDirect::Proc LoadProc(const char* name)
{
    return reinterpret_cast<GlesApiDirect::Proc>(eglGetProcAddress(name));
}

// Words for the error message only. The numeric status is printed beside them, so a value that
// falls to the default can still be identified.
const char* FramebufferStatusText(GLenum status)
{
    switch (status)
    {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "incomplete dimensions";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported formats";
    default: return "incomplete";
    }
}
} // namespace

// Any return of null after the object exists runs its destructor, which releases just what the
// members hold by then. The reason is written before that, because the destructor's own EGL calls
// would replace the EGL error.
std::unique_ptr<HeadlessGlesContext> HeadlessGlesContext::Create(const GlesContextSettings& settings,
                                                                 std::string* error)
{
    std::string localError;
    // Lets the rest of the function write a reason without testing whether the caller passed a
    // string.
    std::string& reason = error ? *error : localError;
    if (settings.apiVersion != 1 && settings.apiVersion != 2)
    {
        reason = FormatString("unsupported OpenGL ES version %d", settings.apiVersion);
        return nullptr;
    }
    // Checked even when no framebuffer object is wanted; such callers pass by leaving the default
    // size of 320x480.
    if (settings.width <= 0 || settings.height <= 0)
    {
        reason = FormatString("invalid framebuffer size %dx%d", settings.width, settings.height);
        return nullptr;
    }

    std::unique_ptr<HeadlessGlesContext> context(new HeadlessGlesContext());
    context->m_Settings = settings;

    EGLDisplay display = AcquireDisplay(&reason);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    // From here the destructor gives the display share back. A failed acquire took no share, so
    // the member must stay null in that case.
    context->m_Display = display;

    // The API binding belongs to the thread and decides what kind of context eglCreateContext
    // makes.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        reason = EglErrorText("eglBindAPI(EGL_OPENGL_ES_API)");
        return nullptr;
    }
    // No surface is ever made: any configuration of the API will do.
    const EGLint configAttributes[] = {
        EGL_RENDERABLE_TYPE,
        settings.apiVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE,
        0,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // A surface type of 0 lifts EGL's default demand for window support, which a surfaceless
    // display may be unable to meet. The call can succeed with no match, hence the separate test
    // of the count.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1)
    {
        reason = FormatString("no EGL configuration renders OpenGL ES %s", settings.apiVersion == 1 ? "1.1" : "2.0");
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, settings.apiVersion, EGL_NONE};
    EGLContext eglContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT)
    {
        reason = EglErrorText("eglCreateContext");
        return nullptr;
    }
    // Stored before it is made current, so that the destructor destroys it if MakeCurrent fails.
    context->m_Context = eglContext;
    if (!context->MakeCurrent())
    {
        reason = EglErrorText("eglMakeCurrent");
        return nullptr;
    }

    std::vector<std::string> missing;
    // Done with the context current and before CreateFramebuffer, whose calls all go through this
    // table.
    context->m_Api.Load(&LoadProc, &missing);
    // Entry points of the other API (and extensions Mesa lacks) may be
    // missing; the ones the framebuffer needs may not.
    for (const char* needed : {"glGetString", "glReadPixels", "glClear", "glViewport"})
        for (const std::string& name : missing)
            if (name == needed)
            {
                reason = FormatString("the context lacks %s", needed);
                return nullptr;
            }

    if (settings.framebufferObject && !context->CreateFramebuffer(&reason))
        return nullptr;
    return context;
}

// Tears down in dependency order: GL objects, context, extension query, display share. The thread
// is left with no current context, so a caller that had another one current must restore it.
HeadlessGlesContext::~HeadlessGlesContext()
{
    if (m_Context)
    {
        // Object names mean something only in their own context. If it cannot be made current,
        // deleting them is skipped, since the names might hit another context's objects.
        if (MakeCurrent())
            DestroyFramebuffer();
        // EGL postpones destroying a context that is still current, so it is released from the
        // thread first.
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, m_Context);
    }
    // The installed query captures this object's pointer and must not outlive it. MakeCurrent
    // above has normally just pointed the query here, even if another context held it before.
    if (gExtensionsContext == this)
    {
        SetGLExtensionsQuery(nullptr);
        ResetGLExtensionsString();
        gExtensionsContext = nullptr;
    }
    if (m_Display)
        ReleaseDisplay();
}

bool HeadlessGlesContext::MakeCurrent()
{
    if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context))
        return false;
    // The query and the extension string are renewed only when the context changes, so repeated
    // calls for the same one leave them alone.
    if (gExtensionsContext != this)
    {
        gExtensionsContext = this;
        ResetGLExtensionsString();
        SetGLExtensionsQuery([this]() { return reinterpret_cast<const char*>(m_Api.glGetString(GL_EXTENSIONS)); });
    }
    return true;
}

void* HeadlessGlesContext::GetCurrentEglContext()
{
    EGLContext current = eglGetCurrentContext();
    return current == EGL_NO_CONTEXT ? nullptr : current;
}

// Uses the shared display rather than a member, since the caller has only a context handle. Once
// the last user has released the display there is nothing to restore on, and the call does
// nothing.
void HeadlessGlesContext::RestoreEglContext(void* context)
{
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gDisplay == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context ? EGLContext(context) : EGL_NO_CONTEXT);
}

// Needs the context current and its table loaded. Names go straight into the members, so after a
// failure part way through the destructor still finds and deletes them.
bool HeadlessGlesContext::CreateFramebuffer(std::string* error)
{
    GlesApi& gl = m_Api;
    const bool es1 = m_Settings.apiVersion == 1;
    // Extensions are checked before any object is made, so a missing one gives a clear reason
    // instead of an incomplete framebuffer.
    const std::string extensions = GetString(GL_EXTENSIONS);
    if (es1 && !IsExtensionInString(extensions.c_str(), "GL_OES_framebuffer_object"))
    {
        *error = "the OpenGL ES 1.1 context has no GL_OES_framebuffer_object";
        return false;
    }
    const bool rgba8 = m_Settings.colorFormat == kGlesColorRGBA8;
    if (rgba8 && !IsExtensionInString(extensions.c_str(), "GL_OES_rgb8_rgba8"))
    {
        *error = "the context has no RGBA8 render buffers (GL_OES_rgb8_rgba8)";
        return false;
    }
    // The OES enumerants have the same values as the OpenGL ES 2.0 ones.
    const GLenum colorFormat = rgba8 ? GL_RGBA8_OES : GL_RGB565;
    const GLsizei width = m_Settings.width;
    const GLsizei height = m_Settings.height;

    if (es1)
    {
        gl.glGenFramebuffersOES(1, &m_Framebuffer);
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_Framebuffer);
        gl.glGenRenderbuffersOES(1, &m_ColorRenderbuffer);
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m_ColorRenderbuffer);
        gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, colorFormat, width, height);
        gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                        m_ColorRenderbuffer);
        if (m_Settings.depthBuffer)
        {
            gl.glGenRenderbuffersOES(1, &m_DepthRenderbuffer);
            gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m_DepthRenderbuffer);
            gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, width, height);
            gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                            m_DepthRenderbuffer);
        }
        // The depth branch leaves the depth buffer bound; binding colour again gives the same
        // final state with or without depth.
        gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m_ColorRenderbuffer);
    }
    else
    {
        gl.glGenFramebuffers(1, &m_Framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        gl.glGenRenderbuffers(1, &m_ColorRenderbuffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_ColorRenderbuffer);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, width, height);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_ColorRenderbuffer);
        if (m_Settings.depthBuffer)
        {
            gl.glGenRenderbuffers(1, &m_DepthRenderbuffer);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, m_DepthRenderbuffer);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthRenderbuffer);
        }
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_ColorRenderbuffer);
    }

    const GLenum status =
        es1 ? gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) : gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        *error = FormatString("the framebuffer object is not complete: %s (0x%04x)", FramebufferStatusText(status),
                              unsigned(status));
        return false;
    }
    // A context first made current without a surface starts with an empty viewport, so drawing
    // would show nothing until this is set.
    gl.glViewport(0, 0, width, height);
    return true;
}

// Expects the context to be current. Names still at 0 were never created and are skipped, which
// covers a half-built framebuffer and settings that asked for none.
void HeadlessGlesContext::DestroyFramebuffer()
{
    GlesApi& gl = m_Api;
    if (m_Settings.apiVersion == 1)
    {
        gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        if (m_Framebuffer)
            gl.glDeleteFramebuffersOES(1, &m_Framebuffer);
        if (m_ColorRenderbuffer)
            gl.glDeleteRenderbuffersOES(1, &m_ColorRenderbuffer);
        if (m_DepthRenderbuffer)
            gl.glDeleteRenderbuffersOES(1, &m_DepthRenderbuffer);
    }
    else
    {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (m_Framebuffer)
            gl.glDeleteFramebuffers(1, &m_Framebuffer);
        if (m_ColorRenderbuffer)
            gl.glDeleteRenderbuffers(1, &m_ColorRenderbuffer);
        if (m_DepthRenderbuffer)
            gl.glDeleteRenderbuffers(1, &m_DepthRenderbuffer);
    }
    // With the names cleared, a second call deletes nothing.
    m_Framebuffer = m_ColorRenderbuffer = m_DepthRenderbuffer = 0;
}

void HeadlessGlesContext::BindFramebuffer()
{
    if (m_Settings.apiVersion == 1)
        m_Api.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_Framebuffer);
    else
        m_Api.glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
}

bool HeadlessGlesContext::ReadPixels(int x, int y, int width, int height, uint8_t* rgbaOut)
{
    // Comparing x with the difference avoids overflow in x + width. In a framebuffer 320 wide, a
    // read of 100 columns may start at 220 at most.
    if (!rgbaOut || x < 0 || y < 0 || width <= 0 || height <= 0 || x > m_Settings.width - width ||
        y > m_Settings.height - height)
        return false;
    BindFramebuffer();
    // Errors left by earlier calls are not the read's.
    for (int i = 0; i < 16 && m_Api.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    // Packs rows without padding, as the caller's buffer of width * height * 4 bytes expects.
    m_Api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgbaOut);
    return m_Api.glGetError() == GL_NO_ERROR;
}

std::string HeadlessGlesContext::GetString(GLenum name)
{
    const GLubyte* text = m_Api.glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Tests by acquiring the display and giving it straight back; no context is created. If contexts
// already live, only the count moves up and down.
bool IsHeadlessGlesAvailable(std::string* reason)
{
    std::string localReason;
    EGLDisplay display = AcquireDisplay(reason ? reason : &localReason);
    if (display == EGL_NO_DISPLAY)
        return false;
    ReleaseDisplay();
    return true;
}
