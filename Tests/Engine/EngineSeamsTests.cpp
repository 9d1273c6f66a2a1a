// The seams the engine's registration installs, reached the way the player
// layer reaches them.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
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
// Runs the engine's module registration before each test, then calls what it installed through the
// same accessors the engine uses: the level clean-up, the level switching services and the frame
// hooks. The tests create engine objects by class ID and, where a hook needs a manager, put it in
// its ManagerTable slot first, because the hooks find their manager there. Results are read from
// the object itself, from an instance ID lookup or from the calls the test device recorded.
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
    // Fills the device's state cache. Without this first call the repeat below would not be a
    // no-op, and the later comparison would prove nothing.
    device.SetStencilState(stencil, 3);
    // Set again, the cached state makes it a no-op.
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    ASSERT_TRUE(device.TakeCalls().empty());

    // Compared as a difference, so resets made during set-up do not matter.
    const int resetsBefore = device.resetCount;
    CleanupAfterLevelLoad();
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
    // Drops whatever the clean-up itself recorded, so that the list below holds the stencil call
    // alone.
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    // The same state and reference as before the reset reach the device again. Had the cache
    // survived, the list would be empty.
    EXPECT_EQ(std::vector<std::string>{"stencil(3)"}, device.TakeCalls());

    // The reset goes to the current device only; without one the clean-up
    // has nothing to invalidate.
    SetGfxDevice(nullptr);
    CleanupAfterLevelLoad();
    // Still one above the start, not two: the device object is alive, but the clean-up no longer
    // reaches it.
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
}

// The built-in textures are referenced by nothing a collection follows; the
// unused-asset collection after a level load freed them, and the next load's
// render settings bound the freed attenuation texture.
TEST_F(EngineSeamsTest, TheBuiltinTexturesOutliveTheUnusedAssetCollection)
{
    ScopedTestGfxDevice current;
    InitializeBuiltinTextures();
    const Texture2D* attenuation = GetBuiltinAttenuationTexture();
    const Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(attenuation, nullptr);
    ASSERT_NE(white, nullptr);
    // The IDs are read before the collection, because a collected texture could not be asked for
    // its ID afterwards.
    const int32_t attenuationID = attenuation->GetInstanceID();
    const int32_t whiteID = white->GetInstanceID();
    // The callback writes no pixels, since only the texture's lifetime is tested here.
    Texture2D* loose = CreateBuiltinTexture(
        4, 4, kTexFormatRGBA32, [](uint8_t*, int, int, int, int) {}, false);
    ASSERT_NE(loose, nullptr);
    const int32_t looseID = loose->GetInstanceID();

    GarbageCollectSharedAssets(false);
    // Comparing with the old pointer shows that the ID still leads to the same object, not to one
    // created anew.
    EXPECT_EQ(Object::LookupInstanceID(attenuationID), attenuation);
    EXPECT_EQ(Object::LookupInstanceID(whiteID), white);
    // A texture made the same way but not one of them is still collected.
    EXPECT_EQ(Object::LookupInstanceID(looseID), nullptr);
    CleanupBuiltinTextures();
}

TEST_F(EngineSeamsTest, LevelSwitchingAndTheFrameReachLightmapsAndTheRenderBufferPool)
{
    ScopedTestGfxDevice current;
    LevelSwitchingServices& services = GetLevelSwitchingServices();

    // An additive load's lightmaps are counted and appended to the level's.
    auto makeSettings = [](int count) {
        LightmapSettings* settings = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        // The entries stay at their defaults, as only their number is checked.
        settings->SetLightmaps(std::vector<LightmapData>(static_cast<size_t>(count)));
        return settings;
    };
    LightmapSettings* level = makeSettings(3);
    LightmapSettings* loaded = makeSettings(2);
    EXPECT_EQ(services.GetLightmapCount(*loaded), 2);
    // The first argument is the one that grows: 3 + 2 = 5 entries.
    services.AppendLightmaps(*level, *loaded);
    EXPECT_EQ(level->GetLightmaps().size(), 5u);
    // Appending leaves both objects to the caller, unlike the additive load in a later test, which
    // destroys the loaded settings itself.
    Object::Destroy(level);
    Object::Destroy(loaded);

    // The player loop's collection advances the pool; shutdown empties it.
    RenderBufferManager::Initialize();
    RenderBufferManager& pool = GetRenderBufferManager();
    GetFrameHooks<RenderFrameHooks>().GarbageCollectRenderBuffers();
    EXPECT_EQ(pool.GetFrameCounter(), 1);
    // Held as a PPtr, which resolves its object by instance ID, so Get() can return null after the
    // release where a raw pointer would dangle.
    const PPtr<RenderTexture> pooled(pool.GetTempBuffer(16, 16, 0, 0, false, false));
    ASSERT_NE(pooled.Get(), nullptr);
    // The buffer has not been handed back to the pool at this point, so emptying the pool has to
    // destroy buffers in use too.
    services.ReleaseAllRenderBuffers();
    EXPECT_EQ(pooled.Get(), nullptr);
    RenderBufferManager::Cleanup();
}

