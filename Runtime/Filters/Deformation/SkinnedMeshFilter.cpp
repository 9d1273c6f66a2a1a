#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(SkinnedMeshRenderer, nullptr, &SkinnedMeshRenderer::InitializeClass,
                                     &SkinnedMeshRenderer::CleanupClass)
VELTO_IMPLEMENT_TRANSFER(SkinnedMeshRenderer)

namespace
{
constexpr TransferMetaFlags kTunedSettingFlag = 0x800;
// The renderer type the culling scene and render loops see.
constexpr uint8_t kSkinnedMeshRendererType = 2;
// Channels a bounds query skins: positions and uv0.
constexpr uint32_t kBoundsChannels = (1u << kVertexChannelVertex) | (1u << kVertexChannelTexCoord0);
constexpr uint32_t kNormalBit = 1u << kVertexChannelNormal;
constexpr uint32_t kTangentBit = 1u << kVertexChannelTangent;
constexpr int kPositionSize = 12;
constexpr int kNormalSize = 12;
constexpr int kTangentSize = 16;
// Records reserved at the start of every frame.
constexpr size_t kReservedRecords = 8;

const char* const kNoSkinMessage = "SkinnedMeshRenderer requires a mesh with skinning information.";
const char* const kBindPoseMessage = "Number of bind poses doesn't match number of bones in skinned mesh.";

List<SkinnedMeshRenderer> gSkinList;
// Reused every frame; only the records that count are kept after preparing.
std::vector<SkinMeshInfo> gSkinRecords;

void* SkinJob(void* userData)
{
    SkinMesh(*static_cast<SkinMeshInfo*>(userData));
    return nullptr;
}

bool IsRoutineBonesPerVertex(int bones)
{
    return bones == 1 || bones == 2 || bones == 4;
}
} // namespace

template <class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Quality, "m_Quality", kTunedSettingFlag);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kTunedSettingFlag);
    transfer.Align();
    TRANSFER(m_Mesh);
    transfer.Transfer(m_Bones, "m_Bones", kHideInEditorFlag);
    // Reading and remapping rewrite the references.
    m_BoneTransformsValid = false;
    transfer.Transfer(m_AABB, "m_AABB", kHideInEditorFlag);
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", kHideInEditorFlag);
}

void SkinnedMeshRenderer::InitializeClass()
{
    RegisterMessageHandler<SkinnedMeshRenderer, &SkinnedMeshRenderer::BecameVisible>(kOnBecameVisible);
    RegisterMessageHandler<SkinnedMeshRenderer, &SkinnedMeshRenderer::BecameInvisible>(kOnBecameInvisible);
    RegisterMessageHandler<SkinnedMeshRenderer, &SkinnedMeshRenderer::DidDeleteMesh>(kOnDidModifyMeshDelete);
    RegisterMessageHandler<SkinnedMeshRenderer, &SkinnedMeshRenderer::DidModifyMesh>(kOnDidModifyMesh);
}

void SkinnedMeshRenderer::CleanupClass()
{
    std::vector<SkinMeshInfo>().swap(gSkinRecords);
}

SkinnedMeshRenderer::SkinnedMeshRenderer(BaseAllocator* allocator, int32_t mode)
    : Renderer(kSkinnedMeshRendererType, allocator, mode), m_MeshNode(this), m_SkinNode(this)
{
    // Objects made without a device (tools) skin bounds only.
    if (IsGfxDevice())
    {
        m_VBO = GetGfxDevice().CreateVBO();
        if (m_VBO)
            m_VBO->SetMode(kVBODynamic);
    }
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    if (m_VBO)
    {
        if (IsGfxDevice())
            GetGfxDevice().DeleteVBO(m_VBO);
        else
            delete m_VBO;
        m_VBO = nullptr;
    }
    delete[] m_SourceCopy;
    m_SourceCopy = nullptr;
    m_MeshNode.RemoveFromList();
    m_SkinNode.RemoveFromList();
}

void SkinnedMeshRenderer::AfterLoad(int32_t mode)
{
    Renderer::AfterLoad(mode);
    UpdateCachedMesh();
    UpdateSkinListMembership(IsActive());
}

void SkinnedMeshRenderer::ResetToDefaults()
{
    Renderer::ResetToDefaults();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB::zero;
}

void SkinnedMeshRenderer::Deactivate(int32_t operation)
{
    Renderer::Deactivate(operation);
    UpdateSkinListMembership(false);
}

void SkinnedMeshRenderer::UpdateRenderer()
{
    UpdateSkinListMembership(GetEnabled());
    Renderer::UpdateRenderer();
}

// ---- Mesh

Mesh* SkinnedMeshRenderer::GetSharedMesh() const
{
    return m_Mesh.Get();
}

