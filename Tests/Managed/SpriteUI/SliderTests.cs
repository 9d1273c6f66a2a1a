using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

internal static class SliderFixtures
{
    public const float W = 100f;
    public const float H = 20f;
    private const float FW = AnimFixtures.FrameWidth;

    // A slider of W x H whose bar shows UV strip 0, its empty bar strip 10
    // and its knob (10 x 20) strips 2, 3 and 4 at rest, under the pointer and
    // pressed; `setup` runs before it wakes; started unless told not to.
    public static UIValueSlider Slider(string name, Action<UIValueSlider> setup = null, bool start = true,
                                       float x = 0, float y = 0)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = new Vector3(x, y, 0);
        var slider = (UIValueSlider)owner.AddComponent(typeof(UIValueSlider));
        slider.stateDefs = new[] {
            AnimFixtures.State("bar", 1, 0f), AnimFixtures.State("empty", 1, 0f, first: 10),
            AnimFixtures.State("knob", 1, 0f, first: 2), AnimFixtures.State("over", 1, 0f, first: 3),
            AnimFixtures.State("pressed", 1, 0f, first: 4),
        };
        slider.width = W;
        slider.height = H;
        slider.dragKnobSize = new Vector2(10, 20);
        if (setup != null)
            setup(slider);
        owner.active = true;
        if (start)
            slider.Start();
        return slider;
    }

    public static ButtonCallLog Target(UIValueSlider slider)
    {
        var log = (ButtonCallLog)new GameObject(slider.name + " target").AddComponent(typeof(ButtonCallLog));
        slider.invokeTarget = log;
        slider.invokeMethodName = "Hit";
        return log;
    }

    public static float KnobX(UIValueSlider slider)
    {
        return slider.DragKnob.transform.localPosition.x;
    }

    // The bar keeps [left, cut] and the empty bar [cut, right], in vertices
    // (the slider's space; the empty bar lies on it) and in UVs, with `cut`
    // at the knob's centre.
    public static void CutAtKnob(UIValueSlider slider, string what, bool ownMeshes = true)
    {
        float w = slider.width, left = -w / 2, cut = KnobX(slider);
        float f = (cut - left) / w;
        Vector3[] bar = slider.GetQuadVertices();
        Vector3[] rest = slider.emptyBar.GetQuadVertices();
        Check.Near(left, bar[1].x, 1e-4, what + ": bar's left");
        Check.Near(cut, bar[2].x, 1e-4, what + ": bar's right at the knob centre");
        Check.Near(cut, rest[1].x, 1e-4, what + ": empty bar's left at the knob centre");
        Check.Near(-left, rest[2].x, 1e-4, what + ": empty bar's right");
        if (!ownMeshes)
            return;
        Check.Near(f * FW, SpriteFixtures.UVs(slider)[2].x, 1e-5, what + ": bar's UV right");
        Check.Near((10 + f) * FW, SpriteFixtures.UVs(slider.emptyBar)[1].x, 1e-5, what + ": empty bar's UV left");
    }

    public static POINTER_INFO Pointer(POINTER_INFO.EVENT kind, float localX, Transform slider)
    {
        var p = new POINTER_INFO();
        p.eventKind = kind;
        p.pointerKind = POINTER_INFO.DEVICE.TOUCH;
        Vector3 at = slider.TransformPoint(new Vector3(localX, 0, 0));
        p.ray = new Ray(at - Vector3.forward * 10, Vector3.forward);
        return p;
    }
}

// Hands the editor hook a fixed target and renames the method.
internal class FixedRemapper : IInvokeTargetRemapper
{
    public MonoBehaviour target;
    public MonoBehaviour seen;

    public MonoBehaviour RemapTarget(MonoBehaviour current, ref string methodName)
    {
        seen = current;
        methodName = "renamed";
        return target;
    }
}

