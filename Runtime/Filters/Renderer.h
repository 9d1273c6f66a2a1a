#pragma once
// Renderer: the component part of every drawable component (mesh, skinned
// mesh and particle renderers) and, as a BaseRenderer, what the culling
// scene and the render loops see of it. It owns the material list, the
// static-batch data and the rules for being in the culling scene: joining is
// deferred through one global pending-update list that the player loop walks
// before the cameras cull (so a renderer enabled in a script enters the scene
// once per frame, not once per change), leaving is immediate. Main thread
// only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class Renderer;
class Transform;

// What a renderer asks of the animation that culls itself by the renderer's
// visibility; the animation library implements it and attaches itself with
// Renderer::SetCullingAnimation.
class RendererCullingAnimation
{
public:
    virtual ~RendererCullingAnimation() = default;
    // Some camera sees the renderer.
    virtual void SetVisibleBool(bool visible) = 0;
    // Visibility is re-derived from all of the animation's renderers.
    virtual void SetVisibleFromRenderers() = 0;
    // The renderer is going away.
    virtual void RemoveContainedRenderer(Renderer& renderer) = 0;
};

class Renderer : public Velto::Component, public BaseRenderer
{
    VELTO_DECLARE_ABSTRACT_CLASS(Renderer, Velto::Component)
    VELTO_DECLARE_TRANSFER(Renderer)
public:
    // rendererType: 1 mesh, 2 skinned mesh, 4 particle renderer.
    Renderer(uint8_t rendererType, BaseAllocator* allocator, int32_t mode);
    // Tells the culling animation, leaves the pending list; the scene node
    // leaves the scene in the BaseRenderer destructor.
    ~Renderer() override;

    // Message handlers ("OnTransformChanged", "OnLayersChanged").
    static void InitializeClass();

    // ---- Object and component hooks
    // Without the file bit the content flag is re-applied; an active renderer
    // then waits on the pending list.
    void AfterLoad(int32_t mode) override;
    // FixSubsetIndices: subset indices come from files.
    void RepairAfterLoad() override;
    void ResetFromContext() override;
    void MessageMaskChanged(int32_t mask) override;
    void Deactivate(int32_t operation) override;

    // ---- BaseRenderer
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const override;
    void GetWorldMatrixAndInverse(Matrix4x4f& matrix, Matrix4x4f& inverse) const override;
    void GetWorldMatrix(Matrix4x4f& matrix) const override;
    void GetWorldAABB(AABB& box) const override;
    void UpdateVisibleNode(VisibleNode& node, uint32_t flags) override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    int32_t GetLayer() const override;
    int32_t GetMaterialCount() const override { return int32_t(m_Materials.size()); }
    PPtr<Velto::Material> GetMaterial(int32_t index) const override { return m_Materials[size_t(index)]; }
    int32_t GetSubsetIndex(int32_t index) const override
    {
        return m_SubsetIndices.empty() ? index : int32_t(m_SubsetIndices[size_t(index)]);
    }
    Velto::Component* GetMessageReceiver() override { return this; }

    // Leaves the scene when it should not be in it, else refreshes what is
    // marked dirty or joins it.
    virtual void UpdateRenderer();

    // ---- Enabled state and scene membership
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool value);
    bool GetContentFlag() const { return m_ContentFlag; }
    void SetContentFlag(bool value);
    bool ShouldBeInScene() const { return m_Enabled && m_ContentFlag && IsActive(); }
    void SetPendingUpdate(bool on);
    bool IsPendingUpdate() const { return m_PendingNode.IsInList(); }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    bool IsLayerDirty() const { return m_LayerDirty; }
    // Every pending renderer is taken off the list and updated (player loop,
    // before the cameras cull; after a level load).
    static void ProcessPendingUpdates();

    void TransformChanged(int32_t mask);
    void BoundsChanged();
    void LayersChanged();
    void LayerChanged() { LayersChanged(); }

    // ---- Materials and static batching
    void SetMaterialCount(int32_t count);
    void SetMaterial(int32_t index, PPtr<Velto::Material> material) { m_Materials[size_t(index)] = material; }
    // The renderer's own copy of material `index` (a copy is made and stored
    // when the material belongs to no renderer or another one).
    Velto::Material* GetUniqueMaterial(int32_t index, bool allowInEditMode);
    // A statically batched renderer has one subset index per material; new
    // entries draw submesh i.
    void FixSubsetIndices();
    const std::vector<PPtr<Velto::Material>>& GetMaterials() const { return m_Materials; }
    std::vector<PPtr<Velto::Material>>& GetMaterialsInternal() { return m_Materials; }
    const std::vector<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void SetSubsetIndices(const std::vector<uint32_t>& indices) { m_SubsetIndices = indices; }
    bool IsStaticBatched() const { return !m_SubsetIndices.empty(); }
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }

    // The game object's transform, or for a statically batched renderer its
    // batch root (the hidden identity transform when the root is gone). Null
    // only without a game object or before graphics start-up made the hidden
    // transform: callers then place the renderer at the origin.
    Transform* GetTransform() const;
    // Transform::GetNonUniformScaleMatrix of GetTransform (identity and kind 1
    // without one). Mesh code asks here: the transform and mesh headers
    // cannot share a unit.
    int32_t GetNonUniformScaleMatrix(Matrix4x4f& out) const;

    // ---- Culling animation
    void SetCullingAnimation(RendererCullingAnimation* animation) { m_CullingAnimation = animation; }
    RendererCullingAnimation* GetCullingAnimation() const { return m_CullingAnimation; }

    // Stores without touching the scene (loaders, tools).
    void SetEnabledInternal(bool value) { m_Enabled = value; }

    // The script property bounds: GetGameObjectWorldBounds of the game object.
    AABB GetBounds() const;

private:
    ListNode<Renderer> m_PendingNode;
    std::vector<PPtr<Velto::Material>> m_Materials;
    std::vector<uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    RendererCullingAnimation* m_CullingAnimation = nullptr;
    bool m_BoundsDirty = false;
    bool m_LayerDirty = false;
    bool m_Enabled = true;
    bool m_ContentFlag = true;
};

// The renderers waiting on the pending-update list (tests).
int GetPendingRendererCount();

// The transform that places statically batched renderers whose root is gone:
// made once at graphics start-up (hidden, not saved, identity), destroyed at
// shutdown.
void CreateHiddenRendererTransform();
void DestroyHiddenRendererTransform();
Transform* GetHiddenRendererTransform();

// A new collider's fit box: the local box of the game object's renderer while
// it is active with its content flag set (enabled or not), else the local
// box of its mesh filter's mesh; false with a zero box when neither exists.
bool GetColliderFitBounds(Velto::GameObject& gameObject, AABB& out);
// The same choice in world space: the renderer's world box, else the mesh's
// box through the game object's world matrix.
bool GetGameObjectWorldBounds(Velto::GameObject& gameObject, AABB& out);
