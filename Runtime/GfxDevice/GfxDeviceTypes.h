#pragma once
// Records and enumerations shared by the graphics device, its callers and the
// two OpenGL ES devices. The numbers of the enumerations are stored in shader
// assets and state descriptors; they never change.

#include "Runtime/Shaders/ChannelAssigns.h"

#include <compare>
#include <cstddef>
#include <cstdint>

// Device texture identifiers: made by GfxDevice::CreateTextureID, 0 means none.
typedef uint32_t TextureID;

// The pixel-format number of texture data (valid: 1..20 and 30..36). It stays
// a plain integer: the number comes straight from texture assets, and the
// helpers of Runtime/Graphics/TextureFormat.h answer any value, valid or not.
typedef int32_t TextureFormat;
constexpr int kTextureFormatCount = 37;

// The stored numbers; 0 and 21..29 are unused.
constexpr TextureFormat kTexFormatAlpha8 = 1;
constexpr TextureFormat kTexFormatARGB4444 = 2;
constexpr TextureFormat kTexFormatRGB24 = 3;
constexpr TextureFormat kTexFormatRGBA32 = 4;
constexpr TextureFormat kTexFormatARGB32 = 5;
constexpr TextureFormat kTexFormatFloatRGBA = 6;
constexpr TextureFormat kTexFormatRGB565 = 7;
constexpr TextureFormat kTexFormatRGB24Alt = 8;
constexpr TextureFormat kTexFormatPacked16 = 9;
constexpr TextureFormat kTexFormatDXT1 = 10;
constexpr TextureFormat kTexFormatDXT3 = 11;
constexpr TextureFormat kTexFormatDXT5 = 12;
// Tiled formats, only ever sized: tile sizes and depths in their table.
constexpr TextureFormat kTexFormatTiled13 = 13;
constexpr TextureFormat kTexFormatTiled14 = 14;
constexpr TextureFormat kTexFormatTiled15 = 15;
constexpr TextureFormat kTexFormatTiled16 = 16;
constexpr TextureFormat kTexFormatTiled17 = 17;
constexpr TextureFormat kTexFormatTiled18 = 18;
constexpr TextureFormat kTexFormatTiled19 = 19;
constexpr TextureFormat kTexFormatTiled20 = 20;
constexpr TextureFormat kTexFormatPVRTC_RGB2 = 30;
constexpr TextureFormat kTexFormatPVRTC_RGBA2 = 31;
constexpr TextureFormat kTexFormatPVRTC_RGB4 = 32;
constexpr TextureFormat kTexFormatPVRTC_RGBA4 = 33;
constexpr TextureFormat kTexFormatETC1_RGB = 34;
constexpr TextureFormat kTexFormatATC_RGB = 35;
constexpr TextureFormat kTexFormatATC_RGBA = 36;

enum CompareFunction : int32_t
{
    kFuncDisabled = 0,
    kFuncNever = 1,
    kFuncLess = 2,
    kFuncEqual = 3,
    kFuncLEqual = 4,
    kFuncGreater = 5,
    kFuncNotEqual = 6,
    kFuncGEqual = 7,
    kFuncAlways = 8,
    kFuncCount
};

// Blend factors.
enum BlendMode : int32_t
{
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendDstColor = 2,
    kBlendSrcColor = 3,
    kBlendOneMinusDstColor = 4,
    kBlendSrcAlpha = 5,
    kBlendOneMinusSrcColor = 6,
    kBlendDstAlpha = 7,
    kBlendOneMinusDstAlpha = 8,
    kBlendSrcAlphaSaturate = 9,
    kBlendOneMinusSrcAlpha = 10,
    kBlendCount
};

enum StencilOp : int32_t
{
    kStencilOpKeep = 0,
    kStencilOpZero = 1,
    kStencilOpReplace = 2,
    kStencilOpIncrSat = 3,
    kStencilOpDecrSat = 4,
    kStencilOpInvert = 5,
    kStencilOpIncrWrap = 6,
    kStencilOpDecrWrap = 7,
    kStencilOpCount
};

enum CullMode : int32_t
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
    kCullCount
};

// Colour write mask bits: red 8, green 4, blue 2, alpha 1.
enum ColorWriteMask : uint32_t
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15
};

enum FogMode : int32_t
{
    kFogUnknown = -1,
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
    kFogModeCount
};

enum TextureFilterMode : int32_t
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2
};

enum TextureWrapMode : int32_t
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1
};

enum TextureDimension : int32_t
{
    kTexDimNone = 0,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCUBE = 4,
    kTexDimAny = 5
};

enum TexGenMode : int32_t
{
    kTexGenUnknown = -1,
    kTexGenNone = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5
};

enum NormalizationMode : int32_t
{
    kNormalizationDisabled = 0,
    kNormalizationNormalize = 1,
    kNormalizationScale = 2
};

enum ColorMaterialMode : int32_t
{
    kColorMatDisabled = 0,
    kColorMatEmission = 1,
    kColorMatAmbientAndDiffuse = 2
};

// Immediate-mode primitives.
enum GfxPrimitiveType : int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3
};

