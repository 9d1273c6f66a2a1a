using VeltoEngine;

// What the audio tweens share: one number of an audio source. They restart
// rather than run back when they repeat forever.
public abstract class KitAudioTween : KitAnimation
{
    public AudioSource subject;
    public float startValue;
    public float deltaValue;
    public float endValue;

    protected KitAudioTween()
    {
        reverseOnRepeat = false;
    }

    protected abstract float ReadValue();
    protected abstract void WriteValue(float value);

    protected void Configure(AudioSource subject, VALUE_MODE mode, float start, float destination,
                             EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                             FinishedDelegate finished)
    {
        this.subject = subject;
        startValue = start;
        valueMode = mode;
        deltaValue = mode == VALUE_MODE.Relative ? destination : destination - start;
        endValue = startValue + deltaValue;
        this.easing = easing;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
        if (mode == VALUE_MODE.StartToEnd && delay == 0f)
            WriteValue(startValue);
        KitAnimationPump.Instance.Run(this);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        var source = (AudioSource)target.GetComponent(typeof(AudioSource));
        if (source == null)
            return false;
        KitColorTween.CopyRepeatFlags(this, parms);
        subject = source;
        float start = parms.mode == VALUE_MODE.StartToEnd ? parms.floatVal : ReadValue();
        float destination = parms.mode == VALUE_MODE.StartToEnd ? parms.floatVal2 : parms.floatVal;
        Configure(source, parms.mode, start, destination, GetEasingFunction(parms.easing), parms.duration,
                  parms.delay, null, KitColorTween.EndedCallback(parms));
        return true;
    }

    public override object GetTarget()
    {
        return subject;
    }

    public override void OnDelayElapsed()
    {
        if (valueMode == VALUE_MODE.Relative)
            startValue = ReadValue();
    }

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
        if (subject == null)
        {
            MarkEnded();
            return;
        }
        WriteValue(Evaluate(startValue, deltaValue));
    }

    public override void Finish()
    {
        if (subject != null)
            WriteValue(endValue);
        base.Finish();
    }
}

public class TweenAudioVolume : KitAudioTween
{
    public TweenAudioVolume()
    {
        kind = ANIM_TYPE.TweenAudioVolume;
    }

    public static TweenAudioVolume Do(AudioSource subject, VALUE_MODE mode, float start, float destination,
                                      EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                      FinishedDelegate finished)
    {
        var anim = (TweenAudioVolume)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenAudioVolume);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenAudioVolume Do(AudioSource subject, VALUE_MODE mode, float destination, EasingFunction easing,
                                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenAudioVolume)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenAudioVolume);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(AudioSource subject, VALUE_MODE mode, float start, float destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(subject, mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(AudioSource subject, VALUE_MODE mode, float destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(subject, mode, subject.volume, destination, easing, duration, delay, begun, finished);
    }

    protected override float ReadValue()
    {
        return subject.volume;
    }

    protected override void WriteValue(float value)
    {
        subject.volume = value;
    }
}

public class TweenAudioPitch : KitAudioTween
{
    public TweenAudioPitch()
    {
        kind = ANIM_TYPE.TweenAudioPitch;
    }

    public static TweenAudioPitch Do(AudioSource subject, VALUE_MODE mode, float start, float destination,
                                     EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                     FinishedDelegate finished)
    {
        var anim = (TweenAudioPitch)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenAudioPitch);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenAudioPitch Do(AudioSource subject, VALUE_MODE mode, float destination, EasingFunction easing,
                                     float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenAudioPitch)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenAudioPitch);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(AudioSource subject, VALUE_MODE mode, float start, float destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(subject, mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(AudioSource subject, VALUE_MODE mode, float destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Configure(subject, mode, subject.pitch, destination, easing, duration, delay, begun, finished);
    }

    protected override float ReadValue()
    {
        return subject.pitch;
    }

    protected override void WriteValue(float value)
    {
        subject.pitch = value;
    }
}

// Plays or blends in an animation clip of an object and lasts as long as the
// clip plays; it has no values of its own to step.
public class TweenAnimationBlend : KitAnimation
{
    public GameObject subject;
    public string clipName;
    public bool blendStarted;
    public float blendWeight;

    public TweenAnimationBlend()
    {
        kind = ANIM_TYPE.TweenAnimationBlend;
        reverseOnRepeat = false;
    }

    public static TweenAnimationBlend Do(GameObject subject, string clipName, float weight, float duration,
                                         float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenAnimationBlend)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenAnimationBlend);
        anim.Start(subject, clipName, weight, duration, delay, begun, finished);
        return anim;
    }

    // Weight 0 with duration 0 plays the clip; anything else fades its
    // weight to `weight` over `duration` seconds.
    public void Start(GameObject subject, string clipName, float weight, float duration, float delay,
                      FinishedDelegate begun, FinishedDelegate finished)
    {
        if (subject == null || subject.animation == null)
            return;
        blendStarted = false;
        this.subject = subject;
        this.clipName = clipName;
        blendWeight = weight;
        this.duration = duration;
        this.delay = delay;
        onFinished = finished;
        onBegun = begun;
        BeginTiming();
        KitAnimationPump.Instance.Run(this);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null || target.animation == null)
            return false;
        KitColorTween.CopyRepeatFlags(this, parms);
        Start(target, parms.clipName, parms.floatVal, parms.duration, parms.delay, null,
              KitColorTween.EndedCallback(parms));
        return true;
    }

    public override object GetTarget()
    {
        return subject;
    }

    // The delay, then one call that plays or blends, then a check per step
    // whether the clip still plays; no repetition.
    public override bool Advance(float seconds)
    {
        if (isPaused)
            return true;
        if (delayLeft > 0f)
        {
            delayLeft -= seconds;
            if (delayLeft >= 0f)
                return true;
        }
        Animation animation = subject != null ? subject.animation : null;
        if (animation == null)
        {
            // The object (or its Animation) went away: it ends here, once.
            MarkEnded();
            return false;
        }
        if (!blendStarted)
        {
            if (duration == 0f && blendWeight == 0f)
                animation.Play(clipName);
            else
                animation.Blend(clipName, blendWeight, duration);
            blendStarted = true;
            return true;
        }
        if (animation.IsPlaying(clipName))
            return true;
        Finish();
        return false;
    }

    public override void ApplyValue()
    {
    }
}
