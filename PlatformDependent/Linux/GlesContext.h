#pragma once
// The host layer's headless OpenGL ES context: an EGL display on Mesa's
// surfaceless platform, an OpenGL ES 2.0 or 1.1 context without any surface,
// and a framebuffer object that stands in for the default framebuffer with the
// shell's formats (colour RGB565 or RGBA8, 16-bit depth; on OpenGL ES 1.1
// through the OES framebuffer extension). The player shell renders into it
// when there is no display; tests render into it and read pixels back.

#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <memory>
#include <string>

enum GlesColorFormat
{
    kGlesColorRGB565 = 0,
    kGlesColorRGBA8 = 1
};

struct GlesContextSettings
{
    int apiVersion = 2; // 2 or 1
    int width = 320;
    int height = 480;
    GlesColorFormat colorFormat = kGlesColorRGBA8;
    bool depthBuffer = true; // 16-bit
    // False: no framebuffer object is made; the owner builds its own (the
    // shell's render surface) and the size and formats above are unused.
    bool framebufferObject = true;
};

class HeadlessGlesContext : private NonCopyable
{
public:
    // Makes the context current on the calling thread and its framebuffer
    // object the bound framebuffer. Null, with the reason in `error`, when no
    // surfaceless display, context or complete framebuffer can be made.
    static std::unique_ptr<HeadlessGlesContext> Create(const GlesContextSettings& settings, std::string* error);
    ~HeadlessGlesContext();

    // Makes the context current on the calling thread (and the extension
    // queries of the capability code read this context).
    bool MakeCurrent();
    // The EGL context (EGLContext) and the one current on this thread.
    void* GetEglContext() const { return m_Context; }
    static void* GetCurrentEglContext();
    // Makes `context` (one of ours, or null for none) current again.
    static void RestoreEglContext(void* context);

    int GetApiVersion() const { return m_Settings.apiVersion; }
    int GetWidth() const { return m_Settings.width; }
    int GetHeight() const { return m_Settings.height; }
    GlesColorFormat GetColorFormat() const { return m_Settings.colorFormat; }

    // The context's function table; devices made on this context call through it.
    GlesApi& GetApi() { return m_Api; }

    // The framebuffer object standing in for the default framebuffer.
    GLuint GetFramebuffer() const { return m_Framebuffer; }
    GLuint GetColorRenderbuffer() const { return m_ColorRenderbuffer; }
    GLuint GetDepthRenderbuffer() const { return m_DepthRenderbuffer; }
    void BindFramebuffer();

    // Reads a rectangle of the framebuffer object as 8-bit RGBA, rows from the
    // bottom up (width * height * 4 bytes). False for a rectangle outside it.
    [[nodiscard]] bool ReadPixels(int x, int y, int width, int height, uint8_t* rgbaOut);

    // glGetString of the context; empty when the context answers null.
    std::string GetString(GLenum name);

private:
    HeadlessGlesContext() = default;
    [[nodiscard]] bool CreateFramebuffer(std::string* error);
    void DestroyFramebuffer();

    GlesContextSettings m_Settings;
    GlesApiDirect m_Api;
    void* m_Display = nullptr; // EGLDisplay
    void* m_Context = nullptr; // EGLContext
    GLuint m_Framebuffer = 0;
    GLuint m_ColorRenderbuffer = 0;
    GLuint m_DepthRenderbuffer = 0;
};

// Whether a headless context can be made here at all; the reason when not.
bool IsHeadlessGlesAvailable(std::string* reason);
