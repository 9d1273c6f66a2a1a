/*
 * Keeps the renderers of a level in two lists, static for those named by the precomputed
 * visibility data and dynamic for the rest, and hands the ones that pass a camera's tests to a
 * callback. Renderers enter as dynamic; loading sets a flag, and the next Cull moves the named
 * ones across. CreateOrRefreshVisibleNode stamps a node's record with the frame, and
 * ExpireVisibility later drops records whose stamp differs. Records come from a shared pool, and
 * while renders are active they are parked in gDeferred instead of being freed.
 */
#include "Runtime/Camera/Scene.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <memory>

namespace
{
MemoryPool gVisibleNodePool(true, "VisibleNode", sizeof(VisibleNode), 32u * 1024u);
// Changed only by the allocate and free helpers below, so a deferred record still counts as live.
size_t gLiveVisibleNodes = 0;
// Records whose renderer left while a cull or render was in progress.
std::vector<VisibleNode*> gDeferred;

// The per-cell object list goes on the stack below this size.
constexpr size_t kStackObjectListBytes = 2000;

VisibleNode* AllocateVisibleNode()
{
    ++gLiveVisibleNodes;
    return new (gVisibleNodePool.AllocateBlock()) VisibleNode();
}

void FreeVisibleNode(VisibleNode* node)
{
    // The pool deals in raw blocks, so the destructor is run by hand before the block goes back,
    // mirroring the placement new above.
    node->~VisibleNode();
    gVisibleNodePool.Deallocate(node);
    --gLiveVisibleNodes;
}

// The range test comes first because shifting by a negative count or by 32 and more is undefined.
// Callers also rely on it before indexing the 32 far terms by layer. Layer 5 passes with mask
// 0x20; layer 32 fails with any mask.
bool LayerInMask(int32_t layer, uint32_t mask)
{
    return layer >= 0 && layer < 32 && (mask & (1u << layer)) != 0;
}

// A record whose renderer is going stays, marked, while a camera's list may
// still point at it.
void ReleaseOrDefer(VisibleNode* record)
{
    if (GetActiveRenderCount() != 0)
    {
        record->flags |= kVisibleNodeRemoved;
        // A parked record can outlive the renderer that holds the scene node, so the back pointer
        // is cut here.
        record->node = nullptr;
        gDeferred.push_back(record);
        return;
    }
    FreeVisibleNode(record);
}
} // namespace

Velto::Scene* GetScenePtr()
{
    return GetManagerOfClassOrNull<Velto::Scene>(kScene);
}

void ReleaseDeferredVisibleNodes()
{
    if (GetActiveRenderCount() != 0)
        return;
    // The swap empties the shared list before the first record is freed, so it never holds a freed
    // pointer.
    std::vector<VisibleNode*> deferred;
    deferred.swap(gDeferred);
    for (VisibleNode* record : deferred)
        FreeVisibleNode(record);
}

size_t GetLiveVisibleNodeCount()
{
    return gLiveVisibleNodes;
}

namespace Velto
{
VELTO_IMPLEMENT_CLASS(Scene)
VELTO_IMPLEMENT_TRANSFER(Scene)

template <class TransferFunction>
void Scene::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_PVSData);
    // The byte array can have any length, so the stream is realigned before the references that
    // follow.
    transfer.Align();
    TRANSFER(m_PVSObjectsArray);
}

Scene::Scene(BaseAllocator* allocator, int32_t mode) : LevelGameManager(allocator, mode)
{
}

Scene::~Scene()
{
    ClearIntermediateRenderers();
    ClearPVS();
    m_PVSData.clear();
    for (List<SceneNode>* list : {&m_StaticList, &m_DynamicList})
    {
        // Takes the first link each time, since unlinking invalidates the position. The links
        // belong to the renderers, which may outlive the scene, and must not stay tied to a
        // destroyed list. Renderers are not told they became invisible.
        while (ListNode<SceneNode>* link = list->first())
        {
            SceneNode& node = *link->GetData();
            if (VisibleNode* record = node.visibleNode)
            {
                node.visibleNode = nullptr;
                ReleaseOrDefer(record);
            }
            link->RemoveFromList();
        }
    }
    while (ListNode<AnimationCullingRecord>* link = m_Animations.first())
        link->RemoveFromList();
}

void Scene::ClearPVS()
{
    m_PVS.reset();
    // Indices are reset while the static nodes are still in a list of their own; after the append
    // they are mixed with the dynamic ones.
    for (ListNode<SceneNode>* link = m_StaticList.begin(); link != m_StaticList.end(); link = link->GetNext())
        link->GetData()->pvsIndex = -1;
    m_DynamicList.Append(m_StaticList);
    m_StaticNodes.clear();
}

