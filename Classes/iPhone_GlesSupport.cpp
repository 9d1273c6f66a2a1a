/*
 * Builds and runs the off-screen GL objects a frame is drawn into, and hands the finished frame to
 * the layer. Load fills the optional entry points, ProbeExtensions decides from them what may be
 * used, and Configure sets the formats that Create needs to build the buffers. PresentFrame then
 * ends a frame: it resolves multisampling, runs the capture hook, discards what is no longer
 * needed, presents, and rebuilds the buffers if the quality setting asks for another sample count.
 * The framebuffer bound for drawing is recorded in a file-wide variable, which other code can
 * query without asking GL.
 */
#include "Classes/iPhone_GlesSupport.h"

#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Each GL call of the shell is followed by an error check; an error is
// printed and the shell carries on.
#define GLES_CHK(call)                                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        call;                                                                                                          \
        CheckError(__FILE__, __LINE__);                                                                                \
    } while (0)

namespace
{
// Not owned. The surface's destructor clears it, so it does not outlive the surface it points to.
ShellSurface* gShellSurface = nullptr;
// Kept up to date by BindFramebuffer alone, apart from the reset in Destroy. A framebuffer bound
// directly through GL is not seen here, and the places that save and restore the binding would
// then restore the wrong one.
GLuint gCurrentFramebuffer = 0;

// Targets of the multisample resolve; the APPLE and OpenGL ES 3 values are the same.
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
// The OES entry points of OpenGL ES 1.1 and the core ones of 2.0 take the same values, so the
// m_Es1 branches below differ only in the function called.
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthAttachment = 0x8D00;
constexpr GLenum kStencilAttachment = 0x8D20;
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kRGBA8 = 0x8058;
constexpr GLenum kRGB565 = 0x8D62;
constexpr GLenum kDepthComponent16 = 0x81A5;
} // namespace

// Needs the layer's context to be current, because the extension and version strings are read from
// it.
void GlesSurfaceProcs::Load(GlesLayer& layer)
{
    // Some loaders answer every name with a stub, so a name is only looked up
    // when its extension (or the core version that has it) is there.
    GlesApi& gl = layer.GetApi();
    const GLubyte* extensionText = gl.glGetString(GL_EXTENSIONS);
    // A null string becomes an empty one, so the search below finds no extension instead of
    // reading through null.
    const char* extensions = extensionText ? reinterpret_cast<const char*>(extensionText) : "";
    const GLubyte* versionText = gl.glGetString(GL_VERSION);
    // The first 11 characters are compared, up to and including the major version: "OpenGL ES 3.2"
    // passes, "OpenGL ES 2.0" fails at the last one. A 1.1 layer is ruled out whatever the string
    // says.
    const bool es3 = layer.GetApiVersion() >= 2 && versionText &&
                     std::strncmp(reinterpret_cast<const char*>(versionText), "OpenGL ES 3", 11) == 0;
    const bool apple = IsExtensionInString(extensions, "GL_APPLE_framebuffer_multisample");
    // The first successful lookup wins, since a pointer already set is left alone. The order of
    // the calls below is therefore the order of preference: with both available, the EXT discard
    // is kept and the core glInvalidateFramebuffer is tried only if the first lookup gave null.
    auto load = [&](auto& pointer, bool available, const char* name) {
        if (pointer || !available)
            return;
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(layer.GetProcAddress(name));
    };
    load(discardFramebuffer, IsExtensionInString(extensions, "GL_EXT_discard_framebuffer"), "glDiscardFramebufferEXT");
    load(discardFramebuffer, es3, "glInvalidateFramebuffer");
    load(renderbufferStorageMultisample, apple, "glRenderbufferStorageMultisampleAPPLE");
    load(resolveMultisampleFramebuffer, apple, "glResolveMultisampleFramebufferAPPLE");
    // Without the extension OpenGL ES 3 does both with its core calls.
    if (!apple)
    {
        load(renderbufferStorageMultisample, es3, "glRenderbufferStorageMultisample");
        load(blitFramebuffer, es3, "glBlitFramebuffer");
    }
}

