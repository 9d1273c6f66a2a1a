using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;

// Every colour kind offers the same members and they behave alike: both Do
// overloads, both Start overloads on a pooled tween, Launch from a record,
// Restart and GetTarget; the alpha kinds move only alpha throughout.
public class ColorTweenMemberTests
{
    private static readonly Color From = new Color(1f, 0f, 0f, 1f);
    private static readonly Color To = new Color(0f, 0f, 1f, 0.5f);
    private static readonly Color Change = new Color(0.25f, 0f, 0f, 0.25f);
    private const int FramesToEnd = 6;

    // One kind's members, reached through its own class.
    private class ColourKind
    {
        public KitAnimation.ANIM_TYPE kind;
        public bool alphaOnly;
        public Func<string, GameObject> make;
        public Func<GameObject, object> subject;
        public Func<GameObject, Color> read;
        public Func<GameObject, KitAnimation.VALUE_MODE, Color, Color, KitAnimation> doFull;
        public Func<GameObject, KitAnimation.VALUE_MODE, Color, KitAnimation> doShort;
        public Action<KitAnimation, GameObject, Color, Color> startFull;
        public Action<KitAnimation, GameObject, Color> startShort;
        public Action<KitAnimation> restart;
    }

    private static KitAnimation.EasingFunction Linear
    {
        get { return KindFixtures.Linear; }
    }

    private static SpriteRoot Sprite(GameObject o)
    {
        return (SpriteRoot)o.GetComponent(typeof(SpriteRoot));
    }

    private static SpriteText Text(GameObject o)
    {
        return (SpriteText)o.GetComponent(typeof(SpriteText));
    }

    private static Material Tint(GameObject o)
    {
        return o.renderer.material;
    }

    private static ColourKind[] Kinds()
    {
        const KitAnimation.VALUE_MODE Absolute = KitAnimation.VALUE_MODE.Absolute;
        Func<string, GameObject> sprite = n => KindFixtures.Sprite(n, Color.white).gameObject;
        Func<string, GameObject> text = n => KindFixtures.Text(n, Color.white).gameObject;
        return new[] {
            new ColourKind { kind = KitAnimation.ANIM_TYPE.TweenSpriteColor, make = sprite, subject = Sprite,
                read = o => Sprite(o).tintColor,
                doFull = (o, m, a, b) => TweenSpriteColor.Do(Sprite(o), m, a, b, Linear, 1f, 0f, null, null),
                doShort = (o, m, b) => TweenSpriteColor.Do(Sprite(o), m, b, Linear, 1f, 0f, null, null),
                startFull = (t, o, a, b) =>
                    ((TweenSpriteColor)t).Start(Sprite(o), Absolute, a, b, Linear, 1f, 0f, null, null),
                startShort = (t, o, b) => ((TweenSpriteColor)t).Start(Sprite(o), Absolute, b, Linear, 1f, 0f, null, null),
                restart = t => ((TweenSpriteColor)t).Restart() },
            new ColourKind { kind = KitAnimation.ANIM_TYPE.TweenSpriteAlpha, alphaOnly = true, make = sprite,
                subject = Sprite, read = o => Sprite(o).tintColor,
                doFull = (o, m, a, b) => TweenSpriteAlpha.Do(Sprite(o), m, a, b, Linear, 1f, 0f, null, null),
                doShort = (o, m, b) => TweenSpriteAlpha.Do(Sprite(o), m, b, Linear, 1f, 0f, null, null),
                startFull = (t, o, a, b) =>
                    ((TweenSpriteAlpha)t).Start(Sprite(o), Absolute, a, b, Linear, 1f, 0f, null, null),
                startShort = (t, o, b) => ((TweenSpriteAlpha)t).Start(Sprite(o), Absolute, b, Linear, 1f, 0f, null, null),
                restart = t => ((TweenSpriteAlpha)t).Restart() },
            new ColourKind { kind = KitAnimation.ANIM_TYPE.TweenMaterialColor, make = KindFixtures.Tinted,
                subject = Tint, read = o => Tint(o).color,
                doFull = (o, m, a, b) => TweenMaterialColor.Do(Tint(o), m, a, b, Linear, 1f, 0f, null, null),
                doShort = (o, m, b) => TweenMaterialColor.Do(Tint(o), m, b, Linear, 1f, 0f, null, null),
                startFull = (t, o, a, b) =>
                    ((TweenMaterialColor)t).Start(Tint(o), Absolute, a, b, Linear, 1f, 0f, null, null),
                startShort = (t, o, b) => ((TweenMaterialColor)t).Start(Tint(o), Absolute, b, Linear, 1f, 0f, null, null),
                restart = t => ((TweenMaterialColor)t).Restart() },
            new ColourKind { kind = KitAnimation.ANIM_TYPE.TweenTextColor, make = text, subject = Text,
                read = o => Text(o).baseColor,
                doFull = (o, m, a, b) => TweenTextColor.Do(Text(o), m, a, b, Linear, 1f, 0f, null, null),
                doShort = (o, m, b) => TweenTextColor.Do(Text(o), m, b, Linear, 1f, 0f, null, null),
                startFull = (t, o, a, b) => ((TweenTextColor)t).Start(Text(o), Absolute, a, b, Linear, 1f, 0f, null, null),
                startShort = (t, o, b) => ((TweenTextColor)t).Start(Text(o), Absolute, b, Linear, 1f, 0f, null, null),
                restart = t => ((TweenTextColor)t).Restart() },
            new ColourKind { kind = KitAnimation.ANIM_TYPE.TweenTextAlpha, alphaOnly = true, make = text,
                subject = Text, read = o => Text(o).baseColor,
                doFull = (o, m, a, b) => TweenTextAlpha.Do(Text(o), m, a, b, Linear, 1f, 0f, null, null),
                doShort = (o, m, b) => TweenTextAlpha.Do(Text(o), m, b, Linear, 1f, 0f, null, null),
                startFull = (t, o, a, b) => ((TweenTextAlpha)t).Start(Text(o), Absolute, a, b, Linear, 1f, 0f, null, null),
                startShort = (t, o, b) => ((TweenTextAlpha)t).Start(Text(o), Absolute, b, Linear, 1f, 0f, null, null),
                restart = t => ((TweenTextAlpha)t).Restart() },
        };
    }

