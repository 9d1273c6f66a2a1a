using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A pass run by the test itself over the in-game windows' list, as the native
// GUI manager runs one around "OnGUI".
public static class GUIDirect
{
    public const string kOutsideText = "GUI functions can only be called from inside OnGUI";
    private const BindingFlags kStatic = BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static;

    public static IDList List
    {
        get { return (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList"); }
    }

    public static Event Begin(int type, float x, float y, int keyCode = 0, int modifiers = 0)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, keyCode, modifiers, x, y);
        GUIUtility.BeginGUI(evt, 0, 1, false, List);
        return evt;
    }

    public static void End()
    {
        GUIUtility.EndGUI(false, false, List);
    }

    public static object Static(Type type, string name)
    {
        return type.GetField(name, kStatic).GetValue(null);
    }

    public static object Call(Type type, string name, params object[] arguments)
    {
        MethodInfo method = type.GetMethod(name, kStatic);
        try
        {
            return method.Invoke(null, arguments);
        }
        catch (TargetInvocationException e)
        {
            throw e.InnerException;
        }
    }
}

// Told when keyboard focus arrives or leaves.
public class FocusProbe : IKeyboardFocusTarget
{
    public static string heard = "";
    public string name = "";

    public void OnFocusGained()
    {
        heard += "+" + name;
    }

    public void OnFocusLost()
    {
        heard += "-" + name;
    }
}

public class GUIUtilityTests
{
    private const int kKeyDown = 4;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kTab = 9;
    private const int kShift = 1;
    private static readonly Type kUtility = typeof(GUIUtility);

    // Three keyboard-focusable controls registered in a key-down pass.
    private static int[] RegisterThree()
    {
        return new int[] { GUIUtility.GetControlID(FocusType.Keyboard), GUIUtility.GetControlID(FocusType.Keyboard),
                           GUIUtility.GetControlID(FocusType.Keyboard) };
    }

    [Test]
    public void TabWrapsAtBothEnds()
    {
        // (focused index, modifiers, index focused after the Tab)
        int[,] cases = { { 2, 0, 0 }, { 0, kShift, 2 }, { 0, 0, 1 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            GUIDirect.Begin(kKeyDown, 0f, 0f, kTab, cases[i, 1]);
            try
            {
                int[] ids = RegisterThree();
                GUIUtility.Internal_SetKeyboardControl(ids[cases[i, 0]]);
                GUIDirect.Call(kUtility, "HandleTabKey");
                Check.Equal(ids[cases[i, 2]], GUIUtility.keyboardControl, "case " + i);
            }
            finally
            {
                GUIDirect.End();
            }
        }
    }

    [Test]
    public void MovingFocusPastTheLastHandsItOn()
    {
        // A layout pass starts the focusable list afresh.
        GUIDirect.Begin(kLayout, 0f, 0f);
        GUIDirect.End();
        GUIDirect.Begin(kKeyDown, 0f, 0f);
        try
        {
            int[] ids = RegisterThree();
            GUIUtility.Internal_SetKeyboardControl(ids[2]);
            GUIDirect.Call(kUtility, "MoveKeyboardFocus", true);
            Check.Equal(1, (int)GUIDirect.Call(kUtility, "GetKeyboardDirection"), "handed on");
            Check.Equal(ids[2], GUIUtility.keyboardControl, "no wrap");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void TheTabSearchBackwardsWithoutMeetingTheFocusLeavesNone()
    {
        GUIUtility.Internal_SetKeyboardControl(987654);
        GUIUtility.BeginTabControlSearch();
        GUIDirect.Begin(kKeyDown, 0f, 0f, kTab);
        try
        {
            RegisterThree();
        }
        finally
        {
            GUIDirect.End();
        }
        GUIUtility.EndTabControlSearch(-1);
        Check.Equal(0, GUIUtility.keyboardControl, "last is never recorded before the focus is met");
    }

    [Test]
    public void TheKeyboardControlSetterTellsBothTargets()
    {
        FocusProbe.heard = "";
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            int a = GUIUtility.GetControlID(FocusType.Keyboard);
            int b = GUIUtility.GetControlID(FocusType.Keyboard);
            ((FocusProbe)GUIUtility.GetStateObject(typeof(FocusProbe), a)).name = "a";
            ((FocusProbe)GUIUtility.GetStateObject(typeof(FocusProbe), b)).name = "b";
            GUIUtility.keyboardControl = a;
            GUIUtility.keyboardControl = b;
        }
        finally
        {
            GUIDirect.End();
        }
        Check.Equal("+a-a+b", FocusProbe.heard, "notifications");
    }

    [Test]
    public void PivotsUnclipThroughTheRightMatrix()
    {
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            Matrix4x4 shifted = Matrix4x4.TRS(new Vector3(100f, 0f, 0f), Quaternion.identity, Vector3.one);
            GUI.matrix = shifted;
            GUIUtility.ScaleAroundPivot(new Vector2(2f, 2f), new Vector2(10f, 0f));
            // The pivot (10, 0) unclips to (110, 0) under the shift.
            Check.Near(90.0, GUI.matrix.MultiplyPoint(Vector3.zero).x, 1e-4, "scale pivot through the matrix");
            GUI.matrix = shifted;
            GUIUtility.RotateAroundPivot(180f, new Vector2(10f, 0f));
            // Unclipped through the identity the pivot stays (10, 0).
            Check.Near(-80.0, GUI.matrix.MultiplyPoint(Vector3.zero).x, 1e-3, "rotate pivot through the identity");
        }
        finally
        {
            GUI.matrix = Matrix4x4.identity;
            GUIDirect.End();
        }
    }

    [Test]
    public void NamedControlsKeepTheNewerNameAndFocusAgrees()
    {
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            GUI.NameNextControl("field");
            int older = GUIUtility.GetControlID(FocusType.Keyboard);
            GUI.NameNextControl("field");
            int newer = GUIUtility.GetControlID(FocusType.Keyboard);
            Check.NotEqual(older, newer, "two controls");
            GUI.FocusNamedControl("field");
            Check.Equal(newer, GUIUtility.keyboardControl, "the newer entry");
            Check.Equal("field", GUI.FocusedControlName(), "the name of the focus");

            // Keyboard control 0 is searched like any other id.
            Hashtable named = (Hashtable)GUIDirect.Static(typeof(IDList), "s_NamedControls");
            Type namedControl = GUIReach.EngineType("GUINamedControl");
            named["zero"] = Activator.CreateInstance(namedControl, BindingFlags.NonPublic | BindingFlags.Instance,
                                                     null, new object[] { 0 }, null);
            GUIUtility.Internal_SetKeyboardControl(0);
            Check.Equal("zero", GUI.FocusedControlName(), "control 0");
            named.Remove("zero");
            named.Remove("field");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void ControlsOutsideAPassRaiseBeforeTakingAnId()
    {
        Rect r = new Rect(0f, 0f, 10f, 10f);
        Action[] calls = {
            () => GUI.Label(r, "l", GUIStyle.none),
            () => GUI.Box(r, "b", GUIStyle.none),
            () => GUI.Button(r, "b", GUIStyle.none),
            () => GUI.RepeatButton(r, "r", GUIStyle.none),
            () => GUI.Toggle(r, false, "t", GUIStyle.none),
            () => GUI.DrawTexture(r, null, 0, true, 1f),
            () => GUI.BeginGroup(r, GUIStyle.none),
            () => GUIUtility.GetControlID(FocusType.Passive),
        };
        foreach (Action call in calls)
            Check.Throws<ArgumentException>(GUIDirect.kOutsideText, call);

    }
}
