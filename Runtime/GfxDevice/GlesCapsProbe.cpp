/*
 * Asks a current OpenGL ES context about its strings, limits and renderable formats and gathers
 * the answers in a GraphicsCapsProbeInput. The input's api field picks between OpenGL ES 1.1 and
 * 2.0 in both public functions, so it has to be set before either runs. Limits are not read up
 * front: the input carries a callback that queries the context when it is called. The format test
 * writes its flags into the same kind of input, and ProbeGraphicsCapsFromContext ends by handing
 * the completed input to FillGraphicsCaps.
 */
#include "Runtime/GfxDevice/GlesCapsProbe.h"

#include <string>

namespace
{
// Lets GetLimitQuery use the core name for both APIs; the build stops if the two numbers differ.
static_assert(GL_MAX_RENDERBUFFER_SIZE_OES == GL_MAX_RENDERBUFFER_SIZE);

GLenum GetLimitQuery(GraphicsCapsAPI api, GraphicsCapsLimit limit)
{
    const bool es11 = api == kGraphicsCapsGLES11;
    switch (limit)
    {
    // OpenGL ES 1.1 counts fixed-function texture units; 2.0 has no such query and reports the
    // units its vertex and fragment shaders can use together.
    case kCapsLimitTextureUnits: return es11 ? GL_MAX_TEXTURE_UNITS : GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS;
    case kCapsLimitTextureSize: return GL_MAX_TEXTURE_SIZE;
    case kCapsLimitCubeMapSize: return GL_MAX_CUBE_MAP_TEXTURE_SIZE;
    // GL_MAX_RENDERBUFFER_SIZE_OES on OpenGL ES 1.1: the same number.
    case kCapsLimitRenderbufferSize: return GL_MAX_RENDERBUFFER_SIZE;
    case kCapsLimitAnisotropy: return GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT;
    case kCapsLimitVertexAttributes: return GL_MAX_VERTEX_ATTRIBS;
    // 0 is no valid query name, so glGetIntegerv raises an error and leaves the caller's value as
    // it was.
    default: return 0;
    }
}

const char* GetString(GlesApi& gl, GLenum name)
{
    // The text belongs to the GL and is not copied here; a null from a failed query is passed on.
    return reinterpret_cast<const char*>(gl.glGetString(name));
}

// The framebuffer entry points of one API: the OES extension's on OpenGL ES
// 1.1, the core ones on 2.0. Their enumerants carry the same numbers.
static_assert(GL_FRAMEBUFFER_OES == GL_FRAMEBUFFER && GL_RENDERBUFFER_OES == GL_RENDERBUFFER);
static_assert(GL_FRAMEBUFFER_BINDING_OES == GL_FRAMEBUFFER_BINDING &&
              GL_RENDERBUFFER_BINDING_OES == GL_RENDERBUFFER_BINDING);
static_assert(GL_DEPTH_COMPONENT16_OES == GL_DEPTH_COMPONENT16 && GL_COLOR_ATTACHMENT0_OES == GL_COLOR_ATTACHMENT0 &&
              GL_DEPTH_ATTACHMENT_OES == GL_DEPTH_ATTACHMENT && GL_FRAMEBUFFER_COMPLETE_OES == GL_FRAMEBUFFER_COMPLETE);
// One table of member pointers per API lets the format test keep a single code path. The tables
// below fill it by position and several members share a signature, so swapping the two gen calls,
// for example, would still compile.
struct FramebufferCalls
{
    void (GlesApi::*genFramebuffers)(GLsizei, GLuint*);
    void (GlesApi::*bindFramebuffer)(GLenum, GLuint);
    void (GlesApi::*deleteFramebuffers)(GLsizei, const GLuint*);
    void (GlesApi::*genRenderbuffers)(GLsizei, GLuint*);
    void (GlesApi::*bindRenderbuffer)(GLenum, GLuint);
    void (GlesApi::*deleteRenderbuffers)(GLsizei, const GLuint*);
    void (GlesApi::*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
    void (GlesApi::*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
    void (GlesApi::*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
    GLenum (GlesApi::*checkFramebufferStatus)(GLenum);
};

const FramebufferCalls kFramebufferCallsOES = {
    &GlesApi::glGenFramebuffersOES,        &GlesApi::glBindFramebufferOES,      &GlesApi::glDeleteFramebuffersOES,
    &GlesApi::glGenRenderbuffersOES,       &GlesApi::glBindRenderbufferOES,     &GlesApi::glDeleteRenderbuffersOES,
    &GlesApi::glRenderbufferStorageOES,    &GlesApi::glFramebufferTexture2DOES, &GlesApi::glFramebufferRenderbufferOES,
    &GlesApi::glCheckFramebufferStatusOES,
};
const FramebufferCalls kFramebufferCallsCore = {
    &GlesApi::glGenFramebuffers,        &GlesApi::glBindFramebuffer,      &GlesApi::glDeleteFramebuffers,
    &GlesApi::glGenRenderbuffers,       &GlesApi::glBindRenderbuffer,     &GlesApi::glDeleteRenderbuffers,
    &GlesApi::glRenderbufferStorage,    &GlesApi::glFramebufferTexture2D, &GlesApi::glFramebufferRenderbuffer,
    &GlesApi::glCheckFramebufferStatus,
};

struct RenderTextureFormatTest
{
    // The input flag this row sets, held as a member pointer so that the loop can store each
    // outcome without a switch.
    bool GraphicsCapsProbeInput::*result;
    GLenum pixelFormat;
    GLenum pixelType;
};
} // namespace

void TestRenderTextureFormats(GlesApi& gl, GraphicsCapsProbeInput& results)
{
    // The flags are named ARGB, but these GL types keep red in the high bits and alpha in the low
    // ones: 5_5_5_1 has its alpha in bit 0.
    static const RenderTextureFormatTest kTests[] = {
        {&GraphicsCapsProbeInput::renderTextureRGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {&GraphicsCapsProbeInput::renderTextureARGB4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {&GraphicsCapsProbeInput::renderTextureARGB1555, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    };
    const FramebufferCalls& fb = results.api == kGraphicsCapsGLES11 ? kFramebufferCallsOES : kFramebufferCallsCore;
    // Read before anything is bound below. Going back to 0 instead would lose the screen where the
    // shell presents from a framebuffer with a name of its own.
    GLint oldFramebuffer = 0, oldRenderbuffer = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);

    // One depth buffer and one texture name serve the three tests. Both are 8x8 because OpenGL ES
    // 2.0 reports attachments of different sizes as incomplete, which would fail a format for the
    // wrong reason.
    GLuint framebuffer = 0, depth = 0, texture = 0;
    (gl.*fb.genFramebuffers)(1, &framebuffer);
    (gl.*fb.bindFramebuffer)(GL_FRAMEBUFFER, framebuffer);
    (gl.*fb.genRenderbuffers)(1, &depth);
    (gl.*fb.bindRenderbuffer)(GL_RENDERBUFFER, depth);
    (gl.*fb.renderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
    gl.glGenTextures(1, &texture);
    for (const RenderTextureFormatTest& test : kTests)
    {
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        // Only level 0 is specified, while the default minifying filter expects mipmaps and would
        // leave the texture incomplete.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Each pass gives the same texture new storage. OpenGL ES 2.0 wants the internal format to
        // match the pixel format, hence test.pixelFormat twice; the null pointer allocates without
        // uploading.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(test.pixelFormat), 8, 8, 0, test.pixelFormat, test.pixelType, nullptr);
        (gl.*fb.framebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        (gl.*fb.framebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        // Parsed as results.*(test.result). Failure is stored as well as success, so a flag's
        // earlier value does not survive.
        results.*test.result = (gl.*fb.checkFramebufferStatus)(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    (gl.*fb.framebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    (gl.*fb.framebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    (gl.*fb.bindFramebuffer)(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    (gl.*fb.bindRenderbuffer)(GL_RENDERBUFFER, GLuint(oldRenderbuffer));
    // The attachments are off and the old bindings are back by now. Deleting a framebuffer while
    // it is bound would reset the binding to 0.
    gl.glDeleteTextures(1, &texture);
    (gl.*fb.deleteRenderbuffers)(1, &depth);
    (gl.*fb.deleteFramebuffers)(1, &framebuffer);
}

void ProbeGraphicsCapsFromContext(GlesApi& gl, GraphicsCapsProbeInput input)
{
    input.renderer = GetString(gl, GL_RENDERER);
    input.vendor = GetString(gl, GL_VENDOR);
    input.version = GetString(gl, GL_VERSION);
    // The string every extension test of this context reads, kept from the
    // first test on.
    std::string extensions;
    // Points into the local string, so it is valid only until this function returns.
    input.extensions = GetGLExtensionsString(extensions) ? extensions.c_str() : nullptr;
    // Copied out because the lambda is stored in input itself and should not refer back to it.
    const GraphicsCapsAPI api = input.api;
    input.queryLimit = [&gl, api](GraphicsCapsLimit limit, int preset) {
        // A query the context rejects leaves the preset standing: a preset of 1 comes back as 1.
        GLint value = preset;
        gl.glGetIntegerv(GetLimitQuery(api, limit), &value);
        return int(value);
    };
    FillGraphicsCaps(GetGraphicsCaps(), input);
}
