using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A level load with tweens running: they are dropped into their pools
// without ending, the pump object survives, and a transition that still
// names a dropped tween leaves it alone once the pool has handed it to
// another owner. Each test replaces the first scene, so these run in a
// process of their own.
public class TweenAcrossLevels
{
    private const KitAnimation.ANIM_TYPE Position = KitAnimation.ANIM_TYPE.TweenPosition;
    private const string Level = "tween-transitions";

    private static TweenSubject KeptSubject(string name)
    {
        TweenSubject subject = TweenKit.Subject(name, 0f);
        Object.DontDestroyOnLoad(subject.gameObject);
        return subject;
    }

    [Test]
    public IEnumerator RunningTweensAreDroppedIntoTheirPoolsWithoutEnding()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        KitAnimationPump pump = TweenKit.Pump;
        int pumpID = pump.gameObject.GetInstanceID();
        TweenSubject once = KeptSubject("once");
        TweenSubject forever = KeptSubject("forever");
        int finished = 0;
        ProbeTween single = new ProbeTween(Position).Begin(once, once, 0f, 4f, 4f, a => finished++);
        ProbeTween repeating = new ProbeTween(KitAnimation.ANIM_TYPE.TweenScale).Begin(forever, forever, 0f, 4f, -4f,
                                                                                     a => finished++);
        yield return 2;
        float onceAt = once.value, foreverAt = forever.value;
        Check.True(onceAt > 0f && onceAt < 4f, "under way before the load");

        Application.LoadLevel(Level);
        yield return 1;
        Check.True(GameObject.Find("Transitions") != null, "the level is loaded");
        yield return 2;
        Check.True(KitAnimationPump.HasInstance, "the pump survived the load");
        Check.Equal(pumpID, KitAnimationPump.Instance.gameObject.GetInstanceID(), "the same pump object");
        Check.Equal(0, KitAnimationPump.Instance.RunningCount, "nothing runs");
        Check.Equal(0, finished, "no onFinished");
        Check.Equal(0, single.finishes + repeating.finishes, "no final state written");
        Check.Equal(onceAt, once.value, "the subject keeps its value");
        Check.Equal(foreverAt, forever.value, "every subject keeps its value");
        Check.True(ReferenceEquals(single, KitAnimationPump.Instance.GetAnimation(Position)), "pooled");
        Check.True(ReferenceEquals(repeating, KitAnimationPump.Instance.GetAnimation(KitAnimation.ANIM_TYPE.TweenScale)),
                   "every tween pooled");
    }

    [Test]
    public IEnumerator ATransitionLeavesAloneATweenTheLoadHandedToAnotherOwner()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        TweenSubject subject = KeptSubject("subject");
        ProbeTween anim = TweenKit.Seed(Position, 1)[0];
        var old = new KitTransition("old");
        old.PrimarySubject = subject.gameObject;
        TweenKit.Element(old, Position, KitAnimation.VALUE_MODE.Absolute, 4f, 2f);
        int oldEnds = 0;
        old.AddEndDelegate(t => oldEnds++);
        old.Start();
        Check.True(anim.isRunning, "the old transition's tween runs");
        yield return 1;

        Application.LoadLevel(Level);
        yield return 2;
        Check.Equal(0, TweenKit.Pump.RunningCount, "dropped by the load");
        Check.True(old.HasRunningAnimations, "the old transition still names it");

        var taker = new KitTransition("new");
        taker.PrimarySubject = subject.gameObject;
        TweenKit.Element(taker, Position, KitAnimation.VALUE_MODE.Absolute, 8f, 1f);
        int takerEnds = 0;
        taker.AddEndDelegate(t => takerEnds++);
        taker.Start();
        Check.True(anim.isRunning && ReferenceEquals(anim.ownerTag, taker.runningNodes.Head), "the pool gave it on");

        old.Halt();
        Check.True(anim.isRunning, "the old transition's halt leaves it running");
        Check.True(anim.onFinished != null, "with its new owner's callback");
        Check.False(old.HasRunningAnimations, "the old node went back");
        Check.Equal(1, old.idleNodes.Count, "to the idle list");
        Check.True(old.idleNodes.Head.value == null, "holding nothing");
        Check.Equal(1, oldEnds, "the old run's end");

        yield return 6;
        Check.Equal(1, takerEnds, "the new owner hears its end");
        Check.Equal(8f, subject.value, "at the new owner's end value");
    }
}
