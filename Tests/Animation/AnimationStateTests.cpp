// Animation states and the Animation component without scripts: wrapping,
// stopping and fading of one state; playing, cross-fading, queueing and
// blending by name; the component's life cycle and its messages.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Animation/AnimationState.h"
#include "Tests/Animation/AnimatedProbe.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Checks animation playback in two layers. AnimationStateTest drives a single AnimationState
// through UpdateTime(); AnimationComponentTest, built on it, drives whole Animation components
// through UpdateAnimation(). Both calls take the present moment rather than a step, so a state
// advances by the difference from its last update, and the times within a test have to be read in
// sequence. The time manager's clock, set with SetNow(), is separate and matters where states are
// built or enabled. Messages are collected by AnimationLogLines and compared in full.
class AnimationStateTest : public testing::Test, protected AnimationObjects
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAnimationClasses, &animation_tests::DeclareAnimationTestClasses);
        StartTime();
    }
    void TearDown() override { DestroyAll(); }

    // A state of a (start, end) clip, enabled at weight 1 at time manager time 0.
    AnimationState& PlayingState(float start, float end, int32_t wrapMode)
    {
        // Each call reuses the same member, so an earlier reference from this helper sees the new
        // setup too. The third argument makes 0 the last update time.
        m_State.Init("walk", Clip("walk", start, end), 0.0, wrapMode, false);
        // Init() leaves a state disabled and at weight 0, so both have to be set after it.
        m_State.SetEnabled(true);
        m_State.SetWeightImmediate(1.0f, false);
        return m_State;
    }

    AnimationState m_State;
};

// A new state is at time 0, which lies before the range 0.5 to 1.5. The default mode leaves it at
// 0, Once and ClampForever pull it up to the start at 0.5, and Loop adds one clip length of 1 and
// lands on 1.0.
TEST_F(AnimationStateTest, InitWrapsTheStartIntoTheClipRange)
{
    struct Case
    {
        int32_t wrapMode;
        float wrapped;
    };
    const Case cases[] = {
        {kWrapModeDefault, 0.0f}, {kWrapModeOnce, 0.5f}, {kWrapModeClampForever, 0.5f}, {kWrapModeLoop, 1.0f}};
    AnimationClip* clip = Clip("walk", 0.5f, 1.5f);
    for (const Case& c : cases)
    {
        AnimationState state;
        state.Init("walk", clip, 3.0, c.wrapMode, false);
        EXPECT_FLOAT_EQ(state.GetWrappedTime(), c.wrapped) << "wrap mode " << c.wrapMode;
        // Only the wrapped time is moved into the range; the running time still starts at 0.
        EXPECT_EQ(state.GetTime(), 0.0);
        // The time given to Init() becomes the moment from which the first update measures its
        // step.
        EXPECT_EQ(state.GetLastUpdateTime(), 3.0);
        EXPECT_EQ(state.GetWeight(), 0.0f);
        EXPECT_FALSE(state.GetEnabled());
        EXPECT_EQ(state.GetDirtyMask(), 3);
        EXPECT_EQ(state.GetEventCursor(), -1);
    }
}

// Every case goes from 1.9 to 2.2 in a clip of length 2. Loop subtracts the length and gives 0.2,
// PingPong runs back from the end to 1.8, Default keeps 2.2, and Once and ClampForever hold 2.0.
// Only Default and Once stop the state, which UpdateTime() reports by returning true.
TEST_F(AnimationStateTest, OneStepPastTheEndByWrapMode)
{
    struct Case
    {
        int32_t wrapMode;
        float wrapped; // after the step, or the saved one when it stopped
        bool stops;
    };
    const Case cases[] = {{kWrapModeLoop, 0.2f, false},
                          {kWrapModePingPong, 1.8f, false},
                          {kWrapModeDefault, 2.2f, true},
                          {kWrapModeOnce, 2.0f, true},
                          {kWrapModeClampForever, 2.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wrapMode);
        AnimationState& state = PlayingState(0.0f, 2.0f, c.wrapMode);
        // Moves the play position without touching the last update time, so the update to 0.3
        // still adds 0.3.
        state.SetTime(1.9);
        EXPECT_EQ(state.UpdateTime(0.3, nullptr), c.stops);
        if (c.stops)
        {
            // The automatic fade-out of length 0 runs at -1000 and ends at once.
            EXPECT_EQ(state.GetFadeSpeed(), -1000.0f);
            EXPECT_FALSE(state.GetEnabled());
            EXPECT_EQ(state.GetTime(), 0.0);
            EXPECT_EQ(state.GetWeight(), 0.0f);
            // Stopping sets the running time back to 0, so the position reached is kept separately
            // as the saved wrapped time.
            EXPECT_NEAR(state.GetSavedWrappedTime(), c.wrapped, 1e-5f);
            continue;
        }
        // The running time goes on past the end to 2.2 for the modes that keep playing; only the
        // wrapped time is folded back.
        EXPECT_NEAR(state.GetTime(), 2.2, 1e-6);
        EXPECT_NEAR(state.GetWrappedTime(), c.wrapped, 1e-5f);
        EXPECT_TRUE(state.GetEnabled());
        EXPECT_EQ(state.GetWeight(), 1.0f);
    }
    // ClampForever stays at the end, enabled, however long it plays.
    AnimationState& clamped = PlayingState(0.0f, 2.0f, kWrapModeClampForever);
    for (double now : {1.0, 5.0, 50.0})
        EXPECT_FALSE(clamped.UpdateTime(now, nullptr));
    EXPECT_EQ(clamped.GetWrappedTime(), 2.0f);
    EXPECT_TRUE(clamped.GetEnabled());
}

