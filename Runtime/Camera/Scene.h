#pragma once
// Velto::Scene: the culling scene (level manager, slot 17). It lists every
// renderer that can be seen, tests them against a camera's frustum, its
// per-layer far distances and the level's precomputed visibility, and keeps
// the visible-node records of what some camera saw this frame. It also
// decides per frame which animations that cull by their bounds are visible,
// and holds the intermediate renderers drawn by every camera.
//
// Visible nodes come from one pool. While culls or renders are in progress
// (the active-render count is not 0) a camera's list may still point at a
// record whose renderer left the scene: such a record is kept, marked
// removed, and goes back to the pool when the count returns to 0.
// Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/PVSData.h"

#include <cstdint>
#include <memory>
#include <vector>

class Plane;

// Names what the visibility object array refers to: renderers, whose class
// lives in the mesh library above this one. Stored references only need the
// name; the scene resolves them as any object and asks for a BaseRenderer.
struct PVSRendererReference
{
    static const char* GetClassStringStatic() { return "Renderer"; }
};

// How the scene reaches an animation that culls itself by its bounds; the
// animation library implements it.
class CullingAnimation
{
public:
    virtual ~CullingAnimation() = default;
    virtual AABB GetCullingWorldAABB() = 0;
    virtual int32_t GetCullingLayer() = 0;
    // A camera sees it this frame (true), or none saw it last frame (false).
    virtual void SetCullingVisible(bool visible) = 0;
};

// The scene's record of one such animation, owned by the animation.
struct AnimationCullingRecord
{
    CullingAnimation* animation = nullptr;
    bool seen = false;
    ListNode<AnimationCullingRecord> link;
    AnimationCullingRecord() : link(this) {}
};

// Called for every renderer that passes the tests; intermediate renderers
// prepare their own visible node.
typedef void (*SceneNodeCallback)(void* data, SceneNode& node, int32_t frame, bool intermediate);

namespace Velto
{
class Scene : public LevelGameManager
{
    VELTO_DECLARE_CLASS(Scene, LevelGameManager)
    VELTO_DECLARE_TRANSFER(Scene)
public:
    Scene(BaseAllocator* allocator, int32_t mode);
    ~Scene() override;

    // Decodes the visibility data and marks the static list for a rebuild.
    void AfterLoad(int32_t mode) override;

    void AddRenderer(BaseRenderer& renderer);
    // Without notifying the renderer (BaseRenderer::RemoveFromScene does).
    void RemoveRenderer(SceneNode& node);
    void UpdateNodeBounds(SceneNode& node);
    void UpdateNodeLayer(SceneNode& node);
    void AddAnimation(AnimationCullingRecord& record);

    // planes[5]'s distance is replaced per object by its layer's term and
    // restored before returning.
    void Cull(const Vector3f& cameraPosition, SceneNodeCallback callback, void* callbackData, Plane planes[6],
              uint32_t cullingMask, const float layerFarTerms[32], const IntermediateRendererList* extra, bool usePVS,
              int32_t frame);
    void ExpireVisibility(int16_t frame);
    void DestroyAllVisibleNodes();
    void ClearIntermediateRenderers() { m_IntermediateRenderers.Clear(0); }
    IntermediateRendererList& GetIntermediateRenderers() { return m_IntermediateRenderers; }

    void CreateOrRefreshVisibleNode(SceneNode& node, int32_t frame);
    void DestroyVisibleNode(SceneNode& node);

    // The stored form and its setters (the data builder and tests).
    const std::vector<uint8_t>& GetPVSData() const { return m_PVSData; }
    void SetPVSData(const std::vector<uint8_t>& data) { m_PVSData = data; }
    std::vector<PPtr<PVSRendererReference>>& GetPVSObjectsArray() { return m_PVSObjectsArray; }
    const PVSData* GetPVSDecoder() const { return m_PVS.get(); }
    const std::vector<SceneNode*>& GetStaticNodes() const { return m_StaticNodes; }
    bool IsStaticDirty() const { return m_StaticDirty; }
    size_t GetStaticCount() { return size_t(m_StaticList.Size()); }
    size_t GetDynamicCount() { return size_t(m_DynamicList.Size()); }

private:
    void ClearPVS();
    void RebuildStaticList();

    std::vector<uint8_t> m_PVSData;
    std::vector<PPtr<PVSRendererReference>> m_PVSObjectsArray;
    IntermediateRendererList m_IntermediateRenderers;
    std::vector<SceneNode*> m_StaticNodes;
    List<SceneNode> m_DynamicList;
    List<SceneNode> m_StaticList;
    List<AnimationCullingRecord> m_Animations;
    PVSDataPtr m_PVS;
    bool m_StaticDirty = false;
};
} // namespace Velto

// The scene in slot 17, or null.
Velto::Scene* GetScenePtr();

// Gives back the visible nodes kept while culls or renders were in progress;
// runs when the active-render count returns to 0.
void ReleaseDeferredVisibleNodes();
// Records in the pool's hands or deferred (tests).
size_t GetLiveVisibleNodeCount();
