/*
 * Holds six graphics quality levels and the index of the current one, reads and writes them, and
 * hands the texture part of the current level to an installed target. Construction and reset fill
 * in built-in levels; a read then overwrites them and moves the current index to the stored mobile
 * default. The repair step forces numeric values into supported ranges, and the after-load step
 * lets a player preference replace the index before applying the level. The levels belong to the
 * manager object, while the texture target is shared by the whole file.
 */
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

VELTO_IMPLEMENT_CLASS(QualitySettings)
VELTO_IMPLEMENT_TRANSFER(QualitySettings)

const char* const kGraphicsQualityPreference = "VeltoGraphicsQuality";

namespace
{
constexpr TransferMetaFlags kSettingFlags = 0x800;
constexpr TransferMetaFlags kSoftVegetationFlags = 0x801;

// Indexed by level number and used as the field names in the stored data, so the order must match
// the Level enum, and renaming an entry changes the stored format.
const char* const kLevelNames[QualitySettings::kLevelCount] = {"Fastest", "Fast",      "Simple",
                                                               "Good",    "Beautiful", "Fantastic"};

// The parameters are positional and mostly int32_t, so the compiler won't notice two swapped
// values. vSyncCount comes before the two bools here, but after them in the stored data.
QualitySetting MakeLevel(int32_t pixelLights, int32_t shadows, int32_t shadowResolution, int32_t shadowProjection,
                         int32_t shadowCascades, float shadowDistance, int32_t blendWeights, int32_t textureQuality,
                         int32_t anisotropic, int32_t antiAliasing, int32_t vSyncCount, bool softParticles,
                         bool softVegetation)
{
    QualitySetting level;
    level.pixelLightCount = pixelLights;
    level.shadows = shadows;
    level.shadowResolution = shadowResolution;
    level.shadowProjection = shadowProjection;
    level.shadowCascades = shadowCascades;
    level.shadowDistance = shadowDistance;
    level.blendWeights = blendWeights;
    level.textureQuality = textureQuality;
    level.anisotropicTextures = anisotropic;
    level.antiAliasing = antiAliasing;
    level.vSyncCount = vSyncCount;
    level.softParticles = softParticles;
    level.softVegetation = softVegetation;
    return level;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

// 1, 2 or 4 (cascade and bone-weight counts): 3 rounds down to 2.
int32_t ClampToOneTwoOrFour(int32_t value)
{
    // Zero and negative counts become 1, so at least one cascade or bone weight remains.
    if (value <= 0)
        return 1;
    if (value > 4)
        return 4;
    return value == 3 ? 2 : value;
}

// A multisample count the devices know: 0, 2, 4 or 8, rounding down.
int32_t RoundDownAntiAliasing(int32_t value)
{
    // A count of 1 is treated as no multisampling. Further down, 3 becomes 2, 6 becomes 4 and 16
    // becomes 8.
    if (value <= 1)
        return 0;
    if (value < 4)
        return 2;
    if (value < 8)
        return 4;
    return 8;
}

InstalledInterface<TextureQualityTarget> gTextureTarget;
} // namespace

// Installing a target does not apply the current level to it; it receives values at the next
// ApplyCurrentLevel.
void SetTextureQualityTarget(TextureQualityTarget* target)
{
    gTextureTarget.Install(target);
}

TextureQualityTarget& GetTextureQualityTarget()
{
    return gTextureTarget.Get();
}

// One body serves every transfer direction, so the order of these lines is the stored layout for
// reading and writing alike.
template <class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER_WITH_FLAGS(pixelLightCount, kSettingFlags);
    TRANSFER_WITH_FLAGS(shadows, kSettingFlags);
    TRANSFER_WITH_FLAGS(shadowResolution, kSettingFlags);
    TRANSFER_WITH_FLAGS(shadowProjection, kSettingFlags);
    TRANSFER_WITH_FLAGS(shadowCascades, kSettingFlags);
    TRANSFER_WITH_FLAGS(shadowDistance, kSettingFlags);
    TRANSFER_WITH_FLAGS(blendWeights, kSettingFlags);
    TRANSFER_WITH_FLAGS(textureQuality, kSettingFlags);
    TRANSFER_WITH_FLAGS(anisotropicTextures, kSettingFlags);
    TRANSFER_WITH_FLAGS(antiAliasing, kSettingFlags);
    TRANSFER_WITH_FLAGS(softParticles, kSettingFlags);
    TRANSFER_WITH_FLAGS(softVegetation, kSoftVegetationFlags);
    // The two bools are narrower than the integer after them, so padding comes before vSyncCount.
    transfer.Align();
    TRANSFER_WITH_FLAGS(vSyncCount, kSettingFlags);
    transfer.Align();
}

