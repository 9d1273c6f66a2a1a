// The per-update pipeline of one Animation: binding its clips' curves,
// sampling the weighted states, blending them by layer and writing the
// targets.
#include "Runtime/Animation/Animation.h"

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Weights must exceed this to take part in blending, and a weight total at or below it yields
// zeros instead of a division.
constexpr float kWeightEpsilon = 0.0001f;
// Bit added to the transform-changed mask when the component animates physics.
constexpr int32_t kAnimatePhysicsChanged = 16;
// Scratch arrays up to this size live on the stack.
constexpr size_t kStackScratchBytes = 2000;

typedef AnimationCurve<Quaternionf> RotationCurve;
typedef AnimationCurve<Vector3f> VectorCurve;
typedef AnimationCurve<float> ScalarCurve;

// The cast is unchecked: T must be the curve type that belongs to the binding's kind, and the slot
// must not be null, so callers test HasCurve or the state mask first.
template <class T>
T& CurveIn(const AnimationState::BoundCurve* curves, size_t binding)
{
    // The curve arrays point into the clip, whose curves are evaluated with their cache.
    return *static_cast<T*>(const_cast<void*>(curves[binding]));
}

template <class T>
T& CurveAt(const AnimationState& state, size_t binding)
{
    return CurveIn<T>(state.GetCurves(), binding);
}

// A state lacks a curve when it has no array yet, when its clip does not animate this binding, or
// when the clip's curve has fewer than two keys.
bool HasCurve(const AnimationState& state, size_t binding)
{
    return state.GetCurves() != nullptr && state.GetCurves()[binding] != nullptr;
}

// Blend mode 0 marks the states mixed by weight, mode 1 those that AdditivePass lays on top. The
// weight test is strict, so a state faded to 0 drops out.
bool IsBlendCandidate(const AnimationState& state, int32_t blendMode)
{
    return state.GetClip() && state.GetEnabled() && state.GetWeight() > kWeightEpsilon &&
           state.GetBlendMode() == blendMode;
}

// Inlined: it runs once per rotation binding per frame.
[[gnu::always_inline]] inline Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = std::sqrt(SqrMagnitude(q));
    // Opposed rotations can cancel to a sum near zero, which has no direction to keep; identity is
    // returned instead of dividing by it.
    if (length < 0.00001f)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// Weights of n ordered states, `contributes(j)` picking the subset: each
// layer group takes its share of what the higher groups left, then the
// weights are normalised to sum to one.
template <class States, class Contributes>
void ComputeWeights(const States& states, size_t n, Contributes contributes, float* weights, int32_t* groups,
                    float* groupSums)
{
    // The first state's layer is read next, so an empty set has to leave here.
    if (n == 0)
        return;
    int32_t prev = states(0)->GetLayer();
    int32_t g = 0;
    groupSums[0] = 0.0f;
    for (size_t j = 0; j < n; ++j)
    {
        const AnimationState* state = states(j);
        if (contributes(j))
        {
            if (state->GetLayer() != prev)
            {
                ++g;
                groupSums[g] = 0.0f;
            }
            groupSums[g] += state->GetWeight();
            groups[j] = g;
            weights[j] = state->GetWeight();
        }
        else
        {
            weights[j] = 0.0f;
            groups[j] = 0;
        }
        prev = state->GetLayer();
    }
    // The groups are served from the highest layer down. With weight 0.25 on layer 1 and weight 1
    // on layer 0, the first group gets factor 1 and leaves 0.75, and the second gets factor 0.75,
    // so the weights become 0.25 and 0.75.
    float remaining = 1.0f;
    for (int32_t k = 0; k <= g; ++k)
    {
        const float sum = groupSums[k];
        // A group summing to less than 1 keeps its weights as they are and leaves the rest to
        // lower groups; a larger sum is scaled down. Two states of weight 1 sum to 2 and get
        // factor 0.5 each.
        groupSums[k] = remaining / std::max(sum, 1.0f);
        remaining -= remaining * sum;
        // A group sum above 1 takes more than was left, so the remainder is held at 0 to keep
        // lower groups from getting negative weights.
        if (remaining <= 0.0f)
            remaining = 0.0f;
    }
    float total = 0.0f;
    for (size_t j = 0; j < n; ++j)
    {
        weights[j] *= groupSums[groups[j]];
        total += weights[j];
    }
    // Normalising lets a lone state of weight 0.3 drive its binding fully. When the total is about
    // zero all weights become 0.
    const float inv = total > kWeightEpsilon ? 1.0f / total : 0.0f;
    for (size_t j = 0; j < n; ++j)
        weights[j] *= inv;
}

