using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A behaviour whose OnGUI runs what the test hands it.
public class GUIPassProbe : MonoBehaviour
{
    public Action<GUIPassProbe> onGUI;
    public int calls;

    void OnGUI()
    {
        calls++;
        if (onGUI != null)
            onGUI(this);
    }
}

// Passes of script behaviours driven by the GUI manager: queued input events
// and the frame's repaint, on the stepped clock.
public class GUIPassTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kUsed = 12;

    private static GUIPassProbe MakeProbe(string name, bool useLayout, Action<GUIPassProbe> onGUI)
    {
        GUIPassProbe probe = new GameObject(name).AddComponent<GUIPassProbe>();
        probe.useGUILayout = useLayout;
        probe.onGUI = onGUI;
        return probe;
    }

    private static void QueueMouse(int type, float x, float y)
    {
        TestCalls.QueueGUIEvent(type, x, y, 0f, 0f, 0, 0, 1, '\0', 0);
    }

    private static object CurrentList()
    {
        return typeof(GUIUtility).GetField("s_CurrentList", BindingFlags.NonPublic | BindingFlags.Static)
            .GetValue(null);
    }

    [Test]
    public IEnumerator ControlIdsAgreeAcrossTheEventsOfAFrameAndAcrossFrames()
    {
        // Per event type seen, the ids of a box, a button and a toggle.
        List<KeyValuePair<int, string>> seen = new List<KeyValuePair<int, string>>();
        GUIPassProbe probe = MakeProbe("ids", true, p => {
            int type = Event.current.type;
            // A control that allocated in some events only would shift the id after it.
            int before = GUIUtility.GetControlID(11, FocusType.Passive);
            GUI.Box(new Rect(0f, 0f, 10f, 10f), "x");
            GUI.Button(new Rect(0f, 20f, 10f, 10f), "b");
            GUI.Toggle(new Rect(0f, 40f, 10f, 10f), false, "t");
            int after = GUIUtility.GetControlID(11, FocusType.Passive);
            seen.Add(new KeyValuePair<int, string>(type, before + "," + after));
        });
        QueueMouse(kMouseDown, 300f, 300f);
        yield return 1;
        QueueMouse(kMouseUp, 300f, 300f);
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);

        bool sawLayout = false, sawInput = false, sawRepaint = false;
        foreach (KeyValuePair<int, string> pass in seen)
        {
            Check.Equal(seen[0].Value, pass.Value, "ids in event " + pass.Key);
            sawLayout |= pass.Key == kLayout;
            sawInput |= pass.Key == kMouseDown || pass.Key == kMouseUp;
            sawRepaint |= pass.Key == kRepaint;
        }
        Check.True(sawLayout && sawInput && sawRepaint, "layout, input and repaint passes ran");
    
    }

    [Test]
    public IEnumerator AnExceptionInOnGUIIsLoggedOnceAndClosesThePass()
    {
        int firstID = 0;
        bool secondRan = false;
        GUIPassProbe first = MakeProbe("thrower", false, p => {
            GUI.BeginGroup(new Rect(10f, 10f, 50f, 50f));
            if (Event.current.type == kRepaint)
                throw new InvalidOperationException("from OnGUI");
            GUI.EndGroup();
        });
        firstID = first.GetInstanceID();
        GUIPassProbe second = MakeProbe("after", false, p => {
            if (Event.current.type == kRepaint)
                secondRan = true;
        });
        ExpectLog.Entry(LogSeverity.Exception, "InvalidOperationException: from OnGUI");
        yield return 1;
        Check.True(secondRan, "the next behaviour still ran");
        int line, mode, context;
        Check.True(ApplicationTestCalls.GetLoggedEntry("InvalidOperationException: from OnGUI", out line, out mode,
                                                       out context),
                   "logged");
        Check.Equal(firstID, context, "the behaviour is the context");

        // With the thrower last, no later pass closes what it left open.
        Object.DestroyImmediate(second.gameObject);
        ExpectLog.Entry(LogSeverity.Exception, "InvalidOperationException: from OnGUI");
        yield return 1;
        Check.True(Event.current == null, "no current event");
        Check.Throws<ArgumentException>(GUIDirect.kOutsideText, () => { GUISkin s = GUI.skin; });
        Check.Equal(0, GUIPassTestCalls.GetGUIClipDepth(), "clip stack back to its depth before the pass");
        Object.DestroyImmediate(first.gameObject);
    }

    [Test]
    public IEnumerator ExitGUIAlsoWrappedLogsNothingAndBalancesTheClipStack()
    {
        int passes = 0;
        GUIPassProbe plain = MakeProbe("exit", false, p => {
            GUI.BeginGroup(new Rect(0f, 0f, 50f, 50f));
            passes++;
            GUIUtility.ExitGUI();
        });
        GUIPassProbe wrapped = MakeProbe("wrapped exit", false, p => {
            GUI.BeginGroup(new Rect(0f, 0f, 50f, 50f));
            try
            {
                GUIUtility.ExitGUI();
            }
            catch (GUIExitException e)
            {
                throw new InvalidOperationException("wrapper", e);
            }
        });
        yield return 1;
        Check.True(passes > 0, "the pass ran");
        Check.Equal(0, GUIPassTestCalls.GetGUIClipDepth(), "clip stack balanced");
        Check.Throws<ArgumentException>(GUIDirect.kOutsideText, () => GUIUtility.GetControlID(FocusType.Passive));
        Object.DestroyImmediate(plain.gameObject);
        Object.DestroyImmediate(wrapped.gameObject);
    }

    [Test]
    public IEnumerator ADestroyedBehavioursListRaises()
    {
        IDList list = null;
        GUIPassProbe probe = MakeProbe("doomed", false, p => { list = (IDList)CurrentList(); });
        yield return 1;
        Check.True(list != null, "the pass had the behaviour's list");
        Object.DestroyImmediate(probe.gameObject);
        IntPtr pointer = (IntPtr)GUIReach.GetField(list, "m_Ptr");
        Check.Equal(IntPtr.Zero, pointer, "the twin lost its list");
        Type idList = typeof(IDList);
        Check.Throws<NullReferenceException>("ResetIDx accessing GUI state from destroyed monobehaviour",
                                             () => GUIReach.CallStatic(idList, "ResetIdx", pointer));
        Check.Throws<NullReferenceException>(
            "CalculateNextFromHintList accessing GUI state from destroyed monobehaviour",
            () => GUIReach.CallStatic(idList, "CalculateNextFromHintList", pointer, 5));
        Check.Throws<NullReferenceException>("SkipToControlID accessing GUI state from destroyed monobehaviour",
                                             () => GUIReach.CallStatic(idList, "Internal_SkipToControlID", pointer,
                                                                       5));
    }

    [Test]
    public IEnumerator AUsedEventHandsOutNoIdAndLeavesTheReadPosition()
    {
        List<int> usedIDs = new List<int>();
        List<int> laterIDs = new List<int>();
        GUIPassProbe probe = MakeProbe("used", false, p => {
            Event evt = Event.current;
            if (evt.type == kMouseDown)
            {
                evt.Use();
                usedIDs.Add(GUIUtility.GetControlID(FocusType.Passive));
                usedIDs.Add(GUIUtility.GetControlID(FocusType.Passive));
            }
            else if (evt.type == kRepaint)
            {
                laterIDs.Add(GUIUtility.GetControlID(FocusType.Passive));
                laterIDs.Add(GUIUtility.GetControlID(FocusType.Passive));
            }
        });
        QueueMouse(kMouseDown, 5f, 5f);
        yield return 1;
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);
        Check.Equal(2, usedIDs.Count, "asked twice in the used event");
        Check.Equal(-1, usedIDs[0], "used event");
        Check.Equal(-1, usedIDs[1], "used event");
        Check.True(laterIDs.Count >= 4, "two repaints");
        Check.Equal(laterIDs[0], laterIDs[2], "the first control keeps its id");
        Check.Equal(laterIDs[1], laterIDs[3], "the control after it keeps its own id");
        Check.NotEqual(laterIDs[0], laterIDs[1], "two controls");
    }

    [Test]
    public IEnumerator AnUnboundTwinIsRecreatedWithTheMessage()
    {
        List<object> lists = new List<object>();
        GUIPassProbe probe = MakeProbe("rebound", false, p => lists.Add(CurrentList()));
        yield return 1;
        Check.True(lists.Count > 0 && lists[0] != null, "a list");
        GUIReach.SetField(lists[0], "m_Ptr", IntPtr.Zero);
        lists.Clear();
        ExpectLog.Entry(LogSeverity.Error, "GUI ID List is invalid. Recreating GUI ID List: rebound class: GUIPassProbe");
        yield return 1;
        Check.True(lists.Count > 0 && lists[0] != null, "a list again");
        Check.NotEqual(IntPtr.Zero, (IntPtr)GUIReach.GetField(lists[0], "m_Ptr"), "bound to the native list");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public void TheWindowsTurnIsAPassOfItsOwn()
    {
        Check.False(GUIPassTestCalls.RunWindowsTurn(kMouseDown), "no window used the event");
        Check.True(Event.current == null, "no current event after the turn");
        Check.Throws<ArgumentException>(GUIDirect.kOutsideText, () => GUIUtility.GetControlID(FocusType.Passive));
        Check.Equal(0, GUIPassTestCalls.GetGUIClipDepth(), "clip stack closed");
    }
}
