#pragma once
// RenderTexture: a texture that cameras, image filters and grab passes render
// into. It owns at most a colour and a depth render surface of the device,
// made lazily from its fields (size, formats, cube and mip-map flags) and
// released whenever the device rebuilds its resources; the object itself
// stays usable and makes its surfaces again on next use. The class keeps
// the one active render texture and the list of every render texture that
// went through its after-load step. Main thread only.

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

class RenderTexture : public Texture
{
    VELTO_DECLARE_CLASS(RenderTexture, Texture)
    VELTO_DECLARE_TRANSFER(RenderTexture)
public:
    // SetActive flags.
    static constexpr uint32_t kKeepViewport = 1 << 0;

    // 256 x 256, colour format 0, 24-bit depth, clamp; a second texture
    // identifier for a depth surface of its own; no surfaces.
    RenderTexture(BaseAllocator* allocator, int32_t mode);
    // Release (with the active-texture check), then out of the list.
    ~RenderTexture() override;

    // Fixes the fields, moves the texture to the end of the list, and
    // updates the texel size.
    void AfterLoad(int32_t mode) override;

    // ---- Texture operations
    int GetDimension() const override { return m_IsCubemap ? kTexDimCUBE : kTexDim2D; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    // Anisotropy 0 for depth textures; the settings also onto the depth
    // surface's own texture.
    void ApplySettings() override;
    // A render texture has no image to upload.
    void UploadToGfxDevice() override {}

    // Render textures need the device's render-to-texture support.
    static bool IsEnabled();
    // Makes the surfaces from the fields (replacing existing ones). Logs
    // and answers false when they cannot be made; the texture then has none.
    bool Create();
    // Destroys the surfaces; the next use makes them again.
    void Release();
    bool IsCreated() const { return m_ColorHandle || m_DepthHandle; }

    // Makes `texture` (null: the screen) the render target, creating its
    // surfaces when missing; one that cannot be created means the screen.
    // False when the device's target did not change. face: the cube face,
    // else -1.
    static bool SetActive(RenderTexture* texture, int face = -1, uint32_t flags = 0);
    static RenderTexture* GetActive();
    // Back to the screen, then every listed texture released.
    static void ReleaseAll();

    // Copies a framebuffer rectangle into the colour surface, clipped to
    // the texture.
    void GrabPixels(int x, int y, int width, int height);

    // Each refuses with an error once a surface exists.
    void SetWidth(int width);
    void SetHeight(int height);
    // 7 becomes the device's default format; a depth format sets anisotropy 0.
    void SetColorFormat(RenderTextureFormat format);
    void SetDepthFormat(int depthFormat);
    void SetCubemap(bool cube);
    void SetMipMap(bool mipMap) { m_MipMap = mipMap; }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    RenderTextureFormat GetColorFormat() const { return m_ColorFormat; }
    int GetDepthFormat() const { return m_DepthFormat; }
    bool IsCubemap() const { return m_IsCubemap; }
    TextureID GetSecondaryTextureID() const { return m_SecondaryTexID; }
    RenderSurfaceHandle GetColorSurfaceHandle() const { return m_ColorHandle; }
    RenderSurfaceHandle GetDepthSurfaceHandle() const { return m_DepthHandle; }
    int64_t GetColorSurfaceBytes() const { return m_ColorMemorySize; }
    int64_t GetDepthSurfaceBytes() const { return m_DepthMemorySize; }
    bool DepthHasOwnTexture() const { return m_DepthHasOwnTexture; }
    // Created surfaces get surface flag value 2 (the temporary-buffer pool's request).
    void SetSurfaceFlagsRequested(bool requested) { m_SurfaceFlagsRequested = requested; }
    bool GetSurfaceFlagsRequested() const { return m_SurfaceFlagsRequested; }

    // Every texture that went through its after-load step, in that order.
    typedef List<RenderTexture> RenderTextureList;
    static RenderTextureList& GetRenderTextures();

private:
    void DestroySurfaces();
    void UpdateTexelSize();

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    RenderTextureFormat m_ColorFormat = kRTFormatARGB32;
    int32_t m_DepthFormat = kDepthFormat24;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    TextureID m_SecondaryTexID = 0;
    RenderSurfaceHandle m_ColorHandle = nullptr;
    RenderSurfaceHandle m_DepthHandle = nullptr;
    int64_t m_ColorMemorySize = 0;
    int64_t m_DepthMemorySize = 0;
    ListNode<RenderTexture> m_RenderTexturesNode;
    bool m_DepthHasOwnTexture = false;
    bool m_SurfaceFlagsRequested = false;
};