// Scratch space for n entries of three arrays: on the stack when small.
class WeightScratch
{
public:
    explicit WeightScratch(size_t n)
    {
        // Room for n weights, n + 1 group sums and n group indexes, 12n + 4 bytes with four-byte
        // elements. 166 states need 1996 bytes and stay on the stack; 167 need 2008 and go to the
        // heap.
        const size_t bytes = n * (2 * sizeof(float) + sizeof(int32_t)) + sizeof(float);
        if (bytes <= kStackScratchBytes)
            m_Base = m_Stack;
        else
        {
            m_Heap.resize(bytes / sizeof(float) + 1);
            m_Base = m_Heap.data();
        }
        weights = reinterpret_cast<float*>(m_Base);
        groupSums = weights + n;
        // The indexes start after the n + 1 group sums, so the three arrays share one block
        // without overlapping. Their order must agree with the size computed above.
        groups = reinterpret_cast<int32_t*>(groupSums + n + 1);
    }
    float* weights = nullptr;
    float* groupSums = nullptr;
    int32_t* groups = nullptr;

private:
    alignas(float) unsigned char m_Stack[kStackScratchBytes + 16] = {};
    std::vector<float> m_Heap;
    void* m_Base = nullptr;
};

// The bool rule: any sum away from zero turns it on.
uint8_t BoolFromSum(float v)
{
    // A blend of two bool curves at weight 0.5 with one of them on gives 0.5, which counts as on.
    return (v > 0.001f || v < -0.001f) ? 1 : 0;
}

// Writes a blended scalar to its target; false when a script field has no
// instance to write into.
bool WriteScalar(const BoundCurve& binding, float v, const std::vector<MaterialBindingSlot>& slots)
{
    // Kinds other than float and bool go to the material path, where the binding's slot index must
    // be valid for the slots built along with the bindings.
    const uint32_t kind = BindingKind(binding.kindWord);
    if (kind != kBindFloat && kind != kBindBool)
    {
        ApplyMaterialBinding(binding, slots[static_cast<size_t>(binding.materialSlot)], v);
        return true;
    }
    void* target = FieldTarget(binding);
    if (!target)
        return false;
    if (kind == kBindFloat)
        *static_cast<float*>(target) = v;
    else
        *static_cast<uint8_t*>(target) = BoolFromSum(v);
    return true;
}

// Float and bool targets tell their component once per run of bindings on it.
class ChangedComponents
{
public:
    // Telling a component is put off until a binding on another component arrives, so the run's
    // fields are written before it reacts. Targets A, A, B tell A once, when B is noted, and B in
    // Finish; A, B, A tell A twice.
    void Note(const BoundCurve& binding)
    {
        const uint32_t kind = BindingKind(binding.kindWord);
        if (kind != kBindFloat && kind != kBindBool)
            return;
        if (binding.targetComponent == m_Last)
            return;
        if (m_Last)
            m_Last->AfterLoad(kAfterLoadAttachedInactive);
        m_Last = binding.targetComponent;
    }
    void Finish()
    {
        // The last run has no following binding to trigger its notice, so a pass must end with
        // this call.
        if (m_Last)
            m_Last->AfterLoad(kAfterLoadAttachedInactive);
        m_Last = nullptr;
    }

private:
    Object* m_Last = nullptr;
};
} // namespace

// ---- Bindings

void Animation::OnBoundComponentDestroyed(Object* /*target*/, void* userData)
{
    // The user data is the Animation that registered the observer in RebuildBoundCurves. Losing
    // one target drops the whole table, since the binding indexes are shared by the states' curve
    // arrays.
    static_cast<Animation*>(userData)->ClearBoundCurves();
}