// The speed is the weight still to cover divided by the length. From 0.2 to 1 in 0.5 s gives 1.6;
// the same target in 2 s would give 0.4 and is dropped as slower. Towards 0 the target differs, so
// -0.2 / 2 = -0.1 takes over although it is slower.
TEST_F(AnimationStateTest, SetupFadeKeepsTheFasterFadeTowardsTheSameTarget)
{
    AnimationState& state = PlayingState(0.0f, 1.0f, kWrapModeLoop);
    state.SetWeightImmediate(0.2f, false);
    state.SetupFade(1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 1.6f);
    state.SetupFade(1.0f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 1.6f) << "a slower fade to the same target is ignored";
    state.SetupFade(0.0f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), -0.1f) << "another target replaces it";

    struct Case
    {
        float weight, target, length, speed;
    };
    // Lengths below 0.001 count as 0.001: 0.8 / 0.001 = 800 and -0.5 / 0.001 = -500. In the last
    // case weight and target are equal, and the speed is 1000 in spite of the length of 0.5.
    const Case shortFades[] = {{0.2f, 1.0f, 0.0005f, 800.0f}, {0.7f, 0.2f, 0.0f, -500.0f}, {0.4f, 0.4f, 0.5f, 1000.0f}};
    for (const Case& c : shortFades)
    {
        // A new state for each case, since a fade left over from the case before could win against
        // the one under test.
        AnimationState fresh;
        fresh.SetWeightImmediate(c.weight, false);
        fresh.SetupFade(c.target, c.length, true);
        EXPECT_NEAR(fresh.GetFadeSpeed(), c.speed, 1e-3f) << c.weight << " -> " << c.target << " in " << c.length;
        // This holds for the case without any distance to cover as well: the fade is pending until
        // an update finishes it.
        EXPECT_TRUE(fresh.IsFading());
    }
}

// Time and fade advance separately. At speed 0 the 0.25 s between the updates add nothing to the
// time, while the fade from 1 to 0 over 1 s takes the weight down to 0.75.
TEST_F(AnimationStateTest, AZeroStepMovesNoTimeButTheFadeRuns)
{
    AnimationState& state = PlayingState(0.0f, 2.0f, kWrapModeLoop);
    state.UpdateTime(0.5, nullptr);
    state.SetEffectiveSpeed(0.0f);
    state.SetupFade(0.0f, 1.0f, false);
    state.UpdateTime(0.75, nullptr);
    EXPECT_EQ(state.GetTime(), 0.5);
    EXPECT_EQ(state.GetWrappedTime(), 0.5f);
    EXPECT_FLOAT_EQ(state.GetWeight(), 0.75f);
    state.SetEffectiveSpeed(1.0f);
    state.UpdateTime(0.75, nullptr); // the same moment again
    // With speed 1 again but no time passed since the last update, neither the time nor the weight
    // may move.
    EXPECT_EQ(state.GetTime(), 0.5);
    EXPECT_FLOAT_EQ(state.GetWeight(), 0.75f);
}

TEST_F(AnimationStateTest, EnablingAfterAPauseStartsFromThatMoment)
{
    AnimationState& state = PlayingState(0.0f, 10.0f, kWrapModeLoop);
    state.UpdateTime(1.0, nullptr);
    state.SetEnabled(false);
    // SetEnabled() takes no time argument and reads the time manager, so the clock has to be set
    // before the call.
    SetNow(5.0);
    state.SetEnabled(true);
    // Measured from the moment of enabling: 5.25 - 5 = 0.25 on top of the 1.0 played before the
    // pause. Measured from the last update at 1.0, the step would have been 4.25.
    state.UpdateTime(5.25, nullptr);
    EXPECT_DOUBLE_EQ(state.GetTime(), 1.25);
    SetNow(9.0);
    state.SetEnabled(true); // already enabled: the clock is not restarted
    // The last update was at 5.25, so this adds 0.25 and gives 1.5. Had the second SetEnabled()
    // restarted the clock, the step would have been counted from 9.
    state.UpdateTime(5.5, nullptr);
    EXPECT_DOUBLE_EQ(state.GetTime(), 1.5);
}

