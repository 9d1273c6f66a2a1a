#pragma once
// MeshRenderer: draws the mesh its MeshFilter names with the materials of its
// Renderer part. It keeps the resolved mesh and is on the mesh's user list to
// hear of edits and of its destruction. A transform with non-uniform scale is
// drawn through a private pre-scaled copy of the mesh (the world matrix the
// render loops use carries no non-uniform scale), made once and reused while
// the scale and the mesh stay the same.
//
// It is also the batch renderer's batchable kind: the render loops reach
// that side from a BaseRenderer by a cross-cast, and RenderMultiple draws a
// queued run with as few draws as it can (static batches through one index
// list, small meshes merged into the dynamic buffer). Main thread only.

#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

class Mesh;

class MeshRenderer : public Renderer, public BatchableRenderer
{
    VELTO_DECLARE_CLASS(MeshRenderer, Renderer)
    VELTO_DECLARE_TRANSFER(MeshRenderer)
public:
    MeshRenderer(BaseAllocator* allocator, int32_t mode);
    // Destroys the scaled copy and leaves the mesh's user list.
    ~MeshRenderer() override;

    // Message handlers of the class; RenderMultiple as the batch renderer's
    // multi-draw.
    static void InitializeClass();
    static void CleanupClass();

    void AfterLoad(int32_t mode) override;

    // ---- BaseRenderer
    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
    bool ApplyCustomProperties(int32_t /*materialIndex*/) override { return false; }
    void GetLocalAABB(AABB& box) const override;
    int32_t GetStaticBatchIndex() const override;

    // ---- BatchableRenderer
    int GetRendererType() const override { return kRendererTypeMesh; }
    void DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels) override { Render(subMeshIndex, channels); }

    // ---- Mesh
    PPtr<Mesh> GetSharedMesh() const { return m_MeshReference; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    // Resolves the reference; a new mesh makes the scaled copy stale and
    // moves the user node to the new mesh's list.
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The mesh to draw: the shared one, or the scaled copy under non-uniform
    // scale (made or refreshed here). Null without a mesh.
    Mesh* GetMeshForRendering();
    // The private copy, null when there is none (tests).
    Mesh* GetScaledMesh() const;

    // The batch renderer's multi-draw for a run of mesh renderers sharing one
    // pass.
    static void RenderMultiple(const BatchInstance* instances, size_t count, const ChannelAssigns& channels);

private:
    void TransformChangedWithScale(int32_t mask);
    void DidModifyMeshBounds();
    void DidDeleteMesh();
    void DidModifyMesh();
    void DestroyScaledMesh();

    struct ScaledMesh
    {
        Matrix4x4f scale;
        int32_t meshID = 0;
    };

    ListNode<Object> m_MeshNode;
    Mesh* m_CachedMesh = nullptr;
    PPtr<Mesh> m_MeshReference;
    ScaledMesh* m_ScaledMesh = nullptr;
    bool m_ScaleDirty = true;
    bool m_MeshChanged = false;
};
