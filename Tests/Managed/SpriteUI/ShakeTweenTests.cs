using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The shake kinds on the stepped clock: the kick's curve and its origin,
// random amplitudes, a kick over a kick, the jitter's shrinking bound, the
// smooth jitter's and the wobble's periods, repeated shakes, and the
// property each kind shakes.
public class ShakeTweenTests
{
    private const double Tolerance = 1e-4;

    private static double Kick(double amplitude, double t)
    {
        return amplitude * Math.Pow(2.0, -10.0 * t) * Math.Sin(2.0 * Math.PI * t / 0.3);
    }

    [Test]
    public IEnumerator AKickFollowsItsDampedCurveAndEndsExactlyAtItsOrigin()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.05);
        var kicked = new GameObject("kicked");
        var origin = new Vector3(1f, 2f, 3f);
        kicked.transform.localPosition = origin;
        int ends = 0;
        TweenKickPosition anim = TweenKickPosition.Do(kicked, new Vector3(0f, 5f, 0f), 1f, 0f, null, a => ends++);
        int steps = 0;
        while (anim.isRunning)
        {
            yield return 1;
            if (!anim.isRunning)
                break;
            ++steps;
            Vector3 at = kicked.transform.localPosition;
            double t = anim.elapsed / anim.period;
            Check.Near(2.0 + Kick(5.0, t), at.y, Tolerance, "y at t = " + t);
            Check.True(at.x == 1f && at.z == 3f, "x and z stay");
        }
        Check.True(steps >= 15, "stepped along the curve: " + steps);
        Check.Equal(1, ends, "ended once");
        Check.Equal(origin, kicked.transform.localPosition, "exactly at the origin");
        DestroyNow(kicked);
    }

    private static void DestroyNow(GameObject o)
    {
        VeltoEngine.Object.DestroyImmediate(o);
    }

    [Test]
    public void NegativeMagnitudesDrawOneRandomAmplitudePerStart()
    {
        TweenKit.Reset();
        var shaken = new GameObject("shaken");
        var seen = new List<Vector3>();
        for (uint seed = 1; seed <= 40; ++seed)
        {
            ApplicationTestCalls.SeedScriptRandom(seed);
            TweenKickPosition anim = TweenKickPosition.Do(shaken, new Vector3(-4f, -0.5f, 2f), 1f, 0f, null, null);
            Vector3 m = anim.magnitude;
            Check.True(m.x >= 1f && m.x <= 4f, "-4 gives [1, 4]: " + m.x);
            Check.True(m.y >= 0.5f && m.y <= 1f, "-0.5 gives [0.5, 1]: " + m.y);
            Check.Equal(2f, m.z, "a positive one stays");
            seen.Add(m);
            // Drawn once: a step draws no new amplitude.
            anim.Advance(0.1f);
            Check.Equal(m, anim.magnitude, "kept while it runs");
        }
        Check.True(seen.Exists(m => m.x < 2.5f) && seen.Exists(m => m.x > 2.5f), "spread over the range");
        // A wobble of position draws its frequency too; a wobble of rotation takes both as given.
        ApplicationTestCalls.SeedScriptRandom(7);
        TweenWobblePosition wobble = TweenWobblePosition.Do(shaken, new Vector3(-3f, 0f, 0f), -2f, 1f, 0f, null, null);
        Check.True(wobble.magnitude.x >= 1f && wobble.magnitude.x <= 3f, "a random wobble amplitude");
        Check.True(wobble.frequency >= 1f && wobble.frequency <= 2f, "a random wobble frequency");
        TweenWobbleRotation turning = TweenWobbleRotation.Do(shaken, new Vector3(0f, 0f, -30f), -2f, 1f, 0f, null,
                                                             null);
        Check.Equal(new Vector3(0f, 0f, -30f), turning.magnitude, "the rotation's magnitude as given");
        Check.Equal(-2f, turning.frequency, "and its frequency");
        TweenKit.Pump.StopAll();
        DestroyNow(shaken);
    }

    [Test]
    public IEnumerator AKickOverAKickFinishesTheFirstAndShakesAroundItsOrigin()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.05);
        var kicked = new GameObject("kicked twice");
        var rest = new Vector3(0f, 1f, 0f);
        kicked.transform.localPosition = rest;
        int firstEnds = 0;
        TweenKickPosition.Do(kicked, new Vector3(0f, 5f, 0f), 1f, 0f, null,
                                                       a => firstEnds++);
        yield return 2;
        Check.True(kicked.transform.localPosition.y > 2f, "displaced by the first kick");
        TweenKickPosition second = TweenKickPosition.Do(kicked, new Vector3(0f, 5f, 0f), 1f, 0f, null, null);
        Check.Equal(1, firstEnds, "the first kick finished");
        Check.Equal(rest, second.origin, "the second takes the first one's origin");
        Check.Equal(rest, kicked.transform.localPosition, "back at rest when the second starts");
        Check.Equal(1, TweenKit.Pump.RunningCount, "one kick runs");
        while (second.isRunning)
        {
            yield return 1;
            if (second.isRunning)
                Check.Near(1.0 + Kick(5.0, second.elapsed / second.period), kicked.transform.localPosition.y,
                           Tolerance, "around the rest");
        }
        Check.Equal(rest, kicked.transform.localPosition, "ends at rest");
        DestroyNow(kicked);
    }

    [Test]
    public IEnumerator JitterShrinksSmoothJitterAndWobbleDrawTheirPeriodsAndAllEndAtTheOrigin()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.05);
        var jittered = new GameObject("jittered");
        var smooth = new GameObject("smooth");
        var wobbled = new GameObject("wobbled");
        var turned = new GameObject("turned");
        TweenJitterPosition jitter = TweenJitterPosition.Do(jittered, new Vector3(2f, 2f, 0f), 1f, 0f, null, null);
        TweenSmoothJitterPosition wave = TweenSmoothJitterPosition.Do(smooth, new Vector3(1f, 1f, 1f),
                                                                      new Vector3(1f, 2f, 0f), 1f, 0f, null, null);
        TweenWobblePosition wobble = TweenWobblePosition.Do(wobbled, new Vector3(0f, 3f, 0f), 2f, 1f, 0f, null, null);
        TweenWobbleRotation back = TweenWobbleRotation.Do(turned, new Vector3(0f, 0f, -20f), 1f, 1f, 0f, null, null);
        float largestLate = 0f;
        while (jitter.isRunning)
        {
            yield return 1;
            if (!jitter.isRunning)
                break;
            float t = jitter.elapsed / jitter.period;
            Vector3 j = jittered.transform.localPosition;
            float bound = 2f * (1f - t) + 1e-5f;
            Check.True(Math.Abs(j.x) <= bound && Math.Abs(j.y) <= bound && j.z == 0f, "within the falling bound at " + t);
            if (t > 0.8f)
                largestLate = Math.Max(largestLate, Math.Abs(j.x));
            Vector3 s = smooth.transform.localPosition;
            Check.Near(Math.Sin(2 * Math.PI * t) * (1 - t), s.x, Tolerance, "one period on x");
            Check.Near(Math.Sin(4 * Math.PI * t) * (1 - t), s.y, Tolerance, "two on y");
            Check.Equal(0f, s.z, "none on z");
            Check.Near(3 * Math.Sin(4 * Math.PI * t), wobbled.transform.localPosition.y, Tolerance, "two wobbles");
            // A negative magnitude turns the other way: clockwise first.
            float z = turned.transform.localEulerAngles.z;
            if (t > 0.05f && t < 0.45f)
                Check.True(z > 180f, "turned the other way at " + t + ": " + z);
        }
        Check.True(largestLate < 0.4f, "close to the origin at the end: " + largestLate);
        Check.False(wave.isRunning || wobble.isRunning || back.isRunning, "all ended together");
        Check.Equal(Vector3.zero, jittered.transform.localPosition, "the jitter at its origin");
        Check.Equal(Vector3.zero, smooth.transform.localPosition, "the smooth jitter at its origin");
        Check.Equal(Vector3.zero, wobbled.transform.localPosition, "the wobble at its origin");
        Check.Equal(Quaternion.identity, turned.transform.localRotation, "the turn at its origin");
        foreach (GameObject o in new[] { jittered, smooth, wobbled, turned })
            DestroyNow(o);
    }

    private delegate KitShakeTween ShakeStart(GameObject subject, Vector3 magnitude);

    // Each kind moves the one property it names (0 position, 1 scale, 2 the
    // Euler angles), leaves the other two exactly as they were and puts its
    // own back at the end.
    [Test]
    public void EveryKindShakesItsOwnPropertyAndNoOther()
    {
        TweenKit.Reset();
        ApplicationTestCalls.SeedScriptRandom(3);
        var kinds = new[] {
            new KeyValuePair<int, ShakeStart>(0, (o, m) => TweenKickPosition.Do(o, m, 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(1, (o, m) => TweenKickScale.Do(o, m, 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(2, (o, m) => TweenKickRotation.Do(o, m, 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(0, (o, m) => TweenJitterPosition.Do(o, m, 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(
                0, (o, m) => TweenSmoothJitterPosition.Do(o, m, new Vector3(2f, 2f, 2f), 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(
                2, (o, m) => TweenSmoothJitterRotation.Do(o, m, new Vector3(2f, 2f, 2f), 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(0, (o, m) => TweenWobblePosition.Do(o, m, 2f, 1f, 0f, null, null)),
            new KeyValuePair<int, ShakeStart>(2, (o, m) => TweenWobbleRotation.Do(o, m, 2f, 1f, 0f, null, null)),
        };
        var rest = new[] { new Vector3(1f, 2f, 3f), new Vector3(1f, 1f, 1f), new Vector3(10f, 20f, 30f) };
        foreach (KeyValuePair<int, ShakeStart> kind in kinds)
        {
            var shaken = new GameObject("shaken");
            Transform t = shaken.transform;
            t.localPosition = rest[0];
            t.localScale = rest[1];
            t.localEulerAngles = rest[2];
            // As read back: the angles go through a rotation.
            Vector3[] before = { t.localPosition, t.localScale, t.localEulerAngles };
            KitShakeTween anim = kind.Value(shaken, new Vector3(4f, 4f, 4f));
            string name = anim.GetType().Name;
            anim.Advance(0.1f);
            Vector3[] now = { t.localPosition, t.localScale, t.localEulerAngles };
            for (int c = 0; c < 3; ++c)
            {
                if (c == kind.Key)
                    Check.True((now[c] - before[c]).magnitude > 0.01f, name + " moves property " + c + ": " + now[c]);
                else
                    Check.Equal(before[c], now[c], name + " leaves property " + c);
            }
            anim.Advance(2f);
            Check.False(anim.isRunning, name + " ended");
            Vector3 back = kind.Key == 0 ? t.localPosition : kind.Key == 1 ? t.localScale : t.localEulerAngles;
            Check.True((back - before[kind.Key]).magnitude < 1e-3f, name + " back at rest: " + back);
            TweenKit.Pump.StopAll();
            DestroyNow(shaken);
        }
    }

    [Test]
    public IEnumerator AShakeRereadsItsOriginAfterADelayAndRepeatsTheSameShake()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.1);
        var shaken = new GameObject("repeated");
        TweenKickPosition kick = TweenKickPosition.Do(shaken, new Vector3(4f, 0f, 0f), -1f, 0.25f, null, null);
        shaken.transform.localPosition = new Vector3(10f, 0f, 0f);
        yield return 3;
        Check.Equal(new Vector3(10f, 0f, 0f), kick.origin, "the origin re-read when the delay ran out");
        var firstPass = new List<float>();
        // The first pass forwards, then the second backwards over the same curve.
        while (kick.direction > 0f)
        {
            firstPass.Add(kick.elapsed);
            Check.Near(10.0 + Kick(4.0, kick.elapsed), shaken.transform.localPosition.x, Tolerance, "forwards");
            yield return 1;
        }
        for (int i = 0; i < 5; ++i)
        {
            yield return 1;
            Check.True(kick.direction < 0f, "backwards on the second pass");
            Check.Near(10.0 + Kick(4.0, kick.elapsed), shaken.transform.localPosition.x, Tolerance, "backwards");
        }
        Check.True(firstPass.Count >= 5, "a pass stepped");
        TweenKit.Pump.StopAll();
        DestroyNow(shaken);
    }
}
