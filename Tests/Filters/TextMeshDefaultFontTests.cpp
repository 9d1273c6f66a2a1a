// The built-in default font "Arial.ttf" as text layouts and text meshes find
// it: a fetch that fails (the resources file lacks it) is tried again later,
// and text without a font is then laid out in it.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class TextDefaultFont : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterEngineModules);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
    }
    // The objects are destroyed while the persistent manager still exists; it goes last, the
    // reverse of the set-up.
    void TearDown() override
    {
        ClearBuiltinResourceProviders();
        DestroyAllLiveObjects();
        m_Persistent.reset();
    }
    // Switches the file behind the built-in resource name while the test runs. The file is
    // unloaded before the name is mapped to another path, so that the next fetch reads from the
    // new file and not from the one already loaded.
    void PointBuiltinResourcesAt(const std::string& path)
    {
        m_Persistent->UnloadFile(BuiltinResourceManager::kResourceFileName);
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, "");
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
    }

    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Persistent;
};
} // namespace

// The resource table is filled once per process, so one test walks it through.
TEST_F(TextDefaultFont, AFailedFetchIsTriedAgainAndTextWithoutAFontUsesTheBuiltInFont)
{
    std::string error;
    const std::string empty = m_Folder.Path() + "/empty resources";
    const std::string full = m_Folder.Path() + "/full resources";
    // The order makes the two files differ: the first is written before any content is registered
    // and so lacks the font, the second after it.
    ASSERT_TRUE(WriteBuiltinResourcesFile(empty, &error)) << error;
    ASSERT_TRUE(RegisterBuiltinResourceContent(&error)) << error;
    ASSERT_TRUE(WriteBuiltinResourcesFile(full, &error)) << error;
    GetBuiltinResourceManager().InitializeResources();

    PointBuiltinResourcesAt(empty);
    TextMeshBuilder builder;
    builder.SetText("Hello");
    builder.m_LineSpacing = 1.0f;
    {
        LogCapture log;
        EXPECT_EQ(builder.GetFont(), nullptr);
        EXPECT_EQ(builder.GetTextBounds(), AABB::zero);
        EXPECT_GE(log.Count("could not be loaded from the resource file"), 1) << "the resource manager's own error";
    }

    PointBuiltinResourcesAt(full);
    // The same builder is asked again without being given a font, so the earlier null must not
    // have been remembered.
    Font* font = builder.GetFont();
    ASSERT_NE(font, nullptr) << "fetched again after the failure";
    EXPECT_EQ(font, GetBuiltinResourceManager().GetResource<Font>("Arial.ttf"));
    const AABB box = builder.GetTextBounds();
    EXPECT_GT(box.GetExtent().x, 0.0f);
    // The extent is half the size, hence the doubling. With one line and a line spacing factor of
    // 1 the block is as high as the font's own line.
    EXPECT_FLOAT_EQ(box.GetExtent().y * 2.0f, font->GetLineSpacing(0));

    // The list of component names ends with a null pointer.
    static const char* const kComponents[] = {"Transform", "TextMesh", nullptr};
    Velto::GameObject* object = CreateGameObjectWithComponents("text", kComponents);
    ASSERT_NE(object, nullptr);
    TextMesh& text = *object->QueryComponent<TextMesh>();
    EXPECT_EQ(text.GetFont(), font);
    text.SetText("Hello");
    const Mesh& mesh = *text.GetMesh();
    // "Hello" has five units, each with four vertices and six indices.
    EXPECT_EQ(mesh.GetVertexCount(), 20);
    EXPECT_EQ(mesh.GetTotalIndexCount(), 30u);
    // Pixel fonts at a tenth of a unit per pixel.
    EXPECT_FLOAT_EQ(mesh.GetBounds().GetExtent().x, box.GetExtent().x * 0.1f);
}
