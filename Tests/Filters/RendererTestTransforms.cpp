// The transform edits of the renderer tests, in a unit without the mesh's
// header.
#include "Runtime/Graphics/Transform.h"
#include "Tests/Filters/RendererTestSupport.h"

namespace renderer_tests
{
namespace
{
// Every helper below goes through this lookup, so each game object passed in must already hold a
// Transform.
Transform& TransformRef(Velto::GameObject& gameObject)
{
    Transform* transform = gameObject.QueryComponent<Transform>();
    EXPECT_NE(transform, nullptr);
    return *transform;
}
} // namespace

void SetLocalScale(Velto::GameObject& gameObject, const Vector3f& scale)
{
    TransformRef(gameObject).SetLocalScale(scale);
}

// For a renderer in the scene, the tests expect its node's world box to follow at once, with no
// pending pass.
void SetLocalPosition(Velto::GameObject& gameObject, const Vector3f& position)
{
    TransformRef(gameObject).SetLocalPosition(position);
}

void SetParent(Velto::GameObject& child, Velto::GameObject& parent)
{
    TransformRef(child).SetParent(&TransformRef(parent), kLocalValuesStay);
}

// Returned by value, so a matrix taken earlier does not follow later edits.
Matrix4x4f LocalToWorld(Velto::GameObject& gameObject)
{
    return TransformRef(gameObject).GetLocalToWorldMatrix();
}
} // namespace renderer_tests
