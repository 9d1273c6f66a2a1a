using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Sets its meter to a new value every frame, as a loading screen does, and
// counts the bytes this thread allocates inside the setter. The heap's total
// misses small garbage that stays in the nursery; this count does not.
public class MeterFeeder : MonoBehaviour
{
    public static long bytesInSetter;
    private static Func<long> allocated;
    public UIProgressMeter meter;
    private int frame;

    public static bool CanCount()
    {
        var method = typeof(GC).GetMethod("GetAllocatedBytesForCurrentThread", Type.EmptyTypes);
        if (method != null)
            allocated = (Func<long>)Delegate.CreateDelegate(typeof(Func<long>), method);
        return allocated != null;
    }

    public void Update()
    {
        frame = (frame + 1) % 101;
        float next = frame / 100f;
        long before = allocated();
        meter.Value = next;
        bytesInSetter += allocated() - before;
    }
}

internal static class MeterFixtures
{
    public const float W = 4f;
    public const float H = 2f;
    private const float FW = AnimFixtures.FrameWidth;

    // A meter of W x H whose filled look is UV strip 0 and remainder look
    // strip 10; `setup` runs before it wakes; started unless told not to.
    public static UIProgressMeter Meter(string name, Action<UIProgressMeter> setup = null, bool start = true)
    {
        var owner = new GameObject(name);
        owner.active = false;
        var meter = (UIProgressMeter)owner.AddComponent(typeof(UIProgressMeter));
        meter.stateFrames = new[] { AnimFixtures.State("filled", 1, 0f), AnimFixtures.State("rest", 1, 0f, first: 10) };
        meter.width = W;
        meter.height = H;
        if (setup != null)
            setup(meter);
        owner.active = true;
        if (start)
            meter.Start();
        return meter;
    }

    // Both quads span the bar's height; the meter keeps [left, split], the
    // remainder [split, right], and both frames are cut at the same fraction.
    public static void SplitAt(UIProgressMeter meter, float fraction, string what, float w = W)
    {
        float left = -w / 2, split = left + fraction * w;
        Vector3[] filled = meter.GetQuadVertices();
        Vector3[] rest = meter.remainderSprite.GetQuadVertices();
        float[] xs = { left, left, split, split };
        float[] restXs = { split, split, -left, -left };
        float[] ys = { H / 2, -H / 2, -H / 2, H / 2 };
        for (int k = 0; k < 4; ++k)
        {
            SpriteFixtures.Near(new Vector3(xs[k], ys[k], 0), filled[k], what + ": filled corner " + k);
            SpriteFixtures.Near(new Vector3(restXs[k], ys[k], 0), rest[k], what + ": remainder corner " + k);
        }
        Vector2[] uv = SpriteFixtures.UVs(meter);
        Vector2[] restUv = SpriteFixtures.UVs(meter.remainderSprite);
        Check.Near(0, uv[1].x, 1e-5, what + ": filled UV left");
        Check.Near(fraction * FW, uv[2].x, 1e-5, what + ": filled UV right");
        Check.Near((10 + fraction) * FW, restUv[1].x, 1e-5, what + ": remainder UV left");
        Check.Near(11 * FW, restUv[2].x, 1e-5, what + ": remainder UV right");
    }

    public static float KeptLeft(SpriteRoot s)
    {
        return s.trimTopLeft.x;
    }

    public static float KeptRight(SpriteRoot s)
    {
        return s.trimBottomRight.x;
    }
}

