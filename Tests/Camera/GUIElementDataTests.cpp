// GUI textures written by the data builder into a level and read back: every
// field, the class's version and the flags of its type tree.
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Camera/GUITestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/GUIElementData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>
#include <utility>
#include <vector>

namespace gui_tests
{
namespace
{
using GUIElementDataTest = GUITest;

// The builder writes the level into a temporary folder, the fixture's persistent manager loads it,
// and each value is compared. The four borders differ from one another, as do the inset's members,
// so a swapped pair fails.
TEST_F(GUIElementDataTest, ABuilderWrittenGUITextureReadsBackWithEveryField)
{
    TempFolder folder;
    PlayerDataDescription description = MinimalPlayerData();
    PlayerDataScene scene;
    scene.path = "Assets/GUI.scene";
    std::string buildError;
    // The callback runs inside WritePlayerData, so the string it captures by reference has to
    // outlive that call.
    scene.build = [&buildError](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        GUITextureDescription element;
        element.name = "Element";
        element.position = Vector3f(0.25f, 0.75f, 3.0f);
        element.layer = 6;
        element.enabled = false;
        // Identifier 0 is the null reference, hence the nullptr expected from GetTexture() after
        // loading.
        element.texture = PPtr<Texture>(0);
        element.color = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
        element.pixelInset = Rectf(-1.0f, -2.0f, 30.0f, 40.0f);
        element.leftBorder = 1;
        element.rightBorder = 2;
        element.topBorder = 3;
        element.bottomBorder = 4;
        AddGUITextureGameObject(level, element, made, &buildError);
    };
    description.scenes.push_back(scene);
    std::string error;
    ASSERT_TRUE(WritePlayerData(folder.Path(), description, &error)) << error;
    // The callback drops the result of AddGUITextureGameObject, so its error text is checked
    // separately here.
    ASSERT_EQ(buildError, "");

    // Path identifiers: the four level managers, then game object, transform and element.
    const std::string levelPath = folder.Path() + "/" + GetLevelPathForIndex(1);
    // With managers at 1 to 4, the game object is 5, the transform 6 and the element 7. An object
    // of another type makes the cast null, which the assertion below catches.
    auto* element =
        dynamic_cast<GUITexture*>(persistent->LoadObjectNow(persistent->GetInstanceIDForFileObject(levelPath, 7)));
    ASSERT_NE(element, nullptr);
    // These objects were loaded, not made by the fixture's helpers, so their identifiers are
    // handed over for TearDown to destroy them.
    objects.push_back(element->GetInstanceID());
    if (Velto::GameObject* gameObject = element->GetGameObject())
        gameObjects.push_back(gameObject->GetInstanceID());
    EXPECT_FALSE(element->GetEnabled());
    EXPECT_EQ(element->GetTexture(), nullptr);
    EXPECT_EQ(element->GetColor(), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(element->GetPixelInset(), Rectf(-1.0f, -2.0f, 30.0f, 40.0f));
    EXPECT_EQ(element->GetLeftBorder(), 1);
    EXPECT_EQ(element->GetRightBorder(), 2);
    EXPECT_EQ(element->GetTopBorder(), 3);
    EXPECT_EQ(element->GetBottomBorder(), 4);
    ASSERT_NE(element->GetGameObject(), nullptr);
    EXPECT_EQ(element->GetGameObject()->GetLayer(), 6);
    EXPECT_EQ(TransformOf(*element).GetLocalPosition(), Vector3f(0.25f, 0.75f, 3.0f));

    TypeTree tree;
    GenerateTypeTreeForObject(*element, &tree);
    EXPECT_EQ(tree.m_Type, "GUITexture");
    EXPECT_EQ(tree.m_Version, 1);
    std::vector<std::pair<std::string, uint32_t>> fields;
    // The two alignment bits are masked out, so the comparison covers only the remaining flags of
    // the direct children.
    for (const TypeTree& child : tree.m_Children)
        fields.emplace_back(child.m_Name, child.m_MetaFlag & ~(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
    // Vectors compare element by element, so the order of the fields is checked along with names
    // and flags.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"m_GameObject", 0x10061u}, {"m_Enabled", 0x101u},  {"m_Texture", 0x800u},
        {"m_Color", 0x2800u},       {"m_PixelInset", 0x0u}, {"m_LeftBorder", 0x0u},
        {"m_RightBorder", 0x0u},    {"m_TopBorder", 0x0u},  {"m_BottomBorder", 0x0u}};
    EXPECT_EQ(fields, expected);
}
} // namespace
} // namespace gui_tests
