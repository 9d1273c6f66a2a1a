using VeltoEngine;

// What the shake tweens share: a transform property shaken around an origin
// it returns to at the end, by magnitudes (a negative one picks a random
// amplitude between 1 and its size) instead of a start and an end.
public abstract class KitShakeTween : KitAnimation
{
    // Which property a kind shakes.
    protected enum Channel
    {
        Position,
        Scale,
        Euler,
    }

    public GameObject subject;
    public Transform subjectTransform;
    public Vector3 origin;
    public Vector3 magnitude;
    public Vector3 currentValue;

    // A kind names its ANIM_TYPE and the property it shakes, once.
    private readonly Channel shaken;

    protected KitShakeTween(ANIM_TYPE kind, Channel shaken)
    {
        this.kind = kind;
        this.shaken = shaken;
    }

    // The kind's offset from the origin at `elapsed`, into currentValue.
    protected abstract void Compute();

    // Whether the kind draws random amplitudes for negative magnitudes.
    protected virtual bool RandomAmplitudes
    {
        get { return true; }
    }

    protected Vector3 ReadValue()
    {
        switch (shaken)
        {
        case Channel.Position: return subjectTransform.localPosition;
        case Channel.Scale: return subjectTransform.localScale;
        default: return subjectTransform.localEulerAngles;
        }
    }

    // The shaken value with the kind's message.
    protected void WriteValue(Vector3 value, bool asEuler)
    {
        switch (shaken)
        {
        case Channel.Position:
            subjectTransform.localPosition = value;
            subjectTransform.BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage,
                                              SendMessageOptions.DontRequireReceiver);
            break;
        case Channel.Scale:
            subjectTransform.localScale = value;
            subjectTransform.BroadcastMessage(SpriteUIConstants.TweenScaledMessage,
                                              SendMessageOptions.DontRequireReceiver);
            break;
        default:
            if (asEuler)
                subjectTransform.localEulerAngles = value;
            else
                subjectTransform.localRotation = Quaternion.Euler(value);
            subjectTransform.BroadcastMessage(SpriteUIConstants.TweenRotatedMessage,
                                              SendMessageOptions.DontRequireReceiver);
            break;
        }
    }

    protected static float Amplitude(float v)
    {
        return v < 0f ? Random.Range(1f, -v) : v;
    }

    protected static Vector3 Amplitudes(Vector3 v)
    {
        return new Vector3(Amplitude(v.x), Amplitude(v.y), Amplitude(v.z));
    }

    // The value the shaken property has now on `subject`, kept as the
    // subject's transform.
    protected Vector3 RestOf(GameObject subject)
    {
        subjectTransform = subject.transform;
        return ReadValue();
    }

    // What every full Start does first: takes the subject, and writes the
    // origin at once. A shake of this kind already running on the object has moved
    // it off its rest: its origin is taken instead, so that shakes started
    // one over the other do not walk the object away.
    protected void TakeSubjectAndOrigin(GameObject subject, Vector3 origin)
    {
        this.subject = subject;
        subjectTransform = subject.transform;
        KitShakeTween running = KitAnimationPump.Instance.FindAnimation(subject, kind) as KitShakeTween;
        if (running != null && !ReferenceEquals(running, this))
            origin = running.origin;
        this.origin = origin;
        SetProperty(origin);
    }

    // The rest of every full Start once the kind stored its amplitudes.
    protected void BeginShake(float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        valueMode = VALUE_MODE.Relative;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
        KitAnimationPump.Instance.StopAnimationsOf(subject, kind, true);
        KitAnimationPump.Instance.Run(this);
    }

    public override object GetTarget()
    {
        return subject;
    }

    public override void OnDelayElapsed()
    {
        origin = ReadValue();
    }

    public override void ApplyValue()
    {
        if (subjectTransform == null)
        {
            MarkEnded();
            return;
        }
        Compute();
        WriteValue(currentValue, false);
    }

    public override void Finish()
    {
        if (subjectTransform != null)
            WriteValue(origin, true);
        base.Finish();
    }

    private void SetProperty(Vector3 value)
    {
        switch (shaken)
        {
        case Channel.Position: subjectTransform.localPosition = value; break;
        case Channel.Scale: subjectTransform.localScale = value; break;
        default: subjectTransform.localEulerAngles = value; break;
        }
    }
}

