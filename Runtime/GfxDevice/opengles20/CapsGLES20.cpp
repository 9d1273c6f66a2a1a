#include "Runtime/GfxDevice/GlesCapsProbe.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
struct RenderTextureFormatTest
{
    bool GraphicsCapsProbeInput::*result;
    GLenum pixelFormat;
    GLenum pixelType;
};

// Whether an 8x8 texture of each format can be rendered into, with a 16-bit
// depth buffer beside it. The framebuffer and render buffer bound before are
// bound again afterwards.
void TestRenderTextureFormats(GlesApi& gl, GraphicsCapsProbeInput& results)
{
    static const RenderTextureFormatTest kTests[] = {
        {&GraphicsCapsProbeInput::renderTextureRGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {&GraphicsCapsProbeInput::renderTextureARGB4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {&GraphicsCapsProbeInput::renderTextureARGB1555, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    };
    GLint oldFramebuffer = 0, oldRenderbuffer = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);

    GLuint framebuffer = 0, depth = 0, texture = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glGenRenderbuffers(1, &depth);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
    gl.glGenTextures(1, &texture);
    for (const RenderTextureFormatTest& test : kTests)
    {
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(test.pixelFormat), 8, 8, 0, test.pixelFormat, test.pixelType, nullptr);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        results.*test.result = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRenderbuffer));
    gl.glDeleteTextures(1, &texture);
    gl.glDeleteRenderbuffers(1, &depth);
    gl.glDeleteFramebuffers(1, &framebuffer);
}
} // namespace

void ProbeGLES20Caps(GlesApi& gl, const GlesDevicePlatform& platform)
{
    GraphicsCapsProbeInput input;
    input.api = kGraphicsCapsGLES20;
    input.deviceGeneration = platform.GetDeviceGeneration();
    input.osVersionInColorMaskRange = platform.IsOSVersionInRange("4.3", "5.0");
    TestRenderTextureFormats(gl, input);
    ProbeGraphicsCapsFromContext(gl, input);
}
