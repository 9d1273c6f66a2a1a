using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

using Object = VeltoEngine.Object;

// Keyboard focus and text entry through the platform's keyboard stand-in.
public class UIKeyFocus
{
    private const float AX = 100, BX = 200, Y = 200;

    private static UIRecorder Field(string name, float x)
    {
        UIRecorder field = UIScene.Recorder(name, x, Y);
        field.takesFocus = true;
        field.text = "abc";
        field.keyboardSettings.keyboardType = (int)OnScreenKeyboardType.NumberPad;
        field.keyboardSettings.maskInput = true;
        field.keyboardSettings.hideInput = true;
        field.keyboardSettings.insertAt = 3;
        return field;
    }

    // Frames to pass on, one by one.
    private static IEnumerable Tap(float x)
    {
        UIScene.Touch(0, TouchPhase.Began, x, Y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, x, Y);
        yield return 1;
    }

    private static bool KeyboardShown(out KeyboardView view, out string placeholder, out string text)
    {
        return MathTestCalls.GetKeyboardView(out view, out placeholder, out text) && view.active != 0;
    }

    [Test]
    public IEnumerator PressesMoveTheFocusAndTheKeyboardFollows()
    {
        Camera camera = UIScene.PixelCamera("focus camera");
        UIRecorder field = Field("field", AX);
        UIRecorder button = UIScene.Recorder("button", BX, Y);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        foreach (object frame in Tap(AX))
            yield return frame;
        Check.True(object.ReferenceEquals(field, manager.KeyFocusObject), "the field has the focus");
        KeyboardView view;
        string placeholder, text;
        Check.True(KeyboardShown(out view, out placeholder, out text), "the keyboard is up");
        Check.Equal((int)OnScreenKeyboardType.NumberPad, view.keyboardType, "its type");
        Check.Equal(1, view.autocorrectionType, "no autocorrection");
        Check.Equal(0, view.multiline, "single line");
        Check.Equal(1, view.secure, "secure");
        Check.Equal(0, view.appearance, "no alert");
        Check.Equal("abc", text, "the text");
        Check.Equal("abc", placeholder, "the text as placeholder");
        Check.True(MathTestCalls.IsKeyboardInputHidden(), "the input line hidden");
        Check.Equal(3, manager.KeyboardCaretIndex, "the field's caret");

        // A button refuses the focus: the field drops it and the keyboard goes.
        foreach (object frame in Tap(BX))
            yield return frame;
        Check.Equal("take drop", string.Join(" ", field.calls.ToArray()), "the field's calls");
        Check.Equal("take", string.Join(" ", button.calls.ToArray()), "the button was asked");
        Check.True(manager.KeyFocusObject == null, "no focus");
        Check.False(KeyboardShown(out view, out placeholder, out text), "the keyboard closed");

        // Empty space clears the focus too.
        field.keyboardSettings.multiline = true;
        field.keyboardSettings.maskInput = false;
        field.keyboardSettings.alertStyle = true;
        field.keyboardSettings.autocorrection = true;
        foreach (object frame in Tap(AX))
            yield return frame;
        Check.True(KeyboardShown(out view, out placeholder, out text), "up again");
        Check.Equal(1, view.multiline, "multi-line now");
        Check.Equal(0, view.secure, "not secure now");
        Check.Equal(1, view.appearance, "alert now");
        Check.Equal(0, view.autocorrectionType, "autocorrection now");
        field.calls.Clear();
        foreach (object frame in Tap(280))
            yield return frame;
        Check.Equal("drop", string.Join(" ", field.calls.ToArray()), "dropped on empty space");
        Check.True(manager.KeyFocusObject == null, "no focus after empty space");
        Check.False(KeyboardShown(out view, out placeholder, out text), "closed after empty space");

        // While only the ray pointer moves the focus, a finger does not.
        manager.rayPointerTakesFocus = true;
        field.calls.Clear();
        foreach (object frame in Tap(AX))
            yield return frame;
        Check.Equal("", string.Join(" ", field.calls.ToArray()), "not asked");
        Check.True(manager.KeyFocusObject == null, "still no focus");
    }

    [Test]
    public IEnumerator TypingHandsOverTextAndCaretAndDoneCommits()
    {
        Camera camera = UIScene.PixelCamera("typing camera");
        UIRecorder field = Field("typed field", AX);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        foreach (object frame in Tap(AX))
            yield return frame;
        field.calls.Clear();
        manager.OnScreenKeyboard.text = "abXc";
        yield return 1;
        Check.Equal("accept abXc 3", string.Join(" ", field.calls.ToArray()), "the insertion after X");
        Check.Equal(3, manager.KeyboardCaretIndex, "the manager's caret");
        yield return 1;
        Check.Equal(1, field.calls.Count, "an unchanged text is not handed over again");

        // The field changes what it keeps; Done still commits the keyboard's text.
        field.acceptAs = "kept";
        Check.True(TextFieldTestCalls.TypeOnKeyboard("d"), "typed");
        yield return 1;
        // A last key in the frame of Done: the commit takes the keyboard's text.
        Check.True(TextFieldTestCalls.TypeOnKeyboard("e"), "typed again");
        Check.True(TextFieldTestCalls.PressKeyboardDone(), "done");
        yield return 1;
        Check.Equal("accept abXc 3|accept abXcd 5|accept abXcde 5|finish|drop", string.Join("|", field.calls.ToArray()),
                    "typing, then the commit, the finish and the focus dropped");
        Check.True(manager.KeyFocusObject == null, "no focus after Done");
        KeyboardView view;
        string placeholder, text;
        Check.False(KeyboardShown(out view, out placeholder, out text), "the keyboard closed");
    }