// ---- Kicks and jitter: shaken by a magnitude alone

public abstract class KitMagnitudeShake<TTween> : KitShakeTween where TTween : KitMagnitudeShake<TTween>, new()
{
    protected KitMagnitudeShake(ANIM_TYPE kind, Channel shaken) : base(kind, shaken)
    {
    }

    public static TTween Do(GameObject subject, Vector3 magnitude, float duration, float delay, FinishedDelegate begun,
                            FinishedDelegate finished)
    {
        TTween anim = Pooled<TTween>();
        anim.Start(subject, magnitude, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, Vector3 magnitude, float duration, float delay, FinishedDelegate begun,
                      FinishedDelegate finished)
    {
        if (subject != null)
            Start(subject, RestOf(subject), magnitude, duration, delay, begun, finished);
    }

    public void Start(GameObject subject, Vector3 origin, Vector3 magnitude, float duration, float delay,
                      FinishedDelegate begun, FinishedDelegate finished)
    {
        TakeSubjectAndOrigin(subject, origin);
        this.magnitude = Amplitudes(magnitude);
        BeginShake(duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        CopyRepeatFlags(this, parms);
        Start(target, RestOf(target), parms.vec, parms.duration, parms.delay, null, EndedCallback(parms));
        return true;
    }
}

// One damped punch.
public abstract class KitKickTween<TTween> : KitMagnitudeShake<TTween> where TTween : KitKickTween<TTween>, new()
{
    public float progress;

    protected KitKickTween(ANIM_TYPE kind, Channel shaken) : base(kind, shaken)
    {
    }

    protected override void Compute()
    {
        progress = elapsed / period;
        currentValue.x = origin.x + KickCurve(magnitude.x, progress);
        currentValue.y = origin.y + KickCurve(magnitude.y, progress);
        currentValue.z = origin.z + KickCurve(magnitude.z, progress);
    }
}

public class TweenKickPosition : KitKickTween<TweenKickPosition>
{
    public TweenKickPosition() : base(ANIM_TYPE.TweenKickPosition, Channel.Position)
    {
    }
}

public class TweenKickScale : KitKickTween<TweenKickScale>
{
    public TweenKickScale() : base(ANIM_TYPE.TweenKickScale, Channel.Scale)
    {
    }
}

public class TweenKickRotation : KitKickTween<TweenKickRotation>
{
    public TweenKickRotation() : base(ANIM_TYPE.TweenKickRotation, Channel.Euler)
    {
    }
}

// Random offsets whose bound falls linearly to nothing.
public class TweenJitterPosition : KitMagnitudeShake<TweenJitterPosition>
{
    public Vector3 amount;
    public float progress;

    public TweenJitterPosition() : base(ANIM_TYPE.TweenJitterPosition, Channel.Position)
    {
        reverseOnRepeat = false;
    }

    protected override void Compute()
    {
        progress = elapsed / period;
        amount = magnitude - magnitude * progress;
        currentValue.x = origin.x + Random.Range(-amount.x, amount.x);
        currentValue.y = origin.y + Random.Range(-amount.y, amount.y);
        currentValue.z = origin.z + Random.Range(-amount.z, amount.z);
    }
}

// ---- Shakes by a magnitude and a frequency: the one body of the smooth
// jitter and the wobble, which differ in the frequency's form (one per axis,
// or one for all) and in their curve

public abstract class KitFrequencyShake<TTween, TFrequency> : KitShakeTween
    where TTween : KitFrequencyShake<TTween, TFrequency>, new()
{
    public TFrequency frequency;

    protected KitFrequencyShake(ANIM_TYPE kind, Channel shaken) : base(kind, shaken)
    {
        reverseOnRepeat = false;
    }

    // A negative frequency picks a random one, as a magnitude does.
    protected abstract TFrequency RandomFrequency(TFrequency given);

    // The record's frequency.
    protected abstract TFrequency FrequencyOf(TweenParameters parms);

    public static TTween Do(GameObject subject, Vector3 magnitude, TFrequency frequency, float duration, float delay,
                            FinishedDelegate begun, FinishedDelegate finished)
    {
        TTween anim = Pooled<TTween>();
        anim.Start(subject, magnitude, frequency, duration, delay, begun, finished);
        return anim;
    }

    public void Start(GameObject subject, Vector3 magnitude, TFrequency frequency, float duration, float delay,
                      FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject != null)
            Start(subject, RestOf(subject), magnitude, frequency, duration, delay, begun, finished);
    }

    public void Start(GameObject subject, Vector3 origin, Vector3 magnitude, TFrequency frequency, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        TakeSubjectAndOrigin(subject, origin);
        if (RandomAmplitudes)
        {
            this.magnitude = Amplitudes(magnitude);
            this.frequency = RandomFrequency(frequency);
        }
        else
        {
            this.magnitude = magnitude;
            this.frequency = frequency;
        }
        BeginShake(duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        CopyRepeatFlags(this, parms);
        Start(target, RestOf(target), parms.vec, FrequencyOf(parms), parms.duration, parms.delay, null,
              EndedCallback(parms));
        return true;
    }
}

// ---- Smooth jitter: a sine per axis whose amplitude falls linearly

public abstract class KitSmoothJitterTween<TTween> : KitFrequencyShake<TTween, Vector3>
    where TTween : KitSmoothJitterTween<TTween>, new()
{
    public float phase;
    public float decay;

    protected KitSmoothJitterTween(ANIM_TYPE kind, Channel shaken) : base(kind, shaken)
    {
    }

    protected override Vector3 RandomFrequency(Vector3 given)
    {
        return Amplitudes(given);
    }

    protected override Vector3 FrequencyOf(TweenParameters parms)
    {
        return parms.vec2;
    }

    protected override void Compute()
    {
        phase = elapsed / period;
        decay = 1f - phase;
        phase = phase * 6.28318548f;
        currentValue.x = origin.x + Mathf.Sin(phase * frequency.x) * magnitude.x * decay;
        currentValue.y = origin.y + Mathf.Sin(phase * frequency.y) * magnitude.y * decay;
        currentValue.z = origin.z + Mathf.Sin(phase * frequency.z) * magnitude.z * decay;
    }
}

public class TweenSmoothJitterPosition : KitSmoothJitterTween<TweenSmoothJitterPosition>
{
    public TweenSmoothJitterPosition() : base(ANIM_TYPE.TweenSmoothJitterPosition, Channel.Position)
    {
    }
}

public class TweenSmoothJitterRotation : KitSmoothJitterTween<TweenSmoothJitterRotation>
{
    public TweenSmoothJitterRotation() : base(ANIM_TYPE.TweenSmoothJitterRotation, Channel.Euler)
    {
    }
}

// ---- Wobble: a steady sine of `frequency` periods over the run

public abstract class KitWobbleTween<TTween> : KitFrequencyShake<TTween, float>
    where TTween : KitWobbleTween<TTween>, new()
{
    public float sineValue;

    protected KitWobbleTween(ANIM_TYPE kind, Channel shaken) : base(kind, shaken)
    {
    }

    protected override float RandomFrequency(float given)
    {
        return Amplitude(given);
    }

    protected override float FrequencyOf(TweenParameters parms)
    {
        return parms.floatVal;
    }

    protected override void Compute()
    {
        sineValue = Mathf.Sin(elapsed / period * 6.28318548f * frequency);
        currentValue = origin + magnitude * sineValue;
    }
}

public class TweenWobblePosition : KitWobbleTween<TweenWobblePosition>
{
    public TweenWobblePosition() : base(ANIM_TYPE.TweenWobblePosition, Channel.Position)
    {
    }
}

// Takes magnitude and frequency as given: a negative magnitude turns the
// other way.
public class TweenWobbleRotation : KitWobbleTween<TweenWobbleRotation>
{
    public TweenWobbleRotation() : base(ANIM_TYPE.TweenWobbleRotation, Channel.Euler)
    {
    }

    protected override bool RandomAmplitudes
    {
        get { return false; }
    }
}
