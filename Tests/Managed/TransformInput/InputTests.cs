using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

// Input read through the engine API, written through the platform layer and
// the input manager (TestCalls, TransformInputTestCalls); touches and the
// accelerometer reach scripts one frame after they are fed.
public class InputBindings
{
    private const int kBegan = 0;
    private const int kMoved = 1;
    private const int kEnded = 3;
    // The screen is 320 x 480 points at one pixel each; touches count from the bottom.
    private const float kScreenHeight = 480f;
    private const int kKeyA = 97;
    private const int kLeftCtrl = 306;
    private const int kRightCtrl = 305;
    private const int kMouse0 = 323;
    private const string kInvalidKeyCode = "Invalid KeyCode enum.";
    private const string kOutOfBounds = "Index out of bounds.";

    [Test]
    public IEnumerator KeysByCodeAndByName()
    {
        Check.False(Input.GetKey(KeyCode.None), "GetKey(0)");
        Check.False(Input.GetKeyDown(KeyCode.None), "GetKeyDown(0)");
        Check.Throws<VeltoException>(kInvalidKeyCode, () => Input.GetKey((KeyCode)530));
        Check.Throws<VeltoException>(kInvalidKeyCode, () => Input.GetKey((KeyCode)(-1)));
        Check.Throws<VeltoException>(kInvalidKeyCode, () => Input.GetKeyDown((KeyCode)530));
        Check.Throws<VeltoException>(kInvalidKeyCode, () => Input.GetKeyDown((KeyCode)int.MinValue));
        Check.Throws<VeltoException>("Input Key named: nokey is unknown", () => Input.GetKey("nokey"));
        Check.Throws<VeltoException>("Input Key named: Space is unknown", () => Input.GetKeyDown("Space"));
        Check.False(Input.GetKey((KeyCode)529), "the last key code, not held");
        Check.False(Input.GetKey("space"), "a named key, not held");

        TestCalls.SetKey(kKeyA, true);
        Check.True(Input.GetKey(KeyCode.A), "held, by member");
        Check.True(Input.GetKey((KeyCode)kKeyA), "held, by code");
        Check.True(Input.GetKey("a"), "held, by name");
        Check.True(Input.GetKeyDown((KeyCode)kKeyA), "down this frame, by code");
        Check.True(Input.GetKeyDown("a"), "down this frame, by name");
        yield return null;
        Check.True(Input.GetKey("a"), "still held in the next frame");
        Check.False(Input.GetKeyDown((KeyCode)kKeyA), "not down again in the next frame, by code");
        Check.False(Input.GetKeyDown("a"), "not down again in the next frame, by name");
        TestCalls.SetKey(kKeyA, false);
        Check.False(Input.GetKey((KeyCode)kKeyA), "released");
    }

    // The members are the codes the engine's key-name table names, each once.
    [Test]
    public void KeyCodeHoldsTheKeyTablesKeys()
    {
        int named = 0;
        for (int code = -1; code <= 530; code++)
        {
            bool inTable = TransformInputTestCalls.KeyName(code) != "";
            if (inTable)
                named++;
            Check.Equal(inTable || code == 0, Enum.IsDefined(typeof(KeyCode), code), "a member for code " + code);
        }
        Check.Equal(named + 1, Enum.GetNames(typeof(KeyCode)).Length, "members (no code twice)");

        // member, code, the table's name
        object[][] keys = {
            new object[] { KeyCode.Backspace, 8, "backspace" },
            new object[] { KeyCode.Return, 13, "return" },
            new object[] { KeyCode.Pause, 19, "pause" },
            new object[] { KeyCode.Escape, 27, "escape" },
            new object[] { KeyCode.Space, 32, "space" },
            new object[] { KeyCode.Alpha0, 48, "0" },
            new object[] { KeyCode.Alpha9, 57, "9" },
            new object[] { KeyCode.A, 97, "a" },
            new object[] { KeyCode.Z, 122, "z" },
            new object[] { KeyCode.Delete, 127, "delete" },
            new object[] { KeyCode.Keypad0, 256, "[0]" },
            new object[] { KeyCode.KeypadEnter, 271, "enter" },
            new object[] { KeyCode.UpArrow, 273, "up" },
            new object[] { KeyCode.DownArrow, 274, "down" },
            new object[] { KeyCode.RightArrow, 275, "right" },
            new object[] { KeyCode.LeftArrow, 276, "left" },
            new object[] { KeyCode.PageDown, 281, "page down" },
            new object[] { KeyCode.F1, 282, "f1" },
            new object[] { KeyCode.F15, 296, "f15" },
            new object[] { KeyCode.LeftShift, 304, "left shift" },
            new object[] { KeyCode.RightControl, 305, "right ctrl" },
            new object[] { KeyCode.LeftControl, 306, "left ctrl" },
            new object[] { KeyCode.Undo, 322, "undo" },
            new object[] { KeyCode.Mouse0, 323, "mouse 0" },
            new object[] { KeyCode.Mouse6, 329, "mouse 6" },
            new object[] { KeyCode.JoystickButton0, 330, "joystick button 0" },
            new object[] { KeyCode.Joystick1Button0, 350, "joystick 1 button 0" },
            new object[] { KeyCode.Joystick9Button19, 529, "joystick 9 button 19" },
        };
        foreach (object[] key in keys)
        {
            Check.Equal((int)key[1], (int)(KeyCode)key[0], key[0] + "'s code");
            Check.Equal((string)key[2], TransformInputTestCalls.KeyName((int)key[1]), key[0] + "'s table name");
        }
    }