// Forgets the bindings and asks for a rebuild, which SampleAndApply carries out at its next run.
// The states' own curve arrays stay until that rebuild replaces them.
void Animation::ClearBoundCurves()
{
    // With no bindings and no observers there is nothing to drop, and the rebind flag is left as
    // it is.
    if (m_BoundCurves.empty() && !m_ObservesComponents)
        return;
    if (m_ObservesComponents)
    {
        if (NotificationManager* notifications = GetNotificationManager())
            notifications->RemoveObserverByUserData(kOnDestroyedComponent, this);
        m_ObservesComponents = false;
    }
    m_BoundCurves.clear();
    m_MaterialSlots.clear();
    m_AffectedTransforms.clear();
    m_TransformChangeMask = 0;
    m_ActiveCount = 0;
    m_DirtyMask |= AnimationState::kRebindDirty;
}

// Works in three steps: collect the distinct curve targets of all clips into a key set, let the
// binder turn them into bindings, then give each state an array with one curve slot per binding.
// The blend passes rely on a binding and its curve slots having the same index.
void Animation::RebuildBoundCurves()
{
    m_KeySet.Clear();
    int32_t nextIndex = 0;
    Transform* root = GetGameObject() ? GetGameObject()->QueryComponent<Transform>() : nullptr;
    // Observers of the old targets go first, otherwise they would pile up with each rebuild and
    // still fire for components no longer bound.
    if (m_ObservesComponents)
    {
        if (NotificationManager* notifications = GetNotificationManager())
            notifications->RemoveObserverByUserData(kOnDestroyedComponent, this);
        m_ObservesComponents = false;
    }

    // Clips that animate the same target share one key and so one binding. If two clips both move
    // the same path, the second insert finds the first's key and the next index does not advance,
    // which keeps the indexes dense from 0.
    auto insert = [this, &nextIndex](std::string_view path, int32_t classID, std::string_view attribute,
                                     MonoScript* script, int32_t& hash) {
        // The hash is a reference into the clip's curve, so it is computed once and kept there; 0
        // means not computed yet. The lookups further down pass the stored value.
        if (hash == 0)
            hash = CurveBindingHash(path, attribute, classID);
        bool inserted = false;
        m_KeySet.Insert(CurveBindingKey{path, classID, attribute, script, hash, nextIndex}, &inserted);
        if (inserted)
            ++nextIndex;
    };
    static constexpr const char* kRotation = "m_LocalRotation";
    static constexpr const char* kPosition = "m_LocalPosition";
    static constexpr const char* kScale = "m_LocalScale";

    m_MaterialSlots.clear();
    if (root)
    {
        for (const std::unique_ptr<AnimationState>& state : m_States)
        {
            AnimationClip* clip = state->GetClip();
            if (!clip)
                continue;
            for (QuaternionCurve& curve : clip->GetRotationCurves())
                insert(curve.path, CLASS_Transform, kRotation, nullptr, curve.hash);
            for (Vector3Curve& curve : clip->GetPositionCurves())
                insert(curve.path, CLASS_Transform, kPosition, nullptr, curve.hash);
            for (Vector3Curve& curve : clip->GetScaleCurves())
                insert(curve.path, CLASS_Transform, kScale, nullptr, curve.hash);
            for (FloatCurve& curve : clip->GetFloatCurves())
                insert(curve.path, curve.classID, curve.attribute, CurveScript(curve.script), curve.hash);
        }
        AnimationBinder::Get().BuildBindings(m_KeySet, *root, m_BoundCurves, m_MaterialSlots, m_AffectedTransforms,
                                             m_TransformChangeMask);
    }
    else
    {
        // Without a root transform no path can be resolved, so the tables are emptied and the
        // states end up with arrays of no slots.
        m_BoundCurves.clear();
        m_AffectedTransforms.clear();
        m_TransformChangeMask = 0;
    }

    if (NotificationManager* notifications = GetNotificationManager())
    {
        // The bindings hold raw pointers into their target components. Watching those components
        // lets their destruction clear the table through OnBoundComponentDestroyed.
        for (const BoundCurve& binding : m_BoundCurves)
        {
            if (!binding.targetComponent)
                continue;
            notifications->AddObserver(kOnDestroyedComponent, &OnBoundComponentDestroyed, this,
                                       binding.targetComponent);
            // Set once an observer really exists, so the removal code has something to undo.
            m_ObservesComponents = true;
        }
    }

    const size_t count = m_BoundCurves.size();
    for (const std::unique_ptr<AnimationState>& state : m_States)
    {
        // Done even for a state without a clip: its old array is indexed by the previous bindings
        // and must not be read with the new ones.
        state->AllocateCurves(count);
        AnimationClip* clip = state->GetClip();
        if (!clip || count == 0)
            continue;
        AnimationState::BoundCurve* curves = state->GetCurves();
        auto assign = [&](std::string_view path, int32_t classID, std::string_view attribute, MonoScript* script,
                          int32_t hash, const void* curve, int keyCount) {
            // A curve with fewer than two keys leaves its slot null, so the state does not
            // contribute to that binding. AdditivePass also depends on this when it reads key 0.
            if (keyCount < 2)
                return;
            // The key needs the same path, class, attribute, script and hash as at insertion. A
            // key whose index lies outside the binding table is skipped.
            if (const CurveBindingKey* key = m_KeySet.Find(CurveBindingKey{path, classID, attribute, script, hash});
                key && key->bindingIndex >= 0 && static_cast<size_t>(key->bindingIndex) < count)
                curves[key->bindingIndex] = curve;
        };
        for (QuaternionCurve& c : clip->GetRotationCurves())
            assign(c.path, CLASS_Transform, kRotation, nullptr, c.hash, &c.curve, c.curve.GetKeyCount());
        for (Vector3Curve& c : clip->GetPositionCurves())
            assign(c.path, CLASS_Transform, kPosition, nullptr, c.hash, &c.curve, c.curve.GetKeyCount());
        for (Vector3Curve& c : clip->GetScaleCurves())
            assign(c.path, CLASS_Transform, kScale, nullptr, c.hash, &c.curve, c.curve.GetKeyCount());
        for (FloatCurve& c : clip->GetFloatCurves())
            assign(c.path, c.classID, c.attribute, CurveScript(c.script), c.hash, &c.curve, c.curve.GetKeyCount());
    }
    // Forces BuildActiveList to compute the state masks afresh for the new bindings as soon as a
    // state is active.
    m_ActiveCount = 0;
    m_DirtyMask &= ~AnimationState::kRebindDirty;
}

