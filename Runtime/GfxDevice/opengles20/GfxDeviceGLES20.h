#pragma once
// The graphics device on OpenGL ES 2.0. Besides caching API state and
// skipping redundant calls, it emulates the fixed-function model of the
// interface (transform, lighting, material, fog, alpha test, texture
// combiners and coordinate generation) with generated GLSL programs, one per
// distinct fixed-function state, and uploads the built-in uniforms before
// every draw; passes with their own GLSL programs get the same uniforms.
//
// Every GL call goes through the GlesApi table the device is made with; what
// both OpenGL ES devices do alike is in GfxDeviceGLESBase. Texture upload lives in TexturesGLES20, render surfaces in
// RenderTextureGLES20 and vertex buffers in VBOGLES20; the device's
// operations forward to them.

#include "Runtime/GfxDevice/GfxDeviceGLESBase.h"
#include "Runtime/GfxDevice/opengles20/FixedFunctionStateGLES20.h"

#include <map>
#include <memory>

class DynamicGLES2VBO;
class FixedFunctionProgramGLES20;
class GlslGpuProgramGLES20;

// Fills the capability record from the current OpenGL ES 2.0 context and
// prints the renderer, vendor, version and extension lines.
void ProbeGLES20Caps(GlesApi& gl, const GlesDevicePlatform& platform);

// The depth function the device caches for a depth test that is switched off
// (distinct from every GL compare function, GL_NEVER included).
constexpr int kGLES20DepthTestOff = 0;

struct DeviceBlendStateGLES20 : DeviceBlendStateGLESCommon
{
    bool blendEnabled = false;
};
struct DeviceDepthStateGLES20 : DeviceDepthState
{
    // A GL compare function, or kGLES20DepthTestOff.
    int depthFunc = kGLES20DepthTestOff;
};
struct DeviceStencilStateGLES20 : DeviceStencilStateGLESCommon
{
    GLenum funcBack = GL_ALWAYS;
    GLenum failBack = GL_KEEP;
    GLenum zFailBack = GL_KEEP;
    GLenum passBack = GL_KEEP;
};
using DeviceRasterStateGLES20 = DeviceRasterStateGLESCommon;

struct TextureUnitStateGLES20
{
    static constexpr TextureID kUnknownTexture = TextureID(-1);

    TextureID texture;
    TextureDimension dimension;
    uint32_t colorCombiner;
    uint32_t alphaCombiner;
    Vector4f constantColor;
    // -1 until a texture is first bound to the unit.
    int texGen;
    Matrix4x4f matrix;
    float bias;
    bool identityMatrix;
    bool usesPositions; // texgen 2 or 3
    bool usesNormals; // texgen 1, 4 or 5

    TextureUnitStateGLES20() { Reset(); }
    void Reset();
};

class GfxDeviceGLES20 final : public GfxDeviceGLESBase
{
public:
    // Probes the capabilities (then runs the test-only probe override),
    // installs the fixed-function shader generator (ShaderGeneratorGLES20)
    // and makes the device. The context must be current; the table and the
    // platform (null: the defaults) must outlive the device.
    static GfxDeviceGLES20* Create(GlesApi& gl, GlesDevicePlatform* platform = nullptr);

    // The capability record must already describe the context.
    explicit GfxDeviceGLES20(GlesApi& gl, GlesDevicePlatform* platform = nullptr);
    ~GfxDeviceGLES20() override;

    void ResetCachedState() override;
    void ForgetAppliedCombiners() override {}

    const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;

    void SetProjectionFlipsWinding(bool flag) override;
    void SetWorldMatrix(const float matrix[16]) override { m_Transform.SetWorldMatrix(matrix); }
    void SetViewMatrix(const float matrix[16]) override { m_Transform.SetViewMatrix(matrix); }
    void SetProjectionMatrix(const float matrix[16]) override { m_Transform.SetProjectionMatrix(matrix); }
    void GetModelViewMatrix(float outMatrix[16]) override;
    const float* GetWorldMatrix() const override { return m_Transform.GetWorldMatrix().GetPtr(); }
    const float* GetViewMatrix() const override { return m_Transform.GetViewMatrix().GetPtr(); }
    const float* GetProjectionMatrix() const override { return m_Transform.GetProjectionMatrix().GetPtr(); }
    const float* GetApiProjectionMatrix() const override { return m_Transform.GetApiProjectionMatrix().GetPtr(); }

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
    bool HasActiveProgram() const override { return m_ActiveSubProgram != nullptr; }
    void OnGpuProgramDeleted(GpuProgram* program) override;

    // Lights and fog: uniforms of the programs, four lights.
    void DisableLights(int firstLight) override;
    void SetLight(int index, const GfxLight& light) override;
    void SetAmbient(const float color[4]) override;
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;

    VBO* CreateVBO() override;
    DynamicVBO& GetDynamicVBO() override;

