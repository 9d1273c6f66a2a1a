using VeltoEngine;

// The easing curves: each takes the time since the start of the pass t, the
// start value b, the change c and the pass length d. All arithmetic is single
// precision, with single-precision constants; no curve guards against d = 0.
public abstract partial class KitAnimation
{
    private const float Pi = 3.14159274f;
    private const float TwoPi = 6.28318548f;
    private const float HalfPi = 1.57079637f;
    private const float BackOvershoot = 1.70158f;

    // The bounce's segment ends and middles, as fractions of the pass.
    private const float BounceEnd1 = 0.363636f;
    private const float BounceEnd2 = 0.727273f;
    private const float BounceEnd3 = 0.909091f;
    private const float BounceMiddle2 = 0.545455f;
    private const float BounceMiddle3 = 0.818182f;
    private const float BounceMiddle4 = 0.954545f;

    // A new callback for the curve; a value outside the table gives Linear.
    public static EasingFunction GetEasingFunction(EASE_CURVE curve)
    {
        switch (curve)
        {
        case EASE_CURVE.BackIn: return new EasingFunction(BackIn);
        case EASE_CURVE.BackOut: return new EasingFunction(BackOut);
        case EASE_CURVE.BackInOut: return new EasingFunction(BackInOut);
        case EASE_CURVE.BackOutIn: return new EasingFunction(BackOutIn);
        case EASE_CURVE.BounceIn: return new EasingFunction(BounceIn);
        case EASE_CURVE.BounceOut: return new EasingFunction(BounceOut);
        case EASE_CURVE.BounceInOut: return new EasingFunction(BounceInOut);
        case EASE_CURVE.BounceOutIn: return new EasingFunction(BounceOutIn);
        case EASE_CURVE.CircIn: return new EasingFunction(CircIn);
        case EASE_CURVE.CircOut: return new EasingFunction(CircOut);
        case EASE_CURVE.CircInOut: return new EasingFunction(CircInOut);
        case EASE_CURVE.CircOutIn: return new EasingFunction(CircOutIn);
        case EASE_CURVE.CubicIn: return new EasingFunction(CubicIn);
        case EASE_CURVE.CubicOut: return new EasingFunction(CubicOut);
        case EASE_CURVE.CubicInOut: return new EasingFunction(CubicInOut);
        case EASE_CURVE.CubicOutIn: return new EasingFunction(CubicOutIn);
        case EASE_CURVE.ElasticIn: return new EasingFunction(ElasticIn);
        case EASE_CURVE.ElasticOut: return new EasingFunction(ElasticOut);
        case EASE_CURVE.ElasticInOut: return new EasingFunction(ElasticInOut);
        case EASE_CURVE.ElasticOutIn: return new EasingFunction(ElasticOutIn);
        case EASE_CURVE.ExpoIn: return new EasingFunction(ExpoIn);
        case EASE_CURVE.ExpoOut: return new EasingFunction(ExpoOut);
        case EASE_CURVE.ExpoInOut: return new EasingFunction(ExpoInOut);
        case EASE_CURVE.ExpoOutIn: return new EasingFunction(ExpoOutIn);
        case EASE_CURVE.QuadIn: return new EasingFunction(QuadIn);
        case EASE_CURVE.QuadOut: return new EasingFunction(QuadOut);
        case EASE_CURVE.QuadInOut: return new EasingFunction(QuadInOut);
        case EASE_CURVE.QuadOutIn: return new EasingFunction(QuadOutIn);
        case EASE_CURVE.QuartIn: return new EasingFunction(QuartIn);
        case EASE_CURVE.QuartOut: return new EasingFunction(QuartOut);
        case EASE_CURVE.QuartInOut: return new EasingFunction(QuartInOut);
        case EASE_CURVE.QuartOutIn: return new EasingFunction(QuartOutIn);
        case EASE_CURVE.QuintIn: return new EasingFunction(QuintIn);
        case EASE_CURVE.QuintOut: return new EasingFunction(QuintOut);
        case EASE_CURVE.QuintInOut: return new EasingFunction(QuintInOut);
        case EASE_CURVE.QuintOutIn: return new EasingFunction(QuintOutIn);
        case EASE_CURVE.SineIn: return new EasingFunction(SineIn);
        case EASE_CURVE.SineOut: return new EasingFunction(SineOut);
        case EASE_CURVE.SineInOut: return new EasingFunction(SineInOut);
        case EASE_CURVE.SineOutIn: return new EasingFunction(SineOutIn);
        case EASE_CURVE.Spring: return new EasingFunction(Spring);
        default: return new EasingFunction(Linear);
        }
    }

