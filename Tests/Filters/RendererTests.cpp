// The renderer component: when it is in the culling scene, how its scene node
// and visible node follow the transform, its material and subset lists, the
// bounds colliders and scripts ask for, and the hidden renderer transform.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Filters/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace renderer_tests
{
namespace
{
void ExpectBox(const AABB& actual, const Vector3f& center, const Vector3f& extent)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(actual.GetCenter()[i], center[i], 1e-5f) << "center " << i;
        EXPECT_NEAR(actual.GetExtent()[i], extent[i], 1e-5f) << "extent " << i;
    }
}

// A mesh of two submeshes: a triangle near the origin and one around
// (10, 0, 0).
Mesh* TwoPartMesh(Mesh* mesh)
{
    const Vector3f points[] = {Vector3f(0, 0, 0),  Vector3f(1, 0, 0),  Vector3f(0, 1, 0),
                               Vector3f(10, 0, 0), Vector3f(12, 0, 0), Vector3f(10, 2, 0)};
    const uint32_t first[] = {0, 1, 2};
    const uint32_t second[] = {3, 4, 5};
    EXPECT_TRUE(mesh->SetVertices(points, 6));
    mesh->SetSubMeshCount(2);
    EXPECT_TRUE(mesh->SetTriangles(first, 3, 0, false));
    EXPECT_TRUE(mesh->SetTriangles(second, 3, 1, false));
    mesh->RecalculateBounds();
    return mesh;
}

// Runs a callback where "OnBecameInvisible" reaches the animation.
class CallbackCullingAnimation final : public RendererCullingAnimation
{
public:
    void SetVisibleBool(bool) override {}
    void SetVisibleFromRenderers() override
    {
        if (onInvisible)
            onInvisible();
    }
    void RemoveContainedRenderer(Renderer&) override {}
    std::function<void()> onInvisible;
};

// As reading the renderer's data again would leave it: disabled, still in
// the scene, waiting for the pending pass.
void DisableAsLoaded(Renderer& renderer)
{
    TypeTree tree;
    GenerateTypeTreeForObject(renderer, &tree);
    TypeTree* enabled = TypeTree::FindByPath(tree, "m_Enabled");
    ASSERT_NE(enabled, nullptr);
    std::memset(enabled->m_DirectPtr, 0, 1);
    renderer.AfterLoad(kAfterLoadFromFile);
}
} // namespace

