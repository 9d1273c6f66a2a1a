using System;
using System.Reflection;
using VeltoTesting;

// The easing curves through the callbacks GetEasingFunction hands out: their
// ends, their middles, values inside worked out by hand, and the extra
// shaping functions.
public class TweenCurveTests
{
    private const float B = 2f;
    private const float C = 3f;
    private const float D = 1.5f;
    private const double Tolerance = 1e-5;

    private static float At(KitAnimation.EASE_CURVE curve, float t)
    {
        return KitAnimation.GetEasingFunction(curve)(t, B, C, D);
    }

    [Test]
    public void EveryCurveRunsFromBToBPlusCAndIsTheOneItNames()
    {
        // The Expo family has no special ends: its ends are its formulas'.
        float low = (float)Math.Pow(2, -10);
        var expoEnds = new[] {
            new { curve = KitAnimation.EASE_CURVE.ExpoIn, start = B + C * low, end = B + C },
            new { curve = KitAnimation.EASE_CURVE.ExpoOut, start = B, end = B + C * (1 - low) },
            new { curve = KitAnimation.EASE_CURVE.ExpoInOut, start = B + C / 2 * low, end = B + C / 2 * (2 - low) },
            new { curve = KitAnimation.EASE_CURVE.ExpoOutIn, start = B, end = B + C },
        };
        int curves = 0;
        foreach (KitAnimation.EASE_CURVE curve in Enum.GetValues(typeof(KitAnimation.EASE_CURVE)))
        {
            curves++;
            float start = B, end = B + C;
            foreach (var expo in expoEnds)
            {
                if (expo.curve == curve)
                {
                    start = expo.start;
                    end = expo.end;
                }
            }
            Check.Near(start, At(curve, 0f), Tolerance, curve + " at 0");
            Check.Near(end, At(curve, D), Tolerance, curve + " at d");

            // The callback is the public curve of the same name.
            MethodInfo named = typeof(KitAnimation).GetMethod(
                curve.ToString(), new[] { typeof(float), typeof(float), typeof(float), typeof(float) });
            Check.True(named != null, curve + " is a public curve");
            foreach (float t in new[] { 0.3f, 0.9f, 1.4f })
                Check.Equal((float)named.Invoke(null, new object[] { t, B, C, D }), At(curve, t), curve + " at " + t);
        }
        Check.Equal(42, curves, "curve count");
    }

    [Test]
    public void ValuesInsideThePassAreThoseOfTheFormulas()
    {
        // Worked out in double precision from the formulas.
        var table = new[] {
            new { curve = KitAnimation.EASE_CURVE.QuadIn, t = 0.75f, value = 2.75 },
            new { curve = KitAnimation.EASE_CURVE.CubicOut, t = 0.75f, value = 4.625 },
            new { curve = KitAnimation.EASE_CURVE.QuartInOut, t = 1.2f, value = 4.9616 },
            new { curve = KitAnimation.EASE_CURVE.SineIn, t = 0.75f, value = 2.8786797 },
            new { curve = KitAnimation.EASE_CURVE.CircIn, t = 0.75f, value = 2.4019238 },
            new { curve = KitAnimation.EASE_CURVE.ExpoIn, t = 0.75f, value = 2.09375 },
            new { curve = KitAnimation.EASE_CURVE.BackIn, t = 0.75f, value = 1.7369075 },
            new { curve = KitAnimation.EASE_CURVE.BounceOut, t = 0.75f, value = 4.296875 },
            new { curve = KitAnimation.EASE_CURVE.BounceInOut, t = 0.6f, value = 3.04625 },
            new { curve = KitAnimation.EASE_CURVE.ElasticOut, t = 0.75f, value = 5.046875 },
            new { curve = KitAnimation.EASE_CURVE.ElasticIn, t = 0.75f, value = 1.953125 },
            // Its period is 0.45 d, half as long again as ElasticIn's and
            // ElasticOut's: 0.675 s here (0.45 s would give 1.8125 and 5.1875).
            new { curve = KitAnimation.EASE_CURVE.ElasticInOut, t = 0.6f, value = 1.6476153 },
            new { curve = KitAnimation.EASE_CURVE.ElasticInOut, t = 0.9f, value = 5.3523847 },
            new { curve = KitAnimation.EASE_CURVE.Spring, t = 0.75f, value = 5.1530474 },
        };
        foreach (var row in table)
            Check.Near(row.value, At(row.curve, row.t), 1e-4, row.curve + " at " + row.t);
    }

