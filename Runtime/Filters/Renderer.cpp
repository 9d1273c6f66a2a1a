/*
 * Keeps a renderer component in step with its scene and answers questions about its placement,
 * bounds and materials. Joining a scene is deferred: the renderer goes on a shared pending list,
 * and ProcessPendingUpdates later calls UpdateRenderer, which adds, removes or refreshes its node.
 * Moves and layer changes reach a node already in a scene at once and otherwise leave a dirty flag
 * behind. Placement goes through GetTransform, which also decides between the game object and a
 * static batch, and has an identity fallback when there is no transform.
 */
#include "Runtime/Filters/Renderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Renderer, nullptr, &Renderer::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Renderer)

namespace
{
// Links the m_PendingNode inside each renderer, so queuing allocates nothing and a renderer can
// wait only once.
List<Renderer> gPendingRenderers;
// Kept as an instance ID and looked up at each use instead of holding a pointer; 0 means there is
// none.
int32_t gHiddenTransformID = 0;

// An identity world placement for a renderer without a transform.
int32_t WorldMatrixAndScale(const Transform* transform, Matrix4x4f& matrix, float& uniformScale)
{
    if (!transform)
    {
        matrix = Matrix4x4f::identity;
        uniformScale = 1.0f;
        return kNoScaleTransform;
    }
    return transform->CalculateLocalToWorldMatrixAndScale(matrix, uniformScale);
}
} // namespace

template <class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    // A stream read by position depends on the order of these calls, so moving a field stops it
    // matching data already written.
    TRANSFER(m_Enabled);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex");
    transfer.Align();
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset");
    TRANSFER(m_Materials);
    TRANSFER(m_SubsetIndices);
    TRANSFER(m_StaticBatchRoot);
}

void Renderer::InitializeClass()
{
    RegisterMessageHandler<Renderer, &Renderer::TransformChanged>(kOnTransformChanged);
    RegisterMessageHandler<Renderer, &Renderer::LayersChanged>(kOnLayersChanged);
}

Renderer::Renderer(uint8_t rendererType, BaseAllocator* allocator, int32_t mode)
    : Velto::Component(allocator, mode), BaseRenderer(rendererType), m_PendingNode(this)
{
}

Renderer::~Renderer()
{
    // The animation and the pending list both refer to this object, so both must let go of it
    // before its memory does.
    if (m_CullingAnimation)
        m_CullingAnimation->RemoveContainedRenderer(*this);
    m_PendingNode.RemoveFromList();
}

void Renderer::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    if (!(mode & kAfterLoadFromFile))
        SetContentFlag(m_ContentFlag);
    // This comes last and so overrides what SetContentFlag queued or dequeued: an active renderer
    // gets one update even if that update finds it should stay out of the scene.
    SetPendingUpdate(IsActive());
}

void Renderer::RepairAfterLoad()
{
    Velto::Component::RepairAfterLoad();
    FixSubsetIndices();
}

void Renderer::ResetFromContext()
{
    Velto::Component::ResetFromContext();
    SetMaterialCount(1);
}

void Renderer::MessageMaskChanged(int32_t mask)
{
    Velto::Component::MessageMaskChanged(mask);
    // The visible node caches this bit. Refreshing it here lets a handler added or removed while
    // the renderer is visible count without waiting for UpdateVisibleNode.
    if (VisibleNode* node = m_SceneNode.visibleNode)
        node->wantsWillRenderObject = (mask & Velto::kOnWillRenderObject) ? 1 : 0;
}

void Renderer::Deactivate(int32_t operation)
{
    Velto::Component::Deactivate(operation);
    RemoveFromScene();
    // Without this a queued renderer would still get its UpdateRenderer call after deactivation.
    SetPendingUpdate(false);
}

// ---- Placement

int32_t Renderer::GetNonUniformScaleMatrix(Matrix4x4f& out) const
{
    if (const Transform* transform = GetTransform())
        return transform->GetNonUniformScaleMatrix(out);
    out = Matrix4x4f::identity;
    return kNoScaleTransform;
}

