// Mesh objects the data builder writes, read back by the engine from a
// level file and woken as a level load wakes them: the renderer's stored
// fields survive, the filter hands its mesh over and the renderer enters the
// culling scene at the next pending-update pass.
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Filters/RendererTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/RendererData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace renderer_tests
{
TEST_F(RendererFixture, ABuilderMadeMeshObjectLoadsWakesAndEntersTheScene)
{
    TempFolder folder;
    const std::string path = folder / "level0";
    std::vector<Object*> made;
    std::string error;
    {
        SerializedFileWriter level(path);
        Mesh* cube = BuildMesh(MakeCubeMeshDescription("cube", 2.0f), &error);
        ASSERT_NE(cube, nullptr) << error;
        made.push_back(cube);
        ASSERT_TRUE(level.AddObject(*cube, 1));

        MeshObjectDescription description;
        description.name = "Cube";
        description.position = Vector3f(0, 0, -5);
        description.mesh = cube;
        description.materials.resize(2);
        description.lightmapIndex = 3;
        description.lightmapTilingOffset = Vector4f(0.5f, 0.5f, 0.25f, 0);
        description.castShadows = false;
        ASSERT_NE(AddMeshObject(level, made, description, &error), nullptr) << error;
        ASSERT_TRUE(level.WriteToFile(path));
    }
    for (Object* object : made)
        Object::Destroy(object);

    PathNamePersistentManager manager;
    // The writer put the game object after the mesh; its components and the
    // mesh load through its references.
    const int32_t gameObjectID = manager.GetInstanceIDForFileObject(path, 2);
    auto* gameObject = dynamic_cast<Velto::GameObject*>(manager.LoadObjectNow(gameObjectID));
    ASSERT_NE(gameObject, nullptr);
    objects.push_back(gameObjectID);
    ASSERT_EQ(gameObject->GetComponentCount(), 3);
    std::vector<Object*> loaded;
    for (int32_t i = 0; i < 3; ++i)
        loaded.push_back(gameObject->GetComponentAtIndex(i));
    auto* filter = dynamic_cast<MeshFilter*>(loaded[1]);
    auto* renderer = dynamic_cast<MeshRenderer*>(loaded[2]);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(renderer, nullptr);
    Mesh* mesh = filter->GetSharedMesh().Get();
    ASSERT_NE(mesh, nullptr);
    objects.push_back(mesh->GetInstanceID());
    EXPECT_STREQ(gameObject->GetName(), "Cube");
    EXPECT_EQ(renderer->GetGameObject(), gameObject);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_EQ(renderer->GetLightmapIndex(), 3);
    EXPECT_FLOAT_EQ(renderer->GetLightmapTilingOffset().z, 0.25f);
    EXPECT_TRUE(renderer->GetSubsetIndices().empty());
    EXPECT_FALSE(renderer->GetCastShadows());
    EXPECT_TRUE(renderer->GetEnabled());

    // Woken as a level load wakes it: the game object, then its components.
    gameObject->AfterLoad(kAfterLoadFromFile);
    for (Object* object : loaded)
        object->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_TRUE(renderer->IsPendingUpdate());
    Renderer::ProcessPendingUpdates();
    ASSERT_TRUE(renderer->IsInScene());
    EXPECT_NEAR(renderer->GetSceneNode().worldAABB.GetCenter().z, -5.0f, 1e-5f);
    EXPECT_EQ(scene->GetDynamicCount(), 1u);
}
} // namespace renderer_tests
