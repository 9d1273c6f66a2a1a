// Binding clip curves to their targets and blending the weighted states into
// them: layered weights, the quaternion sign, bools, the general blend past
// 32 states, additive states, the final sample and rebinding.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Tests/Animation/AnimatedProbe.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Settings for one state, matched to it by index. Sample() does not read `value`: the blend table
// builds its clips from it, and tests with clips of their own pass 0.
struct StateSpec
{
    int32_t layer;
    float weight;
    float value;
    int32_t blendMode = 0;
};

// Gives each test registered classes, a clock and a notification manager. Tests build clips with
// the Add helpers, put them on a component, then call Sample() or play them and read the target
// back.
class AnimationBlendingTest : public testing::Test, protected AnimationObjects
{
protected:
    void SetUp() override
    {
        // Classes come first, because the manager below is created by its class ID and the probe
        // tests create their component the same way.
        StartObjectModelForTests(&RegisterAnimationClasses, &animation_tests::DeclareAnimationTestClasses);
        StartTime();
        m_Notifications = static_cast<NotificationManager*>(
            Object::CreateByClassID(CLASS_NotificationManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kNotificationManager, m_Notifications);
    }
    void TearDown() override
    {
        // The test's objects go while the manager is still in the table. The slot is then cleared
        // before the manager is destroyed, so it does not point at a dead object.
        DestroyAll();
        ManagerTable::Set(kNotificationManager, nullptr);
        Object::Destroy(m_Notifications);
    }

    // A (0, 1) clip without curves.
    AnimationClip* EmptyClip(const std::string& name, int32_t wrapMode = 0)
    {
        // The float curves are cleared so that a test binds just the curves it adds; several tests
        // check the exact number of bound curves.
        AnimationClip* clip = Clip(name.c_str(), 0.0f, 1.0f, wrapMode);
        clip->GetFloatCurves().clear();
        return clip;
    }
    // Slopes stay as the keyframe constructor leaves them. Tests with a moving position therefore
    // read it at a key or half-way, where a curve with equal end slopes stands at the mean of its
    // two keys.
    static void AddPosition(AnimationClip& clip, const char* path, Vector3f from, Vector3f to)
    {
        Vector3Curve curve;
        curve.path = path;
        const Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.0f, from), Keyframe<Vector3f>(1.0f, to)};
        curve.curve.Assign(keys, keys + 2);
        clip.GetPositionCurves().push_back(curve);
    }
    // Both keys hold the same rotation, so the sampling time does not matter.
    static void AddRotation(AnimationClip& clip, const char* path, Quaternionf q)
    {
        QuaternionCurve curve;
        curve.path = path;
        const Keyframe<Quaternionf> keys[2] = {Keyframe<Quaternionf>(0.0f, q), Keyframe<Quaternionf>(1.0f, q)};
        curve.curve.Assign(keys, keys + 2);
        clip.GetRotationCurves().push_back(curve);
    }
    // The path stays empty, which means the component's own object; a caller that wants a child
    // sets it on the curve afterwards. With keyCount 1 the second key is left out and `to` has no
    // effect.
    static void AddFloat(AnimationClip& clip, int32_t classID, const char* attribute, float from, float to,
                         int keyCount = 2)
    {
        FloatCurve curve;
        curve.classID = classID;
        curve.attribute = attribute;
        const Keyframe<float> keys[2] = {Keyframe<float>(0.0f, from), Keyframe<float>(1.0f, to)};
        curve.curve.Assign(keys, keys + keyCount);
        clip.GetFloatCurves().push_back(curve);
    }
    // The name is what a curve's path is matched against, so "Arm" here answers the path "Arm",
    // and a child of that one named "Hand" answers "Arm/Hand".
    Transform* AddChild(Transform& parent, const char* name)
    {
        Velto::GameObject* go = NewGameObject();
        go->SetName(name);
        Transform* child = go->QueryComponent<Transform>();
        child->SetParent(&parent, kLocalValuesStay);
        return child;
    }
    // Enables every state with its layer, weight and blend mode, then samples once.
    static void Sample(Animation& animation, const std::vector<StateSpec>& specs)
    {
        // Specs are matched to states by index, so the counts must agree. A fatal gtest assertion
        // returns from the function it stands in, which is why this helper returns void.
        ASSERT_EQ(animation.GetStateCount(), static_cast<int32_t>(specs.size()));
        for (size_t i = 0; i < specs.size(); ++i)
        {
            // Times are left alone: a test that needs a certain time sets it on the state before
            // calling Sample().
            AnimationState* state = animation.GetStateAtIndex(static_cast<int32_t>(i));
            state->SetEnabled(true);
            state->SetLayer(specs[i].layer);
            state->SetWeight(specs[i].weight);
            state->SetBlendMode(specs[i].blendMode);
        }
        // The flag is or-ed in so that bits already pending are kept.
        animation.SetDirtyMask(animation.GetDirtyMask() | AnimationState::kLayersDirty);
        animation.SampleAndApply();
    }
    static Transform& TransformOf(Animation& animation)
    {
        return *animation.GetGameObject()->QueryComponent<Transform>();
    }

    // Owned by the fixture: created in SetUp and destroyed in TearDown.
    NotificationManager* m_Notifications = nullptr;
};

