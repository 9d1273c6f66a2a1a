// The player settings and quality settings managers: their stored layout,
// repairs, the quality level chosen at load, and a trip through a file
// written by the data builder.
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Checks the two settings managers at several depths: exact stored bytes, type trees, repair of
// out-of-range values, and a round trip through a file. Player settings are compared with a byte
// stream assembled by hand; quality settings are checked by size, byte offsets and the calls that
// applying a level makes on a recording texture target. The fixture installs its own preferences
// store and texture target through global setters and removes them afterwards, so a preference set
// in one test does not reach the next. Objects a test creates are held by ObjectPtr, whose deleter
// passes them to Object::Destroy.
struct ObjectDeleter
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;

// Creates the object by class ID, so the classes must already be registered, which SetUp does. The
// cast is unchecked and relies on T::kClassID belonging to T.
template <class T>
ObjectPtr<T> Make()
{
    return ObjectPtr<T>(static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault)));
}

// Builds a stream by hand in the stored layout.
class Stream
{
public:
    // Copies the value's bytes as they lie in memory, so the stream has the byte order of the
    // machine running the test.
    Stream& Int(int32_t value) { return Raw(&value, 4); }
    Stream& Float(float value) { return Raw(&value, 4); }
    // Takes one byte and adds no padding, so consecutive flags stay packed until Align is called.
    Stream& Bool(bool value)
    {
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    // Writes a 4-byte length and then the characters, without a terminator. Padding is left to the
    // caller: from an aligned position "Trials" takes 4 + 6 = 10 bytes, and Align brings that to
    // 12.
    Stream& String(const std::string& text)
    {
        Int(static_cast<int32_t>(text.size()));
        return Raw(text.data(), text.size());
    }
    // Pads with zeros to a multiple of 4 counted from the start of the stream. An already aligned
    // stream is left unchanged.
    Stream& Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    Stream& Raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// Records what applying a quality level hands to the textures.
class RecordingTextureTarget : public TextureQualityTarget
{
public:
    void SetAnisotropicFiltering(int32_t level) override { calls.push_back("aniso " + std::to_string(level)); }
    void SetMasterTextureLimit(int32_t limit, bool reload) override
    {
        calls.push_back("limit " + std::to_string(limit) + (reload ? " reload" : ""));
    }
    // Calls are kept as text in the order they arrive, so one comparison of the list checks
    // values, order and the absence of extra calls.
    std::vector<std::string> calls;
};

class SettingsManagers : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterPlayerClasses);
        SetPreferencesStore(&m_Preferences);
        SetTextureQualityTarget(&m_Textures);
    }
    // The setters were given the addresses of fixture members, so they are cleared before those
    // members are destroyed. Table slots are only nulled: the managers in them belong to
    // ObjectPtrs local to a test, which are already gone by now.
    void TearDown() override
    {
        SetTextureQualityTarget(nullptr);
        SetPreferencesStore(nullptr);
        // Taken by reference, so the assignment changes the table and not a copy of the pointer.
        for (GameManager*& slot : ManagerTable::Slots())
            slot = nullptr;
    }

    // A player settings object with a value unlike its default in every field.
    static ObjectPtr<PlayerSettings> MakeDistinctPlayerSettings()
    {
        ObjectPtr<PlayerSettings> settings = Make<PlayerSettings>();
        PlayerSettings& s = *settings;
        s.androidProfiler = true;
        s.defaultScreenOrientation = 3;
        s.targetDevice = 11;
        s.targetPlatform = 12;
        s.targetResolution = 2;
        s.companyName = "Velto Bikes";
        s.productName = "Trials";
        // The four sizes all differ, so two of them stored in swapped places would change the
        // bytes.
        s.defaultScreenWidth = 480;
        s.defaultScreenHeight = 320;
        s.defaultScreenWidthWeb = 601;
        s.defaultScreenHeightWeb = 451;
        s.m_RenderingPath = 2;
        s.displayResolutionDialog = 0;
        // These four flags alternate, as do the five aspect ratios further down, so swapping
        // neighbours within either group shows up in the stream and in the permission lookups.
        s.allowedAutorotateToPortrait = false;
        s.allowedAutorotateToPortraitUpsideDown = true;
        s.allowedAutorotateToLandscapeRight = false;
        s.allowedAutorotateToLandscapeLeft = true;
        s.useOSAutorotation = false;
        s.use32BitDisplayBuffer = true;
        s.defaultIsFullScreen = true;
        s.useAlphaInDashboard = false;
        s.runInBackground = true;
        s.captureSingleScreen = false;
        s.overrideIPodMusic = true;
        s.usePlayerLog = false;
        s.xboxSkinOnGPU = false;
        s.m_SupportedAspectRatios.fourThree = false;
        s.m_SupportedAspectRatios.fiveFour = true;
        s.m_SupportedAspectRatios.sixteenTen = false;
        s.m_SupportedAspectRatios.sixteenNine = true;
        s.m_SupportedAspectRatios.others = false;
        return settings;
    }

    // Stored form of MakeDistinctPlayerSettings, field by field.
    static std::vector<uint8_t> DistinctPlayerSettingsStream()
    {
        // Has to be kept in step with MakeDistinctPlayerSettings, value by value and in stored
        // order. The parts add up to 4 + 16 + 16 + 12 + 24 + 8 + 8 + 8 = 96 bytes.
        Stream s;
        s.Bool(true).Align(); // AndroidProfiler
        // Align adds nothing here, as the stream already stands at 20 bytes. It mirrors the align
        // flag that targetResolution carries in the type tree.
        s.Int(3).Int(11).Int(12).Int(2).Align(); // orientation, device, platform, resolution
        // The company name takes 4 + 11 = 15 bytes plus one of padding, the product name 4 + 6 =
        // 10 plus two.
        s.String("Velto Bikes").Align().String("Trials").Align();
        s.Int(480).Int(320).Int(601).Int(451).Int(2).Int(0);
        // The autorotation flags and the two flags after them form one run of six bytes, padded to
        // 8.
        s.Bool(false).Bool(true).Bool(false).Bool(true); // autorotation: portrait, upside down, right, left
        s.Bool(false).Bool(true).Align(); // useOSAutorotation, use32BitDisplayBuffer
        // Seven flags in one run, so a single byte of padding follows xboxSkinOnGPU.
        s.Bool(true).Bool(false).Bool(true).Bool(false); // fullscreen, dashboard alpha, background, single screen
        s.Bool(true).Bool(false).Bool(false).Align(); // iPod music, player log, xbox skin
        s.Bool(false).Bool(true).Bool(false).Bool(true).Bool(false).Align(); // 4:3 5:4 16:10 16:9 Others
        return s.bytes;
    }

    PreferencesStore m_Preferences{""};
    RecordingTextureTarget m_Textures;
};