    public static float Linear(float t, float b, float c, float d)
    {
        return c * t / d + b;
    }

    // ---- Quad, Cubic, Quart, Quint

    public static float QuadIn(float t, float b, float c, float d)
    {
        float x = t / d;
        return c * x * x + b;
    }

    public static float QuadOut(float t, float b, float c, float d)
    {
        float x = t / d;
        return -c * x * (x - 2f) + b;
    }

    public static float QuadInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * x * x + b;
        x = x - 1f;
        return -c / 2f * (x * (x - 2f) - 1f) + b;
    }

    public static float QuadOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return QuadOut(t * 2f, b, c / 2f, d);
        return QuadIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    public static float CubicIn(float t, float b, float c, float d)
    {
        float x = t / d;
        return c * x * x * x + b;
    }

    public static float CubicOut(float t, float b, float c, float d)
    {
        float x = t / d - 1f;
        return c * (x * x * x + 1f) + b;
    }

    public static float CubicInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * x * x * x + b;
        x = x - 2f;
        return c / 2f * (x * x * x + 2f) + b;
    }

    public static float CubicOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return CubicOut(t * 2f, b, c / 2f, d);
        return CubicIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    public static float QuartIn(float t, float b, float c, float d)
    {
        float x = t / d;
        return c * x * x * x * x + b;
    }

    public static float QuartOut(float t, float b, float c, float d)
    {
        float x = t / d - 1f;
        return -c * (x * x * x * x - 1f) + b;
    }

    public static float QuartInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * x * x * x * x + b;
        x = x - 2f;
        return -c / 2f * (x * x * x * x - 2f) + b;
    }

    public static float QuartOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return QuartOut(t * 2f, b, c / 2f, d);
        return QuartIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    public static float QuintIn(float t, float b, float c, float d)
    {
        float x = t / d;
        return c * x * x * x * x * x + b;
    }

    public static float QuintOut(float t, float b, float c, float d)
    {
        float x = t / d - 1f;
        return c * (x * x * x * x * x + 1f) + b;
    }

    public static float QuintInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * x * x * x * x * x + b;
        x = x - 2f;
        return c / 2f * (x * x * x * x * x + 2f) + b;
    }

    public static float QuintOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return QuintOut(t * 2f, b, c / 2f, d);
        return QuintIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    // ---- Sine, Expo, Circ

    public static float SineIn(float t, float b, float c, float d)
    {
        return -c * Mathf.Cos(t / d * HalfPi) + c + b;
    }

    public static float SineOut(float t, float b, float c, float d)
    {
        return c * Mathf.Sin(t / d * HalfPi) + b;
    }

    public static float SineInOut(float t, float b, float c, float d)
    {
        return -c / 2f * (Mathf.Cos(Pi * t / d) - 1f) + b;
    }

    public static float SineOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return SineOut(t * 2f, b, c / 2f, d);
        return SineIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    // No special ends: at t = 0 ExpoIn gives b + c * 2^-10.
    public static float ExpoIn(float t, float b, float c, float d)
    {
        return c * Mathf.Pow(2f, 10f * (t / d - 1f)) + b;
    }

    public static float ExpoOut(float t, float b, float c, float d)
    {
        return c * (1f - Mathf.Pow(2f, -10f * t / d)) + b;
    }

    public static float ExpoInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * Mathf.Pow(2f, 10f * (x - 1f)) + b;
        x = x - 1f;
        return c / 2f * (2f - Mathf.Pow(2f, -10f * x)) + b;
    }

    public static float ExpoOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return ExpoOut(t * 2f, b, c / 2f, d);
        return ExpoIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    public static float CircIn(float t, float b, float c, float d)
    {
        float x = t / d;
        return -c * (Mathf.Sqrt(1f - x * x) - 1f) + b;
    }

    public static float CircOut(float t, float b, float c, float d)
    {
        float x = t / d - 1f;
        return c * Mathf.Sqrt(1f - x * x) + b;
    }

    public static float CircInOut(float t, float b, float c, float d)
    {
        float x = t / (d / 2f);
        if (x < 1f)
            return -c / 2f * (Mathf.Sqrt(1f - x * x) - 1f) + b;
        x = x - 2f;
        return c / 2f * (Mathf.Sqrt(1f - x * x) + 1f) + b;
    }

    public static float CircOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return CircOut(t * 2f, b, c / 2f, d);
        return CircIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    // ---- Elastic: amplitude a and period p; the four-argument forms pass
    // a = 0 and p = 0.3 d (1.5 times that for InOut)

    // The amplitude actually used and the phase s for it.
    private static void ElasticShape(float c, ref float a, float p, out float s)
    {
        if (a < Mathf.Abs(c))
        {
            a = c;
            s = p / 4f;
        }
        else
        {
            s = p / TwoPi * Mathf.Asin(c / a);
        }
    }

    public static float ElasticIn(float t, float b, float c, float d, float a, float p)
    {
        if (t == 0f || c == 0f)
            return b;
        float x = t / d;
        if (x == 1f)
            return b + c;
        float s;
        ElasticShape(c, ref a, p, out s);
        x = x - 1f;
        return -(a * Mathf.Pow(2f, 10f * x) * Mathf.Sin((x * d - s) * TwoPi / p)) + b;
    }

    public static float ElasticIn(float t, float b, float c, float d)
    {
        return ElasticIn(t, b, c, d, 0f, d * 0.3f);
    }

    public static float ElasticOut(float t, float b, float c, float d, float a, float p)
    {
        if (t == 0f || c == 0f)
            return b;
        float x = t / d;
        if (x == 1f)
            return b + c;
        float s;
        ElasticShape(c, ref a, p, out s);
        return a * Mathf.Pow(2f, -10f * x) * Mathf.Sin((x * d - s) * TwoPi / p) + c + b;
    }

    public static float ElasticOut(float t, float b, float c, float d)
    {
        return ElasticOut(t, b, c, d, 0f, d * 0.3f);
    }

    public static float ElasticInOut(float t, float b, float c, float d, float a, float p)
    {
        if (t == 0f || c == 0f)
            return b;
        float x = t / (d / 2f);
        if (x == 2f)
            return b + c;
        float s;
        ElasticShape(c, ref a, p, out s);
        x = x - 1f;
        if (x < 0f)
            return -0.5f * (a * Mathf.Pow(2f, 10f * x) * Mathf.Sin((x * d - s) * TwoPi / p)) + b;
        return a * Mathf.Pow(2f, -10f * x) * Mathf.Sin((x * d - s) * TwoPi / p) * 0.5f + c + b;
    }

    public static float ElasticInOut(float t, float b, float c, float d)
    {
        return ElasticInOut(t, b, c, d, 0f, d * 0.3f * 1.5f);
    }

    public static float ElasticOutIn(float t, float b, float c, float d, float a, float p)
    {
        if (t < d / 2f)
            return ElasticOut(t * 2f, b, c / 2f, d, a, p);
        return ElasticIn(t * 2f - d, b + c / 2f, c / 2f, d, a, p);
    }

    public static float ElasticOutIn(float t, float b, float c, float d)
    {
        return ElasticOutIn(t, b, c, d, 0f, d * 0.3f);
    }

    // ---- Back: overshoot s, 1.70158 in the four-argument forms

    public static float BackIn(float t, float b, float c, float d, float s)
    {
        float x = t / d;
        return c * x * x * ((s + 1f) * x - s) + b;
    }

    public static float BackIn(float t, float b, float c, float d)
    {
        return BackIn(t, b, c, d, BackOvershoot);
    }

    public static float BackOut(float t, float b, float c, float d, float s)
    {
        float x = t / d - 1f;
        return c * (x * x * ((s + 1f) * x + s) + 1f) + b;
    }

    public static float BackOut(float t, float b, float c, float d)
    {
        return BackOut(t, b, c, d, BackOvershoot);
    }

    public static float BackInOut(float t, float b, float c, float d, float s)
    {
        s = s * 1.525f;
        float x = t / (d / 2f);
        if (x < 1f)
            return c / 2f * (x * x * ((s + 1f) * x - s)) + b;
        x = x - 2f;
        return c / 2f * (x * x * ((s + 1f) * x + s) + 2f) + b;
    }

    public static float BackInOut(float t, float b, float c, float d)
    {
        return BackInOut(t, b, c, d, BackOvershoot);
    }

    public static float BackOutIn(float t, float b, float c, float d, float s)
    {
        if (t < d / 2f)
            return BackOut(t * 2f, b, c / 2f, d, s);
        return BackIn(t * 2f - d, b + c / 2f, c / 2f, d, s);
    }

    public static float BackOutIn(float t, float b, float c, float d)
    {
        return BackOutIn(t, b, c, d, BackOvershoot);
    }

    // ---- Bounce

    public static float BounceOut(float t, float b, float c, float d)
    {
        float x = t / d;
        if (x < BounceEnd1)
            return c * (7.5625f * x * x) + b;
        if (x < BounceEnd2)
        {
            x = x - BounceMiddle2;
            return c * (7.5625f * x * x + 0.75f) + b;
        }
        if (x < BounceEnd3)
        {
            x = x - BounceMiddle3;
            return c * (7.5625f * x * x + 0.9375f) + b;
        }
        x = x - BounceMiddle4;
        return c * (7.5625f * x * x + 0.984375f) + b;
    }

    public static float BounceIn(float t, float b, float c, float d)
    {
        return c - BounceOut(d - t, 0f, c, d) + b;
    }

    public static float BounceInOut(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return BounceIn(t * 2f, 0f, c, d) * 0.5f + b;
        return BounceOut(t * 2f - d, 0f, c, d) * 0.5f + c * 0.5f + b;
    }

    public static float BounceOutIn(float t, float b, float c, float d)
    {
        if (t < d / 2f)
            return BounceOut(t * 2f, b, c / 2f, d);
        return BounceIn(t * 2f - d, b + c / 2f, c / 2f, d);
    }

    // ---- Spring: overshoots the end and settles back to it at t = d

    public static float Spring(float t, float b, float c, float d)
    {
        float v = Mathf.Clamp(t / d, 0f, 1f);
        v = (Mathf.Sin(v * Pi * (0.2f + 2.5f * v * v * v)) * Mathf.Pow(1f - v, 2.2f) + v) * (1f + 1.2f * (1f - v));
        return b + c * v;
    }

    // A decaying oscillation over a 0..1 fraction t, 0 at both ends; the
    // kick tweens shape their punch with it.
    public static float KickCurve(float amplitude, float t)
    {
        if (t == 0f || t == 1f)
            return 0f;
        // An elastic curve of period 0.3 whose phase, asin(0), is 0.
        return amplitude * Mathf.Pow(2f, -10f * t) * Mathf.Sin(t * TwoPi / 0.3f);
    }
}
