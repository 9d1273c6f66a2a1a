using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Hears the transform tweens' messages on an object or below it and keeps the
// subject's value at each.
public class TweenNotices : MonoBehaviour
{
    public Transform watched;
    public List<Vector3> moved = new List<Vector3>();
    public List<Quaternion> turned = new List<Quaternion>();
    public List<Vector3> scaled = new List<Vector3>();

    void OnTweenTranslated()
    {
        moved.Add(watched.localPosition);
    }

    void OnTweenRotated()
    {
        turned.Add(watched.localRotation);
    }

    void OnTweenScaled()
    {
        scaled.Add(watched.localScale);
    }
}

// Subjects and checks shared by the tests of the real tween kinds.
internal static class KindFixtures
{
    public const double Tolerance = 1e-4;
    public static readonly KitAnimation.EasingFunction Linear =
        KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear);

    public static StaticSprite Sprite(string name, Color tint)
    {
        var sprite = (StaticSprite)new GameObject(name).AddComponent(typeof(StaticSprite));
        sprite.SetColor(tint);
        return sprite;
    }

    public static SpriteText Text(string name, Color colour)
    {
        var owner = new GameObject(name);
        owner.AddComponent(typeof(MeshFilter));
        owner.AddComponent(typeof(MeshRenderer));
        var text = (SpriteText)owner.AddComponent(typeof(SpriteText));
        text.SetColor(colour);
        return text;
    }

    // A renderer whose material has a main colour.
    public static GameObject Tinted(string name)
    {
        var owner = new GameObject(name);
        var renderer = (Renderer)owner.AddComponent(typeof(MeshRenderer));
        renderer.sharedMaterial = RenderingTestCalls.NewMaterial(name, "Diffuse");
        return owner;
    }

    public static AudioSource Source(string name)
    {
        return (AudioSource)new GameObject(name).AddComponent(typeof(AudioSource));
    }

    public static Camera MainCamera()
    {
        var owner = new GameObject("tween camera");
        owner.tag = "MainCamera";
        return (Camera)owner.AddComponent(typeof(Camera));
    }

    // An object carrying what the kind works on; `tag` names it.
    public static GameObject SubjectFor(KitAnimation.ANIM_TYPE kind, string tag)
    {
        string name = kind + " " + tag;
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenSpriteColor:
        case KitAnimation.ANIM_TYPE.TweenSpriteAlpha:
            return Sprite(name, Color.white).gameObject;
        case KitAnimation.ANIM_TYPE.TweenTextColor:
        case KitAnimation.ANIM_TYPE.TweenTextAlpha:
            return Text(name, Color.white).gameObject;
        case KitAnimation.ANIM_TYPE.TweenMaterialColor:
            return Tinted(name);
        case KitAnimation.ANIM_TYPE.TweenAudioVolume:
        case KitAnimation.ANIM_TYPE.TweenAudioPitch:
            return Source(name).gameObject;
        case KitAnimation.ANIM_TYPE.TweenAnimationBlend:
            return (GameObject)Object.Instantiate(GameObject.Find("Animated"));
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement:
            return new GameObject(name).AddComponent(typeof(ScreenPlacement)).gameObject;
        default:
            return new GameObject(name);
        }
    }

    // A record moving every kind's value somewhere else over `duration`.
    public static TweenParameters Record(float duration)
    {
        var record = new TweenParameters();
        record.mode = KitAnimation.VALUE_MODE.Absolute;
        record.duration = duration;
        record.color = new Color(0.2f, 0.4f, 0.6f, 0.5f);
        record.vec = new Vector3(1f, 2f, 3f);
        record.vec2 = new Vector3(1f, 1f, 0f);
        record.floatVal = 0.5f;
        record.clipName = "run";
        return record;
    }

    public static void Near(Vector3 expected, Vector3 actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
        Check.Near(expected.z, actual.z, Tolerance, what + ".z");
    }

    public static void Near(Color expected, Color actual, string what)
    {
        Check.Near(expected.r, actual.r, Tolerance, what + ".r");
        Check.Near(expected.g, actual.g, Tolerance, what + ".g");
        Check.Near(expected.b, actual.b, Tolerance, what + ".b");
        Check.Near(expected.a, actual.a, Tolerance, what + ".a");
    }

    // The same rotation (q and -q are one).
    public static void Near(Quaternion expected, Quaternion actual, string what)
    {
        float sign = expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w < 0f
                     ? -1f : 1f;
        Check.Near(expected.x, sign * actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, sign * actual.y, Tolerance, what + ".y");
        Check.Near(expected.z, sign * actual.z, Tolerance, what + ".z");
        Check.Near(expected.w, sign * actual.w, Tolerance, what + ".w");
    }

    public static void Destroy(params Object[] objects)
    {
        foreach (Object o in objects)
        {
            var component = o as Component;
            Object.DestroyImmediate(component != null ? component.gameObject : o);
        }
    }
}