enum RenderTextureFormat : int32_t
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatUnused2 = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7,
    kRTFormatCount
};

enum DepthBufferFormat : int32_t
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2
};

// Clear flags.
enum GfxClearFlags : uint32_t
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7
};

// State descriptors. Devices intern each distinct descriptor once; the
// defaulted comparison orders descriptors field by field, in declaration
// order, so any one differing field makes a different state.

struct GfxBlendState
{
    BlendMode srcBlend = kBlendOne;
    BlendMode dstBlend = kBlendZero;
    BlendMode srcBlendAlpha = kBlendOne;
    BlendMode dstBlendAlpha = kBlendZero;
    uint32_t renderTargetWriteMask = kColorWriteAll;
    CompareFunction alphaTest = kFuncDisabled;
    uint8_t alphaToMask = 0;

    auto operator<=>(const GfxBlendState&) const = default;
};

struct GfxDepthState
{
    uint8_t depthWrite = 1;
    CompareFunction depthFunc = kFuncLess;

    auto operator<=>(const GfxDepthState&) const = default;
};

struct GfxStencilState
{
    uint8_t stencilEnable = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    CompareFunction stencilFuncFront = kFuncAlways;
    StencilOp stencilFailOpFront = kStencilOpKeep;
    StencilOp stencilZFailOpFront = kStencilOpKeep;
    StencilOp stencilPassOpFront = kStencilOpKeep;
    CompareFunction stencilFuncBack = kFuncAlways;
    StencilOp stencilFailOpBack = kStencilOpKeep;
    StencilOp stencilZFailOpBack = kStencilOpKeep;
    StencilOp stencilPassOpBack = kStencilOpKeep;

    auto operator<=>(const GfxStencilState&) const = default;
};

struct GfxRasterState
{
    CullMode cullMode = kCullBack;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;

    auto operator<=>(const GfxRasterState&) const = default;
};

// The descriptors keep the sizes the devices key their maps by.
static_assert(sizeof(GfxBlendState) == 28);
static_assert(sizeof(GfxDepthState) == 8);
static_assert(sizeof(GfxStencilState) == 36);
static_assert(sizeof(GfxRasterState) == 12);

// The interned state objects: a copy of the descriptor, then whatever
// converted values a device keeps (devices derive from these). Callers treat
// them as opaque handles and never free them.
struct DeviceBlendState
{
    GfxBlendState sourceState;
};
struct DeviceDepthState
{
    GfxDepthState sourceState;
};
struct DeviceStencilState
{
    GfxStencilState sourceState;
};
struct DeviceRasterState
{
    GfxRasterState sourceState;
};

struct GfxLight
{
    // w = 0: a directional light whose xyz is the direction the light travels.
    float position[4] = {0, 0, 0, 1};
    float spotDirection[4] = {0, 0, 1, 0};
    float color[4] = {0, 0, 0, 0};
    float unused = 0.0f;
    float quadAtten = 0.0f;
    // Degrees; -1 for lights that are not spots.
    float spotAngle = -1.0f;
    // 1 = directional.
    int32_t type = 0;
};

struct GfxFogParams
{
    FogMode mode = kFogDisabled;
    float color[4] = {0, 0, 0, 0};
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
};

// Flags of a render surface.
enum RenderSurfaceFlags : uint32_t
{
    kSurfaceCube = 1,
    kSurfaceMipMaps = 2,
    kSurfaceAutoGenMips = 4
};

// A device record for a colour or depth render surface. Devices extend it
// with their own fields after these (colour surfaces: cube and mip-map flags).
struct RenderSurfaceBase
{
    TextureID textureID = 0; // 0 for a render buffer only
    int32_t width = 0;
    int32_t height = 0;
    bool isPowerOfTwo = false;
    bool isColor = true;
    uint32_t renderBuffer = 0; // the API render-buffer name, 0 for none
    int32_t format = 0; // RenderTextureFormat for colour, DepthBufferFormat for depth
};
typedef RenderSurfaceBase* RenderSurfaceHandle;

// A device-made handle for one set of fixed-function texture stages; each
// device defines what it holds.
struct TextureCombiners;

// Types of the shader library that the device only passes along.
namespace Prismal
{
class PropertySheet;
class TexEnv;
struct TextureStage;
struct SubProgram;
} // namespace Prismal

// Vertex data a mesh hands to a vertex buffer: up to six channel arrays in
// the fixed channel order position, normal, colour, uv0, uv1, tangent (each
// null when absent or tightly packed with the channel's size as its stride,
// GetVertexChannelSize), and the indices. A mapped vertex buffer answers with
// the same record, its channel pointers then pointing into its interleaved
// copy.
struct IndexBufferData
{
    const void* indices = nullptr;
    int32_t count = 0;
    int32_t bytesPerIndex = 2;

    // Bytes of index data; 0 without an index array, whatever the count.
    size_t GetSize() const;
};

struct VertexBufferData
{
    void* channels[kVertexChannelCount] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int32_t vertexCount = 0;
    IndexBufferData indices;
};

// The vertex buffers (Runtime/GfxDevice/VBO.h).
class VBO;
class DynamicVBO;
class ImageReference;
