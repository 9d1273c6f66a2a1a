using System;
using System.Collections;
using System.Reflection;
using System.Runtime.ExceptionServices;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The Animation component's calls from scripts: playing by name, its states
// (by index, enumerated, as tracked objects) and posing a hierarchy from a
// clip with GameObject.SampleAnimation.
public class AnimationComponentTests
{
    private static Animation ThreeClips()
    {
        GameObject gameObject = new GameObject("animated");
        AnimationClip[] clips = { AnimationTestCalls.MakeClip("idle", 1, WrapMode.Loop),
                                  AnimationTestCalls.MakeClip("run", 1, WrapMode.Once),
                                  AnimationTestCalls.MakeClip("jump", 1, WrapMode.Once) };
        return AnimationTestCalls.AddAnimation(gameObject, clips);
    }

    // The state calls are internal to the engine assembly: reached by
    // reflection, with what they raise unwrapped.
    private static object CallInternal(Animation animation, string method, params object[] arguments)
    {
        try
        {
            return typeof(Animation)
                .GetMethod(method, BindingFlags.Instance | BindingFlags.NonPublic)
                .Invoke(animation, arguments);
        }
        catch (TargetInvocationException wrapped)
        {
            ExceptionDispatchInfo.Capture(wrapped.InnerException).Throw();
            throw;
        }
    }

    private static AnimationState StateAt(Animation animation, int index)
    {
        return (AnimationState)CallInternal(animation, "GetStateAtIndex", index);
    }

    private static int StateCount(Animation animation)
    {
        return (int)CallInternal(animation, "GetStateCount");
    }

    private static string NotFound(string name)
    {
        return "The animation state " + name + " could not be played because it couldn't be found!\n" +
               "Please attach an animation clip with the name '" + name + "' or call this function only for " +
               "existing animations.";
    }

    private static AnimationState State(Animation animation, string name)
    {
        foreach (AnimationState state in animation)
            if (state.name == name)
                return state;
        Check.Fail("no state " + name);
        return null;
    }

    [Test]
    public void PlayEnablesTheNamedStateAndReturnsTrueEvenForAMissingName()
    {
        Animation animation = ThreeClips();
        Check.True(animation.Play("run"), "run");
        Check.True(State(animation, "run").enabled, "run enabled");
        Check.False(State(animation, "idle").enabled, "idle not");
        Check.True(animation.IsPlaying("run"), "playing");
        ExpectLog.Entry(LogSeverity.Error, NotFound("nope"));
        Check.True(animation.Play("nope"), "nope still answers true");
    }

    [Test]
    public void StatesByIndexAreCheckedAndTrackedOnce()
    {
        Animation animation = ThreeClips();
        Check.Throws<VeltoException>("Animation State out of bounds!", () => StateAt(animation, -1));
        Check.Throws<VeltoException>("Animation State out of bounds!",
                                     () => StateAt(animation, StateCount(animation)));
        AnimationState last = StateAt(animation, StateCount(animation) - 1);
        Check.Equal("jump", last.name);
        Check.Equal(1f, last.length, "the clip's range end");
        Check.True(object.ReferenceEquals(last, StateAt(animation, 2)), "the same object twice");
    }

    [Test]
    public void EnumeratingListsTheStatesInOrder()
    {
        string names = "";
        foreach (AnimationState state in ThreeClips())
            names += state.name + " ";
        Check.Equal("idle run jump ", names);

        Animation empty = AnimationTestCalls.AddAnimation(new GameObject("still"), new AnimationClip[0]);
        IEnumerator walk = empty.GetEnumerator();
        Check.False(walk.MoveNext(), "no states");
        Animation three = ThreeClips();
        walk = three.GetEnumerator();
        Check.True(walk.MoveNext() && walk.MoveNext(), "two steps");
        walk.Reset();
        Check.True(walk.MoveNext(), "starts over");
        Check.Equal("idle", ((AnimationState)walk.Current).name);
    }

    [Test]
    public void CrossFadeQueuedHandsOutTheQueuedClone()
    {
        Animation animation = ThreeClips();
        animation.Play("run");
        AnimationState queued = animation.CrossFadeQueued("jump");
        Check.True(queued != null, "a state");
        Check.Equal("jump - Queued Clone", queued.name);
        ExpectLog.Entry(LogSeverity.Error, NotFound("nope"));
        Check.True(animation.CrossFadeQueued("nope") == null, "none for a missing name");
    }

    // "run" is a 1-s Once clip: the queued clone starts when it has 0.3 s
    // left, and plays under the name it was queued with.
    [Test]
    public IEnumerator TheQueuedCloneStartsWhenRunHasItsFadeLeft()
    {
        Animation animation = ThreeClips();
        animation.Play("run");
        float start = Time.time;
        AnimationState queued = animation.CrossFadeQueued("jump");
        bool startedEarly = false;
        bool started = false;
        while (Time.time - start < 1.2f)
        {
            yield return null;
            float elapsed = Time.time - start;
            if (queued.enabled && elapsed < 0.7f - 0.0001f)
                startedEarly = true;
            if (queued.enabled && !started)
            {
                started = true;
                Check.True(elapsed < 0.7f + 0.1f, "started at 0.7 s, not at " + elapsed);
                Check.True(animation.IsPlaying("jump"), "jump plays");
            }
        }
        Check.False(startedEarly, "not before run had 0.3 s left");
        Check.True(started, "the clone started");
    }

    [Test]
    public void AStateOfADestroyedComponentIsNull()
    {
        Animation animation = ThreeClips();
        AnimationState state = StateAt(animation, 0);
        Object.DestroyImmediate(animation);
        Check.True(state == null, "equals null");
        Check.Throws<NullReferenceException>("", () => { string name = state.name; });
    }

    [Test]
    public void SampleAnimationPosesFromTheWrappedTime()
    {
        GameObject gameObject = new GameObject("posed");
        AnimationClip loop = AnimationTestCalls.MakeClip("loop", 2, WrapMode.Loop);
        gameObject.SampleAnimation(loop, 5);
        Check.Near(1.0, gameObject.transform.localPosition.x, 1e-5, "5 wraps to 1");
        Check.Throws<NullReferenceException>("", () => gameObject.SampleAnimation(null, 1));
        Object.DestroyImmediate(gameObject);
        Check.Throws<NullReferenceException>("", () => gameObject.SampleAnimation(loop, 1));
    }
}
