using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;
using Random = System.Random;

// A script with automatic layout holding one of each kind of control: an
// area of buttons, toggles, a text field and a slider; a password field; a
// scroll view holding a text field, a button and a text area; and a window
// with its own layout, a text field and a drag strip.
public class GUIRobustnessProbe : MonoBehaviour
{
    public int passes;
    private string m_Field = "alpha";
    private string m_Scrolled = "beta";
    private string m_Area = "one\ntwo\nthree";
    private string m_InWindow = "gamma";
    private string m_Password = "secret";
    private bool m_First;
    private bool m_Second = true;
    private float m_Slider = 0.5f;
    private Vector2 m_Scroll;
    private Rect m_Window = new Rect(160f, 200f, 150f, 130f);

    void OnGUI()
    {
        passes++;
        GUILayout.BeginArea(new Rect(10f, 10f, 300f, 180f));
        GUILayout.Button(new GUIContent("Press"));
        m_First = GUILayout.Toggle(m_First, new GUIContent("First"));
        m_Field = GUILayout.TextField(m_Field);
        GUILayout.BeginHorizontal();
        GUILayout.Button(new GUIContent("Left"));
        GUILayout.FlexibleSpace();
        m_Second = GUILayout.Toggle(m_Second, new GUIContent("Second"));
        GUILayout.EndHorizontal();
        m_Slider = GUILayout.HorizontalSlider(m_Slider, 0f, 1f);
        GUILayout.EndArea();

        m_Password = GUI.PasswordField(new Rect(10f, 200f, 140f, 30f), m_Password, '*');

        m_Scroll = GUI.BeginScrollView(new Rect(10f, 240f, 140f, 120f), m_Scroll, new Rect(0f, 0f, 300f, 400f));
        m_Scrolled = GUI.TextField(new Rect(0f, 0f, 200f, 30f), m_Scrolled);
        GUI.Button(new Rect(0f, 40f, 100f, 30f), "In view");
        m_Area = GUI.TextArea(new Rect(0f, 80f, 200f, 80f), m_Area);
        GUI.EndScrollView();

        m_Window = GUI.Window(1, m_Window, DoWindow, "Window");
    }

    void DoWindow(int id)
    {
        GUILayout.Button(new GUIContent("In window"));
        m_InWindow = GUILayout.TextField(m_InWindow);
        GUI.DragWindow();
    }
}

// Seeded random event sequences through the probe, a fixed number of frames:
// every frame's passes must end with the clip stack empty, no exception and
// nothing logged.
public class GUIRobustnessTests
{
    private const int kSeed = 20261214;
    private const int kFrames = 200;
    private static readonly int[] kKeys = { 8, 9, 13, 27, 97, 122, 127, 273, 274, 275, 276, 278, 279 };

    private static void QueueRandomEvent(Random random)
    {
        float x = (float)(random.NextDouble() * 340.0 - 10.0);
        float y = (float)(random.NextDouble() * 500.0 - 10.0);
        int modifiers = random.Next(4) == 0 ? random.Next(16) : 0;
        switch (random.Next(6))
        {
        case 0:
            TestCalls.QueueGUIEvent(0, x, y, 0f, 0f, 0, modifiers, random.Next(1, 4), '\0', 0);
            break;
        case 1:
            TestCalls.QueueGUIEvent(3, x, y, (float)random.Next(-40, 41), (float)random.Next(-40, 41), 0, modifiers,
                                    1, '\0', 0);
            break;
        case 2:
            TestCalls.QueueGUIEvent(1, x, y, 0f, 0f, 0, modifiers, 1, '\0', 0);
            break;
        case 3:
            int key = kKeys[random.Next(kKeys.Length)];
            char character = key >= 97 && key <= 122 ? (char)key : '\0';
            TestCalls.QueueGUIEvent(4, x, y, 0f, 0f, 0, modifiers, 0, character, key);
            break;
        case 4:
            TestCalls.QueueGUIEvent(5, x, y, 0f, 0f, 0, modifiers, 0, '\0', kKeys[random.Next(kKeys.Length)]);
            break;
        default:
            TestCalls.QueueGUIEvent(6, x, y, 0f, (float)random.Next(-6, 7), 0, modifiers, 0, '\0', 0);
            break;
        }
    }

    [Test]
    public IEnumerator RandomEventSequencesLeaveEveryPassClean()
    {
        TextFieldPass.Reset();
        Random random = new Random(kSeed);
        GUIRobustnessProbe probe = new GameObject("robustness").AddComponent<GUIRobustnessProbe>();
        MathTestCalls.StartCountingLog();
        // Fields pressed that took the keyboard: the run reached the controls.
        int fieldsPressed = 0, lastHotField = -1;
        try
        {
            for (int frame = 0; frame < kFrames; frame++)
            {
                int events = random.Next(0, 5);
                for (int i = 0; i < events; i++)
                    QueueRandomEvent(random);
                // Now and then the user types on whichever keyboard a field opened, or ends it.
                int typing = random.Next(8);
                if (typing == 0)
                    TextFieldTestCalls.TypeOnKeyboard("x\uD83D\uDE00");
                else if (typing == 1)
                    TextFieldTestCalls.PressKeyboardDone();
                yield return 1;
                Check.Equal(0, GUIPassTestCalls.GetGUIClipDepth(), "clip stack after frame " + frame);
                Check.Equal(0, MathTestCalls.CountLogged(null), "log entries by frame " + frame);
                if (TextFieldPass.HotTextField != lastHotField)
                {
                    fieldsPressed++;
                    lastHotField = TextFieldPass.HotTextField;
                }
            }
            Check.True(probe.passes > kFrames, "the script ran its passes: " + probe.passes);
            Check.True(fieldsPressed > 3, "fields pressed in turn: " + fieldsPressed);
        }
        finally
        {
            Object.DestroyImmediate(probe.gameObject);
            TextFieldPass.Reset();
        }
    }
}
