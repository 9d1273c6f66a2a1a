using VeltoEngine;

// What the vector tweens share (local position, local scale, screen
// placement): three axes from a start by a change, each along the curve.
public abstract class KitVectorTween : KitAnimation
{
    public Vector3 startValue;
    public Vector3 deltaValue;
    public Vector3 endValue;
    public Vector3 currentValue;

    // False once the subject (its transform or placement) was destroyed.
    protected abstract bool HasSubject { get; }
    protected abstract Vector3 ReadValue();
    // Writes the value and sends the kind's message.
    protected abstract void WriteValue(Vector3 value);

    // The change a destination makes from a start in Relative mode.
    protected virtual Vector3 RelativeChange(Vector3 start, Vector3 destination)
    {
        return destination;
    }

    // Stores the start, the change and the timing; the kind writes the
    // start itself when StartToEnd asks for it, then calls Run.
    protected void Configure(VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                             float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        startValue = start;
        valueMode = mode;
        deltaValue = mode == VALUE_MODE.Relative ? RelativeChange(start, destination) : destination - start;
        endValue = startValue + deltaValue;
        this.easing = easing;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
    }

    protected bool WritesStartNow
    {
        get { return valueMode == VALUE_MODE.StartToEnd && delay == 0f; }
    }

    protected void LaunchWith(TweenParameters parms)
    {
        KitColorTween.CopyRepeatFlags(this, parms);
        Vector3 start = parms.mode == VALUE_MODE.StartToEnd ? parms.vec : ReadValue();
        Vector3 destination = parms.mode == VALUE_MODE.StartToEnd ? parms.vec2 : parms.vec;
        StartConfigured(parms.mode, start, destination, GetEasingFunction(parms.easing), parms.duration, parms.delay,
                        null, KitColorTween.EndedCallback(parms));
    }

    // The kind's full Start with its subject already stored.
    protected abstract void StartConfigured(VALUE_MODE mode, Vector3 start, Vector3 destination,
                                            EasingFunction easing, float duration, float delay,
                                            FinishedDelegate begun, FinishedDelegate finished);

    protected void RestartVector()
    {
        direction = 1f;
        elapsed = 0f;
        delayLeft = delay;
        if (valueMode == VALUE_MODE.Relative)
        {
            startValue = ReadValue();
            endValue = startValue + deltaValue;
        }
        KitAnimationPump.Instance.Run(this);
    }

    public override void OnDelayElapsed()
    {
        if (valueMode == VALUE_MODE.Relative)
            startValue = ReadValue();
    }

    // Adds the change again, for scale too: a relative scale repeats its
    // difference, it does not multiply once more.
    public override void OnRepeat()
    {
        if (valueMode == VALUE_MODE.Relative && !repeatFromStart)
        {
            startValue = endValue;
            endValue = startValue + deltaValue;
        }
    }

    public override void ApplyValue()
    {
        if (!HasSubject)
        {
            MarkEnded();
            return;
        }
        Evaluate(ref startValue, ref deltaValue, out currentValue);
        WriteValue(currentValue);
    }

    public override void Finish()
    {
        if (HasSubject)
            WriteValue(endValue);
        base.Finish();
    }
}

// The local position of an object.
public class TweenPosition : KitVectorTween
{
    public GameObject subject;
    public Transform subjectTransform;

    public TweenPosition()
    {
        kind = ANIM_TYPE.TweenPosition;
    }

    public static TweenPosition Do(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination,
                                   EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                   FinishedDelegate finished)
    {
        var anim = (TweenPosition)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenPosition);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenPosition Do(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing,
                                   float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenPosition)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenPosition);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        subjectTransform = subject.transform;
        StartConfigured(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject == null)
            return;
        Start(subject, mode, subject.transform.localPosition, destination, easing, duration, delay, begun, finished);
    }

    protected override void StartConfigured(VALUE_MODE mode, Vector3 start, Vector3 destination,
                                            EasingFunction easing, float duration, float delay,
                                            FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
        if (WritesStartNow)
            WriteValue(startValue);
        KitAnimationPump.Instance.Run(this);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        subject = target;
        subjectTransform = target.transform;
        LaunchWith(parms);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartVector();
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool HasSubject
    {
        get { return subjectTransform != null; }
    }

    protected override Vector3 ReadValue()
    {
        return subjectTransform.localPosition;
    }

    protected override void WriteValue(Vector3 value)
    {
        subjectTransform.localPosition = value;
        subjectTransform.BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage,
                                          SendMessageOptions.DontRequireReceiver);
    }
}

