// One Animation component cross-fading two clips over a 30-transform
// hierarchy (a rotation and a position curve per transform: 60 bindings, 120
// curves), against the bare work it stands for, measured in the same run:
//   BM_CrossFadeUpdate  "x_bare":  Animation::UpdateAnimation at 60 frames per
//       second against a loop that evaluates the same 120 curves with
//       EvaluateClamp at the same times, blends them with the same two weights
//       (quaternion sign correction and normalisation) and writes the 30
//       transforms' local values (aim: at most 1.5)
// The ratio is the median, over blocks, of a block's update time divided by
// the baseline's time for the same frames.
#include "Benchmarks/MedianOf.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Builds two synthetic clips and a flat hierarchy, starts a cross-fade between the clips, then
// times blocks of 60 updates. After each block the same frames are replayed by BareFrames, which
// reads the clips' curves directly and writes into the same transforms. Both sides share the
// block's start time, and the bare side takes its weights from the animation states once the
// update block has finished. The curves, the object names and the bare loop all rely on one bone
// numbering, so a change to it must be made in all three.
typedef std::chrono::steady_clock Clock;
constexpr int kTransforms = 30;
constexpr int kFrames = 60;
constexpr int kKeys = 8;

void StartEngine()
{
    // The static's initialiser runs once per process, so the registration sequence is not repeated
    // when the benchmark library enters the benchmark function again to settle its iteration
    // count.
    static const bool started = [] {
        RegisterAnimationClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return true;
    }();
    (void)started;
}

std::string PathOf(int bone)
{
    // Bone 0 is the object holding the Animation, hence the empty path; bone 3 gives "b3". The
    // child objects are named with this same function, which is what lets the curve paths find
    // them.
    return bone == 0 ? std::string() : "b" + std::to_string(bone);
}

// A looping 1-s clip turning and moving every transform, shaped by `phase`.
AnimationClip* MakeClip(const char* name, float phase)
{
    auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
    clip->SetName(name);
    for (int bone = 0; bone < kTransforms; ++bone)
    {
        std::vector<Keyframe<Quaternionf>> rotations;
        std::vector<Keyframe<Vector3f>> positions;
        for (int k = 0; k < kKeys; ++k)
        {
            const float t = float(k) / float(kKeys - 1);
            // Keys lie at 0, 1/7, ... 1. For bone 2 with phase 0 the angle goes from 0.6 to 2.6,
            // and its sine and cosine form a unit quaternion. The first and last keys differ, so
            // the pose jumps when the clip loops.
            const float angle = phase + 0.3f * float(bone) + 2.0f * t;
            rotations.emplace_back(t, Quaternionf(0, std::sin(angle), 0, std::cos(angle)));
            positions.emplace_back(t, Vector3f(std::sin(angle), float(bone), phase * t));
        }
        QuaternionCurve rotation;
        rotation.path = PathOf(bone);
        rotation.curve.Assign(rotations.data(), rotations.data() + rotations.size());
        // Curves are appended in bone order because BareFrames uses the bone number as the curve
        // index.
        clip->GetRotationCurves().push_back(rotation);
        Vector3Curve position;
        position.path = PathOf(bone);
        position.curve.Assign(positions.data(), positions.data() + positions.size());
        clip->GetPositionCurves().push_back(position);
    }
    clip->SetWrapMode(kWrapModeLoop);
    // Runs once the curves and the wrap mode are in place, so the clip is complete when it is told
    // that loading has ended.
    clip->AfterLoad(kAfterLoadCreatedAtRuntime);
    return clip;
}

Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = std::sqrt(SqrMagnitude(q));
    // Opposing inputs can cancel to almost nothing; the identity is returned then, which avoids
    // dividing by a length near zero.
    if (length < 0.00001f)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// The bare work: evaluate, blend with the two weights, write.
