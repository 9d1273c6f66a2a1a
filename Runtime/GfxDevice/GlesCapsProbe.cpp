#include "Runtime/GfxDevice/GlesCapsProbe.h"

#include <string>

namespace
{
static_assert(GL_MAX_RENDERBUFFER_SIZE_OES == GL_MAX_RENDERBUFFER_SIZE);

GLenum GetLimitQuery(GraphicsCapsAPI api, GraphicsCapsLimit limit)
{
    const bool es11 = api == kGraphicsCapsGLES11;
    switch (limit)
    {
    case kCapsLimitTextureUnits: return es11 ? GL_MAX_TEXTURE_UNITS : GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS;
    case kCapsLimitTextureSize: return GL_MAX_TEXTURE_SIZE;
    case kCapsLimitCubeMapSize: return GL_MAX_CUBE_MAP_TEXTURE_SIZE;
    // GL_MAX_RENDERBUFFER_SIZE_OES on OpenGL ES 1.1: the same number.
    case kCapsLimitRenderbufferSize: return GL_MAX_RENDERBUFFER_SIZE;
    case kCapsLimitAnisotropy: return GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT;
    case kCapsLimitVertexAttributes: return GL_MAX_VERTEX_ATTRIBS;
    default: return 0;
    }
}

const char* GetString(GlesApi& gl, GLenum name)
{
    return reinterpret_cast<const char*>(gl.glGetString(name));
}
} // namespace

void ProbeGraphicsCapsFromContext(GlesApi& gl, GraphicsCapsProbeInput input)
{
    input.renderer = GetString(gl, GL_RENDERER);
    input.vendor = GetString(gl, GL_VENDOR);
    input.version = GetString(gl, GL_VERSION);
    // The string every extension test of this context reads, kept from the
    // first test on.
    std::string extensions;
    input.extensions = GetGLExtensionsString(extensions) ? extensions.c_str() : nullptr;
    const GraphicsCapsAPI api = input.api;
    input.queryLimit = [&gl, api](GraphicsCapsLimit limit, int preset) {
        GLint value = preset;
        gl.glGetIntegerv(GetLimitQuery(api, limit), &value);
        return int(value);
    };
    FillGraphicsCaps(GetGraphicsCaps(), input);
}
