using VeltoEngine;

// The one body of every tween that moves a value of its subject (a colour, a
// vector, a number) from a start by a change: the static Do pair, the Start
// pair, Launch from a transition element, Restart and the base's hooks. A
// value family supplies its arithmetic and its record fields, a kind its
// subject and how the value is read and written. TTween is the kind itself,
// so that Do hands back the kind's own class.
public abstract class KitValueTween<TTween, TSubject, TValue> : KitAnimation
    where TTween : KitValueTween<TTween, TSubject, TValue>, new()
    where TSubject : Object
{
    public TSubject subject;
    public TValue startValue;
    public TValue deltaValue;
    public TValue endValue;
    // The value of the last step (the start until the first step).
    public TValue currentValue;

    // ---- What a value family supplies

    protected abstract TValue Sum(TValue a, TValue b);

    // The change from `start` to an absolute `destination`.
    protected abstract TValue Difference(TValue destination, TValue start);

    // The change a Relative destination makes: the destination itself.
    protected virtual TValue RelativeChange(TValue start, TValue destination)
    {
        return destination;
    }

    // currentValue at `elapsed`, through Evaluate.
    protected abstract void Step();

    // The record's primary and secondary values.
    protected abstract TValue FirstOf(TweenParameters parms);
    protected abstract TValue SecondOf(TweenParameters parms);

    // ---- What a kind supplies

    // The subject a transition's target carries for this kind, or none: its
    // component of the subject's class.
    protected virtual TSubject SubjectOf(GameObject target)
    {
        return target.GetComponent(typeof(TSubject)) as TSubject;
    }

    // Stores the subject (and what the kind keeps of it); false, with
    // nothing started, when it cannot carry this kind.
    protected virtual bool Bind(TSubject newSubject)
    {
        subject = newSubject;
        return true;
    }

    // False once the subject was destroyed.
    protected virtual bool HasSubject
    {
        get { return subject != null; }
    }

    protected abstract TValue ReadValue();

    // Writes the value with the kind's notification.
    protected abstract void WriteValue(TValue value);

    // The immediate write of a StartToEnd tween without delay.
    protected virtual void WriteStart(TValue value)
    {
        WriteValue(value);
    }

    // The end value as Finish writes it.
    protected virtual void WriteEnd()
    {
        WriteValue(endValue);
    }

    // ---- The protocol every kind offers

    public static TTween Do(TSubject subject, VALUE_MODE mode, TValue start, TValue destination,
                            EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                            FinishedDelegate finished)
    {
        TTween anim = Pooled<TTween>();
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TTween Do(TSubject subject, VALUE_MODE mode, TValue destination, EasingFunction easing,
                            float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        TTween anim = Pooled<TTween>();
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(TSubject subject, VALUE_MODE mode, TValue start, TValue destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (Bind(subject))
            Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    // From the subject's current value.
    public void Start(TSubject subject, VALUE_MODE mode, TValue destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (Bind(subject))
            Configure(mode, ReadValue(), destination, easing, duration, delay, begun, finished);
    }

    // From a transition element: the record's two values in StartToEnd
    // mode, else the subject's value and the first one.
    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        TSubject found = SubjectOf(target);
        if (found == null || !Bind(found))
            return false;
        CopyRepeatFlags(this, parms);
        bool given = parms.mode == VALUE_MODE.StartToEnd;
        Configure(parms.mode, given ? FirstOf(parms) : ReadValue(), given ? SecondOf(parms) : FirstOf(parms),
                  GetEasingFunction(parms.easing), parms.duration, parms.delay, null, EndedCallback(parms));
        return true;
    }

    // Again from the beginning with the same settings; a relative tween from
    // the subject's value now. No begun notice, and the period and the
    // paused state stay.
    public void Restart()
    {
        if (subject == null)
            return;
        direction = 1f;
        elapsed = 0f;
        delayLeft = delay;
        if (valueMode == VALUE_MODE.Relative)
        {
            startValue = ReadValue();
            endValue = Sum(startValue, deltaValue);
        }
        KitAnimationPump.Instance.Run(this);
    }

    public override object GetTarget()
    {
        return subject;
    }

    private void Configure(VALUE_MODE mode, TValue start, TValue destination, EasingFunction easing, float duration,
                           float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        startValue = start;
        valueMode = mode;
        deltaValue = mode == VALUE_MODE.Relative ? RelativeChange(start, destination) : Difference(destination, start);
        endValue = Sum(startValue, deltaValue);
        currentValue = startValue;
        this.easing = easing;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
        if (mode == VALUE_MODE.StartToEnd && delay == 0f)
            WriteStart(startValue);
        KitAnimationPump.Instance.Run(this);
    }

    // ---- The base's hooks

    public override void OnDelayElapsed()
    {
        if (valueMode == VALUE_MODE.Relative)
            startValue = ReadValue();
    }

    // Adds the change again (for scale too: a relative scale repeats its
    // difference, it does not multiply once more).
    public override void OnRepeat()
    {
        if (valueMode == VALUE_MODE.Relative && !repeatFromStart)
        {
            startValue = endValue;
            endValue = Sum(startValue, deltaValue);
        }
    }

    public override void ApplyValue()
    {
        if (!HasSubject)
        {
            MarkEnded();
            return;
        }
        Step();
        WriteValue(currentValue);
    }

    public override void Finish()
    {
        if (HasSubject)
            WriteEnd();
        base.Finish();
    }
}