void SkinnedMeshRenderer::SetSharedMesh(Mesh* mesh)
{
    m_Mesh = PPtr<Mesh>(mesh);
    UpdateCachedMesh();
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        m_LayoutDirty = true;
        m_MeshNode.RemoveFromList();
        if (mesh)
            mesh->GetObjectUsers().PushBack(m_MeshNode);
    }
    if (!IsPersistent())
    {
        AABB box;
        GetLocalAABB(box);
    }
}

// ---- Settings

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    // A value no routine exists for (only files can hold one) counts as 0.
    if (IsRoutineBonesPerVertex(m_Quality))
        return m_Quality;
    const QualitySettings* settings = GetQualitySettingsIfLoaded();
    const int weights = settings ? settings->GetCurrent().blendWeights : QualitySetting().blendWeights;
    return IsRoutineBonesPerVertex(weights) ? weights : 1;
}

// ---- Messages

void SkinnedMeshRenderer::BecameVisible()
{
    m_Visible = true;
    if (m_UpdateWhenOffscreen)
        return;
    UpdateSkinListMembership(IsActive());
    m_SkinDue = true;
}

void SkinnedMeshRenderer::BecameInvisible()
{
    m_Visible = false;
    if (!m_UpdateWhenOffscreen)
        UpdateSkinListMembership(IsActive());
}

void SkinnedMeshRenderer::DidDeleteMesh()
{
    m_CachedMesh = nullptr;
    m_MeshNode.RemoveFromList();
}

void SkinnedMeshRenderer::DidModifyMesh()
{
    m_LayoutDirty = true;
}

// ---- Skin list

void SkinnedMeshRenderer::UpdateSkinListMembership(bool active)
{
    const bool belongs = active && GetEnabled() && (m_UpdateWhenOffscreen || m_Visible || m_DirtyAABB);
    if (belongs == m_SkinNode.IsInList())
        return;
    if (belongs)
        gSkinList.PushBack(m_SkinNode);
    else
        m_SkinNode.RemoveFromList();
}

std::vector<SkinnedMeshRenderer*> SkinnedMeshRenderer::GetSkinList()
{
    std::vector<SkinnedMeshRenderer*> out;
    for (ListNode<SkinnedMeshRenderer>* node = gSkinList.begin(); node != gSkinList.end(); node = node->GetNext())
        out.push_back(node->GetData());
    return out;
}

// ---- Skinning

void SkinnedMeshRenderer::RefreshLayout(uint32_t combined)
{
    m_LayoutDirty = false;
    m_CurrentChannels = combined;
    VertexBufferData data;
    m_MissingChannels = m_CachedMesh->FillVertexBufferData(combined, data);
    m_VBO->UpdateVertexData(data);
    m_VBO->UpdateIndexData(data);
    const size_t size = GetInterleavedVertexDataSize(data);
    if (size > m_SourceCapacity)
    {
        delete[] m_SourceCopy;
        m_SourceCopy = new uint8_t[size];
        m_SourceCapacity = size;
    }
    m_SourceStride = InterleaveVertexChannels(data, m_SourceCopy);
}

void SkinnedMeshRenderer::ResolveBones()
{
    // Read before resolving: an object destroyed meanwhile makes the next
    // frame look the bones up again.
    const uint64_t destroyed = Object::GetDestroyedObjectCount();
    if (m_BoneTransformsValid && m_BoneTransformsStamp == destroyed)
        return;
    m_BoneTransforms.resize(m_Bones.size());
    bool all = true;
    for (size_t b = 0; b < m_Bones.size(); ++b)
    {
        m_BoneTransforms[b] = m_Bones[b].Get();
        all = all && m_BoneTransforms[b] != nullptr;
    }
    // A missing bone may be loaded or made later under its identifier.
    m_BoneTransformsValid = all;
    m_BoneTransformsStamp = destroyed;
}

