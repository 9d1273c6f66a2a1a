/*
 * Keeps the list of lightmaps and beside it a table of their device texture identifiers, so that a
 * lookup by index need not resolve any texture object. Loading, replacing and appending each end
 * in RebuildTextureIDs, which keeps the two the same length. The identifiers are a snapshot: one
 * that changes later is seen only after the next rebuild.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

VELTO_IMPLEMENT_CLASS(LightmapSettings)
VELTO_IMPLEMENT_TRANSFER(LightmapSettings)

template <class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Lightmap);
    TRANSFER(m_IndirectLightmap);
}

template <class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Lightmaps);
    TRANSFER(m_LightmapsMode);
    TRANSFER(m_UseDualLightmapsInForward);
    transfer.Align();
}

LightmapSettings::LightmapSettings(BaseAllocator* allocator, int32_t mode) : LevelGameManager(allocator, mode)
{
}

void LightmapSettings::AfterLoad(int32_t mode)
{
    LevelGameManager::AfterLoad(mode);
    // Transfer does not carry the identifiers, so they are made from the loaded list.
    RebuildTextureIDs();
}

void LightmapSettings::RebuildTextureIDs()
{
    // Entries start at 0, which stays in place for a lightmap that is missing.
    m_TextureIDs.assign(m_Lightmaps.size(), TextureIDPair(0, 0));
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        if (Texture2D* main = m_Lightmaps[i].m_Lightmap.Get())
            m_TextureIDs[i].first = main->GetTextureID();
        if (Texture2D* indirect = m_Lightmaps[i].m_IndirectLightmap.Get())
            m_TextureIDs[i].second = indirect->GetTextureID();
    }
}

void LightmapSettings::SetLightmaps(const std::vector<LightmapData>& lightmaps)
{
    m_Lightmaps = lightmaps;
    RebuildTextureIDs();
}

void LightmapSettings::AppendLightmaps(const std::vector<LightmapData>& lightmaps)
{
    const int64_t count = int64_t(m_Lightmaps.size());
    const int64_t added = int64_t(lightmaps.size());
    int64_t copied = added;
    if (count + added > kMaxLightmaps)
    {
        // The list may already hold more than the limit (an earlier append
        // grows it by all it was given): then nothing more is copied.
        copied = std::max<int64_t>(0, kMaxLightmaps - count);
        LogMessageString(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. "
                                      "Appending only %i lightmaps. Objects that use lightmaps past that limit "
                                      "won't get proper lightmaps.",
                                      int(added), kMaxLightmaps, int(copied)),
                         0, "Runtime/Graphics/LightmapSettings", __LINE__, kLogEngineError, 0, 0);
    }
    // The list grows by the full count even when fewer are copied, so indices past the limit exist
    // but hold default entries. With 8 held, 5 added and a limit of 10, 2 are copied, the size
    // becomes 13 and the last 3 stay default.
    m_Lightmaps.resize(size_t(count + added));
    std::copy_n(lightmaps.begin(), copied, m_Lightmaps.begin() + count);
    RebuildTextureIDs();
}

LightmapSettings::TextureIDPair LightmapSettings::GetLightmapTextureIDs(int index) const
{
    if (index < 0 || size_t(index) >= m_TextureIDs.size())
        return TextureIDPair(0, 0);
    return m_TextureIDs[size_t(index)];
}

LightmapSettings* GetLightmapSettings()
{
    // Null when no manager is registered or when it is of another type.
    return dynamic_cast<LightmapSettings*>(ManagerTable::GetOrNull(kLightmapSettings));
}
