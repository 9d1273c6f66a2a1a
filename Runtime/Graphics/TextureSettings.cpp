/*
 * Turns a texture's stored sampling settings into device sampler state. Apply passes the filter,
 * wrap mode and effective anisotropy to the device, and GetEffectiveAniso fits the requested value
 * to limits shared by the whole process. Changing the limits doesn't touch textures already set
 * up; they take the new ones at their next Apply.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Main thread only, like every settings change.
int gMinAniso = 1;
int gMaxAniso = 16;

// The limit messages keep the source and lines the log has always shown for them.
constexpr const char* kTextureSettingsSourceFile = "Runtime/Graphics/TextureSettings";
} // namespace

int TextureSettings::GetEffectiveAniso() const
{
    if (m_Aniso == 0 || m_FilterMode == kTexFilterNearest)
        return 1;
    int aniso = m_Aniso;
    if (aniso < gMinAniso)
        aniso = gMinAniso;
    // The upper limit is tested last, so it wins if the limits cross. With limits 4 and 16, a
    // request of 1 becomes 4 and one of 32 becomes 16.
    if (aniso > gMaxAniso)
        aniso = gMaxAniso;
    return aniso;
}

void TextureSettings::Apply(TextureID texture, int dimension, bool hasMipMap) const
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    const TextureDimension dim = static_cast<TextureDimension>(dimension);
    if (!device.IsTexture(texture, dim))
        return;
    device.SetTextureParams(texture, dim, static_cast<TextureFilterMode>(m_FilterMode),
                            static_cast<TextureWrapMode>(m_WrapMode), GetEffectiveAniso(), hasMipMap);
}

void TextureSettings::SetAnisoLimits(int minimum, int maximum)
{
    gMinAniso = minimum;
    gMaxAniso = maximum;
    if (minimum < 1)
        LogMessage("gUserMinAniso < 1", 0, kTextureSettingsSourceFile, 14, kLogEngineError, 0, 0);
    if (maximum > 16)
        LogMessage("gUserMaxAniso > 16", 0, kTextureSettingsSourceFile, 15, kLogEngineError, 0, 0);
}

int TextureSettings::GetMinAniso()
{
    return gMinAniso;
}

int TextureSettings::GetMaxAniso()
{
    return gMaxAniso;
}
