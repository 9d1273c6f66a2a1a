#pragma once
// Intermediate renderers: renderer records that live for one frame and draw
// a mesh with a material without a renderer component. The culling scene
// holds a list drawn by every camera and each camera one of its own; the
// lists are cleared after the frame or after the camera's render. Records
// come from the pool "IntermediateRenderer". No scripting call creates them
// yet. Main thread only.

#include "Runtime/Camera/BaseRenderer.h"

#include <cstddef>
#include <vector>

class IntermediateRenderer;

// What an intermediate renderer needs of the mesh it draws; the mesh library
// implements it. A mesh that is destroyed or changed tells its users.
class IntermediateRendererMesh
{
public:
    virtual ~IntermediateRendererMesh() = default;
    virtual AABB GetIntermediateBounds() = 0;
    virtual void DrawIntermediateSubset(int32_t subsetIndex, const ChannelAssigns& channels) = 0;
    virtual void AddIntermediateUser(IntermediateRenderer& user) = 0;
    virtual void RemoveIntermediateUser(IntermediateRenderer& user) = 0;
};

class IntermediateRenderer final : public BaseRenderer
{
public:
    // From the pool; the list that takes it destroys it.
    static IntermediateRenderer* Create(const Matrix4x4f& matrix, IntermediateRendererMesh* mesh,
                                        PPtr<Velto::Material> material, int32_t layer, int32_t subsetIndex);
    static void Destroy(IntermediateRenderer* renderer);

    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override;
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override;
    void GetWorldMatrix(Matrix4x4f& matrix) const override { matrix = m_Matrix; }
    void GetWorldAABB(AABB& box) const override { box = m_SceneNode.worldAABB; }
    void GetLocalAABB(AABB& box) const override { box = m_LocalAABB; }
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override;
    int32_t GetLayer() const override { return m_SceneNode.layer; }
    int32_t GetMaterialCount() const override { return 1; }
    PPtr<Velto::Material> GetMaterial(int32_t) const override { return m_Material; }
    int32_t GetSubsetIndex(int32_t) const override { return m_SubsetIndex; }

    // The mesh is going: the record stays and draws nothing.
    void OnMeshDeleted() { m_Mesh = nullptr; }
    // Bounds and matrix were fixed when the record was made.
    void OnMeshChanged() {}
    IntermediateRendererMesh* GetMesh() const { return m_Mesh; }

private:
    IntermediateRenderer(const Matrix4x4f& matrix, IntermediateRendererMesh* mesh, PPtr<Velto::Material> material,
                         int32_t layer, int32_t subsetIndex);
    ~IntermediateRenderer() override;

    Matrix4x4f m_Matrix;
    AABB m_LocalAABB;
    IntermediateRendererMesh* m_Mesh;
    PPtr<Velto::Material> m_Material;
    int32_t m_SubsetIndex;
    VisibleNode m_VisibleNode;
};

class IntermediateRendererList
{
public:
    IntermediateRendererList() = default;
    IntermediateRendererList(const IntermediateRendererList&) = delete;
    IntermediateRendererList& operator=(const IntermediateRendererList&) = delete;
    ~IntermediateRendererList() { Clear(0); }

    // Takes ownership.
    void Add(IntermediateRenderer* renderer) { m_Renderers.push_back(renderer); }
    // Destroys every record from `first` on and truncates the list there.
    void Clear(size_t first);
    size_t Size() const { return m_Renderers.size(); }
    IntermediateRenderer* operator[](size_t index) const { return m_Renderers[index]; }

private:
    std::vector<IntermediateRenderer*> m_Renderers;
};

// Records alive in the pool (tests).
size_t GetIntermediateRendererCount();
