using System;
using System.Collections;
using System.Reflection;
using System.Runtime.CompilerServices;
using VeltoEngine;
using VeltoTesting;

// The managed on-screen keyboard over the platform layer's keyboard. Each
// test starts from a fresh platform keyboard.
public class KeyboardTests
{
    private const int kAutocorrectionDefault = 0;
    private const int kAutocorrectionNo = 1;
    private const int kAppearanceDefault = 0;
    private const int kAppearanceAlert = 1;

    public KeyboardTests()
    {
        MathTestCalls.ResetKeyboard();
    }

    private static KeyboardView View(out string placeholder, out string text)
    {
        KeyboardView view;
        Check.True(MathTestCalls.GetKeyboardView(out view, out placeholder, out text), "a keyboard was shown");
        return view;
    }

    private static KeyboardView View()
    {
        string placeholder, text;
        return View(out placeholder, out text);
    }

    private static void Destroy(iPhoneKeyboard keyboard)
    {
        typeof(iPhoneKeyboard).GetMethod("Destroy", BindingFlags.NonPublic | BindingFlags.Instance)
            .Invoke(keyboard, null);
    }

    [Test]
    public void TheSettingsReachThePlatformKeyboard()
    {
        iPhoneKeyboard keyboard = iPhoneKeyboard.Open("hello", OnScreenKeyboardType.URL, false, false, true);
        string placeholder, text;
        KeyboardView view = View(out placeholder, out text);
        Check.Equal(1, view.active, "active");
        Check.Equal(0, view.multiline, "multiline");
        Check.Equal(3, view.keyboardType, "keyboard type");
        Check.Equal(kAutocorrectionNo, view.autocorrectionType, "autocorrection off");
        Check.Equal(1, view.secure, "secure");
        Check.Equal(kAppearanceDefault, view.appearance, "the five-argument Open: alert off");
        Check.Equal("", placeholder, "the five-argument Open: no placeholder");
        Check.Equal("hello", text, "text");
        Check.Equal("hello", keyboard.text, "text through the handle");
        Check.False(keyboard.done, "done");

        iPhoneKeyboard.Open("", OnScreenKeyboardType.EmailAddress, true, false, false, true, "hint");
        view = View(out placeholder, out text);
        Check.Equal(7, view.keyboardType, "keyboard type");
        Check.Equal(kAutocorrectionDefault, view.autocorrectionType, "autocorrection on");
        Check.Equal(0, view.secure, "not secure");
        Check.Equal(kAppearanceAlert, view.appearance, "alert");
        Check.Equal("hint", placeholder, "placeholder");
    }

    // The record native code reads: flags as words of exactly 1 and 0, the type as unsigned.
    [Test]
    public void TheArgumentsRecordCarriesOneAndZero()
    {
        MethodInfo pack =
            typeof(iPhoneKeyboard).GetMethod("PackArguments", BindingFlags.NonPublic | BindingFlags.Static);
        object record = pack.Invoke(null, new object[] {"t", (OnScreenKeyboardType)9, true, false, true, false, "p"});
        Type type = record.GetType();
        Check.Equal((uint)9, type.GetField("keyboardType").GetValue(record), "keyboard type");
        Check.Equal((uint)1, type.GetField("autocorrection").GetValue(record), "autocorrection");
        Check.Equal((uint)0, type.GetField("multiline").GetValue(record), "multiline");
        Check.Equal((uint)1, type.GetField("secure").GetValue(record), "secure");
        Check.Equal((uint)0, type.GetField("alert").GetValue(record), "alert");
        Check.Equal("t", type.GetField("text").GetValue(record), "text");
        Check.Equal("p", type.GetField("textPlaceholder").GetValue(record), "placeholder");
    }