bool SkinnedMeshRenderer::PrepareSkin(uint32_t requested, SkinMeshInfo& info)
{
    // 1. Something to skin.
    m_SkinDue = false;
    Mesh* mesh = m_CachedMesh;
    if (!mesh || mesh->GetSkin().empty())
    {
        m_AABB = AABB::zero;
        return false;
    }

    // 2. The buffer and the source copy follow the channels asked for.
    // Without a buffer (no device) only bounds can be skinned.
    const uint32_t combined = m_VBO ? requested | m_CurrentChannels : 0;
    if (combined != 0 && (m_LayoutDirty || combined != m_CurrentChannels || m_VBO->IsVertexBufferLost()))
        RefreshLayout(combined);

    // 3. Bone matrices; a bone that is gone contributes the identity. A
    // transform that did not change since its last matrix was asked for
    // gives its cached one.
    const int32_t boneCount = int32_t(m_Bones.size());
    ResolveBones();
    auto* bones = new Matrix4x4f[size_t(boneCount)];
    bool anyBone = false;
    for (int32_t b = 0; b < boneCount; ++b)
    {
        if (const Transform* bone = m_BoneTransforms[size_t(b)])
        {
            bones[b] = bone->GetLocalToWorldMatrix();
            anyBone = true;
        }
        else
            bones[b] = Matrix4x4f::identity;
    }
    auto fail = [&]() {
        delete[] bones;
        m_AABB = AABB::zero;
        return false;
    };
    if (!anyBone)
        return fail();

    // 4. The record's matrices.
    info = SkinMeshInfo();
    info.bonesPerVertex = GetBonesPerVertex();
    if (const Transform* transform = GetTransform())
        transform->GetWorldToLocalMatrixNoScale(info.rootMatrix);
    info.boneMatrices = bones;
    info.boneCount = boneCount;
    const std::vector<Matrix4x4f>& bindPoses = mesh->GetBindPoses();
    info.bindPoses = bindPoses.empty() ? nullptr : bindPoses.data();

    // 5. Every bone index must name a bone: the kernels read whatever matrix
    // an index points at.
    if (int32_t(bindPoses.size()) != boneCount || mesh->GetMaxBoneIndex() >= boneCount || mesh->GetMinBoneIndex() < 0)
    {
        ErrorStringObject(kBindPoseMessage, GetInstanceID());
        return fail();
    }

    // 6. Destination: the mapped stream, or positions into a scratch array
    // when only bounds are wanted.
    const uint32_t skinned = m_CurrentChannels & ~m_MissingChannels;
    info.vertexCount = mesh->GetVertexCount();
    if (skinned != 0)
    {
        VertexBufferData streams;
        if (!m_VBO->MapVertexStream(streams) || !streams.channels[kVertexChannelVertex])
        {
            if (m_VBO->IsMapped())
                m_VBO->UnmapVertexStream();
            return fail();
        }
        info.destination = streams.channels[kVertexChannelVertex];
        info.destinationIsVBOStream = true;
        info.source = m_SourceCopy;
        info.sourceStride = m_SourceStride;
        info.destinationStride = m_SourceStride;

        // 7. Layout: the copied block is exactly the colour and UV channels.
        int total = 0;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if (channel == kVertexChannelNormal)
                info.normalOffset = total;
            if (channel == kVertexChannelTangent)
                info.tangentOffset = total;
            if (skinned & (1u << channel))
                total += GetVertexChannelSize(channel);
        }
        info.hasNormals = (skinned & kNormalBit) != 0;
        info.hasTangents = (skinned & kTangentBit) != 0;
        info.copyOffset = info.normalOffset;
        info.copySize = total - info.normalOffset;
        if (info.hasNormals)
        {
            info.copyOffset += kNormalSize;
            info.copySize -= kNormalSize;
        }
        if (info.hasTangents)
            info.copySize -= kTangentSize;
    }
    else
    {
        info.source = mesh->GetVertices().data();
        info.sourceStride = kPositionSize;
        info.destination = new float[size_t(info.vertexCount) * 3];
        info.destinationStride = kPositionSize;
    }

    // 8. Influences for the bones per vertex.
    info.influences = mesh->GetBoneInfluences(info.bonesPerVertex);

    // 9. Bounds, and the renderer may leave the list once they are fresh.
    if (m_DirtyAABB || m_UpdateWhenOffscreen)
    {
        info.boundsOut = &m_AABB;
        m_DirtyAABB = false;
        UpdateSkinListMembership(IsActive());
    }

    // 10.
    info.renderer = this;
    return true;
}

void SkinnedMeshRenderer::ApplySkinResult(SkinMeshInfo& info)
{
    if (info.destinationIsVBOStream && m_VBO && m_VBO->IsMapped())
        m_VBO->UnmapVertexStream();
    if (!info.boundsOut)
        return;
    // The box is in the space of the transform without scale; the renderer's
    // own local space has the scale.
    if (const Transform* transform = GetTransform())
    {
        Matrix4x4f full;
        transform->UpdateWorldMatrixCache(full);
        Matrix4x4f inverse;
        full.InvertFull(inverse);
        Matrix4x4f noScale;
        transform->GetLocalToWorldMatrixNoScale(noScale);
        Matrix4x4f rootToLocal;
        MultiplyMatrices4x4_NEON(inverse.GetPtr(), noScale.GetPtr(), rootToLocal.GetPtr());
        const AABB root = m_AABB;
        TransformAABBByMatrix(root, rootToLocal, m_AABB);
    }
    BoundsChanged();
}

void SkinnedMeshRenderer::FreeSkinInfo(SkinMeshInfo& info)
{
    delete[] info.boneMatrices;
    info.boneMatrices = nullptr;
    if (!info.destinationIsVBOStream)
        delete[] static_cast<float*>(info.destination);
    info.destination = nullptr;
}

