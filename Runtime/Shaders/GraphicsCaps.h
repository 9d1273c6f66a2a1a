#pragma once
// What the graphics hardware and driver can do: one process-wide record with
// conservative defaults, overwritten by the device's probe right after it has
// a context and read-only afterwards. Texture upload, render textures, shader
// and pass support tests, the camera's rendering path, light counts and the
// managed SystemInfo read it.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>
#include <functional>
#include <string>

enum NPOTSupport : int32_t
{
    kNPOTNone = 0,
    kNPOTRestricted = 1,
    kNPOTFull = 2
};

struct GraphicsCaps
{
    GraphicsCaps();

    std::string rendererName;
    std::string vendorName;
    std::string versionText;
    std::string driverVersionText;
    std::string extraText; // never filled

    int32_t gpuVendorCode = 0;
    int32_t gpuDeviceCode = 0; // SystemInfo.graphicsDeviceID
    int32_t shaderLevel = 5; // 20 or more: programmable shaders
    float graphicsMemoryMB = 16.0f;

    int32_t maxVertexLights = 8;
    int32_t maxAnisotropy = 1;
    // Samplers of GPU programs.
    int32_t maxTextureImageUnits = 1;
    // Texture coordinate sets of immediate-mode drawing.
    int32_t maxTexCoords = 1;
    // Fixed-function texture stages: the unit count the render loops, the
    // combiners and the devices' unit loops use.
    int32_t maxTextureUnits = 1;
    int32_t maxTextureSize = 256;
    int32_t maxCubeMapSize = 64;
    int32_t maxRenderTextureSize = 128;

    bool hasAnisoFilter = false;
    bool hasMipLevelBias = false;
    bool hasMipMaxLevel = false;
    bool hasFixedFunction = true;
    bool hasPixelLitPaths = false; // not read
    bool hasShaderPrograms = false;
    bool hasMultisample = false;
    // Source factors SrcColor / OneMinusSrcColor and destination factors
    // DstColor / OneMinusDstColor.
    bool hasExtraBlendFactors = false;
    bool hasSeparateAlphaBlend = false;
    // Constant on both devices (true, false, true, false, false, true); only
    // hasRenderTextureMipMaps is read, by render-texture creation.
    bool constantFlag1 = false;
    bool constantFlag2 = false;
    bool constantFlag3 = false;
    bool constantFlag4 = false;
    bool hasRenderTextureMipMaps = false;
    bool constantFlag6 = false;

    // Indexed by TextureFormat 0..36: texture upload falls back or decodes
    // where false.
    bool supportsTextureFormat[kTextureFormatCount];
    // Indexed by RenderTextureFormat 0..7.
    bool supportsRenderTextureFormat[kRTFormatCount];

    bool hasCubemaps = false;
    bool has3DTextures = false;
    NPOTSupport npotSupport = kNPOTNone;
    bool hasRenderToTexture = false;
    // 32-bit indices can be drawn ("GL_OES_element_index_uint", both APIs).
    bool has32BitIndices = false;
    // Set by the OpenGL ES 2.0 probe, read by nothing: the stencil calls
    // follow hasStencil.
    bool hasTwoSidedStencil = false;
    bool hasPackedDepthStencil = false;
    bool hasDepthTexture = false;
    bool hasDepthStencilTexture = false;
    bool hasShadowMapTexture = false; // spare
    // Packed depth-stencil exists: the OpenGL ES 2.0 device then sends front
    // and back stencil state separately, else the front values to both faces.
    bool hasStencil = false;
    // The forward and vertex-lit loops use their option only when this is set
    // and more than 2 texture units exist.
    bool renderLoopOptionFlag = true;
    // Vertex colours must be handed over with red and blue swapped.
    bool swapVertexColorRB = false;

    // The OpenGL ES 1.1 device's section.
    struct GLES
    {
        bool hasVertexArrayObject = false;
        bool hasDepth24 = false;
        bool isPowerVR = false;
    } gles;