// Each state's clip holds the position (value, 0, 0) throughout; additive
// clips start at 0 and hold `value` at their end, sampled at time 0.5.
struct BlendCase
{
    // Shown by SCOPED_TRACE when the case fails.
    const char* name;
    std::vector<StateSpec> states;
    // The local x position after one sampling.
    float expected;
};

TEST_F(AnimationBlendingTest, PositionBlendsByLayerAndNormalises)
{
    // 33 states in one layer with weights 0.01 to 0.33 and values 0 to 32. The weights add up to
    // 5.61 and the products to 119.68, so the normalised result is about 21.333; without the
    // division it would be 119.68.
    std::vector<StateSpec> many;
    float weighted = 0.0f;
    float weights = 0.0f;
    for (int i = 0; i < 33; ++i)
    {
        const float w = 0.01f * static_cast<float>(i + 1);
        many.push_back({0, w, static_cast<float>(i)});
        weighted += w * static_cast<float>(i);
        weights += w;
    }
    // Within a layer the result is a weighted mean: (0.3 * 3 + 0.6 * 6) / 0.9 = 5. Across layers
    // the higher one takes its weight first: 0.4 * 10 + 0.6 * 0 = 4. The layer number decides
    // this, not the row order, as the upper layers are listed first. With three layers the sum is
    // 0.5 * 10 + 0.25 * 20 + 0.25 * 0 = 10.
    const BlendCase cases[] = {
        {"one state at 0.25 applies fully", {{0, 0.25f, 4.0f}}, 4.0f},
        {"0.3 and 0.6 blend a third and two thirds", {{0, 0.3f, 3.0f}, {0, 0.6f, 6.0f}}, 5.0f},
        {"layer 1 at 0.4 over layer 0 at 1", {{1, 0.4f, 10.0f}, {0, 1.0f, 0.0f}}, 4.0f},
        {"a full upper layer leaves nothing below", {{1, 1.0f, 10.0f}, {0, 1.0f, 0.0f}}, 10.0f},
        // Each layer takes its share of what the layers above left: 0.5, then
        // 0.5 of the other half, and the lowest the last quarter.
        {"three layers at 0.5, 0.5 and 1", {{2, 0.5f, 10.0f}, {1, 0.5f, 20.0f}, {0, 1.0f, 0.0f}}, 10.0f},
        {"weights at the threshold take no part", {{0, 0.0001f, 10.0f}, {0, 0.5f, 2.0f}}, 2.0f},
        {"33 states take the general blend", many, weighted / weights},
        {"32 states take the masked blend", std::vector<StateSpec>(many.begin(), many.begin() + 32),
         [&] {
             // The same mean over the first 32 states is 109.12 / 5.28, about 20.667. That is far
             // enough from the 33-state result to show a state too many or too few.
             float s = 0.0f, w = 0.0f;
             for (int i = 0; i < 32; ++i)
             {
                 s += many[size_t(i)].weight * many[size_t(i)].value;
                 w += many[size_t(i)].weight;
             }
             return s / w;
         }()},
    };
    for (const BlendCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<AnimationClip*> clips;
        // The component starts without clips and gets one per state below; Sample() then checks
        // that a state exists for each.
        Animation* animation = Component({});
        for (size_t i = 0; i < c.states.size(); ++i)
        {
            // Numbering from 100 keeps the names equally long, so sorting by name keeps the index
            // order; "s10" would sort before "s2".
            AnimationClip* clip = EmptyClip("s" + std::to_string(100 + i));
            AddPosition(*clip, "", Vector3f(c.states[i].value, 0, 0), Vector3f(c.states[i].value, 0, 0));
            animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
        }
        Sample(*animation, c.states);
        EXPECT_NEAR(TransformOf(*animation).GetLocalPositionInternal().x, c.expected, 1e-4f);
    }
}

// Layer shares are worked out per channel. The upper clip has full weight but no curve for the
// root, so the root still takes 1 from the lower layer, while Arm takes 7 from the upper one and
// nothing of the lower 2.
TEST_F(AnimationBlendingTest, AnUpperLayerLeavesUnanimatedChannelsToTheLowerOne)
{
    AnimationClip* base = EmptyClip("base");
    AddPosition(*base, "", Vector3f(1, 0, 0), Vector3f(1, 0, 0));
    AddPosition(*base, "Arm", Vector3f(2, 0, 0), Vector3f(2, 0, 0));
    AnimationClip* arm = EmptyClip("arm");
    AddPosition(*arm, "Arm", Vector3f(7, 0, 0), Vector3f(7, 0, 0));
    Animation* animation = Component({base, arm});
    // The child must exist before the first sampling, which resolves the curve paths.
    Transform* armTransform = AddChild(TransformOf(*animation), "Arm");
    Sample(*animation, {{0, 1.0f, 0.0f}, {1, 1.0f, 0.0f}});
    EXPECT_FLOAT_EQ(TransformOf(*animation).GetLocalPositionInternal().x, 1.0f);
    EXPECT_FLOAT_EQ(armTransform->GetLocalPositionInternal().x, 7.0f);
}

