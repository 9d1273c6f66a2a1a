using VeltoEngine;

// What every colour tween shares: a whole colour (or only its alpha) from a
// start by a change, read from and written to a subject the kind names.
public abstract class KitColorTween : KitAnimation
{
    public Color startValue;
    public Color deltaValue;
    public Color endValue;
    public Color currentValue;

    // Only alpha moves; r, g, b stay at the start colour.
    protected abstract bool AlphaOnly { get; }
    // False once the subject was destroyed.
    protected abstract bool HasSubject { get; }
    protected abstract Color ReadValue();
    protected abstract void WriteValue(Color value);

    // The kind's Start once it stored its subject.
    protected void Configure(VALUE_MODE mode, Color start, Color destination, EasingFunction easing, float duration,
                             float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        startValue = start;
        valueMode = mode;
        if (mode == VALUE_MODE.Relative)
            deltaValue = destination;
        else if (AlphaOnly)
            deltaValue = new Color(0f, 0f, 0f, destination.a - start.a);
        else
            deltaValue = new Color(destination.r - start.r, destination.g - start.g, destination.b - start.b,
                                   destination.a - start.a);
        endValue = Add(startValue, deltaValue);
        if (AlphaOnly)
            currentValue = startValue;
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

    // From a transition element: the record's two colours in StartToEnd
    // mode, else the subject's colour and the first one.
    protected void LaunchWith(TweenParameters parms, Color current)
    {
        CopyRepeatFlags(this, parms);
        Color start = parms.mode == VALUE_MODE.StartToEnd ? parms.color : current;
        Color destination = parms.mode == VALUE_MODE.StartToEnd ? parms.color2 : parms.color;
        Configure(parms.mode, start, destination, GetEasingFunction(parms.easing), parms.duration, parms.delay, null,
                  EndedCallback(parms));
    }

    protected void RestartColor()
    {
        direction = 1f;
        elapsed = 0f;
        delayLeft = delay;
        if (valueMode == VALUE_MODE.Relative)
        {
            startValue = ReadValue();
            endValue = Add(startValue, deltaValue);
        }
        KitAnimationPump.Instance.Run(this);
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
            endValue = Add(startValue, deltaValue);
        }
    }

    public override void ApplyValue()
    {
        if (!HasSubject)
        {
            MarkEnded();
            return;
        }
        if (!AlphaOnly)
        {
            currentValue.r = Evaluate(startValue.r, deltaValue.r);
            currentValue.g = Evaluate(startValue.g, deltaValue.g);
            currentValue.b = Evaluate(startValue.b, deltaValue.b);
        }
        currentValue.a = Evaluate(startValue.a, deltaValue.a);
        WriteValue(currentValue);
    }

    // An alpha tween writes only the end's alpha, as its steps do: a relative
    // change's r, g, b (the record's white by default) would otherwise push
    // the colour past 1 at the very end.
    public override void Finish()
    {
        if (HasSubject)
        {
            if (AlphaOnly)
            {
                Color end = currentValue;
                end.a = endValue.a;
                WriteValue(end);
            }
            else
            {
                WriteValue(endValue);
            }
        }
        base.Finish();
    }

    private static Color Add(Color a, Color b)
    {
        return new Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
    }

    // ---- Shared by every kind's Launch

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
}

// The tint of a sprite.
public class TweenSpriteColor : KitColorTween
{
    public SpriteRoot subject;

    public TweenSpriteColor()
    {
        kind = ANIM_TYPE.TweenSpriteColor;
    }

