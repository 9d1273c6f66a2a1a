/*
 * Plays animation clips on a game object through one AnimationState per clip, plus temporary
 * clones for queued plays. The states are built on first use; play, fade and blend calls set their
 * enabled flags and weights, and UpdateAnimation later advances times, deletes finished clones,
 * starts queued commands and samples the pose. m_States owns the states while m_Queue and
 * m_StoppedStates hold plain pointers to them, so a state must leave those lists when it is freed.
 * Visibility, together with the enabled and active flags, decides whether the component sits in an
 * AnimationManager update list.
 */
#include "Runtime/Animation/Animation.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>
#include <utility>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Animation, nullptr, &AnimationState::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Animation)

namespace
{
// The editor's flag on the clip list and the play switch.
constexpr TransferMetaFlags kAnimationListFlags = 0x800;
constexpr TransferMetaFlags kUserBoundsFlags = 0x1;

// Has two placeholders and both take the name, so LogNotFound passes it twice.
constexpr const char* kNotFound =
    "The animation state %s could not be played because it couldn't be found!\nPlease attach an animation clip "
    "with the name '%s' or call this function only for existing animations.";
constexpr const char* kNotAttached =
    "The animation state %s could not be played because it is not attached to the animation component!\nYou have "
    "to provide an animation state that is attached to the same animation component.";
constexpr const char* kDefaultClipMissing = "Default clip could not be found in attached animations list.";
constexpr const char* kQueuedCloneSuffix = " - Queued Clone";
constexpr const char* kCullingConflict = "Multiple visibility culling animations in the same hierarchy, animation "
                                         "culling for animation component in %s will be turned off.";

double CurrentTime()
{
    const TimeManager* timeManager = GetTimeManager();
    return timeManager ? timeManager->GetCurTime() : 0.0;
}

// With the kStopAll bit set the layer does not matter; otherwise a state must share the given
// layer. A play on layer 1 thus leaves layer 0 alone unless kStopAll is given.
bool AffectsLayer(int32_t playMode, const AnimationState& state, int32_t layer)
{
    return (playMode & Animation::kStopAll) != 0 || state.GetLayer() == layer;
}
} // namespace

template <class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER_WITH_FLAGS(m_Animation, kAnimationListFlags);
    // Inline whether or not the file has a resource image: the writer keeps
    // references out of side files (their bytes are not the stream form), so
    // the reader must not look for the list there.
    TRANSFER_WITH_FLAGS(m_Animations, kAnimationListFlags);
    TRANSFER(m_WrapMode);
    TRANSFER_WITH_FLAGS(m_PlayAutomatically, kAnimationListFlags);
    TRANSFER(m_AnimatePhysics);
    // The order of these transfers is the stored layout, so moving one changes how existing data
    // is read. The alignment has to stay between the switches and the culling type.
    transfer.Align();
    TRANSFER(m_CullingType);
    TRANSFER_WITH_FLAGS(m_UserAABB, kUserBoundsFlags);
}

Animation::Animation(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
    m_CullingRecord.animation = &m_CullingHooks;
}

Animation::~Animation()
{
    // Renderers point at this object's culling hooks, so they are detached while the object is
    // still whole. The queue is emptied before the states because its commands hold plain pointers
    // to them.
    ReleaseCullingRenderers();
    m_Queue.clear();
    DeleteAllStates();
    ClearBoundCurves();
    m_CullingRecord.link.RemoveFromList();
    m_ManagerNode.RemoveFromList();
}

void Animation::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    // Loading can run again on a live component with another culling type, so the earlier
    // registration is undone before a new one is made.
    ReleaseCullingRenderers();
    m_CullingRecord.link.RemoveFromList();
    // Both bounds modes register a record with the scene. Renderer culling is skipped here while
    // there are no states; BuildAnimationStates sets it up once it has made them.
    if (m_CullingType == kCullingBasedOnClipBounds || m_CullingType == kCullingBasedOnUserBounds)
    {
        if (m_CullingType == kCullingBasedOnClipBounds)
            RecomputeClipBounds();
        if (Velto::Scene* scene = GetScenePtr())
            scene->AddAnimation(m_CullingRecord);
    }
    else if (m_CullingType == kCullingBasedOnRenderers && !m_States.empty())
        SetupRendererCulling();
    const int32_t playModes = kAfterLoadFromFile | kAfterLoadCreatedAtRuntime | kAfterLoadActivated;
    if (m_PlayAutomatically && (mode & playModes) != 0 && IsActive() && IsWorldRunning())
        PlayDefaultClip(kStopAll);
}