// q and -q are the same rotation, but with equal weights their plain sum is zero and has no
// direction. The blend has to flip one of them before adding.
TEST_F(AnimationBlendingTest, OppositeQuaternionsBlendToTheFirst)
{
    // The given components have a squared length of 0.95, so they are normalised to make the dot
    // product below comparable with 1.
    const Quaternionf q = NormalizeQuaternion(Quaternionf(0.2f, 0.3f, 0.1f, 0.9f));
    AnimationClip* a = EmptyClip("a");
    AddRotation(*a, "", q);
    AnimationClip* b = EmptyClip("b");
    AddRotation(*b, "", -q);
    Animation* animation = Component({a, b});
    Sample(*animation, {{0, 0.5f, 0.0f}, {0, 0.5f, 0.0f}});
    const Quaternionf r = TransformOf(*animation).GetLocalRotationInternal();
    // Sorted by name, "b" blends first: the sum follows its sign.
    EXPECT_NEAR(std::abs(Dot(r, q)), 1.0f, 1e-5f);
    // The sum must also come out at unit length.
    EXPECT_NEAR(SqrMagnitude(r), 1.0f, 1e-5f);
}

TEST_F(AnimationBlendingTest, BoolSumsAwayFromZeroWriteTrue)
{
    // The component's own flag serves as the bool field.
    const std::pair<float, uint8_t> cases[] = {{0.0005f, 0}, {0.002f, 1}, {-0.5f, 1}};
    // The threshold lies between 0.0005 and 0.002 and applies to the magnitude, since -0.5 gives
    // true as well.
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        AnimationClip* clip = EmptyClip("flag");
        AddFloat(*clip, CLASS_Animation, "m_PlayAutomatically", value, value);
        Animation* animation = Component({clip});
        Sample(*animation, {{0, 1.0f, 0.0f}});
        // Asserted before element 0 is read.
        ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
        EXPECT_EQ(BindingKind(animation->GetBoundCurves()[0].kindWord), kBindBool);
        EXPECT_EQ(animation->GetPlayAutomatically(), expected != 0);
    }
}

TEST_F(AnimationBlendingTest, FloatFieldsBindAndIntFieldsDoNot)
{
    AnimationClip* clip = EmptyClip("fields");
    // The dotted attribute walks through nested structures down to a single float.
    AddFloat(*clip, CLASS_Animation, "m_UserAABB.m_Center.y", 3.0f, 3.0f);
    // An integer field gets no binding, so the 2 in this curve must not arrive: the culling type
    // is still 0 at the end.
    AddFloat(*clip, CLASS_Animation, "m_CullingType", 2.0f, 2.0f);
    Animation* animation = Component({clip});
    Sample(*animation, {{0, 1.0f, 0.0f}});
    ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
    EXPECT_EQ(BindingKind(animation->GetBoundCurves()[0].kindWord), kBindFloat);
    EXPECT_FLOAT_EQ(animation->GetUserAABB().GetCenter().y, 3.0f);
    EXPECT_EQ(animation->GetCullingType(), 0);
}

TEST_F(AnimationBlendingTest, AdditiveStatesAddTheirChangeFromTheFirstKey)
{
    struct Case
    {
        float weight;
        float time;
        float expected;
    };
    // Base at 1; the additive clip goes from 0 to 4 over the second.
    const Case cases[] = {{1.0f, 0.0f, 1.0f}, {1.0f, 0.5f, 3.0f}, {0.5f, 0.5f, 2.0f}, {2.0f, 0.5f, 3.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.weight << " at " << c.time);
        AnimationClip* base = EmptyClip("base");
        AddPosition(*base, "", Vector3f(1, 0, 0), Vector3f(1, 0, 0));
        AnimationClip* additive = EmptyClip("add");
        AddPosition(*additive, "", Vector3f(0, 0, 0), Vector3f(4, 0, 0));
        Animation* animation = Component({base, additive});
        // Set before Sample(), which enables the state but leaves its time as it is.
        animation->GetState("add")->SetTime(c.time);
        // The trailing 1 makes the second state additive. It does not share in the normalisation,
        // so the base keeps its full weight beside it.
        Sample(*animation, {{0, 1.0f, 0.0f}, {0, c.weight, 0.0f, 1}});
        EXPECT_NEAR(TransformOf(*animation).GetLocalPositionInternal().x, c.expected, 1e-5f);
    }
}

