// Build settings: level file names, scene names, the numeric version, and the
// stored form (which lists the flags in another order than the fields are kept).
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Fixture that owns the settings a test makes. Each object goes into m_Made and is destroyed in
// TearDown, so a test may leave early on a failed ASSERT without leaving objects behind for the
// next one.
class BuildSettingsTest : public testing::Test
{
protected:
    // The classes have to be registered first, as the tests make their objects by class
    // identifier.
    void SetUp() override { InitializeEngineClassesForTests(&RegisterPlayerClasses); }
    void TearDown() override
    {
        // Destroying a settings object also empties the manager slot that holds it, so the slot
        // test can expect an empty slot at its start.
        for (BuildSettings* settings : m_Made)
            Object::Destroy(settings);
    }

    // Makes settings the way a load leaves them: fields first, then AfterLoad in its from-file
    // mode, since the fields must be in place when AfterLoad looks at them. The reference stays
    // valid until TearDown.
    BuildSettings& Make(const std::vector<std::string>& levels, const std::string& version = "3.4.2f2")
    {
        BuildSettings* settings = static_cast<BuildSettings*>(
            Object::CreateByClassID(BuildSettings::kClassID, 0, nullptr, kCreateObjectDefault));
        // Noted before anything else happens to the object, so TearDown finds it whatever follows.
        m_Made.push_back(settings);
        settings->SetLevels(levels);
        settings->SetVersion(version);
        settings->AfterLoad(kAfterLoadFromFile);
        return *settings;
    }

    std::vector<BuildSettings*> m_Made;
};

// Reading the eight hexadecimal digits from the left: two for the major version, one for the
// minor, one for the fix, one for the type (d 2, a 4, b 6, f or R 8, unknown 0) and three for the
// number. "3.4.2f2" gives 03, 4, 2, 8, 002, so 0x03428002.
TEST(NumericVersion, ReadsLikeTheVersionInHexadecimal)
{
    // Decimal digits are kept as hexadecimal digits: 123 becomes 0x123, not 0x7B. Missing parts
    // count as 0 and a missing type as 8, so "3" gives 0x03008000, while an empty text gives plain
    // 0 without that type.
    const struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"3.4.2f2", 0x03428002u},
        {"2.7a1", 0x02704001u},
        {"3.4", 0x03408000u},
        {"1.6.0", 0x01608000u},
        {"", 0u},
        {"1.0.0d3", 0x01002003u},
        {"2.6.1b7", 0x02616007u},
        {"3.0.0R1", 0x03008001u},
        {"3.5.0x4", 0x03500004u}, // an unknown type letter
        {"10.1.2f123", 0x10128123u},
        {"3.4.2f1234", 0x03428123u}, // at most three digits
        {"3", 0x03008000u},
        // A second character '9' is not a digit of the major version: it is
        // read as the type letter (an unknown one) and what follows as the number.
        {"19.1", 0x01000000u},
        {"18.1.0f1", 0x18108001u},
    };
    // The cast matches the unsigned expectations, and the text is printed on failure to tell which
    // row went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(GetNumericVersion(c.text)), c.expected) << c.text;

    // Later versions compare greater as unsigned numbers.
    EXPECT_LT(static_cast<uint32_t>(GetNumericVersion("2.7a1")), static_cast<uint32_t>(GetNumericVersion("2.7b1")));
    // The major version lies above the type digit, so it decides first: 0x02708009 is less than
    // 0x03002001, although f ranks above d.
    EXPECT_LT(static_cast<uint32_t>(GetNumericVersion("2.7f9")), static_cast<uint32_t>(GetNumericVersion("3.0.0d1")));
}

TEST(LevelPaths, FirstLevelIsMainDataLaterLevelsCountFromZero)
{
    // Level files are shifted by one and shared assets are not: level 1 is stored in "level0" but
    // uses "sharedassets1.assets".
    EXPECT_EQ(GetLevelPathForIndex(0), "mainData");
    EXPECT_EQ(GetLevelPathForIndex(1), "level0");
    EXPECT_EQ(GetLevelPathForIndex(2), "level1");
    // A negative index gives an empty path, not a name such as "level-2".
    EXPECT_EQ(GetLevelPathForIndex(-1), "");
    EXPECT_EQ(GetSharedAssetsPathForIndex(0), "sharedassets0.assets");
    EXPECT_EQ(GetSharedAssetsPathForIndex(1), "sharedassets1.assets");
}