Transform* Renderer::GetTransform() const
{
    // Subset indices mark a renderer that belongs to a static batch. Its placement then comes from
    // the batch root, or from the hidden transform when there is no root, and its own game
    // object's transform is ignored.
    if (m_SubsetIndices.empty())
    {
        Velto::GameObject* gameObject = GetGameObject();
        return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
    }
    if (Transform* root = m_StaticBatchRoot.Get())
        return root;
    return GetHiddenRendererTransform();
}

void Renderer::GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    if (const Transform* transform = GetTransform())
    {
        transform->GetPositionAndRotation(position, rotation);
        return;
    }
    position = Vector3f(0.0f, 0.0f, 0.0f);
    rotation = Quaternionf::identity();
}

void Renderer::GetWorldMatrix(Matrix4x4f& matrix) const
{
    if (const VisibleNode* node = m_SceneNode.visibleNode)
    {
        matrix = node->worldMatrix;
        return;
    }
    // Not seen this frame: the same matrix the visible node would get.
    float scale = 1.0f;
    WorldMatrixAndScale(GetTransform(), matrix, scale);
}

void Renderer::GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const
{
    GetWorldMatrix(matrix);
    Vector3f position;
    Quaternionf rotation;
    GetWorldPositionAndRotation(position, rotation);
    inverse.SetTRInverse(position, rotation);
}

void Renderer::GetWorldAABB(AABB& box) const
{
    AABB local;
    GetLocalAABB(local);
    const Transform* transform = GetTransform();
    if (!transform)
    {
        box = local;
        return;
    }
    // Uses the full matrix, unlike the node's world matrix, so non-uniform scale is included in
    // the box.
    TransformAABBByMatrix(local, transform->GetLocalToWorldMatrix(), box);
}

void Renderer::UpdateVisibleNode(VisibleNode& node, uint32_t flags)
{
    if (Velto::GameObject* gameObject = GetGameObject())
    {
        int32_t mask = gameObject->GetSupportedMessageMask();
        // A mask of -1 means it has not been worked out yet, so it is computed on demand.
        if (mask == -1)
            mask = gameObject->ComputeMessageMask();
        node.wantsWillRenderObject = (mask & Velto::kOnWillRenderObject) ? 1 : 0;
    }
    else
        node.wantsWillRenderObject = 0;

    Transform* transform = GetTransform();
    // Only the flagged parts are recomputed; the rest of the node keeps its earlier values. A
    // uniform scale of 2 is stored as an inverse of 0.5.
    if (flags & kVisibleNodeTransformDirty)
    {
        // Without the non-uniform part: a scaled mesh draws a pre-scaled copy.
        float uniformScale = 1.0f;
        node.transformType = int16_t(WorldMatrixAndScale(transform, node.worldMatrix, uniformScale));
        node.inverseScale = 1.0f / uniformScale;
    }
    if (flags & kVisibleNodeBoundsDirty)
    {
        AABB local;
        GetLocalAABB(local);
        Matrix4x4f scale;
        // The world matrix leaves non-uniform scale out, so the local box has to carry it: under a
        // scale matrix of (1, 3, 1) a half-extent of 1 along y becomes 3.
        if (transform && (transform->GetNonUniformScaleMatrix(scale) & kNonUniformScaleTransform))
            TransformAABBByMatrix(local, scale, node.localAABB);
        else
            node.localAABB = local;
    }
}

void Renderer::OnBecameVisible()
{
    // The animation is switched on before scripts hear the message. OnBecameInvisible runs the
    // other way round and lets the animation decide from its renderers, as another of them may
    // still be visible.
    if (m_CullingAnimation)
        m_CullingAnimation->SetVisibleBool(true);
    MessageData data;
    DispatchMessage(kOnBecameVisible, data);
}

void Renderer::OnBecameInvisible()
{
    MessageData data;
    DispatchMessage(kOnBecameInvisible, data);
    if (m_CullingAnimation)
        m_CullingAnimation->SetVisibleFromRenderers();
}