void SkinnedMeshRenderer::SkinNow(uint32_t channels)
{
    SkinMeshInfo info;
    if (!PrepareSkin(channels, info))
        return;
    SkinMesh(info);
    ApplySkinResult(info);
    FreeSkinInfo(info);
}

void SkinnedMeshRenderer::QueueSkinJobs(bool fromPhysics)
{
    if (fromPhysics)
        return;
    gSkinRecords.clear();
    gSkinRecords.reserve(kReservedRecords);
    size_t count = 0;
    // The next link is read first: a renderer can leave the list while it is
    // prepared (fresh bounds).
    for (ListNode<SkinnedMeshRenderer>* node = gSkinList.begin(); node != gSkinList.end();)
    {
        ListNode<SkinnedMeshRenderer>* next = node->GetNext();
        SkinnedMeshRenderer& renderer = *node->GetData();
        if (count == gSkinRecords.size())
            gSkinRecords.emplace_back();
        if (renderer.PrepareSkin(renderer.m_CurrentChannels, gSkinRecords[count]))
            ++count;
        node = next;
    }
    gSkinRecords.resize(count);
    if (count == 0)
        return;

    // One group for the frame. A job the scheduler cannot take (no
    // scheduler, no free group, a full queue) runs here instead, so every
    // record is skinned before it is applied.
    // The calling thread skins the last record itself rather than wake a
    // worker and wait for it: it would only wait (or take a job) otherwise,
    // and a frame with one skinned renderer then wakes no thread at all.
    JobScheduler* scheduler = GetJobScheduler();
    const JobScheduler::JobGroupID group = scheduler ? scheduler->BeginGroup() : JobScheduler::kInvalidJobGroup;
    for (size_t i = 0; i + 1 < count; ++i)
    {
        SkinMeshInfo& info = gSkinRecords[i];
        if (group == JobScheduler::kInvalidJobGroup || !scheduler->SubmitJobOrRun(group, &SkinJob, &info, nullptr))
            SkinMesh(info);
    }
    SkinMesh(gSkinRecords[count - 1]);
    if (group != JobScheduler::kInvalidJobGroup)
        scheduler->WaitForGroup(group);
}

void SkinnedMeshRenderer::FinishPendingSkinning(bool fromPhysics)
{
    if (fromPhysics)
        return;
    for (SkinMeshInfo& info : gSkinRecords)
    {
        info.renderer->ApplySkinResult(info);
        FreeSkinInfo(info);
    }
    // Applied once: a second call before the next queue finds nothing.
    gSkinRecords.clear();
}

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes()
{
    QueueSkinJobs(false);
    FinishPendingSkinning(false);
}

// ---- Drawing and bounds

void SkinnedMeshRenderer::Render(int32_t subsetIndex, const ChannelAssigns& channels)
{
    Mesh* mesh = m_CachedMesh;
    if (!mesh)
        return;
    if (mesh->GetSkin().empty())
    {
        ErrorString(kNoSkinMessage);
        return;
    }
    const uint32_t requested = channels.GetSourceMap();
    if ((requested & ~m_CurrentChannels) != 0 || m_SkinDue || m_LayoutDirty)
        SkinNow(requested);
    if (!m_VBO || m_CurrentChannels == 0)
        return;
    DrawVBOSubMesh(*m_VBO, *mesh, channels, subsetIndex, requested & m_MissingChannels);
}

void SkinnedMeshRenderer::GetLocalAABB(AABB& box) const
{
    if (m_DirtyAABB)
    {
        const uint32_t channels =
            m_CachedMesh ? m_CachedMesh->GetAvailableChannels() & kBoundsChannels : kBoundsChannels;
        // Bounds are state the query brings up to date.
        const_cast<SkinnedMeshRenderer*>(this)->SkinNow(channels);
    }
    box = m_AABB;
}

void SkinnedMeshRenderer::UpdateVisibleNode(VisibleNode& node, uint32_t flags)
{
    Renderer::UpdateVisibleNode(node, 0);
    if (flags & kVisibleNodeTransformDirty)
    {
        int32_t kind = kNoScaleTransform;
        if (const Transform* transform = GetTransform())
            kind = transform->GetWorldTRMatrixAndScaleKind(node.worldMatrix);
        else
            node.worldMatrix = Matrix4x4f::identity;
        // Blended bones scale normals: the device normalises them.
        int32_t type = kind & kOddNegativeScaleTransform;
        if (GetBonesPerVertex() != 1)
            type |= kNonUniformScaleTransform;
        node.transformType = int16_t(type);
    }
    if (flags & kVisibleNodeBoundsDirty)
        node.localAABB = m_AABB;
}