TEST_F(AnimationStateTest, AnUnknownWrapModeIsLoggedAtEveryMovingUpdate)
{
    // Capturing begins before the state is set up, so the count of two also shows that Init() logs
    // nothing about the unknown mode.
    AnimationLogLines log;
    AnimationState& state = PlayingState(0.0f, 1.0f, 3);
    state.UpdateTime(0.25, nullptr);
    state.UpdateTime(0.25, nullptr); // no step: nothing to report
    state.UpdateTime(0.5, nullptr);
    // An unknown mode gives a wrapped time of 0 on every update, while the running time goes on
    // adding up.
    EXPECT_EQ(state.GetWrappedTime(), 0.0f);
    EXPECT_DOUBLE_EQ(state.GetTime(), 0.5);
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    for (const AnimationLogLines::Line& line : lines)
    {
        // The message, file and number are compared literally, so a change to this log call in the
        // runtime has to be repeated here. The context is 0: the message names no object.
        EXPECT_EQ(line.message, "Unknown wrapMode");
        EXPECT_EQ(line.file, "Runtime/Animation/AnimationState");
        EXPECT_EQ(line.line, 516);
        EXPECT_EQ(line.mode, 1u);
        EXPECT_EQ(line.context, 0);
    }
}

TEST_F(AnimationStateTest, DestroyingTheClipLeavesItsStatesWithoutAClip)
{
    // The event gives the state its kHasEvents flag, which has to disappear together with the
    // clip.
    AnimationClip* clip = Clip("walk", 0.0f, 1.0f, 0, {{0.5f, "Step"}});
    AnimationState state;
    state.Init("walk", clip, 0.0, kWrapModeLoop, false);
    // Init() leaves dirty bits set. Clearing them means the bit found after the destruction can
    // only come from the destruction.
    state.ClearDirtyMask();
    EXPECT_TRUE(state.HasFlag(AnimationState::kHasEvents));
    // The state is not told by the test; losing the clip reaches it from the clip's side, and its
    // pointer must be null before it is updated again.
    Object::Destroy(clip);
    EXPECT_EQ(state.GetClip(), nullptr);
    EXPECT_FALSE(state.HasFlag(AnimationState::kHasEvents));
    EXPECT_EQ(state.GetDirtyMask(), AnimationState::kRebindDirty);
    state.SetEnabled(true);
    state.SetWeightImmediate(1.0f, false);
    EXPECT_FALSE(state.UpdateTime(0.25, nullptr)) << "a clipless state keeps playing its time";
    EXPECT_DOUBLE_EQ(state.GetTime(), 0.25);
}

// ---------------------------------------------------------------------------
// The component

class AnimationComponentTest : public AnimationStateTest
{
protected:
    // Compares every part of a captured line. The number tells apart operations that log the same
    // text, and the context must be the component that was called, not the owner of the state.
    static void ExpectMessage(const AnimationLogLines::Line& line, const std::string& text, int32_t lineNumber,
                              uint32_t mode, const Animation& animation)
    {
        EXPECT_EQ(line.message, text);
        EXPECT_EQ(line.file, "Runtime/Animation/Animation");
        EXPECT_EQ(line.line, lineNumber);
        EXPECT_EQ(line.mode, mode);
        EXPECT_EQ(line.context, animation.GetInstanceID());
    }
    // The text for operations that look a state up by name.
    static std::string NotFound(const std::string& name)
    {
        return "The animation state " + name +
               " could not be played because it couldn't be found!\nPlease attach an "
               "animation clip with the name '" +
               name + "' or call this function only for existing animations.";
    }
    // The text for operations that are handed a state directly and find that it belongs to another
    // component.
    static std::string NotAttached(const std::string& name)
    {
        return "The animation state " + name +
               " could not be played because it is not attached to the animation "
               "component!\nYou have to provide an animation state that is attached to the same animation component.";
    }
};

