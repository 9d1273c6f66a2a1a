using VeltoEngine;

// What the vector tweens share (local position, local scale, screen
// placement): three axes from a start by a change, each along the curve;
// the rest is the one body of KitValueTween. The subject is the object.
public abstract class KitVectorTween<TTween> : KitValueTween<TTween, GameObject, Vector3>
    where TTween : KitVectorTween<TTween>, new()
{
    protected override Vector3 Sum(Vector3 a, Vector3 b)
    {
        return a + b;
    }

    protected override Vector3 Difference(Vector3 destination, Vector3 start)
    {
        return destination - start;
    }

    protected override void Step()
    {
        Evaluate(ref startValue, ref deltaValue, out currentValue);
    }

    protected override Vector3 FirstOf(TweenParameters parms)
    {
        return parms.vec;
    }

    protected override Vector3 SecondOf(TweenParameters parms)
    {
        return parms.vec2;
    }

    protected override GameObject SubjectOf(GameObject target)
    {
        return target;
    }
}

// The vector tweens of an object's transform; nothing starts on no object.
public abstract class KitTransformTween<TTween> : KitVectorTween<TTween>
    where TTween : KitTransformTween<TTween>, new()
{
    public Transform subjectTransform;

    protected override bool Bind(GameObject newSubject)
    {
        if (newSubject == null)
            return false;
        subject = newSubject;
        subjectTransform = newSubject.transform;
        return true;
    }

    protected override bool HasSubject
    {
        get { return subjectTransform != null; }
    }
}

// The local position of an object.
public class TweenPosition : KitTransformTween<TweenPosition>
{
    public TweenPosition()
    {
        kind = ANIM_TYPE.TweenPosition;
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
public class TweenScale : KitTransformTween<TweenScale>
{
    public TweenScale()
    {
        kind = ANIM_TYPE.TweenScale;
    }

    protected override Vector3 RelativeChange(Vector3 start, Vector3 destination)
    {
        return Vector3.Scale(start, destination) - start;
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
public class TweenScreenPlacement : KitVectorTween<TweenScreenPlacement>
{
    public ScreenPlacement placement;

    public TweenScreenPlacement()
    {
        kind = ANIM_TYPE.TweenScreenPlacement;
    }

    // False, having logged an error naming it, for an object without a
    // placement; nothing at all for no object.
    protected override bool Bind(GameObject target)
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

    // The start is only stored: the placement is applied by the first step.
    protected override void WriteStart(Vector3 value)
    {
        placement.screenOffset = value;
    }

    // The end re-reads the camera's pixel size first, in case the screen
    // turned while the tween ran.
    protected override void WriteEnd()
    {
        placement.screenOffset = endValue;
        placement.SetCamera();
        placement.ApplyPlacement();
        placement.BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage, SendMessageOptions.DontRequireReceiver);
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
        TweenRotation anim = Pooled<TweenRotation>();
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenRotation Do(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing,
                                   float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        TweenRotation anim = Pooled<TweenRotation>();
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
        CopyRepeatFlags(this, parms);
        Vector3 start = parms.mode == VALUE_MODE.StartToEnd ? parms.vec : target.transform.localEulerAngles;
        Vector3 destination = parms.mode == VALUE_MODE.StartToEnd ? parms.vec2 : parms.vec;
        Start(target, parms.mode, start, destination, GetEasingFunction(parms.easing), parms.duration, parms.delay,
              null, EndedCallback(parms));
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
