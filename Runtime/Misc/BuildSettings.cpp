/*
 * Keeps a build's levels and version, and derives from them the level file names and a packed
 * version number. The constructor and AfterLoad rebuild the derived fields; a change to m_Levels
 * or m_Version needs a rebuild before they match again. Lookups by index or name give an empty
 * string or -1 when nothing fits.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

VELTO_IMPLEMENT_CLASS(BuildSettings)
VELTO_IMPLEMENT_TRANSFER(BuildSettings)

namespace
{
constexpr const char* kDefaultVersion = "1.6.0";
constexpr const char* kFirstLevelFile = "mainData";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

uint32_t DigitValue(char c)
{
    return IsDigit(c) ? static_cast<uint32_t>(c - '0') : 0u;
}

// Case does not matter, and 'f' and 'r' share a value. Other characters give 0 and so sort lowest,
// followed by d, a, b and then f or r. The values fit in three bits.
uint32_t ReleaseTypeBits(char type)
{
    switch (type)
    {
    case 'd':
    case 'D': return 1;
    case 'a':
    case 'A': return 2;
    case 'b':
    case 'B': return 3;
    case 'f':
    case 'F':
    case 'r':
    case 'R': return 4;
    default: return 0;
    }
}
} // namespace

template <class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    // Stored in another order than the fields are kept in.
    transfer.SetVersion(2);
    transfer.Transfer(m_Levels, "levels");
    transfer.Transfer(m_HasRenderTexture, "hasRenderTexture");
    transfer.Transfer(m_HasShadows, "hasShadows");
    transfer.Transfer(m_EnableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(m_IsDebugBuild, "isDebugBuild");
    transfer.Align();
    TRANSFER(m_Version);
    transfer.Align();
}

BuildSettings::BuildSettings(BaseAllocator* allocator, int32_t mode)
    : GlobalGameManager(allocator, mode), m_Version(kDefaultVersion)
{
    RebuildDerivedFields();
}

void BuildSettings::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    RebuildDerivedFields();
}

void BuildSettings::RebuildDerivedFields()
{
    // A build always has a level 0, stored in "mainData".
    if (m_Levels.empty())
        m_Levels.push_back(std::string());
    // File names depend on position alone, not on the stored level path: three levels give
    // mainData, level0 and level1.
    m_LevelFileNames.resize(m_Levels.size());
    for (size_t i = 0; i < m_Levels.size(); ++i)
        m_LevelFileNames[i] = GetLevelPathForIndex(static_cast<int32_t>(i));
    m_IntVersion = GetNumericVersion(m_Version);
}

std::string BuildSettings::GetLevelFileName(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_LevelFileNames.size())
        return std::string();
    return m_LevelFileNames[static_cast<size_t>(index)];
}

std::string BuildSettings::GetLevelName(int32_t index) const
{
    if (!IsValidLevelIndex(index))
        return std::string();
    // A path such as "Levels/Intro.scene" gives "Intro".
    return StripPathExtension(GetPathFileName(m_Levels[static_cast<size_t>(index)]));
}

int32_t BuildSettings::GetLevelIndexByName(const std::string& name) const
{
    // Case is ignored and the lowest index wins when levels in different folders share a name.
    for (int32_t i = 0; i < GetLevelCount(); ++i)
    {
        if (StrICmp(GetLevelName(i), name) == 0)
            return i;
    }
    return -1;
}

BuildSettings* GetBuildSettingsOrNull()
{
    return GetManagerOfClassOrNull<BuildSettings>(kBuildSettings);
}

BuildSettings& GetBuildSettings()
{
    BuildSettings* settings = GetBuildSettingsOrNull();
    Assert(settings != nullptr);
    return *settings;
}

// Packs each decimal digit into four bits, with the release type at bit 13, so that versions with
// majors below 80 compare in order as integers. "1.6.0f3" gives 0x01000000 for the major,
// 0x00600000 for the minor, 0x8000 for 'f' and 3 for the number: 0x01608003.
int32_t GetNumericVersion(const std::string& version)
{
    if (version.empty())
        return 0;
    const size_t length = version.size();
    size_t i = 0;

    uint32_t major = DigitValue(version[i++]);
    // Two-digit majors; a '9' second is not taken as a digit.
    if (i < length && version[i] >= '0' && version[i] <= '8')
        major = major * 10 + DigitValue(version[i++]);

    // Parts that are absent keep these defaults, so "2" packs like "2.0.0r0".
    uint32_t minor = 0;
    uint32_t patch = 0;
    char type = 'r';
    uint32_t number = 0;
    if (i < length && version[i] == '.')
    {
        ++i;
        // Minor and patch take one character each; a non-digit there counts as 0.
        if (i < length)
            minor = DigitValue(version[i++]);
        if (i < length && version[i] == '.')
        {
            ++i;
            if (i < length)
                patch = DigitValue(version[i++]);
        }
    }
    if (i < length)
    {
        // Whatever character comes next is taken as the type. Digits after the third are ignored,
        // so "f1234" gives number 123.
        type = version[i++];
        // The number: up to three digits.
        for (int digits = 0; digits < 3 && i < length && IsDigit(version[i]); ++digits)
            number = number * 10 + DigitValue(version[i++]);
    }

    const uint32_t result = ((major / 10) % 10) << 28 | (major % 10) << 24 | (minor % 10) << 20 | (patch % 10) << 16 |
                            ReleaseTypeBits(type) << 13 | ((number / 100) % 10) << 8 | ((number / 10) % 10) << 4 |
                            (number % 10);
    return static_cast<int32_t>(result);
}

std::string GetLevelPathForIndex(int32_t index)
{
    if (index < 0)
        return std::string();
    // The first level has a fixed name, so numbered files trail the index by one: index 3 is
    // "level2".
    if (index == 0)
        return kFirstLevelFile;
    return FormatString("level%d", index - 1);
}

std::string GetSharedAssetsPathForIndex(int32_t index)
{
    // The index is used unshifted, unlike for levels: index 1 gives "sharedassets1.assets" beside
    // "level0".
    return FormatString("sharedassets%d.assets", index);
}