// The value slider and its knob: the value and its reports, the fill cut at
// the knob's centre, the knob's drag, the parts it makes and copies.
public class SliderTests
{
    [Test]
    public IEnumerator TheValueIsClampedAndEveryChangeIsReportedOnce()
    {
        TestCalls.SetClockStep(0.02);
        ButtonCallLog log = null;
        int heard = 0;
        UIValueSlider slider = SliderFixtures.Slider("valued", s => {
            log = SliderFixtures.Target(s);
            s.AddChangeListener(o => ++heard);
        }, start: false);
        slider.SliderValue = 0.6f;
        Check.Equal(0.6f, slider.SliderValue, "stored before start");
        Check.Equal(0, heard, "no listener before start");
        Check.True(slider.DragKnob == null, "no knob before start");

        // The start value, the default 0, is applied and reported once, also
        // by a slider whose value was 0 all along.
        slider.Start();
        Check.Equal(0f, slider.SliderValue, "the start value applied");
        Check.Equal(1, heard, "the listener once at start");
        ButtonCallLog freshLog = null;
        int freshHeard = 0;
        UIValueSlider fresh = SliderFixtures.Slider("fresh", s => {
            freshLog = SliderFixtures.Target(s);
            s.AddChangeListener(o => ++freshHeard);
        });
        Check.Equal(1, freshHeard, "a value of 0 from the start: the listener once");
        yield return 1;
        Check.Equal(1, log.hits, "the method once at start (a value set before start made none)");
        Check.Equal(1, freshLog.hits, "a value of 0 from the start: the method once");
        ControlFixtures.Destroy(fresh, freshLog);

        // value set, value kept, reported
        var table = new[] {
            new object[] { 1.5f, 1f, true }, new object[] { -0.2f, 0f, true }, new object[] { 0f, 0f, false },
            new object[] { 0.25f, 0.25f, true }, new object[] { 0.25f, 0.25f, false },
        };
        int expected = 1;
        foreach (object[] row in table)
        {
            string what = "SliderValue = " + row[0];
            slider.SliderValue = (float)row[0];
            Check.Equal((float)row[1], slider.SliderValue, what + ": kept");
            if ((bool)row[2])
                ++expected;
            Check.Equal(expected, heard, what + ": listener calls");
        }
        yield return 1;
        Check.Equal(expected, log.hits, "one call by name for each change, after the setter");

        // The knob's report is taken as it is: no clamp, no knob move.
        float knobX = SliderFixtures.KnobX(slider);
        slider.OnDragKnobMoved(slider.DragKnob, 1.25f);
        Check.Equal(1.25f, slider.SliderValue, "unclamped from the knob");
        Check.Equal(expected + 1, heard, "the knob's report heard");
        Check.Equal(knobX, SliderFixtures.KnobX(slider), "the knob not moved by the slider");
        Check.Near(1, slider.trimBottomRight.x, 1e-6, "the fill clamped to the whole bar");
        ControlFixtures.Destroy(slider, log);
    }

    [Test]
    public void TheFillIsCutAtTheKnobsCentre()
    {
        // inset, value, knob centre (slider space)
        var table = new[] {
            new[] { 0f, 0f, -50f }, new[] { 0f, 0.25f, -25f }, new[] { 0f, 1f, 50f },
            new[] { 5f, 0f, -45f }, new[] { 5f, 1f, 45f }, new[] { 5f, 0.5f, 0f }, new[] { 5f, 0.25f, -22.5f },
        };
        foreach (float[] row in table)
        {
            string what = "inset " + row[0] + ", value " + row[1];
            UIValueSlider slider = SliderFixtures.Slider("fill", s => {
                s.dragKnobInset = row[0];
                s.startValue = row[1];
            });
            Check.Near(row[2], SliderFixtures.KnobX(slider), 1e-4, what + ": knob centre");
            SliderFixtures.CutAtKnob(slider, what);
            ControlFixtures.Destroy(slider);
        }
    }

