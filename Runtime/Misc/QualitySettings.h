#pragma once
// The quality settings: six graphics quality levels and the current one,
// stored in "mainData" (manager slot 13). The current level is chosen once at
// load: the "VeltoGraphicsQuality" player preference when it is set, else the
// mobile default; it is applied after loading and after every level load.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>

// One quality level. Stored in this order (all with flag 0x800,
// "softVegetation" 0x801): pixelLightCount ... antiAliasing, softParticles,
// softVegetation, alignment, vSyncCount, alignment.
struct QualitySetting
{
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    int32_t blendWeights = 1;
    int32_t textureQuality = 0;
    int32_t anisotropicTextures = 0;
    // Multisample count: 0, 2, 4 or 8.
    int32_t antiAliasing = 0;
    // 0: no wait; n: wait for every n-th screen refresh.
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(QualitySetting)
};

// Where the texture side of a quality level goes. The texture classes install
// the real target; until then applying a level changes nothing.
class TextureQualityTarget
{
public:
    virtual ~TextureQualityTarget() = default;
    virtual void SetAnisotropicFiltering(int32_t /*level*/) {}
    virtual void SetMasterTextureLimit(int32_t /*limit*/, bool /*reloadTextures*/) {}
};

// Null restores the default. Main thread.
void SetTextureQualityTarget(TextureQualityTarget* target);
TextureQualityTarget& GetTextureQualityTarget();

class QualitySettings : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(QualitySettings, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(QualitySettings)
public:
    enum Level : int32_t
    {
        kFastest = 0,
        kFast = 1,
        kSimple = 2,
        kGood = 3,
        kBeautiful = 4,
        kFantastic = 5,
        kLevelCount = 6,
    };

    // The default levels; current level 3.
    QualitySettings(BaseAllocator* allocator, int32_t mode);

    void ResetToDefaults() override;
    // The current level becomes the "VeltoGraphicsQuality" preference (when
    // set), clamped to the levels; then it is applied.
    void AfterLoad(int32_t mode) override;
    // Brings every level's values into range and clamps the current level.
    void RepairAfterLoad() override;

    // Hands the current level's anisotropic filtering and texture limit to the textures.
    void ApplyCurrentLevel();

    // Levels out of 0..5 are clamped into it.
    static int32_t ClampLevel(int32_t level);

    int32_t GetCurrentIndex() const { return ClampLevel(m_EditorQuality); }
    const QualitySetting& GetCurrent() const { return m_Levels[GetCurrentIndex()]; }
    const QualitySetting& GetLevel(int32_t level) const { return m_Levels[ClampLevel(level)]; }
    QualitySetting& GetLevel(int32_t level) { return m_Levels[ClampLevel(level)]; }

    int32_t m_DefaultStandaloneQuality = kGood;
    int32_t m_DefaultWebPlayerQuality = kGood;
    int32_t m_DefaultMobileQuality = kSimple;
    // The current level at run time.
    int32_t m_EditorQuality = kGood;

private:
    void SetDefaults();

    QualitySetting m_Levels[kLevelCount];
};

// The manager in slot 13; logs when the slot is empty and answers null.
QualitySettings* GetQualitySettings();
// The manager in slot 13, or null when it is empty.
QualitySettings* GetQualitySettingsIfLoaded();

// The preference that overrides the quality level chosen at load.
extern const char* const kGraphicsQualityPreference;
