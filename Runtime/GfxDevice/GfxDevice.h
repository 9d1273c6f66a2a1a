#pragma once
// The graphics device: the one object through which every drawing subsystem
// talks to the graphics API. Two devices implement it (OpenGL ES 1.1 and
// OpenGL ES 2.0); exactly one exists while the engine runs, reached through
// GetGfxDevice.
//
// The virtual operations below are in the order of the device's table.

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>

class GpuProgram;

// The renderer identifier of a device; GPU program texts marked "!!GLES" run
// only on 8 and 10.
enum GfxDeviceRenderer : int32_t
{
    kGfxRendererNone = 0,
    kGfxRendererOpenGLES11 = 7,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES20Desktop = 10
};

class GfxDevice : private NonCopyable
{
public:
    // Parameters zeroed, statistics cleared, the built-in names installed in
    // FastPropertyName. The derived constructor then calls ResetCachedState,
    // clears the statistics again and sets its renderer identifier.
    GfxDevice();
    virtual ~GfxDevice();
    // Devices are numbered in the order they are made (from 1), so state made
    // for one device can tell a device made after it.
    uint32_t GetCreationNumber() const { return m_CreationNumber; }

    // Forgets every cached API state and sets the API to a known state.
    virtual void ResetCachedState() = 0;
    // The next SetTextureCombiners applies its stages in full.
    virtual void ForgetAppliedCombiners() = 0;
    // flags: GfxClearFlags; color: four floats.
    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) = 0;
    virtual void SetRenderTargetFlipped(bool flipped) = 0;
    virtual bool IsRenderTargetFlipped() const = 0;

    // Equal descriptors give the same object for the device's lifetime.
    virtual const DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual const DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual const DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual const DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;

    virtual void SetBlendState(const DeviceBlendState* state, float alphaRef) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;

    // The second winding flag (see IsFrontFaceClockwise).
    virtual void SetProjectionFlipsWinding(bool flag) = 0;

    // 16 floats, column-major. Setting the view also resets the world matrix
    // to identity; the model-view used for drawing is view times world.
    virtual void SetWorldMatrix(const float matrix[16]) = 0;
    virtual void SetViewMatrix(const float matrix[16]) = 0;
    virtual void SetProjectionMatrix(const float matrix[16]) = 0;
    virtual void GetModelViewMatrix(float outMatrix[16]) = 0;
    virtual const float* GetWorldMatrix() const = 0;
    virtual const float* GetViewMatrix() const = 0;
    virtual const float* GetProjectionMatrix() const = 0;
    virtual const float* GetApiProjectionMatrix() const = 0;

    // The normalization mode and the first winding flag.
    virtual void SetNormalizationAndWinding(NormalizationMode mode, bool backface) = 0;
    virtual void SetFixedFunctionLighting(bool on, bool separateSpecular, ColorMaterialMode colorMaterial) = 0;
    virtual void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                             const float emissive[4], float shininess) = 0;
    // The constant vertex colour of draws without a colour channel; also the
    // current immediate-mode colour.
    virtual void SetColor(const float color[4]) = 0;
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void GetViewport(int outRect[4]) const = 0;
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual void GetScissorRect(int outRect[4]) const = 0;

    // Null when the stages cannot be expressed on this device.
    virtual TextureCombiners* CreateTextureCombiners(int count, const Prismal::TextureStage* texEnvs,
                                                     const Prismal::PropertySheet* properties, bool litOrColored,
                                                     bool separateSpecular) = 0;
    // Frees the combiners and sets the caller's handle to null.
    virtual void DeleteTextureCombiners(TextureCombiners*& combiners) = 0;
    virtual void SetTextureCombiners(TextureCombiners* combiners, const Prismal::PropertySheet* properties) = 0;

    virtual void SetTexture(int unit, TextureID texture, TextureDimension dim) = 0;
    virtual void SetTextureParams(TextureID texture, TextureDimension dim, TextureFilterMode filter,
                                  TextureWrapMode wrap, int anisoLevel, bool hasMipMap) = 0;
    virtual void SetTextureBias(int unit, float bias) = 0;
    virtual void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                     const float matrix[16]) = 0;

    // The pass's selected sub-programs (records whose first field is the
    // GpuProgram; null for fixed function) and its property sheet.
    virtual void SetPrograms(const Prismal::SubProgram* vertexProgram, const Prismal::SubProgram* fragmentProgram,
                             const Prismal::PropertySheet* properties) = 0;
    virtual bool HasActiveProgram() const = 0;
    // Called by a GPU program's destructor.
    virtual void OnGpuProgramDeleted(GpuProgram* program) = 0;

    virtual void DisableLights(int firstLight) = 0;
    virtual void SetLight(int index, const GfxLight& light) = 0;
    virtual void SetAmbient(const float color[4]) = 0;
    virtual void EnableFog(const GfxFogParams& fog) = 0;
    virtual void DisableFog() = 0;

    virtual VBO* CreateVBO() = 0;
    // Null does nothing.
    virtual void DeleteVBO(VBO* vbo) = 0;
    // The device's one dynamic buffer, made on first use and owned by the device.
    virtual DynamicVBO& GetDynamicVBO() = 0;

    // Null (and memorySize 0) when the surface cannot be made.
    virtual RenderSurfaceHandle CreateColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                                   bool isPowerOfTwo, bool isCube, bool useMipMap,
                                                   int64_t& memorySize) = 0;
    virtual RenderSurfaceHandle CreateDepthSurface(TextureID texture, int width, int height,
                                                   DepthBufferFormat depthFormat, bool isPowerOfTwo, bool isShadowMap,
                                                   int64_t& memorySize) = 0;
    virtual void DestroySurface(RenderSurfaceHandle& surface, int64_t memorySize) = 0;
    // Null colour and depth select the main framebuffer.
    virtual void SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face) = 0;
    // Forwards to SetRenderTargets.
    virtual void SetRenderTarget(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face, uint32_t flags);
    virtual RenderSurfaceHandle GetActiveColorSurface() const = 0;
    virtual RenderSurfaceHandle GetActiveDepthSurface() const = 0;
    // Both sizes at most the capabilities' maximum render-texture size.
    virtual bool IsRenderTargetSizeSupported(int width, int height, RenderTextureFormat format,
                                             DepthBufferFormat depthFormat) const;
    // Neither device keeps surface flags: set does nothing, get answers 0.
    virtual void SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags);
    virtual uint32_t GetSurfaceFlags(RenderSurfaceHandle surface) const;

    // A new texture identifier; safe from any thread (the loading thread makes
    // identifiers while it reads textures). The first is 1.
    virtual TextureID CreateTextureID();
    virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int width, int height,
                                 TextureFormat format, int mipCount, uint32_t uploadFlags, int skipMipLevels) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                        int height, TextureFormat format) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                   TextureFormat format, int mipCount, uint32_t uploadFlags) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                                 TextureFormat format, int mipCount, uint32_t uploadFlags) = 0;
    virtual bool IsTexture(TextureID texture, TextureDimension dim) const = 0;
    // Also unbinds it from every unit that holds it.
    virtual void DeleteTexture(TextureID texture) = 0;

    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // Hands the finished frame to the platform layer for display.
    virtual void PresentFrame() = 0;
    // The player loop skips rendering while this is false.
    virtual bool IsValidState() const = 0;
    // Blocks until the API has finished all work.
    virtual void FinishRendering() = 0;

    virtual void ImmediateVertex(float x, float y, float z) = 0;
    virtual void ImmediateNormal(float x, float y, float z) = 0;
    virtual void ImmediateColor(float r, float g, float b, float a) = 0;
    virtual void ImmediateTexCoordAll(float u, float v) = 0;
    virtual void ImmediateTexCoord(int unit, float u, float v) = 0;
    virtual void ImmediateBegin(GfxPrimitiveType primitive) = 0;
    virtual void ImmediateEnd() = 0;

    // Reads the framebuffer back as 8-bit RGBA.
    [[nodiscard]] virtual bool ReadPixels(int x, int y, int width, int height, uint8_t* rgbaOut) = 0;
    [[nodiscard]] virtual bool ReadFramebufferIntoImage(ImageReference& image, int x, int y, int width, int height,
                                                        int destX, int destY) = 0;
    virtual void CopyFramebufferToSurface(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                                          int height) = 0;

    // Called by every draw right before the API draw call.
    virtual void PrepareForDraw(bool immediate) = 0;
    virtual bool UnitUsesPositionTexGen(int unit) const = 0;
    virtual bool UnitUsesNormalTexGen(int unit) const = 0;
    virtual bool AnyUnitUsesPositionTexGen() const = 0;
    virtual bool AnyUnitUsesNormalTexGen() const = 0;

    // After the API context lost its objects: every vertex buffer re-creates
    // its API buffers, ReloadGfxResources(7) runs, then ResetCachedState.
    virtual void ReloadResources();
    // The active colour surface's format, or the main framebuffer's. The base
    // answers 0.
    virtual RenderTextureFormat GetDefaultRenderTextureFormat() const;

    // Non-virtual state of the base.

    GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
    bool GetRenderTexturesUpright() const { return m_RenderTexturesUpright; }
    bool UsesHalfTexelOffset() const { return m_UsesHalfTexelOffset; }

    BuiltinShaderParams& GetBuiltinParamValues() { return m_BuiltinParamValues; }
    const BuiltinShaderParams& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }

    // The bindings of the built-in matrices in use (the default set, all
    // unused, unless a program's set is current).
    const BuiltinMatrixParamBindings& GetBuiltinMatrixParamBindings() const { return *m_BuiltinMatrixBindings; }
    void SetBuiltinMatrixParamBindings(const BuiltinMatrixParamBindings* bindings)
    {
        m_BuiltinMatrixBindings = bindings ? bindings : &m_DefaultBuiltinMatrixBindings;
    }

    const GfxFogParams& GetFogParams() const { return m_FogParams; }

