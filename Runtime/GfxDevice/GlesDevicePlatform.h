#pragma once
// What the OpenGL ES devices need from the platform layer and the app shell.
// The shell passes its implementation to the device factory; the defaults
// describe a plain context with nothing of the phone's: drawing to
// framebuffer 0, no model-specific quirks, no multisampling, no screen size,
// and presenting left to whoever owns the context.

#include <GLES2/gl2.h>

class GlesDevicePlatform
{
public:
    virtual ~GlesDevicePlatform() = default;

    // The framebuffer the shell presents from. The shell builds it anew, with
    // a new name, whenever the view changes size (rotation), so the device
    // asks for it every time it returns to the screen and never keeps a copy.
    virtual GLuint GetSystemFramebuffer() const { return 0; }

    // Shows the finished frame.
    virtual void PresentFrame() {}

    // The device generation code of the hardware model (10: iPad2,1..3);
    // 0 for models it does not know.
    virtual int GetDeviceGeneration() const { return 0; }
    // Whether the system version is at least minVersion and below maxVersion.
    virtual bool IsOSVersionInRange(const char* /*minVersion*/, const char* /*maxVersion*/) const { return false; }

    // Multisampled rendering is active and the framebuffer is neither the
    // multisample nor the resolve framebuffer.
    virtual bool NeedsMSAAResolveForTarget(GLuint /*framebuffer*/) const { return false; }
    // Resolves the multisampled screen into `framebuffer` with the given
    // attachments (a texture before a render buffer) and restores the binding.
    // False, with nothing done, unless NeedsMSAAResolveForTarget holds for it.
    virtual bool ResolveMSAAToTarget(GLuint /*framebuffer*/, GLuint /*colorTexture*/, GLuint /*colorRenderbuffer*/,
                                     GLuint /*depthTexture*/, GLuint /*depthRenderbuffer*/)
    {
        return false;
    }
    // The screen in pixels, as the screen manager reports it (0 x 0 while
    // there is none): a copy of exactly this rectangle resolves straight into
    // its target.
    virtual void GetScreenSize(int& width, int& height) const
    {
        width = 0;
        height = 0;
    }
};
