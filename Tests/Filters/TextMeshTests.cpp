// Text meshes on game objects: the mesh built from the text and font, the
// hand-over to the mesh renderer, the rebuild triggers and the mesh's life.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/FontTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace renderer_tests
{
namespace
{
class TextMeshFixture : public FontFixture
{
protected:
    // Creates an object named "text" each time, so text meshes made here share one name in log
    // messages. A test that wants the mesh renderer added later passes its own component list.
    TextMesh& NewText(Font& font, const std::vector<const char*>& components = {"TextMesh", "MeshRenderer"})
    {
        Velto::GameObject& object = NewObject("text", components);
        TextMesh& text = *object.QueryComponent<TextMesh>();
        text.SetFont(&font);
        return text;
    }
    // In a grid font m_Kerning is the advance from one cell to the next; the quad itself stays one
    // unit wide.
    Font& Grid(float kerning = 1.0f)
    {
        return NewFont(true, [kerning](Font& f) {
            f.m_Kerning = kerning;
            f.m_LineSpacing = 1.0f;
        });
    }
};

// Measures a quad along its top edge, from corner 0 to corner 1. The unit must have vertices in
// the mesh.
float Width(const Mesh& mesh, int unit)
{
    return mesh.GetVertices()[size_t(unit) * 4 + 1].x - mesh.GetVertices()[size_t(unit) * 4].x;
}
} // namespace

TEST_F(TextMeshFixture, BuildsTheMeshFromTheTextInGridAndPixelUnits)
{
    TextMesh& text = NewText(Grid(2.0f));
    text.SetText("AB");
    Mesh& mesh = *text.GetMesh();
    ASSERT_EQ(mesh.GetVertexCount(), 8);
    EXPECT_EQ(mesh.GetUV().size(), 8u);
    EXPECT_TRUE(mesh.GetNormals().empty());
    EXPECT_TRUE(mesh.GetColors().empty());
    EXPECT_FLOAT_EQ(Width(mesh, 0), 1.0f) << "a grid cell is one unit";
    EXPECT_FLOAT_EQ(mesh.GetVertices()[4].x, 2.0f) << "advancing m_Kerning";
    EXPECT_FLOAT_EQ(mesh.GetVertices()[2].y, -1.0f);
    ASSERT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(mesh.GetTotalIndexCount(), 12u);
    EXPECT_TRUE(mesh.Uses16BitIndices());
    EXPECT_EQ(mesh.GetCollisionTriangles().size(), 12u) << "collision triangles follow";
    EXPECT_EQ(mesh.GetBounds().GetMin(), Vector3f(0, -1, 0));
    // The bounds count full advances: the last quad ends at 2 + 1 = 3, but the second advance
    // reaches 4.
    EXPECT_EQ(mesh.GetBounds().GetMax(), Vector3f(4, 0, 0)) << "two advances of 2";

    // Pixel fonts: 10 pixels make a unit; tab stops every 4 spaces.
    TextMesh& pixels = NewText(NewPixelFont({{'A', 16.0f}, {' ', 5.0f}}));
    // 'A' is 16 pixels wide, which makes 1.6 units. The first tab stop lies at 4 x 5 x 0.1 = 2,
    // beyond the pen, so the second 'A' (unit 2, vertex 8) starts there.
    pixels.SetText("A\tA");
    Mesh& pixelMesh = *pixels.GetMesh();
    EXPECT_FLOAT_EQ(Width(pixelMesh, 0), 1.6f);
    EXPECT_FLOAT_EQ(pixelMesh.GetVertices()[8].x, 2.0f) << "the stop after 1.6 at 4 x 5 x 0.1";

    // The reference taken before still shows the change, because the mesh is refilled in place. An
    // empty text keeps the one submesh, without indices.
    text.SetText("");
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(mesh.GetTotalIndexCount(), 0u);
}

// The character size is raised in steps from 1 to 4 and a quad's width equals the size used by the
// latest rebuild, so the width tells whether the step before it rebuilt the mesh.
TEST_F(TextMeshFixture, RebuildsOnNewTextAndOnFontsChangedAtRunTime)
{
    Font& font = Grid();
    TextMesh& text = NewText(font);
    text.SetText("AB");
    Mesh& mesh = *text.GetMesh();
    // A field changed alone does not rebuild; neither does the same text.
    text.m_CharacterSize = 2.0f;
    text.SetText("AB");
    EXPECT_FLOAT_EQ(Width(mesh, 0), 1.0f);
    text.SetText("ABC");
    EXPECT_FLOAT_EQ(Width(mesh, 0), 2.0f);

    text.m_CharacterSize = 3.0f;
    // The same call rebuilds or not depending on its mode. Size 3 is already set here, so a
    // rebuild at this point would show at once.
    font.AfterLoad(kAfterLoadFromFile);
    EXPECT_FLOAT_EQ(Width(mesh, 0), 2.0f) << "a font read from a file rebuilds nothing";
    font.AfterLoad(kAfterLoadCreatedAtRuntime);
    EXPECT_FLOAT_EQ(Width(mesh, 0), 3.0f) << "a font changed at run time rebuilds every text mesh";

    // Waking the component rebuilds too.
    text.m_CharacterSize = 4.0f;
    text.AfterLoad(kAfterLoadFromFile);
    EXPECT_FLOAT_EQ(Width(mesh, 0), 4.0f);
}

TEST_F(TextMeshFixture, TheRendererGetsTheMeshWhenAddedLaterAndTheMeshDiesWithTheComponent)
{
    TextMesh& text = NewText(Grid(), {"TextMesh"});
    // The mesh is built although there is no renderer yet to receive it.
    text.SetText("AB");
    Mesh* mesh = text.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetObjectFlags(), 13);
    ASSERT_NE(AddComponentByName(*text.GetGameObject(), "MeshRenderer", nullptr), nullptr);
    MeshRenderer& renderer = RendererOf(*text.GetGameObject());
    EXPECT_EQ(renderer.GetSharedMesh(), PPtr<Mesh>(mesh));
    EXPECT_EQ(renderer.GetCachedMesh(), mesh);

    // The ID is read while the mesh is alive, since the pointer must not be used once the
    // component is destroyed. Looking the ID up afterwards shows that the mesh went with it.
    const int32_t meshID = mesh->GetInstanceID();
    EXPECT_TRUE(DestroyObjectChecked(&text));
    EXPECT_EQ(Object::LookupInstanceID(meshID), nullptr);
}

