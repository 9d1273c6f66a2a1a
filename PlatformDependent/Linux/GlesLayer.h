#pragma once
// What the shell's render surface needs of the host: the OpenGL ES context,
// storage for its colour renderbuffer and a way to show it. The SDL window and
// the headless EGL context each provide one.

#include "Runtime/GfxDevice/GlesApi.h"

// The drawable behind the surface and the context that renders into it.
class GlesLayer
{
public:
    virtual ~GlesLayer() = default;

    virtual GlesApi& GetApi() = 0;
    // An entry point of the context by name (null when it has none).
    typedef void (*Proc)();
    virtual Proc GetProcAddress(const char* name) = 0;
    // 1 or 2.
    virtual int GetApiVersion() const = 0;

    // The context current on this thread (opaque; null for none), making ours
    // current, and putting back what was current before.
    virtual void* GetCurrentContext() = 0;
    virtual void* GetContext() = 0;
    virtual bool MakeCurrent() = 0;
    virtual void RestoreContext(void* previous) = 0;

    // The drawable's size in pixels.
    virtual void GetSize(int& width, int& height) = 0;
    // Storage for the bound colour renderbuffer; false when the layer refuses.
    virtual bool AllocateColorStorage(GLenum format, int width, int height) = 0;
    // Shows the colour renderbuffer of the given framebuffer (bound by the
    // caller); false when the drawable refuses. Leaves the framebuffer binding
    // as it found it.
    virtual bool PresentRenderbuffer(GLuint framebuffer, GLuint colorRenderbuffer, int width, int height) = 0;
};