    // A test that fails with fingers down lifts them as it ends; they are gone
    // two frames later, and each touch test waits that long first.
    private static void LiftFingers(int count)
    {
        for (int finger = 0; finger < count; finger++)
            TestCalls.FeedTouch(finger, kEnded, 0f, 0f, 1);
    }

    // A finger down holds mouse button 0, a second one button 1.
    [Test]
    public IEnumerator MouseButtonsAreKeysFrom323On()
    {
        yield return null;
        yield return null;
        Check.False(Input.GetMouseButton(0), "button 0 with no touch");
        TestCalls.FeedTouch(0, kBegan, 40f, 100f, 1);
        try
        {
            yield return null;
            MouseButtonChecks();
        }
        finally
        {
            LiftFingers(1);
        }
        yield return null;
        yield return null;
        Check.False(Input.GetMouseButton(0), "button 0 after the touch ended");
        Check.False(Input.GetKey((KeyCode)kMouse0), "key 323 after the touch ended");
    }

    private static void MouseButtonChecks()
    {
        Check.True(Input.GetMouseButton(0), "button 0 held");
        Check.True(Input.GetKey((KeyCode)kMouse0), "key 323 held");
        Check.False(Input.GetMouseButton(1), "button 1 with one touch");
        Check.Equal(new Vector3(40f, kScreenHeight - 100f, 0f), Input.mousePosition, "the mouse follows the touch");
        Check.BitsEqual(0f, Input.mousePosition.z, "mouse z");
        // Outside the key table (the sum past either end of int too): not held, no raise.
        foreach (int button in new int[] { 1000, -400, -323, 207, int.MaxValue, int.MinValue })
            Check.False(Input.GetMouseButton(button), "button " + button);
    }

    [Test]
    public IEnumerator TouchesOfATwoFingerFrame()
    {
        yield return null;
        yield return null;
        Check.Equal(0, Input.touchCount, "touches before");
        Touch[] none = Input.touches;
        Check.True(none != null && none.Length == 0, "no touch: an empty array");
        Check.Throws<VeltoException>(kOutOfBounds, () => Input.GetTouch(0));

        TestCalls.FeedTouch(0, kBegan, 10f, 20f, 1);
        TestCalls.FeedTouch(1, kBegan, 100f, 200f, 2);
        try
        {
            yield return null;
            CheckBegan();
            TestCalls.FeedTouch(0, kMoved, 15f, 25f, 1);
            TestCalls.FeedTouch(1, kMoved, 90f, 210f, 2);
            yield return null;
            CheckMoved();
        }
        finally
        {
            LiftFingers(2);
        }
        yield return null;
        Check.Equal(TouchPhase.Ended, Input.GetTouch(0).phase, "first finger up");
        Check.Equal(TouchPhase.Ended, Input.GetTouch(1).phase, "second finger up");
        yield return null;
        Check.Equal(0, Input.touches.Length, "touches once ended");
    }

    private static void CheckBegan()
    {
        Touch[] began = Input.touches;
        Check.Equal(2, began.Length, "touches");
        Check.False(ReferenceEquals(began, Input.touches), "a new array on every read");
        CheckTouch(began[0], 0, 10f, 460f, 0f, 0f, TouchPhase.Began, "first finger down");
        CheckTouch(began[1], 1, 100f, 280f, 0f, 0f, TouchPhase.Began, "second finger down");
        CheckTouch(Input.GetTouch(1), 1, 100f, 280f, 0f, 0f, TouchPhase.Began, "GetTouch(1)");
        Check.Throws<VeltoException>(kOutOfBounds, () => Input.GetTouch(Input.touchCount));
        Check.Throws<VeltoException>(kOutOfBounds, () => Input.GetTouch(-1));
    }