// Playing a state puts it at full weight at once and stops the others of its layer, which rewinds
// them to time 0 and weight 0. A name that is not found is only logged and leaves the playing
// state alone.
TEST_F(AnimationComponentTest, PlayStopsTheOtherStatesOfTheLayer)
{
    Animation* animation = Component({Clip("idle", 0, 1, kWrapModeLoop), Clip("run", 0, 1, kWrapModeLoop)});
    AnimationLogLines log;
    EXPECT_TRUE(animation->PlayByName("idle", 0));
    animation->UpdateAnimation(0.4);
    // The pointers stay in use across the next play call, which changes the states in place.
    AnimationState* idle = animation->GetState("idle");
    AnimationState* run = animation->GetState("run");
    ASSERT_TRUE(idle && run);
    EXPECT_NEAR(idle->GetTime(), 0.4, 1e-6);

    EXPECT_TRUE(animation->PlayByName("run", 0));
    EXPECT_TRUE(run->GetEnabled());
    EXPECT_EQ(run->GetWeight(), 1.0f);
    EXPECT_FALSE(idle->GetEnabled());
    EXPECT_EQ(idle->GetTime(), 0.0);
    EXPECT_EQ(idle->GetWeight(), 0.0f);
    EXPECT_TRUE(animation->IsPlaying("run"));
    EXPECT_FALSE(animation->IsPlaying("idle"));
    EXPECT_TRUE(log.Take().empty());

    EXPECT_TRUE(animation->PlayByName("fly", 0)) << "true also for a name that is not there";
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    ExpectMessage(lines[0], NotFound("fly"), 426, 1, *animation);
    // The failed request must return before it stops the other states of the layer.
    EXPECT_TRUE(run->GetEnabled());
}

// Each operation reports the missing name once, in the order of the calls. CrossFade() gives the
// same number as PlayByName(), 426, while Blend() and CrossFadeQueued() have their own.
TEST_F(AnimationComponentTest, NotFoundNamesAreReportedByEachOperation)
{
    Animation* animation = Component({Clip("idle", 0, 1)});
    AnimationLogLines log;
    animation->Blend("aim", 0.5f, 0.2f);
    animation->CrossFade("aim", 0.3f, 0);
    EXPECT_EQ(animation->CrossFadeQueued("aim", 0.3f, 0, 0), nullptr);
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 3u);
    ExpectMessage(lines[0], NotFound("aim"), 418, 1, *animation);
    ExpectMessage(lines[1], NotFound("aim"), 426, 1, *animation);
    ExpectMessage(lines[2], NotFound("aim"), 435, 1, *animation);
}

TEST_F(AnimationComponentTest, PlayQueuedWaitsUntilTheLayerHasNoTimeLeft)
{
    Animation* animation = Component({Clip("idle", 0, 1, kWrapModeOnce), Clip("run", 0, 1, kWrapModeLoop)});
    animation->PlayByName("idle", 0);
    EXPECT_TRUE(animation->PlayByName("run", Animation::kPlayQueued));
    // Queueing adds a clone as a third state behind the two made from the clips; the "run" state
    // itself is not used for the queued playback.
    ASSERT_EQ(animation->GetStateCount(), 3);
    AnimationState* clone = animation->GetStateAtIndex(2);
    EXPECT_EQ(clone->GetName(), "run - Queued Clone");
    EXPECT_EQ(clone->GetParentName(), "run");
    EXPECT_TRUE(clone->IsClone());
    EXPECT_EQ(animation->GetQueue().size(), 1u);

    // 0.1 s of the idle clip is left here, so the command waits. At 1.0 nothing is left, and the
    // clone starts within that same update.
    animation->UpdateAnimation(0.9);
    EXPECT_FALSE(clone->GetEnabled());
    EXPECT_FALSE(animation->IsPlaying("run"));
    animation->UpdateAnimation(1.0);
    EXPECT_TRUE(clone->GetEnabled());
    EXPECT_EQ(clone->GetWeight(), 1.0f);
    EXPECT_TRUE(animation->IsPlaying("run")) << "an enabled clone counts for its parent";
    EXPECT_FALSE(animation->GetState("idle")->GetEnabled());
    EXPECT_TRUE(animation->GetQueue().empty());
    // A state is playing after the update, so there is something to sample.
    EXPECT_TRUE(animation->GetNeedsSampling());
}

