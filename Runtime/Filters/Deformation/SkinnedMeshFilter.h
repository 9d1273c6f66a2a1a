#pragma once
// SkinnedMeshRenderer: draws a mesh deformed on the CPU by a list of bone
// transforms, from a vertex buffer of its own. Renderers that need it (seen
// by a camera, skinned while off screen, or with stale bounds) are on one
// skin list and are skinned once per frame as one group of jobs; a draw with
// channels not skinned yet, or a bounds query while they are stale, skins at
// once on the calling thread. Everything but the deformation itself
// (SkinMesh, on the job scheduler's workers) runs on the main thread.

#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Mesh;
class Transform;
class VBO;

class SkinnedMeshRenderer final : public Renderer
{
    VELTO_DECLARE_CLASS(SkinnedMeshRenderer, Renderer)
    VELTO_DECLARE_TRANSFER(SkinnedMeshRenderer)
public:
    SkinnedMeshRenderer(BaseAllocator* allocator, int32_t mode);
    // Gives the vertex buffer back to the device and leaves both lists.
    ~SkinnedMeshRenderer() override;

    // Message handlers of the class; CleanupClass frees the record array.
    static void InitializeClass();
    static void CleanupClass();

    void AfterLoad(int32_t mode) override;
    // Settings and bounds to their defaults; the stale-bounds flag stays.
    void ResetToDefaults() override;
    void Deactivate(int32_t operation) override;

    // ---- BaseRenderer
    void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
    // m_AABB, skinned first (positions and uv0) when stale.
    void GetLocalAABB(AABB& box) const override;
    // Flag 4: the world matrix without scale (the skin matrices carry it);
    // flag 8: m_AABB as stored.
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override;
    // Skin-list membership by m_Enabled first, then the Renderer's update.
    void UpdateRenderer() override;

    // ---- Mesh and bones
    Mesh* GetSharedMesh() const;
    void SetSharedMesh(Mesh* mesh);
    // Stores the reference without resolving it (loaders, tools).
    void SetSharedMeshReference(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    const std::vector<PPtr<Transform>>& GetBones() const { return m_Bones; }
    // Takes effect at the next skinning.
    void SetBones(const std::vector<PPtr<Transform>>& bones)
    {
        m_Bones = bones;
        m_BoneTransformsValid = false;
    }
    // Resolves m_Mesh; a new mesh moves the user node and marks the layout
    // dirty. A renderer not read from a file asks for its bounds at once, so
    // one set up by a script has them before its first frame.
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }

    // ---- Settings
    // m_Quality when it is 1, 2 or 4; else (0, or anything a file holds)
    // the current quality level's blend weights.
    int GetBonesPerVertex() const;
    int32_t GetQuality() const { return m_Quality; }
    void SetQuality(int32_t quality) { m_Quality = quality; }
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetUpdateWhenOffscreen(bool value) { m_UpdateWhenOffscreen = value; }
    const AABB& GetStoredAABB() const { return m_AABB; }
    void SetStoredAABB(const AABB& box) { m_AABB = box; }
    bool IsAABBDirty() const { return m_DirtyAABB; }
    void SetAABBDirty(bool dirty) { m_DirtyAABB = dirty; }

    // ---- Skinning
    // In the skin list exactly when active, enabled and one of: skinned off
    // screen, visible, stale bounds. Joins at the end; otherwise untouched.
    void UpdateSkinListMembership(bool active);
    bool IsInSkinList() const { return m_SkinNode.IsInList(); }
    // Builds one job for `requested` channels (plus those held already);
    // false when there is nothing to skin (no mesh, no skin, no bones, bad
    // bind poses or bone indices, the stream cannot be mapped).
    bool PrepareSkin(uint32_t requested, SkinMeshInfo& info);
    // Uploads the stream and brings the root-space box into local space.
    void ApplySkinResult(SkinMeshInfo& info);
    static void FreeSkinInfo(SkinMeshInfo& info);
    // Prepare, skin and apply on the calling thread.
    void SkinNow(uint32_t channels);

    // The player loop's step: every renderer in the skin list as one job
    // group, then the results in record order. Both halves do nothing when
    // called from the physics step.
    static void UpdateAllSkinnedMeshes();
    static void QueueSkinJobs(bool fromPhysics);
    static void FinishPendingSkinning(bool fromPhysics);

    // ---- Run-time state (tests, tools)
    VBO* GetVBO() const { return m_VBO; }
    uint32_t GetCurrentChannels() const { return m_CurrentChannels; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }
    bool IsVisible() const { return m_Visible; }
    bool IsSkinDue() const { return m_SkinDue; }
    int GetSourceStride() const { return m_SourceStride; }
    size_t GetSourceCapacity() const { return m_SourceCapacity; }
    // The renderers in the skin list, in list order.
    static std::vector<SkinnedMeshRenderer*> GetSkinList();

private:
    void BecameVisible();
    void BecameInvisible();
    void DidDeleteMesh();
    void DidModifyMesh();
    // Step 2 of PrepareSkin: refill the buffer and the source copy when the
    // channel set grew, the mesh changed or the buffer was lost.
    void RefreshLayout(uint32_t combined);
    // Step 3 of PrepareSkin: m_BoneTransforms holds each bone's transform
    // (null for a missing one).
    void ResolveBones();

    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    PPtr<Mesh> m_Mesh;
    std::vector<PPtr<Transform>> m_Bones;
    // m_Bones resolved. Kept from frame to frame while every bone was found,
    // m_Bones is unchanged and no object at all has been destroyed since
    // (Object::GetDestroyedObjectCount), so a frame looks no bone up again.
    std::vector<Transform*> m_BoneTransforms;
    uint64_t m_BoneTransformsStamp = 0;
    bool m_BoneTransformsValid = false;
    AABB m_AABB = AABB::zero;
    bool m_DirtyAABB = true;

    Mesh* m_CachedMesh = nullptr;
    ListNode<Object> m_MeshNode;
    ListNode<SkinnedMeshRenderer> m_SkinNode;
    bool m_Visible = false;
    VBO* m_VBO = nullptr;
    // The mesh's vertices interleaved in skinning layout; grows, never shrinks.
    uint8_t* m_SourceCopy = nullptr;
    size_t m_SourceCapacity = 0;
    int m_SourceStride = 0;
    uint32_t m_CurrentChannels = 0;
    uint32_t m_MissingChannels = 0;
    bool m_LayoutDirty = false;
    bool m_SkinDue = false;
};