TEST_F(TextMeshFixture, LongTextsAreCutToWhatSixteenBitIndicesReachAndLoggedOncePerTextMesh)
{
    TextMesh& text = NewText(Grid());
    LogCapture log;
    text.SetText(std::string(TextMesh::kMaxTextUnits + 10, 'A'));
    // A second rebuild of the same long text must not log the message again.
    text.RebuildMesh();
    Mesh& mesh = *text.GetMesh();
    // 16250 units make 65000 vertices, so the highest index, 64999, still fits into 16 bits.
    EXPECT_EQ(mesh.GetVertexCount(), TextMesh::kMaxTextUnits * 4);
    EXPECT_EQ(mesh.GetTotalIndexCount(), size_t(TextMesh::kMaxTextUnits) * 6);
    // The last quad's indices reach its own vertices, not wrapped ones.
    std::vector<uint32_t> triangles;
    mesh.GetTriangles(triangles, 0);
    // A quad's six indices end with its corner 0, which for the last unit is 16249 x 4 = 64996.
    EXPECT_EQ(triangles.back(), uint32_t(TextMesh::kMaxTextUnits - 1) * 4);
    EXPECT_EQ(log.Count("Text mesh 'text' shows only the first 16250 characters of its text."), 1);

    // Another over-long text on the same mesh stays quiet; another mesh logs its own.
    text.SetText(std::string(TextMesh::kMaxTextUnits + 20, 'A'));
    // This mesh's object is named "text" too, so its message reads the same and the count rises
    // from 1 to 2. A count of 3 would mean that the first mesh had logged again.
    NewText(Grid()).SetText(std::string(TextMesh::kMaxTextUnits + 10, 'A'));
    EXPECT_EQ(log.Count("Text mesh 'text' shows only the first 16250 characters of its text."), 2);
}
} // namespace renderer_tests