    void SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face) override;

    void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size, TextureFormat format,
                           int mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID texture) override;

    void CopyFramebufferToSurface(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                                  int height) override;

    void PrepareForDraw(bool immediate) override;
    bool UnitUsesPositionTexGen(int unit) const override;
    bool UnitUsesNormalTexGen(int unit) const override;
    bool AnyUnitUsesPositionTexGen() const override;
    bool AnyUnitUsesNormalTexGen() const override;

    void ReloadResources() override;
    RenderTextureFormat GetDefaultRenderTextureFormat() const override;

    // What this device offers its programs, vertex buffers and render
    // surfaces.

    // glUseProgram unless the program is already current (then counted as a
    // redundant change).
    void UseGLProgram(GLuint program);

    // Which attribute inputs are enabled (bit n for shader input n); vertex
    // buffers keep it up to date as they enable and disable arrays.
    uint32_t GetVertexAttribMask() const { return m_VertexAttribMask; }
    void SetVertexAttribMask(uint32_t mask) { m_VertexAttribMask = mask; }
    // Disables every attribute array the device and its programs use.
    void DisableVertexAttribs();

    // Whether the last vertex-buffer draw supplied colours (else generated
    // programs take the constant colour).
    void SetVertexColorsPresent(bool present) { m_VertexColorsPresent = present; }
    bool AreVertexColorsPresent() const { return m_VertexColorsPresent; }

    // Only the render-surface code changes the targets.
    using GfxDeviceGLESBase::GetRenderTargets;
    RenderTargets& GetRenderTargets() { return m_RenderTargets; }
    // Binds the shell's current framebuffer, asked for afresh each time.
    void BindSystemFramebuffer();

    // Key of the current fixed-function state for the fog mode given.
    void BuildFixedFunctionState(FixedFunctionStateGLES20& key, int fogMode) const;
    // Deletes the generated shaders and programs; the next fixed-function
    // draws generate them again.
    void ClearFixedFunctionCaches();
    size_t GetFixedFunctionProgramCount() const { return m_FixedFunctionPrograms.size(); }
    size_t GetFixedFunctionVertexShaderCount() const { return m_FixedFunctionVertexShaders.size(); }
    size_t GetFixedFunctionFragmentShaderCount() const { return m_FixedFunctionFragmentShaders.size(); }

    int GetActiveTextureUnitCount() const { return m_ActiveTextureUnitCount; }
    // Units 0..7.
    const TextureUnitStateGLES20& GetTextureUnitState(int unit) const;
    int GetAlphaTestFunction() const { return m_AlphaFunc; }
    float GetAlphaTestReference() const { return m_AlphaRef; }
    int GetEnabledLightCount() const { return m_EnabledLightCount; }
    GlslGpuProgramGLES20* GetActiveGlslProgram() const { return m_ActiveGlslProgram; }
    const Prismal::PropertySheet* GetActiveProperties() const { return m_ActiveProperties; }

    // Fog uniforms in the form the programs read: (density * 1.2011224,
    // density * 1.442695, z, w) with z = -1 / (end - start) and
    // w = end / (end - start) for linear fog with |end - start| > 0.0001,
    // else z = w = 0.
    static Vector4f ComputeFogParams(const GfxFogParams& fog);

private:
    void EnableImmediateArrays() override;
    void DisableImmediateArrays() override;
    // Each colour surface has a framebuffer object of its own.
    RenderSurfaceHandle MakeColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                         bool isPowerOfTwo, bool isCube, bool useMipMap, int64_t& bytes) override;
    RenderSurfaceHandle MakeDepthSurface(TextureID texture, int width, int height, DepthBufferFormat depthFormat,
                                         bool isPowerOfTwo, int64_t& bytes) override;
    void ReleaseSurface(RenderSurfaceHandle& surface) override;

    void UpdateTexGenMasks(int unit);
    int EffectiveTexGen(int unit) const;
    void UploadBuiltinMatrices(const BuiltinMatrixParamBindings& bindings);
    Matrix4x4f ComputeTextureMatrix(int unit, const Matrix4x4f& modelView) const;
    FixedFunctionProgramGLES20* GetFixedFunctionProgram(const FixedFunctionStateGLES20& key);

    // Cached ES 2.0 state besides the shared one: what the generated
    // programs read. The alpha test is generated into them too, so
    // m_AlphaFunc holds a CompareFunction here.
    bool m_LightingEnabled = false;
    bool m_SeparateSpecular = false;
    Vector4f m_ConstantColor;

    TextureUnitStateGLES20 m_Units[kMaxSupportedTextureUnitsGLES];
    int m_ActiveTextureUnitCount = 0;

    int m_EnabledLightCount = 0;
    int m_LightTypes[8];

    GfxTransformState m_Transform;
    bool m_VertexColorsPresent = true;

    const Prismal::SubProgram* m_ActiveSubProgram = nullptr;
    GlslGpuProgramGLES20* m_ActiveGlslProgram = nullptr;
    // The same object as the base class sees it: compared when programs die
    // (their derived part is gone by then).
    GpuProgram* m_ActiveGpuProgram = nullptr;
    // The GLSL program whose bindings the base points at (null: a generated
    // program's, or the default set).
    GpuProgram* m_BindingsProgram = nullptr;
    const Prismal::PropertySheet* m_ActiveProperties = nullptr;
    int m_CurrentProgram = -1;
    uint32_t m_VertexAttribMask = 0;

    GfxStateInterner<GfxBlendState, DeviceBlendStateGLES20> m_BlendStates;
    GfxStateInterner<GfxDepthState, DeviceDepthStateGLES20> m_DepthStates;
    GfxStateInterner<GfxStencilState, DeviceStencilStateGLES20> m_StencilStates;

    // Made on the first GetDynamicVBO; ResetCachedState deletes it.
    std::unique_ptr<DynamicGLES2VBO> m_DynamicVBO;

    // Generated programs and their halves for this context; equal halves are
    // compiled once and shared.
    std::map<FixedFunctionStateGLES20, std::unique_ptr<FixedFunctionProgramGLES20>, FixedFunctionProgramOrder>
        m_FixedFunctionPrograms;
    std::map<FixedFunctionStateGLES20, GLuint, FixedFunctionVertexShaderOrder> m_FixedFunctionVertexShaders;
    std::map<FixedFunctionStateGLES20, GLuint, FixedFunctionFragmentShaderOrder> m_FixedFunctionFragmentShaders;
};