// The progress meter: the bar split between the meter and its remainder,
// what reaches the remainder, layers, batching, and no garbage per value.
public class ProgressMeterTests
{
    [Test]
    public void TheValueSplitsOneRectangleBetweenMeterAndRemainder()
    {
        UIProgressMeter meter = MeterFixtures.Meter("bar");
        AtlasSprite rest = meter.remainderSprite;
        Check.True(rest != null, "a remainder made at start");
        Check.Equal("bar" + SpriteUIConstants.MeterRemainderSuffix, rest.name, "its name");
        Check.True(rest.transform.parent == meter.transform, "a child of the meter");
        SpriteFixtures.Near(Vector3.zero, rest.transform.localPosition, "placed on the meter");
        MeterFixtures.SplitAt(meter, 0f, "the default value");

        // set, then the value it keeps and the split shown
        var table = new[] {
            new[] { 0.25f, 0.25f }, new[] { -1f, 0f }, new[] { 2f, 1f }, new[] { float.NaN, 0f },
            new[] { 0.6f, 0.6f }, new[] { float.PositiveInfinity, 1f }, new[] { 1f, 1f }, new[] { 0f, 0f },
        };
        foreach (float[] row in table)
        {
            string what = "Value = " + row[0];
            meter.Value = row[0];
            Check.Equal(row[1], meter.Value, what + ": kept");
            MeterFixtures.SplitAt(meter, row[1], what);
        }
        // At the ends one part is cut away entirely.
        meter.Value = 1;
        Vector3[] restQuad = rest.GetQuadVertices();
        Check.Near(restQuad[0].x, restQuad[3].x, 1e-6, "at 1 the remainder has no width");
        meter.Value = 0;
        Vector3[] ownQuad = meter.GetQuadVertices();
        Check.Near(ownQuad[0].x, ownQuad[3].x, 1e-6, "at 0 the meter's own quad has no width");
        ControlFixtures.Destroy(meter);
    }

    [Test]
    public IEnumerator TheSplitOutlastsTheRemaindersOwnStart()
    {
        UIProgressMeter meter = MeterFixtures.Meter("started later");
        meter.Value = 0.25f;
        yield return 2;
        Check.True(meter.remainderSprite.Started, "the remainder started");
        MeterFixtures.SplitAt(meter, 0.25f, "after the remainder's start");
        ControlFixtures.Destroy(meter);
    }

    [Test]
    public void SizeColourHidingAndClippingReachTheRemainder()
    {
        UIProgressMeter meter = MeterFixtures.Meter("follower");
        AtlasSprite rest = meter.remainderSprite;
        meter.Value = 0.25f;
        meter.SetSize(8, MeterFixtures.H);
        Check.Equal(8f, rest.width, "resized with the meter");
        MeterFixtures.SplitAt(meter, 0.25f, "resized", 8);

        var red = new Color(1, 0, 0, 1);
        meter.SetColor(red);
        SpriteFixtures.Near(red, rest.Color, "recoloured with the meter");

        meter.SetHidden(true);
        Check.True(rest.Hidden, "hidden with the meter");
        meter.SetHidden(false);
        Check.False(rest.Hidden, "shown with the meter");

        var clip = new Rect3D(new Vector3(-1, 1, 0), new Vector3(1, 1, 0), new Vector3(-1, -1, 0));
        meter.ClippingRect = clip;
        Check.True(rest.Clipped, "clipped with the meter");
        meter.Unclip();
        Check.False(rest.Clipped, "unclipped with the meter");
        meter.Clipped = true;
        Check.True(rest.Clipped, "Clipped set with the meter");
        meter.Clipped = false;
        Check.False(rest.Clipped, "Clipped cleared with the meter");

        UIProgressMeter exempt = MeterFixtures.Meter("exempt", m => m.clipExempt = true);
        Check.True(exempt.remainderSprite.clipExempt, "the remainder takes the exemption");
        exempt.ClippingRect = clip;
        exempt.Clipped = true;
        Check.False(exempt.Clipped || exempt.remainderSprite.Clipped, "an exempt meter and its remainder stay unclipped");
        ControlFixtures.Destroy(meter, exempt);
    }

    [Test]
    public void TheRemaindersRegistrationFollowsTheContainer()
    {
        TestGroup first = new GameObject("first").AddComponent(typeof(TestGroup)) as TestGroup;
        TestGroup second = new GameObject("second").AddComponent(typeof(TestGroup)) as TestGroup;
        string restName = "grouped" + SpriteUIConstants.MeterRemainderSuffix;
        // A container that is there at start registers the remainder there.
        UIProgressMeter meter = MeterFixtures.Meter("grouped", m => m.Group = first);
        Check.Equal("+" + restName, first.LogText, "registered at start");

        meter.Group = second;
        Check.Equal("+" + restName + " -" + restName, first.LogText, "left the old container");
        Check.Equal("+" + restName, second.LogText, "joined the new one");
        meter.Group = second;
        Check.Equal("+" + restName, second.LogText, "the same container again: no change");
        meter.Group = null;
        Check.Equal("+" + restName + " -" + restName, second.LogText, "no container");
        Check.True(meter.Group == null, "the meter has none");
        ControlFixtures.Destroy(meter, first, second);
    }

