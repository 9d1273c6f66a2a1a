#pragma once
// The shell's render surface: a framebuffer object with a colour renderbuffer
// (RGB565, or RGBA8 for a 32-bit display buffer), a 16-bit depth renderbuffer
// and, when the quality level asks for it and the context can, a multisample
// framebuffer resolved into it at present. The devices draw into whatever
// framebuffer the shell bound last (GetShellCurrentFramebuffer), so every bind
// here goes through BindShellFramebuffer.
//
// The colour storage and the present come from a GlesLayer: the SDL window
// (the frame is copied into the window and swapped) or the headless context
// (the frame stays in the framebuffer object for whoever reads it back).
// Main thread only.

#include "PlatformDependent/Linux/GlesLayer.h"
#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <functional>

// Entry points of the shell's extensions that the device's table lacks. A
// missing one is null; the probes below then report the extension missing.
struct GlesSurfaceProcs
{
    // GL_EXT_discard_framebuffer (or glInvalidateFramebuffer of OpenGL ES 3).
    void(GL_APIENTRY* discardFramebuffer)(GLenum target, GLsizei count, const GLenum* attachments) = nullptr;
    // GL_APPLE_framebuffer_multisample, or OpenGL ES 3's multisample storage and blit.
    void(GL_APIENTRY* renderbufferStorageMultisample)(GLenum target, GLsizei samples, GLenum format, GLsizei width,
                                                      GLsizei height) = nullptr;
    void(GL_APIENTRY* resolveMultisampleFramebuffer)() = nullptr;
    void(GL_APIENTRY* blitFramebuffer)(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                                       GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) = nullptr;

    // Looks the entry points up in the layer's context: the extension's names
    // first, then the core ones.
    void Load(GlesLayer& layer);
};

// The surface record.
struct GlesSurface
{
    GLenum colorFormat = 0;
    GLenum depthFormat = 0;
    GLuint framebuffer = 0;
    GLuint colorRenderbuffer = 0;
    GLuint depthRenderbuffer = 0;
    int samples = 0;
    GLuint msaaFramebuffer = 0;
    GLuint msaaColorRenderbuffer = 0;
    GLuint msaaDepthRenderbuffer = 0;
    int width = 0;
    int height = 0;
};

// The framebuffer the devices return to when they render to the screen: the
// name the shell bound last (the default or the multisample framebuffer).
GLuint GetShellCurrentFramebuffer();

class ShellSurface : private NonCopyable
{
public:
    // The layer and the procs must outlive the surface.
    ShellSurface(GlesLayer& layer, const GlesSurfaceProcs& procs);
    ~ShellSurface();

    GlesSurface& GetRecord() { return m_Surface; }
    GlesLayer& GetLayer() { return m_Layer; }

    // The formats of a new surface: colour by use32BitDisplayBuffer, 16-bit
    // depth, samples as given.
    void Configure(bool use32BitDisplayBuffer, int samples);
    // Builds the surface at the layer's size (the context must be current):
    // colour, default framebuffer (cleared once, opaque black), depth or
    // multisample buffers. False, with the line printed, when the layer
    // refuses the colour storage.
    [[nodiscard]] bool Create();
    // Deletes every buffer of the surface (makes the context current for it).
    void Destroy();
    bool IsCreated() const { return m_Surface.framebuffer != 0; }

    // Probes "GL_EXT_discard_framebuffer" and "GL_APPLE_framebuffer_multisample".
    void ProbeExtensions();
    bool IsDiscardSupported() const { return m_DiscardSupported; }
    bool IsMultisampleSupported() const { return m_MultisampleSupported; }

    // While set, PresentFrame does nothing (the shell is rebuilding the view).
    void SetInRelayout(bool inRelayout) { m_InRelayout = inRelayout; }
    bool IsInRelayout() const { return m_InRelayout; }

    // Called at present with the default framebuffer bound, before any
    // discard: the screenshot capture (and the player's frame dump). Returns
    // nothing; runs only when `wanted` answers true.
    void SetCaptureHook(std::function<bool()> wanted, std::function<void()> capture);

    // The devices' present hook. Presents counted (not those skipped in relayout).
    void PresentFrame();
    int GetPresentCount() const { return m_PresentCount; }

    // The multisample count the surface should have: `defaultSamples` until
    // the engine runs, then the quality level's antiAliasing clamped to 0..4.
    int GetDesiredAASamples(int defaultSamples) const;
    // Whether the engine runs (start-up finished); answers false until set.
    void SetEngineRunningQuery(std::function<bool()> query) { m_EngineRunning = std::move(query); }

    bool NeedsMSAAResolveForTarget(GLuint framebuffer) const;
    bool ResolveMSAAToTarget(GLuint framebuffer, GLuint colorTexture, GLuint colorRenderbuffer, GLuint depthTexture,
                             GLuint depthRenderbuffer);

    // Binds a framebuffer (GL_FRAMEBUFFER, or the read / draw target) and
    // records the name the devices return to.
    void BindFramebuffer(GLenum target, GLuint framebuffer);

private:
    void CreateDepthAndMultisampleBuffers();
    void DeleteDepthAndMultisampleBuffers();
    void BindRenderbuffer(GLuint renderbuffer);
    void ResolveMultisample();
    void CheckError(const char* file, int line);

    GlesLayer& m_Layer;
    GlesApi& m_GL;
    const GlesSurfaceProcs& m_Procs;
    bool m_Es1;
    GlesSurface m_Surface;
    bool m_DiscardSupported = false;
    bool m_MultisampleSupported = false;
    bool m_InRelayout = false;
    int m_PresentCount = 0;
    std::function<bool()> m_CaptureWanted;
    std::function<void()> m_Capture;
    std::function<bool()> m_EngineRunning;
};

// The surface the devices present through (null while there is none).
void SetShellSurface(ShellSurface* surface);
ShellSurface* GetShellSurface();
