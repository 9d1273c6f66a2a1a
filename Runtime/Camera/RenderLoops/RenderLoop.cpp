#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>

namespace
{
const char kSourceFile[] = "Runtime/Camera/RenderLoops/RenderLoop";

RenderLoopSeams gDefaultSeams;
RenderLoopSeams* gSeams = &gDefaultSeams;

constexpr uint32_t kPassIndexMask = 0xFFu;

// Queue words come from files and shader text: anything the entry's field
// cannot hold is pinned to its ends rather than wrapped.
int16_t ClampQueue(int32_t queue)
{
    return int16_t(
        std::clamp<int32_t>(queue, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Keys 2 to 6 of the opaque order: -1, 0 or 1.
int CompareCommonKeys(const RenderPassRecord& a, const RenderQueueEntry& ea, const RenderPassRecord& b,
                      const RenderQueueEntry& eb, uint32_t firstPassBit)
{
    const bool firstA = (a.passWord & firstPassBit) != 0;
    const bool firstB = (b.passWord & firstPassBit) != 0;
    if (firstA != firstB)
        return firstA ? -1 : 1;
    if (ea.staticBatchIndex != eb.staticBatchIndex)
        return ea.staticBatchIndex < eb.staticBatchIndex ? -1 : 1;
    if (ea.staticBatchIndex == 0 && ea.materialIndex != eb.materialIndex)
        return ea.materialIndex < eb.materialIndex ? -1 : 1;
    if (ea.material != eb.material && ea.materialID != eb.materialID)
        return ea.materialID < eb.materialID ? -1 : 1;
    const uint32_t passA = a.passWord & kPassIndexMask;
    const uint32_t passB = b.passWord & kPassIndexMask;
    if (passA != passB)
        return passA < passB ? -1 : 1;
    return 0;
}
} // namespace

void SortOpaquePassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit)
{
    const RenderQueueEntry* e = entries.Data();
    std::sort(records.Data(), records.Data() + records.Size(),
              [e, firstPassBit](const RenderPassRecord& a, const RenderPassRecord& b) {
                  const RenderQueueEntry& ea = e[a.entryIndex];
                  const RenderQueueEntry& eb = e[b.entryIndex];
                  if (ea.queue != eb.queue)
                      return ea.queue < eb.queue;
                  if (const int c = CompareCommonKeys(a, ea, b, eb, firstPassBit))
                      return c < 0;
                  if (ea.sortDistance != eb.sortDistance)
                      return ea.sortDistance > eb.sortDistance;
                  return a.entryIndex < b.entryIndex;
              });
}

void SortTransparentPassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit)
{
    const RenderQueueEntry* e = entries.Data();
    std::sort(records.Data(), records.Data() + records.Size(),
              [e, firstPassBit](const RenderPassRecord& a, const RenderPassRecord& b) {
                  const RenderQueueEntry& ea = e[a.entryIndex];
                  const RenderQueueEntry& eb = e[b.entryIndex];
                  if (ea.queue != eb.queue)
                      return ea.queue < eb.queue;
                  if (ea.sortDistance != eb.sortDistance)
                      return ea.sortDistance < eb.sortDistance;
                  if (const int c = CompareCommonKeys(a, ea, b, eb, firstPassBit))
                      return c < 0;
                  return a.entryIndex < b.entryIndex;
              });
}

void RenderableWalk::Start()
{
    RenderManager* manager = GetRenderManagerPtr();
    m_Active = manager != nullptr;
    if (m_Active)
    {
        m_Position = manager->GetRenderables().begin();
        m_End = manager->GetRenderables().end();
    }
}

void RenderableWalk::RunUpTo(int32_t queue, const RenderLoopContext& context)
{
    if (!m_Active || context.noRenderables)
        return;
    for (; m_Position != m_End && m_Position->first <= queue; ++m_Position)
    {
        if (m_Position->first >= context.rangeStart)
            m_Position->second->RenderRenderable();
    }
}

void RenderableWalk::RunToRangeEnd(const RenderLoopContext& context)
{
    if (!m_Active || context.noRenderables)
        return;
    for (; m_Position != m_End && m_Position->first < context.rangeEnd; ++m_Position)
    {
        if (m_Position->first >= context.rangeStart)
            m_Position->second->RenderRenderable();
    }
}

void ImmediateRendererDraw::DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels)
{
    m_Renderer.Render(subMeshIndex, channels);
}

