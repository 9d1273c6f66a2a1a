// The seams the engine's registration installs, reached the way the player
// layer reaches them.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class EngineSeamsTest : public ::testing::Test
{
protected:
    void SetUp() override { StartObjectModelForTests(&RegisterEngineModules); }
};
} // namespace

TEST_F(EngineSeamsTest, LevelLoadCleanupMakesTheDeviceSetItsStatesAgain)
{
    ScopedTestGfxDevice current;
    TestGfxDevice& device = current.device;
    const DeviceStencilState* stencil = device.CreateStencilState(GfxStencilState());
    device.SetStencilState(stencil, 3);
    // Set again, the cached state makes it a no-op.
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    ASSERT_TRUE(device.TakeCalls().empty());

    const int resetsBefore = device.resetCount;
    CleanupAfterLevelLoad();
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    EXPECT_EQ(std::vector<std::string>{"stencil(3)"}, device.TakeCalls());

    // The reset goes to the current device only; without one the clean-up
    // has nothing to invalidate.
    SetGfxDevice(nullptr);
    CleanupAfterLevelLoad();
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
}

TEST_F(EngineSeamsTest, LevelSwitchingAndTheFrameReachLightmapsAndTheRenderBufferPool)
{
    ScopedTestGfxDevice current;
    LevelSwitchingServices& services = GetLevelSwitchingServices();

    // An additive load's lightmaps are counted and appended to the level's.
    auto makeSettings = [](int count) {
        LightmapSettings* settings = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        settings->SetLightmaps(std::vector<LightmapData>(static_cast<size_t>(count)));
        return settings;
    };
    LightmapSettings* level = makeSettings(3);
    LightmapSettings* loaded = makeSettings(2);
    EXPECT_EQ(services.GetLightmapCount(*loaded), 2);
    services.AppendLightmaps(*level, *loaded);
    EXPECT_EQ(level->GetLightmaps().size(), 5u);
    Object::Destroy(level);
    Object::Destroy(loaded);

    // The player loop's collection advances the pool; shutdown empties it.
    RenderBufferManager::Initialize();
    RenderBufferManager& pool = GetRenderBufferManager();
    GetFrameHooks<RenderFrameHooks>().GarbageCollectRenderBuffers();
    EXPECT_EQ(pool.GetFrameCounter(), 1);
    const PPtr<RenderTexture> pooled(pool.GetTempBuffer(16, 16, 0, 0, false, false));
    ASSERT_NE(pooled.Get(), nullptr);
    services.ReleaseAllRenderBuffers();
    EXPECT_EQ(pooled.Get(), nullptr);
    RenderBufferManager::Cleanup();
}

TEST_F(EngineSeamsTest, AnAdditiveLoadAppendsTheLoadedLevelsLightmapsToTheLevels)
{
    ScopedTestGfxDevice current;
    PathNamePersistentManager persistent;
    auto makeSettings = [](int count, int32_t firstReference) {
        LightmapSettings* settings = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        std::vector<LightmapData> list(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            list[size_t(i)].m_Lightmap.SetInstanceID(firstReference + i);
        settings->SetLightmaps(list);
        return settings;
    };
    LightmapSettings* level = makeSettings(3, 100);
    ManagerTable::Set(kLightmapSettings, level);
    const int32_t loadedID = makeSettings(2, 200)->GetInstanceID();

    IntegrateAdditiveLevel("level1", {loadedID});

    ASSERT_EQ(level->GetLightmaps().size(), 5u);
    EXPECT_EQ(level->GetLightmaps()[2].m_Lightmap.GetInstanceID(), 102);
    EXPECT_EQ(level->GetLightmaps()[3].m_Lightmap.GetInstanceID(), 200);
    EXPECT_EQ(level->GetLightmaps()[4].m_Lightmap.GetInstanceID(), 201);
    // The loaded level's settings went once their lightmaps were taken.
    EXPECT_EQ(Object::LookupInstanceID(loadedID), nullptr);
    EXPECT_EQ(GetLightmapSettings(), level);
    Object::Destroy(level);
}

// The player loop's camera passes reach the render manager of slot 6.
TEST_F(EngineSeamsTest, TheFrameHooksRenderTheRenderManagersCameras)
{
    ScopedTestGfxDevice current;
    RenderFrameHooks& hooks = GetFrameHooks<RenderFrameHooks>();
    hooks.RenderCameras(); // no manager yet: nothing to do

    auto* manager =
        static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kRenderManager, manager);
    static const char* const kComponents[] = {"Transform", "Camera", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents("camera", kComponents);
    ASSERT_EQ(manager->GetOnscreenCameras().size(), 1u);

    hooks.RenderOffscreenCameras();
    EXPECT_TRUE(current.device.clears.empty());
    hooks.RenderCameras();
    ASSERT_EQ(current.device.clears.size(), 1u);
    EXPECT_EQ(current.device.clears[0].flags, 7u);

    DestroyGameObjectHierarchy(*gameObject);
    ManagerTable::Set(kRenderManager, nullptr);
    Object::Destroy(manager);
}