TEST_F(AnimationComponentTest, CrossFadeFadesTheTargetInAndTheOthersOut)
{
    Animation* animation = Component(
        {Clip("idle", 0, 1, kWrapModeLoop), Clip("run", 0, 1, kWrapModeLoop), Clip("walk", 0, 1, kWrapModeLoop)});
    animation->PlayByName("idle", 0);
    AnimationState* idle = animation->GetState("idle");
    AnimationState* run = animation->GetState("run");
    // Idle is at weight 1 and run at 0, so the two speeds are equal and opposite: 1 / 0.3 and -1 /
    // 0.3.
    animation->CrossFade("run", 0.3f, 0);
    EXPECT_TRUE(run->GetEnabled());
    EXPECT_FLOAT_EQ(run->GetFadeSpeed(), 1.0f / 0.3f);
    EXPECT_FLOAT_EQ(idle->GetFadeSpeed(), -1.0f / 0.3f);
    // Run is still at 0, so this fade would go at 1 / 0.6. The target is the same and the speed
    // lower, and SetupFade() keeps the earlier one.
    animation->CrossFade("run", 0.6f, 0);
    EXPECT_FLOAT_EQ(run->GetFadeSpeed(), 1.0f / 0.3f) << "a second cross-fade keeps the faster speed";

    // Half of the 0.3 s has passed, so idle is at 0.5. The next update at 0.31 is past the end of
    // the fade: run stops at exactly 1 and idle is stopped.
    animation->UpdateAnimation(0.15);
    EXPECT_NEAR(idle->GetWeight(), 0.5f, 1e-5f);
    EXPECT_TRUE(idle->GetEnabled());
    animation->UpdateAnimation(0.31);
    EXPECT_FALSE(idle->GetEnabled()) << "faded out and stopped";
    EXPECT_EQ(idle->GetTime(), 0.0);
    EXPECT_EQ(idle->GetWeight(), 0.0f);
    EXPECT_EQ(run->GetWeight(), 1.0f);
    EXPECT_TRUE(run->GetEnabled());
    // The update lists the states it stopped; walk was not playing and does not appear.
    EXPECT_EQ(animation->GetStoppedStates(), std::vector<AnimationState*>{idle});
    EXPECT_FALSE(animation->GetState("walk")->GetEnabled());
}

// The queued fade begins once the remaining time of the playing clip is no longer than the fade.
// At 0.79 a one-second clip has 0.21 s left, more than 0.2; at 0.81 it has 0.19 s and the clone
// starts. A looping clip has no end to come near, so the command behind it stays in the queue.
TEST_F(AnimationComponentTest, CrossFadeQueuedStartsNearTheEndOfAOnceClipOnly)
{
    struct Case
    {
        int32_t wrapMode;
        bool starts;
    };
    for (const Case c : {Case{kWrapModeOnce, true}, Case{kWrapModeLoop, false}})
    {
        SCOPED_TRACE(c.wrapMode);
        // Each case has a component of its own, and the test never moves the time manager's clock,
        // so both cases start at time 0.
        Animation* animation = Component({Clip("walk", 0, 1, c.wrapMode), Clip("jump", 0, 1)});
        animation->PlayByName("walk", 0);
        AnimationState* clone = animation->CrossFadeQueued("jump", 0.2f, Animation::kCompleteOthers, 0);
        ASSERT_NE(clone, nullptr);
        // A clone made for the queue carries the flag for its own removal; nobody else has to
        // delete it.
        EXPECT_TRUE(clone->HasFlag(AnimationState::kAutoDelete));
        animation->UpdateAnimation(0.79);
        EXPECT_FALSE(clone->GetEnabled());
        animation->UpdateAnimation(0.81);
        EXPECT_EQ(clone->GetEnabled(), c.starts);
        EXPECT_EQ(animation->IsPlaying("jump"), c.starts);
        for (double now : {1.5, 2.5, 3.5})
            animation->UpdateAnimation(now);
        EXPECT_EQ(animation->GetQueue().empty(), c.starts) << "behind a loop it waits for ever";
    }
}

TEST_F(AnimationComponentTest, QueueModePlayNowCancelsTheWaitingCommands)
{
    Animation* animation = Component({Clip("walk", 0, 1, kWrapModeLoop), Clip("jump", 0, 1)});
    animation->PlayByName("walk", 0);
    AnimationState* first = animation->CrossFadeQueued("jump", 0.2f, 0, 0);
    animation->CrossFadeQueued("jump", 0.2f, 0, 0);
    ASSERT_EQ(animation->GetQueue().size(), 2u);
    // This mode starts the clone inside the call instead of queueing it, and drops the two
    // commands still waiting.
    AnimationState* now = animation->CrossFadeQueued("jump", 0.2f, 2, 0);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->GetEnabled());
    EXPECT_TRUE(animation->GetQueue().empty());
    EXPECT_TRUE(first->IsDeletePending());
    // Two states from the clips and three clones. The cancelled ones are only marked so far, so
    // pointers such as first stay valid until the next update.
    EXPECT_EQ(animation->GetStateCount(), 5);

    // The mask is emptied and a wrong active count planted, so the sorted list expected below must
    // come from the deletion itself and not from bits left over from before.
    animation->SetDirtyMask(0);
    animation->SetActiveCount(7);
    animation->UpdateAnimation(0.1);
    EXPECT_EQ(animation->GetStateCount(), 3) << "the cancelled clones are deleted at the next update";
    // The deletion re-sorted the list for the sampling of this update: the
    // greater name first within the layer.
    EXPECT_EQ(animation->GetStateAtIndex(0)->GetName(), "walk");
    // The clone's name begins with that of its parent and is longer, so it compares as greater and
    // comes before "jump".
    EXPECT_EQ(animation->GetStateAtIndex(1), now);
    EXPECT_EQ(animation->GetStateAtIndex(2)->GetName(), "jump");
    // The sort has been done within this update, so no request for it may be left over.
    EXPECT_EQ(animation->GetDirtyMask() & AnimationState::kLayersDirty, 0);
    EXPECT_TRUE(animation->IsPlaying("jump"));
}

