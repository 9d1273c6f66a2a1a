/*
 * Puts the baked image of a procedural texture on the graphics device. Transfer fills the fields,
 * then AfterLoad calls UploadBakedTexture, which lets CheckBakedData compare the baked parameters
 * with the stored bytes before the device walks them. m_Uploaded records that the device holds an
 * image under this object's identifier, so a repeated upload and the destructor both know whether
 * there is one to delete.
 */
#include "Runtime/Graphics/ProceduralTexture.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Utilities/LogAssert.h"

VELTO_IMPLEMENT_CLASS(ProceduralTexture)
VELTO_IMPLEMENT_TRANSFER(ProceduralTexture)

namespace
{
constexpr const char* kProceduralTextureSourceFile = "Runtime/Graphics/ProceduralTexture";

// Only two output formats exist; any other stored value is read as the first.
int32_t RepairFormat(int32_t format)
{
    return format == 0 || format == 1 ? format : 0;
}
} // namespace

template <class TransferFunction>
void TextureParameters::Transfer(TransferFunction& transfer)
{
    TRANSFER(width);
    TRANSFER(height);
    TRANSFER(mipLevels);
    TRANSFER(textureFormat);
}

template <class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_SubstanceMaterial);
    TRANSFER(m_SubstanceTextureUID);
    transfer.Transfer(m_Type, "Type");
    transfer.Transfer(m_AlphaSource, "AlphaSource");
    transfer.Transfer(m_Format, "Format");
    m_Format = RepairFormat(m_Format);
    TRANSFER(m_TextureParameters);
    transfer.Transfer(GetSettings(), "m_TextureSettings");
    transfer.TransferTypelessData("m_BakedData", m_BakedData);
    // The baked bytes can have any length, so the stream is aligned again before the integers that
    // follow.
    transfer.Align();
    TRANSFER(m_BakedParameters);
    // The lightmap format is reached through accessors, so it passes through a local; when
    // writing, the same value is simply set back.
    int32_t lightmapFormat = GetLightmapFormat();
    transfer.Transfer(lightmapFormat, "m_LightmapFormat");
    SetLightmapFormat(lightmapFormat);
    // Nothing generated this texture here: it has no generated size.
    if constexpr (TransferFunction::kIsReading)
        m_TextureParameters.width = 0;
}

ProceduralTexture::~ProceduralTexture()
{
    if (m_Uploaded && IsGfxDevice())
        GetGfxDevice().DeleteTexture(GetTextureID());
}

// The upload walks every level the baked parameters describe over the baked
// bytes, so they are held to what Texture2D accepts when it reads.
std::string ProceduralTexture::CheckBakedData() const
{
    const TextureParameters& baked = m_BakedParameters;
    if (baked.width < 0 || baked.width > Texture2D::kMaxSize || baked.height < 0 || baked.height > Texture2D::kMaxSize)
        return FormatString("its baked size %d x %d is out of range", baked.width, baked.height);
    if (!IsValidTextureFormat(baked.textureFormat))
        return FormatString("its baked format %d is invalid", baked.textureFormat);
    // Size and format are checked first because the chain length and byte count below are computed
    // from them. A level count left at its default of 0 is refused here.
    const int chainLength = CalculateMipMapCount(baked.width, baked.height, 1);
    if (baked.mipLevels < 1 || baked.mipLevels > chainLength)
        return FormatString("its baked mip level count %d is outside 1..%d", baked.mipLevels, chainLength);
    // This is a minimum: bytes beyond the last level are accepted.
    const size_t needed = CalculateMipMapsSize(baked.width, baked.height, baked.textureFormat, baked.mipLevels);
    if (m_BakedData.size() < needed)
        return FormatString("its baked data holds %zu bytes of the %zu its levels take", m_BakedData.size(), needed);
    return std::string();
}

void ProceduralTexture::UploadBakedTexture()
{
    // Width 0 is tested before CheckBakedData so that a texture without an image is skipped
    // silently instead of being logged as refused.
    if (m_BakedParameters.width == 0 || !IsGfxDevice())
        return;
    const std::string refusal = CheckBakedData();
    // A refusal returns before the delete below, so an image uploaded earlier stays in place and
    // m_Uploaded stays true.
    if (!refusal.empty())
    {
        LogMessageString(FormatString("Procedural texture '%s' is refused: %s", GetName(), refusal.c_str()), 0,
                         kProceduralTextureSourceFile, __LINE__, kLogEngineError, GetInstanceID(), 0);
        return;
    }
    GfxDevice& device = GetGfxDevice();
    if (m_Uploaded)
        device.DeleteTexture(GetTextureID());
    // The device takes no lightmap format: it decodes by texture format alone.
    device.UploadTexture2D(GetTextureID(), kTexDim2D, m_BakedData.data(), m_BakedParameters.width,
                           m_BakedParameters.height, m_BakedParameters.textureFormat, m_BakedParameters.mipLevels, 1u,
                           GetMasterTextureLimit());
    m_Uploaded = true;
    // The baked level count decides the mip flag, not HasMipMap(), which looks at the generated
    // parameters. Counts below 1 were refused, so "not 1" means at least two levels.
    GetSettings().Apply(GetTextureID(), kTexDim2D, m_BakedParameters.mipLevels != 1);
}

void ProceduralTexture::UploadToGfxDevice()
{
    // m_BakedData is kept after an upload, so the image can be sent again at any time.
    UploadBakedTexture();
}

void ProceduralTexture::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    // The material comes first, as it would feed a generator.
    (void)m_SubstanceMaterial.Get();
    UploadBakedTexture();
}