void RenderLoopSeams::DrawSkybox(Camera& camera)
{
    ::DrawSkybox(GetCameraSkyboxMaterial(camera), camera);
}

void RenderLoopSeams::RenderVertexLitLoop(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque)
{
    if (context.camera)
        context.camera->GetRenderLoop().GetVertexLitLoop().Render(context, entries, opaque);
}

void SetRenderLoopSeams(RenderLoopSeams* seams)
{
    gSeams = seams ? seams : &gDefaultSeams;
}

RenderLoopSeams& GetRenderLoopSeams()
{
    return *gSeams;
}

RenderLoop::RenderLoop()
    : m_Forward(std::make_unique<ForwardShaderRenderLoop>()), m_VertexLit(std::make_unique<VertexLitRenderLoop>())
{
}

RenderLoop::~RenderLoop() = default;

void RenderLoop::BuildEntries(const VisibleNodeList& nodes)
{
    m_Opaque.Clear();
    m_Transparent.Clear();
    const Matrix4x4f& worldToCamera = m_Context.worldToCamera;
    const Vector3f& cameraPosition = m_Context.cameraPosition;
    for (VisibleNode* node : nodes)
    {
        // A renderer that left the scene this frame keeps its record until
        // the frame ends; its scene node is not to be read any more.
        if (node->IsRemoved())
            continue;
        BaseRenderer* renderer = node->node->renderer;
        const Vector3f center = node->node->worldAABB.GetCenter();
        float sortDistance;
        if (m_Context.orthographic)
            sortDistance = worldToCamera.Get(2, 0) * center.x + worldToCamera.Get(2, 1) * center.y +
                           worldToCamera.Get(2, 2) * center.z + worldToCamera.Get(2, 3);
        else
        {
            const Vector3f d = center - cameraPosition;
            sortDistance = -(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        const int32_t staticBatchIndex = renderer->GetStaticBatchIndex();
        const int32_t count = renderer->GetMaterialCount();
        for (int32_t i = 0; i < count; ++i)
        {
            Velto::Material* material = renderer->GetMaterial(i).Get();
            if (!material)
                material = Velto::Material::GetDefault();
            const int16_t queue = ClampQueue(material->GetRenderQueue());
            RenderQueueEntries& list = queue > kLastOpaqueQueue ? m_Transparent : m_Opaque;
            RenderQueueEntry& entry = list.Append();
            entry.material = material;
            entry.queue = queue;
            entry.subsetIndex = int16_t(renderer->GetSubsetIndex(i));
            entry.materialIndex = i;
            entry.staticBatchIndex = staticBatchIndex;
            entry.sortDistance = sortDistance;
            entry.node = node;
            entry.shader = material->GetShaderOrDefault();
            entry.materialID = material->GetInstanceID();
        }
    }
}

void RenderLoop::RenderList(bool forward, RenderQueueEntries& entries, bool opaque)
{
    if (forward)
        m_Forward->Render(m_Context, entries, opaque);
    else
        GetRenderLoopSeams().RenderVertexLitLoop(m_Context, entries, opaque);
}

void RenderLoop::Render(Camera& camera, int32_t renderingPath, const VisibleNodeList& nodes, bool noRenderables)
{
    m_Context.camera = &camera;
    m_Context.worldToCamera = camera.GetWorldToCameraMatrix();
    m_Context.cameraPosition = camera.GetWorldPosition();
    m_Context.orthographic = camera.GetSettings().orthographic;
    m_Context.noRenderables = noRenderables;
    BuildEntries(nodes);

    m_Context.rangeStart = 0;
    m_Context.rangeEnd = kLastOpaqueQueue + 1;
    if (renderingPath == kPathDeferred)
        LogMessage("Pre-pass rendering loop should never happen on this platform!", 0, kSourceFile, __LINE__,
                   kLogEngineError, 0, 0);
    else
        RenderList(renderingPath == kPathForward, m_Opaque, true);

    if (camera.GetSettings().clearFlags == 1 && GetCameraRenderSeams().HasSkyboxMaterial(camera))
        GetRenderLoopSeams().DrawSkybox(camera);

    m_Context.rangeStart = kLastOpaqueQueue + 1;
    m_Context.rangeEnd = kRenderQueueRangeEnd;
    // The transparent list is drawn for every path; deferred falls back to
    // the forward loop.
    RenderList(renderingPath != kPathVertexLit, m_Transparent, false);
}