TEST_F(AnimationComponentTest, BlendTouchesOnlyItsState)
{
    Animation* animation = Component({Clip("walk", 0, 1, kWrapModeLoop), Clip("aim", 0, 1, kWrapModeLoop)});
    animation->PlayByName("walk", 0);
    animation->Blend("aim", 0.5f, 0.2f);
    AnimationState* aim = animation->GetState("aim");
    AnimationState* walk = animation->GetState("walk");
    for (double now : {0.1, 0.2, 0.3, 0.6})
        animation->UpdateAnimation(now);
    EXPECT_TRUE(aim->GetEnabled());
    EXPECT_EQ(aim->GetWeight(), 0.5f);
    EXPECT_TRUE(walk->GetEnabled());
    EXPECT_EQ(walk->GetWeight(), 1.0f);
    EXPECT_FALSE(walk->IsFading());
}

// A synced layer runs its states at one normalised time and speed; a clip that
// ends at 0 has no length to share and must not turn the others' times to NaN.
TEST_F(AnimationComponentTest, ASyncedLayerSharesNormalisedTimeAndSkipsAClipEndingAtZero)
{
    Animation* animation = Component(
        {Clip("walk", 0, 2, kWrapModeLoop), Clip("run", 0, 1, kWrapModeLoop), Clip("pose", 0, 0, kWrapModeLoop)});
    AnimationState* walk = animation->GetState("walk");
    AnimationState* run = animation->GetState("run");
    AnimationState* pose = animation->GetState("pose");
    ASSERT_TRUE(walk && run && pose);
    // Normalising divides by the end of the range, which is 0 here. The assertion makes sure the
    // case is really being tested.
    ASSERT_EQ(pose->GetRangeEnd(), 0.0f);
    for (AnimationState* state : {walk, run, pose})
    {
        state->SetEnabled(true);
        // Equal weights make the shared value a plain average of walk and run.
        state->SetWeight(1.0f);
    }
    walk->SetTime(0.4); // normalised 0.2
    run->SetTime(0.1); // normalised 0.1
    walk->SetSpeed(1.0f); // normalised 0.5
    run->SetSpeed(2.0f); // normalised 2
    pose->SetTime(0.5);
    // The shared time is (0.2 + 0.1) / 2 = 0.15, which is 0.3 in the two-second walk and 0.15 in
    // the one-second run. The shared speed is (0.5 + 2) / 2 = 1.25, which makes 2.5 for walk and
    // 1.25 for run.
    animation->SyncLayerTimes(0);
    EXPECT_NEAR(walk->GetTime(), 0.3, 1e-6);
    EXPECT_NEAR(run->GetTime(), 0.15, 1e-6);
    EXPECT_FLOAT_EQ(walk->GetEffectiveSpeed(), 2.5f);
    EXPECT_FLOAT_EQ(run->GetEffectiveSpeed(), 1.25f);
    EXPECT_EQ(pose->GetTime(), 0.5) << "the zero-length state keeps its own time";
    EXPECT_EQ(pose->GetEffectiveSpeed(), 1.0f);

    // With both gone, no enabled state with a length is left, so there is nothing to average and
    // nothing to divide by.
    walk->SetEnabled(false);
    run->SetEnabled(false);
    animation->SyncLayerTimes(0);
    EXPECT_EQ(pose->GetTime(), 0.5) << "alone on its layer, the zero-length state is left as it is";
    EXPECT_EQ(pose->GetEffectiveSpeed(), 1.0f);
}
// Ownership is decided by the state itself and not by its name. Each of the three calls logs on
// the component it was made on, with a number of its own, and gives up before changing anything.
TEST_F(AnimationComponentTest, AStateOfAnotherComponentIsNotAttached)
{
    Animation* animation = Component({Clip("walk", 0, 1)});
    Animation* other = Component({Clip("jump", 0, 1)});
    AnimationState* foreign = other->GetState("jump");
    AnimationLogLines log;
    animation->BlendState(*foreign, 1.0f, 0.0f);
    animation->CrossFadeState(*foreign, 0.0f, 0, true);
    EXPECT_EQ(animation->QueueCrossFade(*foreign, 0.0f, 0, 0), nullptr);
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 3u);
    ExpectMessage(lines[0], NotAttached("jump"), 459, 1, *animation);
    ExpectMessage(lines[1], NotAttached("jump"), 521, 1, *animation);
    ExpectMessage(lines[2], NotAttached("jump"), 529, 1, *animation);
    // The refused queue request left no clone behind.
    EXPECT_EQ(animation->GetStateCount(), 1);
    EXPECT_FALSE(foreign->GetEnabled()) << "BlendState enables nothing it does not own";
}

