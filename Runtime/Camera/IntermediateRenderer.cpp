/*
 * Makes, draws and destroys short-lived renderer records held in a shared memory pool. Create
 * builds a record in a pool block; the constructor fixes its matrix, bounds and visible node and
 * registers it as a user of its mesh. From then on the mesh pointer is either live or cleared
 * through OnMeshDeleted, so drawing and destruction both test it. IntermediateRendererList owns
 * the records added to it and gives them back through Destroy, which keeps the live count in step
 * with the pool.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <cmath>
#include <new>

namespace
{
// One run of the pool holds 65536 bytes of records.
MemoryPool gPool(true, "IntermediateRenderer", sizeof(IntermediateRenderer), 65536u);
size_t gLiveCount = 0;

// The rotation of a matrix without shear, its columns' scale removed.
Quaternionf RotationOf(const Matrix4x4f& m)
{
    float c[3][3];
    for (int column = 0; column < 3; ++column)
    {
        // Dividing a column by its length removes the scale. A column of length zero is replaced
        // by the matching identity axis, which avoids a division by zero.
        const Vector3f axis(m.Get(0, column), m.Get(1, column), m.Get(2, column));
        const float length = Magnitude(axis);
        for (int row = 0; row < 3; ++row)
            c[row][column] = length > 0.0f ? axis[row] / length : (row == column ? 1.0f : 0.0f);
    }
    // The trace is positive when w is large enough to divide by. Identity gives trace 3, s = 4 and
    // w = 1. Otherwise the largest diagonal element picks the component to divide by: a half turn
    // about x has diagonal (1, -1, -1), so s = 4 and x = 1.
    const float trace = c[0][0] + c[1][1] + c[2][2];
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        return Quaternionf((c[2][1] - c[1][2]) / s, (c[0][2] - c[2][0]) / s, (c[1][0] - c[0][1]) / s, 0.25f * s);
    }
    if (c[0][0] > c[1][1] && c[0][0] > c[2][2])
    {
        const float s = std::sqrt(1.0f + c[0][0] - c[1][1] - c[2][2]) * 2.0f;
        return Quaternionf(0.25f * s, (c[0][1] + c[1][0]) / s, (c[0][2] + c[2][0]) / s, (c[2][1] - c[1][2]) / s);
    }
    if (c[1][1] > c[2][2])
    {
        const float s = std::sqrt(1.0f + c[1][1] - c[0][0] - c[2][2]) * 2.0f;
        return Quaternionf((c[0][1] + c[1][0]) / s, 0.25f * s, (c[1][2] + c[2][1]) / s, (c[0][2] - c[2][0]) / s);
    }
    const float s = std::sqrt(1.0f + c[2][2] - c[0][0] - c[1][1]) * 2.0f;
    return Quaternionf((c[0][2] + c[2][0]) / s, (c[1][2] + c[2][1]) / s, 0.25f * s, (c[1][0] - c[0][1]) / s);
}
} // namespace

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, IntermediateRendererMesh* mesh,
                                           PPtr<Velto::Material> material, int32_t layer, int32_t subsetIndex)
    : BaseRenderer(0), m_Matrix(matrix), m_LocalAABB(mesh ? mesh->GetIntermediateBounds() : AABB::zero), m_Mesh(mesh),
      m_Material(material), m_SubsetIndex(subsetIndex)
{
    m_SceneNode.layer = layer;
    TransformAABBByMatrix(m_LocalAABB, m_Matrix, m_SceneNode.worldAABB);
    // Ready before any cull: the culler only lists it.
    m_VisibleNode.worldMatrix = m_Matrix;
    m_VisibleNode.localAABB = m_LocalAABB;
    m_VisibleNode.node = &m_SceneNode;
    m_SceneNode.visibleNode = &m_VisibleNode;
    if (m_Mesh)
        m_Mesh->AddIntermediateUser(*this);
}

IntermediateRenderer::~IntermediateRenderer()
{
    // OnMeshDeleted has cleared the pointer if the mesh went first, so a dead mesh is not called
    // here.
    if (m_Mesh)
        m_Mesh->RemoveIntermediateUser(*this);
    // The embedded record is not the scene's to release.
    m_SceneNode.visibleNode = nullptr;
}

IntermediateRenderer* IntermediateRenderer::Create(const Matrix4x4f& matrix, IntermediateRendererMesh* mesh,
                                                   PPtr<Velto::Material> material, int32_t layer, int32_t subsetIndex)
{
    void* memory = gPool.AllocateBlock();
    ++gLiveCount;
    return new (memory) IntermediateRenderer(matrix, mesh, material, layer, subsetIndex);
}

void IntermediateRenderer::Destroy(IntermediateRenderer* renderer)
{
    if (!renderer)
        return;
    // The block belongs to the pool, so the destructor is run by hand, mirroring the placement new
    // in Create, before the memory goes back.
    renderer->~IntermediateRenderer();
    gPool.Deallocate(renderer);
    --gLiveCount;
}

void IntermediateRenderer::Render(int32_t subsetIndex, const ChannelAssigns& channels)
{
    if (m_Mesh)
        m_Mesh->DrawIntermediateSubset(subsetIndex, channels);
}

void IntermediateRenderer::GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    position = m_Matrix.GetPosition();
    rotation = RotationOf(m_Matrix);
}

void IntermediateRenderer::GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const
{
    matrix = m_Matrix;
    inverse.SetTRInverse(m_Matrix.GetPosition(), RotationOf(m_Matrix));
}

void IntermediateRenderer::UpdateVisibleNode(VisibleNode& node, uint32_t flags)
{
    node.wantsWillRenderObject = 0;
    if (flags & kVisibleNodeTransformDirty)
        node.worldMatrix = m_Matrix;
    if (flags & kVisibleNodeBoundsDirty)
        node.localAABB = m_LocalAABB;
}

void IntermediateRendererList::Clear(size_t first)
{
    // Without this return, a `first` beyond the end would make resize grow the list with null
    // entries. With 5 records, Clear(3) destroys indices 3 and 4 and keeps three.
    if (first >= m_Renderers.size())
        return;
    for (size_t i = first; i < m_Renderers.size(); ++i)
        IntermediateRenderer::Destroy(m_Renderers[i]);
    m_Renderers.resize(first);
}

size_t GetIntermediateRendererCount()
{
    return gLiveCount;
}