    [Test]
    public void ActiveHidesAndShowsAgainWithTheRecordsSettings()
    {
        iPhoneKeyboard multiline = iPhoneKeyboard.Open("", OnScreenKeyboardType.Default, true, true, false);
        multiline.active = false;
        KeyboardView view = View();
        Check.Equal(0, view.active, "hidden: active");
        Check.True(multiline.done, "hidden counts as done");

        iPhoneKeyboard.Open("", OnScreenKeyboardType.NumberPad, false, false, true);
        Check.Equal(0, View().multiline, "another keyboard, one line");

        multiline.active = true;
        view = View();
        Check.Equal(1, view.active, "shown again: active");
        Check.Equal(1, view.multiline, "shown again with its own settings: multiline");
        Check.Equal(0, view.keyboardType, "shown again with its own settings: type");
        Check.Equal(0, view.secure, "shown again with its own settings: not secure");
        Check.False(multiline.done, "done");
    }

    [Test]
    public void HideInputAndTheAutorotationFlagsReachThePlatformLayer()
    {
        iPhoneKeyboard.hideInput = true;
        Check.True(MathTestCalls.IsKeyboardInputHidden(), "hideInput true");
        iPhoneKeyboard.hideInput = false;
        Check.False(MathTestCalls.IsKeyboardInputHidden(), "hideInput false");

        Action<bool>[] setters = {value => iPhoneKeyboard.autorotateToPortrait = value,
                                  value => iPhoneKeyboard.autorotateToPortraitUpsideDown = value,
                                  value => iPhoneKeyboard.autorotateToLandscapeLeft = value,
                                  value => iPhoneKeyboard.autorotateToLandscapeRight = value};
        for (int i = 0; i < setters.Length; i++)
        {
            setters[i](true);
            for (int index = 1; index <= 4; index++)
                Check.Equal(index == i + 1, MathTestCalls.GetKeyboardAutorotateFlag(index),
                            "setter " + i + " set: flag " + index);
            setters[i](false);
            Check.False(MathTestCalls.GetKeyboardAutorotateFlag(i + 1), "setter " + i + " cleared");
        }
    }

    [Test]
    public void AfterDestroyTheHandleAnswersEmptyAndFalse()
    {
        int before = MathTestCalls.CountKeyboardRecords();
        iPhoneKeyboard keyboard = iPhoneKeyboard.Open("typed", OnScreenKeyboardType.Default, true, false, false);
        keyboard.active = false;
        Check.True(keyboard.done, "done before Destroy");
        Check.Equal(before + 1, MathTestCalls.CountKeyboardRecords(), "records");

        Destroy(keyboard);
        Check.Equal(before, MathTestCalls.CountKeyboardRecords(), "freed at once on the main thread");
        Check.Equal("", keyboard.text, "text");
        Check.False(keyboard.done, "done");
        keyboard.text = "ignored";
        keyboard.active = true;
        Check.Equal(0, View().active, "the keyboard stays hidden");
        Destroy(keyboard);
        Check.Equal(before, MathTestCalls.CountKeyboardRecords(), "a second Destroy");
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void OpenAndDrop(int count)
    {
        for (int i = 0; i < count; i++)
            iPhoneKeyboard.Open("dropped", OnScreenKeyboardType.Default, true, false, false);
    }

    // The finalizer runs on the runtime's finalizer thread; the keyboard code
    // is main-thread only, so the record waits for the next frame.
    [Test]
    public IEnumerator ADroppedKeyboardIsFreedOnTheMainThreadAtTheNextFrame()
    {
        const int kDropped = 20;
        int before = MathTestCalls.CountKeyboardRecords();
        OpenAndDrop(kDropped);
        Check.Equal(before + kDropped, MathTestCalls.CountKeyboardRecords(), "records made");

        GC.Collect();
        GC.WaitForPendingFinalizers();
        // Stack scanning is conservative: some keyboards may survive this collection.
        int posted = MathTestCalls.CountPendingHandleReleases();
        Check.True(posted > 0, "finalizers posted records");
        Check.Equal(before + kDropped, MathTestCalls.CountKeyboardRecords(), "nothing freed off the main thread");

        yield return null;
        Check.True(MathTestCalls.CountKeyboardRecords() <= before + kDropped - posted, "freed at the next frame");
    }
}