TEST_F(AnimationComponentTest, BuildingStatesSkipsLostClipsAndTakesTheWrapMode)
{
    AnimationClip* walk = Clip("walk", 0, 1, kWrapModePingPong);
    AnimationClip* lost = Clip("lost", 0, 1);
    AnimationClip* run = Clip("run", 0, 2);
    Animation* animation = Component({walk, lost, run});
    animation->SetWrapMode(kWrapModeLoop);
    // The clip is destroyed after it was attached, so the component's list still has an entry for
    // it, which must not become a state.
    Object::Destroy(lost);
    // Set before the first request for the states. They are built by that request and not by
    // Component(), as their last update time of 4 shows below.
    SetNow(4.0);
    ASSERT_EQ(animation->GetStateCount(), 2);
    EXPECT_EQ(animation->GetStateAtIndex(0)->GetName(), "walk");
    // The clip has a wrap mode of its own, which takes precedence over the component's Loop.
    EXPECT_EQ(animation->GetStateAtIndex(0)->GetWrapMode(), kWrapModePingPong);
    EXPECT_EQ(animation->GetStateAtIndex(1)->GetName(), "run");
    EXPECT_EQ(animation->GetStateAtIndex(1)->GetWrapMode(), kWrapModeLoop) << "the component's mode for mode 0";
    EXPECT_EQ(animation->GetStateAtIndex(1)->GetLastUpdateTime(), 4.0);
    // Indices outside the list, negative ones included, give null, so callers can probe without
    // checking the count first.
    EXPECT_EQ(animation->GetStateAtIndex(2), nullptr);
    EXPECT_EQ(animation->GetStateAtIndex(-1), nullptr);
    EXPECT_TRUE(animation->GetDirtyMask() & AnimationState::kRebindDirty);
}

TEST_F(AnimationComponentTest, DefaultClipPlaysOnLoadAndActivation)
{
    AnimationClip* idle = Clip("idle", 0, 1, kWrapModeLoop);
    AnimationClip* wave = Clip("wave", 0, 1, kWrapModeLoop);
    // Created inactive, so the default clip can be chosen before the activation that plays it.
    Velto::GameObject* go = NewGameObject(false);
    Animation* animation = Component({idle, wave}, go);
    animation->SetPlayAutomatically(true);
    animation->SetClip(wave);
    go->Activate();
    EXPECT_TRUE(animation->IsPlaying("wave"));
    animation->UpdateAnimation(0.5);

    go->Deactivate(Velto::kNormalDeactivate);
    // A normal deactivation stops the states and rewinds them, so the 0.5 s already played are
    // gone.
    EXPECT_FALSE(animation->IsPlaying("wave"));
    EXPECT_EQ(animation->GetState("wave")->GetTime(), 0.0);

    // Started while the object is inactive, to check that the activation replaces it instead of
    // playing beside it.
    animation->PlayByName("idle", 0);
    go->Activate();
    EXPECT_TRUE(animation->IsPlaying("wave")) << "activation plays the default clip again";
    EXPECT_FALSE(animation->IsPlaying("idle")) << "at full weight, stopping the others";

    // Not in the list: logged, nothing plays.
    AnimationLogLines log;
    AnimationClip* stray = Clip("stray", 0, 1);
    Animation* other = Component({idle});
    other->SetPlayAutomatically(true);
    other->SetClip(stray);
    // Loading plays the default clip too, without any activation. The stray clip is not in the
    // list, and idle is not played as a substitute.
    other->AfterLoad(kAfterLoadFromFile);
    EXPECT_FALSE(other->IsPlaying("idle"));
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // Logged with mode 4, where the failed play requests use mode 1.
    ExpectMessage(lines[0], "Default clip could not be found in attached animations list.", 405, 4, *other);
}

