using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The text field: what it keeps of the keyboard's text, focus through the
// manager's dispatch, the text area, clipping and the caret.
public class UITextFieldTests
{
    // A started field of w x h centred at (x, y), over a manager with the
    // block font.
    private static UITextField Field(string name, float w, float h, bool multiLine = false, float x = 0f, float y = 0f,
                                     System.Action<UITextField> setup = null)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.layer = UIScene.UILayer;
        owner.transform.position = new Vector3(x, y, 0f);
        var field = (UITextField)owner.AddComponent(typeof(UITextField));
        field.width = w;
        field.height = h;
        field.allowLineBreaks = multiLine;
        field.caretOnHandheld = true;
        field.caretExtent = new Vector2(2f, 10f);
        if (setup != null)
            setup(field);
        owner.active = true;
        field.Start();
        return field;
    }

    private static AudioSource Sound(string name)
    {
        var source = (AudioSource)new GameObject(name).AddComponent(typeof(AudioSource));
        source.clip = (AudioClip)Resources.Load("Sounds/Short", typeof(AudioClip));
        Check.True(source.clip != null, "the clip");
        return source;
    }

    // The focus is dropped once the text is stored: dropped at the line break
    // itself, a field that finishes when it loses focus would finish with the
    // text from before this change ("" here), not the one it then holds.
    [Test]
    public void LineBreaksEndTheEditingAndFinishOnce()
    {
        // typed, lost focus finishes, stored, focus left
        object[][] cases = {
            new object[] { "AB\nCV", false, "ABCV" },
            new object[] { "AB\nCV", true, "ABCV" },
            new object[] { "A\n\nB", false, "A\nB" },
            new object[] { "AB\rCV", true, "ABCV" },
        };
        UIManager manager = ControlFixtures.Manager();
        foreach (object[] c in cases)
        {
            string what = ((string)c[0]).Replace("\n", "LF").Replace("\r", "CR") + " " + c[1];
            UITextField field = Field("field", 100f, 30f);
            field.finishWhenFocusLost = (bool)c[1];
            var seen = new List<string>();
            field.AddFinishListener(f => seen.Add(f.CurrentText));
            manager.KeyFocusObject = field;
            Check.True(field.hasKeyFocus, what + ": focus taken");
            int at = 2;
            string kept = field.AcceptTypedText((string)c[0], ref at);
            Check.Equal((string)c[2], kept, what + ": returned");
            Check.Equal((string)c[2], field.Caption, what + ": stored");
            Check.True(manager.KeyFocusObject == null, what + ": editing ended");
            Check.False(field.hasKeyFocus, what + ": focus dropped");
            Check.Equal(1, seen.Count, what + ": finished once");
            Check.Equal((string)c[2], seen[0], what + ": the finish sees the entered text");
            Check.Equal(2, at, what + ": the caller's caret untouched");
            ControlFixtures.Destroy(field);
        }
        ControlFixtures.Destroy(manager);
    }

    [Test]
    public void TheLimitKeepsUpToItsCount()
    {
        // typed, kept, exceeded, limit sounds, key sounds
        object[][] cases = {
            new object[] { "ABCVA", "ABCVA", false, 0, 1 },
            new object[] { "ABCVAB", "ABCVA", true, 1, 0 },
            new object[] { "ABCVABC", "ABCVA", true, 1, 0 },
        };
        UIManager manager = ControlFixtures.Manager();
        foreach (object[] c in cases)
        {
            string what = ((string)c[0]).Length + " at a limit of 5";
            UITextField field = Field("field", 100f, 30f);
            field.keySound = Sound("key");
            field.limitSound = Sound("limit");
            field.characterLimit = 5;
            int at = ((string)c[0]).Length;
            Check.Equal((string)c[1], field.AcceptTypedText((string)c[0], ref at), what + ": kept");
            Check.Equal((string)c[1], field.Caption, what + ": stored");
            Check.Equal((bool)c[2], field.LimitExceeded, what + ": exceeded");
            Check.Equal(System.Math.Min(at, 5), field.insertIndex, what + ": caret");
            Check.Equal((int)c[3], AudioTestCalls.OneShotCount(field.limitSound), what + ": limit sound");
            Check.Equal((int)c[4], AudioTestCalls.OneShotCount(field.keySound), what + ": key sound");
            ControlFixtures.Destroy(field, field.keySound, field.limitSound);
        }
        ControlFixtures.Destroy(manager);
    }

    [Test]
    public void LimitFilterSoundsAndListeners()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("field", 100f, 30f);
        field.keySound = Sound("key");
        field.limitSound = Sound("limit");
        int changes = 0;
        field.AddChangeListener(o => ++changes);
        field.characterLimit = 5;
        int at = 7;
        Check.Equal("ABCVA", field.AcceptTypedText("ABCVABC", ref at), "cut to the limit");
        Check.Equal(7, at, "the caller's caret untouched");
        Check.Equal(5, field.insertIndex, "caret clamped to the limit");
        Check.True(field.LimitExceeded, "limit exceeded");
        Check.Equal(1, changes, "one change call");
        Check.Equal(1, AudioTestCalls.OneShotCount(field.limitSound), "the limit sound");
        Check.Equal(0, AudioTestCalls.OneShotCount(field.keySound), "no key sound");

        // No limit: any length, the flag as it was.
        field.characterLimit = 0;
        at = 3;
        Check.Equal("ABCVABCVAB", field.AcceptTypedText("ABCVABCVAB", ref at), "no limit");
        Check.True(field.LimitExceeded, "the flag kept");
        Check.Equal(3, field.insertIndex, "caret as given");

        // Two filters: the last one's rewrite is stored; within the limit the
        // key sound plays once.
        field.characterLimit = 8;
        field.AddTextFilter((f, s) => s + "V");
        field.AddTextFilter((f, s) => s.Replace('A', 'C'));
        at = 2;
        Check.Equal("CB", field.AcceptTypedText("AB", ref at), "the last filter's text");
        Check.Equal(2, AudioTestCalls.OneShotCount(field.keySound), "one key sound each");
        Check.Equal(3, changes, "a change call each");
        ControlFixtures.Destroy(field, field.keySound, field.limitSound, manager);
    }

    private static IEnumerable Tap(float x, float y)
    {
        UIScene.Touch(0, TouchPhase.Began, x, y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, x, y);
        yield return 1;
    }

    [Test]
    public IEnumerator FocusThroughPressesAndTheKeyboard()
    {
        Camera camera = UIScene.PixelCamera("field camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UITextField field = Field("field", 100f, 30f, false, 100f, 200f);
        field.keyboardLayout = (int)OnScreenKeyboardType.NumberPad;
        field.keyboardAutoCorrect = true;
        field.maskInput = true;
        field.keyboardAlert = true;
        field.keyboardHideInput = true;
        field.finishWhenFocusLost = true;
        var counter = (TextFieldFinishCounter)field.gameObject.AddComponent(typeof(TextFieldFinishCounter));
        field.invokeTarget = counter;
        field.invokeMethodName = "Finished";
        int activations = 0, finishes = 0;
        string finishedWith = null;
        field.AddActivationListener(f => ++activations);
        field.AddFinishListener(f => { ++finishes; finishedWith = f.CurrentText; });
        UIRecorder other = UIScene.Recorder("other", 250f, 200f);
        UITextField refusing = Field("refusing", 60f, 30f, false, 100f, 300f);
        refusing.refuseKeyFocus = true;

        foreach (object frame in Tap(100f, 200f))
            yield return frame;
        Check.True(object.ReferenceEquals(field, manager.KeyFocusObject), "the field has the focus");
        Check.Equal(1, activations, "activated once");
        Check.False(field.caretSprite.hidden, "the caret shows");
        KeyboardView view;
        string placeholder, shown;
        Check.True(MathTestCalls.GetKeyboardView(out view, out placeholder, out shown) && view.active != 0, "keyboard up");
        Check.Equal((int)OnScreenKeyboardType.NumberPad, view.keyboardType, "layout");
        Check.Equal(1, view.secure, "masked");
        Check.Equal(1, view.appearance, "alert");
        Check.Equal(0, view.multiline, "single line");
        Check.True(MathTestCalls.IsKeyboardInputHidden(), "input hidden");

        Check.True(TextFieldTestCalls.TypeOnKeyboard("AB"), "typed");
        yield return 1;
        Check.Equal("AB", field.Caption, "typed text arrives");
        Check.Equal(2, field.insertIndex, "with its caret");
        Check.True(TextFieldTestCalls.PressKeyboardDone(), "done");
        yield return 1;
        yield return 1;
        Check.Equal(1, finishes, "finished once");
        Check.Equal("AB", finishedWith, "with the last text");
        Check.Equal(1, counter.finished, "the named method ran once");
        Check.True(field.caretSprite.hidden, "the caret hidden");
        Check.True(manager.KeyFocusObject == null, "no focus");

        foreach (object frame in Tap(100f, 300f))
            yield return frame;
        Check.False(refusing.hasKeyFocus, "refused");
        Check.True(manager.KeyFocusObject == null, "still no focus");

        foreach (object frame in Tap(100f, 200f))
            yield return frame;
        Check.False(field.caretSprite.hidden, "caret shown again");
        foreach (object frame in Tap(250f, 200f))
            yield return frame;
        Check.False(field.hasKeyFocus, "a press elsewhere drops focus");
        Check.True(field.caretSprite.hidden, "and hides the caret");
        field.SetHidden(false);
        Check.True(field.caretSprite.hidden, "unhiding the field keeps an unfocused caret hidden");
        ControlFixtures.Destroy(field, refusing, other, manager, camera);
    }

    [Test]
    public void TextAreaWrapAndClipping()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("field", 100f, 30f);
        field.SetContentInset(new Vector2(4f, 2f));
        SpriteFixtures.Near(new Vector3(-46f, 13f, 0f), (Vector3)field.contentTopLeft, "area top left");
        SpriteFixtures.Near(new Vector3(46f, -13f, 0f), (Vector3)field.contentBottomRight, "area bottom right");

        // anchor, rest x, label x scale, wrap width
        object[][] wraps = {
            new object[] { SpriteText.AnchorPoint.TopLeft, -46f, 2f, 46f },
            new object[] { SpriteText.AnchorPoint.TopCenter, 0f, 1f, 92f },
            new object[] { SpriteText.AnchorPoint.TopRight, 46f, 1f, 92f },
        };
        field.allowLineBreaks = true;
        foreach (object[] w in wraps)
        {
            field.textObject.anchorPoint = (SpriteText.AnchorPoint)w[0];
            field.textRestPosition = new Vector3((float)w[1], 0f, 0f);
            field.textObject.transform.localScale = new Vector3((float)w[2], 1f, 1f);
            field.SetContentInset(new Vector2(4f, 2f));
            Check.Near((float)w[3], field.textObject.wrapWidth, 1e-4f, "wrap at " + w[0]);
        }
        field.textObject.transform.localScale = Vector3.one;

        // The text area survives an unclip; a clip wholly right of it leaves
        // a zero-width area at its right edge.
        field.Unclip();
        Check.Near(-46f, field.textObject.ClippingRect.TopLeft.x, 1e-4f, "text clipped after unclip: left");
        Check.Near(46f, field.caretSprite.ClippingRect.TopRight.x, 1e-4f, "caret clipped after unclip: right");
        field.ClippingRect = new Rect3D(new Vector3(60f, 20f, 0f), new Vector3(80f, 20f, 0f), new Vector3(60f, -20f, 0f));
        Check.Near(46f, field.clipArea.TopLeft.x, 1e-4f, "clip left at the right edge");
        Check.Near(0f, field.clipArea.Width, 1e-4f, "zero width");

        // Exempt from clipping: nothing changes.
        UITextField exempt = Field("exempt", 100f, 30f);
        exempt.clipExempt = true;
        Rect3D before = exempt.clipArea;
        exempt.ClippingRect = new Rect3D(new Vector3(60f, 20f, 0f), new Vector3(80f, 20f, 0f), new Vector3(60f, -20f, 0f));
        exempt.Clipped = true;
        Check.False(exempt.Clipped, "not clipped");
        Check.Near(before.Width, exempt.clipArea.Width, 1e-4f, "area kept");
        ControlFixtures.Destroy(field, exempt, manager);
    }

    [Test]
    public void SingleLineScrollKeepsTheCaretInTheBox()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("field", 60f, 30f);
        field.textObject.SetGlyphHeight(10f);
        field.hasKeyFocus = true;
        float rest = field.textRestPosition.x;
        Check.Near(-30f, rest, 1e-4f, "rest at the area's left edge");
        field.Caption = "ABCVABCVABCVABCVABCV";
        Vector3 caret = field.caretSprite.transform.localPosition;
        Check.True(field.textObject.transform.localPosition.x < rest, "text moved left");
        Check.Near(0f, caret.x, 0.5f, "caret at the box centre");

        // Back to the start: the text moves right, never past its rest.
        field.insertIndex = 0;
        for (int i = 0; i < 4; ++i)
            field.PlaceCaret();
        Check.Near(rest, field.textObject.transform.localPosition.x, 1e-4f, "back at rest, no further");
        Check.True(field.caretSprite.transform.localPosition.x >= field.contentTopLeft.x, "caret inside");

        // An index past the end is the end.
        field.insertIndex = 3;
        field.Caption = "AB";
        Check.Equal(3, field.insertIndex, "a caret not at the end stays");
        field.insertIndex = 2;
        field.Caption = "ABC";
        Check.Equal(3, field.insertIndex, "a caret at the end follows");
        ControlFixtures.Destroy(field, manager);
    }

    [Test]
    public void MultiLineScrollsOneLinePerPlacementAndMovesByLine()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("field", 100f, 30f, true);
        field.textObject.SetGlyphHeight(10f);
        field.Caption = "A\nB\nC\nV\nA\nB";
        float step = field.textObject.LineStep;
        Check.True(step > 0f, "lines have a step");
        // The caret, at the end, lies lines below the area: each placement
        // scrolls one line, the caption's own placement the first.
        float rest = field.textRestPosition.y;
        float[] seen = new float[3];
        seen[0] = field.textObject.transform.localPosition.y;
        field.PlaceCaret();
        seen[1] = field.textObject.transform.localPosition.y;
        field.PlaceCaret();
        seen[2] = field.textObject.transform.localPosition.y;
        Check.Near(rest + step, seen[0], 1e-3f, "one line after the caption");
        Check.Near(rest + 2f * step, seen[1], 1e-3f, "two lines");
        Check.Near(rest + 3f * step, seen[2], 1e-3f, "three lines");

        field.insertIndex = 8;
        field.CaretUpOneLine();
        Check.Equal(6, field.insertIndex, "up one line");
        Check.Equal(6, manager.KeyboardCaretIndex, "written to the manager");
        field.CaretDownOneLine();
        Check.Equal(8, field.insertIndex, "down one line");
        ControlFixtures.Destroy(field, manager);
    }

    [Test]
    public void TheCaretFootIsOneLineHeightBelowItsLinesTop()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("footed", 100f, 40f, true);
        field.textObject.SetGlyphHeight(10f);
        Check.Near(field.contentTopLeft.y, field.textRestPosition.y, 1e-4f, "the text rests at the area's top");
        field.Caption = "A\nB\nC";
        // A line step of four times, then three quarters of, the line height
        // (spacing factors on the font's 20 of 16 pixels): the extra room
        // lies below the foot, between the lines, so a caret on the first
        // line of a resting text never scrolls it.
        foreach (float spacing in new[] { 3.2f, 0.6f })
        {
            field.textObject.SetLineSpacingFactor(spacing);
            float height = field.textObject.LineHeight, step = field.textObject.LineStep;
            string what = "step " + step + " over height " + height;
            field.textObject.transform.localPosition = field.textRestPosition;
            field.insertIndex = 0;
            field.PlaceCaret();
            Check.Near(field.textRestPosition.y, field.textObject.transform.localPosition.y, 1e-4f,
                       what + ": not scrolled");
            float caretY = field.caretSprite.transform.localPosition.y;
            Check.Near(field.contentTopLeft.y - height, caretY, 1e-3f, what + ": foot on line 1");
            // Line 2's foot one step lower: inside the 40-high area with the
            // small step, below it with the large one.
            field.insertIndex = 2;
            field.PlaceCaret();
            bool below = field.textRestPosition.y - step - height < field.contentBottomRight.y;
            Check.Equal(below, step > 2f * height, what + ": line 2 is below the area");
            Check.Near(field.textRestPosition.y + (below ? step : 0f), field.textObject.transform.localPosition.y,
                       1e-3f, what + ": one step up only when below");
        }
        ControlFixtures.Destroy(field, manager);
    }

    [Test]
    public void CaretToPointMovesTheIndexAndTheCaret()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField field = Field("pointed", 100f, 30f, false, 20f, 0f);
        field.textObject.SetGlyphHeight(16f);
        field.Caption = "ABC";
        // Glyphs 8 wide on advances of 10 from the area's left edge (x -30
        // in the world): A over -30 to -22, B -20 to -12, C -10 to -2.
        // point x, index, caret x in the field
        object[][] cases = {
            new object[] { -27f, 0, -50f },
            new object[] { -17f, 1, -40f },
            new object[] { -15f, 2, -30f },
            new object[] { 40f, 3, -20f },
        };
        foreach (object[] c in cases)
        {
            string what = "at " + c[0];
            field.CaretToPoint(new Vector3((float)c[0], 0f, 0f));
            Check.Equal((int)c[1], field.insertIndex, what + ": index");
            Check.Equal((int)c[1], manager.KeyboardCaretIndex, what + ": the keyboard's caret");
            Check.Near((float)c[2], field.caretSprite.transform.localPosition.x, 1e-3f, what + ": caret placed");
        }
        // Without a caret nothing moves.
        field.insertIndex = 1;
        UITextField bare = Field("caretless", 100f, 30f, false, 0f, 0f, f => f.caretOnHandheld = false);
        Check.True(bare.caretSprite == null, "no caret on this handheld player");
        bare.Caption = "ABC";
        bare.insertIndex = 1;
        bare.CaretToPoint(new Vector3(40f, 0f, 0f));
        Check.Equal(1, bare.insertIndex, "the index stays without a caret");
        ControlFixtures.Destroy(field, bare, manager);
    }

    [Test]
    public void ThePointerListenerRunsFirstAndMayStopTheActivation()
    {
        UIManager manager = ControlFixtures.Manager();
        var group = (TestGroup)new GameObject("field group").AddComponent(typeof(TestGroup));
        // A field already in a container at "Start" hands it its caret to animate.
        UITextField field = Field("listened", 100f, 30f, false, 0f, 0f, f => f.Group = group);
        Check.True(group.animated.Contains(field.caretSprite.gameObject.name),
                   "the caret is animated with the container");
        var seen = new List<string>();
        field.AddActivationListener(f => seen.Add("activated"));
        field.AddPointerListener((ref POINTER_INFO p) => seen.Add("listener " + p.eventKind));
        foreach (POINTER_INFO.EVENT kind in new[] { POINTER_INFO.EVENT.Press, POINTER_INFO.EVENT.Tap })
        {
            POINTER_INFO p = ButtonFixtures.Pointer(kind);
            field.HandlePointer(ref p);
        }
        Check.Equal("listener Press|activated|listener Tap", string.Join("|", seen.ToArray()),
                    "listener first, activation on the press");
        Check.Equal("Press Tap", group.EventText, "the container gets every event");

        // A listener that switches the field off stops the activation; the
        // event still reaches the container, marked as passed on.
        seen.Clear();
        group.Clear();
        field.AddPointerListener((ref POINTER_INFO p) => field.InputEnabled = false);
        POINTER_INFO press = ButtonFixtures.Pointer(POINTER_INFO.EVENT.Press);
        field.HandlePointer(ref press);
        Check.Equal("listener Press", string.Join("|", seen.ToArray()), "no activation once switched off");
        Check.Equal("Press", group.EventText, "passed on");
        Check.True(group.pointers[0].fromControl, "from the control");
        ControlFixtures.Destroy(field, group, manager);
    }

    [Test]
    public void CopyByMaskGroupAndMovedCaption()
    {
        UIManager manager = ControlFixtures.Manager();
        UITextField source = Field("source", 100f, 30f);
        source.characterLimit = 7;
        source.invokeMethodName = "Finished";
        source.caretExtent = new Vector2(3f, 4f);
        source.contentInset = new Vector2(4f, 2f);
        source.Caption = "AB";
        source.insertIndex = 1;

        // mask, limit, method, caret width, caption
        object[][] cases = {
            new object[] { ControlCopyMask.Options, 7, "", 2f, "" },
            new object[] { ControlCopyMask.Callback, 0, "Finished", 2f, "" },
            new object[] { ControlCopyMask.Looks, 0, "", 3f, "" },
            new object[] { ControlCopyMask.Condition, 0, "", 2f, "AB" },
        };
        foreach (object[] c in cases)
        {
            UITextField copy = Field("copy", 100f, 30f);
            copy.CopyControl(source, (ControlCopyMask)c[0]);
            string what = c[0].ToString();
            Check.Equal((int)c[1], copy.characterLimit, what + ": limit");
            Check.Equal((string)c[2], copy.invokeMethodName, what + ": method");
            Check.Near((float)c[3], copy.caretExtent.x, 1e-4f, what + ": caret size");
            Check.Equal((string)c[4], copy.Caption, what + ": caption");
            if ((ControlCopyMask)c[0] == ControlCopyMask.Condition)
                Check.Equal(1, copy.insertIndex, what + ": caret index");
            // The area follows the copied inset.
            Check.Near((ControlCopyMask)c[0] == ControlCopyMask.Options ? -46f : -50f, copy.contentTopLeft.x, 1e-4f, what + ": area");
            ControlFixtures.Destroy(copy);
        }

        // From a control that is not a field: no text area is recomputed.
        UITextField other = Field("other", 100f, 30f);
        other.contentInset = new Vector2(10f, 0f);
        TestSpriteControl plain = ControlFixtures.Sprite("plain", 40f, 40f);
        other.CopyControl(plain, ControlCopyMask.Everything);
        Check.Near(-50f, other.contentTopLeft.x, 1e-4f, "area as it was");

        // A new container takes the caret from the old one.
        var first = (TestGroup)new GameObject("first").AddComponent(typeof(TestGroup));
        var second = (TestGroup)new GameObject("second").AddComponent(typeof(TestGroup));
        source.Group = first;
        source.Group = second;
        string caret = source.caretSprite.gameObject.name;
        Check.True(first.log.Contains("+" + caret) && first.log.Contains("-" + caret), "the old group: " + first.LogText);
        Check.True(second.log.Contains("+" + caret), "the new group: " + second.LogText);

        // A caption set after a move clips to the moved area.
        source.transform.position = new Vector3(100f, 0f, 0f);
        source.Caption = "BA";
        Check.Near(50f, source.clipArea.TopLeft.x, 1e-3f, "the clip followed the field");
        ControlFixtures.Destroy(source, other, plain, first, second, manager);
    }

    [Test]
    public void AManagedFieldBatchesItsCaretOneLayerUp()
    {
        UIManager manager = ControlFixtures.Manager();
        Material material = BatcherFixtures.NewMaterial("field atlas");
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("field batcher", Vector3.zero, material);
        UITextField field = Field("batched", 100f, 30f, false, 0f, 0f, f => {
            f.managed = true;
            f.batcher = batcher;
            f.batchLayer = 3;
        });
        AtlasSprite caret = field.caretSprite;
        Check.True(caret.Managed, "the caret is managed");
        Check.True(caret.batcher == batcher, "by the field's batcher");
        Check.True(BatcherFixtures.SlotOf(caret) != null, "in a slot of it");
        Check.Equal(4, caret.batchLayer, "one layer above the field");

        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.ManagedSpriteWithoutBatcherError, "loose"));
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.TextFieldWithoutBatcherError, "loose"));
        UITextField loose = Field("loose", 100f, 30f, false, 0f, 0f, f => f.managed = true);
        Check.False(loose.caretSprite.Managed, "left unmanaged");
        ControlFixtures.Destroy(field, loose, batcher, manager);
    }
}