// Compares serialized forms, so a difference in a stored field fails the test, while one in a
// field that is not stored goes unnoticed.
void ExpectSamePlayerSettings(const PlayerSettings& a, const PlayerSettings& b)
{
    std::vector<uint8_t> left = WriteObject(const_cast<PlayerSettings&>(a));
    std::vector<uint8_t> right = WriteObject(const_cast<PlayerSettings&>(b));
    EXPECT_EQ(left, right);
}
} // namespace

// ---------------------------------------------------------------------------
// Player settings

TEST_F(SettingsManagers, PlayerSettingsStoreTheirFieldsInOrderWithTheirAlignment)
{
    ObjectPtr<PlayerSettings> settings = MakeDistinctPlayerSettings();
    const std::vector<uint8_t> expected = DistinctPlayerSettingsStream();
    // Checked against hand-built bytes because a plain round trip would miss a write error that
    // the read repeats.
    EXPECT_EQ(WriteObject(*settings), expected);

    ObjectPtr<PlayerSettings> copy = Make<PlayerSettings>();
    // ReadObject returns the number of bytes it consumed; the full size means the trailing padding
    // was read too.
    EXPECT_EQ(ReadObject(*copy, expected), expected.size());
    ExpectSamePlayerSettings(*copy, *settings);
    EXPECT_EQ(copy->companyName, "Velto Bikes");
    EXPECT_FALSE(copy->m_SupportedAspectRatios.others);
    EXPECT_TRUE(copy->m_SupportedAspectRatios.sixteenNine);
}