protected:
    GfxDeviceRenderer m_Renderer = kGfxRendererNone;
    bool m_RenderTexturesUpright = true;
    bool m_UsesHalfTexelOffset = false;
    BuiltinShaderParams m_BuiltinParamValues;
    GfxDeviceStats m_Stats;
    BuiltinMatrixParamBindings m_DefaultBuiltinMatrixBindings;
    const BuiltinMatrixParamBindings* m_BuiltinMatrixBindings = &m_DefaultBuiltinMatrixBindings;
    // Fog as last enabled (the OpenGL ES 2.0 device generates it into programs).
    GfxFogParams m_FogParams;

private:
    std::atomic<TextureID> m_TextureIDCounter{0};
    uint32_t m_CreationNumber = 0;
};

// The current device. GetGfxDevice requires one (IsGfxDevice tells).
GfxDevice& GetGfxDevice();
bool IsGfxDevice();
// Makes the device current (null: none). The caller keeps ownership; see
// InitializeGfxDevice / DestroyGfxDevice for the engine's own device.
void SetGfxDevice(GfxDevice* device);
// Called with each device SetGfxDevice makes current in place of another (not
// for none), in the order added: state the layers above keep for the current
// device (texture environments, built-in textures) reaches a device made
// later. Adding a callback twice keeps one.
typedef void (*GfxDeviceMadeCurrentCallback)(GfxDevice& device);
void AddGfxDeviceMadeCurrentCallback(GfxDeviceMadeCurrentCallback callback);
void RemoveGfxDeviceMadeCurrentCallback(GfxDeviceMadeCurrentCallback callback);

// The platform layer's device maker: window or headless context first, then
// the device for the context's API. Null when none could be made.
typedef GfxDevice* (*PlatformGfxDeviceFactory)();
void SetPlatformGfxDeviceFactory(PlatformGfxDeviceFactory factory);
// Asks the platform layer for a device and makes it the current one; false
// when none could be made (also when no platform factory is installed).
[[nodiscard]] bool InitializeGfxDevice();
// Destroys the device InitializeGfxDevice made and clears the current device.
void DestroyGfxDevice();