    private static void CheckMoved()
    {
        Touch[] moved = Input.touches;
        Check.Equal(2, moved.Length, "touches after the move");
        CheckTouch(moved[0], 0, 15f, 455f, 5f, -5f, TouchPhase.Moved, "first finger moved");
        CheckTouch(moved[1], 1, 90f, 270f, -10f, -10f, TouchPhase.Moved, "second finger moved");
        Check.Equal(new Vector3(52.5f, 362.5f, 0f), Input.mousePosition, "the mouse at the touches' middle");
    }

    private static void CheckTouch(Touch touch, int finger, float x, float y, float dx, float dy, TouchPhase phase,
                                   string what)
    {
        Check.Equal(finger, touch.fingerId, what + ": slot");
        Check.Equal(x, touch.position.x, what + ": x");
        Check.Equal(y, touch.position.y, what + ": y");
        Check.Equal(dx, touch.deltaPosition.x, what + ": delta x");
        Check.Equal(dy, touch.deltaPosition.y, what + ": delta y");
        Check.Equal(phase, touch.phase, what + ": phase");
    }

    [Test]
    public IEnumerator SensorsAndTheGyroscope()
    {
        TestCalls.FeedAcceleration(0.25f, -0.5f, -0.75f);
        yield return null;
        Check.Equal(new Vector3(0.25f, -0.5f, -0.75f), Input.acceleration, "the fed sample");

        try
        {
            TransformInputTestCalls.SetDeviceOrientation(3);
            Check.Equal(DeviceOrientation.LandscapeLeft, Input.deviceOrientation, "orientation");
            TransformInputTestCalls.SetDeviceOrientation(6);
            Check.Equal(DeviceOrientation.FaceDown, Input.deviceOrientation, "orientation");
        }
        finally
        {
            TransformInputTestCalls.SetDeviceOrientation(1);
        }
        Check.Equal(DeviceOrientation.Portrait, Input.deviceOrientation, "orientation restored");

        // This machine has no gyroscope and no device motion.
        Check.False(Input.isGyroAvailable, "gyroscope available");
        Gyroscope gyro = Input.gyro;
        Check.True(gyro != null && ReferenceEquals(gyro, Input.gyro), "gyro read twice is one object");
        FieldInfo index = typeof(Gyroscope).GetField("m_GyroIndex", BindingFlags.NonPublic | BindingFlags.Instance);
        Check.Equal(0, (int)index.GetValue(gyro), "the main gyroscope's index");
        // A second gyroscope object standing for index 5 reads the same gravity.
        Gyroscope fifth = (Gyroscope)Activator.CreateInstance(typeof(Gyroscope), BindingFlags.NonPublic |
                                                              BindingFlags.Instance, null, new object[] { 5 }, null);
        Check.Equal(5, (int)index.GetValue(fifth), "the second object's index");
        Check.Equal(gyro.gravity, fifth.gravity, "gravity of index 0 and 5");
        Check.Equal(Vector3.zero, gyro.gravity, "gravity without device motion");
    }

    [Test]
    public void ButtonsAndAxesByName()
    {
        const string name = "test axis";
        try
        {
            TransformInputTestCalls.AddAxis(name, kLeftCtrl, 0.3f);
            TransformInputTestCalls.AddAxis(name, kRightCtrl, -0.7f);
            Check.Equal(-0.7f, Input.GetAxis(name), "the value of largest magnitude");
            Check.False(Input.GetButton(name), "no key of the axes held");
            TestCalls.SetKey(kLeftCtrl, true);
            Check.True(Input.GetButton(name), "the first axis's key held");
            TestCalls.SetKey(kLeftCtrl, false);
            TestCalls.SetKey(kRightCtrl, true);
            Check.True(Input.GetButton(name), "the second axis's key held");
            Check.False(Input.GetButton("no such axis"), "an unknown button");
            Check.Equal(0f, Input.GetAxis("no such axis"), "an unknown axis");
        }
        finally
        {
            TestCalls.SetKey(kRightCtrl, false);
            Check.Equal(2, TransformInputTestCalls.RemoveAxes(name), "the test's axes");
        }
    }

    [Test]
    public IEnumerator TypedAndCompositionText()
    {
        TransformInputTestCalls.SetInputString("typed é");
        Check.Equal("typed é", Input.inputString, "this frame's text");
        yield return null;
        Check.Equal("", Input.inputString, "the next frame's text");

        try
        {
            TransformInputTestCalls.SetCompositionString("かな");
            Check.Equal("かな", Input.compositionString, "composition text");
            Input.compositionCursorPos = new Vector2(12.5f, -3f);
            float x, y;
            TransformInputTestCalls.GetCompositionCursorPos(out x, out y);
            Check.Equal(12.5f, x, "cursor x");
            Check.Equal(-3f, y, "cursor y");
        }
        finally
        {
            TransformInputTestCalls.SetCompositionString("");
            Input.compositionCursorPos = new Vector2(0f, 0f);
        }
    }
}