TEST_F(SettingsManagers, PlayerSettingsTypeTreeNamesTheFieldsAndMarksTheAlignedOnes)
{
    ObjectPtr<PlayerSettings> settings = Make<PlayerSettings>();
    TypeTree tree;
    GenerateTypeTreeForObject(*settings, &tree);
    EXPECT_EQ(tree.m_Type, "PlayerSettings");
    EXPECT_EQ(tree.m_Version, 2);

    // True marks the fields after which the stored form is padded, matching the Align calls in
    // DistinctPlayerSettingsStream. The aspect ratios are false because the flag sits on their
    // last child, checked at the end. Names are the stored ones, which can differ from the member:
    // overrideIPodMusic is stored as "Override IPod Music".
    const std::vector<std::pair<std::string, bool>> fields = {
        {"AndroidProfiler", true},
        {"defaultScreenOrientation", false},
        {"targetDevice", false},
        {"targetPlatform", false},
        {"targetResolution", true},
        {"companyName", true},
        {"productName", true},
        {"defaultScreenWidth", false},
        {"defaultScreenHeight", false},
        {"defaultScreenWidthWeb", false},
        {"defaultScreenHeightWeb", false},
        {"m_RenderingPath", false},
        {"displayResolutionDialog", false},
        {"allowedAutorotateToPortrait", false},
        {"allowedAutorotateToPortraitUpsideDown", false},
        {"allowedAutorotateToLandscapeRight", false},
        {"allowedAutorotateToLandscapeLeft", false},
        {"useOSAutorotation", false},
        {"use32BitDisplayBuffer", true},
        {"defaultIsFullScreen", false},
        {"useAlphaInDashboard", false},
        {"runInBackground", false},
        {"captureSingleScreen", false},
        {"Override IPod Music", false},
        {"usePlayerLog", false},
        {"xboxSkinOnGPU", true},
        {"m_SupportedAspectRatios", false},
    };
    // An assertion that stops the test, because the loop indexes fields by the child's position
    // and would run past its end if the tree had more children.
    ASSERT_EQ(tree.m_Children.size(), fields.size()) << tree.DebugString();
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, fields[i].first);
        EXPECT_EQ((child.m_MetaFlag & kAlignBytesFlag) != 0, fields[i].second) << child.m_Name;
        ++i;
    }

    const TypeTree& ratios = tree.m_Children.back();
    EXPECT_EQ(ratios.m_Type, "AspectRatios");
    std::vector<std::string> names;
    for (const TypeTree& child : ratios.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
    EXPECT_NE(ratios.m_Children.back().m_MetaFlag & kAlignBytesFlag, 0u);
}

TEST_F(SettingsManagers, AutorotationPermissionsByOrientationIndex)
{
    ObjectPtr<PlayerSettings> settings = MakeDistinctPlayerSettings();
    LogCapture log;
    EXPECT_FALSE(settings->GetAutorotationAllowed(PlayerSettings::kPortrait));
    EXPECT_TRUE(settings->GetAutorotationAllowed(PlayerSettings::kPortraitUpsideDown));
    EXPECT_FALSE(settings->GetAutorotationAllowed(PlayerSettings::kLandscapeRight));
    EXPECT_TRUE(settings->GetAutorotationAllowed(PlayerSettings::kLandscapeLeft));
    EXPECT_EQ(log.Size(), 0u);

    // Probes below and above the valid orientations. Each refusal answers false and logs once, so
    // three calls give three entries; the valid lookups before them logged nothing, which makes
    // entry 0 the first refusal.
    for (int32_t bad : {-1, 4, 1000})
        EXPECT_FALSE(settings->GetAutorotationAllowed(bad)) << bad;
    EXPECT_EQ(log.Count("orientation out of range"), 3);
    EXPECT_EQ(log.Entries()[0].type, kLogTypeError);
}