void Animation::Deactivate(int32_t operation)
{
    Super::Deactivate(operation);
    // On a level load the states, the queue and the bound curves are left as they are.
    if (operation == Velto::kDeactivateForLevelLoad)
        return;
    for (const std::unique_ptr<AnimationState>& state : m_States)
        state->Stop();
    // Clones that were waiting stay in the list, stopped.
    m_Queue.clear();
    ClearBoundCurves();
}

void Animation::AddToManager()
{
    // Unlinking first makes this a full re-evaluation: callers use it after any change of
    // visibility or states, and the node ends up in one list or in none.
    m_ManagerNode.RemoveFromList();
    AnimationManager* manager = GetAnimationManager();
    if (!manager)
        return;
    if (IsWorldRunning())
    {
        // Being invisible keeps the component out of the lists unless it is set to animate
        // regardless. Without states there is nothing to advance, which is why
        // BuildAnimationStates calls this again.
        if (!GetEnabled() || (!m_Visible && m_CullingType != kCullingAlwaysAnimate) || !IsActive() || m_States.empty())
            return;
        (m_AnimatePhysics ? manager->GetFixedList() : manager->GetFrameList()).PushBack(m_ManagerNode);
    }
    else if (IsActive())
        manager->GetFrameList().PushBack(m_ManagerNode);
}

void Animation::RemoveFromManager()
{
    m_ManagerNode.RemoveFromList();
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsWorldRunning())
        return;
    // A component that comes back into a list is updated at once, so it does not show the pose
    // from before it was culled until the manager's next pass.
    const bool wasListed = m_ManagerNode.IsInList();
    AddToManager();
    if (!wasListed && m_ManagerNode.IsInList())
        UpdateAnimation(CurrentTime());
}

void Animation::SetVisibleFromRenderers()
{
    // One visible renderer is enough. With no collected renderers the result is false, so the
    // component counts as invisible.
    const bool visible = std::any_of(m_CullingRenderers.begin(), m_CullingRenderers.end(),
                                     [](const Renderer* renderer) { return renderer->IsVisible(); });
    SetVisible(visible);
}

void Animation::ReleaseCullingRenderers()
{
    for (Renderer* renderer : m_CullingRenderers)
        renderer->SetCullingAnimation(nullptr);
    m_CullingRenderers.clear();
}

// Walks the hierarchy depth first and claims each free renderer. A conflict is reported by
// changing m_CullingType, which SetupRendererCulling tests afterwards; the return ends this
// branch, not the walk over its siblings.
void Animation::CollectCullingRenderers(Transform& transform)
{
    Velto::GameObject* go = transform.GetGameObject();
    if (auto* renderer = go ? static_cast<Renderer*>(go->FindComponentOfClass(CLASS_Renderer)) : nullptr)
    {
        if (renderer->GetCullingAnimation() != nullptr)
        {
            // Another component culls by this renderer: one hierarchy, one owner.
            m_CullingType = kCullingAlwaysAnimate;
            return;
        }
        m_CullingRenderers.push_back(renderer);
        renderer->SetCullingAnimation(&m_CullingHooks);
    }
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            CollectCullingRenderers(*child);
}

void Animation::SetupRendererCulling()
{
    // The component's own earlier claims are dropped first; otherwise the walk would meet them and
    // take them for another component's.
    ReleaseCullingRenderers();
    if (Transform* root = GetGameObject() ? GetGameObject()->QueryComponent<Transform>() : nullptr)
        CollectCullingRenderers(*root);
    if (m_CullingType == kCullingBasedOnRenderers)
    {
        SetVisibleFromRenderers();
        return;
    }
    // The walk may have claimed some renderers before or after it met the conflict, so those are
    // given back. The type is now kCullingAlwaysAnimate, and AddToManager must run again to list
    // the component whatever its visibility.
    ReleaseCullingRenderers();
    LogMessageString(FormatString(kCullingConflict, GetGameObject() ? GetGameObject()->GetName() : ""), 0, kSourceFile,
                     kCullingConflictLine, kLogEngineInfo, GetInstanceID(), 0);
    AddToManager();
}

