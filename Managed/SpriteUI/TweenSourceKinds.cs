using VeltoEngine;

// What the audio tweens share: one number of an audio source; the rest is
// the one body of KitValueTween. They restart rather than run back when
// they repeat forever.
public abstract class KitAudioTween<TTween> : KitValueTween<TTween, AudioSource, float>
    where TTween : KitAudioTween<TTween>, new()
{
    protected KitAudioTween()
    {
        reverseOnRepeat = false;
    }

    protected override float Sum(float a, float b)
    {
        return a + b;
    }

    protected override float Difference(float destination, float start)
    {
        return destination - start;
    }

    protected override void Step()
    {
        currentValue = Evaluate(startValue, deltaValue);
    }

    protected override float FirstOf(TweenParameters parms)
    {
        return parms.floatVal;
    }

    protected override float SecondOf(TweenParameters parms)
    {
        return parms.floatVal2;
    }
}

public class TweenAudioVolume : KitAudioTween<TweenAudioVolume>
{
    public TweenAudioVolume()
    {
        kind = ANIM_TYPE.TweenAudioVolume;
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

public class TweenAudioPitch : KitAudioTween<TweenAudioPitch>
{
    public TweenAudioPitch()
    {
        kind = ANIM_TYPE.TweenAudioPitch;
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
        TweenAnimationBlend anim = Pooled<TweenAnimationBlend>();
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
        CopyRepeatFlags(this, parms);
        Start(target, parms.clipName, parms.floatVal, parms.duration, parms.delay, null,
              EndedCallback(parms));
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