    // The OpenGL ES 2.0 device's section.
    struct GLES20
    {
        // Program creation is refused when false.
        bool hasGLSLPrograms = false;
        int32_t maxVertexAttributes = 0;
        bool hasDepth24 = false;
        bool hasVertexArrayObject = false;
        bool hasMapBuffer = false;
        bool spareFlag1 = false;
        // The blend state forces a full colour mask while blending.
        bool needsColorMaskWorkaround = false;
        bool isPowerVR = false;
        bool spareFlag2 = false;
    } gles20;

    // Read by the screen manager, render textures and the mesh renderer;
    // never true on these devices. When set, render textures give their depth
    // surface no texture of its own.
    bool noRenderTextureDepthTexture = false;
    bool trailingFlags[7] = {false, false, false, false, false, false, false};
};

GraphicsCaps& GetGraphicsCaps();
// Puts the record back to its defaults (a new probe follows).
void ResetGraphicsCaps();

// The probe. Both devices answer the same questions of their context; the
// fill turns the answers into the record by the rules of the device's API,
// so everything but the asking runs without GL.
enum GraphicsCapsAPI
{
    kGraphicsCapsGLES11,
    kGraphicsCapsGLES20
};

// Limits the fill asks the context for. Each API maps them to its own query
// (texture units: GL_MAX_TEXTURE_UNITS on OpenGL ES 1.1,
// GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS on 2.0).
enum GraphicsCapsLimit
{
    kCapsLimitTextureUnits,
    kCapsLimitTextureSize,
    kCapsLimitCubeMapSize,
    kCapsLimitRenderbufferSize,
    kCapsLimitAnisotropy,
    kCapsLimitVertexAttributes,
    kCapsLimitCount
};

struct GraphicsCapsProbeInput
{
    GraphicsCapsAPI api = kGraphicsCapsGLES20;
    // GL_RENDERER, GL_VENDOR, GL_VERSION and GL_EXTENSIONS; null where the
    // driver answered null.
    const char* renderer = nullptr;
    const char* vendor = nullptr;
    const char* version = nullptr;
    const char* extensions = nullptr;
    // The driver's answer to a limit query, or preset when it wrote nothing.
    // Asked only for the limits the API's column uses (the anisotropy only
    // with the anisotropic-filtering extension). None: every answer is the
    // preset.
    std::function<int(GraphicsCapsLimit limit, int preset)> queryLimit;
    // The device generation code and whether the system version is in
    // ["4.3", "5.0"): one tablet generation there needs a colour-mask
    // workaround.
    int deviceGeneration = 0;
    bool osVersionInColorMaskRange = false;
    // The device's framebuffer test: could it render into an 8x8 texture of
    // RGB565, ARGB4444 and ARGB1555 (render-texture formats 4, 5 and 6)?
    bool renderTextureRGB565 = false;
    bool renderTextureARGB4444 = false;
    bool renderTextureARGB1555 = false;
};

// Puts the record back to its defaults, fills it from the answers and prints
// the renderer, vendor and version lines and the extension string.
void FillGraphicsCaps(GraphicsCaps& caps, const GraphicsCapsProbeInput& input);

// Extension tests. The extension string is read once through the query below
// and kept; a null result is queried again on the next test.
bool IsGLExtensionSupported(const char* name);
// The kept extension string, read first when none is kept; false (and out
// untouched) when the context answers null or there is no context.
bool GetGLExtensionsString(std::string& out);
// Whether name is a whole space-delimited word of extensions. Null or empty
// names, names holding a space and a null string are never supported.
bool IsExtensionInString(const char* extensions, const char* name);
// How GL_EXTENSIONS of the current context is read. Installed by whoever made
// the context current; none means no context (a null string).
void SetGLExtensionsQuery(std::function<const char*()> query);
// Forgets the kept extension string: a new context was made current.
void ResetGLExtensionsString();

// A test-only hook the device factories run right after their probe, so
// size-limit and vendor-specific cases can run on any driver (e.g. set a
// small maxRenderTextureSize, or a "PowerVR" renderer name). Null removes it.
void SetGraphicsCapsProbeOverride(std::function<void(GraphicsCaps&)> hook);
void ApplyGraphicsCapsProbeOverride();
