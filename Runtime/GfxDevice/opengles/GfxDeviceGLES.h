#pragma once
// The graphics device on OpenGL ES 1.1: the interface mapped onto the
// fixed-function pipeline, with a cache of the API state last sent so that
// redundant calls are skipped. Texture-coordinate generation is emulated
// through the texture matrix (the vertex buffers feed positions or normals as
// coordinates); there are no GPU programs, cube or 3D textures.
//
// Every GL call goes through the GlesApi table the device is made with; what
// both OpenGL ES devices do alike is in GfxDeviceGLESBase. Texture upload and render surfaces live in TexturesGLES, vertex buffers in
// VBOGLES; the device's operations forward to them.

#include "Runtime/GfxDevice/GfxDeviceGLESBase.h"

#include <memory>

class DynamicGLESVBO;

// Texture units the device tracks at most.
constexpr int kMaxTextureUnitsGLES11 = 8;

// Fills the capability record from the current OpenGL ES 1.1 context, with
// the device's framebuffer test of render-texture formats, and prints the
// renderer, vendor, version and extension lines.
void ProbeGLESCaps(GlesApi& gl, const GlesDevicePlatform& platform);

struct DeviceBlendStateGLES : DeviceBlendStateGLESCommon
{
    // A colour factor the API lacks is marked unsupported (and the state
    // draws unblended).
    bool srcSupported = true;
    bool dstSupported = true;
    GLenum alphaFunc = GL_ALWAYS;
};
struct DeviceDepthStateGLES : DeviceDepthState
{
    GLenum depthFunc = GL_LESS;
};
// One face only: the back-face values have nowhere to go.
using DeviceStencilStateGLES = DeviceStencilStateGLESCommon;
using DeviceRasterStateGLES = DeviceRasterStateGLESCommon;

struct TextureUnitStateGLES
{
    TextureID texture;
    bool enabled;
    uint32_t colorCombiner;
    uint32_t alphaCombiner;
    Matrix4x4f matrix;
    bool identityMatrix;
    bool identityLoaded;
    // -1 (unknown) until SetTextureTransform sets a mode: such a unit gets no
    // texture-matrix handling.
    int texGen;
    bool usesPositions; // modes 2 and 3
    bool usesNormals; // mode 1
    float bias;

    TextureUnitStateGLES() { Reset(); }
    void Reset();
};

class GfxDeviceGLES final : public GfxDeviceGLESBase
{
public:
    // Probes the capabilities (then runs the test-only probe override) and
    // makes the device. The context must be current; the table and the
    // platform (null: the defaults) must outlive the device.
    static GfxDeviceGLES* Create(GlesApi& gl, GlesDevicePlatform* platform = nullptr);

    // The capability record must already describe the context.
    explicit GfxDeviceGLES(GlesApi& gl, GlesDevicePlatform* platform = nullptr);
    ~GfxDeviceGLES() override;

    void ResetCachedState() override;
    void ForgetAppliedCombiners() override;

    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;

    void SetProjectionFlipsWinding(bool flag) override;
    void SetWorldMatrix(const float matrix[16]) override;
    void SetViewMatrix(const float matrix[16]) override;
    void SetProjectionMatrix(const float matrix[16]) override;
    void GetModelViewMatrix(float outMatrix[16]) override;
    const float* GetWorldMatrix() const override { return m_World.GetPtr(); }
    const float* GetViewMatrix() const override { return m_View.GetPtr(); }
    const float* GetProjectionMatrix() const override { return m_Projection.GetPtr(); }
    const float* GetApiProjectionMatrix() const override { return m_Projection.GetPtr(); }