template <class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER_WITH_FLAGS(m_DefaultStandaloneQuality, kSettingFlags);
    TRANSFER_WITH_FLAGS(m_DefaultWebPlayerQuality, kSettingFlags);
    TRANSFER_WITH_FLAGS(m_DefaultMobileQuality, kSettingFlags);
    TRANSFER_WITH_FLAGS(m_EditorQuality, kSettingFlags);
    // Each level is stored as a field of its own, not as an array with a length, so changing
    // kLevelCount changes the stored layout.
    for (int32_t level = 0; level < kLevelCount; ++level)
        transfer.Transfer(m_Levels[level], kLevelNames[level], kSettingFlags);
    // The stored editor level means nothing to the player: it starts at the mobile default.
    if constexpr (TransferFunction::kIsReading)
        m_EditorQuality = m_DefaultMobileQuality;
}

QualitySettings::QualitySettings(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    SetDefaults();
}

// Shared by the constructor and ResetToDefaults. The current level set here is 3, but reading data
// replaces it with the stored mobile default.
void QualitySettings::SetDefaults()
{
    m_DefaultStandaloneQuality = kGood;
    m_DefaultWebPlayerQuality = kGood;
    m_DefaultMobileQuality = kSimple;
    m_EditorQuality = kGood;
    // Arguments follow MakeLevel's order: this row has no pixel lights or shadows, shadow distance
    // 15, one blend weight and texture quality 1. All six rows already lie within the ranges
    // RepairAfterLoad enforces.
    m_Levels[kFastest] = MakeLevel(0, 0, 0, 1, 1, 15.0f, 1, 1, 0, 0, 0, false, false);
    m_Levels[kFast] = MakeLevel(0, 0, 0, 1, 1, 20.0f, 2, 0, 0, 0, 0, false, false);
    m_Levels[kSimple] = MakeLevel(1, 1, 0, 1, 1, 20.0f, 2, 0, 1, 0, 0, false, false);
    m_Levels[kGood] = MakeLevel(2, 2, 1, 1, 2, 40.0f, 2, 0, 1, 0, 1, false, true);
    m_Levels[kBeautiful] = MakeLevel(3, 2, 2, 1, 2, 70.0f, 4, 0, 2, 2, 1, true, true);
    m_Levels[kFantastic] = MakeLevel(4, 2, 2, 1, 4, 150.0f, 4, 0, 2, 2, 1, true, true);
}

void QualitySettings::ResetToDefaults()
{
    GlobalGameManager::ResetToDefaults();
    SetDefaults();
}

int32_t QualitySettings::ClampLevel(int32_t level)
{
    return Clamp(level, 0, kLevelCount - 1);
}

void QualitySettings::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    // The index already held is the fallback when no preference is set. Clamping covers both
    // sources: a preference of 9 gives level 5, and -1 gives level 0. This must precede
    // ApplyCurrentLevel, which reads the index.
    m_EditorQuality = ClampLevel(PlayerPrefs::GetInt(kGraphicsQualityPreference, m_EditorQuality));
    ApplyCurrentLevel();
}

void QualitySettings::RepairAfterLoad()
{
    GlobalGameManager::RepairAfterLoad();
    for (QualitySetting& level : m_Levels)
    {
        // Only negative counts are corrected; there is no upper limit.
        if (level.pixelLightCount < 0)
            level.pixelLightCount = 0;
        level.shadows = Clamp(level.shadows, 0, 2);
        level.shadowResolution = Clamp(level.shadowResolution, 0, 3);
        level.shadowProjection = Clamp(level.shadowProjection, 0, 1);
        level.shadowCascades = ClampToOneTwoOrFour(level.shadowCascades);
        level.antiAliasing = RoundDownAntiAliasing(level.antiAliasing);
        // Written so that a stored value that is not a number becomes 0 too.
        if (!(level.shadowDistance >= 0.0f))
            level.shadowDistance = 0.0f;
        level.blendWeights = ClampToOneTwoOrFour(level.blendWeights);
        level.textureQuality = Clamp(level.textureQuality, 0, 3);
        level.anisotropicTextures = Clamp(level.anisotropicTextures, 0, 3);
        level.vSyncCount = Clamp(level.vSyncCount, 0, 2);
    }
    // Transfer copies the mobile default here unchecked, so a stored default of 7 becomes 5. The
    // three stored defaults themselves are left as read.
    m_EditorQuality = ClampLevel(m_EditorQuality);
}

// Passes on only two of the level's fields. GetCurrent clamps the index again, so an out-of-range
// m_EditorQuality cannot index past the array.
void QualitySettings::ApplyCurrentLevel()
{
    const QualitySetting& level = GetCurrent();
    TextureQualityTarget& textures = GetTextureQualityTarget();
    textures.SetAnisotropicFiltering(level.anisotropicTextures);
    textures.SetMasterTextureLimit(level.textureQuality, true);
}

QualitySettings* GetQualitySettings()
{
    QualitySettings* settings = GetQualitySettingsIfLoaded();
    AssertMsg(settings != nullptr, "The quality settings are not loaded");
    return settings;
}

QualitySettings* GetQualitySettingsIfLoaded()
{
    // Looked up on every call and not cached, so the answer follows whatever the slot holds at
    // that moment.
    return GetManagerOfClassOrNull<QualitySettings>(kQualitySettings);
}