    // Each Out curve is its In curve turned half a turn about the middle of
    // the pass: Out(t) = 2b + c - In(d - t). The ends cannot tell an Out body
    // from an In one; points inside can.
    [Test]
    public void EveryOutCurveMirrorsItsInCurve()
    {
        string[] families = { "Back", "Bounce", "Circ", "Cubic", "Elastic", "Expo", "Quad", "Quart", "Quint", "Sine" };
        foreach (string family in families)
        {
            var inCurve = (KitAnimation.EASE_CURVE)Enum.Parse(typeof(KitAnimation.EASE_CURVE), family + "In");
            var outCurve = (KitAnimation.EASE_CURVE)Enum.Parse(typeof(KitAnimation.EASE_CURVE), family + "Out");
            foreach (float t in new[] { 0.2f, 0.6f, 0.9f, 1.3f })
                Check.Near(2 * B + C - At(inCurve, D - t), At(outCurve, t), 1e-4, outCurve + " at " + t);
        }
    }

    [Test]
    public void InOutAndOutInCurvesPassTheMiddleAtHalfTheChange()
    {
        float middle = B + C / 2;
        Check.Near(middle, At(KitAnimation.EASE_CURVE.QuadInOut, D / 2), Tolerance, "QuadInOut at d/2");
        float justBefore = At(KitAnimation.EASE_CURVE.QuadInOut, D / 2 - 1e-3f);
        float justAfter = At(KitAnimation.EASE_CURVE.QuadInOut, D / 2 + 1e-3f);
        Check.Near(middle, justBefore, 1e-2, "QuadInOut just before d/2");
        Check.Near(middle, justAfter, 1e-2, "QuadInOut just after d/2");

        foreach (KitAnimation.EASE_CURVE curve in Enum.GetValues(typeof(KitAnimation.EASE_CURVE)))
        {
            if (!curve.ToString().EndsWith("OutIn", StringComparison.Ordinal))
                continue;
            if (curve == KitAnimation.EASE_CURVE.ExpoOutIn)
                Check.Near(middle + C / 2 * Math.Pow(2, -10), At(curve, D / 2), Tolerance, curve + " at d/2");
            else
                Check.Near(middle, At(curve, D / 2), Tolerance, curve + " at d/2");
        }
    }

    [Test]
    public void TheShapingFunctionsAndTheCurveLookUp()
    {
        foreach (float t in new[] { 0f, 0.2f, 0.75f, 1.5f, 3f })
            Check.Equal(B, KitAnimation.ElasticIn(t, B, 0f, D), "ElasticIn without change at " + t);
        Check.Near(B + C, KitAnimation.Spring(D, B, C, D), Tolerance, "Spring at d");
        Check.True(KitAnimation.Spring(0.6f * D, B, C, D) > B + C, "Spring overshoots the end");

        Check.Equal(0f, KitAnimation.KickCurve(2f, 0f), "kick at 0");
        Check.Equal(0f, KitAnimation.KickCurve(2f, 1f), "kick at 1");
        Check.Near(0.8660254, KitAnimation.KickCurve(2f, 0.1f), 1e-5, "kick at 0.1");

        // The extra parameters reach the curve.
        Check.Near(KitAnimation.BackIn(0.75f, B, C, D), KitAnimation.BackIn(0.75f, B, C, D, 1.70158f), Tolerance,
                   "BackIn's overshoot");
        Check.True(KitAnimation.BackIn(0.75f, B, C, D, 3f) < KitAnimation.BackIn(0.75f, B, C, D), "a larger overshoot");
        Check.Near(B + C, KitAnimation.ElasticOut(D, B, C, D, 5f, 0.2f), Tolerance, "ElasticOut's end");
        Check.True(KitAnimation.ElasticOut(0.2f, B, C, D, 5f, 0.2f) != KitAnimation.ElasticOut(0.2f, B, C, D),
                   "ElasticOut's amplitude and period");

        foreach (int outside in new[] { 42, -1 })
        {
            KitAnimation.EasingFunction curve = KitAnimation.GetEasingFunction((KitAnimation.EASE_CURVE)outside);
            foreach (float t in new[] { 0.3f, 1.2f })
                Check.Equal(KitAnimation.Linear(t, B, C, D), curve(t, B, C, D), outside + " is Linear at " + t);
        }
        Check.False(ReferenceEquals(KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.QuadIn),
                                    KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.QuadIn)),
                    "a new callback per call");
    }
}