    void SetNormalizationAndWinding(NormalizationMode mode, bool backface) override;
    void SetFixedFunctionLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) override;
    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                     float shininess) override;
    void SetColor(const float color[4]) override;

    TextureCombiners* CreateTextureCombiners(int count, const Prismal::TextureStage* texEnvs,
                                             const Prismal::PropertySheet* properties, bool litOrColored,
                                             bool separateSpecular) override;
    void DeleteTextureCombiners(TextureCombiners*& combiners) override;
    void SetTextureCombiners(TextureCombiners* combiners, const Prismal::PropertySheet* properties) override;

    void SetTexture(int unit, TextureID texture, TextureDimension dim) override;
    void SetTextureParams(TextureID texture, TextureDimension dim, TextureFilterMode filter, TextureWrapMode wrap,
                          int anisoLevel, bool hasMipMap) override;
    void SetTextureBias(int unit, float bias) override;
    void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                             const float matrix[16]) override;

    void SetPrograms(const Prismal::SubProgram* vertexProgram, const Prismal::SubProgram* fragmentProgram,
                     const Prismal::PropertySheet* properties) override;
    bool HasActiveProgram() const override { return false; }
    void OnGpuProgramDeleted(GpuProgram*) override {}

    // Lights and fog: the fixed-function pipeline's own, eight lights.
    void DisableLights(int firstLight) override;
    void SetLight(int index, const GfxLight& light) override;
    void SetAmbient(const float color[4]) override;
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;

    VBO* CreateVBO() override;
    DynamicVBO& GetDynamicVBO() override;

    void SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face) override;

    // No cube textures on this API: an error.
    void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID texture) override;

    void CopyFramebufferToSurface(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                                  int height) override;

    void PrepareForDraw(bool immediate) override;
    bool UnitUsesPositionTexGen(int unit) const override;
    bool UnitUsesNormalTexGen(int unit) const override;
    bool AnyUnitUsesPositionTexGen() const override { return m_PositionTexGenMask != 0; }
    bool AnyUnitUsesNormalTexGen() const override { return m_NormalTexGenMask != 0; }

    RenderTextureFormat GetDefaultRenderTextureFormat() const override;

    // What this device offers its vertex buffers, textures and surfaces.

    // The texture units every per-unit loop covers (the capability count,
    // at most 8).
    int GetTextureUnitCount() const;
    const TextureUnitStateGLES& GetTextureUnitState(int unit) const;

    // Which client arrays are enabled: bit 1 vertex, 2 colour, 3 normal,
    // 5 + n texture coordinates of unit n. One mask per device (not per
    // process), so several contexts can live in one process.
    enum ClientArrayBits : uint32_t
    {
        kClientArrayVertex = 1u << 1,
        kClientArrayColor = 1u << 2,
        kClientArrayNormal = 1u << 3,
        kClientArrayTexCoord0 = 1u << 5
    };
    uint32_t GetClientArrayMask() const { return m_ClientArrayMask; }
    void SetClientArrayMask(uint32_t mask) { m_ClientArrayMask = mask; }
    // Unbinds any vertex array object and disables every client array.
    void DisableClientArrays();
    // glClientActiveTexture unless the unit is already the client-active one.
    void ActivateClientTextureUnit(int unit);

    // The device's framebuffer object, made on first use (0 without render
    // texture support).
    GLuint GetFramebufferObject();

private:
    void EnableImmediateArrays() override;
    void DisableImmediateArrays() override;
    // Every surface renders through the device's one framebuffer object; no
    // cube surfaces.
    RenderSurfaceHandle MakeColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                         bool isPowerOfTwo, bool isCube, bool useMipMap, int64_t& bytes) override;
    RenderSurfaceHandle MakeDepthSurface(TextureID texture, int width, int height, DepthBufferFormat depthFormat,
                                         bool isPowerOfTwo, int64_t& bytes) override;
    void ReleaseSurface(RenderSurfaceHandle& surface) override;

    void UpdateTexGenMasks(int unit);
    void ApplyCombinerWords(int unit, uint32_t colorWord, uint32_t alphaWord);
    void DisableUnit(int unit);
    void LoadModelView();

    // Cached ES 1.1 state besides the shared one; -1 / -1.0 / -1000.0 mean
    // unknown.
    int m_LightingEnabled = -1;
    Vector4f m_Color;
    struct LightCache
    {
        int enabled = -1;
        float quadAtten = -1.0f;
        float spotAngle = -1000.0f;
    } m_Lights[8];

    TextureUnitStateGLES m_Units[kMaxTextureUnitsGLES11];
    int m_ClientActiveTextureUnit = -1;
    uint32_t m_ClientArrayMask = 0;

    Matrix4x4f m_World, m_View, m_Projection;

    GfxStateInterner<GfxBlendState, DeviceBlendStateGLES> m_BlendStates;
    GfxStateInterner<GfxDepthState, DeviceDepthStateGLES> m_DepthStates;
    GfxStateInterner<GfxStencilState, DeviceStencilStateGLES> m_StencilStates;
    const TextureCombiners* m_AppliedCombiners = nullptr;
    const Prismal::PropertySheet* m_AppliedProperties = nullptr;

    GLuint m_Framebuffer = 0;
    std::unique_ptr<DynamicGLESVBO> m_DynamicVBO;
};

// Whether the vertex-lit render loop is drawing: SetTextureCombiners then
// skips a set and sheet applied last. The render loop installs the answer;
// until then nothing is inside that loop.
void SetInsideVertexLitLoopQuery(bool (*query)());
bool IsInsideVertexLitLoop();