    [Test]
    public void PointerEventsChangeNothing()
    {
        TestGroup group = new GameObject("pointer group").AddComponent(typeof(TestGroup)) as TestGroup;
        UIProgressMeter meter = MeterFixtures.Meter("untouchable", m => m.Group = group);
        int listened = 0;
        meter.AddPointerListener((ref POINTER_INFO p) => ++listened);
        meter.Value = 0.5f;
        SpriteAnimClip shown = meter.CurrentClip;
        foreach (POINTER_INFO.EVENT kind in Enum.GetValues(typeof(POINTER_INFO.EVENT)))
        {
            var pointer = new POINTER_INFO();
            pointer.eventKind = kind;
            pointer.target = meter;
            meter.HandlePointer(ref pointer);
            meter.HandlePointer(pointer);
            Check.False(pointer.fromControl, kind + ": the record untouched");
        }
        Check.Equal(0, group.pointers.Count, "nothing passed on to the container");
        Check.Equal(0, listened, "no listener called");
        Check.Equal(0.5f, meter.Value, "the value kept");
        Check.True(shown == meter.CurrentClip, "the state kept");
        ControlFixtures.Destroy(meter, group);
    }

    [Test]
    public void AValueSetBeforeStartIsKeptAndAppliedAgain()
    {
        SpriteRoot layer = SpriteFixtures.NewSprite("early layer", MeterFixtures.W, MeterFixtures.H);
        UIProgressMeter meter = MeterFixtures.Meter("early", m => {
            m.stateFrames[1] = new SpriteStateDef("no frames");
            m.filledLayers = new[] { layer };
        }, start: false);
        meter.Value = 0.4f;
        Check.True(meter.remainderSprite == null, "no remainder before start");
        Check.Near(0.4, MeterFixtures.KeptRight(meter), 1e-6, "the meter's own quad cut already");
        Check.Near(0.4, MeterFixtures.KeptRight(layer), 1e-6, "the filled layer cut already");

        meter.Start();
        AtlasSprite rest = meter.remainderSprite;
        Check.Equal(0.4f, meter.Value, "kept through start");
        Check.Near(0.6, MeterFixtures.KeptLeft(rest), 1e-6, "start cut the remainder");
        Check.Near(1, MeterFixtures.KeptRight(rest), 1e-6, "on its left only");
        Check.Equal(0, rest.clips.Length, "a remainder look without frames gives it no clips");
        Check.True(rest.CurrentClip == null, "and plays nothing");
        ControlFixtures.Destroy(meter, layer);
    }