TEST_F(AnimationBlendingTest, AOnceClipPlayedAloneEndsOnItsLastPose)
{
    AnimationClip* clip = EmptyClip("move", kWrapModeOnce);
    AddPosition(*clip, "", Vector3f(-2, 0, 0), Vector3f(2, 0, 0));
    // Called once the curves are in, because the clip's time range is worked out from them here.
    clip->AfterLoad(kAfterLoadCreatedAtRuntime);
    Animation* animation = Component({clip});
    animation->PlayByName("move", 0);
    // Thirteen updates, from 0 to about 1.2. The bound of 1.25 keeps rounding in the repeated 0.1
    // from changing that number, and the last updates lie past the clip's end at 1.
    for (double now = 0.0; now < 1.25; now += 0.1)
    {
        // The clock and the time passed to the update are kept equal.
        SetNow(now);
        animation->UpdateAnimation(now);
    }
    EXPECT_FALSE(animation->IsPlaying("move"));
    // Exactly the last key: neither the start at -2 nor the pose of the last update before the
    // end.
    EXPECT_FLOAT_EQ(TransformOf(*animation).GetLocalPositionInternal().x, 2.0f);
}

TEST_F(AnimationBlendingTest, BindingsAreSharedPerTargetAndOnlyTheTopmostTransformIsAffected)
{
    // Five curves in all. Both clips rotate Arm, and those two share one binding; the curve for
    // Arm/Hand has no target yet.
    AnimationClip* a = EmptyClip("a");
    AddRotation(*a, "Arm", Quaternionf(0, 0, 0, 1));
    AddPosition(*a, "", Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    AnimationClip* b = EmptyClip("b");
    AddRotation(*b, "Arm", Quaternionf(0, 0, 0, 1));
    AddPosition(*b, "Arm", Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    AddPosition(*b, "Arm/Hand", Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    Animation* animation = Component({a, b});
    Transform* arm = AddChild(TransformOf(*animation), "Arm");
    Sample(*animation, {{0, 1.0f, 0.0f}, {0, 1.0f, 0.0f}});
    // Root position, Arm rotation, Arm position; Arm/Hand is missing, silently.
    EXPECT_EQ(animation->GetBoundCurves().size(), 3u);
    // Arm lies below the root, so listing the root covers both.
    ASSERT_EQ(animation->GetAffectedTransforms().size(), 1u);
    EXPECT_EQ(animation->GetAffectedTransforms()[0], &TransformOf(*animation));
    // The mask joins what is bound on the root and on Arm.
    EXPECT_EQ(animation->GetTransformChangeMask(), kPositionChanged | kRotationChanged);

    // Adding the hand and rebinding picks it up.
    Transform* hand = AddChild(*arm, "Hand");
    // Existing bindings do not look for new children, so they are cleared to make the next
    // sampling resolve the paths again.
    animation->ClearBoundCurves();
    animation->SetDirtyMask(animation->GetDirtyMask() | AnimationState::kLayersDirty);
    // Half-way through the hand's curve from 0 to 1. Only clip "b" animates the hand, so the
    // weight of "a" has no part in the result.
    animation->GetState("b")->SetTime(0.5);
    animation->SampleAndApply();
    EXPECT_EQ(animation->GetBoundCurves().size(), 4u);
    EXPECT_FLOAT_EQ(hand->GetLocalPositionInternal().x, 0.5f);

    // Destroying a bound transform drops the bindings; the next sampling rebinds without it.
    DestroyGameObjectHierarchy(*hand->GetGameObject());
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    animation->SampleAndApply();
    // No explicit clearing was needed this time; the count is back to what it was before the hand
    // existed.
    EXPECT_EQ(animation->GetBoundCurves().size(), 3u);
}

TEST_F(AnimationBlendingTest, AOneKeyCurveBindsButNeverWrites)
{
    AnimationClip* clip = EmptyClip("one");
    // The last argument leaves one key. Written, it would set the centre's x to 5; the test
    // expects the field to stay 0.
    AddFloat(*clip, CLASS_Animation, "m_UserAABB.m_Center.x", 5.0f, 5.0f, 1);
    Animation* animation = Component({clip});
    Sample(*animation, {{0, 1.0f, 0.0f}});
    EXPECT_EQ(animation->GetBoundCurves().size(), 1u);
    EXPECT_FLOAT_EQ(animation->GetUserAABB().GetCenter().x, 0.0f);
}

TEST_F(AnimationBlendingTest, SampleAnimationWrapsTheTime)
{
    AnimationClip* clip = EmptyClip("loop", kWrapModeLoop);
    Vector3Curve curve;
    // Built by hand because AddPosition places its keys at 0 and 1, and this range has to be 2
    // seconds long.
    const Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.0f, Vector3f(0, 0, 0)),
                                        Keyframe<Vector3f>(2.0f, Vector3f(2, 0, 0))};
    curve.curve.Assign(keys, keys + 2);
    clip->GetPositionCurves().push_back(curve);
    clip->AfterLoad(kAfterLoadCreatedAtRuntime);
    Velto::GameObject* go = NewGameObject();
    // Time 5 in a loop of length 2 wraps to 1, half-way from 0 to 2. No Animation component is
    // involved: the clip is applied straight to the object.
    SampleAnimation(*go, *clip, 5.0f, kWrapModeLoop);
    EXPECT_FLOAT_EQ(go->QueryComponent<Transform>()->GetLocalPositionInternal().x, 1.0f);
}

// A clip whose keys all lie at one time has a range of length 0: a repeating
// mode holds that time (and its key) instead of dividing by the length.
TEST_F(AnimationBlendingTest, AZeroLengthLoopOrPingPongRangeHoldsItsStartKey)
{
    for (int32_t mode : {kWrapModeLoop, kWrapModePingPong})
    {
        SCOPED_TRACE(mode);
        AnimationClip* clip = EmptyClip("still" + std::to_string(mode), mode);
        Vector3Curve curve;
        // Both keys lie at 0.5, away from 0, so holding the start time can be told from falling
        // back to zero.
        const Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.5f, Vector3f(3, 0, 0)),
                                            Keyframe<Vector3f>(0.5f, Vector3f(3, 0, 0))};
        curve.curve.Assign(keys, keys + 2);
        clip->GetPositionCurves().push_back(curve);
        clip->AfterLoad(kAfterLoadCreatedAtRuntime);
        // EmptyClip gave the range (0, 1); AfterLoad has replaced it with that of the keys.
        ASSERT_EQ(clip->GetRange(), std::make_pair(0.5f, 0.5f));

        Animation* animation = Component({clip});
        ASSERT_TRUE(animation->PlayByName(clip->GetName(), 0));
        AnimationState* state = animation->GetState(clip->GetName());
        ASSERT_NE(state, nullptr);
        // Compared exactly, as the time is held and not computed. A NaN from dividing by the zero
        // length would fail too, since it equals nothing.
        EXPECT_EQ(state->GetWrappedTime(), 0.5f) << "after play";
        // Before, at and after the key's time.
        for (double now : {0.25, 0.5, 1.75})
        {
            animation->UpdateAnimation(now);
            EXPECT_EQ(state->GetWrappedTime(), 0.5f) << now;
            EXPECT_EQ(TransformOf(*animation).GetLocalPositionInternal().x, 3.0f) << now;
        }
        // A time set directly goes through the same wrapping as one reached by playing.
        state->SetTime(4.0);
        EXPECT_EQ(state->GetWrappedTime(), 0.5f);

        Velto::GameObject* go = NewGameObject();
        // The path without a component has to hold the key as well.
        SampleAnimation(*go, *clip, 2.0f, mode);
        EXPECT_EQ(go->QueryComponent<Transform>()->GetLocalPositionInternal().x, 3.0f);
    }
}

