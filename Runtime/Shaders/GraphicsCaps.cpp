/*
 * Turns a driver's answers about itself into one process-wide capability record, and keeps the
 * extension string for later tests. The fill resets the record, then works down constant tables
 * that pair extension names with flags, texture formats and non-power-of-two levels, filtered by a
 * bit for the API. Limits come through a callback with a preset to fall back on, so the fill makes
 * no GL calls. The extension tests at the end work on their own kept string, read lazily under a
 * mutex and separate from the one passed to the fill. After a context change that string has to be
 * reset, or tests go on answering for the old context.
 */
#include "Runtime/Shaders/GraphicsCaps.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <mutex>

// The two arrays have no initialiser in the class, so they are filled here: texture formats 0 to
// 12 start supported and the later ones unsupported, and of the render-texture formats just the
// device default starts true.
GraphicsCaps::GraphicsCaps()
{
    for (int i = 0; i < kTextureFormatCount; ++i)
        supportsTextureFormat[i] = i <= 12;
    for (int i = 0; i < kRTFormatCount; ++i)
        supportsRenderTextureFormat[i] = i == kRTFormatDefault;
}

namespace
{
// Built on first use, so readers in other static initialisers find it made.
GraphicsCaps& TheCaps()
{
    static GraphicsCaps caps;
    return caps;
}

// The kept extension string and the query behind it are touched by device
// creation on the main thread; the lock only keeps a stray reader safe.
std::mutex gExtensionsMutex;
std::string gExtensions;
// Kept apart from the string because an empty string is a valid answer; testing gExtensions for
// emptiness would query again each time.
bool gHaveExtensions = false;
std::function<const char*()> gExtensionsQuery;

// Lives outside the record, so resetting or refilling the record leaves the hook installed.
std::function<void(GraphicsCaps&)> gProbeOverride;
} // namespace

GraphicsCaps& GetGraphicsCaps()
{
    return TheCaps();
}

void ResetGraphicsCaps()
{
    // Assigns into the existing object instead of replacing it, so references handed out earlier
    // by GetGraphicsCaps stay valid and see the defaults.
    TheCaps() = GraphicsCaps();
}

