using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Passes run by the test itself over the in-game windows' list, and the text
// controls' shared state put back between tests.
public static class TextFieldPass
{
    private const BindingFlags kStatic = BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static;

    public static IDList List
    {
        get { return (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList"); }
    }

    // The script instance whose layout cache the layout passes use.
    private const int kLayoutScriptID = 61616;

    // One pass of an event of this type at the point; the event afterwards.
    public static Event Run(int type, float x, float y, Action onGUI, int keyCode = 0)
    {
        return Run(type, x, y, onGUI, keyCode, false);
    }

    // With automatic layout: the layout event, then the event itself, as the
    // GUI manager runs them.
    public static Event RunWithLayout(int type, float x, float y, Action onGUI)
    {
        Run(8, x, y, onGUI, 0, true);
        return Run(type, x, y, onGUI, 0, true);
    }

    private static Event Run(int type, float x, float y, Action onGUI, int keyCode, bool useLayout)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, keyCode, 0, x, y);
        GUIUtility.BeginGUI(evt, 0, useLayout ? kLayoutScriptID : 1, useLayout, List);
        try
        {
            onGUI();
        }
        finally
        {
            GUIUtility.EndGUI(useLayout, false, List);
        }
        return evt;
    }

    // GUILayout.DoTextField, which the public layout form calls with the skin's style.
    public static string LayoutField(string text, int maxLength, GUIStyle style)
    {
        return (string)GUIReach.CallStatic(typeof(GUILayout), "DoTextField", text, maxLength, false, style,
                                           new GUILayoutOption[0]);
    }

    public static int HotTextField
    {
        get { return (int)typeof(GUI).GetField("s_HotTextField", kStatic).GetValue(null); }
    }

    public static void Reset()
    {
        GUIUtility.hotControl = 0;
        GUIUtility.Internal_SetKeyboardControl(0);
        typeof(GUI).GetField("s_HotTextField", kStatic).SetValue(null, -1);
        ((Hashtable)typeof(IDList).GetField("s_StateObjects", kStatic).GetValue(null)).Clear();
        MathTestCalls.ResetKeyboard();
        GUI.enabled = true;
        GUI.changed = false;
    }

    public static KeyboardView Keyboard(out string text)
    {
        KeyboardView view;
        string placeholder;
        Check.True(MathTestCalls.GetKeyboardView(out view, out placeholder, out text), "a keyboard was shown");
        return view;
    }

    public static bool KeyboardShown()
    {
        KeyboardView view;
        string placeholder, text;
        return MathTestCalls.GetKeyboardView(out view, out placeholder, out text);
    }

    // The text a control last handed to its style through the shared
    // temporary content (what the string forms draw).
    public static string TempText
    {
        get
        {
            object temp = typeof(GUIContent).GetField("s_Text", kStatic).GetValue(null);
            return ((GUIContent)temp).text;
        }
    }
}

