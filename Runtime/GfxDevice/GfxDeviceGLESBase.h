#pragma once
// What the OpenGL ES 1.1 and 2.0 devices do alike: the GL table and platform
// they are made with, the API state both cache (blend, depth, cull, polygon
// offset, winding, scissor, viewport, material), viewport and scissor,
// clearing, read-back, the render targets, immediate-mode recording and the
// parts of the state objects that reach the same calls on both APIs. Each
// device (opengles/GfxDeviceGLES, opengles20/GfxDeviceGLES20) keeps what
// differs between the two APIs.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxStateTracking.h"
#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/GfxDevice/GlesDevicePlatform.h"
#include "Runtime/GfxDevice/ImmediateMode.h"

// Compare functions 2..8 (less ... always); anything else GL_NEVER. Whether
// 0 (disabled) and 1 (never) switch a test off is the caller's to decide.
GLenum CompareFunctionToGLES(CompareFunction function);

// The blend factors both APIs take (OpenGL ES 1.1 only caches the alpha
// ones) and the front-face stencil both set.
struct DeviceBlendStateGLESCommon : DeviceBlendState
{
    GLenum srcBlend = GL_ONE;
    GLenum dstBlend = GL_ZERO;
    GLenum srcBlendAlpha = GL_ONE;
    GLenum dstBlendAlpha = GL_ZERO;
};
struct DeviceStencilStateGLESCommon : DeviceStencilState
{
    GLenum funcFront = GL_ALWAYS;
    GLenum failFront = GL_KEEP;
    GLenum zFailFront = GL_KEEP;
    GLenum passFront = GL_KEEP;
};

// Both APIs take the raster state through the same calls.
struct DeviceRasterStateGLESCommon : DeviceRasterState
{
};

struct TextureUploadRulesGLES;

class GfxDeviceGLESBase : public GfxDevice
{
public:
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetRenderTargetFlipped(bool) override {}
    bool IsRenderTargetFlipped() const override { return false; }

    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int outRect[4]) const override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled == 1; }
    void GetScissorRect(int outRect[4]) const override;

    void DeleteVBO(VBO* vbo) override;
    // The API's half makes or frees the surface; here the byte count is kept
    // (and the cached state forgotten after a surface goes).
    RenderSurfaceHandle CreateColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                           bool isPowerOfTwo, bool isCube, bool useMipMap,
                                           int64_t& memorySize) override;
    RenderSurfaceHandle CreateDepthSurface(TextureID texture, int width, int height, DepthBufferFormat depthFormat,
                                           bool isPowerOfTwo, bool isShadowMap, int64_t& memorySize) override;
    void DestroySurface(RenderSurfaceHandle& surface, int64_t memorySize) override;
    RenderSurfaceHandle GetActiveColorSurface() const override { return m_RenderTargets.color; }
    RenderSurfaceHandle GetActiveDepthSurface() const override { return m_RenderTargets.depth; }
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int skipMipLevels) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                int height, TextureFormat format) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth, TextureFormat format,
                         int mipCount, uint32_t uploadFlags) override;
    bool IsTexture(TextureID texture, TextureDimension dim) const override;

    void BeginFrame() override {}
    void EndFrame() override {}
    void PresentFrame() override { m_Platform->PresentFrame(); }
    bool IsValidState() const override { return true; }
    void FinishRendering() override { m_GL.glFinish(); }

    void ImmediateVertex(float x, float y, float z) override { m_Immediate.AddVertex(*this, x, y, z); }
    void ImmediateNormal(float x, float y, float z) override { m_Immediate.SetNormal(x, y, z); }
    void ImmediateColor(float r, float g, float b, float a) override { m_Immediate.SetColor(r, g, b, a); }
    void ImmediateTexCoordAll(float u, float v) override { m_Immediate.SetTexCoordAll(u, v); }
    void ImmediateTexCoord(int unit, float u, float v) override { m_Immediate.SetTexCoord(unit, u, v); }
    void ImmediateBegin(GfxPrimitiveType primitive) override { m_Immediate.Begin(primitive); }
    void ImmediateEnd() override;

    [[nodiscard]] bool ReadPixels(int x, int y, int width, int height, uint8_t* rgbaOut) override;
    // Reads a rectangle of the current framebuffer into the image at (destX,
    // destY): RGBA32 as it is, Alpha8, RGB24 and ARGB32 straight when the
    // implementation's read format is theirs, else converted. False for any
    // other format, a rectangle outside the image or a read the API refuses.
    [[nodiscard]] bool ReadFramebufferIntoImage(ImageReference& image, int x, int y, int width, int height, int destX,
                                                int destY) override;

    GlesApi& GetGL() const { return m_GL; }
    GlesDevicePlatform& GetPlatform() const { return *m_Platform; }
    // glActiveTexture unless the unit is already the active one.
    void ActivateTextureUnit(int unit);
    uint32_t GetPositionTexGenMask() const { return m_PositionTexGenMask; }
    uint32_t GetNormalTexGenMask() const { return m_NormalTexGenMask; }

    // The surfaces drawn into (null for the screen) and the cube face.
    struct RenderTargets
    {
        RenderSurfaceHandle color = nullptr;
        RenderSurfaceHandle depth = nullptr;
        int face = -1;
    };
    const RenderTargets& GetRenderTargets() const { return m_RenderTargets; }

    // Stateless: the defaults of a plain context, for a device made without
    // a platform.
    static GlesDevicePlatform& GetDefaultPlatform();

