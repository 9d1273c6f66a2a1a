#pragma once
// Animation (class 111): the component that plays clips on its game object.
// It keeps a serialized list of clips and makes one AnimationState per clip on
// first use; scripts play, cross-fade, queue and blend states by name. Queued
// cross-fades run on clones of a state, deleted once they have played. Each
// animation update advances the states and starts the queued cross-fades
// whose time has come. Main thread only.
//
// States are separate allocations held by index: an event callback may
// append clones while the update walks the list.

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimationClip;

// m_CullingType values.
enum AnimationCullingType : int32_t
{
    kCullingAlwaysAnimate = 0,
    kCullingBasedOnRenderers = 1,
    kCullingBasedOnClipBounds = 2,
    kCullingBasedOnUserBounds = 3,
};

class Animation : public Behaviour
{
    VELTO_DECLARE_CLASS(Animation, Behaviour)
    VELTO_DECLARE_TRANSFER(Animation)
public:
    // Play modes: only bit 4 is tested (affect every layer, not only the target's).
    enum : int32_t
    {
        kStopSameLayer = 0,
        kStopAll = 4,
    };
    // PlayByName's own meaning of mode 1: queue behind the playing clips.
    static constexpr int32_t kPlayQueued = 1;
    // Queue modes: 0 waits for the playing clips; anything else plays now.
    static constexpr int32_t kCompleteOthers = 0;

    static constexpr const char* kSourceFile = "Runtime/Animation/Animation";
    static constexpr int32_t kBlendNotFoundLine = 418;
    static constexpr int32_t kCrossFadeNotFoundLine = 426;
    static constexpr int32_t kCrossFadeQueuedNotFoundLine = 435;
    static constexpr int32_t kBlendStateNotAttachedLine = 459;
    static constexpr int32_t kCrossFadeStateNotAttachedLine = 521;
    static constexpr int32_t kQueueCrossFadeNotAttachedLine = 529;
    static constexpr int32_t kDefaultClipMissingLine = 405;
    static constexpr int32_t kCullingConflictLine = 1758;

    struct QueuedCommand
    {
        int32_t playMode = 0;
        int32_t queueMode = 0;
        float fadeLength = 0.0f;
        AnimationState* state = nullptr;
    };

    Animation(BaseAllocator* allocator, int32_t mode);
    // Deletes every state and leaves the manager list.
    ~Animation() override;

    void AfterLoad(int32_t mode) override;
    // Operation 1 (torn down with its level) does nothing; otherwise every
    // state stops and the queue empties.
    void Deactivate(int32_t operation) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- Playing by name (the script calls)
    // True in every case, also when the name is unknown.
    bool PlayByName(const std::string& name, int32_t mode);
    void CrossFade(const std::string& name, float fadeLength, int32_t playMode);
    AnimationState* CrossFadeQueued(const std::string& name, float fadeLength, int32_t queueMode, int32_t playMode);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    // The state, or any enabled clone of it, plays.
    bool IsPlaying(const std::string& name);
    AnimationState* GetState(const std::string& name);
    int32_t GetStateCount();
    AnimationState* GetStateAtIndex(int32_t index);