int32_t Renderer::GetLayer() const
{
    const Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->GetLayer() : 0;
}

// ---- Scene membership

void Renderer::SetPendingUpdate(bool on)
{
    // IsInList is also true while the node sits in the list taken by ProcessPendingUpdates, so a
    // renderer waiting there keeps its place and is not queued twice.
    if (on && !m_PendingNode.IsInList())
        gPendingRenderers.PushFront(m_PendingNode);
    else if (!on && m_PendingNode.IsInList())
        m_PendingNode.RemoveFromList();
}

void Renderer::ProcessPendingUpdates()
{
    // An update may send "OnBecameInvisible", whose script may destroy or
    // disable any renderer still waiting: those leave the taken list by
    // themselves, so the walk always takes its front. Renderers queued
    // meanwhile wait for the next pass.
    List<Renderer> taken;
    taken.Swap(gPendingRenderers);
    while (ListNode<Renderer>* node = taken.first())
    {
        // Unlinked before the update, so the loop always advances and UpdateRenderer is free to
        // queue the renderer again for the next pass.
        node->RemoveFromList();
        node->GetData()->UpdateRenderer();
    }
}

int GetPendingRendererCount()
{
    // Renderers already taken by a running pass are not counted.
    return gPendingRenderers.Size();
}

void Renderer::UpdateRenderer()
{
    Velto::Scene* scene = GetScenePtr();
    if (!ShouldBeInScene())
        RemoveFromScene();
    else if (IsInScene())
    {
        // A node already in the scene is refreshed only where a flag says it is stale.
        if (scene && m_BoundsDirty)
            scene->UpdateNodeBounds(m_SceneNode);
        if (scene && m_LayerDirty)
            scene->UpdateNodeLayer(m_SceneNode);
    }
    else if (scene)
        scene->AddRenderer(*this);
    m_BoundsDirty = false;
    m_LayerDirty = false;
}

void Renderer::SetEnabled(bool value)
{
    m_Enabled = value;
    // Passes the unchanged content flag back in just to have scene membership checked again after
    // the new enabled state.
    SetContentFlag(m_ContentFlag);
}

void Renderer::SetContentFlag(bool value)
{
    m_ContentFlag = value;
    const bool should = ShouldBeInScene();
    // A renderer switched on and off again before the next pass is not in the scene yet, so it
    // returns here still queued. That does no harm: UpdateRenderer asks ShouldBeInScene again and
    // does not add it.
    if (should == IsInScene())
        return;
    if (should)
    {
        // Joining waits for the next pass, while leaving below takes effect at once.
        SetPendingUpdate(true);
        return;
    }
    RemoveFromScene();
    SetPendingUpdate(false);
    if (m_CullingAnimation)
        m_CullingAnimation->SetVisibleFromRenderers();
}

void Renderer::TransformChanged(int32_t /*mask*/)
{
    if (ShouldBeInScene())
        BoundsChanged();
    else
        m_BoundsDirty = true;
}

void Renderer::BoundsChanged()
{
    Velto::Scene* scene = GetScenePtr();
    if (IsInScene() && scene)
    {
        scene->UpdateNodeBounds(m_SceneNode);
        m_BoundsDirty = false;
    }
    else
        m_BoundsDirty = true;
}

void Renderer::LayersChanged()
{
    Velto::Scene* scene = GetScenePtr();
    if (IsInScene() && scene)
    {
        scene->UpdateNodeLayer(m_SceneNode);
        m_LayerDirty = false;
    }
    else
        m_LayerDirty = true;
}

// ---- Materials

void Renderer::SetMaterialCount(int32_t count)
{
    if (count < 0 || size_t(count) == m_Materials.size())
        return;
    m_Materials.resize(size_t(count));
    // Keeps one subset index per material for batched renderers.
    FixSubsetIndices();
}