// ---- Sampling

void Animation::SyncLayerTimes(int32_t layer)
{
    // Brings the enabled states of one layer into step by averaging speed and time as fractions of
    // the range end, weighted by state weight. Two states of weight 0.5 and speed 1 with range
    // ends 1 and 2 average 0.75, giving effective speeds 0.75 and 1.5, so both finish together.
    float sumWeight = 0.0f;
    float sumSpeed = 0.0f;
    float sumTime = 0.0f;
    // A state whose range ends at 0 has no normalised time to share: it is
    // left out of the sums and keeps its own time and speed.
    const auto synced = [layer](const AnimationState& state) {
        return state.GetEnabled() && state.GetLayer() == layer && state.GetRangeEnd() != 0.0f;
    };
    for (const std::unique_ptr<AnimationState>& state : m_States)
    {
        if (!synced(*state))
            continue;
        // A negative weight counts as 0, otherwise it could cancel the sum that is divided by
        // below.
        const float w = std::max(state->GetWeight(), 0.0f);
        const float end = state->GetRangeEnd();
        sumWeight += w;
        sumSpeed += w * state->GetSpeed() / end;
        sumTime += static_cast<float>(w * state->GetTime() / end);
    }
    // With hardly any weight there is no average to take, so the states keep their own times and
    // speeds.
    if (sumWeight <= kWeightEpsilon)
        return;
    for (const std::unique_ptr<AnimationState>& state : m_States)
    {
        if (!synced(*state))
            continue;
        // The average goes to the effective speed; the state's own speed remains the input for the
        // next synchronisation.
        state->SetEffectiveSpeed(sumSpeed / sumWeight * state->GetRangeEnd());
        // Setting the time also makes the state look up its event cursor again from the new
        // position.
        state->SetTime(static_cast<double>(sumTime / sumWeight * state->GetRangeEnd()));
    }
}

