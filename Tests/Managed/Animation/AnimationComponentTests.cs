using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.ExceptionServices;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The Animation component's calls from scripts: playing by name, its states
// (by index, enumerated, as tracked objects) and posing a hierarchy from a
// clip with GameObject.SampleAnimation. The components and clips are the
// builder's (--animated-object in this folder's build): each test plays on a
// copy of a scene object, so no test sees another's states.
public class AnimationComponentTests
{
    private static Animation CopyOf(string sceneObject)
    {
        GameObject original = GameObject.Find(sceneObject);
        Check.True(original != null, sceneObject + " is in the scene");
        return ((GameObject)Object.Instantiate(original)).animation;
    }

    // "idle" (Loop), "run" and "jump" (Once), each over (0, 1).
    private static Animation ThreeClips()
    {
        return CopyOf("Animated");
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

        Animation empty = CopyOf("Still");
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
        GameObject gameObject = CopyOf("Posed").gameObject;
        // A Loop clip over (0, 2) moving x from 0 to 2.
        AnimationClip loop = (AnimationClip)Resources.Load("Posed/loop", typeof(AnimationClip));
        Check.True(loop != null, "the builder's clip");
        gameObject.SampleAnimation(loop, 5);
        Check.Near(1.0, gameObject.transform.localPosition.x, 1e-5, "5 wraps to 1");
        Check.Throws<NullReferenceException>("", () => gameObject.SampleAnimation(null, 1));
        Object.DestroyImmediate(gameObject);
        Check.Throws<NullReferenceException>("", () => gameObject.SampleAnimation(loop, 1));
    }
}

// Keeps every event it is handed.
public class EventKeeper : MonoBehaviour
{
    internal List<AnimationEvent> kept = new List<AnimationEvent>();

    void OnStep(AnimationEvent animationEvent)
    {
        kept.Add(animationEvent);
    }
}

// An event handed to a script method is the script's to keep: the clip owns
// the record behind it, so the object forgets it after the call and its
// finalizer frees nothing.
public class AnimationEventTests
{
    [Test]
    public IEnumerator AKeptEventOutlivesItsCallAndTheCollector()
    {
        // "step" loops over (0, 0.2) with an event calling OnStep at 0.1.
        GameObject stepping = (GameObject)Object.Instantiate(GameObject.Find("Stepping"));
        EventKeeper keeper = (EventKeeper)stepping.AddComponent(typeof(EventKeeper));
        stepping.animation.Play("step");
        for (int frame = 0; frame < 200 && keeper.kept.Count < 3; ++frame)
            yield return null;
        Check.Equal(3, keeper.kept.Count, "calls");
        foreach (AnimationEvent kept in keeper.kept)
            Check.Equal(IntPtr.Zero, AnimationTestCalls.EventRecord(kept), "the record field after the call");

        // Dropped events go to their finalizers, which must leave the clip's
        // record alone: the next pass still reads it.
        WeakReference[] dropped = keeper.kept.ConvertAll(e => new WeakReference(e)).ToArray();
        keeper.kept.Clear();
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
        Check.True(Array.Exists(dropped, w => !w.IsAlive), "a dropped event was collected");
        for (int frame = 0; frame < 200 && keeper.kept.Count < 2; ++frame)
            yield return null;
        Check.Equal(2, keeper.kept.Count, "calls after the collection");
        Check.Equal(IntPtr.Zero, AnimationTestCalls.EventRecord(keeper.kept[1]), "the record field, later calls");
        Object.Destroy(stepping);
    }
}