void Animation::RemoveContainedRenderer(Renderer& renderer)
{
    // The last entry fills the gap, which changes the order; that is fine because the list is only
    // searched and tested as a whole. The renderer's own pointer and the current visibility are
    // not touched.
    auto it = std::find(m_CullingRenderers.begin(), m_CullingRenderers.end(), &renderer);
    if (it == m_CullingRenderers.end())
        return;
    *it = m_CullingRenderers.back();
    m_CullingRenderers.pop_back();
}

AABB Animation::GetCullingWorldAABB() const
{
    // Types other than the two bounds modes give a zero box, still moved to the object's place.
    // Without a transform the local box is returned unchanged.
    AABB local = AABB::zero;
    if (m_CullingType == kCullingBasedOnClipBounds)
        local = m_ClipBounds;
    else if (m_CullingType == kCullingBasedOnUserBounds)
        local = m_UserAABB;
    const Transform* transform = GetGameObject() ? GetGameObject()->QueryComponent<Transform>() : nullptr;
    if (!transform)
        return local;
    AABB world;
    TransformAABBByMatrix(local, transform->GetLocalToWorldMatrix(), world);
    return world;
}

void Animation::RecomputeClipBounds()
{
    // Adds two opposite corners per clip. On one axis, centre 1 with extent 2 gives -1 and 3,
    // centre 5 with extent 1 gives 4 and 6, so the union is -1 to 6. Missing clips are skipped,
    // and with no clip at all the box is zero.
    MinMaxBox box;
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        const AnimationClip* clip = reference.Get();
        if (!clip)
            continue;
        const AABB& bounds = clip->GetBounds();
        box.EncapsulatePoint(bounds.GetCenter() - bounds.GetExtent());
        box.EncapsulatePoint(bounds.GetCenter() + bounds.GetExtent());
    }
    m_ClipBounds = box.IsValid() ? box.ToAABB() : AABB::zero;
}

int32_t Animation::CullingHooks::GetCullingLayer()
{
    const Velto::GameObject* go = m_Owner.GetGameObject();
    return go ? go->GetLayer() : 0;
}

void AnimationVisibilityCallback(Animation& animation, bool visible)
{
    animation.SetVisible(visible);
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation.Get();
}

void Animation::LogNotFound(const std::string& name, int32_t line) const
{
    LogMessageString(FormatString(kNotFound, name.c_str(), name.c_str()), 0, kSourceFile, line, kLogEngineError,
                     GetInstanceID(), 0);
}

void Animation::LogNotAttached(const AnimationState& state, int32_t line) const
{
    LogMessageString(FormatString(kNotAttached, state.GetName().c_str()), 0, kSourceFile, line, kLogEngineError,
                     GetInstanceID(), 0);
}

// Playing is a cross-fade of length 0, which switches at once. The queued mode waits for the
// others to finish and then stops those on the same layer.
bool Animation::PlayByName(const std::string& name, int32_t mode)
{
    if (mode == kPlayQueued)
        CrossFadeQueued(name, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0.0f, mode);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int32_t playMode)
{
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, fadeLength, playMode, true);
    else
        LogNotFound(name, kCrossFadeNotFoundLine);
}

AnimationState* Animation::CrossFadeQueued(const std::string& name, float fadeLength, int32_t queueMode,
                                           int32_t playMode)
{
    if (AnimationState* state = GetState(name))
        return QueueCrossFade(*state, fadeLength, queueMode, playMode);
    LogNotFound(name, kCrossFadeQueuedNotFoundLine);
    return nullptr;
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength)
{
    if (AnimationState* state = GetState(name))
        BlendState(*state, targetWeight, fadeLength);
    else
        LogNotFound(name, kBlendNotFoundLine);
}