    [Test]
    public void LayersAreCutWithTheirPartAndAMissingOneIsReportedOnce()
    {
        AtlasSprite fill = AnimFixtures.New("fill layer", AnimFixtures.State("other", 1, 0f),
                                            AnimFixtures.State(SpriteUIConstants.SliderFillLayerState, 1, 0f, first: 5));
        AtlasSprite empty = AnimFixtures.New("empty layer",
                                             AnimFixtures.State(SpriteUIConstants.SliderEmptyLayerState, 1, 0f, first: 6));
        AtlasSprite knobLayer = AnimFixtures.New("knob layer");
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.MissingLayerError, "layered", 0, 1));
        UIValueSlider slider = SliderFixtures.Slider("layered", s => {
            s.fillLayers = new SpriteRoot[] { fill, null };
            s.emptyBarLayers = new SpriteRoot[] { empty };
            s.dragKnobLayers = new SpriteRoot[] { knobLayer };
        });
        Check.Equal("1 -1", string.Join(" ", Array.ConvertAll(slider.fillLayerState, i => i.ToString())), "fill states");
        Check.Equal("0", string.Join(" ", Array.ConvertAll(slider.emptyBarLayerState, i => i.ToString())), "empty states");
        Check.Equal(5, AnimFixtures.Shown(fill), "the fill layer plays its state");
        Check.Equal(6, AnimFixtures.Shown(empty), "the empty layer plays its state");
        Check.True(knobLayer.transform.parent == slider.DragKnob.transform, "the knob layer moved under the knob");

        Vector3 knobToLayer = knobLayer.transform.position - slider.DragKnob.transform.position;
        foreach (float v in new[] { 0.25f, 0.8f })
        {
            slider.SliderValue = v;
            Check.Near(1, fill.trimTopLeft.x, 1e-6, v + ": fill layer's left");
            Check.Near(v, fill.trimBottomRight.x, 1e-6, v + ": fill layer's right");
            Check.Near(1 - v, empty.trimTopLeft.x, 1e-6, v + ": empty layer's left");
            Check.Near(1, empty.trimBottomRight.x, 1e-6, v + ": empty layer's right");
            SliderFixtures.CutAtKnob(slider, v + ": the bar");
            SpriteFixtures.Near(slider.DragKnob.transform.position + knobToLayer, knobLayer.transform.position,
                                v + ": the knob layer goes with the knob");
        }
        ControlFixtures.Destroy(slider, fill, empty);
    }

    [Test]
    public void TheKnobStartsAtTheBarsLeftEndForEveryAnchor()
    {
        var expected = new[] {
            new Vector3(5, -10, 0), new Vector3(-45, -10, 0), new Vector3(-95, -10, 0),
            new Vector3(5, 0, 0), new Vector3(-45, 0, 0), new Vector3(-95, 0, 0),
            new Vector3(5, 10, 0), new Vector3(-45, 10, 0), new Vector3(-95, 10, 0),
            new Vector3(-45, 0, 0), Vector3.zero,
        };
        UIValueSlider slider = SliderFixtures.Slider("anchored", s => s.dragKnobInset = 5, start: false);
        for (int mode = 0; mode < expected.Length; ++mode)
        {
            slider.anchorMode = (SpriteRoot.AnchorMode)mode;
            SpriteFixtures.Near(expected[mode], slider.DragKnobStartPosition(), "anchor " + mode);
        }
        // A started slider's knob begins there.
        slider.anchorMode = SpriteRoot.AnchorMode.TopLeft;
        slider.Start();
        SpriteFixtures.Near(new Vector3(5, -10, 0), slider.DragKnob.travelStart, "the knob's travel start");
        ControlFixtures.Destroy(slider);
    }

    [Test]
    public void BarsWithoutRoomToTravelKeepTheKnobAtItsStart()
    {
        // width, inset, inset fraction, travel fraction
        var table = new[] {
            new[] { 0f, 0f, 0f, 1f }, new[] { 0f, 5f, 0f, 1f }, new[] { 100f, 50f, 0.5f, 0f }, new[] { 100f, 60f, 0.6f, 0f },
        };
        foreach (float[] row in table)
        {
            string what = "width " + row[0] + ", inset " + row[1];
            UIValueSlider slider = SliderFixtures.Slider("cramped", s => {
                s.width = row[0];
                s.dragKnobInset = row[1];
            });
            Check.Equal(row[2], slider.insetFraction, what + ": inset fraction");
            Check.Equal(row[3], slider.travelFraction, what + ": travel fraction");
            Check.Equal(0f, slider.DragKnob.travelLength, what + ": no travel");
            float start = SliderFixtures.KnobX(slider);
            slider.SliderValue = 1;
            Check.Equal(start, SliderFixtures.KnobX(slider), what + ": the knob stays");
            Check.Equal(0f, slider.DragKnob.GetTravelFraction(), what + ": the knob's fraction");
            Check.False(float.IsNaN(slider.trimBottomRight.x), what + ": a fill point");
            ControlFixtures.Destroy(slider);
        }
    }

    // The knob dragged by a finger through the UI manager: a pixel camera,
    // the slider at the screen's centre, its knob travelling from x 115 to 205.
    [Test]
    public IEnumerator AFingerDragsTheKnobWithinItsTravel()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("slider camera");
        UIManager manager = ControlFixtures.Manager(camera);
        var early = new List<string>();
        var late = new List<string>();
        int heard = 0;
        ButtonCallLog log = null;
        UIValueSlider slider = SliderFixtures.Slider("dragged", s => {
            s.gameObject.layer = UIScene.UILayer;
            s.dragKnobInset = 5;
            log = SliderFixtures.Target(s);
            s.SetPointerListener((ref POINTER_INFO p) => early.Add(p.eventKind.ToString()));
        }, x: 160, y: 240);
        slider.AddPointerListener((ref POINTER_INFO p) => late.Add(p.eventKind.ToString()));
        slider.AddChangeListener(o => ++heard);
        UIValueSliderKnob knob = slider.DragKnob;
        Check.True(knob.RenderCamera == camera, "the knob takes the slider's camera");
        Check.Equal(5f, knob.colliderHalfWidth, "half the knob's box");
        yield return 2;
        heard = 0;
        log.hits = 0;

        UIScene.Touch(0, TouchPhase.Began, 115, 240);
        yield return 1;
        Check.Equal("Press", string.Join(" ", early.ToArray()), "the listener handed over at start hears the press");
        Check.Equal("Press", string.Join(" ", late.ToArray()), "a listener added later hears it too");
        Check.Equal((int)UIPushButton.BUTTON_STATE.PRESSED, knob.CurrentState, "the knob pressed");

        // Far beyond the right end: the knob stops there and reports 1.
        UIScene.Touch(0, TouchPhase.Moved, 300, 240);
        yield return 1;
        Check.Near(45, SliderFixtures.KnobX(slider), 1e-4, "stopped at the travel's end");
        Check.Equal(1f, slider.SliderValue, "1 reported");
        Check.Equal(1, heard, "the change heard");
        SliderFixtures.CutAtKnob(slider, "at the end");
        yield return 1;
        Check.Equal(1, log.hits, "the slider called its method");
        Check.Equal("Press Drag", string.Join(" ", late.ToArray()), "the listener hears the drag");

        // Back to 3 beyond the end, within half a box: the knob follows at once.
        UIScene.Touch(0, TouchPhase.Moved, 208, 240);
        yield return 1;
        Check.Near(43, SliderFixtures.KnobX(slider), 1e-4, "moved back by the pointer's step from the re-clamped point");
        Check.Near(88 / 90f, slider.SliderValue, 1e-5, "its fraction reported");
        UIScene.Touch(0, TouchPhase.Ended, 208, 240);
        yield return 1;
        Check.Near(43, SliderFixtures.KnobX(slider), 1e-4, "a release leaves it");

        // Locked: the button's own handling, which changes nothing, and no move.
        slider.InputEnabled = false;
        Check.False(knob.InputEnabled, "the knob locked with the slider");
        heard = 0;
        UIScene.Touch(0, TouchPhase.Began, 203, 240);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Moved, 120, 240);
        yield return 1;
        Check.Near(43, SliderFixtures.KnobX(slider), 1e-4, "a locked knob does not move");
        Check.Equal((int)UIPushButton.BUTTON_STATE.LOCKED, knob.CurrentState, "and stays locked");
        Check.Equal(0, heard, "nothing reported");
        UIScene.Touch(0, TouchPhase.Ended, 120, 240);
        yield return 1;
        slider.InputEnabled = true;
        Check.True(knob.InputEnabled, "enabled again with the slider");
        ControlFixtures.Destroy(slider, manager, camera, log);
    }

    [Test]
    public void OnlyPressAndDragMoveTheKnob()
    {
        int heard = 0;
        UIValueSlider slider = SliderFixtures.Slider("events", s => s.startValue = 0.5f);
        slider.AddChangeListener(o => ++heard);
        UIValueSliderKnob knob = slider.DragKnob;
        Transform t = slider.transform;
        POINTER_INFO press = SliderFixtures.Pointer(POINTER_INFO.EVENT.Press, 0, t);
        knob.HandlePointer(ref press);
        foreach (POINTER_INFO.EVENT kind in new[] {
                     POINTER_INFO.EVENT.Release, POINTER_INFO.EVENT.Tap, POINTER_INFO.EVENT.Move,
                     POINTER_INFO.EVENT.MoveOutside, POINTER_INFO.EVENT.ReleaseOutside, POINTER_INFO.EVENT.None })
        {
            POINTER_INFO p = SliderFixtures.Pointer(kind, 30, t);
            knob.HandlePointer(ref p);
            Check.Equal(0f, SliderFixtures.KnobX(slider), kind + ": the knob stays");
        }
        Check.Equal(0, heard, "nothing reported");
        Check.Equal(0.5f, slider.SliderValue, "the value kept");

        // A drag whose ray runs along the knob's plane meets no point there.
        POINTER_INFO along = SliderFixtures.Pointer(POINTER_INFO.EVENT.Drag, 30, t);
        along.ray = new Ray(new Vector3(100, 0, 0), Vector3.right);
        knob.HandlePointer(ref along);
        Check.Equal(0f, SliderFixtures.KnobX(slider), "a ray that misses the plane moves nothing");
        Check.Equal(0, heard, "and reports nothing");
        // The next drag moves it by the pointer's step since the press.
        POINTER_INFO drag = SliderFixtures.Pointer(POINTER_INFO.EVENT.Drag, 10, t);
        knob.HandlePointer(ref drag);
        Check.Near(10, SliderFixtures.KnobX(slider), 1e-4, "a drag from the press point");
        Check.Equal(1, heard, "reported");
        ControlFixtures.Destroy(slider);
    }

    [Test]
    public void TheKnobsBoxIsTheScaledFitAndOtherCollidersAreLeftAlone()
    {
        UIValueSlider slider = SliderFixtures.Slider("boxed", s => s.dragKnobColliderScale = new Vector2(0.5f, 2f));
        BoxCollider box = ControlFixtures.Box(slider.DragKnob);
        SpriteFixtures.Near(new Vector3(5, 40, 0.001f), box.size, "the knob's box");
        Check.Equal(2.5f, slider.DragKnob.colliderHalfWidth, "half its width");
        slider.SliderValue = 0.7f;
        SpriteFixtures.Near(new Vector3(5, 40, 0.001f), box.size, "fitted again, not scaled twice");

        UIValueSliderKnob round = UIValueSliderKnob.CreateControl("round knob", new Vector3(3, 4, 0));
        var sphere = (SphereCollider)round.gameObject.AddComponent(typeof(SphereCollider));
        sphere.radius = 1.5f;
        round.SetColliderScale(new Vector2(2, 2));
        round.width = round.height = 4;
        round.Start();
        round.FitCollider();
        Check.Equal(1.5f, sphere.radius, "a sphere keeps its size");
        Check.Equal(0f, round.colliderHalfWidth, "no half width from it");
        Check.True(round.collider == sphere, "no box added beside it");
        ControlFixtures.Destroy(slider, round);
    }

    [Test]
    public void ThePartsTakeTheSlidersCameraHidingColourAndClipping()
    {
        Camera camera = (Camera)new GameObject("part camera").AddComponent(typeof(Camera));
        UIValueSlider hiddenAtStart = SliderFixtures.Slider("hidden at start", s => {
            s.renderCamera = camera;
            s.startHidden = true;
        });
        Check.True(hiddenAtStart.DragKnob.Hidden && hiddenAtStart.emptyBar.Hidden, "both parts hidden at start");
        Check.True(hiddenAtStart.DragKnob.RenderCamera == camera, "the knob's camera");
        Check.True(hiddenAtStart.emptyBar.renderCamera == camera, "the empty bar's camera");

        UIValueSlider slider = SliderFixtures.Slider("follower");
        SpriteRoot[] parts = { slider.emptyBar, slider.DragKnob };
        var red = new Color(1, 0, 0, 1);
        slider.SetColor(red);
        slider.SetHidden(true);
        foreach (SpriteRoot part in parts)
        {
            SpriteFixtures.Near(red, part.Color, part.name + ": recoloured");
            Check.True(part.Hidden, part.name + ": hidden");
        }
        slider.SetHidden(false);
        var clip = new Rect3D(new Vector3(-10, 10, 0), new Vector3(10, 10, 0), new Vector3(-10, -10, 0));
        slider.ClippingRect = clip;
        foreach (SpriteRoot part in parts)
        {
            Check.False(part.Hidden, part.name + ": shown");
            Check.True(part.Clipped, part.name + ": clipped");
        }
        slider.Unclip();
        foreach (SpriteRoot part in parts)
            Check.False(part.Clipped, part.name + ": unclipped");
        slider.Clipped = true;
        foreach (SpriteRoot part in parts)
            Check.True(part.Clipped, part.name + ": Clipped set");

        UIValueSlider exempt = SliderFixtures.Slider("exempt", s => s.clipExempt = true);
        exempt.ClippingRect = clip;
        Check.False(exempt.Clipped || exempt.emptyBar.Clipped || exempt.DragKnob.Clipped, "an exempt slider clips nothing");

        // Before start there are no parts to pass anything to.
        UIValueSlider early = SliderFixtures.Slider("early", start: false);
        early.ClippingRect = clip;
        early.Clipped = false;
        early.Unclip();
        early.SetColor(red);
        Check.True(early.emptyBar == null && early.DragKnob == null, "no parts made");
        ControlFixtures.Destroy(hiddenAtStart, slider, exempt, early, camera);
    }

    [Test]
    public void TheContainerTakesThePartsOnceTheyExist()
    {
        TestGroup atStart = new GameObject("at start").AddComponent(typeof(TestGroup)) as TestGroup;
        TestGroup first = new GameObject("first").AddComponent(typeof(TestGroup)) as TestGroup;
        TestGroup second = new GameObject("second").AddComponent(typeof(TestGroup)) as TestGroup;
        string knob = "grouped" + SpriteUIConstants.SliderKnobSuffix;
        string empty = "grouped" + SpriteUIConstants.SliderEmptyBarSuffix;
        AtlasSprite fill = AnimFixtures.New("grouped fill");

        UIValueSlider slider = SliderFixtures.Slider("grouped", s => s.fillLayers = new SpriteRoot[] { fill },
                                                     start: false);
        slider.Group = first;
        Check.True(slider.Group == (IUIObjectGroup)first, "the slider joins before start");
        Check.Equal("", first.LogText, "with no parts yet (its layers join the control at start)");
        slider.Group = atStart;
        slider.Start();
        Check.Equal("+" + knob + " +" + empty, atStart.LogText, "start adds the knob, then the empty bar");

        slider.Group = second;
        Check.Equal("+" + knob + " +" + empty + " -" + empty + " -" + knob + " -grouped fill",
                    atStart.LogText, "the old container lets go of the parts, then the layers");
        Check.Equal("+" + empty + " +" + knob + " +grouped fill", second.LogText,
                    "the new one takes the empty bar, then the knob");
        slider.Group = second;
        Check.Equal("+" + empty + " +" + knob + " +grouped fill -grouped fill +grouped fill", second.LogText,
                    "the same container again: the parts stay, only the base's layers go round");
        ControlFixtures.Destroy(slider, fill, atStart, first, second);
    }

    [Test]
    public void AManagedSliderBatchesItsParts()
    {
        Material material = BatcherFixtures.NewMaterial("slider atlas");
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("slider batcher", Vector3.zero, material);
        UIValueSlider slider = SliderFixtures.Slider("batched", s => {
            s.managed = true;
            s.batcher = batcher;
            s.batchLayer = 3;
        });
        UIValueSliderKnob knob = slider.DragKnob;
        Check.True(knob.Managed && knob.batcher == batcher, "the knob in the slider's batcher");
        Check.Equal(4, BatcherFixtures.SlotOf(knob).slotLayer, "one draw layer above the slider");
        Check.True(slider.emptyBar.Managed && slider.emptyBar.batcher == batcher, "the empty bar in it too");
        Check.Equal(3, BatcherFixtures.SlotOf(slider.emptyBar).slotLayer, "on the slider's own layer");
        Check.Equal(2, ButtonFixtures.Shown(knob), "the batched knob shows its first look");
        Check.True(knob.stateTransitions[0].memberTransitions[0].primarySubject == knob.gameObject,
                   "its transitions were set up at its start");
        SliderFixtures.CutAtKnob(slider, "batched", false);

        UIValueSlider hidden = SliderFixtures.Slider("batched hidden", s => {
            s.managed = true;
            s.batcher = batcher;
            s.startHidden = true;
        });
        foreach (SpriteRoot part in new SpriteRoot[] { hidden, hidden.emptyBar, hidden.DragKnob })
        {
            Check.True(part.Hidden, part.name + ": hidden");
            Check.True(BatcherFixtures.SlotOf(part).Hidden, part.name + ": its slot hidden");
        }

        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.ManagedSpriteWithoutBatcherError, "loose"));
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.SliderPartWithoutBatcherError, "loose"));
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.SliderPartWithoutBatcherError, "loose"));
        UIValueSlider loose = SliderFixtures.Slider("loose", s => s.managed = true);
        Check.True(loose.DragKnob.Geometry is SpriteOwnMesh, "the knob on a mesh of its own");
        Check.True(loose.emptyBar.Geometry is SpriteOwnMesh, "the empty bar on a mesh of its own");
        ControlFixtures.Destroy(slider, hidden, loose, batcher);
    }

    [Test]
    public void TheKnobIsSetUpFromTheSlider()
    {
        UIValueSlider slider = SliderFixtures.Slider("setup", s => s.dragKnobOffset = new Vector3(0, 0, -0.5f));
        UIValueSliderKnob knob = slider.DragKnob;
        Check.Equal("setup" + SpriteUIConstants.SliderKnobSuffix, knob.name, "the knob's name");
        Check.True(knob.OwnerSlider == slider, "its owner");
        Check.Equal(10f, knob.width, "its width");
        Check.Equal(-0.5f, knob.GetQuadVertices()[0].z, "its offset");
        Check.Equal(2, ButtonFixtures.Shown(knob), "it shows its first look");
        Check.Near(2 * AnimFixtures.FrameWidth, SpriteFixtures.UVs(knob)[1].x, 1e-5, "and draws it");
        int[] strips = new int[3];
        for (int i = 0; i < 3; ++i)
        {
            knob.EnterState(i);
            strips[i] = ButtonFixtures.Shown(knob);
        }
        Check.Equal("2 3 4", string.Join(" ", Array.ConvertAll(strips, i => i.ToString())), "its three looks");
        for (int i = 0; i < 5; ++i)
        {
            KitTransitionGroup group = slider.GetStateTransitions(i);
            if (i < 2)
                Check.True(group == null, "no group " + i);
            else
                Check.True(group != null && knob.stateTransitions[i - 2] == group, "group " + i + " is the knob's");
        }
        Check.True(slider.GetStateTransitions(5) == null, "no group 5");
        string[] names = SpriteUIConstants.ButtonTransitionNames[0];
        Check.Equal(names.Length, slider.stateTransitions[2].memberTransitions.Length, "the normal group's size");
        Check.Equal(names[1], slider.stateTransitions[2].memberTransitions[1].name, "its names are a button's");

        // The editor hook re-points the target.
        var remapper = new FixedRemapper();
        remapper.target = SliderFixtures.Target(slider);
        slider.EditHookTarget(0, remapper);
        Check.Equal("renamed", slider.invokeMethodName, "the method renamed");
        Check.True(slider.invokeTarget == remapper.target && remapper.seen == remapper.target, "the target passed");

        UIValueSlider made = UIValueSlider.CreateControl("made", new Vector3(1, 2, 3), Quaternion.Euler(0, 0, 90));
        SpriteFixtures.Near(new Vector3(1, 2, 3), made.transform.position, "placed");
        Check.Equal(string.Join(",", SpriteUIConstants.SliderStateNames),
                    string.Join(",", Array.ConvertAll(made.stateDefs, d => d.name)), "the five state names");
        Check.Near(1, Math.Abs(Quaternion.Dot(made.transform.rotation, Quaternion.Euler(0, 0, 90))), 1e-5, "turned");
        UIValueSliderKnob alone = UIValueSliderKnob.CreateControl("alone", new Vector3(4, 5, 6));
        SpriteFixtures.Near(new Vector3(4, 5, 6), alone.transform.position, "a knob placed");
        SpriteFixtures.Near(new Vector3(4, 5, 6), alone.travelStart, "its travel starts where it woke");
        ControlFixtures.Destroy(slider, made, alone, remapper.target);
    }

    [Test]
    public void CopiesTakeWhatTheirBitsSay()
    {
        UIValueSlider source = SliderFixtures.Slider("source", s => {
            s.dragKnobInset = 10;
            s.startValue = 0.75f;
            s.dragKnobOffset = new Vector3(0, 1, -0.2f);
            s.dragKnobSize = new Vector2(8, 8);
            s.dragKnobColliderScale = new Vector2(2, 3);
        });
        ButtonCallLog sourceLog = SliderFixtures.Target(source);
        var blue = new Color(0, 0, 1, 1);
        source.emptyBar.SetColor(blue);

        // bit, then what the copier must hold after it
        var cases = new object[][] {
            new object[] { ControlCopyMask.Callback, "callback" },
            new object[] { ControlCopyMask.Options, "options" },
            new object[] { ControlCopyMask.Condition, "condition" },
            new object[] { ControlCopyMask.Looks, "looks" },
        };
        foreach (object[] c in cases)
        {
            var mask = (ControlCopyMask)c[0];
            string what = (string)c[1];
            int heard = 0;
            UIValueSlider copier = SliderFixtures.Slider("copier " + what);
            copier.AddChangeListener(o => ++heard);
            copier.CopyControl(source, mask);
            bool callback = mask == ControlCopyMask.Callback, options = mask == ControlCopyMask.Options;
            bool condition = mask == ControlCopyMask.Condition, looks = mask == ControlCopyMask.Looks;
            Check.Equal(callback, copier.invokeTarget == sourceLog && copier.invokeMethodName == "Hit", what + ": target");
            Check.Equal(options, copier.dragKnobInset == 10 && copier.startValue == 0.75f &&
                                     copier.dragKnobOffset.y == 1 && copier.dragKnobSize.x == 8 &&
                                     copier.dragKnobColliderScale.y == 3, what + ": settings");
            Check.Equal(condition ? 0.75f : 0f, copier.SliderValue, what + ": value");
            Check.Equal(condition ? 1 : 0, heard, what + ": the value's change reported");
            Check.Equal(looks, copier.emptyBar.Color.b == 1f && copier.emptyBar.Color.r == 0f, what + ": empty bar");
            Check.Equal(looks, copier.DragKnob.travelLength == 80f, what + ": knob");
            Check.Equal(looks ? 0.1f : 0f, copier.insetFraction, what + ": inset fraction");
            Check.True(copier.DragKnob.OwnerSlider == copier, what + ": the knob still reports to its own slider");
            ControlFixtures.Destroy(copier);
        }
        ControlFixtures.Destroy(source, sourceLog);
    }

    [Test]
    public void ResizingKeepsTheFillAtTheKnobsCentre()
    {
        UIValueSlider slider = SliderFixtures.Slider("resized", s => {
            s.dragKnobInset = 10;
            s.startValue = 0.25f;
        });
        slider.SetSize(200, 20);
        Check.Near(-100 + 10 + 0.25 * 180, SliderFixtures.KnobX(slider), 1e-4, "the knob at its value's place");
        SpriteFixtures.Near(new Vector3(-90, 0, 0), slider.DragKnob.travelStart, "its new travel start");
        Check.Equal(180f, slider.DragKnob.travelLength, "its new travel");
        Check.Equal(200f, slider.emptyBar.width, "the empty bar resized");
        // Fractions of the old width would cut the gauge 5 units right of
        // the knob here (at 0.3 of the bar instead of 0.275).
        SliderFixtures.CutAtKnob(slider, "resized");
        slider.SliderValue = 0.75f;
        SliderFixtures.CutAtKnob(slider, "a value after the resize");
        Check.Near(0.05, slider.insetFraction, 1e-6, "the inset fraction follows the width");
        ControlFixtures.Destroy(slider);
    }

    [Test]
    public void TheBarsFrameIsItsFirstLook()
    {
        UIValueSlider slider = SliderFixtures.Slider("framed");
        slider.frameInfo = new SPRITE_FRAME(0f);
        slider.ResetUVRectFromFrame();
        SpriteFixtures.Near(new Rect(0, 0.25f, AnimFixtures.FrameWidth, 0.5f), slider.ShownUVRect, "the bar's first frame");
        UIValueSlider plain = UIValueSlider.CreateControl("plain", Vector3.zero);
        plain.ResetUVRectFromFrame();
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), plain.ShownUVRect, "no frames: the frame it holds");
        ControlFixtures.Destroy(slider, plain);
    }
}
