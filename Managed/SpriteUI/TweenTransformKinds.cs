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

// The tweens of an object's transform keep the object and its transform;
// nothing starts on no object.
internal static class KitTransformBinding
{
    internal static bool Bind(GameObject newSubject, ref GameObject subject, ref Transform subjectTransform)
    {
        if (newSubject == null)
            return false;
        subject = newSubject;
        subjectTransform = newSubject.transform;
        return true;
    }
}

// The vector tweens of an object's transform; nothing starts on no object.
public abstract class KitTransformTween<TTween> : KitVectorTween<TTween>
    where TTween : KitTransformTween<TTween>, new()
{
    public Transform subjectTransform;

    protected override bool Bind(GameObject newSubject)
    {
        return KitTransformBinding.Bind(newSubject, ref subject, ref subjectTransform);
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
// given as Euler angles. The value is a rotation, so the value tween's body
// runs it; its own are the Euler angles it is given and reads at a launch,
// a relative destination that adds to the start's angles, and Slerp.
public class TweenRotation : KitValueTween<TweenRotation, GameObject, Quaternion>
{
    public Transform subjectTransform;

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

    // The change (a component-wise difference, not a rotation) is taken
    // between the two rotations the angles give; a relative destination is
    // added to the start's angles first.
    public void Start(GameObject subject, VALUE_MODE mode, Vector3 start, Vector3 destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Quaternion from = Quaternion.Euler(start);
        Quaternion to = Quaternion.Euler(mode == VALUE_MODE.Relative ? start + destination : destination);
        Start(subject, mode, from, mode == VALUE_MODE.Relative ? Difference(to, from) : to, easing, duration, delay,
              begun, finished);
    }

    public void Start(GameObject subject, VALUE_MODE mode, Vector3 destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject == null)
            return;
        Start(subject, mode, subject.transform.localEulerAngles, destination, easing, duration, delay, begun,
              finished);
    }

    // The start is read as Euler angles, so a relative destination adds to
    // them as it does in Start.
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

    protected override Quaternion Sum(Quaternion a, Quaternion b)
    {
        return new Quaternion(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
    }

    protected override Quaternion Difference(Quaternion destination, Quaternion start)
    {
        return new Quaternion(destination.x - start.x, destination.y - start.y, destination.z - start.z,
                              destination.w - start.w);
    }

    // The eased fraction goes to Slerp as it is, also beyond [0, 1] for the
    // curves that overshoot.
    protected override void Step()
    {
        currentValue = Quaternion.Slerp(startValue, endValue, Evaluate(0f, 1f));
    }

    protected override Quaternion FirstOf(TweenParameters parms)
    {
        return Quaternion.Euler(parms.vec);
    }

    protected override Quaternion SecondOf(TweenParameters parms)
    {
        return Quaternion.Euler(parms.vec2);
    }

    protected override GameObject SubjectOf(GameObject target)
    {
        return target;
    }

    protected override bool Bind(GameObject newSubject)
    {
        return KitTransformBinding.Bind(newSubject, ref subject, ref subjectTransform);
    }

    protected override bool HasSubject
    {
        get { return subjectTransform != null; }
    }

    protected override Quaternion ReadValue()
    {
        return subjectTransform.localRotation;
    }

    protected override void WriteValue(Quaternion value)
    {
        subjectTransform.localRotation = value;
        subjectTransform.BroadcastMessage(SpriteUIConstants.TweenRotatedMessage, SendMessageOptions.DontRequireReceiver);
    }
}