// Collects the blended states in m_States order and records, for each binding, which of them have
// a curve for it. False means the fixed-size list cannot hold the set and GeneralBlend has to be
// used.
bool Animation::BuildActiveList()
{
    int32_t n = 0;
    bool changed = false;
    for (const std::unique_ptr<AnimationState>& state : m_States)
    {
        // A full list with states still to look at gives up here, before testing whether those
        // states would blend at all.
        if (n == kMaxActiveStates)
            return false;
        if (!IsBlendCandidate(*state, 0))
            continue;
        if (m_ActiveStates[n] != state.get())
            changed = true;
        m_ActiveStates[n++] = state.get();
    }
    // The same states in the same order keep the masks computed earlier.
    if (n == m_ActiveCount && !changed)
        return true;
    m_ActiveCount = n;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        uint32_t mask = 0;
        // Bit i stands for m_ActiveStates[i]: curves in active states 0 and 2 give mask 5.
        for (int32_t i = 0; i < n; ++i)
            if (HasCurve(*m_ActiveStates[i], b))
                mask |= 1u << i;
        m_BoundCurves[b].stateMask = mask;
    }
    return true;
}

// The fast path for a state set that fits the active list. It relies on the masks from
// BuildActiveList and reuses weights between bindings, where GeneralBlend works both out for every
// binding.
void Animation::MaskedBlend()
{
    const size_t n = static_cast<size_t>(m_ActiveCount);
    float weights[kMaxActiveStates];
    float groupSums[kMaxActiveStates + 1];
    int32_t groups[kMaxActiveStates];
    uint32_t weightsMask = 0;
    bool haveWeights = false;
    auto active = [this](size_t j) { return m_ActiveStates[j]; };
    // Each state's curve array and wrapped time, read once: a transform write
    // is a float store the compiler would otherwise let alias the times. A
    // component told of a change may run a script, so they are read again
    // after every scalar binding.
    const AnimationState::BoundCurve* curves[kMaxActiveStates];
    float times[kMaxActiveStates];
    auto readStates = [&] {
        for (size_t i = 0; i < n; ++i)
        {
            curves[i] = m_ActiveStates[i]->GetCurves();
            times[i] = m_ActiveStates[i]->GetWrappedTime();
        }
    };
    readStates();
    // Shifting a 32-bit value by 32 is undefined, so a full list gets all ones directly. Three
    // active states give 7.
    const uint32_t live = n >= 32 ? ~0u : (1u << n) - 1u;
    ChangedComponents changed;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        BoundCurve& binding = m_BoundCurves[b];
        const uint32_t mask = binding.stateMask;
        // No active state animates this target, so it keeps its present value.
        if (mask == 0)
            continue;
        // Neighbouring bindings are often driven by the same states, and then the weights of the
        // previous binding still apply.
        if (!haveWeights || mask != weightsMask)
        {
            ComputeWeights(
                active, n, [mask](size_t j) { return (mask & (1u << j)) != 0; }, weights, groups, groupSums);
            weightsMask = mask;
            haveWeights = true;
        }
        const uint32_t kind = BindingKind(binding.kindWord);
        if (kind == kBindRotation)
        {
            // Summed in a local: the target may alias nothing the compiler can see.
            Quaternionf sum(0.0f, 0.0f, 0.0f, 0.0f);
            // Visits the set bits from the lowest up, clearing one per turn: mask 5 gives index 0,
            // then 2, then ends.
            for (uint32_t bits = mask & live; bits != 0; bits &= bits - 1u)
            {
                const auto i = static_cast<size_t>(std::countr_zero(bits));
                const Quaternionf q = CurveIn<RotationCurve>(curves[i], b).EvaluateClamp(times[i]);
                // A quaternion and its negative are the same rotation, but added together they
                // cancel. Each term is flipped to the side of the running sum; the first meets a
                // zero sum and keeps its sign.
                const float sign = Dot(sum, q) < 0.0f ? -1.0f : 1.0f;
                sum = sum + (sign * weights[i]) * q;
            }
            *static_cast<Quaternionf*>(binding.target) = NormalizeOrIdentity(sum);
        }
        else if (kind == kBindPosition || kind == kBindScale)
        {
            Vector3f sum(0.0f, 0.0f, 0.0f);
            for (uint32_t bits = mask & live; bits != 0; bits &= bits - 1u)
            {
                const auto i = static_cast<size_t>(std::countr_zero(bits));
                sum += weights[i] * CurveIn<VectorCurve>(curves[i], b).EvaluateClamp(times[i]);
            }
            *static_cast<Vector3f*>(binding.target) = sum;
            // The scale was written straight into the transform, so its classification has to be
            // brought up to date here.
            if (kind == kBindScale)
                static_cast<Transform*>(binding.targetComponent)->ClassifyLocalScale();
        }
        else
        {
            float v = 0.0f;
            for (size_t i = 0; i < n; ++i)
            {
                if ((mask & (1u << i)) == 0)
                    continue;
                AnimationState& state = *m_ActiveStates[i];
                v += weights[i] * CurveAt<ScalarCurve>(state, b).EvaluateClamp(state.GetWrappedTime());
            }
            // A target that could not be written is not noted, so its component is not told of a
            // change.
            if (WriteScalar(binding, v, m_MaterialSlots))
                changed.Note(binding);
            readStates();
        }
    }
    changed.Finish();
}