TEST_F(BuildSettingsTest, LevelFileAndSceneNames)
{
    // The three paths cover a folder with an extension, a space in the name, and a bare name. The
    // level name is what remains without folder and extension.
    BuildSettings& settings = Make({"Assets/Scenes/Menu.scene", "Assets/Level One.scene", "Finale"});
    EXPECT_EQ(settings.GetLevelCount(), 3);
    EXPECT_EQ(settings.GetLevelFileName(0), "mainData");
    EXPECT_EQ(settings.GetLevelFileName(1), "level0");
    EXPECT_EQ(settings.GetLevelFileName(2), "level1");
    EXPECT_EQ(settings.GetLevelName(0), "Menu");
    EXPECT_EQ(settings.GetLevelName(1), "Level One");
    EXPECT_EQ(settings.GetLevelName(2), "Finale");
    // The two nearest indices outside the range 0 to 2. Both give empty names and no error.
    for (int32_t outside : {-1, 3})
    {
        EXPECT_EQ(settings.GetLevelFileName(outside), "");
        EXPECT_EQ(settings.GetLevelName(outside), "");
        EXPECT_FALSE(settings.IsValidLevelIndex(outside));
    }
    // Comes from the default version of Make, "3.4.2f2".
    EXPECT_EQ(settings.GetIntVersion(), 0x03428002);
}

TEST_F(BuildSettingsTest, LevelIndexByNameIgnoresCaseAndFoldersAndTakesTheFirst)
{
    // The first and third entries have the same name once folder and case are ignored, so a search
    // for it has to settle on index 0.
    BuildSettings& settings = Make({"Scenes/Menu.scene", "Game", "Other/menu.scene"});
    EXPECT_EQ(settings.GetLevelIndexByName("menu"), 0);
    EXPECT_EQ(settings.GetLevelIndexByName("MENU"), 0);
    EXPECT_EQ(settings.GetLevelIndexByName("game"), 1);
    // The search takes a bare scene name; even the exact stored path finds nothing.
    EXPECT_EQ(settings.GetLevelIndexByName("Scenes/Menu.scene"), -1);
    // The whole name has to match, so a text that merely begins with a level's name is not enough.
    EXPECT_EQ(settings.GetLevelIndexByName("Menus"), -1);
    // No level here has an empty name, so the result is -1; the empty build below gives 0 for the
    // same question.
    EXPECT_EQ(settings.GetLevelIndexByName(""), -1);
}

TEST_F(BuildSettingsTest, AnEmptyBuildStillHasLevelZeroInMainData)
{
    // An empty list still counts as one level, whose path is empty. That keeps index 0 valid and
    // its file "mainData".
    BuildSettings& settings = Make({});
    EXPECT_EQ(settings.GetLevelCount(), 1);
    EXPECT_EQ(settings.GetLevelFileName(0), "mainData");
    EXPECT_EQ(settings.GetLevelName(0), "");
    // An empty scene name is the empty level's, as a script asking for "" finds it.
    EXPECT_EQ(settings.GetLevelIndexByName(""), 0);

    // A new manager has the defaults, the empty level included.
    BuildSettings* fresh =
        static_cast<BuildSettings*>(Object::CreateByClassID(BuildSettings::kClassID, 0, nullptr, kCreateObjectDefault));
    // Made without the helper so that nothing is set on it, and therefore handed to TearDown by
    // hand.
    m_Made.push_back(fresh);
    EXPECT_EQ(fresh->GetLevelCount(), 1);
    EXPECT_EQ(fresh->GetLevelFileName(0), "mainData");
    EXPECT_EQ(fresh->GetVersion(), "1.6.0");
    // "1.6.0" has no type letter and gets 8: 01, 6, 0, 8, 000.
    EXPECT_EQ(fresh->GetIntVersion(), 0x01608000);
    EXPECT_TRUE(fresh->GetEnableDynamicBatching());
}