GLuint GetShellCurrentFramebuffer()
{
    return gCurrentFramebuffer;
}

void SetShellSurface(ShellSurface* surface)
{
    gShellSurface = surface;
}

ShellSurface* GetShellSurface()
{
    return gShellSurface;
}

// Makes no GL objects. Configure has to run before the first Create, which reads the formats from
// m_Surface.
ShellSurface::ShellSurface(GlesLayer& layer, const GlesSurfaceProcs& procs)
    : m_Layer(layer), m_GL(layer.GetApi()), m_Procs(procs), m_Es1(layer.GetApiVersion() == 1)
{
}

// Only the registration is undone here. The GL objects are deleted by Destroy, which needs the
// layer and its context.
ShellSurface::~ShellSurface()
{
    if (gShellSurface == this)
        gShellSurface = nullptr;
}

// GL holds an error until it is read, so the file and line printed are those of the check that
// found it; the cause can be an earlier call made outside the macro.
void ShellSurface::CheckError(const char* file, int line)
{
    const GLenum error = m_GL.glGetError();
    if (error != GL_NO_ERROR)
    {
        std::printf("OpenGLES error 0x%04X in %s:%i\n", unsigned(error), file, line);
        std::fflush(stdout);
    }
}

// Only records the wishes; GL is not touched until Create. The sample count is taken as given, and
// Create sets it to 0 where multisampling is not supported.
void ShellSurface::Configure(bool use32BitDisplayBuffer, int samples)
{
    m_Surface.colorFormat = use32BitDisplayBuffer ? kRGBA8 : kRGB565;
    m_Surface.depthFormat = kDepthComponent16;
    m_Surface.samples = samples;
}

// Use this for binds in this class rather than the raw GL call, so that gCurrentFramebuffer stays
// true. Binding kFramebuffer sets both the read and the draw target, and counts as a change of
// drawing target.
void ShellSurface::BindFramebuffer(GLenum target, GLuint framebuffer)
{
    if (m_Es1)
        GLES_CHK(m_GL.glBindFramebufferOES(target, framebuffer));
    else
        GLES_CHK(m_GL.glBindFramebuffer(target, framebuffer));
    // A read-only bind leaves the devices' drawing target alone.
    if (target != kReadFramebuffer)
        gCurrentFramebuffer = framebuffer;
}

void ShellSurface::BindRenderbuffer(GLuint renderbuffer)
{
    if (m_Es1)
        GLES_CHK(m_GL.glBindRenderbufferOES(kRenderbuffer, renderbuffer));
    else
        GLES_CHK(m_GL.glBindRenderbuffer(kRenderbuffer, renderbuffer));
}