    public static TweenSpriteColor Do(SpriteRoot subject, VALUE_MODE mode, Color start, Color destination,
                                      EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                      FinishedDelegate finished)
    {
        var anim = (TweenSpriteColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenSpriteColor);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenSpriteColor Do(SpriteRoot subject, VALUE_MODE mode, Color destination, EasingFunction easing,
                                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenSpriteColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenSpriteColor);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(SpriteRoot subject, VALUE_MODE mode, Color start, Color destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(SpriteRoot subject, VALUE_MODE mode, Color destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Start(subject, mode, subject.tintColor, destination, easing, duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        var sprite = (SpriteRoot)target.GetComponent(typeof(SpriteRoot));
        if (sprite == null)
            return false;
        subject = sprite;
        LaunchWith(parms, sprite.tintColor);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartColor();
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool AlphaOnly
    {
        get { return false; }
    }

    protected override bool HasSubject
    {
        get { return subject != null; }
    }

    protected override Color ReadValue()
    {
        return subject.tintColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}

// The alpha of a sprite's tint.
public class TweenSpriteAlpha : KitColorTween
{
    public SpriteRoot subject;

    public TweenSpriteAlpha()
    {
        kind = ANIM_TYPE.TweenSpriteAlpha;
    }

    public static TweenSpriteAlpha Do(SpriteRoot subject, VALUE_MODE mode, Color start, Color destination,
                                      EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                      FinishedDelegate finished)
    {
        var anim = (TweenSpriteAlpha)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenSpriteAlpha);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenSpriteAlpha Do(SpriteRoot subject, VALUE_MODE mode, Color destination, EasingFunction easing,
                                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenSpriteAlpha)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenSpriteAlpha);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(SpriteRoot subject, VALUE_MODE mode, Color start, Color destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(SpriteRoot subject, VALUE_MODE mode, Color destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Start(subject, mode, subject.tintColor, destination, easing, duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        var sprite = (SpriteRoot)target.GetComponent(typeof(SpriteRoot));
        if (sprite == null)
            return false;
        subject = sprite;
        LaunchWith(parms, sprite.tintColor);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartColor();
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool AlphaOnly
    {
        get { return true; }
    }

    protected override bool HasSubject
    {
        get { return subject != null; }
    }

    protected override Color ReadValue()
    {
        return subject.tintColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}

// The main colour of a material (a renderer's own copy, from a transition).
public class TweenMaterialColor : KitColorTween
{
    public Material subject;

    public TweenMaterialColor()
    {
        kind = ANIM_TYPE.TweenMaterialColor;
    }

    public static TweenMaterialColor Do(Material subject, VALUE_MODE mode, Color start, Color destination,
                                        EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                        FinishedDelegate finished)
    {
        var anim = (TweenMaterialColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenMaterialColor);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenMaterialColor Do(Material subject, VALUE_MODE mode, Color destination, EasingFunction easing,
                                        float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenMaterialColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenMaterialColor);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(Material subject, VALUE_MODE mode, Color start, Color destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(Material subject, VALUE_MODE mode, Color destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Start(subject, mode, subject.color, destination, easing, duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        Renderer renderer = target.renderer;
        if (renderer == null)
            return false;
        Material material = renderer.material;
        if (material == null)
            return false;
        subject = material;
        LaunchWith(parms, material.color);
        return true;
    }

    public void Restart()
    {
        if (subject != null)
            RestartColor();
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool AlphaOnly
    {
        get { return false; }
    }

    protected override bool HasSubject
    {
        get { return subject != null; }
    }

    protected override Color ReadValue()
    {
        return subject.color;
    }

    protected override void WriteValue(Color value)
    {
        subject.color = value;
    }
}

// The base colour of a sprite text.
public class TweenTextColor : KitColorTween
{
    public SpriteText subject;

    public TweenTextColor()
    {
        kind = ANIM_TYPE.TweenTextColor;
    }

    public static TweenTextColor Do(SpriteText subject, VALUE_MODE mode, Color start, Color destination,
                                    EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                    FinishedDelegate finished)
    {
        var anim = (TweenTextColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenTextColor);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenTextColor Do(SpriteText subject, VALUE_MODE mode, Color destination, EasingFunction easing,
                                    float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenTextColor)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenTextColor);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(SpriteText subject, VALUE_MODE mode, Color start, Color destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(SpriteText subject, VALUE_MODE mode, Color destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Start(subject, mode, subject.baseColor, destination, easing, duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        var text = (SpriteText)target.GetComponent(typeof(SpriteText));
        if (text == null)
            return false;
        subject = text;
        LaunchWith(parms, text.baseColor);
        return true;
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool AlphaOnly
    {
        get { return false; }
    }

    protected override bool HasSubject
    {
        get { return subject != null; }
    }

    protected override Color ReadValue()
    {
        return subject.baseColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}

// The alpha of a sprite text's base colour.
public class TweenTextAlpha : KitColorTween
{
    public SpriteText subject;

    public TweenTextAlpha()
    {
        kind = ANIM_TYPE.TweenTextAlpha;
    }

    public static TweenTextAlpha Do(SpriteText subject, VALUE_MODE mode, Color start, Color destination,
                                    EasingFunction easing, float duration, float delay, FinishedDelegate begun,
                                    FinishedDelegate finished)
    {
        var anim = (TweenTextAlpha)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenTextAlpha);
        anim.Start(subject, mode, start, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public static TweenTextAlpha Do(SpriteText subject, VALUE_MODE mode, Color destination, EasingFunction easing,
                                    float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        var anim = (TweenTextAlpha)KitAnimationPump.Instance.GetAnimation(ANIM_TYPE.TweenTextAlpha);
        anim.Start(subject, mode, destination, easing, duration, delay, begun, finished);
        return anim;
    }

    public void Start(SpriteText subject, VALUE_MODE mode, Color start, Color destination, EasingFunction easing,
                      float duration, float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        this.subject = subject;
        Configure(mode, start, destination, easing, duration, delay, begun, finished);
    }

    public void Start(SpriteText subject, VALUE_MODE mode, Color destination, EasingFunction easing, float duration,
                      float delay, FinishedDelegate begun, FinishedDelegate finished)
    {
        Start(subject, mode, subject.baseColor, destination, easing, duration, delay, begun, finished);
    }

    public override bool Launch(GameObject target, TweenParameters parms)
    {
        if (target == null)
            return false;
        var text = (SpriteText)target.GetComponent(typeof(SpriteText));
        if (text == null)
            return false;
        subject = text;
        LaunchWith(parms, text.baseColor);
        return true;
    }

    public override object GetTarget()
    {
        return subject;
    }

    protected override bool AlphaOnly
    {
        get { return true; }
    }

    protected override bool HasSubject
    {
        get { return subject != null; }
    }

    protected override Color ReadValue()
    {
        return subject.baseColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}
