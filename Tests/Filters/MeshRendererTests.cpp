// The mesh filter and mesh renderer: the mesh handed from filter to renderer,
// the private copy under non-uniform scale, the mesh's messages, and drawing
// a mesh through the renderer interface.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/Filters/RendererTestSupport.h"

#include <gtest/gtest.h>

namespace renderer_tests
{
namespace
{
ChannelAssigns Positions()
{
    ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kShaderInputVertex);
    return channels;
}
} // namespace

TEST_F(RendererFixture, TheFilterHandsItsMeshToARendererAddedLaterOrLoadedWithIt)
{
    Mesh* mesh = NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Velto::GameObject& object = NewObject("filtered", {"MeshFilter"});
    FilterOf(object).SetSharedMesh(mesh);
    ASSERT_NE(AddComponentByName(object, "MeshRenderer", nullptr), nullptr);
    MeshRenderer& renderer = RendererOf(object);
    EXPECT_EQ(renderer.GetCachedMesh(), mesh);
    EXPECT_EQ(renderer.GetSharedMesh(), PPtr<Mesh>(mesh));

    // Loaded together: the filter's wake gives the renderer the mesh.
    renderer.SetSharedMesh(PPtr<Mesh>());
    ASSERT_EQ(renderer.GetCachedMesh(), nullptr);
    FilterOf(object).AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(renderer.GetCachedMesh(), mesh);
    // The renderer hears the mesh's messages from then on.
    EXPECT_TRUE(mesh->GetObjectUsers().first() != nullptr);
}

TEST_F(RendererFixture, NonUniformScaleDrawsAPrivateCopyThatFollowsScaleAndMesh)
{
    Mesh* mesh = NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Velto::GameObject& object = NewMeshObject("scaled", mesh);
    MeshRenderer& renderer = RendererOf(object);
    EXPECT_EQ(renderer.GetMeshForRendering(), mesh);

    SetLocalScale(object, Vector3f(2, 1, 1));
    Mesh* copy = renderer.GetMeshForRendering();
    ASSERT_NE(copy, mesh);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetObjectFlags(), 13);
    EXPECT_FLOAT_EQ(copy->GetVertices()[1].x, 2.0f);
    // Kept while neither the scale nor the mesh changes.
    SetLocalScale(object, Vector3f(2, 1, 1));
    EXPECT_EQ(renderer.GetMeshForRendering(), copy);

    // The mesh's vertices change: the copy is rebuilt from them.
    std::vector<Vector3f> moved = mesh->GetVertices();
    for (Vector3f& v : moved)
        v.x += 10.0f;
    ASSERT_TRUE(mesh->SetVertices(moved.data(), int(moved.size())));
    Mesh* rebuilt = renderer.GetMeshForRendering();
    EXPECT_FLOAT_EQ(rebuilt->GetVertices()[1].x, 22.0f);

    // Uniform again: the copy is destroyed and the shared mesh drawn.
    const int32_t copyID = rebuilt->GetInstanceID();
    SetLocalScale(object, Vector3f(3, 3, 3));
    EXPECT_EQ(renderer.GetMeshForRendering(), mesh);
    EXPECT_EQ(Object::LookupInstanceID(copyID), nullptr);
    EXPECT_EQ(renderer.GetScaledMesh(), nullptr);
    // The local box is the shared mesh's, never the copy's.
    SetLocalScale(object, Vector3f(2, 1, 1));
    AABB box;
    renderer.GetLocalAABB(box);
    EXPECT_EQ(box, mesh->GetBounds());
}

TEST_F(RendererFixture, RecalculatedMeshBoundsMoveTheSceneNode)
{
    Mesh* mesh = NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Velto::GameObject& object = NewMeshObject("cube", mesh);
    MeshRenderer& renderer = RendererOf(object);
    Renderer::ProcessPendingUpdates();
    ASSERT_TRUE(renderer.IsInScene());

    std::vector<Vector3f> moved = mesh->GetVertices();
    for (Vector3f& v : moved)
        v.y += 6.0f;
    ASSERT_TRUE(mesh->SetVertices(moved.data(), int(moved.size())));
    mesh->RecalculateBounds();
    EXPECT_NEAR(renderer.GetSceneNode().worldAABB.GetCenter().y, 6.0f, 1e-5f);
}

TEST_F(RendererFixture, ACubeDrawsThroughTheRendererInterfaceAndADestroyedMeshDrawsNothing)
{
    Mesh* mesh = NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Velto::GameObject& object = NewMeshObject("cube", mesh);
    BaseRenderer& renderer = RendererOf(object);
    const ChannelAssigns channels = Positions();
    renderer.Render(0, channels);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indexCount, 36u);
    EXPECT_EQ(draws[0].triangles, 12u);
    EXPECT_EQ(draws[0].vertexCount, 8u);

    // Gone: the renderer forgets it, draws nothing and has a zero box.
    objects.erase(std::find(objects.begin(), objects.end(), mesh->GetInstanceID()));
    Object::Destroy(mesh);
    EXPECT_EQ(RendererOf(object).GetCachedMesh(), nullptr);
    renderer.Render(0, channels);
    EXPECT_EQ(draws.size(), 1u);
    AABB box(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    renderer.GetLocalAABB(box);
    EXPECT_EQ(box, AABB::zero);
}
} // namespace renderer_tests