    // ---- Playing states
    void BuildAnimationStates();
    void CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode, bool cancelQueued);
    void BlendState(AnimationState& state, float targetWeight, float fadeLength);
    AnimationState* QueueCrossFade(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode);
    AnimationState* CreateQueuedClone(AnimationState& source);
    bool PlayDefaultClip(int32_t mode);

    // Advances the enabled states to `now`, deletes finished clones and
    // starts queued cross-fades.
    void UpdateAnimation(double now);
    // Samples every weighted state at its wrapped time, blends and writes
    // the bound targets, without advancing time.
    void SampleAndApply();
    // Keeps the enabled states of a layer at one normalised time and speed.
    void SyncLayerTimes(int32_t layer);
    std::vector<int32_t>& GetSyncedLayersInternal() { return m_SyncedLayers; }

    // ---- Update lists and visibility culling
    // Whether a camera or a renderer below shows the component.
    bool GetVisible() const { return m_Visible; }
    // Stores the flag; a component that joins an update list by it is
    // updated at once, so it shows its current pose in the same frame.
    void SetVisible(bool visible);
    void SetVisibleBool(bool visible) { SetVisible(visible); }
    // Visible when any renderer of the culling list is.
    void SetVisibleFromRenderers();
    void SetupRendererCulling();
    void RemoveContainedRenderer(Renderer& renderer);
    // The clip bounds (type 2) or the user box (type 3) in world space.
    AABB GetCullingWorldAABB() const;
    const AABB& GetClipBounds() const { return m_ClipBounds; }
    void RecomputeClipBounds();
    const std::vector<Renderer*>& GetCullingRenderers() const { return m_CullingRenderers; }
    bool IsInManagerList() const { return m_ManagerNode.IsInList(); }
    bool IsInSceneCullingList() const { return m_CullingRecord.link.IsInList(); }

    // ---- Bindings
    void RebuildBoundCurves();
    // Drops every binding; the next sampling rebinds.
    void ClearBoundCurves();
    const std::vector<BoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
    const std::vector<MaterialBindingSlot>& GetMaterialSlots() const { return m_MaterialSlots; }
    const std::vector<Transform*>& GetAffectedTransforms() const { return m_AffectedTransforms; }
    int32_t GetTransformChangeMask() const { return m_TransformChangeMask; }

    // ---- Serialized settings
    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip) { m_Animation = clip; }
    PPtr<AnimationClip>& GetClipReferenceInternal() { return m_Animation; }
    const std::vector<PPtr<AnimationClip>>& GetClips() const { return m_Animations; }
    // For loaders, tools and tests: the states are built from the list at the next lookup.
    std::vector<PPtr<AnimationClip>>& GetClipsInternal() { return m_Animations; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool physics) { m_AnimatePhysics = physics; }
    int32_t GetCullingType() const { return m_CullingType; }
    void SetCullingType(int32_t type) { m_CullingType = type; }
    const AABB& GetUserAABB() const { return m_UserAABB; }
    void SetUserAABB(const AABB& box) { m_UserAABB = box; }

    // ---- Run-time bookkeeping (read by the sampler and tests)
    const std::vector<std::unique_ptr<AnimationState>>& GetStates() const { return m_States; }
    // The states that stopped in the last update, for their final sample.
    const std::vector<AnimationState*>& GetStoppedStates() const { return m_StoppedStates; }
    // Some state contributed or a queued cross-fade started in the last update.
    bool GetNeedsSampling() const { return m_NeedsSampling; }
    const std::vector<QueuedCommand>& GetQueue() const { return m_Queue; }
    int32_t GetDirtyMask() const { return m_DirtyMask; }
    void SetDirtyMask(int32_t mask) { m_DirtyMask = mask; }
    int32_t GetActiveCount() const { return m_ActiveCount; }
    void SetActiveCount(int32_t count) { m_ActiveCount = count; }

private:
    // What the culling scene and the renderers call back.
    class CullingHooks : public CullingAnimation, public RendererCullingAnimation
    {
    public:
        explicit CullingHooks(Animation& owner) : m_Owner(owner) {}
        AABB GetCullingWorldAABB() override { return m_Owner.GetCullingWorldAABB(); }
        int32_t GetCullingLayer() override;
        void SetCullingVisible(bool visible) override { m_Owner.SetVisible(visible); }
        void SetVisibleBool(bool visible) override { m_Owner.SetVisibleBool(visible); }
        void SetVisibleFromRenderers() override { m_Owner.SetVisibleFromRenderers(); }
        void RemoveContainedRenderer(Renderer& renderer) override { m_Owner.RemoveContainedRenderer(renderer); }

    private:
        Animation& m_Owner;
    };

    void ReleaseCullingRenderers();
    void CollectCullingRenderers(Transform& transform);
    // Fills the active list; false past 32 candidates.
    bool BuildActiveList();
    void MaskedBlend();
    void GeneralBlend();
    void AdditivePass();
    static void OnBoundComponentDestroyed(Object* target, void* userData);
    bool HasState(const AnimationState& state) const;
    // Starts the queued commands whose waited-for states are nearly done;
    // true when one started.
    bool StartQueuedCommands();
    // Removes and deletes the state at index.
    void DeleteStateAt(size_t index);
    void DeleteAllStates();
    void LogNotFound(const std::string& name, int32_t line) const;
    void LogNotAttached(const AnimationState& state, int32_t line) const;

    PPtr<AnimationClip> m_Animation;
    std::vector<PPtr<AnimationClip>> m_Animations;
    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    int32_t m_CullingType = 0;
    AABB m_UserAABB{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};

    std::vector<std::unique_ptr<AnimationState>> m_States;
    std::vector<AnimationState*> m_StoppedStates;
    bool m_NeedsSampling = false;
    std::vector<QueuedCommand> m_Queue;
    int32_t m_DirtyMask = 0;
    int32_t m_ActiveCount = 0;
    // Layers whose states' times are kept in step; nothing fills it yet.
    std::vector<int32_t> m_SyncedLayers;

    static constexpr int32_t kMaxActiveStates = 32;
    CurveBindingKeySet m_KeySet;
    std::vector<BoundCurve> m_BoundCurves;
    std::vector<MaterialBindingSlot> m_MaterialSlots;
    std::vector<Transform*> m_AffectedTransforms;
    int32_t m_TransformChangeMask = 0;
    AnimationState* m_ActiveStates[kMaxActiveStates] = {};
    bool m_ObservesComponents = false;

    ListNode<Animation> m_ManagerNode{this};
    bool m_Visible = false;
    std::vector<Renderer*> m_CullingRenderers;
    AABB m_ClipBounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};
    CullingHooks m_CullingHooks{*this};
    AnimationCullingRecord m_CullingRecord;
};

// The culling scene's word about a component that culls by its bounds.
void AnimationVisibilityCallback(Animation& animation, bool visible);
