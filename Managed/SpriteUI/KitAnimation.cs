using VeltoEngine;

// The base of every tween: one property of one subject moved from a start
// value by a change over a duration, after an optional delay, shaped by an
// easing curve, once or forever (a negative duration), optionally running
// back and forth. The kinds fill in what is read and written; the pump calls
// Advance once per frame. Tweens are pooled and reused by kind.
public abstract partial class KitAnimation : IKitListItem<KitAnimation>
{
    // Called with the tween; used for the begun and the finished notices.
    public delegate void FinishedDelegate(KitAnimation anim);

    // The eased value at time t of a change from b by c taking d.
    public delegate float EasingFunction(float t, float b, float c, float d);

    // Selects the pool, and the class the pump makes.
    public enum ANIM_TYPE
    {
        TweenAnimationBlend,
        TweenSpriteColor,
        TweenMaterialColor,
        TweenTextColor,
        TweenPosition,
        TweenKickPosition,
        TweenJitterPosition,
        TweenSmoothJitterPosition,
        TweenWobblePosition,
        TweenScale,
        TweenKickScale,
        TweenRotation,
        TweenKickRotation,
        TweenWobbleRotation,
        TweenSmoothJitterRotation,
        TweenAudioVolume,
        TweenAudioPitch,
        TweenScreenPlacement,
        TweenSpriteAlpha,
        TweenTextAlpha,
    }

    public enum EASE_CURVE
    {
        Linear,
        BackIn,
        BackOut,
        BackInOut,
        BackOutIn,
        BounceIn,
        BounceOut,
        BounceInOut,
        BounceOutIn,
        CircIn,
        CircOut,
        CircInOut,
        CircOutIn,
        CubicIn,
        CubicOut,
        CubicInOut,
        CubicOutIn,
        ElasticIn,
        ElasticOut,
        ElasticInOut,
        ElasticOutIn,
        ExpoIn,
        ExpoOut,
        ExpoInOut,
        ExpoOutIn,
        QuadIn,
        QuadOut,
        QuadInOut,
        QuadOutIn,
        QuartIn,
        QuartOut,
        QuartInOut,
        QuartOutIn,
        QuintIn,
        QuintOut,
        QuintInOut,
        QuintOutIn,
        SineIn,
        SineOut,
        SineInOut,
        SineOutIn,
        Spring,
    }

    // Relative: the destination is the change, the start is read from the
    // subject when the delay runs out. Absolute: change = destination - start.
    // StartToEnd: from a given first value to a given second one.
    public enum VALUE_MODE
    {
        Relative,
        Absolute,
        StartToEnd,
    }

    // Free for whoever launched the tween; a transition keeps its node here.
    public object ownerTag;
    public FinishedDelegate onFinished;
    public FinishedDelegate onBegun;
    public EasingFunction easing;
    public KitAnimation prevLink;
    public KitAnimation nextLink;
    public ANIM_TYPE kind;
    public bool reverseOnRepeat;
    public bool delayEachRepeat;
    public bool repeatFromStart;
    public bool isRunning;
    public bool isPaused;
    public VALUE_MODE valueMode;
    public float direction;
    public float elapsed;
    public float delayLeft;
    public float delay;
    // Negative: repeat forever with passes of its absolute value.
    public float duration;
    public float period;

    // Counts the ends, so that Advance can tell that ApplyValue ended the
    // tween (a kind whose subject is gone ends itself there): such a tween
    // must leave the pump's running list that very step.
    private int endCount;

    protected KitAnimation()
    {
        reverseOnRepeat = true;
        direction = 1f;
    }

    // ---- Overridable operations, in this order

    public virtual KitAnimation PrevLink
    {
        get { return prevLink; }
        set { prevLink = value; }
    }

    public virtual KitAnimation NextLink
    {
        get { return nextLink; }
        set { nextLink = value; }
    }

    // A positive delay has just run out (after onBegun).
    public virtual void OnDelayElapsed()
    {
    }

    // The subject, compared by the pump's stop-by-subject operations.
    public abstract object GetTarget();

    // A new pass of a tween that repeats without reversing.
    public virtual void OnRepeat()
    {
    }

    // Ends the tween at its final state; kinds write their end value first.
    public virtual void Finish()
    {
        MarkEnded();
    }

    // Ends the tween where it is, through the pump.
    public virtual void Stop()
    {
        KitAnimationPump.Instance.StopAnimation(this);
    }

    // One frame's timing step; false once the tween has ended.
    public virtual bool Advance(float seconds)
    {
        if (isPaused)
            return true;
        if (delayLeft > 0f)
        {
            delayLeft -= seconds;
            // A delay that lands exactly on 0 has run out too: left at 0 it
            // would skip this branch from then on, and onBegun and
            // OnDelayElapsed would never come.
            if (delayLeft > 0f)
                return true;
            if (onBegun != null)
                onBegun(this);
            // What is left of this frame once the delay ran out.
            seconds = seconds - (seconds + delayLeft);
            // A reversing pass that waited after turning below 0 starts from
            // 0: kept below it, the pass would count as over again and wait
            // once more, for ever when nothing of the frame is left.
            if (elapsed < 0f)
                elapsed = 0f;
            OnDelayElapsed();
        }
        elapsed += seconds * direction;
        if (elapsed >= period || elapsed < 0f)
        {
            if (duration >= 0f)
            {
                Finish();
                return false;
            }
            if (reverseOnRepeat)
            {
                // Not wrapped: the turning frame's value lies past the end
                // (or below 0) by the overshoot.
                if (elapsed >= period)
                {
                    direction = -1f;
                }
                else
                {
                    BeginNextPass();
                    direction = 1f;
                }
            }
            else
            {
                BeginNextPass();
                OnRepeat();
                elapsed -= period;
            }
        }
        int endsBefore = endCount;
        ApplyValue();
        return endCount == endsBefore;
    }

