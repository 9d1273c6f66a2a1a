using System.Collections;
using VeltoEngine;
using VeltoTesting;

// The runner's reset between tests lifts a finger a test left down and
// removes the on-screen keyboard, which the toolkit's touch and text tests
// would otherwise inherit. The second proves nothing without the first.
public class ResetBetweenToolkitTests
{
    static bool firstRan;

    [Test]
    public IEnumerator First_LeavesAFingerDownAndTheKeyboardOpen()
    {
        TestCalls.FeedTouch(3, 0, 40f, 60f, 1);
        yield return 1;
        Check.Equal(1, Input.touchCount, "a finger down");
        Check.True(Input.GetMouseButton(0), "the emulated mouse button");
        iPhoneKeyboard.Open("left open", OnScreenKeyboardType.Default, false, false, false);
        KeyboardView view;
        string placeholder, text;
        Check.True(MathTestCalls.GetKeyboardView(out view, out placeholder, out text), "a keyboard is shown");
        firstRan = true;
    }

    [Test]
    public IEnumerator Second_SeesNoTouchAndNoKeyboard()
    {
        Check.True(firstRan, "the first test ran before (run both, in order)");
        for (int frame = 0; frame < 3; ++frame)
        {
            Check.Equal(0, Input.touchCount, "touches in frame " + frame);
            Check.Equal(0, TestCalls.GetTouchCount(), "touch slots in frame " + frame);
            Check.False(Input.GetMouseButton(0), "the emulated mouse button in frame " + frame);
            yield return 1;
        }
        KeyboardView view;
        string placeholder, text;
        Check.False(MathTestCalls.GetKeyboardView(out view, out placeholder, out text), "no keyboard");
        // A new finger is a touch like any other.
        TestCalls.FeedTouch(3, 0, 10f, 20f, 1);
        yield return 1;
        Check.Equal(1, Input.touchCount, "a new touch");
        Check.Equal(TouchPhase.Began, Input.GetTouch(0).phase, "just began");
        TestCalls.FeedTouch(3, 3, 10f, 20f, 1);
        yield return 1;
    }
}