TEST_F(RendererFixture, EnablingJoinsTheSceneAtThePendingPassAndDisablingLeavesAtOnce)
{
    Velto::GameObject& object = NewMeshObject("cube", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    MeshRenderer& renderer = RendererOf(object);
    // Woken on an active game object: waiting, not yet in the scene.
    EXPECT_TRUE(renderer.IsPendingUpdate());
    EXPECT_FALSE(renderer.IsInScene());
    Renderer::ProcessPendingUpdates();
    EXPECT_TRUE(renderer.IsInScene());
    EXPECT_EQ(GetPendingRendererCount(), 0);

    // Seen by a camera, then disabled: out at once, and the animation that
    // culls by it hears it became invisible.
    RecordingCullingAnimation animation;
    renderer.SetCullingAnimation(&animation);
    scene->CreateOrRefreshVisibleNode(renderer.GetSceneNode(), 1);
    ASSERT_TRUE(renderer.IsVisible());
    renderer.SetEnabled(false);
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_FALSE(renderer.IsVisible());
    EXPECT_FALSE(renderer.IsPendingUpdate());
    ASSERT_FALSE(animation.calls.empty());
    EXPECT_EQ(animation.calls.back(), "from renderers");

    renderer.SetEnabled(true);
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_TRUE(renderer.IsPendingUpdate());
    Renderer::ProcessPendingUpdates();
    EXPECT_TRUE(renderer.IsInScene());

    // A cleared content flag (a particle renderer without particles) leaves too.
    renderer.SetContentFlag(false);
    EXPECT_FALSE(renderer.IsInScene());
    renderer.SetContentFlag(true);
    Renderer::ProcessPendingUpdates();
    EXPECT_TRUE(renderer.IsInScene());
    renderer.SetCullingAnimation(nullptr);
}

TEST_F(RendererFixture, TransformChangesMoveTheSceneNodeOrOnlyMarkItsBoundsOutsideTheScene)
{
    Velto::GameObject& object = NewMeshObject("cube", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    MeshRenderer& renderer = RendererOf(object);
    Renderer::ProcessPendingUpdates();

    SetLocalPosition(object, Vector3f(5, 0, 0));
    ExpectBox(renderer.GetSceneNode().worldAABB, Vector3f(5, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(renderer.IsBoundsDirty());

    renderer.SetEnabled(false);
    SetLocalPosition(object, Vector3f(9, 0, 0));
    EXPECT_TRUE(renderer.IsBoundsDirty());
    EXPECT_FALSE(renderer.IsInScene());
    ExpectBox(renderer.GetSceneNode().worldAABB, Vector3f(5, 0, 0), Vector3f(1, 1, 1));

    renderer.SetEnabled(true);
    Renderer::ProcessPendingUpdates();
    ExpectBox(renderer.GetSceneNode().worldAABB, Vector3f(9, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(renderer.IsBoundsDirty());

    // A layer change reaches the node the same way.
    object.SetLayer(7);
    EXPECT_EQ(renderer.GetSceneNode().layer, 7);
}

TEST_F(RendererFixture, AfterLoadDeactivationAndTheMessageMask)
{
    Velto::GameObject& object = NewMeshObject("cube", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    MeshRenderer& renderer = RendererOf(object);
    renderer.SetPendingUpdate(false);
    renderer.AfterLoad(kAfterLoadFromFile);
    EXPECT_TRUE(renderer.IsPendingUpdate());
    Renderer::ProcessPendingUpdates();
    ASSERT_TRUE(renderer.IsInScene());

    scene->CreateOrRefreshVisibleNode(renderer.GetSceneNode(), 1);
    VisibleNode* node = renderer.GetSceneNode().visibleNode;
    ASSERT_NE(node, nullptr);
    renderer.MessageMaskChanged(Velto::kOnWillRenderObject | Velto::kHasCollisionStay);
    EXPECT_EQ(node->wantsWillRenderObject, 1);
    renderer.MessageMaskChanged(Velto::kHasCollisionStay);
    EXPECT_EQ(node->wantsWillRenderObject, 0);

    // Deactivation takes it out of the scene and off the pending list.
    renderer.SetPendingUpdate(true);
    object.Deactivate(Velto::kNormalDeactivate);
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_FALSE(renderer.IsPendingUpdate());
    // Inactive, a wake does not queue it.
    renderer.AfterLoad(kAfterLoadFromFile);
    EXPECT_FALSE(renderer.IsPendingUpdate());
}

TEST_F(RendererFixture, DestroyingAVisibleRendererOnThePendingListLeavesNothingBehind)
{
    Velto::GameObject& object = NewMeshObject("cube", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    MeshRenderer& renderer = RendererOf(object);
    Renderer::ProcessPendingUpdates();
    scene->CreateOrRefreshVisibleNode(renderer.GetSceneNode(), 1);
    RecordingCullingAnimation animation;
    renderer.SetCullingAnimation(&animation);
    renderer.SetPendingUpdate(true);

    ASSERT_TRUE(DestroyObjectChecked(&renderer));
    // Deactivated first (it was visible), then gone from the animation's list.
    ASSERT_FALSE(animation.calls.empty());
    EXPECT_EQ(animation.calls.back(), "removed");
    EXPECT_EQ(GetPendingRendererCount(), 0);
    EXPECT_EQ(GetLiveVisibleNodeCount(), 0u);
    Renderer::ProcessPendingUpdates();
}

TEST_F(RendererFixture, ThePendingPassGoesOnWhenAnUpdateDestroysTheNextPendingRenderer)
{
    MeshRenderer& leaving = RendererOf(NewMeshObject("leaving", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    MeshRenderer& destroyed = RendererOf(NewMeshObject("destroyed", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    MeshRenderer& joining = RendererOf(NewMeshObject("joining", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    Renderer::ProcessPendingUpdates();
    scene->CreateOrRefreshVisibleNode(leaving.GetSceneNode(), 1);
    joining.SetEnabled(false);

    // Pending in the order leaving, destroyed, joining (each joins at the front).
    joining.SetEnabled(true);
    destroyed.SetPendingUpdate(true);
    DisableAsLoaded(leaving);
    ASSERT_EQ(GetPendingRendererCount(), 3);
    ASSERT_TRUE(leaving.IsInScene());

    // Leaving the scene makes it invisible; its script destroys the renderer
    // the pass would update next.
    CallbackCullingAnimation animation;
    animation.onInvisible = [&] { ASSERT_TRUE(DestroyObjectChecked(&destroyed)); };
    leaving.SetCullingAnimation(&animation);
    Renderer::ProcessPendingUpdates();
    leaving.SetCullingAnimation(nullptr);

    EXPECT_FALSE(leaving.IsInScene());
    EXPECT_TRUE(joining.IsInScene());
    EXPECT_EQ(GetPendingRendererCount(), 0);
}

TEST_F(RendererFixture, SetMaterialCountKeepsOneSubsetIndexPerMaterial)
{
    struct Case
    {
        std::vector<uint32_t> subsets;
        int32_t count;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {{7, 9}, 4, {7, 9, 2, 3}},
        {{7, 9, 4}, 2, {7, 9}},
        {{}, 3, {}},
    };
    Velto::GameObject& object = NewMeshObject("cube", nullptr);
    MeshRenderer& renderer = RendererOf(object);
    for (const Case& c : cases)
    {
        renderer.GetMaterialsInternal().assign(c.subsets.empty() ? 1 : c.subsets.size(), PPtr<Velto::Material>());
        renderer.SetSubsetIndices(c.subsets);
        renderer.SetMaterialCount(c.count);
        EXPECT_EQ(renderer.GetMaterialCount(), c.count);
        EXPECT_EQ(renderer.GetSubsetIndices(), c.expected) << "to " << c.count;
    }
}

TEST_F(RendererFixture, GetUniqueMaterialGrowsTheListAndKeepsTheCopy)
{
    Velto::GameObject& object = NewMeshObject("cube", nullptr);
    MeshRenderer& renderer = RendererOf(object);
    ASSERT_EQ(renderer.GetMaterialCount(), 1);
    Velto::Material* copy = renderer.GetUniqueMaterial(3, true);
    ASSERT_NE(copy, nullptr);
    objects.push_back(copy->GetInstanceID());
    EXPECT_EQ(renderer.GetMaterialCount(), 4);
    EXPECT_EQ(renderer.GetMaterial(3).Get(), copy);
    EXPECT_EQ(renderer.GetMaterial(0).GetInstanceID(), 0);
    // The copy belongs to this renderer now: asked again, it is the same.
    EXPECT_EQ(renderer.GetUniqueMaterial(3, true), copy);
    EXPECT_EQ(renderer.GetMaterialCount(), 4);
}

TEST_F(RendererFixture, ColliderFitAndWorldBoundsChooseTheRendererThenTheFilter)
{
    Mesh* filterMesh = NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Mesh* rendererMesh = NewBox(Vector3f(0, 0, 0), Vector3f(3, 3, 3));
    Velto::GameObject& object = NewMeshObject("cube", filterMesh);
    MeshRenderer& renderer = RendererOf(object);
    // The renderer draws something else than the filter names.
    renderer.SetSharedMesh(rendererMesh);
    SetLocalPosition(object, Vector3f(4, 0, 0));

    struct Case
    {
        const char* name;
        bool enabled, content, active;
        float extent;
    };
    const Case cases[] = {
        {"enabled", true, true, true, 3.0f},
        {"disabled", false, true, true, 3.0f},
        {"no content", true, false, true, 1.0f},
        {"inactive", true, true, false, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        renderer.SetEnabled(c.enabled);
        renderer.SetContentFlag(c.content);
        if (c.active)
            object.Activate();
        else
            object.Deactivate(Velto::kNormalDeactivate);
        // Activation wakes the filter, which hands its mesh over again.
        renderer.SetSharedMesh(rendererMesh);
        AABB box;
        ASSERT_TRUE(GetColliderFitBounds(object, box)) << c.name;
        ExpectBox(box, Vector3f(0, 0, 0), Vector3f(c.extent, c.extent, c.extent));
        ASSERT_TRUE(GetGameObjectWorldBounds(object, box)) << c.name;
        ExpectBox(box, Vector3f(4, 0, 0), Vector3f(c.extent, c.extent, c.extent));
    }
    object.Activate();
    renderer.SetSharedMesh(rendererMesh);
    renderer.SetContentFlag(true);
    ExpectBox(renderer.GetBounds(), Vector3f(4, 0, 0), Vector3f(3, 3, 3));

    // Neither a renderer nor a filter: a zero box and false.
    Velto::GameObject& bare = NewObject("bare", {});
    AABB box(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_FALSE(GetColliderFitBounds(bare, box));
    EXPECT_EQ(box, AABB::zero);
    box = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_FALSE(GetGameObjectWorldBounds(bare, box));
    EXPECT_EQ(box, AABB::zero);
}

TEST_F(RendererFixture, StaticBatchLocalBoundsReadTheSubsetsAndClampPastTheLastSubmesh)
{
    Mesh* combined = TwoPartMesh(NewMesh());
    Velto::GameObject& object = NewMeshObject("batched", combined);
    MeshRenderer& renderer = RendererOf(object);
    struct Case
    {
        std::vector<uint32_t> subsets;
        Vector3f center, extent;
    };
    const Case cases[] = {
        {{1}, Vector3f(11, 1, 0), Vector3f(1, 1, 0)},
        {{0}, Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)},
        {{0, 1}, Vector3f(6, 1, 0), Vector3f(6, 1, 0)},
        // Read from a damaged file: past the submeshes reads the last one.
        {{5}, Vector3f(11, 1, 0), Vector3f(1, 1, 0)},
        {{0, 70000}, Vector3f(6, 1, 0), Vector3f(6, 1, 0)},
    };
    for (const Case& c : cases)
    {
        renderer.GetMaterialsInternal().assign(c.subsets.size(), PPtr<Velto::Material>());
        renderer.SetSubsetIndices(c.subsets);
        AABB box;
        renderer.GetLocalAABB(box);
        ExpectBox(box, c.center, c.extent);
        EXPECT_EQ(renderer.GetStaticBatchIndex(), combined->GetInstanceID());
    }
    // Not batched: the whole mesh's box, and no batch key.
    renderer.SetSubsetIndices({});
    AABB box;
    renderer.GetLocalAABB(box);
    EXPECT_EQ(box, combined->GetBounds());
    EXPECT_EQ(renderer.GetStaticBatchIndex(), 0);
}

} // namespace renderer_tests