// A rotation from the identity to `end` over one second with linear
// tangents: each component moves in a straight line, so the sampled rotation
// is the normalised linear mix of the two ends.
static void AddTurn(AnimationClip& clip, const Quaternionf& end)
{
    QuaternionCurve curve;
    const Quaternionf start(0.0f, 0.0f, 0.0f, 1.0f);
    // The keys are one second apart, so the slope per second is simply the difference of the two
    // ends.
    const Quaternionf slope(end.x - start.x, end.y - start.y, end.z - start.z, end.w - start.w);
    Keyframe<Quaternionf> keys[2] = {Keyframe<Quaternionf>(0.0f, start), Keyframe<Quaternionf>(1.0f, end)};
    keys[0].outSlope = keys[0].inSlope = slope;
    keys[1].outSlope = keys[1].inSlope = slope;
    curve.curve.Assign(keys, keys + 2);
    clip.GetRotationCurves().push_back(curve);
    clip.AfterLoad(kAfterLoadCreatedAtRuntime);
}

// Where a turn by `degrees` about the unit axis (ax, ay, az) stands at t in
// [0, 1] as the curve gives it, worked out on doubles: (1 - t) * identity +
// t * end, not normalised (the samplers normalise the blended sum).
static std::array<double, 4> TurnAt(double ax, double ay, double az, double degrees, double t)
{
    // A quaternion holds half the angle, hence 360 and not 180: 90 degrees gives pi / 4.
    const double half = degrees * 3.14159265358979323846 / 360.0;
    // The identity has no x, y or z, so its (1 - t) share shows up in w alone.
    const double s = t * std::sin(half);
    return {ax * s, ay * s, az * s, (1.0 - t) + t * std::cos(half)};
}

// The argument must not be zero. The mixes in this file keep w positive, as their turns are by 90
// degrees with t at most 1.
static std::array<double, 4> Normalised(std::array<double, 4> q)
{
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q)
        c /= length;
    return q;
}

// Compares component by component, so q and -q count as different here although they turn alike;
// the sign of the result is checked too.
static void ExpectRotation(const Quaternionf& got, const std::array<double, 4>& want)
{
    EXPECT_NEAR(got.x, want[0], 1e-5);
    EXPECT_NEAR(got.y, want[1], 1e-5);
    EXPECT_NEAR(got.z, want[2], 1e-5);
    EXPECT_NEAR(got.w, want[3], 1e-5);
}