// The unlimited path, taken when the active list overflows. Weights and group arrays are indexed
// by position in m_States and sized to match, so that vector must keep its length during the pass.
void Animation::GeneralBlend()
{
    const size_t n = m_States.size();
    WeightScratch scratch(n);
    auto state = [this](size_t j) { return m_States[j].get(); };
    ChangedComponents changed;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        BoundCurve& binding = m_BoundCurves[b];
        ComputeWeights(
            state, n, [&](size_t j) { return IsBlendCandidate(*m_States[j], 0) && HasCurve(*m_States[j], b); },
            scratch.weights, scratch.groups, scratch.groupSums);
        const uint32_t kind = BindingKind(binding.kindWord);
        // Layering can reduce a candidate's weight to nothing: a higher layer with total weight 1
        // leaves 0 for those below. Such states are skipped instead of having their curves
        // evaluated.
        auto contributes = [&](size_t j) { return HasCurve(*m_States[j], b) && scratch.weights[j] > kWeightEpsilon; };
        bool any = false;
        if (kind == kBindRotation)
        {
            auto& target = *static_cast<Quaternionf*>(binding.target);
            Quaternionf sum(0.0f, 0.0f, 0.0f, 0.0f);
            for (size_t j = 0; j < n; ++j)
            {
                if (!contributes(j))
                    continue;
                const Quaternionf q =
                    CurveAt<RotationCurve>(*m_States[j], b).EvaluateClamp(m_States[j]->GetWrappedTime());
                const float sign = Dot(sum, q) < 0.0f ? -1.0f : 1.0f;
                sum = sum + (sign * scratch.weights[j]) * q;
                any = true;
            }
            // Without a contributor the sum is still zero, and writing it would reset the target
            // to identity; the present rotation stays instead.
            if (any)
                target = NormalizeOrIdentity(sum);
        }
        else if (kind == kBindPosition || kind == kBindScale)
        {
            Vector3f sum(0.0f, 0.0f, 0.0f);
            for (size_t j = 0; j < n; ++j)
            {
                if (!contributes(j))
                    continue;
                sum += scratch.weights[j] *
                       CurveAt<VectorCurve>(*m_States[j], b).EvaluateClamp(m_States[j]->GetWrappedTime());
                any = true;
            }
            // As with rotations, an untouched sum must not move the target to the origin or scale
            // it to zero.
            if (any)
            {
                *static_cast<Vector3f*>(binding.target) = sum;
                if (kind == kBindScale)
                    static_cast<Transform*>(binding.targetComponent)->ClassifyLocalScale();
            }
        }
        else
        {
            float v = 0.0f;
            for (size_t j = 0; j < n; ++j)
            {
                if (!contributes(j))
                    continue;
                v += scratch.weights[j] *
                     CurveAt<ScalarCurve>(*m_States[j], b).EvaluateClamp(m_States[j]->GetWrappedTime());
                any = true;
            }
            if (!any)
                continue;
            if (!WriteScalar(binding, v, m_MaterialSlots))
                continue;
            changed.Note(binding);
        }
    }
    changed.Finish();
}