TEST_F(AnimationComponentTest, DeactivationForALevelLoadKeepsPlaying)
{
    Animation* animation = Component({Clip("idle", 0, 1, kWrapModeLoop), Clip("jump", 0, 1)});
    animation->PlayByName("idle", 0);
    animation->CrossFadeQueued("jump", 0.1f, 0, 0);
    // The component is called directly, so the reason for the deactivation is the only thing that
    // differs between the two calls.
    animation->Deactivate(Velto::kDeactivateForLevelLoad);
    EXPECT_TRUE(animation->IsPlaying("idle"));
    EXPECT_EQ(animation->GetQueue().size(), 1u);
    animation->Deactivate(Velto::kNormalDeactivate);
    EXPECT_FALSE(animation->IsPlaying("idle"));
    EXPECT_TRUE(animation->GetQueue().empty());
    // Idle, jump and the clone. A clone cancelled by a new play command is marked for deletion,
    // but here only the queue is emptied.
    EXPECT_EQ(animation->GetStateCount(), 3) << "the waiting clone stays, stopped";
    EXPECT_FALSE(animation->GetStateAtIndex(2)->IsDeletePending());
}

TEST_F(AnimationComponentTest, DeletingACloneThatOwnsCurvesReleasesTheCloneQueuedFromIt)
{
    Animation* animation = Component({Clip("run", 0, 1, kWrapModeLoop)});
    animation->PlayByName("run", Animation::kPlayQueued);
    // The clone can be looked up by its own name, which also lets the test queue another clone
    // from it.
    AnimationState* owner = animation->GetState("run - Queued Clone");
    ASSERT_NE(owner, nullptr);
    owner->AllocateCurves(4); // as a rebinding leaves it
    AnimationState* sharer = animation->CrossFadeQueued("run - Queued Clone", 0.0f, 0, 0);
    ASSERT_NE(sharer, nullptr);
    // A clone made from another state points to the same curve array without owning it, so the
    // array must not go away while the sharer still uses it.
    EXPECT_EQ(sharer->GetCurves(), owner->GetCurves());
    EXPECT_FALSE(sharer->OwnsCurves());

    animation->CrossFade("run", 0.0f, 0); // cancels both queued clones
    // With the mask empty, the rebinding seen below has to be requested by the deletion.
    animation->SetDirtyMask(0);
    animation->UpdateAnimation(0.1);
    EXPECT_EQ(animation->GetStateCount(), 1);
    // The update's sampling rebound: the remaining state has an array of its own.
    EXPECT_TRUE(animation->GetState("run")->OwnsCurves());

    // Only the owner goes: the clone that shared its array is left with none.
    Animation* other = Component({Clip("walk", 0, 1, kWrapModeLoop)});
    other->PlayByName("walk", Animation::kPlayQueued);
    AnimationState* first = other->GetState("walk - Queued Clone");
    first->AllocateCurves(2);
    // Made directly instead of through a play command, which would cancel the clones that are
    // waiting.
    AnimationState* second = other->CreateQueuedClone(*first);
    first->SetFlag(AnimationState::kDeletePending, true);
    other->SetDirtyMask(0);
    other->UpdateAnimation(0.1);
    // The state of the clip and the second clone remain.
    ASSERT_EQ(other->GetStateCount(), 2);
    EXPECT_EQ(other->GetStateAtIndex(1), second);
    EXPECT_TRUE(other->GetQueue().empty()) << "the deleted clone's command went with it";
    // Nothing plays, so nothing is sampled: the rebind waits for the next sampling.
    EXPECT_EQ(second->GetCurves(), nullptr);
    EXPECT_TRUE(other->GetDirtyMask() & AnimationState::kRebindDirty);
}

TEST_F(AnimationComponentTest, DestroyingAClipLeavesTheComponentsStatesWithoutIt)
{
    AnimationClip* walk = Clip("walk", 0, 1, kWrapModeLoop);
    Animation* animation = Component({walk});
    animation->PlayByName("walk", 0);
    AnimationState* state = animation->GetState("walk");
    Object::Destroy(walk);
    EXPECT_EQ(state->GetClip(), nullptr);
    // Cleared after the destruction, not before. The bit expected below must therefore be carried
    // over by the update from the mark that losing the clip left on the state.
    animation->SetDirtyMask(0);
    animation->UpdateAnimation(0.5);
    EXPECT_TRUE(animation->GetDirtyMask() & AnimationState::kRebindDirty);
    EXPECT_FALSE(animation->GetNeedsSampling()) << "a clipless state has nothing to sample";
}
} // namespace