TEST_F(AnimationBlendingTest, ARotationTurningOverTimeIsSampledAtEachTimeAndThroughACrossFade)
{
    // The sine and cosine of 45 degrees, half of the 90-degree turn.
    const float h = std::sqrt(0.5f);
    AnimationClip* turn = EmptyClip("turn");
    AddTurn(*turn, Quaternionf(0.0f, h, 0.0f, h)); // 90 degrees about y
    AnimationClip* tilt = EmptyClip("tilt");
    AddTurn(*tilt, Quaternionf(h, 0.0f, 0.0f, h)); // 90 degrees about x
    Animation* animation = Component({turn, tilt});
    Transform& transform = TransformOf(*animation);

    ASSERT_TRUE(animation->PlayByName("turn", 0));
    for (double now : {0.25, 0.5, 0.75, 1.0})
    {
        SCOPED_TRACE(now);
        animation->UpdateAnimation(now);
        ExpectRotation(transform.GetLocalRotationInternal(), Normalised(TurnAt(0, 1, 0, 90, now)));
    }
    // Half-way the turn is the 45-degree rotation itself.
    animation->GetState("turn")->SetTime(0.5);
    // The unnormalised mix is about 0.3536 in y and 0.8536 in w. Normalised, that is 0.3827 and
    // 0.9239, the sine and cosine of 22.5 degrees.
    animation->SampleAndApply();
    ExpectRotation(transform.GetLocalRotationInternal(), {0, std::sin(M_PI / 8), 0, std::cos(M_PI / 8)});

    // From 0.5 s into the turn, half a second's cross-fade into the tilt:
    // the weights move linearly, the turn going on and the tilt starting at 0.
    animation->GetState("turn")->SetTime(0.5);
    // The clock is moved to 1 before the fade starts, and the updates below count from there.
    SetNow(1.0);
    animation->CrossFade("tilt", 0.5f, 0);
    for (double elapsed : {0.1, 0.25, 0.4})
    {
        SCOPED_TRACE(elapsed);
        animation->UpdateAnimation(1.0 + elapsed);
        // After 0.25 s the weight is 0.5, with the turn at 0.75 and the tilt at 0.25. At the last
        // step the turn has reached 0.9, still short of its end.
        const double tiltWeight = elapsed / 0.5;
        const std::array<double, 4> a = TurnAt(0, 1, 0, 90, 0.5 + elapsed);
        const std::array<double, 4> b = TurnAt(1, 0, 0, 90, elapsed);
        std::array<double, 4> mix;
        for (size_t i = 0; i < 4; ++i)
            mix[i] = (1.0 - tiltWeight) * a[i] + tiltWeight * b[i];
        // The two curve values are mixed as they come and normalised once. Normalising each of
        // them first would shift the mix, because their lengths differ.
        ExpectRotation(transform.GetLocalRotationInternal(), Normalised(mix));
    }
    // Once faded (the turn stops, and is sampled once more, at the first
    // update past the fade), the tilt alone.
    animation->UpdateAnimation(1.55);
    EXPECT_FALSE(animation->GetState("turn")->GetEnabled());
    // The tilt started at 1.0 and now stands at 0.6.
    animation->UpdateAnimation(1.6);
    ExpectRotation(transform.GetLocalRotationInternal(), Normalised(TurnAt(1, 0, 0, 90, 0.6)));
}

TEST_F(AnimationBlendingTest, ARunOfFieldBindingsOnOneComponentGetsOneAfterLoad)
{
    using animation_tests::AnimatedProbe;
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> curves; // (path, attribute), in binding order
        // Expected AfterLoad calls on the probe of the component's own object and on that of its
        // child Arm.
        int rootCalls;
        int armCalls;
    };
    // A run ends when the next binding is on another component. In the last case the order is
    // root, Arm, root, so the root probe gets two calls although it is one component.
    const Case cases[] = {
        {"three fields of one component", {{"", "m_A"}, {"", "m_B"}, {"", "m_C"}}, 1, 0},
        {"two components, one run each", {{"", "m_A"}, {"", "m_B"}, {"Arm", "m_A"}}, 1, 1},
        {"a component interrupted starts a second run", {{"", "m_A"}, {"Arm", "m_A"}, {"", "m_B"}}, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = EmptyClip("fields");
        for (const auto& [path, attribute] : c.curves)
        {
            AddFloat(*clip, animation_tests::kAnimatedProbeClassID, attribute, 0.0f, 2.0f);
            // AddFloat leaves the path empty, so it is filled in on the curve just added.
            clip->GetFloatCurves().back().path = path;
        }
        Animation* animation = Component({clip});
        auto* root =
            static_cast<AnimatedProbe*>(Object::CreateByClassID(animation_tests::kAnimatedProbeClassID, 0, nullptr, 0));
        // Both probes must be in place before Sample(), which binds the curves to them.
        animation->GetGameObject()->AddComponentInternal(root);
        Transform* arm = AddChild(TransformOf(*animation), "Arm");
        auto* armProbe =
            static_cast<AnimatedProbe*>(Object::CreateByClassID(animation_tests::kAnimatedProbeClassID, 0, nullptr, 0));
        arm->GetGameObject()->AddComponentInternal(armProbe);
        // Reset so that just the calls made by the sampling are counted, whatever creating and
        // adding the probes did.
        root->afterLoads = 0;
        armProbe->afterLoads = 0;

        animation->GetState("fields")->SetTime(0.5);
        Sample(*animation, {{0, 1.0f, 0.0f}});
        ASSERT_EQ(animation->GetBoundCurves().size(), c.curves.size());
        EXPECT_EQ(root->afterLoads, c.rootCalls);
        EXPECT_EQ(armProbe->afterLoads, c.armCalls);
        // Half-way from 0 to 2. Each case has a curve for the root's m_A, so the fields were
        // really written and not merely counted.
        EXPECT_FLOAT_EQ(root->m_A, 1.0f);
    }
}