// Runs after the weighted blend and adds, for every additive state, its curve's offset from the
// first key. These weights are neither layered nor normalised, so several states add up in full.
void Animation::AdditivePass()
{
    bool anyAdditive = false;
    for (const std::unique_ptr<AnimationState>& state : m_States)
        anyAdditive = anyAdditive || IsBlendCandidate(*state, 1);
    if (!anyAdditive)
        return;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        BoundCurve& binding = m_BoundCurves[b];
        const uint32_t kind = BindingKind(binding.kindWord);
        // Additive states affect only rotation, position and scale; scalar bindings keep what the
        // blend gave them.
        if (kind != kBindRotation && kind != kBindPosition && kind != kBindScale)
            continue;
        bool any = false;
        if (kind == kBindRotation)
        {
            auto& target = *static_cast<Quaternionf*>(binding.target);
            // Starts from what the target holds now, including anything the blend pass just wrote,
            // and stacks the offsets in m_States order.
            Quaternionf r = target;
            for (const std::unique_ptr<AnimationState>& state : m_States)
            {
                if (!IsBlendCandidate(*state, 1) || !HasCurve(*state, b))
                    continue;
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                RotationCurve& curve = CurveAt<RotationCurve>(*state, b);
                // The rotation leading from the first key to the present value: with unit keys it
                // is identity while the curve stands at its first key.
                const Quaternionf d = Conjugate(curve.GetKey(0).value) * curve.EvaluateClamp(state->GetWrappedTime());
                const Quaternionf identity(0.0f, 0.0f, 0.0f, 1.0f);
                // Identity lies on the positive side, so the offset is flipped there too;
                // otherwise the mix below would take the long way round.
                const Quaternionf to = Dot(identity, d) < 0.0f ? -1.0f * d : d;
                // Fades the offset in by weight: 0 gives identity, 1 the whole offset, and values
                // between a normalised mix.
                const Quaternionf e = NormalizeOrIdentity(identity * (1.0f - a) + to * a);
                r = r * e;
                any = true;
            }
            if (any)
                target = NormalizeOrIdentity(r);
        }
        else
        {
            auto& target = *static_cast<Vector3f*>(binding.target);
            Vector3f v = target;
            for (const std::unique_ptr<AnimationState>& state : m_States)
            {
                if (!IsBlendCandidate(*state, 1) || !HasCurve(*state, b))
                    continue;
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                VectorCurve& curve = CurveAt<VectorCurve>(*state, b);
                // With weight 0.5, a first key of 1 and a present value of 3, this adds 1.
                v += a * (curve.EvaluateClamp(state->GetWrappedTime()) - curve.GetKey(0).value);
                any = true;
            }
            if (any)
            {
                target = v;
                if (kind == kBindScale)
                    static_cast<Transform*>(binding.targetComponent)->ClassifyLocalScale();
            }
        }
    }
}

// Order matters: the rebuild supplies the bindings, the sort supplies the layer order, and both
// must be settled before the active list is built. The additive pass needs the blended values, and
// the transforms are told last, once the writes are done.
void Animation::SampleAndApply()
{
    if ((m_DirtyMask & AnimationState::kRebindDirty) != 0)
        RebuildBoundCurves();
    if ((m_DirtyMask & AnimationState::kLayersDirty) != 0)
    {
        // Highest layer first, because ComputeWeights hands out the remaining share in list order.
        // Within a layer the name decides, which keeps the order the same from one sort to the
        // next when names differ.
        std::sort(m_States.begin(), m_States.end(),
                  [](const std::unique_ptr<AnimationState>& a, const std::unique_ptr<AnimationState>& b) {
                      if (a->GetLayer() != b->GetLayer())
                          return a->GetLayer() > b->GetLayer();
                      return a->GetName() > b->GetName();
                  });
        m_DirtyMask &= ~AnimationState::kLayersDirty;
        // Mask bits follow list order, so the active list has to be rebuilt after sorting.
        m_ActiveCount = 0;
    }
    if (m_BoundCurves.empty())
        return;
    if (!BuildActiveList())
        GeneralBlend();
    else if (m_ActiveCount > 0)
        MaskedBlend();
    AdditivePass();
    // The mask is shared by all affected transforms and is not narrowed to what each one had
    // written.
    const int32_t mask = m_TransformChangeMask | (m_AnimatePhysics ? kAnimatePhysicsChanged : 0);
    for (Transform* transform : m_AffectedTransforms)
        transform->SendTransformChanged(mask);
}
