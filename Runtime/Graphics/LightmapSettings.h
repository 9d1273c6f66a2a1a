#pragma once
// LightmapSettings: the level manager (slot 20) holding the loaded level's
// lightmaps, the texture pairs renderers refer to by lightmap index. An
// additive load appends its level's lightmaps. Beside the serialized list it
// keeps the device texture identifiers of every pair, so that drawing binds a
// lightmap by index without resolving references. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <utility>
#include <vector>

class Texture2D;

struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
    VELTO_DECLARE_SERIALIZE(LightmapData)
};

class LightmapSettings : public LevelGameManager
{
    VELTO_DECLARE_CLASS(LightmapSettings, LevelGameManager)
    VELTO_DECLARE_TRANSFER(LightmapSettings)
public:
    // Renderers count as lightmapped only below this index; appends stop here.
    static constexpr int kMaxLightmaps = 254;
    typedef std::pair<TextureID, TextureID> TextureIDPair;

    // Mode 1, no lightmaps.
    LightmapSettings(BaseAllocator* allocator, int32_t mode);

    // Rebuilds the identifiers.
    void AfterLoad(int32_t mode) override;

    // The identifiers of each pair, 0 for a reference that does not resolve.
    void RebuildTextureIDs();
    // Appends an additively loaded level's list. The list grows by all of
    // them; only those below kMaxLightmaps are copied (the rest stay empty,
    // logged).
    void AppendLightmaps(const std::vector<LightmapData>& lightmaps);
    // (main, indirect) of lightmap `index`; (0, 0) at or beyond the count.
    TextureIDPair GetLightmapTextureIDs(int index) const;

    const std::vector<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const std::vector<LightmapData>& lightmaps);
    int32_t GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int32_t mode) { m_LightmapsMode = mode; }
    bool GetUseDualLightmapsInForward() const { return m_UseDualLightmapsInForward; }
    void SetUseDualLightmapsInForward(bool use) { m_UseDualLightmapsInForward = use; }

private:
    std::vector<TextureIDPair> m_TextureIDs;
    std::vector<LightmapData> m_Lightmaps;
    int32_t m_LightmapsMode = 1;
    bool m_UseDualLightmapsInForward = false;
};

// The level's settings (manager slot 20), or null.
LightmapSettings* GetLightmapSettings();