    // Computes the value at `elapsed` through Evaluate and writes it.
    public abstract void ApplyValue();

    // Starts the tween from one element of a transition; false when the
    // subject lacks what the kind needs (the caller pools the tween).
    public abstract bool Launch(GameObject subject, TweenParameters parms);

    // ---- The rest

    public object OwnerTag
    {
        get { return ownerTag; }
        set { ownerTag = value; }
    }

    // onFinished (the delegate type holds the plainer name).
    public FinishedDelegate FinishedCallback
    {
        get { return onFinished; }
        set { onFinished = value; }
    }

    // onBegun.
    public FinishedDelegate BegunCallback
    {
        get { return onBegun; }
        set { onBegun = value; }
    }

    // With its sign: negative repeats forever.
    public float Duration
    {
        get { return duration; }
    }

    public float DelayLeft
    {
        get { return delayLeft; }
    }

    public VALUE_MODE ValueMode
    {
        get { return valueMode; }
    }

    // Only a running tween can be paused.
    public bool Paused
    {
        get { return isPaused; }
        set { isPaused = isRunning && value; }
    }

    // The common part of every kind's start, after it stored its values and
    // before it hands the tween to the pump.
    public void BeginTiming()
    {
        delayLeft = delay;
        if (delayLeft == 0f && onBegun != null)
            onBegun(this);
        period = Mathf.Abs(duration);
        direction = 1f;
        elapsed = 0f;
        Paused = false;
    }

    public void MarkEnded()
    {
        isRunning = false;
        Paused = false;
        ++endCount;
        if (onFinished != null)
            onFinished(this);
    }

    // Ends the tween at its final state, through the pump.
    public void Complete()
    {
        KitAnimationPump.Instance.StopAnimation(this, true);
    }

    public void ClearReferences()
    {
        ownerTag = null;
        onFinished = null;
        onBegun = null;
    }

    // For tweens the pump drops without ending them.
    public void ResetForPool()
    {
        isRunning = false;
        ClearReferences();
    }

    // The curve's value at `elapsed`, the one way every kind evaluates its
    // curve. In the frame a reversing tween turns, `elapsed` lies outside the
    // pass, where some curves have no value (the Circ family takes the root
    // of a negative number): NaN must never reach a subject, so such a
    // frame takes the value at the nearer end of the pass.
    protected float Evaluate(float start, float change)
    {
        float value = easing(elapsed, start, change, period);
        // The range first: it is one compare per step on the common path.
        if ((elapsed < 0f || elapsed > period) && float.IsNaN(value))
            value = easing(Mathf.Clamp(elapsed, 0f, period), start, change, period);
        return value;
    }

    // The three axes of a vector by the same rule, in one call: inside the
    // pass no axis can need the nearer end, so the step takes no test per axis.
    protected void Evaluate(ref Vector3 start, ref Vector3 change, out Vector3 value)
    {
        if (elapsed >= 0f && elapsed <= period)
        {
            value.x = easing(elapsed, start.x, change.x, period);
            value.y = easing(elapsed, start.y, change.y, period);
            value.z = easing(elapsed, start.z, change.z, period);
            return;
        }
        value.x = Evaluate(start.x, change.x);
        value.y = Evaluate(start.y, change.y);
        value.z = Evaluate(start.z, change.z);
    }

    // ---- Shared by every kind's Do and Launch

    // A tween of the kind T, from its pool or new; not running yet.
    protected static T Pooled<T>() where T : KitAnimation, new()
    {
        return (T)KitAnimationPump.Instance.GetAnimation(KindOf<T>.Kind);
    }

    // A kind's constructor names its ANIM_TYPE: one instance, made the first
    // time the kind is asked for, tells which pool holds the kind.
    private static class KindOf<T> where T : KitAnimation, new()
    {
        internal static readonly ANIM_TYPE Kind = new T().kind;
    }

    internal static void CopyRepeatFlags(KitAnimation anim, TweenParameters parms)
    {
        anim.reverseOnRepeat = parms.reverseOnRepeat;
        anim.repeatFromStart = parms.repeatFromStart;
        anim.delayEachRepeat = parms.delayEachRepeat;
    }

    // The record's transition hears of the tween's end; a record launched
    // outside a transition has no one to tell.
    internal static FinishedDelegate EndedCallback(TweenParameters parms)
    {
        return parms.transition != null ? new FinishedDelegate(parms.transition.OnAnimationEnded) : null;
    }

    // A new pass of a repeating tween: wait the delay again, or begin at once.
    private void BeginNextPass()
    {
        if (delayEachRepeat)
            delayLeft = delay;
        else if (onBegun != null)
            onBegun(this);
    }
}
