#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
std::string GetGLString(GlesApi& gl, GLenum name, const char* fallback)
{
    const GLubyte* text = gl.glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string(fallback);
}

int ClampUnits(GLint value)
{
    return value < 1 ? 1 : (value > 8 ? 8 : int(value));
}

struct RenderTextureFormatTest
{
    RenderTextureFormat format;
    GLenum pixelFormat;
    GLenum pixelType;
};

// Whether an 8x8 texture of each format can be rendered into, with a 16-bit
// depth buffer beside it. The framebuffer and render buffer bound before are
// bound again afterwards.
void TestRenderTextureFormats(GlesApi& gl, GraphicsCaps& caps)
{
    static const RenderTextureFormatTest kTests[] = {
        {kRTFormatRGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {kRTFormatARGB4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {kRTFormatARGB1555, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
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
        caps.supportsRenderTextureFormat[test.format] =
            gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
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
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();

    caps.rendererName = GetGLString(gl, GL_RENDERER, "OpenGLES2.0");
    caps.vendorName = GetGLString(gl, GL_VENDOR, "POWERVR");
    caps.versionText = GetGLString(gl, GL_VERSION, "OpenGL ES 2.0");
    caps.driverVersionText = caps.versionText;
    PrintConsole("Renderer: %s\n", caps.rendererName.c_str());
    PrintConsole("Vendor:   %s\n", caps.vendorName.c_str());
    PrintConsole("Version:  %s\n", caps.versionText.c_str());
    if (const GLubyte* extensions = gl.glGetString(GL_EXTENSIONS))
        PrintConsole("%s\n", reinterpret_cast<const char*>(extensions));
    else
        PrintConsole("glGetString(GL_EXTENSIONS) - failure\n");

    caps.gpuVendorCode = 0;
    caps.gpuDeviceCode = 0;
    caps.shaderLevel = 30;
    caps.maxVertexLights = 4;
    caps.hasAnisoFilter = IsGLExtensionSupported("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisotropy = 1;
    if (caps.hasAnisoFilter)
    {
        GLint maxAnisotropy = 1;
        gl.glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        caps.maxAnisotropy = maxAnisotropy;
    }
    caps.graphicsMemoryMB = 24.0f;

    GLint units = 8;
    gl.glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    caps.maxTextureImageUnits = ClampUnits(units);
    caps.maxTexCoords = caps.maxTextureImageUnits;
    caps.maxTextureUnits = caps.maxTextureImageUnits;

    GLint size = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    caps.maxTextureSize = size;
    size = 0;
    gl.glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &size);
    caps.maxCubeMapSize = size;
    size = 0;
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &size);
    caps.maxRenderTextureSize = size;

    caps.hasMipLevelBias = IsGLExtensionSupported("GL_EXT_texture_lod_bias");
    caps.hasMipMaxLevel = IsGLExtensionSupported("GL_APPLE_texture_max_level");
    caps.hasMultisample = IsGLExtensionSupported("GL_APPLE_framebuffer_multisample");
    caps.hasPixelLitPaths = true;
    caps.hasShaderPrograms = true;
    caps.hasExtraBlendFactors = true;
    caps.hasSeparateAlphaBlend = true;
    caps.constantFlag1 = true;
    caps.constantFlag2 = false;
    caps.constantFlag3 = true;
    caps.constantFlag4 = false;
    caps.hasRenderTextureMipMaps = false;
    caps.constantFlag6 = true;
    caps.hasCubemaps = true;
    caps.has3DTextures = false;
    caps.npotSupport =
        IsGLExtensionSupported("GL_OES_texture_npot") || IsGLExtensionSupported("GL_ARB_texture_non_power_of_two")
            ? kNPOTFull
            : kNPOTRestricted;
    caps.hasRenderToTexture = true;
    caps.hasTwoSidedStencil = true;
    caps.hasPackedDepthStencil = IsGLExtensionSupported("GL_OES_packed_depth_stencil");

    caps.supportsTextureFormat[5] = false;
    caps.supportsTextureFormat[8] = false;
    caps.supportsTextureFormat[9] = false;
    const bool s3tc = IsGLExtensionSupported("GL_EXT_texture_compression_s3tc");
    caps.supportsTextureFormat[10] = s3tc || IsGLExtensionSupported("GL_EXT_texture_compression_dxt1");
    caps.supportsTextureFormat[11] = s3tc;
    caps.supportsTextureFormat[12] = s3tc;
    const bool pvrtc = IsGLExtensionSupported("GL_IMG_texture_compression_pvrtc");
    for (int format = 30; format <= 33; ++format)
        caps.supportsTextureFormat[format] = pvrtc;
    caps.supportsTextureFormat[34] = IsGLExtensionSupported("GL_OES_compressed_ETC1_RGB8_texture");
    const bool atc = IsGLExtensionSupported("GL_AMD_compressed_ATC_texture") ||
                     IsGLExtensionSupported("GL_ATI_texture_compression_atitc");
    caps.supportsTextureFormat[35] = atc;
    caps.supportsTextureFormat[36] = atc;

    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    TestRenderTextureFormats(gl, caps);
    const bool depthTexture =
        IsGLExtensionSupported("GL_OES_depth_texture") || IsGLExtensionSupported("GL_GOOGLE_depth_texture");
    caps.supportsRenderTextureFormat[kRTFormatDepth] = depthTexture;
    caps.supportsRenderTextureFormat[kRTFormatUnused2] = false;
    caps.hasDepthTexture = depthTexture;
    caps.hasDepthStencilTexture = depthTexture && caps.hasPackedDepthStencil;
    caps.hasShadowMapTexture = false;
    caps.hasStencil = caps.hasPackedDepthStencil;
    caps.renderLoopOptionFlag = false;
    caps.swapVertexColorRB = false;

    caps.gles20.hasGLSLPrograms = true;
    GLint attributes = 16;
    gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    caps.gles20.maxVertexAttributes = attributes;
    caps.gles20.hasDepth24 = IsGLExtensionSupported("GL_OES_depth24");
    caps.gles20.hasVertexArrayObject = IsGLExtensionSupported("GL_OES_vertex_array_object");
    caps.gles20.hasMapBuffer = IsGLExtensionSupported("GL_OES_mapbuffer");
    caps.gles20.spareFlag1 = false;
    caps.gles20.needsColorMaskWorkaround =
        platform.GetDeviceGeneration() == 10 && platform.IsOSVersionInRange("4.3", "5.0");
    caps.gles20.isPowerVR = caps.rendererName.find("PowerVR") != std::string::npos;
    caps.gles20.spareFlag2 = false;
}