namespace
{
// Which APIs a rule of the tables below applies to.
enum : uint8_t
{
    // One bit per GraphicsCapsAPI value: 1 for ES 1.1, 2 for ES 2.0, 3 for both. FillGraphicsCaps
    // makes its own bit with the same shift and tests it against a rule's mask.
    kOnES11 = 1 << kGraphicsCapsGLES11,
    kOnES20 = 1 << kGraphicsCapsGLES20,
    kOnBoth = kOnES11 | kOnES20
};

// What differs between the two APIs apart from the extension tests.
struct CapsColumn
{
    const char* rendererFallback;
    const char* versionFallback;
    int32_t shaderLevel;
    int32_t maxVertexLights;
    // The values the limit queries start from.
    int textureUnitsPreset;
    int textureSizePreset;
    int renderbufferSizePreset;
    NPOTSupport npotStart;
    // GPU programs: pixel-lit paths, shader programs, separate alpha
    // blending, cube maps and the two-sided stencil flag come with them.
    bool programmable;
};
// Indexed directly by GraphicsCapsAPI, so the rows must stay in the order of that enum.
const CapsColumn kColumns[] = {
    // OpenGL ES 1.1
    {"OpenGLES", "MBXlite", 6, 8, 2, 1024, 1024, kNPOTNone, false},
    // OpenGL ES 2.0
    {"OpenGLES2.0", "OpenGL ES 2.0", 30, 4, 8, 0, 0, kNPOTRestricted, true},
};

// A flag that is true when either extension exists; false on the other API
// (the section of the other API stays at its defaults).
struct ExtensionFlag
{
    uint8_t apis;
    // Returns a reference to the flag, so one table can reach fields of the record itself as well
    // as of its nested gles and gles20 sections.
    bool& (*field)(GraphicsCaps&);
    // A rule with one name leaves the second null, which IsExtensionInString reports as not found.
    const char* names[2];
};
const ExtensionFlag kExtensionFlags[] = {
    {kOnBoth, [](GraphicsCaps& c) -> bool& { return c.hasAnisoFilter; }, {"GL_EXT_texture_filter_anisotropic"}},
    {kOnBoth, [](GraphicsCaps& c) -> bool& { return c.hasMipLevelBias; }, {"GL_EXT_texture_lod_bias"}},
    {kOnBoth, [](GraphicsCaps& c) -> bool& { return c.hasMipMaxLevel; }, {"GL_APPLE_texture_max_level"}},
    {kOnBoth, [](GraphicsCaps& c) -> bool& { return c.has32BitIndices; }, {"GL_OES_element_index_uint"}},
    {kOnES20, [](GraphicsCaps& c) -> bool& { return c.hasMultisample; }, {"GL_APPLE_framebuffer_multisample"}},
    {kOnES20, [](GraphicsCaps& c) -> bool& { return c.hasPackedDepthStencil; }, {"GL_OES_packed_depth_stencil"}},
    {kOnES20,
     [](GraphicsCaps& c) -> bool& { return c.hasDepthTexture; },
     {"GL_OES_depth_texture", "GL_GOOGLE_depth_texture"}},
    {kOnES11, [](GraphicsCaps& c) -> bool& { return c.gles.hasVertexArrayObject; }, {"GL_OES_vertex_array_object"}},
    {kOnES11, [](GraphicsCaps& c) -> bool& { return c.gles.hasDepth24; }, {"GL_OES_depth24"}},
    {kOnES20, [](GraphicsCaps& c) -> bool& { return c.gles20.hasDepth24; }, {"GL_OES_depth24"}},
    {kOnES20, [](GraphicsCaps& c) -> bool& { return c.gles20.hasVertexArrayObject; }, {"GL_OES_vertex_array_object"}},
    {kOnES20, [](GraphicsCaps& c) -> bool& { return c.gles20.hasMapBuffer; }, {"GL_OES_mapbuffer"}},
};

// Compressed texture formats, the same on both APIs: supported exactly when
// either extension exists.
struct TextureFormatRule
{
    // The range includes both ends; a single format has first equal to last.
    TextureFormat first;
    TextureFormat last;
    const char* names[2];
};
const TextureFormatRule kTextureFormatRules[] = {
    {10, 10, {"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1"}}, // DXT1
    {11, 12, {"GL_EXT_texture_compression_s3tc"}}, // DXT3, DXT5
    {30, 33, {"GL_IMG_texture_compression_pvrtc"}}, // PVRTC
    {34, 34, {"GL_OES_compressed_ETC1_RGB8_texture"}}, // ETC1
    {35, 36, {"GL_AMD_compressed_ATC_texture", "GL_ATI_texture_compression_atitc"}}, // ATC
};
// ARGB32 and formats 8 and 9 are never uploaded as such.
const TextureFormat kUnsupportedTextureFormats[] = {5, 8, 9};

// Non-power-of-two support rises to the level of the last rule that holds.
struct NPOTRule
{
    uint8_t apis;
    NPOTSupport level;
    const char* names[2];
};
// Order matters, since a later match overwrites an earlier one. ES 1.1 with both
// GL_IMG_texture_npot and GL_OES_texture_npot ends at full support; swapping the rows would leave
// it restricted.
const NPOTRule kNPOTRules[] = {
    {kOnES11, kNPOTRestricted, {"GL_APPLE_texture_2D_limited_npot", "GL_IMG_texture_npot"}},
    {kOnBoth, kNPOTFull, {"GL_OES_texture_npot", "GL_ARB_texture_non_power_of_two"}},
};

bool HasAny(const char* extensions, const char* const (&names)[2])
{
    return IsExtensionInString(extensions, names[0]) || IsExtensionInString(extensions, names[1]);
}

// Keeps the count within 1 to 8: an answer of 0 becomes 1 and 16 becomes 8.
int ClampUnits(int units)
{
    return units < 1 ? 1 : (units > 8 ? 8 : units);
}
} // namespace