    // Where a tween from `start` towards `end` leaves the subject: the end,
    // or for an alpha kind the start's r, g, b with the end's alpha.
    private static Color Landing(ColourKind k, Color start, Color end)
    {
        return k.alphaOnly ? new Color(start.r, start.g, start.b, end.a) : end;
    }

    private static Color Plus(Color a, Color b)
    {
        return new Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
    }

    [Test]
    public IEnumerator EveryColourKindRunsThroughDoStartLaunchRestartAndGetTarget()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        foreach (ColourKind k in Kinds())
        {
            string name = k.kind.ToString();
            GameObject owner = k.make(name);

            // Do, full overload: from the given start to an absolute end.
            KitAnimation anim = k.doFull(owner, KitAnimation.VALUE_MODE.Absolute, From, To);
            Check.Equal(k.kind, anim.kind, name + ": Do hands out its own kind");
            Check.True(ReferenceEquals(k.subject(owner), anim.GetTarget()), name + ": GetTarget is the subject");
            yield return FramesToEnd;
            Check.False(anim.isRunning, name + ": the full Do ended");
            Color afterFull = Landing(k, From, To);
            KindFixtures.Near(afterFull, k.read(owner), name + ": the full Do's end");

            // Do, short overload: a relative change from the value now.
            KitAnimation relative = k.doShort(owner, KitAnimation.VALUE_MODE.Relative, Change);
            yield return FramesToEnd;
            Color afterShort = Landing(k, afterFull, Plus(afterFull, Change));
            KindFixtures.Near(afterShort, k.read(owner), name + ": the short Do's end");

            // Restart: the same change again, from where it stands now.
            k.restart(relative);
            Check.True(relative.isRunning, name + ": running again after Restart");
            yield return FramesToEnd;
            KindFixtures.Near(Landing(k, afterShort, Plus(afterShort, Change)), k.read(owner),
                              name + ": the restarted change's end");

            // Start, both overloads, on a tween from the pool.
            KitAnimation pooled = TweenKit.Pump.GetAnimation(k.kind);
            k.startFull(pooled, owner, To, From);
            yield return FramesToEnd;
            KindFixtures.Near(Landing(k, To, From), k.read(owner), name + ": the full Start's end");
            pooled = TweenKit.Pump.GetAnimation(k.kind);
            Color before = k.read(owner);
            k.startShort(pooled, owner, To);
            Check.True(ReferenceEquals(k.subject(owner), pooled.GetTarget()), name + ": Start takes the subject");
            yield return FramesToEnd;
            KindFixtures.Near(Landing(k, before, To), k.read(owner), name + ": the short Start's end");

            // Launch: the record's two colours in StartToEnd mode, the start
            // written at once; an object without the subject is refused.
            TweenParameters record = KindFixtures.Record(1f);
            record.mode = KitAnimation.VALUE_MODE.StartToEnd;
            record.color = From;
            record.color2 = To;
            KitAnimation launched = TweenKit.Pump.GetAnimation(k.kind);
            Check.True(launched.Launch(owner, record), name + ": launched");
            KindFixtures.Near(From, k.read(owner), name + ": the record's start written at once");
            yield return FramesToEnd;
            KindFixtures.Near(Landing(k, From, To), k.read(owner), name + ": the launched end");
            var bare = new GameObject(name + " without a subject");
            Check.False(TweenKit.Pump.GetAnimation(k.kind).Launch(bare, record), name + ": no subject, no launch");

            // A tween that never had a subject restarts nothing.
            KitAnimation fresh = TweenKit.Pump.CreateAnimation(k.kind);
            k.restart(fresh);
            Check.False(fresh.isRunning, name + ": Restart without a subject");

            TweenKit.Pump.StopAll();
            KindFixtures.Destroy(owner, bare);
        }
    }
}