TEST_F(BuildSettingsTest, StoredFormListsTheFlagsInItsOwnOrder)
{
    // One-letter level names keep the stored bytes short enough to write out by hand below.
    BuildSettings& settings = Make({"A", "B"}, "2.7a1");

    TypeTree tree;
    GenerateTypeTreeForObject(settings, &tree);
    EXPECT_EQ(tree.m_Type, "BuildSettings");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // Order matters here: the tree has to list the fields as they lie in the bytes checked next.
    EXPECT_EQ(names, (std::vector<std::string>{"levels", "hasRenderTexture", "hasShadows", "enableDynamicBatching",
                                               "isDebugBuild", "m_Version"}));

    // Stored: levels, then the four flag bytes (render texture, shadows,
    // batching, debug), alignment, the version, alignment.
    std::vector<uint8_t> bytes = WriteObject(settings);
    // The count 2, then for each string its length 1, the letter and three zeros that fill up to
    // four bytes: 4 + 8 + 8 = 20 bytes, numbers with the low byte first.
    const uint8_t levels[] = {2, 0, 0, 0, 1, 0, 0, 0, 'A', 0, 0, 0, 1, 0, 0, 0, 'B', 0, 0, 0};
    // Stops the test before the comparison and the four flag writes below could reach past the end
    // of the buffer.
    ASSERT_GE(bytes.size(), sizeof(levels) + 4);
    EXPECT_EQ(std::memcmp(bytes.data(), levels, sizeof(levels)), 0);
    // Distinct values show where each flag lies: batching off, the rest on.
    bytes[sizeof(levels) + 0] = 1; // hasRenderTexture
    bytes[sizeof(levels) + 1] = 0; // hasShadows
    bytes[sizeof(levels) + 2] = 0; // enableDynamicBatching
    bytes[sizeof(levels) + 3] = 1; // isDebugBuild
    // Length 5, five characters and three zeros of alignment: 12 bytes.
    const uint8_t version[] = {5, 0, 0, 0, '2', '.', '7', 'a', '1', 0, 0, 0};
    // 20 + 4 + 12 = 36 bytes exactly, so nothing may follow the version.
    ASSERT_EQ(bytes.size(), sizeof(levels) + 4 + sizeof(version));
    EXPECT_EQ(std::memcmp(bytes.data() + sizeof(levels) + 4, version, sizeof(version)), 0);

    // Starts with other levels and another version, so what is checked below has to come from the
    // bytes.
    BuildSettings& copy = Make({"unused"}, "1.0");
    // The read has to consume the whole buffer; a smaller result would mean that a field was
    // skipped.
    EXPECT_EQ(ReadObject(copy, bytes), bytes.size());
    copy.AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(copy.GetLevels(), (std::vector<std::string>{"A", "B"}));
    // The bytes hold 1, 0, 0, 1, so exchanging the first two flags or the last two would show
    // here.
    EXPECT_TRUE(copy.GetHasRenderTexture());
    EXPECT_FALSE(copy.GetHasShadows());
    EXPECT_FALSE(copy.GetEnableDynamicBatching());
    EXPECT_TRUE(copy.GetIsDebugBuild());
    EXPECT_EQ(copy.GetVersion(), "2.7a1");
    EXPECT_EQ(copy.GetIntVersion(), 0x02704001);
    EXPECT_EQ(copy.GetLevelFileName(1), "level0");
}

TEST_F(BuildSettingsTest, FoundInManagerSlotEleven)
{
    // The slot is empty until something is put there; making settings does not fill it.
    EXPECT_EQ(GetBuildSettingsOrNull(), nullptr);
    BuildSettings& settings = Make({"Menu"});
    ManagerTable::Set(kBuildSettings, &settings);
    EXPECT_EQ(GetBuildSettingsOrNull(), &settings);
    EXPECT_EQ(&GetBuildSettings(), &settings);
    // Destroying the manager empties its slot (TearDown).
}
} // namespace

// The player layer's registration brings the core's classes and its own; the
// scripting classes above it stay placeholders.
TEST_F(BuildSettingsTest, ThePlayerLayerRegistersItsOwnClassesAndTheCores)
{
    // Classes from both layers, the core's and the player's, are declared after the one
    // registration call in SetUp.
    for (int32_t classID : {CLASS_Transform, CLASS_TagManager, CLASS_TimeManager, CLASS_InputManager,
                            CLASS_PlayerSettings, CLASS_BuildSettings, CLASS_AssetBundle, CLASS_PreloadData})
        EXPECT_TRUE(HasEngineClassDeclaration(classID)) << classID;
    for (int32_t classID : {CLASS_MonoBehaviour, CLASS_MonoScript, CLASS_MonoManager, CLASS_Camera})
        EXPECT_FALSE(HasEngineClassDeclaration(classID)) << classID;
    Object* settings = Object::CreateByClassID(CLASS_PlayerSettings, 0, nullptr, kCreateObjectDefault);
    Object* time = Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault);
    // The cast tells the real C++ class from a placeholder that merely carries the same class
    // identifier.
    EXPECT_NE(dynamic_cast<PlayerSettings*>(settings), nullptr);
    EXPECT_NE(dynamic_cast<TimeManager*>(time), nullptr);
    // These two are not in m_Made, so the test destroys them itself.
    Object::Destroy(settings);
    Object::Destroy(time);
}