// The twelve value kinds on the stepped clock (0.25 s a frame): what their
// starts write and when, repetition, relative starts, the alpha kinds, the
// multiplying relative scale, spherical rotation, clip blending, the
// notification messages and screen placement.
public class TweenKindTests
{
    private const float Step = 0.25f;
    private static readonly Color Red = new Color(1f, 0f, 0f, 1f);
    private static readonly Color Blue = new Color(0f, 0f, 1f, 1f);

    [Test]
    public void TheFactoryMakesEveryKindWithItsRepeatSetting()
    {
        TweenKit.Reset();
        var restarting = new HashSet<KitAnimation.ANIM_TYPE> {
            KitAnimation.ANIM_TYPE.TweenAnimationBlend, KitAnimation.ANIM_TYPE.TweenAudioVolume,
            KitAnimation.ANIM_TYPE.TweenAudioPitch, KitAnimation.ANIM_TYPE.TweenJitterPosition,
            KitAnimation.ANIM_TYPE.TweenSmoothJitterPosition, KitAnimation.ANIM_TYPE.TweenSmoothJitterRotation,
            KitAnimation.ANIM_TYPE.TweenWobblePosition, KitAnimation.ANIM_TYPE.TweenWobbleRotation };
        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
        {
            KitAnimation made = TweenKit.Pump.CreateAnimation(kind);
            Check.True(made != null, kind + " has a class");
            Check.Equal(kind.ToString(), made.GetType().Name, "the class of " + kind);
            Check.Equal(kind, made.kind, "its stored kind");
            Check.Equal(!restarting.Contains(kind), made.reverseOnRepeat, kind + ": reverseOnRepeat");
        }
        Check.True(TweenKit.Pump.CreateAnimation((KitAnimation.ANIM_TYPE)20) == null, "nothing outside the table");
    }

    // Per kind: a StartToEnd start with or without a delay, and its subject's value.
    private struct StartCase
    {
        public string name;
        public Func<float, KitAnimation> start;
        public Func<string> read;
        public string before;
        public string first;
    }

