using System.Collections;
using VeltoEngine;
using VeltoTesting;

// The builder's "tween-transitions" scene (Tools/velto-data/RunnerScenes.cpp)
// loaded as a level: a transition group stored with values unlike every
// default reads back as written and launches its elements on the stored
// subject, first as test tweens, then as the real kinds. It replaces the
// first scene, so it runs in a process of its own.
public class TransitionSceneLevel
{
    private const double Tolerance = 1e-5;

    private static void CheckColor(float r, float g, float b, float a, Color actual, string what)
    {
        Check.Near(r, actual.r, Tolerance, what + ".r");
        Check.Near(g, actual.g, Tolerance, what + ".g");
        Check.Near(b, actual.b, Tolerance, what + ".b");
        Check.Near(a, actual.a, Tolerance, what + ".a");
    }

    private static void CheckVector(float x, float y, float z, Vector3 actual, string what)
    {
        Check.Near(x, actual.x, Tolerance, what + ".x");
        Check.Near(y, actual.y, Tolerance, what + ".y");
        Check.Near(z, actual.z, Tolerance, what + ".z");
    }

    [Test]
    public IEnumerator AStoredGroupReadsBackAndLaunches()
    {
        TweenKit.Reset();
        Application.LoadLevel("tween-transitions");
        yield return 1;

        GameObject holderObject = GameObject.Find("Transitions");
        Check.True(holderObject != null, "the group's object is in the level");
        KitTransitionGroup group = holderObject.GetComponent<TransitionGroupHolder>().group;
        Check.Equal("press release", string.Join(" ", group.GetNames()), "the transitions' names");

        KitTransition press = group.memberTransitions[0];
        Check.True(press.isCustomised, "press is customised");
        Check.Equal(2, press.kinds.Length, "press's kinds");
        Check.Equal(KitAnimation.ANIM_TYPE.TweenPosition, press.kinds[0], "kind 0");
        Check.Equal(KitAnimation.ANIM_TYPE.TweenSpriteColor, press.kinds[1], "kind 1");
        Check.Equal(2, press.elements.Length, "press's records");
        Check.True(press.primarySubject != null && press.primarySubject.name == "Tween Subject", "the stored subject");
        Check.True(press.runningNodes == null && press.extraSubjects != null && press.idleNodes != null,
                   "what is not stored starts as a new transition's");

        TweenParameters move = press.elements[0];
        Check.Equal("wave", move.clipName, "clipName");
        Check.Equal(KitAnimation.VALUE_MODE.Relative, move.mode, "mode");
        Check.Near(0.25, move.delay, Tolerance, "delay");
        Check.Near(-1.5, move.duration, Tolerance, "duration");
        Check.True(move.reverseOnRepeat && move.repeatFromStart && move.delayEachRepeat, "the three flags");
        Check.Equal(KitAnimation.EASE_CURVE.Spring, move.easing, "easing");
        CheckColor(0.1f, 0.2f, 0.3f, 0.4f, move.color, "color");
        CheckColor(0.5f, 0.6f, 0.7f, 0.8f, move.color2, "color2");
        CheckVector(1f, 2f, 3f, move.vec, "vec");
        CheckVector(4f, 5f, 6f, move.vec2, "vec2");
        CheckVector(7f, 8f, 9f, move.vec3, "vec3");
        Check.Near(0.75, move.floatVal, Tolerance, "floatVal");
        Check.Near(-2.5, move.floatVal2, Tolerance, "floatVal2");
        TweenParameters tint = press.elements[1];
        Check.Equal(KitAnimation.VALUE_MODE.StartToEnd, tint.mode, "the second record's mode");
        Check.Equal(KitAnimation.EASE_CURVE.CircOut, tint.easing, "the second record's easing");

        KitTransition release = group.memberTransitions[1];
        Check.False(release.isCustomised, "release is not customised");
        Check.Equal(0, release.kinds.Length, "release has no elements");

        ProbeTween moving = TweenKit.Seed(KitAnimation.ANIM_TYPE.TweenPosition, 1)[0];
        ProbeTween tinting = TweenKit.Seed(KitAnimation.ANIM_TYPE.TweenSpriteColor, 1)[0];
        press.Start();
        Check.True(moving.isRunning && tinting.isRunning, "both elements launched");
        Check.True(ReferenceEquals(press, move.transition) && ReferenceEquals(press, tint.transition),
                   "the launch gave the records their owner");
        Check.True(ReferenceEquals(move, moving.launchedWith), "from the stored record");
        Check.Near(0.25, moving.delay, Tolerance, "the tween's delay");
        Check.Near(-1.5, moving.duration, Tolerance, "the tween's duration");
        Check.True(moving.reverseOnRepeat && moving.repeatFromStart && moving.delayEachRepeat, "the tween's flags");
        Check.Near(0.75, moving.change, Tolerance, "a relative change");
        Check.Equal(KitAnimation.Spring(0.6f, 0f, 1f, 1.5f), moving.easing(0.6f, 0f, 1f, 1.5f), "the tween's curve");
        Check.Near(1.0, tinting.start, Tolerance, "from the first slot");
        Check.Near(2.0, tinting.change, Tolerance, "to the second");
        Check.Equal(2, press.runningNodes.Count, "two running nodes");
        press.Complete();

        // With the real kinds: the position element moves the stored subject
        // once its delay ran out; the colour element finds no sprite there.
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        press.Start();
        Check.Equal(1, press.runningNodes.Count, "the position element alone runs");
        var running = (TweenPosition)press.runningNodes.Head.value;
        Check.True(ReferenceEquals(press.primarySubject, running.subject), "on the stored subject");
        yield return 3;
        Check.True(running.elapsed > 0f, "past its delay");
        Vector3 moved = press.primarySubject.transform.localPosition;
        Check.True(moved.x > 0f && moved.y > 0f && moved.z > 0f, "moved along (1, 2, 3): " + moved);
        press.Complete();
    }
}