// Steps that read a flag must follow the extension loop: anisotropy, the depth render texture,
// depth-stencil and stencil are derived from what it sets.
void FillGraphicsCaps(GraphicsCaps& caps, const GraphicsCapsProbeInput& input)
{
    const CapsColumn& column = kColumns[input.api];
    const uint8_t api = uint8_t(1 << input.api);
    const bool es20 = input.api == kGraphicsCapsGLES20;
    const char* extensions = input.extensions;
    // Without a callback each limit is simply its preset, so the fill can run with no context.
    auto query = [&input](GraphicsCapsLimit limit, int preset) {
        return input.queryLimit ? input.queryLimit(limit, preset) : preset;
    };
    // Starting from defaults clears what an earlier probe left, including the other API's section
    // and fields that nothing below assigns.
    caps = GraphicsCaps();

    caps.rendererName = input.renderer ? input.renderer : column.rendererFallback;
    caps.vendorName = input.vendor ? input.vendor : "POWERVR";
    caps.versionText = input.version ? input.version : column.versionFallback;
    caps.driverVersionText = caps.versionText;
    PrintConsole("Renderer: %s\n", caps.rendererName.c_str());
    PrintConsole("Vendor:   %s\n", caps.vendorName.c_str());
    PrintConsole("Version:  %s\n", caps.versionText.c_str());
    if (extensions)
        PrintConsole("%s\n", extensions);
    else
        PrintConsole("glGetString(GL_EXTENSIONS) - failure\n");

    for (const ExtensionFlag& flag : kExtensionFlags)
        if (flag.apis & api)
            flag.field(caps) = HasAny(extensions, flag.names);

    caps.gpuVendorCode = 0;
    caps.gpuDeviceCode = 0;
    caps.shaderLevel = column.shaderLevel;
    caps.graphicsMemoryMB = 24.0f;
    caps.maxVertexLights = column.maxVertexLights;
    // The limit is asked for only when the extension exists; otherwise it stays at 1.
    caps.maxAnisotropy = caps.hasAnisoFilter ? query(kCapsLimitAnisotropy, 1) : 1;
    const int units = ClampUnits(query(kCapsLimitTextureUnits, column.textureUnitsPreset));
    // OpenGL ES 1.1 has fixed-function stages and no GPU program samplers;
    // on 2.0 every count is the sampler count.
    caps.maxTextureUnits = units;
    caps.maxTextureImageUnits = es20 ? units : 0;
    caps.maxTexCoords = es20 ? units : 2;
    caps.maxTextureSize = query(kCapsLimitTextureSize, column.textureSizePreset);
    caps.maxCubeMapSize = es20 ? query(kCapsLimitCubeMapSize, 0) : 0;
    caps.maxRenderTextureSize = query(kCapsLimitRenderbufferSize, column.renderbufferSizePreset);

    caps.hasFixedFunction = true;
    caps.hasPixelLitPaths = column.programmable;
    caps.hasShaderPrograms = column.programmable;
    caps.hasExtraBlendFactors = true;
    caps.hasSeparateAlphaBlend = column.programmable;
    caps.constantFlag1 = true;
    caps.constantFlag2 = false;
    caps.constantFlag3 = true;
    caps.constantFlag4 = false;
    caps.hasRenderTextureMipMaps = false;
    caps.constantFlag6 = true;
    caps.hasCubemaps = column.programmable;
    caps.has3DTextures = false;
    caps.hasRenderToTexture = true;
    caps.hasTwoSidedStencil = column.programmable;

    for (TextureFormat format : kUnsupportedTextureFormats)
        caps.supportsTextureFormat[format] = false;
    // Each rule writes its range whether supported or not, so formats 10 to 12, true by default,
    // turn false without their extensions. Formats 13 to 29 are in no rule and stay unsupported.
    for (const TextureFormatRule& rule : kTextureFormatRules)
    {
        const bool supported = HasAny(extensions, rule.names);
        for (TextureFormat format = rule.first; format <= rule.last; ++format)
            caps.supportsTextureFormat[format] = supported;
    }

    // Shadow maps (3) keep their default (unsupported), the device default
    // (7) its default (supported).
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = es20 && caps.hasDepthTexture;
    caps.supportsRenderTextureFormat[kRTFormatUnused2] = false;
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = input.renderTextureRGB565;
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = input.renderTextureARGB4444;
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = input.renderTextureARGB1555;

    // ES 2.0 starts at restricted support and can rise to full; ES 1.1 starts at none and can
    // reach either level.
    caps.npotSupport = column.npotStart;
    for (const NPOTRule& rule : kNPOTRules)
        if ((rule.apis & api) && HasAny(extensions, rule.names))
            caps.npotSupport = rule.level;

    caps.hasDepthStencilTexture = caps.hasDepthTexture && caps.hasPackedDepthStencil;
    caps.hasShadowMapTexture = false;
    caps.hasStencil = caps.hasPackedDepthStencil;
    caps.renderLoopOptionFlag = false;
    caps.swapVertexColorRB = false;

    // The match is case-sensitive and looks at the renderer name alone. The vendor fallback
    // "POWERVR" has no effect here, and the ES 1.1 renderer fallback "MBXlite" does not match.
    const bool powerVR = caps.rendererName.find("PowerVR") != std::string::npos;
    if (es20)
    {
        caps.gles20.hasGLSLPrograms = true;
        caps.gles20.maxVertexAttributes = query(kCapsLimitVertexAttributes, 16);
        caps.gles20.needsColorMaskWorkaround = input.deviceGeneration == 10 && input.osVersionInColorMaskRange;
        caps.gles20.isPowerVR = powerVR;
    }
    else
    {
        caps.gles.isPowerVR = powerVR;
    }
}

