// The renderers' place in the player: the frame's and a level load's
// pending-update passes, the hidden renderer transform's shutdown, and an
// additive load's lightmapped renderers, through the seams the engine installs.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each test gets an object model, a test device and a scene that engine code finds through the
// kScene slot. Renderers made by NewRenderer are destroyed in TearDown before the scene, so they
// can still leave a scene that exists.
class RendererWiringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterEngineModules);
        scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kScene, scene);
    }
    void TearDown() override
    {
        // IDs are kept instead of pointers, so an object that a test has already destroyed
        // resolves to null here and is skipped.
        for (int32_t id : gameObjects)
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        // The slot is emptied before the scene dies, so no lookup through the table can return a
        // destroyed scene.
        ManagerTable::Set(kScene, nullptr);
        Object::Destroy(scene);
    }

    MeshRenderer& NewRenderer()
    {
        static const char* const kComponents[] = {"Transform", "MeshFilter", "MeshRenderer", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("renderer", kComponents);
        gameObjects.push_back(gameObject->GetInstanceID());
        return *gameObject->QueryComponent<MeshRenderer>();
    }

    // As a member it exists before SetUp runs and outlives TearDown, so a device is there for
    // every object made or destroyed in between.
    ScopedTestGfxDevice current;
    Velto::Scene* scene = nullptr;
    std::vector<int32_t> gameObjects;
};
} // namespace

TEST_F(RendererWiringTest, TheFrameAndALevelLoadBringPendingRenderersIntoTheScene)
{
    MeshRenderer& renderer = NewRenderer();
    ASSERT_TRUE(renderer.IsPendingUpdate());
    // The first route is the hook the frame runs. Until a pass like this one, a new renderer is
    // only queued.
    GetFrameHooks<MeshFrameHooks>().ProcessPendingRendererUpdates();
    EXPECT_TRUE(renderer.IsInScene());

    // Switching the renderer off and on takes it out of the scene and only queues it again. The
    // ASSERT_FALSE proves that, so the last check can pass only through the level load's own pass.
    renderer.SetEnabled(false);
    renderer.SetEnabled(true);
    ASSERT_FALSE(renderer.IsInScene());
    GetLevelSwitchingServices().ProcessPendingRendererUpdates();
    EXPECT_TRUE(renderer.IsInScene());
}

TEST_F(RendererWiringTest, AnAdditiveLoadShiftsOnlyLightmappedRenderers)
{
    PathNamePersistentManager persistent;
    // Makes settings with `count` default lightmaps; only the number of them matters to the shift.
    auto makeSettings = [](int count) {
        auto* settings = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        settings->SetLightmaps(std::vector<LightmapData>(static_cast<size_t>(count)));
        return settings;
    };
    LightmapSettings* level = makeSettings(3);
    ManagerTable::Set(kLightmapSettings, level);
    MeshRenderer& lightmapped = NewRenderer();
    lightmapped.SetLightmapIndex(1);
    MeshRenderer& plain = NewRenderer();
    // -1 means no lightmap. Adding the offset to it would give 2, a valid index into the wrong
    // lightmap.
    ASSERT_EQ(plain.GetLightmapIndex(), -1);

    // The incoming level brings two lightmaps, which are appended to the three already loaded.
    // Index 1 therefore becomes 1 + 3 = 4, and the list grows to 3 + 2 = 5.
    IntegrateAdditiveLevel("level1",
                           {makeSettings(2)->GetInstanceID(), lightmapped.GetInstanceID(), plain.GetInstanceID()});

    EXPECT_EQ(lightmapped.GetLightmapIndex(), 4);
    EXPECT_EQ(plain.GetLightmapIndex(), -1);
    EXPECT_EQ(level->GetLightmaps().size(), 5u);
    ManagerTable::Set(kLightmapSettings, nullptr);
    Object::Destroy(level);
}

TEST_F(RendererWiringTest, ShutdownDestroysTheHiddenRendererTransform)
{
    // Through the seam shutdown calls.
    CreateHiddenRendererTransform();
    Transform* hidden = GetHiddenRendererTransform();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetObjectFlags(), 13);
    // The ID is taken while the transform is alive, because the pointer can't be used once it is
    // destroyed.
    int32_t id = hidden->GetInstanceID();
    GetLevelSwitchingServices().DestroyHiddenRendererTransform();
    EXPECT_EQ(Object::LookupInstanceID(id), nullptr);

    // And by the whole shutdown.
    CreateHiddenRendererTransform();
    ASSERT_NE(GetHiddenRendererTransform(), nullptr);
    id = GetHiddenRendererTransform()->GetInstanceID();
    // DestroyAllObjects takes the scene as well, so the slot and the member are cleared first.
    // Otherwise TearDown would pass a dead pointer to Object::Destroy.
    ManagerTable::Set(kScene, nullptr);
    scene = nullptr;
    DestroyAllObjects();
    EXPECT_EQ(Object::LookupInstanceID(id), nullptr);
    // The getter has to forget the transform too, not just the object table; a stale pointer here
    // would outlive the shutdown.
    EXPECT_EQ(GetHiddenRendererTransform(), nullptr);
}