// On success the framebuffer to draw into and the colour renderbuffer are left bound. On failure
// the colour renderbuffer is deleted, its name is zeroed and the earlier renderbuffer binding is
// put back, before any framebuffer has been made.
bool ShellSurface::Create()
{
    GlesApi& gl = m_GL;
    int width = 0, height = 0;
    m_Layer.GetSize(width, height);
    m_Surface.width = width;
    m_Surface.height = height;

    GLint previousRenderbuffer = 0;
    GLES_CHK(gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer));
    if (m_Es1)
        GLES_CHK(gl.glGenRenderbuffersOES(1, &m_Surface.colorRenderbuffer));
    else
        GLES_CHK(gl.glGenRenderbuffers(1, &m_Surface.colorRenderbuffer));
    BindRenderbuffer(m_Surface.colorRenderbuffer);
    // The colour storage comes from the layer, not from glRenderbufferStorage, because this is the
    // buffer the layer later presents. The renderbuffer is bound first so that the storage has a
    // target.
    if (!m_Layer.AllocateColorStorage(m_Surface.colorFormat, width, height))
    {
        if (m_Es1)
            GLES_CHK(gl.glDeleteRenderbuffersOES(1, &m_Surface.colorRenderbuffer));
        else
            GLES_CHK(gl.glDeleteRenderbuffers(1, &m_Surface.colorRenderbuffer));
        m_Surface.colorRenderbuffer = 0;
        BindRenderbuffer(GLuint(previousRenderbuffer));
        std::puts("FAILED allocating render buffer storage from gles context");
        std::fflush(stdout);
        return false;
    }
    if (m_Es1)
    {
        GLES_CHK(gl.glGenFramebuffersOES(1, &m_Surface.framebuffer));
        BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
        GLES_CHK(gl.glFramebufferRenderbufferOES(kFramebuffer, kColorAttachment0, kRenderbuffer,
                                                 m_Surface.colorRenderbuffer));
    }
    else
    {
        GLES_CHK(gl.glGenFramebuffers(1, &m_Surface.framebuffer));
        BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
        GLES_CHK(
            gl.glFramebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, m_Surface.colorRenderbuffer));
    }

    // Without support the count must be 0 before the buffers are made. If support is found later,
    // PresentFrame picks up the wanted count from the quality settings.
    if (!m_MultisampleSupported)
        m_Surface.samples = 0;
    CreateDepthAndMultisampleBuffers();

    // A frame without cameras shows a defined colour: opaque black.
    BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
    GLES_CHK(gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
    GLES_CHK(gl.glClearDepthf(1.0f));
    GLES_CHK(gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    // More than one sample here implies that multisampling is supported, hence that the storage
    // call exists and the multisample framebuffer was just made. Drawing goes there, and the
    // framebuffer cleared above receives the resolve.
    if (m_Surface.samples > 1)
        BindFramebuffer(kFramebuffer, m_Surface.msaaFramebuffer);
    BindRenderbuffer(m_Surface.colorRenderbuffer);
    return true;
}

// Names are zeroed once deleted, so a repeated call does nothing and a later rebuild starts from
// empty slots.
void ShellSurface::DeleteDepthAndMultisampleBuffers()
{
    GlesApi& gl = m_GL;
    GLuint* renderbuffers[] = {&m_Surface.depthRenderbuffer, &m_Surface.msaaDepthRenderbuffer,
                               &m_Surface.msaaColorRenderbuffer};
    for (GLuint* name : renderbuffers)
        if (*name)
        {
            if (m_Es1)
                GLES_CHK(gl.glDeleteRenderbuffersOES(1, name));
            else
                GLES_CHK(gl.glDeleteRenderbuffers(1, name));
            *name = 0;
        }
    if (m_Surface.msaaFramebuffer)
    {
        if (m_Es1)
            GLES_CHK(gl.glDeleteFramebuffersOES(1, &m_Surface.msaaFramebuffer));
        else
            GLES_CHK(gl.glDeleteFramebuffers(1, &m_Surface.msaaFramebuffer));
        m_Surface.msaaFramebuffer = 0;
    }
}

// Rebuilds everything except the colour renderbuffer and its framebuffer, from the size, formats
// and sample count in m_Surface. It serves both Create and a change of sample count in
// PresentFrame. The framebuffer left bound depends on the branch taken, so both callers bind the
// one they want afterwards.
void ShellSurface::CreateDepthAndMultisampleBuffers()
{
    GlesApi& gl = m_GL;
    BindRenderbuffer(m_Surface.colorRenderbuffer);
    BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
    // The main framebuffer is bound before this delete because GL detaches a deleted renderbuffer
    // only from the framebuffer that is bound. Otherwise the old depth buffer would stay attached
    // when the surface goes from 0 to 4 samples.
    DeleteDepthAndMultisampleBuffers();

    // Leaves the new renderbuffer bound, since the storage call that follows works on the bound
    // one.
    auto genRenderbuffer = [&](GLuint& name) {
        if (m_Es1)
            GLES_CHK(gl.glGenRenderbuffersOES(1, &name));
        else
            GLES_CHK(gl.glGenRenderbuffers(1, &name));
        BindRenderbuffer(name);
    };
    auto attach = [&](GLenum attachment, GLuint name) {
        if (m_Es1)
            GLES_CHK(gl.glFramebufferRenderbufferOES(kFramebuffer, attachment, kRenderbuffer, name));
        else
            GLES_CHK(gl.glFramebufferRenderbuffer(kFramebuffer, attachment, kRenderbuffer, name));
    };
    const int width = m_Surface.width;
    const int height = m_Surface.height;

    // With multisampling, colour and depth both live in the separate framebuffer with equal sample
    // counts, and the main one has colour only. With 0 or 1 sample, or without the storage call,
    // the main framebuffer gets a plain depth buffer instead.
    if (m_Surface.samples > 1 && m_Procs.renderbufferStorageMultisample)
    {
        if (m_Es1)
            GLES_CHK(gl.glGenFramebuffersOES(1, &m_Surface.msaaFramebuffer));
        else
            GLES_CHK(gl.glGenFramebuffers(1, &m_Surface.msaaFramebuffer));
        BindFramebuffer(kFramebuffer, m_Surface.msaaFramebuffer);
        genRenderbuffer(m_Surface.msaaColorRenderbuffer);
        GLES_CHK(m_Procs.renderbufferStorageMultisample(kRenderbuffer, m_Surface.samples, m_Surface.colorFormat, width,
                                                        height));
        attach(kColorAttachment0, m_Surface.msaaColorRenderbuffer);
        if (m_Surface.depthFormat)
        {
            genRenderbuffer(m_Surface.msaaDepthRenderbuffer);
            GLES_CHK(m_Procs.renderbufferStorageMultisample(kRenderbuffer, m_Surface.samples, m_Surface.depthFormat,
                                                            width, height));
            attach(kDepthAttachment, m_Surface.msaaDepthRenderbuffer);
        }
    }
    else if (m_Surface.depthFormat)
    {
        genRenderbuffer(m_Surface.depthRenderbuffer);
        if (m_Es1)
            GLES_CHK(gl.glRenderbufferStorageOES(kRenderbuffer, m_Surface.depthFormat, width, height));
        else
            GLES_CHK(gl.glRenderbufferStorage(kRenderbuffer, m_Surface.depthFormat, width, height));
        attach(kDepthAttachment, m_Surface.depthRenderbuffer);
    }
    BindRenderbuffer(m_Surface.colorRenderbuffer);
}

// The deletes must run in the layer's own context, as the names mean nothing in an unrelated one;
// a different context that was current is put back at the end. Size, formats and sample count stay
// in m_Surface.
void ShellSurface::Destroy()
{
    void* previous = m_Layer.GetCurrentContext();
    if (previous != m_Layer.GetContext())
        m_Layer.MakeCurrent();
    GLES_CHK(m_GL.glFinish());
    GlesApi& gl = m_GL;
    if (m_Surface.colorRenderbuffer)
    {
        if (m_Es1)
            GLES_CHK(gl.glDeleteRenderbuffersOES(1, &m_Surface.colorRenderbuffer));
        else
            GLES_CHK(gl.glDeleteRenderbuffers(1, &m_Surface.colorRenderbuffer));
    }
    if (m_Surface.framebuffer)
    {
        if (m_Es1)
            GLES_CHK(gl.glDeleteFramebuffersOES(1, &m_Surface.framebuffer));
        else
            GLES_CHK(gl.glDeleteFramebuffers(1, &m_Surface.framebuffer));
    }
    m_Surface.colorRenderbuffer = m_Surface.framebuffer = 0;
    DeleteDepthAndMultisampleBuffers();
    // GL falls back to framebuffer 0 when the bound one is deleted, and the record follows.
    gCurrentFramebuffer = 0;
    if (previous != m_Layer.GetContext())
        m_Layer.RestoreContext(previous);
}

// Call it after Load with the context current, as it combines the context's strings with the
// pointers found there.
void ShellSurface::ProbeExtensions()
{
    const GLubyte* text = m_GL.glGetString(GL_EXTENSIONS);
    const char* extensions = text ? reinterpret_cast<const char*>(text) : "";
    m_DiscardSupported = m_Procs.discardFramebuffer && IsExtensionInString(extensions, "GL_EXT_discard_framebuffer");
    // OpenGL ES 3 contexts (Mesa answers one for 2.0) have the same multisample
    // storage and resolve in the core API.
    const GLubyte* versionText = m_GL.glGetString(GL_VERSION);
    const bool es3 = versionText && std::strncmp(reinterpret_cast<const char*>(versionText), "OpenGL ES 3", 11) == 0;
    const bool apple =
        IsExtensionInString(extensions, "GL_APPLE_framebuffer_multisample") && m_Procs.resolveMultisampleFramebuffer;
    // Both halves are required: multisampled storage and a way to resolve it, by the APPLE call or
    // the core blit. An OpenGL ES 3 context without the APPLE extension passes through the blit; a
    // 1.1 surface does not pass at all.
    m_MultisampleSupported =
        !m_Es1 && m_Procs.renderbufferStorageMultisample && (apple || (es3 && m_Procs.blitFramebuffer));
}

// Both functions must be set for a capture to happen; an empty one turns it off.
void ShellSurface::SetCaptureHook(std::function<bool()> wanted, std::function<void()> capture)
{
    m_CaptureWanted = std::move(wanted);
    m_Capture = std::move(capture);
}

// The caller's default applies until the engine runs and its quality settings are loaded. After
// that the setting is held to 0 to 4, so a setting of 8 gives 4.
int ShellSurface::GetDesiredAASamples(int defaultSamples) const
{
    if (!m_EngineRunning || !m_EngineRunning())
        return defaultSamples;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (!quality)
        return defaultSamples;
    return std::clamp(int(quality->GetCurrent().antiAliasing), 0, 4);
}

// Copies from the bound read framebuffer to the bound draw framebuffer, so the caller binds both
// first. The blit uses the same rectangle on both sides, because a multisample resolve cannot
// scale.
void ShellSurface::ResolveMultisample()
{
    if (m_Procs.resolveMultisampleFramebuffer)
        GLES_CHK(m_Procs.resolveMultisampleFramebuffer());
    else if (m_Procs.blitFramebuffer)
        GLES_CHK(m_Procs.blitFramebuffer(0, 0, m_Surface.width, m_Surface.height, 0, 0, m_Surface.width,
                                         m_Surface.height, GL_COLOR_BUFFER_BIT, GL_NEAREST));
}

// The order matters: resolve before capture so that the capture sees the finished picture, discard
// only after both, and change the sample count only once the frame has been presented.
void ShellSurface::PresentFrame()
{
    // During a relayout the frame is dropped before the context, the bindings or the present count
    // change.
    if (m_InRelayout)
        return;
    void* previous = m_Layer.GetCurrentContext();
    const bool switched = previous != m_Layer.GetContext();
    if (switched)
        m_Layer.MakeCurrent();
    ++m_PresentCount;

    const bool multisample = m_Surface.samples > 1 && m_MultisampleSupported && m_Surface.msaaFramebuffer;
    if (multisample)
    {
        BindFramebuffer(kReadFramebuffer, m_Surface.msaaFramebuffer);
        BindFramebuffer(kDrawFramebuffer, m_Surface.framebuffer);
        ResolveMultisample();
    }

    // The capture finds the single-sample framebuffer bound for reading, which holds the resolved
    // picture in either mode. The earlier drawing target is bound again afterwards.
    if (m_Capture && m_CaptureWanted && m_CaptureWanted())
    {
        const GLuint bound = gCurrentFramebuffer;
        BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
        m_Capture();
        BindFramebuffer(kFramebuffer, bound);
    }

    // Tells the driver that these contents need not be kept. Multisampled colour can go because it
    // has been resolved; without multisampling the colour attachment is the picture about to be
    // presented, so it is left out of the list.
    if (m_DiscardSupported)
    {
        GLenum attachments[3];
        GLsizei count = 0;
        if (multisample)
            attachments[count++] = kColorAttachment0;
        if (m_Surface.depthFormat)
            attachments[count++] = kDepthAttachment;
        attachments[count++] = kStencilAttachment;
        // Binding only the read target keeps the main framebuffer as the drawing target while the
        // multisample one is discarded.
        if (multisample)
            BindFramebuffer(kReadFramebuffer, m_Surface.msaaFramebuffer);
        else
            BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
        GLES_CHK(m_Procs.discardFramebuffer(multisample ? kReadFramebuffer : kFramebuffer, count, attachments));
    }

    BindRenderbuffer(m_Surface.colorRenderbuffer);
    if (!m_Layer.PresentRenderbuffer(m_Surface.framebuffer, m_Surface.colorRenderbuffer, m_Surface.width,
                                     m_Surface.height))
    {
        std::printf("failed to present renderbuffer (%s:%i)\n", __FILE__, __LINE__);
        std::fflush(stdout);
    }

    // A new quality setting takes effect from the next frame. Going from 0 to 4, this frame is
    // presented from the plain framebuffer, then the multisample buffers are built and bound. A
    // setting of 1 rebuilds with plain depth and draws into the main framebuffer.
    if (m_MultisampleSupported)
    {
        const int samples = GetDesiredAASamples(0);
        if (samples != m_Surface.samples)
        {
            m_Surface.samples = samples;
            CreateDepthAndMultisampleBuffers();
            BindRenderbuffer(m_Surface.colorRenderbuffer);
        }
        if (m_Surface.samples >= 2 && m_Surface.msaaFramebuffer)
            BindFramebuffer(kFramebuffer, m_Surface.msaaFramebuffer);
        else
            BindFramebuffer(kFramebuffer, m_Surface.framebuffer);
    }
    if (switched)
        m_Layer.RestoreContext(previous);
}

// The surface's own two framebuffers are excluded, since PresentFrame resolves between them.
bool ShellSurface::NeedsMSAAResolveForTarget(GLuint framebuffer) const
{
    return m_Surface.samples != 0 && m_MultisampleSupported && framebuffer != m_Surface.msaaFramebuffer &&
           framebuffer != m_Surface.framebuffer;
}

// Attaches the given colour and depth to the target framebuffer, resolves the multisampled picture
// into it and binds the earlier framebuffer again. A false result means that nothing was bound,
// attached or copied.
bool ShellSurface::ResolveMSAAToTarget(GLuint framebuffer, GLuint colorTexture, GLuint colorRenderbuffer,
                                       GLuint depthTexture, GLuint depthRenderbuffer)
{
    if (!NeedsMSAAResolveForTarget(framebuffer))
        return false;
    GlesApi& gl = m_GL;
    const GLuint bound = gCurrentFramebuffer;
    BindFramebuffer(kDrawFramebuffer, framebuffer);
    // A texture is preferred where its name is not 0. If the renderbuffer name is 0 as well, the
    // call detaches whatever was attached at that point. The core functions suffice here, because
    // ProbeExtensions reports no multisampling for 1.1.
    if (colorTexture)
        GLES_CHK(gl.glFramebufferTexture2D(kDrawFramebuffer, kColorAttachment0, GL_TEXTURE_2D, colorTexture, 0));
    else
        GLES_CHK(gl.glFramebufferRenderbuffer(kDrawFramebuffer, kColorAttachment0, kRenderbuffer, colorRenderbuffer));
    if (depthTexture)
        GLES_CHK(gl.glFramebufferTexture2D(kDrawFramebuffer, kDepthAttachment, GL_TEXTURE_2D, depthTexture, 0));
    else
        GLES_CHK(gl.glFramebufferRenderbuffer(kDrawFramebuffer, kDepthAttachment, kRenderbuffer, depthRenderbuffer));
    BindFramebuffer(kReadFramebuffer, m_Surface.msaaFramebuffer);
    ResolveMultisample();
    BindFramebuffer(kFramebuffer, bound);
    return true;
}

#undef GLES_CHK