    [Test]
    public void LayersAreCutLikeThePartTheyBelongTo()
    {
        AtlasSprite filled = AnimFixtures.New("filled layer", AnimFixtures.State("other", 1, 0f),
                                              AnimFixtures.State(SpriteUIConstants.MeterFilledLayerState, 1, 0f, first: 3));
        AtlasSprite remainder = AnimFixtures.New("remainder layer",
                                                 AnimFixtures.State(SpriteUIConstants.MeterRemainderLayerState, 1, 0f, first: 5));
        AtlasSprite plain = AnimFixtures.New("plain layer", AnimFixtures.State("other", 1, 0f, first: 7));
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.MissingLayerError, "layered", 0, 1));
        UIProgressMeter meter = MeterFixtures.Meter("layered", m => {
            m.filledLayers = new SpriteRoot[] { filled, null };
            m.remainderLayers = new SpriteRoot[] { plain, remainder };
        });
        Check.Equal("1 -1", string.Join(" ", Array.ConvertAll(meter.filledLayerStates, i => i.ToString())),
                    "filled layer states");
        Check.Equal("-1 0", string.Join(" ", Array.ConvertAll(meter.remainderLayerStates, i => i.ToString())),
                    "remainder layer states");
        Check.Equal(3, AnimFixtures.Shown(filled), "the filled layer plays its layer state");
        Check.Equal(5, AnimFixtures.Shown(remainder), "the remainder layer plays its layer state");
        Check.True(plain.CurrentClip == null, "a layer without the state plays nothing");

        // The missing entry was reported once; later values pass over it.
        foreach (float v in new[] { 0.3f, 0.8f })
        {
            meter.Value = v;
            Check.Near(1, MeterFixtures.KeptLeft(filled), 1e-6, v + ": filled layer's left");
            Check.Near(v, MeterFixtures.KeptRight(filled), 1e-6, v + ": filled layer's right");
            foreach (SpriteRoot rest in new SpriteRoot[] { plain, remainder })
            {
                Check.Near(1 - v, MeterFixtures.KeptLeft(rest), 1e-6, v + ": " + rest.name + "'s left");
                Check.Near(1, MeterFixtures.KeptRight(rest), 1e-6, v + ": " + rest.name + "'s right");
            }
            MeterFixtures.SplitAt(meter, v, v + ": the bar");
        }
        ControlFixtures.Destroy(meter, filled, remainder, plain);
    }

    [Test]
    public void AManagedMeterBatchesItsRemainderWithIt()
    {
        Material material = BatcherFixtures.NewMaterial("meter atlas");
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("meter batcher", Vector3.zero, material);
        UIProgressMeter meter = MeterFixtures.Meter("batched", m => {
            m.managed = true;
            m.batcher = batcher;
            m.batchLayer = 3;
        });
        AtlasSprite rest = meter.remainderSprite;
        Check.True(rest.Managed, "the remainder is managed");
        Check.True(rest.batcher == batcher, "by the meter's batcher");
        Check.True(BatcherFixtures.SlotOf(rest) != null, "in a slot of it");
        Check.Equal(3, rest.batchLayer, "on the meter's draw layer");
        Check.Equal(3, BatcherFixtures.SlotOf(rest).slotLayer, "its slot too");

        // Without a batcher: the error names the meter, the remainder draws itself.
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.ManagedSpriteWithoutBatcherError, "loose"));
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.MeterWithoutBatcherError, "loose"));
        UIProgressMeter loose = MeterFixtures.Meter("loose", m => m.managed = true);
        Check.False(loose.remainderSprite.Managed, "left unmanaged");
        Check.True(loose.remainderSprite.Geometry is SpriteOwnMesh, "on a mesh of its own");

        // A managed meter hidden at start is hidden again at its end, so the
        // batcher hides its copies of both quads.
        UIProgressMeter hidden = MeterFixtures.Meter("hidden", m => {
            m.managed = true;
            m.batcher = batcher;
            m.startHidden = true;
        });
        Check.True(hidden.Hidden && hidden.remainderSprite.Hidden, "both hidden");
        Check.True(BatcherFixtures.SlotOf(hidden).Hidden, "the meter's slot hidden");
        Check.True(BatcherFixtures.SlotOf(hidden.remainderSprite).Hidden, "the remainder's slot hidden");
        foreach (SpriteRoot part in new SpriteRoot[] { hidden, hidden.remainderSprite })
        {
            Vector3[] drawn = BatcherFixtures.SharedQuad(batcher, BatcherFixtures.SlotOf(part));
            BatcherFixtures.Quad(new[] { drawn[0], drawn[0], drawn[0], drawn[0] }, drawn,
                                 part.name + ": collapsed in the batcher");
        }
        ControlFixtures.Destroy(meter, loose, hidden, batcher);
    }

    [Test]
    public void TheLooksOfACopyReachTheRemainderButNotTheValue()
    {
        UIProgressMeter source = MeterFixtures.Meter("copied");
        source.Value = 0.7f;
        var blue = new Color(0, 0, 1, 1);
        source.remainderSprite.SetColor(blue);
        UIProgressMeter copier = MeterFixtures.Meter("copier");
        copier.Value = 0.2f;
        copier.CopyControl(source, ControlCopyMask.AppData);
        SpriteFixtures.Near(Color.white, copier.remainderSprite.Color, "without Looks the remainder is left alone");
        copier.CopyControl(source, ControlCopyMask.Looks);
        SpriteFixtures.Near(blue, copier.remainderSprite.Color, "the remainder copies the source's");
        Check.Equal(0.2f, copier.Value, "the value is the copier's own");
        ControlFixtures.Destroy(source, copier);
    }

    [Test]
    public void TheFactoriesTheFrameAndNoTransitions()
    {
        UIProgressMeter made = UIProgressMeter.Create("made", new Vector3(1, 2, 3), Quaternion.Euler(0, 0, 90));
        SpriteFixtures.Near(new Vector3(1, 2, 3), made.transform.position, "placed");
        Quaternion turned = made.transform.rotation, wanted = Quaternion.Euler(0, 0, 90);
        Check.Near(1, Math.Abs(turned.x * wanted.x + turned.y * wanted.y + turned.z * wanted.z + turned.w * wanted.w),
                   1e-5, "turned");
        Check.Equal(SpriteUIConstants.MeterFilledState, made.StateDefs[0].name, "first state's name");
        Check.Equal(SpriteUIConstants.MeterRemainderState, made.StateDefs[1].name, "second state's name");
        Check.True(made.StateTransitions == null && made.GetStateTransitions(0) == null, "no transitions");
        made.StateTransitions = new KitTransitionGroup[2];
        Check.True(made.StateTransitions == null, "none taken either");

        UIProgressMeter framed = MeterFixtures.Meter("framed");
        framed.frameInfo = new SPRITE_FRAME(0f);
        framed.ResetUVRectFromFrame();
        SpriteFixtures.Near(new Rect(0, 0.25f, AnimFixtures.FrameWidth, 0.5f), framed.ShownUVRect,
                            "the filled look's first frame");
        UIProgressMeter plain = UIProgressMeter.Create("plain", Vector3.zero);
        plain.ResetUVRectFromFrame();
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), plain.ShownUVRect, "no frames: the frame it holds");
        ControlFixtures.Destroy(made, framed, plain);
    }

    [Test]
    public IEnumerator SettingTheValueEveryFrameAllocatesNothing()
    {
        TestCalls.SetClockStep(0.02);
        Check.True(MeterFeeder.CanCount(), "the runtime counts a thread's allocations");
        var meters = new[] {
            MeterFixtures.Meter("fed", m => {
                m.filledLayers = new SpriteRoot[] { AnimFixtures.New("fed filled layer") };
                m.remainderLayers = new SpriteRoot[] { AnimFixtures.New("fed remainder layer") };
            }),
            MeterFixtures.Meter("fed batched", m => {
                m.managed = true;
                m.batcher = BatcherFixtures.NewBatcher("fed batcher", Vector3.zero,
                                                       BatcherFixtures.NewMaterial("fed atlas"));
            }),
        };
        foreach (UIProgressMeter meter in meters)
            ((MeterFeeder)meter.gameObject.AddComponent(typeof(MeterFeeder))).meter = meter;
        // Boxed before counting: the wait itself is no frame's garbage.
        object warmUp = 30, frames = 300;
        yield return warmUp;
        long before = GC.GetTotalMemory(false);
        int collections = GC.CollectionCount(0);
        MeterFeeder.bytesInSetter = 0;
        yield return frames;
        long after = GC.GetTotalMemory(false);
        Check.Equal(before, after, "managed heap bytes");
        Check.Equal(collections, GC.CollectionCount(0), "generation 0 collections");
        Check.Equal(0L, MeterFeeder.bytesInSetter, "bytes allocated while setting the values");
        foreach (UIProgressMeter meter in meters)
        {
            Check.Near(meter.Value, MeterFixtures.KeptRight(meter), 1e-6, meter.name + ": the last value shown");
            Check.Near(1 - meter.Value, MeterFixtures.KeptLeft(meter.remainderSprite), 1e-6, meter.name + ": its rest");
            ControlFixtures.Destroy(meter.filledLayers);
            ControlFixtures.Destroy(meter.remainderLayers);
            ControlFixtures.Destroy(meter.batcher, meter);
        }
    }
}