void Scene::AfterLoad(int32_t mode)
{
    LevelGameManager::AfterLoad(mode);
    ClearPVS();
    if (m_PVSData.empty())
        return;
    m_PVS = DecodePVSData(m_PVSData.data(), m_PVSData.size());
    // The list is built by the next Cull rather than here, so renderers added in between are
    // included.
    m_StaticDirty = true;
}

void Scene::RebuildStaticList()
{
    m_StaticDirty = false;
    // One slot per stored reference, null by default. Skipped entries keep their slot, so the
    // object ids from the visibility data still index the right node.
    m_StaticNodes.assign(m_PVSObjectsArray.size(), nullptr);
    for (size_t i = 0; i < m_PVSObjectsArray.size(); ++i)
    {
        // Live objects only: culling never loads.
        Object* object = Object::FindByInstanceID(m_PVSObjectsArray[i].GetInstanceID());
        BaseRenderer* renderer = object ? dynamic_cast<BaseRenderer*>(object) : nullptr;
        if (!renderer || !renderer->IsInScene())
            continue;
        SceneNode& node = renderer->GetSceneNode();
        m_StaticList.PushBack(node.link);
        node.pvsIndex = int32_t(i);
        m_StaticNodes[i] = &node;
    }
}

void Scene::AddRenderer(BaseRenderer& renderer)
{
    SceneNode& node = renderer.GetSceneNode();
    renderer.GetWorldAABB(node.worldAABB);
    // Overwrites the pointer without releasing anything, so a renderer must come in without a
    // record.
    node.visibleNode = nullptr;
    node.renderer = &renderer;
    node.layer = renderer.GetLayer();
    m_DynamicList.PushBack(node.link);
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (VisibleNode* record = node.visibleNode)
    {
        // Marked before the call so that DestroyVisibleNode skips OnBecameInvisible.
        record->flags |= kVisibleNodeRemoved;
        DestroyVisibleNode(node);
    }
    node.link.RemoveFromList();
    if (node.pvsIndex != -1)
    {
        // Clearing the slot keeps Cull from reaching the departed node through its object id.
        if (size_t(node.pvsIndex) < m_StaticNodes.size())
            m_StaticNodes[size_t(node.pvsIndex)] = nullptr;
        node.pvsIndex = -1;
    }
}

void Scene::UpdateNodeBounds(SceneNode& node)
{
    node.renderer->GetWorldAABB(node.worldAABB);
    // Only marks the record; the next CreateOrRefreshVisibleNode does the update, so several moves
    // before it cost one refresh.
    if (node.visibleNode)
        node.visibleNode->flags |= kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty;
}

void Scene::UpdateNodeLayer(SceneNode& node)
{
    node.layer = node.renderer->GetLayer();
}

void Scene::AddAnimation(AnimationCullingRecord& record)
{
    record.seen = false;
    m_Animations.PushBack(record.link);
}

void Scene::CreateOrRefreshVisibleNode(SceneNode& node, int32_t frame)
{
    if (VisibleNode* record = node.visibleNode)
    {
        // The stamp keeps the low 16 bits: frame 70000 is stored as 4464. ExpireVisibility
        // compares for equality only, so wrapping is harmless as long as its argument is narrowed
        // the same way.
        record->frame = int16_t(frame);
        const uint32_t dirty = record->flags & (kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty);
        if (dirty)
        {
            node.renderer->UpdateVisibleNode(*record, dirty);
            record->flags &= uint16_t(~dirty);
        }
        return;
    }
    VisibleNode* record = AllocateVisibleNode();
    record->frame = int16_t(frame);
    record->node = &node;
    node.visibleNode = record;
    node.renderer->UpdateVisibleNode(*record, kVisibleNodeTransformDirty | kVisibleNodeBoundsDirty);
    // Comes last because the renderer may leave the scene in this call, which releases the record;
    // nothing may touch it afterwards.
    node.renderer->OnBecameVisible();
}

void Scene::DestroyVisibleNode(SceneNode& node)
{
    VisibleNode* record = node.visibleNode;
    if (!record)
        return;
    node.visibleNode = nullptr;
    // Read before the release, which either frees the record or sets this very flag on it when
    // deferring.
    const bool removed = record->IsRemoved();
    ReleaseOrDefer(record);
    if (!removed)
        node.renderer->OnBecameInvisible();
}

// Must follow the culls of the frame it is given, since anything they have not stamped or marked
// seen is treated as invisible.
void Scene::ExpireVisibility(int16_t frame)
{
    for (List<SceneNode>* list : {&m_StaticList, &m_DynamicList})
    {
        SafeListIterator<SceneNode> it(*list);
        while (it.Next())
        {
            SceneNode& node = *it;
            if (node.visibleNode && node.visibleNode->frame != frame)
                DestroyVisibleNode(node);
        }
    }
    SafeListIterator<AnimationCullingRecord> it(m_Animations);
    while (it.Next())
    {
        AnimationCullingRecord& record = *it;
        if (!record.seen)
            record.animation->SetCullingVisible(false);
        // Cleared for the next round of culls, where the first camera to see the animation sets it
        // again.
        record.seen = false;
    }
}

