#pragma once
// ProceduralTexture: one output texture of a procedural material. No
// generator runs on this platform, so its only content is the baked image
// stored with it (m_BakedData in m_BakedParameters' size, format and mip
// levels, laid out as a Texture2D image); m_TextureParameters, the generated
// size, keeps width 0. Main thread, except reading on the loading thread.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <string>
#include <vector>

class ProceduralMaterial;

// Size, mip levels and format of an image ("TextureParameters").
struct TextureParameters
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;
    int32_t textureFormat = 4;
    VELTO_DECLARE_SERIALIZE_NO_PPTR(TextureParameters)
};

class ProceduralTexture : public Texture
{
    VELTO_DECLARE_CLASS(ProceduralTexture, Texture)
    VELTO_DECLARE_TRANSFER(ProceduralTexture)
public:
    ProceduralTexture(BaseAllocator* allocator, int32_t mode) : Texture(allocator, mode) {}
    // Deletes the device texture when uploaded.
    ~ProceduralTexture() override;

    int GetDimension() const override { return kTexDim2D; }
    // No CPU pixels to hand out.
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return m_TextureParameters.width; }
    int GetDataHeight() const override { return m_TextureParameters.height; }
    bool HasMipMap() const override { return m_TextureParameters.mipLevels != 1; }
    // Uploads the baked image again.
    void UploadToGfxDevice() override;

    // Makes sure the material is loaded, then uploads the baked image.
    void AfterLoad(int32_t mode) override;

    // Uploads the baked image; nothing when there is none (baked width 0) or
    // when its parameters do not describe what m_BakedData holds (logged).
    void UploadBakedTexture();
    // Empty when the baked parameters describe an image m_BakedData holds,
    // else why it is refused.
    std::string CheckBakedData() const;

    PPtr<ProceduralMaterial>& GetSubstanceMaterial() { return m_SubstanceMaterial; }
    uint64_t GetSubstanceTextureUID() const { return m_SubstanceTextureUID; }
    void SetSubstanceTextureUID(uint64_t uid) { m_SubstanceTextureUID = uid; }
    int32_t GetType() const { return m_Type; }
    void SetType(int32_t type) { m_Type = type; }
    int32_t GetAlphaSource() const { return m_AlphaSource; }
    void SetAlphaSource(int32_t source) { m_AlphaSource = source; }
    int32_t GetFormat() const { return m_Format; }
    void SetFormat(int32_t format) { m_Format = format; }
    TextureParameters& GetTextureParameters() { return m_TextureParameters; }
    TextureParameters& GetBakedParameters() { return m_BakedParameters; }
    std::vector<uint8_t>& GetBakedData() { return m_BakedData; }
    bool IsUploaded() const { return m_Uploaded; }

private:
    PPtr<ProceduralMaterial> m_SubstanceMaterial;
    uint64_t m_SubstanceTextureUID = 0;
    int32_t m_Type = 0;
    int32_t m_AlphaSource = 0;
    // 0 or 1; anything else reads as 0.
    int32_t m_Format = 0;
    TextureParameters m_TextureParameters;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
    bool m_Uploaded = false;
};