bool Animation::IsPlaying(const std::string& name)
{
    if (const AnimationState* state = GetState(name); state && state->GetEnabled())
        return true;
    // A clone of "Run" is named "Run - Queued Clone", so the lookup above misses it; comparing the
    // parent name makes "Run" count as playing while its clone does.
    return std::any_of(m_States.begin(), m_States.end(), [&name](const std::unique_ptr<AnimationState>& state) {
        return state->IsClone() && state->GetEnabled() && state->GetParentName() == name;
    });
}

AnimationState* Animation::GetState(const std::string& name)
{
    // Builds the states on first use, so a name can be asked for before anything has played. If
    // two states share a name, the first in the list is returned.
    BuildAnimationStates();
    for (const std::unique_ptr<AnimationState>& state : m_States)
        if (state->GetName() == name)
            return state.get();
    return nullptr;
}

int32_t Animation::GetStateCount()
{
    BuildAnimationStates();
    return static_cast<int32_t>(m_States.size());
}

AnimationState* Animation::GetStateAtIndex(int32_t index)
{
    BuildAnimationStates();
    // The list includes queued clones, and deleting a state shifts those behind it, so an index is
    // not a lasting handle.
    if (index < 0 || static_cast<size_t>(index) >= m_States.size())
        return nullptr;
    return m_States[static_cast<size_t>(index)].get();
}

bool Animation::HasState(const AnimationState& state) const
{
    return std::any_of(m_States.begin(), m_States.end(),
                       [&state](const std::unique_ptr<AnimationState>& own) { return own.get() == &state; });
}

void Animation::BuildAnimationStates()
{
    // Existing states are kept, so this is cheap to call from each accessor. Changing m_Animations
    // has no effect here while any state exists.
    if (!m_States.empty() || m_Animations.empty())
        return;
    m_States.reserve(m_Animations.size());
    const double now = CurrentTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.Get();
        if (!clip)
            continue;
        // The clip's own wrap mode wins; 0 means it has none, and the component's mode is used.
        const int32_t wrapMode = clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode;
        m_States.push_back(std::make_unique<AnimationState>());
        m_States.back()->Init(clip->GetName(), clip, now, wrapMode, false);
    }
    if (m_CullingType == kCullingBasedOnRenderers)
        SetupRendererCulling();
    m_DirtyMask |= AnimationState::kRebindDirty;
    // A component without states is in no update list.
    AddToManager();
}

// Raises the target to weight 1 and takes the other affected states to 0, gradually when the fade
// is longer than 0.001 s and at once otherwise. States on layers that AffectsLayer rejects keep
// playing.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode, bool cancelQueued)
{
    const bool fades = fadeLength > 0.001f;
    const int32_t layer = target.GetLayer();
    bool found = false;
    for (const std::unique_ptr<AnimationState>& owned : m_States)
    {
        AnimationState& state = *owned;
        if (!AffectsLayer(playMode, state, layer))
            continue;
        if (&state == &target)
        {
            // Playing a playing state continues from its time; a stopped one was rewound.
            state.SetEnabled(true);
            if (fades)
                state.SetupFade(1.0f, fadeLength, false);
            else
                state.SetWeightImmediate(1.0f, false);
            state.SetAutoFadeOutLength(fadeLength);
            found = true;
        }
        else if (fades)
            state.SetupFade(0.0f, fadeLength, true);
        else
        {
            state.Stop();
            state.SetWeight(0.0f);
        }
    }
    // StartQueuedCommands passes false here, so starting one queued command does not throw away
    // the ones waiting behind it.
    if (cancelQueued)
    {
        // Moves the cancelled commands to the back and keeps the rest in their waiting order, so
        // they can be erased in one go.
        auto cancelled = std::stable_partition(m_Queue.begin(), m_Queue.end(), [&](const QueuedCommand& command) {
            return !AffectsLayer(playMode, *command.state, layer);
        });
        for (auto it = cancelled; it != m_Queue.end(); ++it)
        {
            // The clones are marked rather than freed, since an event callback can lead here while
            // UpdateAnimation walks m_States. That walk deletes them when it reaches them.
            it->state->Stop();
            it->state->SetFlag(AnimationState::kAutoDelete | AnimationState::kDeletePending, true);
        }
        m_Queue.erase(cancelled, m_Queue.end());
    }
    // The target passes its own layer test, so it is missed only when this component does not own
    // it.
    if (!found)
        LogNotAttached(target, kCrossFadeStateNotAttachedLine);
}