void Scene::DestroyAllVisibleNodes()
{
    for (List<SceneNode>* list : {&m_StaticList, &m_DynamicList})
    {
        SafeListIterator<SceneNode> it(*list);
        while (it.Next())
            DestroyVisibleNode(*it);
    }
}

void Scene::Cull(const Vector3f& cameraPosition, SceneNodeCallback callback, void* callbackData, Plane planes[6],
                 uint32_t cullingMask, const float layerFarTerms[32], const IntermediateRendererList* extra,
                 bool usePVS, int32_t frame)
{
    if (m_StaticDirty)
        RebuildStaticList();
    const float farTerm = planes[5].distance;
    // A cell of -1 means no visibility data applies, and the tests below then use the planes and
    // layers alone.
    const int32_t cell = usePVS && m_PVS ? m_PVS->FindCell(cameraPosition) : -1;
    auto touches = [&](const AABB& box, int32_t layer) {
        // Swaps in the layer's own far distance, so the layer must already have passed
        // LayerInMask.
        planes[5].distance = layerFarTerms[layer];
        return AABBTouchesPlanes(box, planes);
    };

    for (ListNode<AnimationCullingRecord>* link = m_Animations.begin(); link != m_Animations.end();
         link = link->GetNext())
    {
        AnimationCullingRecord& record = *link->GetData();
        const int32_t layer = record.animation->GetCullingLayer();
        // One camera seeing the animation is enough; later culls skip it until ExpireVisibility
        // resets the mark.
        if (record.seen || !LayerInMask(layer, cullingMask))
            continue;
        const AABB box = record.animation->GetCullingWorldAABB();
        if (touches(box, layer) && (cell == -1 || m_PVS->IsBoxVisible(cell, box.GetMin(), box.GetMax())))
        {
            record.animation->SetCullingVisible(true);
            record.seen = true;
        }
    }

    auto walk = [&](List<SceneNode>& list, bool testPVS) {
        // The callback ("OnBecameVisible") may take any node out of the list,
        // this one or one not reached yet.
        SafeListIterator<SceneNode> it(list);
        while (it.Next())
        {
            SceneNode& node = *it;
            if (!LayerInMask(node.layer, cullingMask) || !touches(node.worldAABB, node.layer))
                continue;
            if (testPVS && !m_PVS->IsBoxVisible(cell, node.worldAABB.GetMin(), node.worldAABB.GetMax()))
                continue;
            callback(callbackData, node, frame, false);
        }
    };

    if (cell == -1)
    {
        walk(m_StaticList, false);
    }
    else
    {
        const size_t count = m_PVS->CountVisibleObjects(cell);
        uint32_t stackBuffer[kStackObjectListBytes / sizeof(uint32_t)];
        std::unique_ptr<uint32_t[]> heapBuffer;
        uint32_t* ids = stackBuffer;
        // The stack buffer holds 500 ids. 499 ids take 1996 bytes and stay on the stack; 500 reach
        // the limit and go to the heap.
        if (count * sizeof(uint32_t) >= kStackObjectListBytes)
        {
            heapBuffer.reset(new uint32_t[count]);
            ids = heapBuffer.get();
        }
        const size_t written = m_PVS->GetVisibleObjects(cell, ids);
        for (size_t i = 0; i < written; ++i)
        {
            // Ids come from the decoded data and may exceed the stored object array.
            if (ids[i] >= m_StaticNodes.size())
                continue;
            // The slot is read afresh for each id, because an earlier callback may have removed
            // this renderer and nulled it.
            SceneNode* node = m_StaticNodes[ids[i]];
            if (node && LayerInMask(node->layer, cullingMask) && touches(node->worldAABB, node->layer))
                callback(callbackData, *node, frame, false);
        }
    }
    // Dynamic renderers have no object id, so with a valid cell their boxes are tested against it
    // instead.
    walk(m_DynamicList, cell != -1);

    for (const IntermediateRendererList* list :
         {static_cast<const IntermediateRendererList*>(&m_IntermediateRenderers), extra})
    {
        if (!list)
            continue;
        for (size_t i = 0; i < list->Size(); ++i)
        {
            // Tested as a dynamic renderer is: by its box, as it has no visibility index.
            SceneNode& node = (*list)[i]->GetSceneNode();
            if (!LayerInMask(node.layer, cullingMask) || !touches(node.worldAABB, node.layer))
                continue;
            if (cell != -1 && !m_PVS->IsBoxVisible(cell, node.worldAABB.GetMin(), node.worldAABB.GetMax()))
                continue;
            callback(callbackData, node, frame, true);
        }
    }
    // The caller's plane gets back its own far distance, which the per-layer tests overwrote.
    planes[5].distance = farTerm;
}
} // namespace Velto
