using System;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// What the test tween kind moves: one number.
public class TweenSubject : MonoBehaviour
{
    public float value;
}

// A transition group as a scene stores it.
public class TransitionGroupHolder : MonoBehaviour
{
    public KitTransitionGroup group;
}

// The test tree's tween kind, of whatever ANIM_TYPE it is made for: it moves
// a TweenSubject's value from a start by a change and counts the base's
// calls. Given to the pump with ReturnToPool, so that GetAnimation and
// transitions hand it out.
public class ProbeTween : KitAnimation
{
    public object target;
    public TweenSubject subject;
    public float start;
    public float change;
    public float lastValue;
    public int applies;
    public int finishes;
    public int repeats;
    public int delaysElapsed;
    // Ends itself in ApplyValue, as a kind whose subject has gone does.
    public bool endInApply;
    // Ends at its final state as soon as it is launched.
    public bool endInLaunch;
    // Called from Finish, before the base ends the tween.
    public Action<ProbeTween> onFinish;
    public TweenParameters launchedWith;

    public ProbeTween(ANIM_TYPE kind)
    {
        this.kind = kind;
    }

    public override object GetTarget()
    {
        return target;
    }

    public override void OnDelayElapsed()
    {
        delaysElapsed++;
    }

    public override void OnRepeat()
    {
        repeats++;
    }

    public override void ApplyValue()
    {
        applies++;
        lastValue = Evaluate(start, change);
        if (subject != null)
            subject.value = lastValue;
        if (endInApply)
            MarkEnded();
    }

    public override void Finish()
    {
        finishes++;
        if (subject != null)
            subject.value = start + change;
        if (onFinish != null)
            onFinish(this);
        base.Finish();
    }

    // Refuses a subject without a TweenSubject. The first value slot is the
    // destination (the change in Relative mode), or the start in StartToEnd
    // mode, where the second is the destination.
    public override bool Launch(GameObject go, TweenParameters parms)
    {
        if (go == null)
            return false;
        TweenSubject on = go.GetComponent<TweenSubject>();
        if (on == null)
            return false;
        launchedWith = parms;
        reverseOnRepeat = parms.reverseOnRepeat;
        repeatFromStart = parms.repeatFromStart;
        delayEachRepeat = parms.delayEachRepeat;
        float from = parms.mode == VALUE_MODE.StartToEnd ? parms.floatVal : on.value;
        float by = parms.mode == VALUE_MODE.Relative ? parms.floatVal
                   : parms.mode == VALUE_MODE.StartToEnd ? parms.floatVal2 - parms.floatVal
                   : parms.floatVal - from;
        Prepare(on, on, from, by, parms.easing, parms.duration, parms.delay);
        valueMode = parms.mode;
        onFinished = new FinishedDelegate(parms.transition.OnAnimationEnded);
        BeginTiming();
        KitAnimationPump.Instance.Run(this);
        if (endInLaunch)
            KitAnimationPump.Instance.StopAnimation(this, true);
        return true;
    }

    // Stores what a kind's start stores, without timing it.
    public ProbeTween Prepare(object target, TweenSubject subject, float start, float change, EASE_CURVE curve,
                              float duration, float delay)
    {
        this.target = target;
        this.subject = subject;
        this.start = start;
        this.change = change;
        easing = GetEasingFunction(curve);
        this.duration = duration;
        this.delay = delay;
        valueMode = VALUE_MODE.Absolute;
        return this;
    }

    // A kind's start: stored values, BeginTiming, then the pump.
    public ProbeTween Begin(object target, TweenSubject subject, float start, float change, float duration,
                            FinishedDelegate finished)
    {
        Prepare(target, subject, start, change, EASE_CURVE.Linear, duration, 0f);
        onFinished = finished;
        BeginTiming();
        KitAnimationPump.Instance.Run(this);
        return this;
    }
}

// Shared set-up of the tween tests.
public static class TweenKit
{
    public static KitAnimationPump Pump
    {
        get { return KitAnimationPump.Instance; }
    }

    // No tween running and every pool empty: the pump's state is static and
    // outlives each test's objects.
    public static void Reset()
    {
        Pump.StopAll();
        Check.Equal(0, Pump.RunningCount, "nothing left running");
        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
        {
            for (int left = Pump.PooledCount(kind); left > 0; --left)
                Pump.GetAnimation(kind);
            Check.Equal(0, Pump.PooledCount(kind), "the pool of " + kind + " emptied");
        }
    }

    // Fresh test tweens of the kind in its pool, handed out last-first.
    public static List<ProbeTween> Seed(KitAnimation.ANIM_TYPE kind, int count)
    {
        var made = new List<ProbeTween>();
        for (int i = 0; i < count; ++i)
        {
            var anim = new ProbeTween(kind);
            Pump.ReturnToPool(anim);
            made.Add(anim);
        }
        return made;
    }

    public static TweenSubject Subject(string name, float value)
    {
        TweenSubject subject = new GameObject(name).AddComponent<TweenSubject>();
        subject.value = value;
        return subject;
    }

    // An element of the transition reading the first value slot.
    public static TweenParameters Element(KitTransition transition, KitAnimation.ANIM_TYPE kind,
                                          KitAnimation.VALUE_MODE mode, float to, float duration)
    {
        TweenParameters record = transition.AddElement(kind);
        record.mode = mode;
        record.floatVal = to;
        record.duration = duration;
        return record;
    }

    public static void DestroyAll(params Component[] components)
    {
        foreach (Component component in components)
            Object.DestroyImmediate(component.gameObject);
    }
}