// The local scale of an object; a relative destination is a factor per axis.
public class TweenScale : KitVectorTween
{
    public GameObject subject;
    public Transform subjectTransform;

    public TweenScale()
    {
        kind = ANIM_TYPE.TweenScale;
    }

    public static TweenScale Do(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination,
                                EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                FinishedDelegate finished)
    {
        var anim = (TweenScale)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenScale);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenScale Do(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing,
                                float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenScale)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenScale);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        subjectTransform = subject.transform;
        StartConfigured(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject == null)
            return;
        Start(subject, mode, subject.transform.localScale, destination, easing, duration, delay, begun, finished);
    }

    protected override Vector3 RelativeChange(Vector3 start, Vector3 destination)
    {
        return Vector3.Scale(start, destination) - start;
    }

    protected override void StartConfigured(VALUE_MODE mode, Vector3 start, Vector3 destination,
                                            EasingFunction easing, float duration, float delay,
                                            FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
        if (WritesStartNow)
            WriteValue(startValue);
        KitAnimationPump.Instance.Run(this);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        subject = target;
        subjectTransform = target.transform;
        LaunchWith(parms);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartVector();
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool HasSubject
    {
        get { return subjectTransform != null; }
    }

    protected override Vector3 ReadValue()
    {
        return subjectTransform.localScale;
    }

    protected override void WriteValue(Vector3 value)
    {
        subjectTransform.localScale = value;
        subjectTransform.BroadcastMessage(SpriteUIConstants.TweenScaledMessage, SendMessageOptions.DontRequireReceiver);
    }
}

// The screen offset of an object's ScreenPlacement, which places it.
public class TweenScreenPlacement : KitVectorTween
{
    public GameObject subject;
    public ScreenPlacement placement;

    public TweenScreenPlacement()
    {
        kind = ANIM_TYPE.TweenScreenPlacement;
    }

    public static TweenScreenPlacement Do(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination,
                                          EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                          FinishedDelegate finished)
    {
        var anim = (TweenScreenPlacement)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenScreenPlacement);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenScreenPlacement Do(GameObject subject, VALUE_MODE mode, Vector3 destination,
                                          EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                          FinishedDelegate finished)
    {
        var anim = (TweenScreenPlacement)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenScreenPlacement);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (!TakeSubject(subject))
            return;
        StartConfigured(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (!TakeSubject(subject))
            return;
        StartConfigured(mode, placement.screenOffset, destination, easing, duration, delay, begun, finished);
    }

    // The start is only stored: the placement is applied by the first step.
    protected override void StartConfigured(VALUE_MODE mode, Vector3 start, Vector3 destination,
                                            EasingFunction easing, float duration, float delay,
                                            FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
        if (WritesStartNow)
            placement.screenOffset = startValue;
        KitAnimationPump.Instance.Run(this);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (!TakeSubject(target))
            return false;
        LaunchWith(parms);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartVector();
    }

    public override object GetTarget()
    {
        return subject;
    }

    // The end re-reads the camera's pixel size first, in case the screen
    // turned while the tween ran.
    public override void Finish()
    {
        if (HasSubject)
        {
            placement.screenOffset = endValue;
            placement.SetCamera();
            placement.ApplyPlacement();
            placement.BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage,
                                       SendMessageOptions.DontRequireReceiver);
        }
        MarkEnded();
    }

    protected override bool HasSubject
    {
        get { return placement != null; }
    }

    protected override Vector3 ReadValue()
    {
        return placement.screenOffset;
    }

    protected override void WriteValue(Vector3 value)
    {
        placement.screenOffset = value;
        placement.ApplyPlacement();
        placement.BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage, SendMessageOptions.DontRequireReceiver);
    }

    // False, having logged an error naming it, for an object without a placement.
    private bool TakeSubject(GameObject target)
    {
        if (target == null)
            return false;
        var found = (ScreenPlacement)target.GetComponent(typeof(ScreenPlacement));
        if (found == null)
        {
            Debug.LogError(SpriteUIConstants.TweenNoPlacementErrorStart + target.name +
                           SpriteUIConstants.TweenNoPlacementErrorEnd);
            return false;
        }
        subject = target;
        placement = found;
        return true;
    }
}