    [Test]
    public IEnumerator StartToEndWritesTheStartAtOnceOnlyWithoutADelay()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        // The pump's loop, once started, steps its tweens a first time at
        // once: with it running beforehand, what a Start writes is its own.
        var keeper = new GameObject("keeps the loop running");
        TweenPosition.Do(keeper, KitAnimation.VALUE_MODE.Absolute, Vector3.one, KindFixtures.Linear, -1f, 0f, null,
                         null);
        foreach (float delay in new[] { 0f, 0.5f })
        {
            StaticSprite sprite = KindFixtures.Sprite("sprite", Color.white);
            var mover = new GameObject("mover");
            AudioSource source = KindFixtures.Source("source");
            source.volume = 1f;
            source.pitch = 1f;
            SpriteText text = KindFixtures.Text("text", Color.white);
            Material material = KindFixtures.Tinted("tinted").renderer.material;
            material.color = Color.white;
            var cases = new[] {
                new StartCase { name = "sprite colour", before = Color.white.ToString(), first = Red.ToString(),
                    start = d => TweenSpriteColor.Do(sprite, KitAnimation.VALUE_MODE.StartToEnd, Red, Blue,
                                                     KindFixtures.Linear, 1f, d, null, null),
                    read = () => sprite.tintColor.ToString() },
                new StartCase { name = "position", before = Vector3.zero.ToString(),
                    first = new Vector3(5f, 0f, 0f).ToString(),
                    start = d => TweenPosition.Do(mover, KitAnimation.VALUE_MODE.StartToEnd, new Vector3(5f, 0f, 0f),
                                                  new Vector3(9f, 0f, 0f), KindFixtures.Linear, 1f, d, null, null),
                    read = () => mover.transform.localPosition.ToString() },
                new StartCase { name = "rotation", before = Quaternion.identity.ToString(),
                    first = Quaternion.Euler(0f, 0f, 90f).ToString(),
                    start = d => TweenRotation.Do(mover, KitAnimation.VALUE_MODE.StartToEnd, new Vector3(0f, 0f, 90f),
                                                  new Vector3(0f, 0f, 180f), KindFixtures.Linear, 1f, d, null, null),
                    read = () => mover.transform.localRotation.ToString() },
                new StartCase { name = "volume", before = "1", first = "0.25",
                    start = d => TweenAudioVolume.Do(source, KitAnimation.VALUE_MODE.StartToEnd, 0.25f, 0.75f,
                                                     KindFixtures.Linear, 1f, d, null, null),
                    read = () => source.volume.ToString() },
                new StartCase { name = "pitch", before = "1", first = "0.5",
                    start = d => TweenAudioPitch.Do(source, KitAnimation.VALUE_MODE.StartToEnd, 0.5f, 2f,
                                                    KindFixtures.Linear, 1f, d, null, null),
                    read = () => source.pitch.ToString() },
                new StartCase { name = "text colour", before = Color.white.ToString(), first = Red.ToString(),
                    start = d => TweenTextColor.Do(text, KitAnimation.VALUE_MODE.StartToEnd, Red, Blue,
                                                   KindFixtures.Linear, 1f, d, null, null),
                    read = () => text.baseColor.ToString() },
                new StartCase { name = "material colour", before = Color.white.ToString(), first = Red.ToString(),
                    start = d => TweenMaterialColor.Do(material, KitAnimation.VALUE_MODE.StartToEnd, Red, Blue,
                                                       KindFixtures.Linear, 1f, d, null, null),
                    read = () => material.color.ToString() },
            };
            var started = new List<KitAnimation>();
            foreach (StartCase c in cases)
            {
                started.Add(c.start(delay));
                Check.Equal(delay == 0f ? c.first : c.before, c.read(), c.name + ", delay " + delay + ": inside Start");
            }
            yield return 1;
            if (delay > 0f)
                foreach (StartCase c in cases)
                    Check.Equal(c.before, c.read(), c.name + ": unchanged in the delay");
            yield return 2;
            for (int i = 0; i < cases.Length; ++i)
            {
                Check.True(started[i].elapsed > 0f, cases[i].name + ": running after the delay");
                Check.NotEqual(cases[i].before, cases[i].read(), cases[i].name + ": moved after the delay");
            }
            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(sprite, mover, source, text, material);
            KindFixtures.Destroy(GameObject.Find("tinted"));
        }
        KindFixtures.Destroy(keeper);
    }

    [Test]
    public IEnumerator AZeroDurationEndsAtTheFirstStepWithTheEnd()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var mover = new GameObject("mover");
        StaticSprite sprite = KindFixtures.Sprite("sprite", Color.white);
        int ends = 0;
        TweenPosition.Do(mover, KitAnimation.VALUE_MODE.Absolute, new Vector3(3f, 0f, 0f), KindFixtures.Linear, 0f, 0f,
                         null, a => ends++);
        TweenSpriteAlpha.Do(sprite, KitAnimation.VALUE_MODE.Absolute, new Color(0f, 0f, 0f, 0.25f),
                            KindFixtures.Linear, 0f, 0f, null, a => ends++);
        yield return 1;
        Check.Equal(2, ends, "both ended");
        Check.Equal(0, TweenKit.Pump.RunningCount, "none left running");
        KindFixtures.Near(new Vector3(3f, 0f, 0f), mover.transform.localPosition, "the end position");
        KindFixtures.Near(new Color(1f, 1f, 1f, 0.25f), sprite.tintColor, "the end alpha, r, g, b kept");
        KindFixtures.Destroy(mover, sprite);
    }

    [Test]
    public IEnumerator ANegativeDurationRunsColoursBackAndRestartsAudioUnlessTheRecordSaysOtherwise()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.3);
        foreach (bool launched in new[] { false, true })
        {
            StaticSprite sprite = KindFixtures.Sprite("sprite", new Color(0f, 0f, 0f, 1f));
            AudioSource source = KindFixtures.Source("source");
            source.volume = 0f;
            KitAnimation colour, volume;
            if (launched)
            {
                // The record's flag replaces the kinds' own.
                TweenParameters record = KindFixtures.Record(-1f);
                record.color = new Color(1f, 0f, 0f, 1f);
                record.floatVal = 1f;
                record.reverseOnRepeat = false;
                colour = TweenKit.Pump.GetAnimation(KitAnimation.ANIM_TYPE.TweenSpriteColor);
                Check.True(colour.Launch(sprite.gameObject, record), "the colour launched");
                record.reverseOnRepeat = true;
                volume = TweenKit.Pump.GetAnimation(KitAnimation.ANIM_TYPE.TweenAudioVolume);
                Check.True(volume.Launch(source.gameObject, record), "the volume launched");
            }
            else
            {
                colour = TweenSpriteColor.Do(sprite, KitAnimation.VALUE_MODE.Absolute, Red, KindFixtures.Linear, -1f,
                                             0f, null, null);
                volume = TweenAudioVolume.Do(source, KitAnimation.VALUE_MODE.Absolute, 1f, KindFixtures.Linear, -1f,
                                             0f, null, null);
            }
            yield return 5;
            // 1.5 s: a reversing tween runs back from 1.2 (0.9), a restarting
            // one began again at 1.2 (0.5).
            string what = launched ? "launched: " : "by Do: ";
            Check.Near(launched ? 0.5 : 0.9, sprite.tintColor.r, KindFixtures.Tolerance, what + "the colour");
            Check.Near(launched ? 0.9 : 0.5, source.volume, KindFixtures.Tolerance, what + "the volume");
            Check.True(colour.isRunning && volume.isRunning, what + "both run on");
            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(sprite, source);
        }
    }

    [Test]
    public IEnumerator ARelativeMoveRepeatingForeverWalksOnUnlessItRepeatsFromTheStart()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        foreach (bool fromStart in new[] { false, true })
        {
            var mover = new GameObject("walker");
            TweenParameters record = KindFixtures.Record(-1f);
            record.mode = KitAnimation.VALUE_MODE.Relative;
            record.vec = new Vector3(1f, 0f, 0f);
            record.repeatFromStart = fromStart;
            Check.True(TweenKit.Pump.GetAnimation(KitAnimation.ANIM_TYPE.TweenPosition).Launch(mover, record),
                       "launched");
            yield return 9;
            Check.Near(fromStart ? 0.25 : 2.25, mover.transform.localPosition.x, KindFixtures.Tolerance,
                       fromStart ? "the same segment again" : "two units on and a quarter");
            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(mover);
        }
    }

    [Test]
    public IEnumerator ARelativeDelayedStartRereadsTheStartButFinishesAtTheEndComputedAtStart()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var mover = new GameObject("mover");
        TweenPosition anim = TweenPosition.Do(mover, KitAnimation.VALUE_MODE.Relative, new Vector3(2f, 0f, 0f),
                                              KindFixtures.Linear, 1f, 0.5f, null, null);
        mover.transform.localPosition = new Vector3(10f, 0f, 0f);
        yield return 3;
        float x = mover.transform.localPosition.x;
        Check.True(x > 10f && x < 12f, "steps run from where the delay left it: " + x);
        KindFixtures.Near(new Vector3(2f, 0f, 0f), anim.endValue, "the end computed at Start");
        yield return 4;
        Check.False(anim.isRunning, "ended");
        KindFixtures.Near(new Vector3(2f, 0f, 0f), mover.transform.localPosition, "Finish writes that end");
        KindFixtures.Destroy(mover);
    }

    [Test]
    public IEnumerator RelativeAlphaTweensChangeOnlyAlphaAlsoAtTheEnd()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var start = new Color(0.2f, 0.4f, 0.6f, 1f);
        // The record's white default as the change, alpha lowered.
        var change = new Color(1f, 1f, 1f, -0.5f);
        StaticSprite sprite = KindFixtures.Sprite("sprite", start);
        SpriteText text = KindFixtures.Text("text", start);
        var read = new Func<Color>[] { () => sprite.tintColor, () => text.baseColor };
        TweenSpriteAlpha.Do(sprite, KitAnimation.VALUE_MODE.Relative, change, KindFixtures.Linear, 1f, 0f, null, null);
        TweenTextAlpha.Do(text, KitAnimation.VALUE_MODE.Relative, change, KindFixtures.Linear, 1f, 0f, null, null);
        yield return 2;
        foreach (Func<Color> colour in read)
            KindFixtures.Near(new Color(0.2f, 0.4f, 0.6f, 0.75f), colour(), "half-way");
        yield return 3;
        foreach (Func<Color> colour in read)
            KindFixtures.Near(new Color(0.2f, 0.4f, 0.6f, 0.5f), colour(), "at the end");
        KindFixtures.Destroy(sprite, text);
    }

    [Test]
    public IEnumerator ARelativeScaleMultipliesOnceAndRepeatsItsDifference()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var grower = new GameObject("grower");
        grower.transform.localScale = new Vector3(2f, 2f, 2f);
        var factor = new Vector3(0.5f, 1f, 3f);
        TweenScale once = TweenScale.Do(grower, KitAnimation.VALUE_MODE.Relative, factor, KindFixtures.Linear, 1f, 0f,
                                        null, null);
        yield return 5;
        Check.False(once.isRunning, "ended");
        KindFixtures.Near(new Vector3(1f, 2f, 6f), grower.transform.localScale, "multiplied");

        grower.transform.localScale = new Vector3(2f, 2f, 2f);
        TweenScale restarted = TweenScale.Do(grower, KitAnimation.VALUE_MODE.Relative, factor, KindFixtures.Linear, 1f,
                                             0f, null, null);
        yield return 2;
        KindFixtures.Near(new Vector3(1.5f, 2f, 4f), grower.transform.localScale, "half-way");
        restarted.Restart();
        yield return 5;
        KindFixtures.Near(new Vector3(0.5f, 2f, 8f), grower.transform.localScale,
                          "a restart adds the difference to where it stood");

        grower.transform.localScale = new Vector3(2f, 2f, 2f);
        TweenScale repeating = TweenScale.Do(grower, KitAnimation.VALUE_MODE.Relative, factor, KindFixtures.Linear,
                                             -1f, 0f, null, null);
        repeating.reverseOnRepeat = false;
        yield return 6;
        KindFixtures.Near(new Vector3(0.5f, 2f, 8f), grower.transform.localScale, "half-way through the second pass");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(grower);
    }

    [Test]
    public IEnumerator AMoveEasesEachAxisAndItsTurningFrameTakesTheNearerEnd()
    {
        // Past the end CircIn has no value, below 0 CircOut has none: the
        // turning frame writes the nearer end on every axis, never NaN.
        TweenKit.Reset();
        TestCalls.SetClockStep(0.75f);
        var from = new Vector3(0f, 1f, -2f);
        var to = new Vector3(2f, -1f, 4f);
        var table = new[] {
            new { curve = KitAnimation.EASE_CURVE.CircIn, frames = 2, firstT = 0.75f, end = to },
            new { curve = KitAnimation.EASE_CURVE.CircOut, frames = 5, firstT = 0.75f, end = from },
        };
        foreach (var row in table)
        {
            var mover = new GameObject("turning " + row.curve);
            KitAnimation.EasingFunction curve = KitAnimation.GetEasingFunction(row.curve);
            TweenPosition anim = TweenPosition.Do(mover, KitAnimation.VALUE_MODE.StartToEnd, from, to, curve, -1f, 0f,
                                                  null, null);
            for (int frame = 1; frame <= row.frames; ++frame)
            {
                yield return 1;
                Vector3 at = mover.transform.localPosition;
                Check.False(float.IsNaN(at.x) || float.IsNaN(at.y) || float.IsNaN(at.z),
                            row.curve + ": a value in frame " + frame);
                if (frame == 1)
                    KindFixtures.Near(new Vector3(curve(row.firstT, from.x, to.x - from.x, 1f),
                                                  curve(row.firstT, from.y, to.y - from.y, 1f),
                                                  curve(row.firstT, from.z, to.z - from.z, 1f)),
                                      at, row.curve + ": each axis on the curve");
            }
            Check.True(anim.elapsed > anim.period || anim.elapsed < 0f, row.curve + ": the last frame turned");
            KindFixtures.Near(row.end, mover.transform.localPosition, row.curve + ": the nearer end");
            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(mover);
        }
    }

    [Test]
    public IEnumerator ARotationTurnsSphericallyWithTheEasedFraction()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.05);
        var turner = new GameObject("turner");
        KitAnimation.EasingFunction backOut = KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.BackOut);
        TweenRotation anim = TweenRotation.Do(turner, KitAnimation.VALUE_MODE.Absolute, new Vector3(0f, 0f, 120f),
                                              backOut, 1f, 0f, null, null);
        Quaternion from = Quaternion.identity, to = Quaternion.Euler(0f, 0f, 120f);
        float largest = 0f;
        while (anim.isRunning)
        {
            yield return 1;
            if (!anim.isRunning)
                break;
            float t = backOut(anim.elapsed, 0f, 1f, 1f);
            largest = Math.Max(largest, t);
            KindFixtures.Near(Quaternion.Slerp(from, to, t), turner.transform.localRotation, "at " + anim.elapsed);
        }
        Check.True(largest > 1.05f, "the fraction overshot 1: " + largest);
        KindFixtures.Near(to, turner.transform.localRotation, "the end");
        KindFixtures.Destroy(turner);
    }

    [Test]
    public IEnumerator RotationReadsEulerAnglesToStartButTheRotationLater()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var turner = new GameObject("turner");
        // A quarter turn about z with a negative w: through its Euler angles
        // it comes back with a positive one.
        var negative = new Quaternion(0f, 0f, -0.70710677f, -0.70710677f);
        turner.transform.localRotation = negative;
        Quaternion stored = turner.transform.localRotation;
        Check.True(stored.w < 0f, "kept as set");
        TweenRotation anim = TweenRotation.Do(turner, KitAnimation.VALUE_MODE.Relative, new Vector3(0f, 0f, 10f),
                                              KindFixtures.Linear, 1f, 0.5f, null, null);
        Check.True(anim.startValue.w > 0f, "the short Start: through Euler angles");
        KindFixtures.Near(Quaternion.Euler(turner.transform.localEulerAngles), anim.startValue, "those angles");
        yield return 3;
        Check.Equal(stored, anim.startValue, "after the delay: the rotation as stored");
        anim.Paused = true;
        turner.transform.localRotation = negative;
        anim.Restart();
        Check.Equal(stored, anim.startValue, "Restart: the rotation as stored");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(turner);
    }

    // A relative destination adds to the start's Euler angles, whether the
    // rotation is started in code or launched from a transition element.
    [Test]
    public void ARelativeRotationEndsAtTheStartAnglesPlusTheDestination()
    {
        TweenKit.Reset();
        var turner = new GameObject("turner");
        Quaternion expected = Quaternion.Euler(0f, 0f, 75f);
        turner.transform.localEulerAngles = new Vector3(0f, 0f, 30f);
        TweenRotation started = TweenRotation.Do(turner, KitAnimation.VALUE_MODE.Relative, new Vector3(0f, 0f, 45f),
                                                 KindFixtures.Linear, 1f, 0f, null, null);
        KindFixtures.Near(expected, started.endValue, "Do: the end");
        started.Finish();
        KindFixtures.Near(expected, turner.transform.localRotation, "Do: finished there");

        turner.transform.localEulerAngles = new Vector3(0f, 0f, 30f);
        TweenParameters record = KindFixtures.Record(1f);
        record.mode = KitAnimation.VALUE_MODE.Relative;
        record.vec = new Vector3(0f, 0f, 45f);
        var launched = (TweenRotation)TweenKit.Pump.CreateAnimation(KitAnimation.ANIM_TYPE.TweenRotation);
        Check.True(launched.Launch(turner, record), "launched");
        KindFixtures.Near(expected, launched.endValue, "Launch: the end");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(turner);
    }

    [Test]
    public IEnumerator RestartNeitherRetimesNorRegistersTwice()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var mover = new GameObject("mover");
        int begun = 0;
        TweenPosition anim = TweenPosition.Do(mover, KitAnimation.VALUE_MODE.Absolute, new Vector3(4f, 0f, 0f),
                                              KindFixtures.Linear, 1f, 0f, a => begun++, null);
        Check.Equal(1, begun, "onBegun at a zero delay");
        yield return 2;
        anim.Paused = true;
        anim.duration = 3f;
        anim.Restart();
        Check.Equal(1, begun, "no onBegun from Restart");
        Check.True(anim.isPaused, "still paused");
        Check.Equal(1f, anim.period, "the period kept");
        Check.Equal(0f, anim.elapsed, "from the beginning");
        Check.Equal(1, TweenKit.Pump.RunningCount, "registered once");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(mover);
    }

    // Restart arms the delay again: the subject holds still for the whole
    // delay, onBegun comes when it runs out, and the pass starts over from 0.
    // The delay (0.6 s) ends inside the third 0.25 s frame, 0.15 s before its end.
    [Test]
    public IEnumerator RestartWaitsTheDelayAgain()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var mover = new GameObject("mover");
        int begun = 0;
        TweenPosition anim = TweenPosition.Do(mover, KitAnimation.VALUE_MODE.Absolute, new Vector3(4f, 0f, 0f),
                                              KindFixtures.Linear, 1f, 0.6f, a => begun++, null);
        Check.Equal(0, begun, "no onBegun while the delay runs");
        for (int frame = 0; frame < 8 && anim.elapsed < 0.5f; ++frame)
            yield return 1;
        Check.Equal(1, begun, "onBegun once the first delay ran out");
        float moved = mover.transform.localPosition.x;
        Check.True(moved > 1.5f && anim.isRunning, "under way: " + moved);

        anim.Restart();
        Check.Equal(0.6f, anim.delayLeft, "the delay armed again");
        for (int frame = 0; frame < 2; ++frame)
        {
            yield return 1;
            Check.Equal(moved, mover.transform.localPosition.x, "still through the delay, frame " + frame);
            Check.Equal(1, begun, "no onBegun while the delay runs again");
        }
        yield return 1;
        Check.Equal(2, begun, "onBegun when the delay ran out again");
        Check.Near(0.15, anim.elapsed, 1e-3, "the pass from its start");
        KindFixtures.Near(new Vector3(4f * anim.elapsed, 0f, 0f), mover.transform.localPosition, "moving again");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(mover);
    }

    [Test]
    public IEnumerator BlendingPlaysOrBlendsAndLastsWhileTheClipPlays()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        foreach (bool plays in new[] { true, false })
        {
            var animated = (GameObject)Object.Instantiate(GameObject.Find("Animated"));
            animated.animation.Play("idle");
            int ends = 0;
            TweenAnimationBlend anim = TweenAnimationBlend.Do(animated, "run", plays ? 0f : 0.5f, plays ? 0f : 0.25f,
                                                              0f, null, a => ends++);
            yield return 1;
            string what = plays ? "weight 0, duration 0: " : "weight 0.5 over 0.25 s: ";
            Check.True(anim.blendStarted && animated.animation.IsPlaying("run"), what + "the clip runs");
            Check.Equal(!plays, animated.animation.IsPlaying("idle"), what + "the other clip still playing");
            yield return 2;
            Check.True(anim.isRunning && ends == 0, what + "runs while the clip plays");
            yield return 6;
            Check.False(animated.animation.IsPlaying("run"), what + "the clip is over");
            Check.Equal(1, ends, what + "ended once, after the clip");
            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(animated);
        }
        var still = new GameObject("no animation");
        int before = TweenKit.Pump.RunningCount;
        new TweenAnimationBlend().Start(still, "run", 0f, 0f, 0f, null, null);
        Check.Equal(before, TweenKit.Pump.RunningCount, "without an Animation nothing is registered");
        KindFixtures.Destroy(still);
    }

    [Test]
    public IEnumerator TransformTweensTellTheirSubjectAfterEveryStepAndAtTheEnd()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        var subject = new GameObject("told");
        var child = new GameObject("child");
        child.transform.parent = subject.transform;
        var notices = (TweenNotices)child.AddComponent(typeof(TweenNotices));
        notices.watched = subject.transform;
        TweenPosition move = TweenPosition.Do(subject, KitAnimation.VALUE_MODE.Absolute, new Vector3(4f, 0f, 0f),
                                              KindFixtures.Linear, 1f, 0f, null, null);
        TweenScale grow = TweenScale.Do(subject, KitAnimation.VALUE_MODE.Absolute, new Vector3(3f, 3f, 3f),
                                        KindFixtures.Linear, 1f, 0f, null, null);
        TweenRotation turn = TweenRotation.Do(subject, KitAnimation.VALUE_MODE.Absolute, new Vector3(0f, 90f, 0f),
                                              KindFixtures.Linear, 1f, 0f, null, null);
        var seen = new List<string>();
        for (int frame = 0; frame < 3; ++frame)
        {
            yield return 1;
            seen.Add(notices.moved.Count + " " + notices.scaled.Count + " " + notices.turned.Count);
        }
        int m = notices.moved.Count, s = notices.scaled.Count, t = notices.turned.Count;
        Check.Equal((m - 2) + " " + (s - 2) + " " + (t - 2) + ", " + (m - 1) + " " + (s - 1) + " " + (t - 1) + ", " +
                    m + " " + s + " " + t, string.Join(", ", seen.ToArray()), "one message of each a step");
        KindFixtures.Near(move.currentValue, notices.moved[notices.moved.Count - 1], "sent after the write");
        yield return 3;
        Check.False(move.isRunning || grow.isRunning || turn.isRunning, "all ended");
        KindFixtures.Near(new Vector3(4f, 0f, 0f), notices.moved[notices.moved.Count - 1], "the end told");
        KindFixtures.Near(new Vector3(3f, 3f, 3f), notices.scaled[notices.scaled.Count - 1], "the end scale told");
        KindFixtures.Near(Quaternion.Euler(0f, 90f, 0f), notices.turned[notices.turned.Count - 1], "the end turn told");
        KindFixtures.Destroy(subject);
    }

    [Test]
    public IEnumerator AScreenPlacementTweenPlacesThroughThePlacementAndRereadsTheCameraAtTheEnd()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(Step);
        Camera camera = KindFixtures.MainCamera();
        float w = camera.pixelWidth, h = camera.pixelHeight;
        var placement = (ScreenPlacement)new GameObject("placed").AddComponent(typeof(ScreenPlacement));
        placement.anchor.horizontalMode = ScreenPlacement.HORIZONTAL_ANCHOR.RIGHT_EDGE;
        placement.anchor.verticalMode = ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE;
        placement.screenOffset = new Vector3(-10f, -20f, 5f);
        var notices = (TweenNotices)placement.gameObject.AddComponent(typeof(TweenNotices));
        notices.watched = placement.transform;
        yield return 1;
        TweenScreenPlacement anim = TweenScreenPlacement.Do(placement.gameObject, KitAnimation.VALUE_MODE.Absolute,
                                                            new Vector3(-50f, -20f, 5f), KindFixtures.Linear, 1f, 0f,
                                                            null, null);
        yield return 2;
        KindFixtures.Near(camera.ScreenToWorldPoint(new Vector3(w - 30f, h - 20f, 5f)), placement.transform.position,
                          "half-way, placed");
        Check.True(notices.moved.Count >= 2, "told each step");
        CameraTestCalls.SetViewport(camera, 0f, 0f, 0.5f, 0.5f);
        yield return 3;
        Check.False(anim.isRunning, "ended");
        KindFixtures.Near(camera.ScreenToWorldPoint(new Vector3(w / 2f - 50f, h / 2f - 20f, 5f)),
                          placement.transform.position, "the end placed by the camera's new size");
        KindFixtures.Near(placement.transform.position, notices.moved[notices.moved.Count - 1], "the end told");
        KindFixtures.Destroy(placement, camera);
    }
}

