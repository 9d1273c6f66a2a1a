// GUI texts written by the data builder into a level and read back: every
// field, the class's version and the flags of its type tree.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/GUITextData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Checks a GUI text by a full round trip: the data builder writes it into a level file, the
// persistent manager loads it by path identifier, and the getters and the generated type tree are
// compared with what went in. A second test creates the object directly and checks what
// ResetToDefaults leaves behind. The fixture supplies a fresh persistent manager for each test;
// its classes must be registered before anything is created or loaded.
class GUITextData : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterMeshClasses);
        persistent.reset(new PathNamePersistentManager(0, 2));
        persistent->EnsureMinimumFileInstanceID();
    }
    void TearDown() override
    {
        // Objects go first, while the persistent manager they were loaded through still exists.
        DestroyAllLiveObjects();
        persistent.reset();
    }
    std::unique_ptr<PersistentManager> persistent;
};

TEST_F(GUITextData, ABuilderWrittenGUITextReadsBackWithEveryField)
{
    TempFolder folder;
    PlayerDataDescription description = MinimalPlayerData();
    PlayerDataScene scene;
    scene.path = "Assets/Text.unity";
    std::string buildError;
    // The callback holds buildError by reference, so the string has to outlive the call to
    // WritePlayerData. A failure while adding the element lands there, apart from the writer's own
    // error, which is why both are asserted.
    scene.build = [&buildError](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        GUITextDescription element;
        element.name = "Label";
        element.position = Vector3f(0.25f, 0.75f, 2.0f);
        element.text = "Hi\tthere";
        element.anchor = 7;
        element.alignment = 2;
        element.pixelOffset = Vector2f(10.0f, -3.0f);
        element.lineSpacing = 1.5f;
        element.tabSize = 2.0f;
        element.fontSize = 12;
        element.fontStyle = 1;
        element.pixelCorrect = false;
        AddGUITextGameObject(level, element, made, &buildError);
    };
    description.scenes.push_back(scene);
    std::string error;
    ASSERT_TRUE(WritePlayerData(folder.Path(), description, &error)) << error;
    ASSERT_EQ(buildError, "");

    // Path identifiers: the four level managers, then game object, transform and element.
    const std::string levelPath = folder.Path() + "/" + GetLevelPathForIndex(1);
    // Four managers plus three objects put the element at identifier 7; another object written
    // ahead of it would shift this number. The dynamic_cast yields null for an object of another
    // class as well as for a failed load, so the assertion below catches both.
    auto* element =
        dynamic_cast<GUIText*>(persistent->LoadObjectNow(persistent->GetInstanceIDForFileObject(levelPath, 7)));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetText(), "Hi\tthere");
    EXPECT_EQ(element->GetAnchor(), 7);
    EXPECT_EQ(element->GetAlignment(), 2);
    EXPECT_EQ(element->GetPixelOffset(), Vector2f(10.0f, -3.0f));
    EXPECT_EQ(element->GetLineSpacing(), 1.5f);
    EXPECT_EQ(element->GetTabSize(), 2.0f);
    // The description names neither a font nor a material, so both references must come back as
    // instance ID 0.
    EXPECT_EQ(element->GetFontReference().GetInstanceID(), 0);
    EXPECT_EQ(element->GetMaterialReference().GetInstanceID(), 0);
    EXPECT_EQ(element->GetFontSize(), 12);
    EXPECT_EQ(element->GetFontStyle(), 1);
    EXPECT_FALSE(element->GetPixelCorrect());
    ASSERT_NE(element->GetGameObject(), nullptr);
    EXPECT_EQ(std::string(element->GetGameObject()->GetName()), "Label");

    TypeTree tree;
    GenerateTypeTreeForObject(*element, &tree);
    EXPECT_EQ(tree.m_Type, "GUIText");
    EXPECT_EQ(tree.m_Version, 3);
    std::vector<std::pair<std::string, uint32_t>> fields;
    // The two alignment bits are masked out so that the table below compares only the remaining
    // flags; alignment is checked separately for the text field.
    for (const TypeTree& child : tree.m_Children)
        fields.emplace_back(child.m_Name, child.m_MetaFlag & ~(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
    // An ordered list: a field that is added, dropped, renamed or moved fails the comparison, as
    // does a changed flag. Change it only together with the class's transfer code and version.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"m_GameObject", 0x10061u}, {"m_Enabled", 0x101u},   {"m_Text", 0x800u},      {"m_Anchor", 0x800u},
        {"m_Alignment", 0x800u},    {"m_PixelOffset", 0x0u}, {"m_LineSpacing", 0x0u}, {"m_TabSize", 0x0u},
        {"m_Font", 0x0u},           {"m_Material", 0x0u},    {"m_FontSize", 0x0u},    {"m_FontStyle", 0x0u},
        {"m_PixelCorrect", 0x0u}};
    EXPECT_EQ(fields, expected);
    // The text is padded to 4 bytes before the anchor.
    EXPECT_NE(std::next(tree.m_Children.begin(), 2)->m_MetaFlag & kAlignBytesFlag, 0u);
}

TEST_F(GUITextData, ConstructionAndResetDefaults)
{
    auto* text = static_cast<GUIText*>(Object::CreateByClassID(CLASS_GUIText, 0, nullptr, kCreateObjectDefault));
    // Each value set here differs from the default expected below, for example tab size 9 against
    // 4, so the reset has to overwrite it. Text, alignment, font size and font style are not
    // touched beforehand.
    text->SetAnchor(5);
    text->SetPixelCorrect(false);
    text->SetLineSpacing(3.0f);
    text->SetTabSize(9.0f);
    text->SetPixelOffset(Vector2f(1.0f, 1.0f));
    text->ResetToDefaults();
    EXPECT_EQ(text->GetText(), "");
    EXPECT_EQ(text->GetAnchor(), 0);
    EXPECT_EQ(text->GetAlignment(), 0);
    EXPECT_EQ(text->GetPixelOffset(), Vector2f(0.0f, 0.0f));
    EXPECT_EQ(text->GetLineSpacing(), 1.0f);
    EXPECT_EQ(text->GetTabSize(), 4.0f);
    EXPECT_TRUE(text->GetPixelCorrect());
    EXPECT_EQ(text->GetFontSize(), 0);
    EXPECT_EQ(text->GetFontStyle(), 0);
}
} // namespace