public class TextFieldTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseDrag = 3;
    private const int kKeyDown = 4;
    private const int kScrollWheel = 6;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kUsed = 12;
    private const float kIn = 20f;
    private const float kOut = 300f;
    private static readonly Rect kField = new Rect(10f, 10f, 200f, 30f);
    private static readonly Rect kOther = new Rect(10f, 100f, 200f, 30f);

    public TextFieldTests()
    {
        TextFieldPass.Reset();
    }

    [Test]
    public void TheMaximumLengthCutsTheTextInEveryEventWithoutPartingAPair()
    {
        const string pair = "\uD83D\uDE00";
        // (maximum length, text, result)
        object[,] cases = { { 3, "abcdef", "abc" }, { 0, "abcdef", "" }, { -1, "abcdef", "abcdef" },
                            { -7, "abcdef", "abcdef" }, { 6, "abcdef", "abcdef" }, { 2, "a" + pair + "b", "a" },
                            { 3, "a" + pair + "b", "a" + pair }, { 1, pair, "" } };
        int[] types = { kLayout, kMouseDown, kMouseUp, kKeyDown, kRepaint };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            foreach (int type in types)
            {
                string result = null;
                TextFieldPass.Run(type, kOut, kOut, () => result = GUI.TextField(kField, (string)cases[i, 1],
                                                                                   (int)cases[i, 0]));
                Check.Equal((string)cases[i, 2], result, "case " + i + ", event " + type);
            }
            string laidOut = null;
            TextFieldPass.RunWithLayout(kRepaint, kOut, kOut, () => {
                string shown = TextFieldPass.LayoutField((string)cases[i, 1], (int)cases[i, 0], new GUIStyle());
                if (Event.current.type == kLayout)
                    laidOut = shown;
            });
            Check.Equal((string)cases[i, 2], laidOut, "case " + i + ", the layout field in the layout event");
        }
    }

    [Test]
    public void APressInsideTakesTheControlsAndOpensTheKeyboard()
    {
        string result = null;
        Event evt = TextFieldPass.Run(kMouseDown, kIn, kIn, () => result = GUI.TextField(kField, "hello"));
        int id = GUIUtility.hotControl;
        Check.True(id > 0, "hot control taken");
        Check.Equal(id, GUIUtility.keyboardControl, "keyboard control");
        Check.Equal(id, TextFieldPass.HotTextField, "hot text field");
        Check.Equal(kUsed, evt.type, "the press is used");
        Check.Equal("hello", result, "the press returns the text");
        string text;
        KeyboardView view = TextFieldPass.Keyboard(out text);
        Check.Equal("hello", text, "opened with the field's text");
        Check.Equal(1, view.active, "active");
        Check.Equal(0, view.multiline, "single line");
        Check.Equal(0, view.secure, "not secure");
        Check.Equal(0, view.keyboardType, "default keyboard");
        Check.Equal(0, view.autocorrectionType, "autocorrection on");
    }

    [Test]
    public void APressOutsideOrWhileTheGUIIsDisabledDoesNothing()
    {
        // (x, GUI enabled)
        object[,] cases = { { kOut, true }, { kIn, false } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextFieldPass.Reset();
            Event evt = TextFieldPass.Run(kMouseDown, (float)cases[i, 0], kIn, () => {
                GUI.enabled = (bool)cases[i, 1];
                GUI.TextField(kField, "hello");
            });
            Check.Equal(kMouseDown, evt.storedType, "not used, case " + i);
            Check.Equal(0, GUIUtility.hotControl, "hot control, case " + i);
            Check.Equal(0, GUIUtility.keyboardControl, "keyboard control, case " + i);
            Check.Equal(-1, TextFieldPass.HotTextField, "hot text field, case " + i);
            Check.False(TextFieldPass.KeyboardShown(), "no keyboard, case " + i);
        }
    }

    [Test]
    public void PressingAnotherFieldDropsTheFirstFieldsKeyboard()
    {
        string a = null, b = null;
        bool changedAfterA = true;
        Action both = () => {
            a = GUI.TextField(kField, "first");
            changedAfterA = GUI.changed;
            b = GUI.TextField(kOther, "second");
        };
        TextFieldPass.Run(kMouseDown, kIn, kIn, both);
        Check.True(TextFieldTestCalls.TypeOnKeyboard("1"), "typed");
        TextFieldPass.Run(kRepaint, kOut, kOut, both);
        Check.Equal("first1", a, "the first field follows its keyboard");

        TextFieldPass.Run(kMouseDown, kIn, kOther.y + 5f, both);
        string text;
        TextFieldPass.Keyboard(out text);
        Check.Equal("second", text, "the keyboard now edits the second field");
        Check.True(TextFieldTestCalls.TypeOnKeyboard("2"), "typed");
        Check.True(TextFieldTestCalls.PressKeyboardDone(), "done");
        TextFieldPass.Run(kRepaint, kOut, kOut, both);
        Check.Equal("first", a, "the first field returns the caller's text");
        Check.False(changedAfterA, "the first field set no change");
        Check.Equal("second2", b, "the second field's final text");
        Check.True(GUI.changed, "the second field's change");
    }

    [Test]
    public void TheRepaintAfterDoneSetsChangedOnceWithTheCutText()
    {
        string result = null;
        bool changed = false;
        TextFieldPass.Run(kMouseDown, kIn, kIn, () => GUI.TextField(kField, "ab", 5));
        TextFieldTestCalls.TypeOnKeyboard("cdefgh");
        TextFieldPass.Run(kRepaint, kOut, kOut, () => {
            result = GUI.TextField(kField, "ab", 5);
            changed = GUI.changed;
        });
        Check.Equal("abcde", result, "the keyboard's text, cut");
        Check.False(changed, "not done yet");

        TextFieldTestCalls.PressKeyboardDone();
        TextFieldPass.Run(kRepaint, kOut, kOut, () => {
            result = GUI.TextField(kField, "ab", 5);
            changed = GUI.changed;
        });
        Check.Equal("abcde", result, "the final text, cut");
        Check.True(changed, "changed when done");

        TextFieldPass.Run(kRepaint, kOut, kOut, () => {
            result = GUI.TextField(kField, "abcde", 5);
            changed = GUI.changed;
        });
        Check.False(changed, "changed only once");
        Check.Equal("abcde", result, "the caller's text again");
    }

    [Test]
    public void APasswordFieldShowsOnlyTheMaskAndReturnsANewPasswordWhenDone()
    {
        string result = null;
        Func<string> field = () => GUI.PasswordField(kField, "abc", '*');
        TextFieldPass.Run(kRepaint, kOut, kOut, () => result = field());
        Check.Equal("***", TextFieldPass.TempText, "drawn without a keyboard");
        Check.Equal("abc", result, "repaint");
        TextFieldPass.Run(kKeyDown, kOut, kOut, () => result = field());
        Check.Equal("abc", result, "key down");

        TextFieldPass.Run(kMouseDown, kIn, kIn, () => result = field());
        Check.Equal("abc", result, "press");
        TextEditor editor = (TextEditor)GUIUtility.QueryStateObject(typeof(TextEditor), GUIUtility.keyboardControl);
        Check.Equal("***", editor.content.text, "the press hands the editor the mask, not the password");
        string text;
        KeyboardView view = TextFieldPass.Keyboard(out text);
        Check.Equal("abc", text, "the keyboard starts from the real password");
        Check.Equal(1, view.secure, "secure");
        Check.Equal(0, view.multiline, "single line");

        TextFieldTestCalls.TypeOnKeyboard("de");
        TextFieldPass.Run(kRepaint, kOut, kOut, () => result = field());
        Check.Equal("abc", result, "not done: the password unchanged");
        object masked = typeof(GUI).GetField("s_MaskedContent", BindingFlags.NonPublic | BindingFlags.Static)
                            .GetValue(null);
        Check.Equal("*****", ((GUIContent)masked).text, "drawn with the keyboard attached");

        TextFieldTestCalls.PressKeyboardDone();
        TextFieldPass.Run(kRepaint, kOut, kOut, () => result = field());
        Check.Equal("abcde", result, "done: the new password");
        Check.Equal("*****", ((GUIContent)masked).text, "drawn in the repaint that ends the editing");
    }

    [Test]
    public void APasswordFieldKeepsTheChangedFlagItFound()
    {
        foreach (bool before in new bool[] { true, false })
        {
            bool after = !before;
            TextFieldPass.Run(kRepaint, kOut, kOut, () => {
                GUI.changed = before;
                GUI.PasswordField(kField, "abc", '*');
                after = GUI.changed;
            });
            Check.Equal(before, after, "changed was " + before);
        }
    }

    [Test]
    public void EveryTextAreaFormOpensTheKeyboardOnSeveralLines()
    {
        GUIStyle style = new GUIStyle();
        GUIContent content = new GUIContent("c", "tip");
        // (form, multi-line)
        object[,] forms = {
            { (Action)(() => GUI.TextField(kField, "t")), false },
            { (Action)(() => GUI.TextField(kField, "t", 4)), false },
            { (Action)(() => GUI.TextField(kField, "t", style)), false },
            { (Action)(() => GUI.TextField(kField, "t", 4, style)), false },
            { (Action)(() => GUI.TextField(kField, content, 4, style)), false },
            { (Action)(() => GUI.TextArea(kField, "t")), true },
            { (Action)(() => GUI.TextArea(kField, "t", 4)), true },
            { (Action)(() => GUI.TextArea(kField, "t", style)), true },
            { (Action)(() => GUI.TextArea(kField, "t", 4, style)), true },
            { (Action)(() => GUI.PasswordField(kField, "t", '*')), false },
            { (Action)(() => GUI.PasswordField(kField, "t", '*', 4)), false },
            { (Action)(() => GUI.PasswordField(kField, "t", '*', style)), false },
            { (Action)(() => GUI.PasswordField(kField, "t", '*', 4, style)), false },
        };
        for (int i = 0; i < forms.GetLength(0); i++)
        {
            TextFieldPass.Reset();
            TextFieldPass.Run(kMouseDown, kIn, kIn, (Action)forms[i, 0]);
            string text;
            KeyboardView view = TextFieldPass.Keyboard(out text);
            Check.Equal((bool)forms[i, 1] ? 1 : 0, view.multiline, "form " + i);
        }
    }

    [Test]
    public void TheContentFormReturnsTheTextOfItsContent()
    {
        string result = null;
        TextFieldPass.Run(kRepaint, kOut, kOut,
                          () => result = GUI.TextField(kField, new GUIContent("abcdef", "tip"), 4, new GUIStyle()));
        Check.Equal("abcd", result, "cut to four");
    }

    [Test]
    public void KeysReleasesDragsAndTheWheelReachAFieldWithoutEffect()
    {
        TextFieldPass.Run(kMouseDown, kIn, kIn, () => GUI.TextField(kField, "hello"));
        int id = GUIUtility.hotControl;
        int[] types = { kKeyDown, kMouseUp, kMouseDrag, kScrollWheel };
        foreach (int type in types)
        {
            string result = null;
            Event evt = TextFieldPass.Run(type, kIn, kIn, () => result = GUI.TextField(kField, "hello"), 'a');
            Check.Equal(type, evt.storedType, "not used: event " + type);
            Check.Equal("hello", result, "text: event " + type);
            Check.Equal(id, GUIUtility.hotControl, "the hot control stays taken: event " + type);
        }
        // The same on a field that was never pressed.
        TextFieldPass.Reset();
        foreach (int type in types)
        {
            Event evt = TextFieldPass.Run(type, kIn, kIn, () => GUI.TextField(kField, "hello"), 'a');
            Check.Equal(type, evt.storedType, "not used, never pressed: event " + type);
            Check.Equal(0, GUIUtility.hotControl, "no hot control: event " + type);
            Check.False(TextFieldPass.KeyboardShown(), "no keyboard: event " + type);
        }
    }

    [Test]
    public void ALayoutFieldWithKeyboardControlIsMeasuredWithTheComposition()
    {
        GUIStyle style = new GUIStyle();
        style.stretchWidth = false;
        string result = null;
        Action field = () => result = TextFieldPass.LayoutField("abc", -1, style);
        float plain = style.CalcSize(new GUIContent("abc")).x;
        // The font has no kana: the Latin letters after it give the width.
        const string composition = "\u304bka";
        float composed = style.CalcSize(new GUIContent("abc" + composition)).x;
        Check.True(composed > plain, "the composition adds width");
        TransformInputTestCalls.SetCompositionString(composition);
        try
        {
            // Laid out before the press gave it keyboard control: the plain text.
            TextFieldPass.RunWithLayout(kMouseDown, 2f, 2f, field);
            TextEditor editor =
                (TextEditor)GUIUtility.QueryStateObject(typeof(TextEditor), GUIUtility.keyboardControl);
            Check.True(editor != null, "the press gave the field keyboard control");
            Check.Equal(plain, editor.position.width, "measured without keyboard control");

            TextFieldPass.RunWithLayout(kRepaint, kOut, kOut, field);
            Check.Equal(composed, editor.position.width, "measured with the composition");
            Check.Equal("abc", result, "the plain text returned");
            Check.Equal("abc", editor.content.text, "the plain text edited");
        }
        finally
        {
            TransformInputTestCalls.SetCompositionString("");
        }
    }

    [Test]
    public void OutsideAPassTheFieldsRaiseAfterTheCut()
    {
        GUIContent content = new GUIContent("abcdef");
        MethodInfo doTextField = typeof(GUI).GetMethod(
            "DoTextField", BindingFlags.NonPublic | BindingFlags.Static, null,
            new Type[] { typeof(Rect), typeof(int), typeof(GUIContent), typeof(bool), typeof(int), typeof(GUIStyle),
                         typeof(string) },
            null);
        Check.Throws<ArgumentException>("GUI functions can only be called from inside OnGUI", () => {
            try
            {
                doTextField.Invoke(null, new object[] { kField, 5, content, false, 3, new GUIStyle(), null });
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        });
        Check.Equal("abc", content.text, "cut before the check");
        Check.Throws<ArgumentException>("GUI functions can only be called from inside OnGUI",
                                        () => GUI.TextField(kField, "x"));
    }
}