__attribute__((noinline)) void BareFrames(AnimationClip& a, AnimationClip& b, const std::vector<Transform*>& bones,
                                          double startTime, float wa, float wb)
{
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const double now = startTime + double(frame) / 60.0;
        // Keeps the fraction of the second to imitate the loop of a one-second clip: now = 61/60
        // samples at about 0.0167.
        const float t = float(now - std::floor(now));
        for (int bone = 0; bone < kTransforms; ++bone)
        {
            const Quaternionf qa = a.GetRotationCurves()[size_t(bone)].curve.EvaluateClamp(t);
            const Quaternionf qb = b.GetRotationCurves()[size_t(bone)].curve.EvaluateClamp(t);
            Quaternionf sum = wa * qa;
            // q and -q are the same rotation, so a negative dot product flips the second weight
            // and the blend takes the shorter way round. At the keys the two clips are 1 radian
            // apart and their dot product is cos(1), about 0.54, so no flip happens there. Equal
            // weights would then give a length of about 0.88, which is why the sum is normalised.
            sum = sum + (Dot(sum, qb) < 0.0f ? -wb : wb) * qb;
            bones[size_t(bone)]->GetLocalRotationInternal() = NormalizeOrIdentity(sum);
            const Vector3f pa = a.GetPositionCurves()[size_t(bone)].curve.EvaluateClamp(t);
            const Vector3f pb = b.GetPositionCurves()[size_t(bone)].curve.EvaluateClamp(t);
            bones[size_t(bone)]->GetLocalPositionInternal() = wa * pa + wb * pb;
        }
        // Makes the compiler treat the written transforms as observed, so it cannot keep just the
        // last frame's writes.
        benchmark::ClobberMemory();
    }
}

void BM_CrossFadeUpdate(benchmark::State& state)
{
    StartEngine();
    AnimationClip* walk = MakeClip("walk", 0.0f);
    AnimationClip* run = MakeClip("run", 1.0f);
    auto* root = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    root->ResetToDefaults();
    root->AddComponentInternal(static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
    root->Activate();
    std::vector<Transform*> bones{root->QueryComponent<Transform>()};
    for (int bone = 1; bone < kTransforms; ++bone)
    {
        auto* go = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        go->SetName(PathOf(bone).c_str());
        go->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
        go->Activate();
        Transform* transform = go->QueryComponent<Transform>();
        transform->SetParent(bones[0], kLocalValuesStay);
        bones.push_back(transform);
    }
    auto* animation = static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, 0));
    animation->SetPlayAutomatically(false);
    animation->GetClipsInternal().push_back(PPtr<AnimationClip>(walk));
    animation->GetClipsInternal().push_back(PPtr<AnimationClip>(run));
    root->AddComponentInternal(animation);
    animation->PlayByName("walk", 0);
    // A fade long enough to last the whole run: both states keep blending.
    animation->CrossFade("run", 1.0e6f, 0);
    animation->UpdateAnimation(0.0);
    // Two updates run untimed, at frames 0 and 1, so first-time work in them stays out of the
    // ratios; the measured frames therefore start at 2/60.
    animation->UpdateAnimation(1.0 / 60.0);

    double now = 2.0 / 60.0;
    std::vector<double> ratios;
    // The batch size makes one benchmark iteration equal one frame, although the ratio is taken
    // per block of 60.
    while (state.KeepRunningBatch(kFrames))
    {
        const double blockStart = now;
        const Clock::time_point start = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame)
            animation->UpdateAnimation(blockStart + double(frame) / 60.0);
        const Clock::duration updated = Clock::now() - start;
        now += double(kFrames) / 60.0;

        // The baseline has its own clock readings, so pausing here only keeps it out of the
        // library's reported time.
        state.PauseTiming();
        const float wa = animation->GetState("walk")->GetWeight();
        const float wb = animation->GetState("run")->GetWeight();
        // Scales the weights to add up to 1, for example 0.6 and 0.2 become 0.75 and 0.25; two
        // zero weights stay zero instead of dividing by zero.
        const float sum = wa + wb > 0.0f ? wa + wb : 1.0f;
        const Clock::time_point bareStart = Clock::now();
        BareFrames(*walk, *run, bones, blockStart, wa / sum, wb / sum);
        const Clock::duration bare = Clock::now() - bareStart;
        if (bare.count() > 0)
            ratios.push_back(std::chrono::duration<double>(updated) / std::chrono::duration<double>(bare));
        state.ResumeTiming();
    }
    state.counters["x_bare"] = MedianOf(ratios);
    // The two clips animate the same properties, so 30 rotations and 30 positions bind once each.
    // Any other count means the update did different work from the baseline and the ratio has no
    // meaning.
    if (animation->GetBoundCurves().size() != 2 * kTransforms)
        state.SkipWithError("the bindings are not the 60 expected");
    // The Animation refers to both clips, so its hierarchy goes first.
    DestroyGameObjectHierarchy(*root);
    Object::Destroy(run);
    Object::Destroy(walk);
}
BENCHMARK(BM_CrossFadeUpdate);
} // namespace

BENCHMARK_MAIN();
