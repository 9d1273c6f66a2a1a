#pragma once
// A texture's sampling settings (filter, anisotropy, mip bias, wrap) and the
// process-wide anisotropy limits the quality settings choose. Every texture
// class stores one and applies it to its device texture.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>

struct TextureSettings
{
    // 0 point, 1 bilinear, 2 trilinear.
    int32_t m_FilterMode = kTexFilterBilinear;
    // The anisotropy asked for; 0 means none, like 1.
    int32_t m_Aniso = 1;
    // Reaches the device through the texture environments, not through Apply.
    float m_MipBias = 0.0f;
    // 0 repeat, 1 clamp to edge.
    int32_t m_WrapMode = kTexWrapRepeat;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(GLTextureSettings)

    // Sets the device texture's sampler state; nothing when no device exists
    // or the device does not know the identifier yet (a texture gets its
    // settings at its first upload).
    void Apply(TextureID texture, int dimension, bool hasMipMap) const;
    // The anisotropy handed to the device: 1 for m_Aniso 0 or point
    // filtering, else m_Aniso clamped to the process limits.
    int GetEffectiveAniso() const;

    // Out-of-range limits are logged and kept.
    static void SetAnisoLimits(int minimum, int maximum);
    static int GetMinAniso();
    static int GetMaxAniso();
};

// Texture2D and the other texture classes store the settings inside their own
// transfer, so the field list is here for every one of them.
template <class TransferFunction>
void TextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_FilterMode, "m_FilterMode", 0);
    transfer.Transfer(m_Aniso, "m_Aniso", 0);
    transfer.Transfer(m_MipBias, "m_MipBias", 0);
    transfer.Transfer(m_WrapMode, "m_WrapMode", 0);
}
