// The renderer's placement: the visible node's matrix and bounds under
// uniform and non-uniform scale, and statically batched renderers placed by
// their batch root or the hidden renderer transform. (A unit without the
// mesh's header: it cannot share one with the transform's.)
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Filters/RendererTestSupport.h"

#include <gtest/gtest.h>

namespace renderer_tests
{
namespace
{
void RendererTransformExpectBox(const AABB& actual, const Vector3f& center, const Vector3f& extent)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(actual.GetCenter()[i], center[i], 1e-5f) << "center " << i;
        EXPECT_NEAR(actual.GetExtent()[i], extent[i], 1e-5f) << "extent " << i;
    }
}
} // namespace

TEST_F(RendererFixture, VisibleNodeTakesTheMatrixWithoutNonUniformScaleAndScaledBounds)
{
    struct Case
    {
        Vector3f scale;
        float inverseScale;
        Vector3f boundsExtent;
    };
    const Case cases[] = {
        {Vector3f(2, 2, 2), 0.5f, Vector3f(1, 1, 1)},
        {Vector3f(2, 1, 1), 1.0f, Vector3f(2, 1, 1)},
    };
    for (const Case& c : cases)
    {
        Velto::GameObject& object = NewMeshObject("cube", NewBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        SetLocalPosition(object, Vector3f(1, 2, 3));
        SetLocalScale(object, c.scale);
        MeshRenderer& renderer = RendererOf(object);
        VisibleNode node;
        renderer.UpdateVisibleNode(node, kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty);
        EXPECT_FLOAT_EQ(node.inverseScale, c.inverseScale);
        RendererTransformExpectBox(node.localAABB, Vector3f(0, 0, 0), c.boundsExtent);
        // Translation kept; the x axis carries only a uniform scale.
        EXPECT_FLOAT_EQ(node.worldMatrix.Get(0, 3), 1.0f);
        EXPECT_FLOAT_EQ(node.worldMatrix.Get(2, 3), 3.0f);
        EXPECT_FLOAT_EQ(node.worldMatrix.Get(0, 0), 1.0f / c.inverseScale);
    }
}

TEST_F(RendererFixture, StaticBatchesArePlacedByTheirRootOrTheHiddenTransform)
{
    Velto::GameObject& root = NewObject("root", {});
    SetLocalPosition(root, Vector3f(0, 7, 0));
    Velto::GameObject& object = NewMeshObject("batched", nullptr);
    SetLocalPosition(object, Vector3f(100, 0, 0));
    MeshRenderer& renderer = RendererOf(object);
    renderer.SetSubsetIndices({0});

    CreateHiddenRendererTransform();
    Transform* hidden = GetHiddenRendererTransform();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetObjectFlags(), 13);
    CreateHiddenRendererTransform();
    EXPECT_EQ(GetHiddenRendererTransform(), hidden);

    // No root: the hidden identity transform, not the game object's.
    Matrix4x4f world;
    renderer.GetWorldMatrix(world);
    EXPECT_FLOAT_EQ(world.Get(0, 3), 0.0f);
    EXPECT_EQ(renderer.GetTransform(), hidden);

    renderer.SetStaticBatchRoot(root.QueryComponent<Transform>());
    renderer.GetWorldMatrix(world);
    EXPECT_FLOAT_EQ(world.Get(1, 3), 7.0f);

    const int32_t hiddenID = hidden->GetInstanceID();
    DestroyHiddenRendererTransform();
    EXPECT_EQ(Object::LookupInstanceID(hiddenID), nullptr);
    EXPECT_EQ(GetHiddenRendererTransform(), nullptr);
}
} // namespace renderer_tests
