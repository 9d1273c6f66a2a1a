using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The tween pump on the stepped clock: running and pooling, stopping by
// subject and kind, the operations on every tween, real time under a zero
// time scale and across an application pause, an inactive or destroyed pump
// object, and kinds that end themselves while writing their value.
public class TweenPumpTests
{
    private const KitAnimation.ANIM_TYPE Position = KitAnimation.ANIM_TYPE.TweenPosition;
    private const double Tolerance = 1e-3;

    [Test]
    public IEnumerator RunAddsATweenOnceAndAFinishedOneIsHandedOutAgainCleared()
    {
        Check.False(KitAnimationPump.HasInstance, "no pump before its first use");
        KitAnimationPump pump = KitAnimationPump.Instance;
        Check.True(KitAnimationPump.HasInstance, "the pump on first use");
        Check.True(GameObject.Find(SpriteUIConstants.TweenPumpObjectName) == pump.gameObject, "on its own object");
        Check.True(ReferenceEquals(pump, KitAnimationPump.Instance), "one pump");
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);

        TweenSubject subject = TweenKit.Subject("subject", 0f);
        var anim = new ProbeTween(KitAnimation.ANIM_TYPE.TweenScale);
        int finished = 0;
        anim.Begin(subject, subject, 0f, 1f, 1f, a => finished++);
        anim.ownerTag = "owner";
        anim.onBegun = a => { };
        pump.Run(anim);
        Check.Equal(1, pump.RunningCount, "Run twice adds once");
        yield return 6;
        Check.Equal(1, finished, "finished once");
        Check.Equal(0, pump.RunningCount, "no longer running");
        Check.Equal(1f, subject.value, "at its end");
        KitAnimation again = pump.GetAnimation(KitAnimation.ANIM_TYPE.TweenScale);
        Check.True(ReferenceEquals(anim, again), "the pool hands out the finished tween");
        Check.True(again.ownerTag == null && again.onFinished == null && again.onBegun == null, "its references cleared");
        Check.Equal(0, pump.PooledCount(KitAnimation.ANIM_TYPE.TweenScale), "and only it");
    }

    [Test]
    public void StoppingBySubjectTakesTheVeryObjectAndTheKind()
    {
        TweenKit.Reset();
        KitAnimationPump pump = TweenKit.Pump;
        TweenSubject sprite = TweenKit.Subject("sprite", 0f);
        GameObject holder = sprite.gameObject;
        TweenSubject other = TweenKit.Subject("other", 0f);
        int ends = 0;
        KitAnimation.FinishedDelegate count = a => ends++;
        ProbeTween onComponent = new ProbeTween(KitAnimation.ANIM_TYPE.TweenSpriteColor).Begin(sprite, sprite, 0f, 1f, 9f, count);
        ProbeTween onObject = new ProbeTween(Position).Begin(holder, sprite, 0f, 1f, 9f, count);
        ProbeTween scaleOnObject = new ProbeTween(KitAnimation.ANIM_TYPE.TweenScale).Begin(holder, sprite, 0f, 1f, 9f, count);
        ProbeTween elsewhere = new ProbeTween(Position).Begin(other.gameObject, other, 0f, 1f, 9f, count);
        Check.Equal(4, pump.RunningCount, "four running");

        pump.StopAnimationsOf(holder, KitAnimation.ANIM_TYPE.TweenScale, false);
        Check.False(scaleOnObject.isRunning, "the scale tween of the object stopped");
        Check.True(onObject.isRunning, "the object's tween of another kind runs on");
        Check.Equal(0, scaleOnObject.finishes, "stopped where it was");

        pump.CompleteAnimationsOf(holder);
        Check.False(onObject.isRunning, "the object's tween ended");
        Check.Equal(1, onObject.finishes, "at its final state");
        Check.True(onComponent.isRunning, "the object does not stop its component's tween");
        Check.True(elsewhere.isRunning, "nor another object's");

        pump.StopAnimationsOf(sprite);
        Check.False(onComponent.isRunning, "the component's tween stopped");
        Check.Equal(0, onComponent.finishes, "without its final state");
        Check.Equal(3, ends, "each ended once");
        Check.Equal(1, pump.RunningCount, "one left");

        // A tween that is not running is neither ended again nor pooled twice.
        pump.StopAnimation(onObject, true);
        pump.StopAnimation(onObject);
        Check.Equal(1, onObject.finishes, "not finished again");
        Check.True(ReferenceEquals(onObject, pump.GetAnimation(Position)), "pooled");
        Check.Equal(0, pump.PooledCount(Position), "once");
        pump.StopAll();
    }

    [Test]
    public IEnumerator PauseResumeStopAndCompleteEveryTween()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        KitAnimationPump pump = TweenKit.Pump;
        TweenSubject once = TweenKit.Subject("once", 0f);
        TweenSubject forever = TweenKit.Subject("forever", 0f);
        int ends = 0;
        ProbeTween single = new ProbeTween(Position).Begin(once, once, 0f, 4f, 4f, a => ends++);
        ProbeTween repeating = new ProbeTween(Position).Begin(forever, forever, 0f, 4f, -4f, a => ends++);
        yield return 2;

        pump.PauseAll();
        Check.True(single.Paused && repeating.Paused, "paused");
        float heldOnce = once.value, heldForever = forever.value;
        yield return 3;
        Check.Equal(heldOnce, once.value, "a paused tween stands");
        Check.Equal(heldForever, forever.value, "every paused tween stands");
        pump.ResumeAll();
        yield return 1;
        Check.Near(heldOnce + 0.25, once.value, Tolerance, "resumed");
        Check.Near(heldForever + 0.25, forever.value, Tolerance, "every tween resumed");

        float stoppedAt = once.value;
        pump.StopAll();
        Check.Equal(2, ends, "StopAll ends both");
        Check.Equal(0, pump.RunningCount, "nothing runs");
        Check.Equal(0, single.finishes + repeating.finishes, "without their final states");
        Check.Equal(stoppedAt, once.value, "where they were");

        single = new ProbeTween(Position).Begin(once, once, 0f, 4f, 4f, a => ends++);
        repeating = new ProbeTween(Position).Begin(forever, forever, 0f, 4f, -4f, a => ends++);
        yield return 1;
        pump.CompleteAll();
        Check.Equal(4, ends, "CompleteAll ends both");
        Check.Equal(2, single.finishes + repeating.finishes, "at their final states");
        Check.Equal(4f, forever.value, "a repeating tween completes at its end too");
        Check.Equal(0, pump.RunningCount, "nothing runs");
    }

    [Test]
    public IEnumerator TweensMoveInRealTimeWhileTheTimeScaleIsZero()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.1);
        TestCalls.SetTimeScale(0f);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        int finished = 0, frames = 0;
        new ProbeTween(Position).Begin(subject, subject, 0f, 1f, 1f, a => finished++);
        while (finished == 0 && frames < 30)
        {
            yield return null;
            frames++;
        }
        Check.Equal(0f, Time.timeScale, "the time scale stayed 0");
        Check.Equal(1, finished, "the tween ended");
        Check.True(frames >= 10 && frames <= 11, "after 1 s of real time, in frame " + frames);
    }

    [Test]
    public IEnumerator AnApplicationPauseIsNotFedToTheTweens()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.1);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        int finished = 0;
        ProbeTween anim = new ProbeTween(Position).Begin(subject, subject, 0f, 1f, 1f, a => finished++);
        yield return 5;
        float before = anim.elapsed;
        TestCalls.PauseApplicationFor(10.0);
        yield return 1;
        Check.Equal(0, finished, "not ended by the pause");
        Check.Near(before + 0.1, anim.elapsed, Tolerance, "one frame's step after the resume");
        yield return 6;
        Check.Equal(1, finished, "ends in its time");
    }

    [Test]
    public IEnumerator AnInactivePumpHoldsItsTweensUntilItIsActiveAgain()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        KitAnimationPump pump = TweenKit.Pump;
        pump.gameObject.active = false;
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        ProbeTween anim = new ProbeTween(Position).Begin(subject, subject, 0f, 4f, 4f, null);
        yield return 3;
        Check.Equal(1, pump.RunningCount, "the tween waits in the running list");
        Check.Equal(0f, anim.elapsed, "without moving");
        pump.gameObject.active = true;
        yield return 2;
        Check.Near(0.5, anim.elapsed, Tolerance, "it moves once the pump is active");

        // Deactivated mid-tween, and active again.
        pump.gameObject.active = false;
        yield return 2;
        pump.gameObject.active = true;
        yield return 1;
        Check.Near(0.75, anim.elapsed, Tolerance, "it moves again");
        pump.StopAll();
    }

    [Test]
    public IEnumerator ANewPumpMovesTheTweensOfOneDestroyedMidTween()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        ProbeTween first = new ProbeTween(Position).Begin(subject, subject, 0f, 4f, 4f, null);
        yield return 2;
        Object.DestroyImmediate(TweenKit.Pump.gameObject);
        Check.False(KitAnimationPump.HasInstance, "the pump is gone");
        ProbeTween second = new ProbeTween(Position).Begin(subject, subject, 0f, 4f, 4f, null);
        Check.True(KitAnimationPump.HasInstance, "a new pump");
        yield return 2;
        Check.Near(1.0, first.elapsed, Tolerance, "the first tween moves on");
        Check.Near(0.5, second.elapsed, Tolerance, "the second moves");
        KitAnimationPump.Instance.StopAll();
    }

    [Test]
    public IEnumerator APumpDestroyedByACallbackInItsStepLeavesTheRestToTheNextPump()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        ProbeTween other = new ProbeTween(Position).Begin(subject, subject, 0f, 4f, 4f, null);
        // Newest first: this one's end comes before the other's step.
        new ProbeTween(Position).Begin(subject, subject, 0f, 4f, 0.5f,
                                       a => Object.DestroyImmediate(KitAnimationPump.Instance.gameObject));
        yield return 3;
        Check.False(KitAnimationPump.HasInstance, "the callback destroyed the pump");
        float left = other.elapsed;
        Check.Equal(1, TweenKit.Pump.RunningCount, "the other tween waits");
        yield return 2;
        Check.Near(left + 0.5, other.elapsed, Tolerance, "and moves on the next pump");
        KitAnimationPump.Instance.StopAll();
    }

    [Test]
    public IEnumerator ATweenEndingItselfWhileWritingItsValueLeavesThePumpOnce()
    {
        foreach (float duration in new[] { 2f, -2f })
        {
            TweenKit.Reset();
            TestCalls.SetClockStep(0.25);
            TweenSubject subject = TweenKit.Subject("subject", 0f);
            var anim = new ProbeTween(Position);
            anim.endInApply = true;
            int finished = 0;
            anim.Begin(subject, subject, 0f, 4f, duration, a => finished++);
            yield return 4;
            string what = "duration " + duration + ": ";
            Check.Equal(1, finished, what + "onFinished once");
            Check.Equal(0, TweenKit.Pump.RunningCount, what + "no longer in the running list");
            Check.True(ReferenceEquals(anim, TweenKit.Pump.GetAnimation(Position)), what + "pooled");
            Check.Equal(0, TweenKit.Pump.PooledCount(Position), what + "once");
        }
    }
}
