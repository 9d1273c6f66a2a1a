// The transform edits of the renderer tests, in a unit without the mesh's
// header.
#include "Runtime/Graphics/Transform.h"
#include "Tests/Filters/RendererTestSupport.h"

namespace renderer_tests
{
namespace
{
Transform& TransformOf(Velto::GameObject& gameObject)
{
    Transform* transform = gameObject.QueryComponent<Transform>();
    EXPECT_NE(transform, nullptr);
    return *transform;
}
} // namespace

void SetLocalScale(Velto::GameObject& gameObject, const Vector3f& scale)
{
    TransformOf(gameObject).SetLocalScale(scale);
}

void SetLocalPosition(Velto::GameObject& gameObject, const Vector3f& position)
{
    TransformOf(gameObject).SetLocalPosition(position);
}

void SetParent(Velto::GameObject& child, Velto::GameObject& parent)
{
    TransformOf(child).SetParent(&TransformOf(parent), kLocalValuesStay);
}

Matrix4x4f LocalToWorld(Velto::GameObject& gameObject)
{
    return TransformOf(gameObject).GetLocalToWorldMatrix();
}
} // namespace renderer_tests