TEST_F(EngineSeamsTest, AnAdditiveLoadAppendsTheLoadedLevelsLightmapsToTheLevels)
{
    ScopedTestGfxDevice current;
    PathNamePersistentManager persistent;
    // The lightmap IDs are plain numbers that mark each entry, so the test can follow where it
    // ends up; no textures are created for them.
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
    // The settings in the slot are the ones an additive load appends to, so they must be there
    // before the integration.
    ManagerTable::Set(kLightmapSettings, level);
    // Only the ID is kept, because the integration destroys the object.
    const int32_t loadedID = makeSettings(2, 200)->GetInstanceID();

    IntegrateAdditiveLevel("level1", {loadedID});

    ASSERT_EQ(level->GetLightmaps().size(), 5u);
    // The expected order is 100, 101, 102, 200, 201: index 2 is the level's last own entry and
    // index 3 the first appended one.
    EXPECT_EQ(level->GetLightmaps()[2].m_Lightmap.GetInstanceID(), 102);
    EXPECT_EQ(level->GetLightmaps()[3].m_Lightmap.GetInstanceID(), 200);
    EXPECT_EQ(level->GetLightmaps()[4].m_Lightmap.GetInstanceID(), 201);
    // The loaded level's settings went once their lightmaps were taken.
    EXPECT_EQ(Object::LookupInstanceID(loadedID), nullptr);
    // The loaded settings have not taken over the slot.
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
    // The camera has joined the manager by the time it is created, so the manager must be in its
    // slot before the game object is made.
    ASSERT_EQ(manager->GetOnscreenCameras().size(), 1u);

    hooks.RenderOffscreenCameras();
    // The camera counts as on-screen, so the off-screen pass leaves it alone and the one clear
    // below comes from RenderCameras.
    EXPECT_TRUE(current.device.clears.empty());
    hooks.RenderCameras();
    ASSERT_EQ(current.device.clears.size(), 1u);
    EXPECT_EQ(current.device.clears[0].flags, 7u);

    // The camera goes while its manager is still in the slot, and the slot is emptied before the
    // manager is destroyed, so the table does not keep a dead pointer.
    DestroyGameObjectHierarchy(*gameObject);
    ManagerTable::Set(kRenderManager, nullptr);
    Object::Destroy(manager);
}

namespace
{
// A renderer that only keeps a box, for the culling scene's forwarding lines.
class BoxRenderer final : public BaseRenderer
{
public:
    BoxRenderer() : BaseRenderer(0) {}
    void Render(int32_t, const ChannelAssigns&) override {}
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override
    {
        position = Vector3f(0, 0, 0);
        rotation = Quaternionf(0, 0, 0, 1);
    }
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override
    {
        matrix.SetIdentity();
        inverse.SetIdentity();
    }
    void GetWorldMatrix(Matrix4x4f& matrix) const override { matrix.SetIdentity(); }
    void GetWorldAABB(AABB& box) const override { box = AABB::zero; }
    void GetLocalAABB(AABB& box) const override { box = AABB::zero; }
    void UpdateVisibleNode(VisibleNode&, uint32_t) override {}
    // Counts the notifications, so the test can tell one per loss of visibility from repeated
    // ones.
    void OnBecameInvisible() override { ++invisible; }
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return PPtr<Velto::Material>(); }
    int invisible = 0;
};
} // namespace

TEST_F(EngineSeamsTest, TheFrameHooksAndLevelSwitchingReachTheCullingScene)
{
    auto* scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kScene, scene);
    // Lives on the stack, so it has to leave the scene before the test returns.
    BoxRenderer renderer;
    scene->AddRenderer(renderer);
    RenderFrameHooks& hooks = GetFrameHooks<RenderFrameHooks>();

    // Seen in frame 1, expired at the start of frame 2.
    scene->CreateOrRefreshVisibleNode(renderer.GetSceneNode(), 1);
    hooks.ExpireVisibility(1);
    EXPECT_TRUE(renderer.IsVisible());
    // Frame 2 is past the node's last refresh in frame 1, so the node goes; the call with 1 kept
    // it.
    hooks.ExpireVisibility(2);
    EXPECT_FALSE(renderer.IsVisible());

    // A level load lets every visible node go.
    scene->CreateOrRefreshVisibleNode(renderer.GetSceneNode(), 3);
    GetLevelSwitchingServices().FlushAllCulling();
    EXPECT_FALSE(renderer.IsVisible());
    // One notification from the expiry in frame 2 and one from the flush.
    EXPECT_EQ(renderer.invisible, 2);

    Matrix4x4f identity;
    identity.SetIdentity();
    // A null mesh and an empty material are enough, because the renderer is only counted and
    // cleared, not drawn.
    scene->GetIntermediateRenderers().Add(
        IntermediateRenderer::Create(identity, nullptr, PPtr<Velto::Material>(), 0, 0));
    hooks.ClearIntermediateRenderers();
    EXPECT_EQ(scene->GetIntermediateRenderers().Size(), 0u);

    scene->RemoveRenderer(renderer.GetSceneNode());
    ManagerTable::Set(kScene, nullptr);
    Object::Destroy(scene);
}