// Launches that are refused, the screen placement's error, and subjects
// destroyed under running tweens of every kind.
public class TweenKindFailureTests
{
    private static readonly KitAnimation.ANIM_TYPE[] OnTheObjectItself = {
        KitAnimation.ANIM_TYPE.TweenPosition, KitAnimation.ANIM_TYPE.TweenScale, KitAnimation.ANIM_TYPE.TweenRotation,
        KitAnimation.ANIM_TYPE.TweenKickPosition, KitAnimation.ANIM_TYPE.TweenKickScale,
        KitAnimation.ANIM_TYPE.TweenKickRotation, KitAnimation.ANIM_TYPE.TweenJitterPosition,
        KitAnimation.ANIM_TYPE.TweenSmoothJitterPosition, KitAnimation.ANIM_TYPE.TweenSmoothJitterRotation,
        KitAnimation.ANIM_TYPE.TweenWobblePosition, KitAnimation.ANIM_TYPE.TweenWobbleRotation };

    private static string NoPlacement(string name)
    {
        return SpriteUIConstants.TweenNoPlacementErrorStart + name + SpriteUIConstants.TweenNoPlacementErrorEnd;
    }

    [Test]
    public void LaunchRefusesANullTargetAndOneWithoutWhatTheKindNeeds()
    {
        TweenKit.Reset();
        var bare = new GameObject("bare");
        ExpectLog.Entry(LogSeverity.Error, NoPlacement("bare"));
        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
        {
            KitAnimation anim = TweenKit.Pump.CreateAnimation(kind);
            TweenParameters record = KindFixtures.Record(1f);
            Check.False(anim.Launch(null, record), kind + ": a null target");
            bool itself = Array.IndexOf(OnTheObjectItself, kind) >= 0;
            Check.Equal(itself, anim.Launch(bare, record), kind + ": a bare object");
            Check.Equal(itself, anim.isRunning, kind + ": runs only when launched");
        }
        Check.Equal(OnTheObjectItself.Length, TweenKit.Pump.RunningCount, "nothing else started");
        TweenKit.Pump.StopAll();
        KindFixtures.Destroy(bare);
    }