bool IsExtensionInString(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    // A hit inside a longer word must not end the search. Looking for "GL_EXT_texture" in
    // "GL_EXT_texture_lod_bias GL_EXT_texture", the first hit is followed by '_' and rejected; the
    // search resumes one character on and finds the second.
    for (const char* found = std::strstr(extensions, name); found; found = std::strstr(found + 1, name))
    {
        // The start of the string is tested first, so found[-1] is not read in front of the
        // buffer.
        bool startsWord = found == extensions || found[-1] == ' ';
        bool endsWord = found[length] == '\0' || found[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

namespace
{
// With gExtensionsMutex held.
bool KeepExtensionsString()
{
    // The query runs with the mutex held, so it must not call the extension functions here: the
    // mutex is not recursive and would deadlock. A null answer leaves the flag clear, so the next
    // call asks again.
    if (!gHaveExtensions && gExtensionsQuery)
    {
        if (const char* extensions = gExtensionsQuery())
        {
            // Copies the characters, so later tests do not depend on how long the driver's pointer
            // stays valid.
            gExtensions = extensions;
            gHaveExtensions = true;
        }
    }
    return gHaveExtensions;
}
} // namespace

bool IsGLExtensionSupported(const char* name)
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    return KeepExtensionsString() && IsExtensionInString(gExtensions.c_str(), name);
}

bool GetGLExtensionsString(std::string& out)
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    if (!KeepExtensionsString())
        return false;
    out = gExtensions;
    return true;
}

void SetGLExtensionsQuery(std::function<const char*()> query)
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    // Installing a query does not drop a string already kept; ResetGLExtensionsString does that.
    gExtensionsQuery = std::move(query);
}

void ResetGLExtensionsString()
{
    std::lock_guard<std::mutex> lock(gExtensionsMutex);
    // The query stays installed, so the next test reads the string afresh through it.
    gExtensions.clear();
    gHaveExtensions = false;
}

void SetGraphicsCapsProbeOverride(std::function<void(GraphicsCaps&)> hook)
{
    gProbeOverride = std::move(hook);
}

void ApplyGraphicsCapsProbeOverride()
{
    // The hook edits the shared record, so its changes last until the next reset or fill. It has
    // to run after the probe, because the fill starts by restoring defaults.
    if (gProbeOverride)
        gProbeOverride(TheCaps());
}