TEST_F(AnimationBlendingTest, TheTopmostBoundTransformHearsOneMessagePerSampling)
{
    using animation_tests::AnimatedProbe;
    struct Case
    {
        bool animatePhysics;
        // The masks the two probes record at each sampling.
        int32_t rootMask;
        int32_t childMask;
    };
    // Rotation on the root and scale on its child: the child is not an
    // affected transform of its own and hears the root's mask with position added.
    const Case cases[] = {
        {false, kRotationChanged | kScaleChanged, kRotationChanged | kScaleChanged | kPositionChanged},
        {true, kRotationChanged | kScaleChanged | 16, kRotationChanged | kScaleChanged | 16 | kPositionChanged}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.animatePhysics);
        AnimationClip* clip = EmptyClip("pose");
        // A constant rotation still puts kRotationChanged in the mask: it follows what is bound,
        // not what moved.
        AddRotation(*clip, "", Quaternionf(0, 0, 0, 1));
        Vector3Curve scale;
        scale.path = "Arm";
        const Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.0f, Vector3f(1, 1, 1)),
                                            Keyframe<Vector3f>(1.0f, Vector3f(2, 2, 2))};
        scale.curve.Assign(keys, keys + 2);
        clip->GetScaleCurves().push_back(scale);
        Animation* animation = Component({clip});
        animation->SetAnimatePhysics(c.animatePhysics);
        auto* root =
            static_cast<AnimatedProbe*>(Object::CreateByClassID(animation_tests::kAnimatedProbeClassID, 0, nullptr, 0));
        animation->GetGameObject()->AddComponentInternal(root);
        Transform* arm = AddChild(TransformOf(*animation), "Arm");
        auto* armProbe =
            static_cast<AnimatedProbe*>(Object::CreateByClassID(animation_tests::kAnimatedProbeClassID, 0, nullptr, 0));
        arm->GetGameObject()->AddComponentInternal(armProbe);
        // Messages from adding the probes and parenting the child are dropped here.
        root->masks.clear();
        armProbe->masks.clear();

        Sample(*animation, {{0, 1.0f, 0.0f}});
        // A second sampling at the same time writes the same pose and must still send its one
        // message, so each list below has two equal entries.
        animation->SampleAndApply();
        EXPECT_EQ(root->masks, (std::vector<int32_t>{c.rootMask, c.rootMask}));
        EXPECT_EQ(armProbe->masks, (std::vector<int32_t>{c.childMask, c.childMask}));
    }
}

TEST_F(AnimationBlendingTest, MaterialCurvesReachTheIndexedMaterialOnly)
{
    const FastPropertyName color("_Color");
    Animation* animation = Component({});
    auto* renderer = static_cast<Renderer*>(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, 0));
    animation->GetGameObject()->AddComponentInternal(renderer);
    // Two slots, so the valid indices are 0 and 1.
    renderer->SetMaterialCount(2);
    Velto::Material* shared[2];
    for (int i = 0; i < 2; ++i)
    {
        shared[i] = static_cast<Velto::Material*>(Object::CreateByClassID(CLASS_Material, 0, nullptr, 0));
        // Recorded so that the fixture's DestroyAll in TearDown takes the material with it.
        m_Objects.push_back(shared[i]->GetInstanceID());
        // The property has to be present with known values: white makes an unwanted write to any
        // channel visible.
        shared[i]->GetSavedProperties().m_Colors[color] = ColorRGBAf(1, 1, 1, 1);
        renderer->SetMaterial(i, PPtr<Velto::Material>(shared[i]));
    }
    AnimationClip* clip = EmptyClip("tint");
    // Index 1 is the second material, index 2 is one past the end. Different channels are used so
    // that a write landing on the wrong material would show in r.
    AddFloat(*clip, CLASS_Material, "[1]._Color.a", 0.25f, 0.25f);
    AddFloat(*clip, CLASS_Material, "[2]._Color.r", 0.5f, 0.5f);
    animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));

    Sample(*animation, {{0, 1.0f, 0.0f}});
    EXPECT_EQ(animation->GetBoundCurves().size(), 2u) << "both bind; the index is tested at each write";
    ASSERT_EQ(renderer->GetMaterialCount(), 2) << "no material made for index 2";
    Velto::Material* second = renderer->GetMaterials()[1].Get();
    ASSERT_NE(second, shared[1]) << "the renderer's own copy is animated";
    // The renderer made this copy during the sampling, so it is recorded for clean-up like the
    // shared ones.
    m_Objects.push_back(second->GetInstanceID());
    const ColorRGBAf written = second->GetSavedProperties().m_Colors[color];
    EXPECT_FLOAT_EQ(written.a, 0.25f);
    // Still 1: the curve for index 2 was neither redirected to this material nor clamped to the
    // last index.
    EXPECT_FLOAT_EQ(written.r, 1.0f);
    EXPECT_EQ(renderer->GetMaterials()[0].Get(), shared[0]) << "the first material is untouched";
    // The shared original keeps its alpha, so other users of that material would not see the
    // animation.
    EXPECT_FLOAT_EQ(shared[1]->GetSavedProperties().m_Colors[color].a, 1.0f);
}

