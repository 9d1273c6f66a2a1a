using VeltoEngine;

// What every colour tween shares: a whole colour (or only its alpha) from a
// start by a change, channel by channel. The five kinds differ only in their
// subject and whether only alpha moves; everything else is the one body of
// KitValueTween.
public abstract class KitColorTween<TTween, TSubject> : KitValueTween<TTween, TSubject, Color>
    where TTween : KitColorTween<TTween, TSubject>, new()
    where TSubject : Object
{
    // Only alpha moves; r, g, b stay at the start colour.
    protected virtual bool AlphaOnly
    {
        get { return false; }
    }

    protected override Color Sum(Color a, Color b)
    {
        return new Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
    }

    protected override Color Difference(Color destination, Color start)
    {
        if (AlphaOnly)
            return new Color(0f, 0f, 0f, destination.a - start.a);
        return new Color(destination.r - start.r, destination.g - start.g, destination.b - start.b,
                         destination.a - start.a);
    }

    protected override void Step()
    {
        if (!AlphaOnly)
        {
            currentValue.r = Evaluate(startValue.r, deltaValue.r);
            currentValue.g = Evaluate(startValue.g, deltaValue.g);
            currentValue.b = Evaluate(startValue.b, deltaValue.b);
        }
        currentValue.a = Evaluate(startValue.a, deltaValue.a);
    }

    protected override Color FirstOf(TweenParameters parms)
    {
        return parms.color;
    }

    protected override Color SecondOf(TweenParameters parms)
    {
        return parms.color2;
    }

    // An alpha tween writes only the end's alpha, as its steps do: a relative
    // change's r, g, b (the record's white by default) would otherwise push
    // the colour past 1 at the very end.
    protected override void WriteEnd()
    {
        if (!AlphaOnly)
        {
            WriteValue(endValue);
            return;
        }
        Color end = currentValue;
        end.a = endValue.a;
        WriteValue(end);
    }
}

// The colour kinds of a sprite's tint.
public abstract class KitSpriteColorTween<TTween> : KitColorTween<TTween, SpriteRoot>
    where TTween : KitSpriteColorTween<TTween>, new()
{
    protected override Color ReadValue()
    {
        return subject.tintColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}

// The colour kinds of a sprite text's base colour.
public abstract class KitTextColorTween<TTween> : KitColorTween<TTween, SpriteText>
    where TTween : KitTextColorTween<TTween>, new()
{
    protected override Color ReadValue()
    {
        return subject.baseColor;
    }

    protected override void WriteValue(Color value)
    {
        subject.SetColor(value);
    }
}

// The tint of a sprite.
public class TweenSpriteColor : KitSpriteColorTween<TweenSpriteColor>
{
    public TweenSpriteColor()
    {
        kind = ANIM_TYPE.TweenSpriteColor;
    }
}

// The alpha of a sprite's tint.
public class TweenSpriteAlpha : KitSpriteColorTween<TweenSpriteAlpha>
{
    public TweenSpriteAlpha()
    {
        kind = ANIM_TYPE.TweenSpriteAlpha;
    }

    protected override bool AlphaOnly
    {
        get { return true; }
    }
}

// The base colour of a sprite text.
public class TweenTextColor : KitTextColorTween<TweenTextColor>
{
    public TweenTextColor()
    {
        kind = ANIM_TYPE.TweenTextColor;
    }
}

// The alpha of a sprite text's base colour.
public class TweenTextAlpha : KitTextColorTween<TweenTextAlpha>
{
    public TweenTextAlpha()
    {
        kind = ANIM_TYPE.TweenTextAlpha;
    }

    protected override bool AlphaOnly
    {
        get { return true; }
    }
}

// The main colour of a material (a renderer's own copy, from a transition).
public class TweenMaterialColor : KitColorTween<TweenMaterialColor, Material>
{
    public TweenMaterialColor()
    {
        kind = ANIM_TYPE.TweenMaterialColor;
    }

    protected override Material SubjectOf(GameObject target)
    {
        Renderer renderer = target.renderer;
        return renderer != null ? renderer.material : null;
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
