/*
 * Fills a camera's visible node list from the culling scene. Cull turns the world-to-clip matrix
 * into planes and hands them to the scene, which reports nodes back through OnNode. OnNode appends
 * to the output list and to a temporary list of records whose renderers want a message, sent only
 * after the traversal. The output stays attached between culls, so Flush and the destructor write
 * through it and the list must outlive that use.
 */
#include "Runtime/Camera/Culler.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/LogAssert.h"

#include <set>

namespace
{
std::set<Culler*>& LiveCullers()
{
    static std::set<Culler*> cullers;
    return cullers;
}

const char* const kFlushWhileRendering =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";
} // namespace

void SetCullingRenderActive(bool active)
{
    if (active)
        RaiseActiveRenderCount();
    else
        LowerActiveRenderCount();
}

Culler::Culler()
{
    LiveCullers().insert(this);
}

Culler::~Culler()
{
    Flush();
    LiveCullers().erase(this);
}

void Culler::Flush()
{
    if (!m_Output)
        return;
    // The error is only a report: the list is emptied either way.
    if (GetActiveRenderCount() != 0 && !m_Output->empty())
        ErrorString(kFlushWhileRendering);
    m_Output->clear();
}

void Culler::OnNode(void* data, SceneNode& node, int32_t frame, bool intermediate)
{
    Culler& culler = *static_cast<Culler*>(data);
    if (intermediate)
    {
        if (node.visibleNode)
            culler.m_Output->push_back(node.visibleNode);
        return;
    }
    // This must come first, because the lines below read the visibleNode it creates or refreshes.
    culler.m_Scene->CreateOrRefreshVisibleNode(node, frame);
    culler.m_Output->push_back(node.visibleNode);
    if (node.visibleNode->wantsWillRenderObject)
        culler.m_WillRender->push_back(node.visibleNode);
}

void Culler::Cull(const Vector3f& cameraPosition, const Matrix4x4f& worldToClip, uint32_t cullingMask,
                  const float relativeLayerDistances[32], const IntermediateRendererList* extra,
                  VisibleNodeList& output, bool usePVS, int32_t frame)
{
    SetCullingRenderActive(true);
    if (m_Culling)
    {
        ErrorString("Recursive culling with the same camera is not possible");
        // The count was raised before the test, so this exit lowers it again. The outer cull's
        // output and lists are still untouched here.
        SetCullingRenderActive(false);
        return;
    }
    m_Culling = true;
    m_Output = &output;
    VisibleNodeList willRender;
    m_WillRender = &willRender;
    Velto::Scene* scene = GetScenePtr();
    m_Scene = scene;
    if (cullingMask != 0 && scene)
    {
        Plane planes[6];
        ExtractProjectionPlanes(worldToClip, planes);
        float farTerms[32];
        // Each layer gets its own far plane term. A term of 1000 with a relative distance of -900
        // becomes 100, moving the plane 900 units nearer for that layer.
        for (int layer = 0; layer < 32; ++layer)
            farTerms[layer] = planes[5].distance + relativeLayerDistances[layer];
        scene->Cull(cameraPosition, &Culler::OnNode, this, planes, cullingMask, farTerms, extra, usePVS, frame);
    }
    // A receiver may take another renderer of the list out of the scene:
    // its record stays, marked, until the count returns to 0.
    for (VisibleNode* record : willRender)
    {
        if (record->IsRemoved() || !record->node)
            continue;
        if (Velto::Component* component = record->node->renderer->GetMessageReceiver())
        {
            MessageData data;
            component->DispatchMessage(kOnWillRenderObject, data);
        }
    }
    // willRender is a local, so the pointer to it must not outlive this call.
    m_WillRender = nullptr;
    m_Scene = nullptr;
    m_Culling = false;
    SetCullingRenderActive(false);
}

void FlushAllCulling()
{
    if (GetActiveRenderCount() != 0)
        ErrorString(kFlushWhileRendering);
    // The lists are emptied first, since they point at the visible nodes destroyed below.
    for (Culler* culler : LiveCullers())
        culler->Flush();
    if (Velto::Scene* scene = GetScenePtr())
        scene->DestroyAllVisibleNodes();
}

size_t GetLiveCullerCount()
{
    return LiveCullers().size();
}