void Animation::BlendState(AnimationState& state, float targetWeight, float fadeLength)
{
    // Ownership is checked before anything changes. Unlike a cross-fade, a blend leaves the
    // weights of the other states alone.
    if (!HasState(state))
    {
        LogNotAttached(state, kBlendStateNotAttachedLine);
        return;
    }
    state.SetEnabled(true);
    state.SetupFade(targetWeight, fadeLength, false);
    state.SetAutoFadeOutLength(fadeLength);
}

AnimationState* Animation::QueueCrossFade(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode)
{
    // The source may be playing already, so a clone with its own time and weight is queued.
    // m_States owns it, and kAutoDelete marks it as temporary; the returned pointer is valid until
    // the clone is deleted.
    AnimationState* clone = CreateQueuedClone(state);
    if (!clone)
    {
        LogNotAttached(state, kQueueCrossFadeNotAttachedLine);
        return nullptr;
    }
    clone->SetFlag(AnimationState::kAutoDelete, true);
    if (queueMode != kCompleteOthers)
        CrossFadeState(*clone, fadeLength, playMode, true);
    else
        m_Queue.push_back(QueuedCommand{playMode, 0, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CreateQueuedClone(AnimationState& source)
{
    BuildAnimationStates();
    if (!HasState(source))
        return nullptr;
    auto clone = std::make_unique<AnimationState>();
    clone->Init(source.GetName() + kQueuedCloneSuffix, source.GetClip(), CurrentTime(), source.GetWrapMode(), true);
    clone->SetParentName(source.GetName());
    clone->SetLayer(source.GetLayer());
    // Shares the source's curves: the bindings stay valid without a rebind.
    clone->ShareCurves(source.GetCurves());
    // The dirty bits from setting the clone up would be merged into the component by the next
    // update. They are dropped because the curves are shared, and kLayersDirty is raised directly
    // below instead.
    clone->ClearDirtyMask();
    m_States.push_back(std::move(clone));
    m_DirtyMask |= AnimationState::kLayersDirty;
    return m_States.back().get();
}

bool Animation::PlayDefaultClip(int32_t mode)
{
    AnimationClip* clip = m_Animation.Get();
    if (!clip)
        return false;
    BuildAnimationStates();
    // Matches by clip and not by name, so another clip with the same name is not mistaken for the
    // default.
    auto it = std::find_if(m_States.begin(), m_States.end(),
                           [clip](const std::unique_ptr<AnimationState>& state) { return state->GetClip() == clip; });
    if (it == m_States.end())
    {
        LogMessageString(kDefaultClipMissing, 0, kSourceFile, kDefaultClipMissingLine, kLogEngineInfo, GetInstanceID(),
                         0);
        return false;
    }
    if (mode == kPlayQueued)
        QueueCrossFade(**it, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFadeState(**it, 0.0f, mode, true);
    return true;
}

// The order matters: synced layers are aligned before times advance, queued commands are judged by
// the new times, and sampling comes last so it sees the states they started.
void Animation::UpdateAnimation(double now)
{
    for (const int32_t layer : m_SyncedLayers)
        SyncLayerTimes(layer);
    m_StoppedStates.clear();
    m_NeedsSampling = false;
    // By index: an event callback may append clones while the walk runs.
    for (size_t i = 0; i < m_States.size();)
    {
        AnimationState* state = m_States[i].get();
        if (state->GetEnabled())
        {
            // A stopped state that is about to be deleted is left out, as it would be freed before
            // the final sample.
            const bool stopped = state->UpdateTime(now, this);
            if (stopped && !state->IsDeletePending())
                m_StoppedStates.push_back(state);
        }
        // An enabled state with a weight of 0.0001 or less does not by itself cause sampling.
        if (state->GetClip() && state->GetEnabled() && state->GetWeight() > 0.0001f)
            m_NeedsSampling = true;
        // Collected before a possible deletion, so the changes of a state that goes away still
        // reach the component.
        m_DirtyMask |= state->GetDirtyMask();
        state->ClearDirtyMask();
        if (state->IsDeletePending())
        {
            // The next state moves into slot i, so the index is not advanced in this branch.
            DeleteStateAt(i);
            m_DirtyMask |= AnimationState::kLayersDirty;
            m_ActiveCount = 0;
        }
        else
            ++i;
    }
    // Newly started states were enabled after the walk had passed, so sampling is requested for
    // them here.
    if (StartQueuedCommands())
        m_NeedsSampling = true;

    // A state that stopped is sampled once more at its last time, so a
    // clip played alone ends exactly on its final pose.
    if (!m_StoppedStates.empty())
    {
        for (AnimationState* state : m_StoppedStates)
            state->BeginFinalSample();
        SampleAndApply();
        for (AnimationState* state : m_StoppedStates)
            state->EndFinalSample();
    }
    else if (m_NeedsSampling)
        SampleAndApply();
}

bool Animation::StartQueuedCommands()
{
    bool started = false;
    for (size_t c = 0; c < m_Queue.size();)
    {
        // Copied by value, because the entry is erased before its fields are used for the
        // cross-fade.
        const QueuedCommand command = m_Queue[c];
        const int32_t layer = command.state->GetLayer();
        // Finds the longest time any affected, enabled state still has to play; the command starts
        // once its fade covers that. A once-only clip ending at 2.0 and now at 1.7 leaves 0.3, so
        // a fade of 0.5 starts now and one of 0.1 waits until 1.9.
        float need = -std::numeric_limits<float>::infinity();
        bool counted = false;
        for (const std::unique_ptr<AnimationState>& state : m_States)
        {
            if (!state->GetEnabled() || !AffectsLayer(command.playMode, *state, layer))
                continue;
            const int32_t wrapMode = state->GetWrapMode();
            // Other wrap modes count as endless, so a looping state holds the command back for as
            // long as it stays enabled on an affected layer.
            const float left = wrapMode == kWrapModeDefault || wrapMode == kWrapModeOnce
                                   ? state->GetRangeEnd() - static_cast<float>(state->GetTime())
                                   : std::numeric_limits<float>::infinity();
            need = std::max(need, left);
            counted = true;
        }
        // With nothing playing there is nothing to wait for, and even a fade of 0 starts at once.
        if (!counted)
            need = 0.0f;
        if (command.fadeLength >= need)
        {
            m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(c));
            // The clone is enabled here, so a later command on the same layer finds its full
            // length still to play and normally keeps waiting.
            CrossFadeState(*command.state, command.fadeLength, command.playMode, false);
            started = true;
        }
        else
            ++c;
    }
    return started;
}

void Animation::DeleteStateAt(size_t index)
{
    // Taken out of the list but kept alive to the end of the method, because its curves and its
    // address are still compared below.
    std::unique_ptr<AnimationState> state = std::move(m_States[index]);
    m_States.erase(m_States.begin() + static_cast<std::ptrdiff_t>(index));
    if (state->OwnsCurves())
    {
        // A clone queued from this state reads its curve array: it must not
        // outlive the array, and the next sampling rebinds every state.
        for (const std::unique_ptr<AnimationState>& other : m_States)
            if (other->GetCurves() == state->GetCurves())
                other->ShareCurves(nullptr);
        m_DirtyMask |= AnimationState::kRebindDirty;
    }
    // Removes the remaining plain pointers to the state, so neither the final sample nor a queued
    // command can reach it after it is freed.
    std::erase(m_StoppedStates, state.get());
    std::erase_if(m_Queue, [&state](const QueuedCommand& command) { return command.state == state.get(); });
}

void Animation::DeleteAllStates()
{
    // The pointers go before the states they refer to. The queue is not cleared here; the
    // destructor does that before calling this.
    m_StoppedStates.clear();
    m_States.clear();
}