    [Test]
    public void TheInsertionPointFollowsTheChange()
    {
        // The caret goes right after what changed: after a typed or pasted
        // text, at the place of a removed one, after a replacement.
        object[][] cases = {
            new object[] { "abc", "abXc", 3 },
            new object[] { "aab", "aaab", 3 },
            new object[] { "abc", "aXYbc", 3 },
            new object[] { "abc", "abcXY", 5 },
            new object[] { "abcd", "abc", 3 },
            new object[] { "abcd", "abd", 2 },
            new object[] { "abcd", "bcd", 0 },
            new object[] { "abcd", "aXd", 2 },
            new object[] { "abc", "abX", 3 },
            new object[] { "", "a", 1 },
            new object[] { null, "a", 0 },
            new object[] { "a", null, 0 },
        };
        var wrong = new System.Text.StringBuilder();
        foreach (object[] c in cases)
        {
            int at = UIManager.FindInsertionPoint((string)c[0], (string)c[1]);
            if (at != (int)c[2])
                wrong.Append(" \"" + c[0] + "\" -> \"" + c[1] + "\": " + at + ", not " + c[2] + ";");
        }
        Check.Equal("", wrong.ToString(), "caret positions");
    }

    [Test]
    public IEnumerator ForgettingTheFocusedObjectTakesItsKeyboard()
    {
        Camera camera = UIScene.PixelCamera("forget camera");
        UIRecorder field = Field("forgotten field", AX);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        foreach (object frame in Tap(AX))
            yield return frame;
        manager.ForgetObject(field);
        Check.True(manager.KeyFocusObject == null, "the focus cleared");
        KeyboardView view;
        string placeholder, text;
        Check.False(KeyboardShown(out view, out placeholder, out text), "the keyboard closed");
        field.calls.Clear();
        Check.False(TextFieldTestCalls.TypeOnKeyboard("z"), "no keyboard takes keys");
        yield return 1;
        Check.Equal(0, field.calls.Count, "no keys reach it");
    }
}

// The pointer queries and releases other objects make.
public class UIPointerQueries
{
    private const float AX = 100, BX = 200, Y = 200;

    [Test]
    public IEnumerator FindReleaseAndForgetPointers()
    {
        Camera first = UIScene.PixelCamera("query first");
        Camera second = UIScene.PixelCamera("query second");
        second.transform.position += new Vector3(1000, 0, 0);
        UIRecorder a = UIScene.Recorder("query A", AX, Y);
        // Only the second camera sees B.
        UIRecorder b = UIScene.Recorder("query B", BX + 1000, Y);
        UIRecorder c = UIScene.Recorder("query C", 280, 400);
        var rayCamera = (Camera)new GameObject("query ray camera").AddComponent(typeof(Camera));
        rayCamera.transform.position = new Vector3(280, 400, -10);
        UIManager manager = UIScene.Manager(UIManager.InputMode.TouchAndRay, first, second);
        manager.rayPointerCamera = rayCamera;
        manager.BuildPointerTable();
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        UIScene.Touch(1, TouchPhase.Began, BX, Y);
        UIScene.Touch(2, TouchPhase.Began, AX + 5, Y);
        yield return 1;

        POINTER_INFO found;
        Check.True(manager.FindPointerOf(a, out found), "A is held");
        Check.Equal(0, found.id, "by finger 0, the first polled of its two");
        Check.True(found.camera == first, "through the first camera");
        Check.True(manager.FindPointerOf(b, out found), "B is held");
        Check.Equal(1, found.id, "by finger 1");
        Check.True(found.camera == second, "through the second camera");
        Check.True(manager.FindPointerOf(c, out found), "C is hovered by the ray pointer");
        Check.Equal(-1, found.id, "the ray pointer");
        Check.False(manager.FindPointerOf(null, out found), "none holds nothing");
        Check.True(found.target == null && found.id == 0, "a cleared record");

        // Ids outside the table do nothing; -1 spares no finger.
        manager.ReleasePointer(-1);
        manager.ReleasePointer(99);
        Check.Equal("Press Press", a.EventText, "A untouched");
        manager.ReleaseOtherPointers(-1);
        Check.Equal("Press Press ReleaseOutside ReleaseOutside", a.EventText, "A let go by both");
        Check.Equal("Press ReleaseOutside", b.EventText, "B let go");
        Check.False(b.pointers[1].isDown, "as a release");
        Check.False(manager.FindPointerOf(a, out found), "no one holds A");

        // Forgetting drops an object as the ray pointer's holder.
        manager.ForgetObject(c);
        Check.False(manager.FindPointerOf(c, out found), "no one holds C");
        UIScene.Touch(0, TouchPhase.Ended, AX, Y);
        UIScene.Touch(1, TouchPhase.Ended, BX, Y);
        UIScene.Touch(2, TouchPhase.Ended, AX + 5, Y);
        yield return 1;
    }
}