    [Test]
    public void TheScreenPlacementStartsLogAndDoNothingWithoutAPlacement()
    {
        TweenKit.Reset();
        var bare = new GameObject("unplaced");
        var anim = new TweenScreenPlacement();
        ExpectLog.Entry(LogSeverity.Error, NoPlacement("unplaced"));
        ExpectLog.Entry(LogSeverity.Error, NoPlacement("unplaced"));
        anim.Start(bare, KitAnimation.VALUE_MODE.Absolute, Vector3.zero, Vector3.one, KindFixtures.Linear, 1f, 0f, null,
                   null);
        anim.Start(bare, KitAnimation.VALUE_MODE.Absolute, Vector3.one, KindFixtures.Linear, 1f, 0f, null, null);
        anim.Start(null, KitAnimation.VALUE_MODE.Absolute, Vector3.one, KindFixtures.Linear, 1f, 0f, null, null);
        Check.Equal(0, TweenKit.Pump.RunningCount, "nothing started");
        KindFixtures.Destroy(bare);
    }

    [Test]
    public IEnumerator DestroyingTheSubjectEndsATweenOfEveryKindOnce()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.1);
        KindFixtures.MainCamera();
        var ends = new Dictionary<KitAnimation.ANIM_TYPE, int>();
        var subjects = new List<GameObject>();
        Material material = null;
        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
        {
            GameObject subject = KindFixtures.SubjectFor(kind, "doomed");
            subjects.Add(subject);
            ends[kind] = 0;
            KitAnimation anim = TweenKit.Pump.GetAnimation(kind);
            TweenParameters record = KindFixtures.Record(5f);
            Check.True(anim.Launch(subject, record), kind + " launched");
            KitAnimation.ANIM_TYPE counted = kind;
            anim.onFinished = a => ends[counted]++;
            if (anim.GetTarget() is Material)
                material = (Material)anim.GetTarget();
        }
        yield return 2;
        foreach (GameObject subject in subjects)
            Object.Destroy(subject);
        // A renderer's own material outlives its object: it goes by itself.
        Object.Destroy(material);
        yield return 3;
        foreach (KitAnimation.ANIM_TYPE kind in Enum.GetValues(typeof(KitAnimation.ANIM_TYPE)))
            Check.Equal(1, ends[kind], kind + ": ended once");
        Check.Equal(0, TweenKit.Pump.RunningCount, "none left running");
        Object.Destroy(GameObject.Find("tween camera"));
    }
}