protected:
    // The table and the platform (null: the defaults) must outlive the
    // device; uploadRules says where the API's 2D uploads part from the other's.
    GfxDeviceGLESBase(GlesApi& gl, GlesDevicePlatform* platform, const TextureUploadRulesGLES& uploadRules);

    // The API's half of the surface operations: null (and bytes 0) when the
    // capabilities cannot give the surface; ReleaseSurface gets a non-null one.
    virtual RenderSurfaceHandle MakeColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                                 bool isPowerOfTwo, bool isCube, bool useMipMap, int64_t& bytes) = 0;
    virtual RenderSurfaceHandle MakeDepthSurface(TextureID texture, int width, int height,
                                                 DepthBufferFormat depthFormat, bool isPowerOfTwo, int64_t& bytes) = 0;
    virtual void ReleaseSurface(RenderSurfaceHandle& surface) = 0;

    // Forgets the cached state both devices keep (no GL call): fog, blend,
    // alpha test, colour mask, depth, cull, polygon offset, winding,
    // normalization, scissor, viewport, material and the texture-unit
    // bookkeeping.
    void ForgetSharedCachedState();
    // False while a depth render texture is the colour target.
    bool ActiveTargetHasColor() const;
    void SetFrontFace();
    void ApplyColorWriteMask(int mask);
    // Sends the factors when they differ from the cached ones, then switches
    // blending on; off when !enable. OpenGL ES 1.1 has no separate alpha
    // factors: there they are only cached.
    void ApplyBlend(bool enable, bool separateAlpha, GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void ApplyDepthWrite(bool write);
    // Anisotropy (clamped to the capability), wrap and filters of the
    // texture bound to target on the active unit.
    void ApplyTextureSampling(GLenum target, TextureFilterMode filter, TextureWrapMode wrap, int anisoLevel,
                              bool hasMipMap);
    void ApplyStencilEnable(bool enable);
    // Cull mode and polygon offset, each sent only when it changed.
    void ApplyCullAndOffset(const GfxRasterState& desc);
    // The API's arrays over the recorded vertices, set up before their draw
    // and disabled after it.
    virtual void EnableImmediateArrays() = 0;
    virtual void DisableImmediateArrays() = 0;

    GlesApi& m_GL;
    GlesDevicePlatform* m_Platform;
    const TextureUploadRulesGLES& m_UploadRules;

    // Cached API state; -1 / -1.0 / -1000.0 mean unknown.
    int m_BlendEnabled = -1;
    int m_BlendSrc = -1, m_BlendDst = -1, m_BlendSrcAlpha = -1, m_BlendDstAlpha = -1;
    int m_AlphaFunc = -1;
    float m_AlphaRef = -1.0f;
    int m_ColorWriteMask = -1;
    int m_DepthFunc = -1;
    int m_DepthWrite = -1;
    int m_CullMode = -1;
    float m_PolygonOffsetFactor = -1000.0f;
    float m_PolygonOffsetUnits = -1000.0f;
    GfxWinding m_Winding;
    int m_Normalization = -1;
    int m_ScissorEnabled = -1;
    int m_Viewport[4] = {0, 0, 0, 0};
    int m_ScissorRect[4] = {0, 0, 0, 0};
    int m_ColorMaterial = -1;
    Vector4f m_MatAmbient, m_MatDiffuse, m_MatSpecular, m_MatEmission;
    float m_MatShininess = -1.0f;
    Vector4f m_AmbientLight;

    int m_ActiveTextureUnit = -1;
    uint32_t m_PositionTexGenMask = 0;
    uint32_t m_NormalTexGenMask = 0;

    GfxStateInterner<GfxRasterState, DeviceRasterStateGLESCommon> m_RasterStates;
    GfxAppliedStates m_Applied;
    RenderTargets m_RenderTargets;
    ImmediateModeRecorder m_Immediate;
};

// -1 in every component: the value a cached colour holds while unknown.
inline Vector4f UnknownColorGLES()
{
    return Vector4f(-1.0f, -1.0f, -1.0f, -1.0f);
}