// The local rotation of an object, turned spherically between two rotations
// given as Euler angles.
public class TweenRotation : KitAnimation
{
    public GameObject subject;
    public Transform subjectTransform;
    public Quaternion currentValue;
    // A component-wise difference, not a rotation.
    public Quaternion deltaValue;
    public Quaternion startValue;
    public Quaternion endValue;

    public TweenRotation()
    {
        kind = ANIM_TYPE.TweenRotation;
    }

    public static TweenRotation Do(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination,
                                   EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                   FinishedDelegate finished)
    {
        var anim = (TweenRotation)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenRotation);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenRotation Do(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing,
                                   float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenRotation)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenRotation);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        subjectTransform = subject.transform;
        startValue = Quaternion.Euler(start);
        valueMode = mode;
        Quaternion end = Quaternion.Euler(mode == VALUE_MODE.Relative ? start + destination : destination);
        deltaValue = Difference(end, startValue);
        endValue = Sum(startValue, deltaValue);
        this.easing = easing;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
        if (mode == VALUE_MODE.StartToEnd && delay == 0f)
            Write(startValue);
        KitAnimationPump.Instance.Run(this);
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject == null)
            return;
        Start(subject, mode, subject.transform.localEulerAngles, destination, easing, duration, delay, begun,
              finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        KitColorTween.CopyRepeatFlags(this, parms);
        Vector3 start = parms.mode == VALUE_MODE.StartToEnd ? parms.vec : target.transform.localEulerAngles;
        Vector3 destination = parms.mode == VALUE_MODE.StartToEnd ? parms.vec2 : parms.vec;
        Start(target, parms.mode, start, destination, GetEasingFunction(parms.easing), parms.duration, parms.delay,
              null, KitColorTween.EndedCallback(parms));
        return true;
    }

    public void Restart()
    {
        if (subject == null)
            return;
        direction = 1f;
        elapsed = 0f;
        delayLeft = delay;
        if (valueMode == VALUE_MODE.Relative)
        {
            startValue = subjectTransform.localRotation;
            endValue = Sum(startValue, deltaValue);
        }
        KitAnimationPump.Instance.Run(this);
    }

    public override object GetTarget()
    {
        return subject;
    }

    public override void OnDelayElapsed()
    {
        if (valueMode == VALUE_MODE.Relative)
            startValue = subjectTransform.localRotation;
    }

    public override void OnRepeat()
    {
        if (valueMode == VALUE_MODE.Relative && !repeatFromStart)
        {
            startValue = endValue;
            endValue = Sum(startValue, deltaValue);
        }
    }

    // The eased fraction goes to Slerp as it is, also beyond [0, 1] for the
    // curves that overshoot.
    public override void ApplyValue()
    {
        if (subjectTransform == null)
        {
            MarkEnded();
            return;
        }
        currentValue = Quaternion.Slerp(startValue, endValue, Evaluate(0f, 1f));
        Write(currentValue);
    }

    public override void Finish()
    {
        if (subjectTransform != null)
            Write(endValue);
        base.Finish();
    }

    private void Write(Quaternion value)
    {
        subjectTransform.localRotation = value;
        subjectTransform.BroadcastMessage(SpriteUIConstants.TweenRotatedMessage, SendMessageOptions.DontRequireReceiver);
    }

    private static Quaternion Difference(Quaternion a, Quaternion b)
    {
        return new Quaternion(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
    }

    private static Quaternion Sum(Quaternion a, Quaternion b)
    {
        return new Quaternion(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
    }
}