TEST_F(SettingsManagers, RenderingPathIsClampedAfterLoading)
{
    ObjectPtr<PlayerSettings> settings = Make<PlayerSettings>();
    // The path is held within 0 to 2: -3 becomes 0, while 3 and INT32_MAX become 2. Only the first
    // element names std::pair; the type of the list is deduced from it, and the bare braces
    // follow.
    for (auto [stored, repaired] : {std::pair{-3, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {INT32_MAX, 2}})
    {
        settings->m_RenderingPath = stored;
        settings->RepairAfterLoad();
        EXPECT_EQ(settings->m_RenderingPath, repaired) << stored;
    }
}

TEST_F(SettingsManagers, SlotAccessorsFindTheManagersOnlyOnceTheyAreInTheTable)
{
    ObjectPtr<PlayerSettings> player = Make<PlayerSettings>();
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    EXPECT_EQ(GetPlayerSettingsIfLoaded(), nullptr);
    EXPECT_EQ(GetQualitySettingsIfLoaded(), nullptr);
    {
        LogCapture log;
        EXPECT_EQ(GetPlayerSettings(), nullptr);
        EXPECT_EQ(GetQualitySettings(), nullptr);
        // Two failed lookups leave two log entries, one for each accessor.
        EXPECT_EQ(log.Size(), 2u);
    }
    // A manager of another class in the slot is not taken for them.
    ManagerTable::Set(kPlayerSettings, quality.get());
    // Slots hold plain GameManager pointers, so the accessor has to check the class before it
    // hands the object out as PlayerSettings.
    EXPECT_EQ(GetPlayerSettingsIfLoaded(), nullptr);

    ManagerTable::Set(kPlayerSettings, player.get());
    ManagerTable::Set(kQualitySettings, quality.get());
    EXPECT_EQ(GetPlayerSettings(), player.get());
    EXPECT_EQ(GetPlayerSettingsIfLoaded(), player.get());
    EXPECT_EQ(GetQualitySettings(), quality.get());
    EXPECT_EQ(GetQualitySettingsIfLoaded(), quality.get());
}

// ---------------------------------------------------------------------------
// Quality settings

TEST_F(SettingsManagers, RepairRoundsAntiAliasingAndCountsDownToWhatDevicesKnow)
{
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    // One stored value goes into three fields and is rounded down to a supported one: 0, 2, 4 or 8
    // for anti-aliasing, and 1, 2 or 4 for cascades and blend weights. A stored 7 gives 4 in all
    // three. The two sets part at the ends: 1 gives 0 against 1, and 8 gives 8 against 4.
    struct Case
    {
        int32_t stored;
        int32_t antiAliasing;
        int32_t cascadesAndWeights;
    };
    const Case cases[] = {{-5, 0, 1}, {0, 0, 1}, {1, 0, 1}, {2, 2, 2}, {3, 2, 2},
                          {4, 4, 4},  {5, 4, 4}, {7, 4, 4}, {8, 8, 4}, {100, 8, 4}};
    for (const Case& c : cases)
    {
        QualitySetting& level = quality->GetLevel(QualitySettings::kGood);
        level.antiAliasing = c.stored;
        level.shadowCascades = c.stored;
        level.blendWeights = c.stored;
        quality->RepairAfterLoad();
        EXPECT_EQ(level.antiAliasing, c.antiAliasing) << c.stored;
        EXPECT_EQ(level.shadowCascades, c.cascadesAndWeights) << c.stored;
        EXPECT_EQ(level.blendWeights, c.cascadesAndWeights) << c.stored;
    }
}

TEST_F(SettingsManagers, RepairClampsTheOtherValuesAndTheCurrentLevel)
{
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    for (int32_t index = 0; index < QualitySettings::kLevelCount; ++index)
    {
        QualitySetting& level = quality->GetLevel(index);
        // Even levels get values below the range and odd levels values above it, so one pass over
        // the six levels covers both limits.
        const bool low = index % 2 == 0;
        // The 9 is expected back unchanged: the repair raises a negative light count to 0 but does
        // not cut this one.
        level.pixelLightCount = low ? -1 : 9;
        level.shadows = low ? -1 : 3;
        level.shadowResolution = low ? -1 : 4;
        level.shadowProjection = low ? -1 : 2;
        // NaN compares false with every number, so a plain "less than zero" check would let it
        // through. It has to end up as 0, just as -0.5 does.
        level.shadowDistance = low ? -0.5f : std::numeric_limits<float>::quiet_NaN();
        level.textureQuality = low ? -1 : 4;
        level.anisotropicTextures = low ? -1 : 4;
        level.vSyncCount = low ? -1 : 3;
    }
    quality->m_EditorQuality = 9;
    quality->RepairAfterLoad();
    for (int32_t index = 0; index < QualitySettings::kLevelCount; ++index)
    {
        const QualitySetting& level = quality->GetLevel(index);
        const bool low = index % 2 == 0;
        EXPECT_EQ(level.pixelLightCount, low ? 0 : 9);
        EXPECT_EQ(level.shadows, low ? 0 : 2);
        EXPECT_EQ(level.shadowResolution, low ? 0 : 3);
        EXPECT_EQ(level.shadowProjection, low ? 0 : 1);
        EXPECT_EQ(level.shadowDistance, 0.0f);
        EXPECT_EQ(level.textureQuality, low ? 0 : 3);
        EXPECT_EQ(level.anisotropicTextures, low ? 0 : 3);
        EXPECT_EQ(level.vSyncCount, low ? 0 : 2);
    }
    // Six levels make 5 the last valid index, so 9 is pulled down to it and -4 is raised to 0.
    EXPECT_EQ(quality->m_EditorQuality, 5);
    quality->m_EditorQuality = -4;
    quality->RepairAfterLoad();
    EXPECT_EQ(quality->m_EditorQuality, 0);
}

TEST_F(SettingsManagers, ResetToDefaultsRestoresTheSixLevels)
{
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    // Taken before any edit, as the reference for the comparison after the reset.
    const std::vector<uint8_t> fresh = WriteObject(*quality);
    EXPECT_EQ(quality->GetLevel(QualitySettings::kFantastic).shadowCascades, 4);
    EXPECT_EQ(quality->GetLevel(QualitySettings::kFastest).textureQuality, 1);
    EXPECT_EQ(quality->GetLevel(QualitySettings::kGood).vSyncCount, 1);
    EXPECT_EQ(quality->m_DefaultMobileQuality, QualitySettings::kSimple);

    // Changes one value inside a level and one outside the levels, so a reset that covered only
    // one of the two would leave different bytes.
    quality->GetLevel(QualitySettings::kBeautiful).shadowDistance = 1.0f;
    quality->m_DefaultMobileQuality = 0;
    quality->ResetToDefaults();
    EXPECT_EQ(WriteObject(*quality), fresh);
}

TEST_F(SettingsManagers, QualityLevelsStoreVSyncAfterTheAlignedBools)
{
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    QualitySetting& fastest = quality->GetLevel(QualitySettings::kFastest);
    // The two flags are given opposite values, so that storing them in swapped order would be
    // noticed.
    fastest.softParticles = true;
    fastest.softVegetation = false;
    fastest.vSyncCount = 2;
    const std::vector<uint8_t> bytes = WriteObject(*quality);
    // Four defaults, then per level ten 4-byte values, two bools, padding and vSyncCount.
    ASSERT_EQ(bytes.size(), 16u + 6u * 48u);
    // Fastest is the first level and starts at byte 16. Its ten 4-byte values end at 40, the bools
    // take 40 and 41, padding fills 42 and 43, and vSyncCount starts at 44. The size assertion
    // above keeps these indexes within the vector.
    EXPECT_EQ(bytes[16 + 40], 1);
    EXPECT_EQ(bytes[16 + 41], 0);
    int32_t vSync;
    std::memcpy(&vSync, &bytes[16 + 44], 4);
    EXPECT_EQ(vSync, 2);

    TypeTree tree;
    GenerateTypeTreeForObject(*quality, &tree);
    EXPECT_EQ(tree.m_Version, 3);
    // Each level is a child named after the level, and the path syntax below reaches its fields
    // with a dot.
    const TypeTree* level = TypeTree::FindByPath(tree, "Simple");
    ASSERT_NE(level, nullptr) << tree.DebugString();
    EXPECT_EQ(level->m_Type, "QualitySetting");
    EXPECT_EQ(level->m_Version, 2);
    // The mask looks at two bits only. softVegetation, the second of the two bools, must have both
    // set, while softParticles must have 0x800 alone.
    EXPECT_EQ(TypeTree::FindByPath(tree, "Simple.softVegetation")->m_MetaFlag & 0x801u, 0x801u);
    EXPECT_EQ(TypeTree::FindByPath(tree, "Simple.softParticles")->m_MetaFlag & 0x801u, 0x800u);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // Compared as a whole list, so an added, missing or moved field fails, not just a renamed one.
    EXPECT_EQ(names, (std::vector<std::string>{"m_DefaultStandaloneQuality", "m_DefaultWebPlayerQuality",
                                               "m_DefaultMobileQuality", "m_EditorQuality", "Fastest", "Fast", "Simple",
                                               "Good", "Beautiful", "Fantastic"}));
}

TEST_F(SettingsManagers, ReadingStartsAtTheMobileDefaultWhateverTheStoredCurrentLevel)
{
    ObjectPtr<QualitySettings> source = Make<QualitySettings>();
    // The two indices differ so that the result tells which one was used: 1 can only come from the
    // mobile default, as the stored current level is 5.
    source->m_DefaultMobileQuality = 1;
    source->m_EditorQuality = 5;
    const std::vector<uint8_t> bytes = WriteObject(*source);

    ObjectPtr<QualitySettings> loaded = Make<QualitySettings>();
    // The stored current level is still consumed from the stream, although its value is replaced.
    EXPECT_EQ(ReadObject(*loaded, bytes), bytes.size());
    EXPECT_EQ(loaded->m_EditorQuality, 1);

    // Without the preference the after-load keeps it and applies that level.
    loaded->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(loaded->GetCurrentIndex(), 1);
    // One pair of calls in total, so the level is applied once over reading and AfterLoad
    // together.
    EXPECT_EQ(m_Textures.calls, (std::vector<std::string>{"aniso 0", "limit 0 reload"}));
}

TEST_F(SettingsManagers, TheQualityPreferenceOverridesTheLevelClamped)
{
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    // The preference is clamped to the valid levels 0 to 5: 9 gives 5, while -1 and INT32_MIN give
    // 0.
    for (auto [preference, level] : {std::pair{9, 5}, {-1, 0}, {0, 0}, {4, 4}, {INT32_MIN, 0}})
    {
        m_Preferences.SetInt(kGraphicsQualityPreference, preference);
        // Set again in each pass, so that a level left by the previous pass cannot be taken for
        // the result of this one.
        quality->m_EditorQuality = QualitySettings::kSimple;
        quality->AfterLoad(kAfterLoadFromFile);
        EXPECT_EQ(quality->GetCurrentIndex(), level) << preference;
    }
    // A float under the key is not an int preference: the level stays.
    m_Preferences.SetFloat(kGraphicsQualityPreference, 4.0f);
    // The loop left INT32_MIN under this key, which would give level 0, and reading the float as a
    // number would give 4. Staying at kSimple rules out both.
    quality->m_EditorQuality = QualitySettings::kSimple;
    quality->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(quality->GetCurrentIndex(), QualitySettings::kSimple);

    // The fastest level asks for the lowest texture resolution.
    m_Preferences.SetInt(kGraphicsQualityPreference, QualitySettings::kFastest);
    // The list still holds the calls of the earlier AfterLoad runs, so it is emptied to compare
    // this run alone.
    m_Textures.calls.clear();
    quality->AfterLoad(kAfterLoadFromFile);
    // The limit of 1 matches the default textureQuality of the fastest level, where the test
    // before saw 0 for level 1.
    EXPECT_EQ(m_Textures.calls, (std::vector<std::string>{"aniso 0", "limit 1 reload"}));
}

// ---------------------------------------------------------------------------
// Through a file written by the data builder

TEST_F(SettingsManagers, BothManagersSurviveADataBuilderFile)
{
    TempFolder folder;
    const std::string path = folder / "mainData";
    ObjectPtr<PlayerSettings> player = MakeDistinctPlayerSettings();
    ObjectPtr<QualitySettings> quality = Make<QualitySettings>();
    // The mobile default and the current level are set apart, and the unusual anisotropic value
    // goes on level 4, Beautiful. Seeing "aniso 3" at the end therefore shows that loading applied
    // level 4 and not the stored 1.
    quality->m_DefaultMobileQuality = 4;
    quality->m_EditorQuality = 1;
    quality->GetLevel(QualitySettings::kBeautiful).anisotropicTextures = 3;
    quality->GetLevel(QualitySettings::kBeautiful).shadowDistance = 0.1f;
    {
        // The scope ends the writer's life before the file is opened for reading.
        SerializedFileWriter writer("mainData");
        ASSERT_TRUE(writer.AddObject(*player, 1));
        ASSERT_TRUE(writer.AddObject(*quality, 2));
        ASSERT_TRUE(writer.WriteToFile(path));
    }

    std::unique_ptr<PersistentManager> manager(new PathNamePersistentManager(0, 2));
    manager->EnsureMinimumFileInstanceID();
    // The path itself serves as the file name here, so no remap is needed. The numbers 1 and 2 are
    // the IDs given to the writer above.
    const int32_t playerID = manager->GetInstanceIDForFileObject(path, 1);
    const int32_t qualityID = manager->GetInstanceIDForFileObject(path, 2);
    // The class of a stored object can be asked for before the object is loaded.
    EXPECT_EQ(manager->GetClassIDOfFileObject(path, 1), CLASS_PlayerSettings);
    EXPECT_EQ(manager->GetClassIDOfFileObject(path, 2), CLASS_QualitySettings);

    // dynamic_cast yields null for an object of another class, which the assertions below then
    // catch before anything is dereferenced.
    auto* loadedPlayer = dynamic_cast<PlayerSettings*>(manager->LoadObjectNow(playerID));
    auto* loadedQuality = dynamic_cast<QualitySettings*>(manager->LoadObjectNow(qualityID));
    ASSERT_NE(loadedPlayer, nullptr);
    ASSERT_NE(loadedQuality, nullptr);
    ExpectSamePlayerSettings(*loadedPlayer, *player);
    // No preference is set in this test, so the mobile default of 4 stands.
    EXPECT_EQ(loadedQuality->GetCurrentIndex(), 4);
    // Exact comparison is right although 0.1 has no exact binary form: the same 4-byte float that
    // was stored comes back, without conversion.
    EXPECT_EQ(loadedQuality->GetLevel(QualitySettings::kBeautiful).shadowDistance, 0.1f);
    // The test never calls AfterLoad itself; these entries show that loading the object also
    // applied its level.
    EXPECT_EQ(m_Textures.calls, (std::vector<std::string>{"aniso 3", "limit 0 reload"}));

    // The loaded objects are held by raw pointers and not by an ObjectPtr, so they are destroyed
    // by hand, before the persistent manager that loaded them.
    Object::Destroy(loadedPlayer);
    Object::Destroy(loadedQuality);
    manager.reset();
}
