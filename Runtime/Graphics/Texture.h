#pragma once
// Texture: the abstract base of every texture asset (Texture2D, Cubemap,
// Texture3D, RenderTexture, ProceduralTexture). It owns the device texture
// identifier, the sampling settings, the UV scale and texel size shaders see,
// and the list of texture environments currently bound to it, so that mip
// bias and UV scale changes reach them directly. Beside the class stand the
// process-wide sampling policies the quality settings set: the anisotropic
// filtering mode and the master texture limit. Main thread only, except the
// constructor, which the loading thread runs too.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

namespace Prismal
{
class TexEnv;
}

class Texture : public NamedObject
{
    VELTO_DECLARE_ABSTRACT_CLASS(Texture, NamedObject)
    VELTO_DECLARE_TRANSFER(Texture)
public:
    typedef List<Prismal::TexEnv> TexEnvList;

    // Default settings, lightmap format 0, UV scale and texel size (1, 1), no
    // users; the identifier comes from the device (0 where none exists, as in
    // the data builder).
    Texture(BaseAllocator* allocator, int32_t mode);
    // Unlinks every user without telling it; the derived class deletes the
    // device texture.
    ~Texture() override;

    // The operations every texture kind answers, in table order.

    // 2 two-dimensional, 3 volume, 4 cube.
    virtual int GetDimension() const = 0;
    virtual bool ExtractImage(ImageReference* image, int imageIndex) const = 0;
    virtual TextureID GetPaddedTextureID() const { return m_TexID; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual int GetDeviceWidth() const { return GetDataWidth(); }
    virtual int GetDeviceHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const = 0;
    // The settings onto the device texture, then the mip bias onto the users.
    virtual void ApplySettings();
    virtual void UploadToGfxDevice() = 0;

    // Clamps the filter into [0, 2] and the wrap into [0, 1].
    void RepairAfterLoad() override;
    // The lightmap format goes back to 0.
    void ResetToDefaults() override;
    // Textures hold no references worth following.
    bool SkipInReferenceMarking() const override { return true; }

    TextureID GetTextureID() const { return m_TexID; }
    TextureSettings& GetSettings() { return m_TextureSettings; }
    const TextureSettings& GetSettings() const { return m_TextureSettings; }
    int32_t GetLightmapFormat() const { return m_LightmapFormat; }
    void SetLightmapFormat(int32_t format) { m_LightmapFormat = format; }

    // Each applies the settings only when the value changes.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);

    const Vector2f& GetUVScale() const { return m_UVScale; }
    // Render textures set it and then call NotifyUVScaleChanged.
    void SetUVScale(float x, float y) { m_UVScale.Set(x, y); }
    // 1 / width and 1 / height of the uploaded texture (set by the derived classes).
    const Vector2f& GetTexelSize() const { return m_TexelSize; }
    void SetTexelSize(float x, float y) { m_TexelSize.Set(x, y); }

    // The texture environments bound to this texture.
    TexEnvList& GetTexEnvUsers() { return m_TexEnvUsers; }
    // Writes m_MipBias into every user.
    void NotifyMipBiasChanged();
    // Every user takes the UV scale and rewrites its "_ST" vector, when it
    // feeds one, as (scale * UV scale, offset).
    void NotifyUVScaleChanged();

    // The process-wide policies. Mode 0 off (limits 1, 1), 1 per texture
    // (1, 16), 2 forced (9, 16); a change re-applies every texture's settings.
    static void SetAnisotropicFiltering(int mode);
    static int GetAnisotropicFiltering();
    // The number of top mip levels skipped at upload; a change with
    // reloadNow re-uploads every texture, live or loaded.
    static void SetMasterTextureLimit(int limit, bool reloadNow);
    static int GetMasterTextureLimit();
    // Re-uploads every texture in ascending identifier order (the device
    // reset's texture hook).
    static void ReloadAll();

    // Installs the policies as the quality settings' texture target and
    // ReloadAll as the device reset's texture hook.
    static void InstallProcessHooks();

private:
    TextureSettings m_TextureSettings;
    TextureID m_TexID = 0;
    int32_t m_LightmapFormat = 0;
    Vector2f m_UVScale = Vector2f(1.0f, 1.0f);
    Vector2f m_TexelSize = Vector2f(1.0f, 1.0f);
    TexEnvList m_TexEnvUsers;
};