Velto::Material* Renderer::GetUniqueMaterial(int32_t index, bool allowInEditMode)
{
    if (index < 0)
        return nullptr;
    // An index past the end counts as a null material rather than an error.
    Velto::Material* current = size_t(index) < m_Materials.size() ? m_Materials[size_t(index)].Get() : nullptr;
    Velto::Material* unique = Velto::Material::GetInstantiatedMaterial(current, this, allowInEditMode);
    if (unique != current)
    {
        // The list grows only when a new instance has to be stored: with two materials and index 4
        // it becomes five long, and slots 2 and 3 hold default entries.
        if (m_Materials.size() < size_t(index) + 1)
            SetMaterialCount(index + 1);
        m_Materials[size_t(index)] = unique;
    }
    return unique;
}

void Renderer::FixSubsetIndices()
{
    // An empty list must stay empty, because GetTransform reads any entry as membership of a
    // static batch.
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    const size_t old = m_SubsetIndices.size();
    m_SubsetIndices.resize(m_Materials.size());
    // Existing entries are kept and new ones get their own position: {4, 7} with four materials
    // becomes {4, 7, 2, 3}. Shrinking just drops the tail.
    for (size_t i = old; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = uint32_t(i);
}

AABB Renderer::GetBounds() const
{
    AABB box = AABB::zero;
    // The answer is for the game object, so it may come from its mesh filter when no renderer
    // there is active with content. The box stays zero if neither can supply one.
    if (Velto::GameObject* gameObject = GetGameObject())
        GetGameObjectWorldBounds(*gameObject, box);
    return box;
}

// ---- The hidden renderer transform

void CreateHiddenRendererTransform()
{
    if (GetHiddenRendererTransform())
        return;
    Object* object = Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault);
    if (!object)
        return;
    object->SetObjectFlags(13);
    object->ResetToDefaults();
    // Stored last, so lookups cannot return the transform before it has its default values.
    gHiddenTransformID = object->GetInstanceID();
}

void DestroyHiddenRendererTransform()
{
    Transform* transform = GetHiddenRendererTransform();
    // Cleared before the destruction, so a lookup made during it already finds no transform.
    gHiddenTransformID = 0;
    if (transform)
        Object::Destroy(transform);
}

Transform* GetHiddenRendererTransform()
{
    if (gHiddenTransformID == 0)
        return nullptr;
    // The cast relies on the ID being set only by CreateHiddenRendererTransform, which creates a
    // Transform.
    return static_cast<Transform*>(Object::LookupInstanceID(gHiddenTransformID));
}

// ---- Bounds of a game object

namespace
{
// The renderer that decides a game object's bounds: present, active, with
// something to draw (its enabled flag does not matter).
Renderer* BoundsRenderer(Velto::GameObject& gameObject)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    return renderer && renderer->IsActive() && renderer->GetContentFlag() ? renderer : nullptr;
}

bool FilterMeshBounds(Velto::GameObject& gameObject, AABB& out)
{
    MeshFilter* filter = gameObject.QueryComponent<MeshFilter>();
    return filter && filter->GetMeshBounds(out);
}
} // namespace

bool GetColliderFitBounds(Velto::GameObject& gameObject, AABB& out)
{
    // The box is in local space. A qualifying renderer wins over the mesh filter, and with neither
    // the caller gets a zero box and false.
    if (Renderer* renderer = BoundsRenderer(gameObject))
    {
        renderer->GetLocalAABB(out);
        return true;
    }
    if (FilterMeshBounds(gameObject, out))
        return true;
    out = AABB::zero;
    return false;
}

bool GetGameObjectWorldBounds(Velto::GameObject& gameObject, AABB& out)
{
    if (Renderer* renderer = BoundsRenderer(gameObject))
    {
        renderer->GetWorldAABB(out);
        return true;
    }
    AABB local;
    if (FilterMeshBounds(gameObject, local))
    {
        // The mesh box is local and needs the full matrix; without a transform, local space is
        // taken as world space.
        if (Transform* transform = gameObject.QueryComponent<Transform>())
            TransformAABBByMatrix(local, transform->GetLocalToWorldMatrix(), out);
        else
            out = local;
        return true;
    }
    out = AABB::zero;
    return false;
}