TEST(AnimationMaterialAttributes, ParseIntoKindComponentAndIndex)
{
    struct Case
    {
        const char* attribute;
        bool ok;
        uint32_t kind;
        // The position within a four-part vector. For textures that is scale x, scale y, offset x,
        // offset y; for colours r, g, b, a, or equally x, y, z, w.
        int32_t component;
        int32_t materialIndex;
        // Null where parsing fails, since the loop goes on before reading it.
        const char* property;
    };
    // The index may have nine digits. Ten are refused even for 1234567890, which would still fit
    // in an int32_t, so the limit is on the digits and not the value. The dot after the bracket is
    // required, and an unknown component letter fails the whole attribute instead of becoming part
    // of the name.
    const Case cases[] = {
        {"_MainTex.offset.y", true, kBindMaterialTextureScaleOffset, 3, 0, "_MainTex"},
        {"_MainTex.offset.x", true, kBindMaterialTextureScaleOffset, 2, 0, "_MainTex"},
        {"_MainTex.scale.x", true, kBindMaterialTextureScaleOffset, 0, 0, "_MainTex"},
        {"_MainTex.scale.y", true, kBindMaterialTextureScaleOffset, 1, 0, "_MainTex"},
        {"_MainTex.rotation", true, kBindMaterialTextureRotation, 0, 0, "_MainTex"},
        {"_Color.r", true, kBindMaterialColorComponent, 0, 0, "_Color"},
        {"_Color.g", true, kBindMaterialColorComponent, 1, 0, "_Color"},
        {"_Color.z", true, kBindMaterialColorComponent, 2, 0, "_Color"},
        {"[1]._Color.a", true, kBindMaterialColorComponent, 3, 1, "_Color"},
        {"[123456789]._Shininess", true, kBindMaterialFloat, 0, 123456789, "_Shininess"},
        {"_Shininess", true, kBindMaterialFloat, 0, 0, "_Shininess"},
        {"_Color.q", false, 0, 0, 0, nullptr},
        {"[1]_Color.a", false, 0, 0, 0, nullptr},
        {"[1234567890]._Color.a", false, 0, 0, 0, nullptr},
        {"[99999999999999999999]._Color.a", false, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        const AnimationBindingResult result = ParseMaterialAttribute(c.attribute);
        ASSERT_EQ(result.ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(BindingKind(result.kindWord), c.kind);
        EXPECT_EQ(BindingComponent(result.kindWord), c.component);
        EXPECT_EQ(result.materialIndex, c.materialIndex);
        // Compares the characters, not the pointers.
        EXPECT_STREQ(FastPropertyName::GetName(result.propertyIndex), c.property);
        // Bits 4 to 23 of the kind word carry the low 20 bits of the property index, so the two
        // must agree there.
        EXPECT_EQ((result.kindWord >> 4) & 0xFFFFFu, static_cast<uint32_t>(result.propertyIndex) & 0xFFFFFu);
    }
}

TEST(AnimationBindingHash, IsTheElfHashWithZeroAndOneReplaced)
{
    // Each step shifts the hash left by 4 bits and adds a character. For the long string below,
    // the seventh character makes 0x6789ABC7; the top 6 is xor-ed in as 0x60 and cleared, leaving
    // 0x0789ABA7.
    EXPECT_EQ(CurveBindingStringHash(""), 0u);
    EXPECT_EQ(CurveBindingStringHash("a"), 97u);
    // Nine characters push bits into the top nibble, which folds back in.
    EXPECT_EQ(CurveBindingStringHash("abcdefghi"), 0x9ABAA69u);
    // Empty strings hash to 0, so the class ID alone decides: 0 and 1 both become 2, which keeps
    // those two values out of the results. The last line shows the ordinary case, 97 ^ 4 = 101,
    // which is left as it is.
    EXPECT_EQ(CurveBindingHash("", "", 0), 2);
    EXPECT_EQ(CurveBindingHash("", "", 1), 2);
    EXPECT_EQ(CurveBindingHash("", "a", 4), 97 ^ 4);
}
} // namespace