// Transitions launching the real kinds.
public class TweenKindTransitionTests
{
    [Test]
    public IEnumerator APositionAndAColourOnThreeSpritesLaunchFourTweensAndHaltKeepsRelativeMovesWhole()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        foreach (KitAnimation.VALUE_MODE mode in new[] { KitAnimation.VALUE_MODE.Relative,
                                                         KitAnimation.VALUE_MODE.Absolute })
        {
            StaticSprite primary = KindFixtures.Sprite("primary", Color.white);
            StaticSprite extraA = KindFixtures.Sprite("extra a", Color.white);
            StaticSprite extraB = KindFixtures.Sprite("extra b", Color.white);
            var transition = new KitTransition("slide and tint");
            TweenParameters move = transition.AddElement(KitAnimation.ANIM_TYPE.TweenPosition);
            move.mode = mode;
            move.vec = new Vector3(4f, 0f, 0f);
            move.duration = 1f;
            TweenParameters tint = transition.AddElement(KitAnimation.ANIM_TYPE.TweenSpriteColor);
            tint.color = new Color(0f, 0f, 0f, 1f);
            tint.duration = 1f;
            transition.primarySubject = primary.gameObject;
            transition.AddSubject(extraA.gameObject);
            transition.AddSubject(extraB.gameObject);
            int ended = 0;
            transition.AddEndDelegate(t => ended++);
            transition.Start();
            Check.Equal(4, transition.runningNodes.Count, mode + ": four tweens");
            Check.Equal(4, TweenKit.Pump.RunningCount, mode + ": all in the pump");
            yield return 2;
            foreach (StaticSprite sprite in new[] { primary, extraA, extraB })
                Check.Near(0.5, sprite.tintColor.r, KindFixtures.Tolerance, mode + ": " + sprite.name + " half tinted");
            Check.Equal(Vector3.zero, extraA.transform.localPosition, mode + ": the extra sprites do not move");
            Check.Near(2.0, primary.transform.localPosition.x, KindFixtures.Tolerance, mode + ": half-way");
            transition.Halt();
            Check.Equal(1, ended, mode + ": the transition ended once");
            Check.Equal(0, TweenKit.Pump.RunningCount, mode + ": nothing runs");
            Check.Near(mode == KitAnimation.VALUE_MODE.Relative ? 4.0 : 2.0, primary.transform.localPosition.x,
                       KindFixtures.Tolerance, mode + ": where Halt leaves the move");
            Check.Near(0.5, primary.tintColor.r, KindFixtures.Tolerance, mode + ": the absolute tint stays half-way");
            KindFixtures.Destroy(primary, extraA, extraB);
        }
    }
}
