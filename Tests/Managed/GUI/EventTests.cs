using System;
using VeltoEngine;
using VeltoTesting;

// The managed GUI event: its layout over the native record, the copy native
// code makes, the filtered types, the key-description parser and identity.
public class EventTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseMove = 2;
    private const int kKeyDown = 4;
    private const int kScrollWheel = 6;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kDragPerform = 10;
    private const int kIgnore = 11;
    private const int kUsed = 12;

    private static Event Make(int type, float x = 0f, float y = 0f, int keyCode = 0, int modifiers = 0)
    {
        return GUIBindingTestCalls.MakeScriptingEvent(type, keyCode, modifiers, x, y);
    }

    // Runs body with evt current, the GUI enabled as given, the clip stack
    // holding one rectangle at (100, 100) that the mouse is in or not, and the
    // hot and keyboard controls set; everything is put back afterwards.
    private static void WithCurrent(Event evt, bool guiEnabled, int hot, int keyboard, Action body)
    {
        GUIReach.BeginClip(evt, new Rect(100f, 100f, 50f, 50f));
        Event.current = evt;
        GUI.enabled = guiEnabled;
        GUIUtility.hotControl = hot;
        GUIUtility.keyboardControl = keyboard;
        try
        {
            body();
        }
        finally
        {
            Event.current = null;
            GUI.enabled = true;
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
            GUIReach.EndClip(evt);
        }
    }

    [Test]
    public void TheFieldsLieWhereTheNativeRecordHasThem()
    {
        string[] fields = { "m_Type",      "m_MousePosition", "m_Delta",   "m_Button",  "m_Modifiers",
                            "m_Pressure",  "m_ClickCount",    "m_Character", "m_KeyCode", "m_CommandName" };
        for (int i = 0; i < fields.Length; i++)
            Check.Equal(GUIBindingTestCalls.NativeEventOffset(i),
                        GUIBindingTestCalls.ManagedFieldOffset(typeof(Event), fields[i]), fields[i]);
        Check.Equal(48, GUIBindingTestCalls.NativeEventOffset(fields.Length), "native size");
    }

    [Test]
    public void ANativeCopyReadsTheKeyCodeSignedAndHoldsNoCommandName()
    {
        Event evt = Make(kKeyDown, 3f, 4f, 0xFFFF, 2);
        Check.Equal(-1, evt.keyCode, "keyCode");
        Check.Equal(kKeyDown, evt.storedType, "type");
        Check.Equal(2, evt.modifiers, "modifiers");
        Check.Equal(new Vector2(3f, 4f), evt.mousePosition, "mousePosition");
        Check.Equal(IntPtr.Zero, (IntPtr)GUIReach.GetField(evt, "m_CommandName"), "command name");
    }

    [Test]
    public void KeyDescriptionsGiveTheirModifiersCharacterAndKeyCode()
    {
        // description, modifiers, character, key code
        object[][] cases = {
            new object[] { "^a", 2, 0, 97 },
            new object[] { "a", 0, 97, 97 },
            new object[] { "#^&%a", 15, 0, 97 },
            new object[] { "A", 0, 97, 97 },
            new object[] { "[0]", 0, '0', 256 },
            new object[] { "[9]", 0, '9', 265 },
            new object[] { "[enter]", 0, 10, 271 },
            new object[] { "space", 0, 32, 32 },
            new object[] { "up", 64, 0, 273 },
            new object[] { "#delete", 65, 0, 127 },
            new object[] { "^f15", 66, 0, 296 },
            new object[] { "tab", 0, 0, 9 },
            new object[] { "", 0, 0, 0 },
        };
        foreach (object[] c in cases)
        {
            Event evt = Event.KeyboardEvent((string)c[0]);
            string what = "'" + c[0] + "' ";
            Check.Equal(kKeyDown, evt.storedType, what + "type");
            Check.Equal(Convert.ToInt32(c[1]), evt.modifiers, what + "modifiers");
            Check.Equal(Convert.ToInt32(c[2]), (int)evt.character, what + "character");
            Check.Equal(Convert.ToInt32(c[3]), evt.keyCode, what + "keyCode");
        }
        Check.Equal(kKeyDown, Event.KeyboardEvent(null).storedType, "null description");
    }

    [Test]
    public void EveryTableEntryHasTheGivenNameLengthAndFunctionKeyBit()
    {
        // Entries 17 to 29 are function keys; entries 0 to 9 the keypad digits.
        Array entries = (Array)GUIReach.GetStatic(typeof(Event), "kKeyEntries");
        int[] lengths = { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 8, 7, 2, 4, 4, 5, 6, 4, 3, 4, 7, 6, 9, 9, 6,
                          3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 5, 6, 5 };
        Check.Equal(49, entries.Length, "entries");
        for (int i = 0; i < entries.Length; i++)
        {
            string name = (string)GUIReach.GetField(entries.GetValue(i), "name");
            Check.Equal(lengths[i], name.Length, "length of entry " + i);
            Event evt = Event.KeyboardEvent("^" + name);
            bool function = i >= 17 && i <= 29 || i >= 31 && i <= 45;
            Check.Equal(function ? 66 : 2, evt.modifiers, "modifiers of '" + name + "'");
        }
    }

    // Every KeyCode name describes its key (ignoring case); the names the
    // table also knows give the same code. No name logs.
    [Test]
    public void KeyCodeNamesDescribeTheirKeys()
    {
        foreach (KeyCode key in Enum.GetValues(typeof(KeyCode)))
        {
            string name = key.ToString();
            Check.Equal((int)key, Event.KeyboardEvent(name).keyCode, "'" + name + "'");
            Check.Equal((int)key, Event.KeyboardEvent(name.ToUpperInvariant()).keyCode, "'" + name + "' in capitals");
        }
        // description, modifiers, character, key code
        object[][] cases = {
            new object[] { "escape", 0, 0, 27 },
            new object[] { "^escape", 2, 0, 27 },
            new object[] { "pause", 0, 0, 19 },
            new object[] { "#uparrow", 1, 0, 273 },
            new object[] { "leftarrow", 0, 0, 276 },
            new object[] { "alpha0", 0, 0, 48 },
            new object[] { "keypad5", 0, 0, 261 },
            new object[] { "mouse0", 0, 0, 323 },
        };
        foreach (object[] c in cases)
        {
            Event evt = Event.KeyboardEvent((string)c[0]);
            string what = "'" + c[0] + "' ";
            Check.Equal(Convert.ToInt32(c[1]), evt.modifiers, what + "modifiers");
            Check.Equal(Convert.ToInt32(c[2]), (int)evt.character, what + "character");
            Check.Equal(Convert.ToInt32(c[3]), evt.keyCode, what + "keyCode");
        }
    }

    [Test]
    public void ANameThatIsNoKeyLogsAndGivesKeyCode0()
    {
        ExpectLog.Entry(LogSeverity.Error, "Not a key name in a keyboard event description: $a");
        Event evt = Event.KeyboardEvent("$a");
        Check.Equal(0, evt.keyCode, "keyCode");
        Check.Equal(0, (int)evt.character, "character");
    }

    [Test]
    public void ADisabledGUIHidesInputFromTheCurrentEventOnly()
    {
        Event down = Make(kMouseDown, 120f, 120f);
        WithCurrent(down, false, 0, 0, () => {
            Check.Equal(kIgnore, down.type, "mouse down");
            Check.False(down.isMouse, "isMouse");
            Check.Equal(kMouseDown, Make(kMouseDown).type, "another event");
        });
        Event repaint = Make(kRepaint);
        WithCurrent(repaint, false, 0, 0, () => Check.Equal(kRepaint, repaint.type, "repaint"));
        Event layout = Make(kLayout);
        WithCurrent(layout, false, 0, 0, () => Check.Equal(kLayout, layout.type, "layout"));
        Event used = Make(kKeyDown);
        used.Use();
        Check.Equal(kUsed, used.storedType, "Use");
        WithCurrent(used, false, 0, 0, () => Check.Equal(kUsed, used.type, "used while disabled"));
    }

    [Test]
    public void OutsideTheClipPressesAndDropsAreIgnoredButNotMoves()
    {
        // mouse at (10, 10): outside the clip rectangle
        int[] ignored = { kMouseDown, kMouseUp, 9, kDragPerform };
        foreach (int type in ignored)
        {
            Event evt = Make(type, 10f, 10f);
            WithCurrent(evt, true, 0, 0, () => {
                Check.False(GUIReach.ClipEnabled, "clip");
                Check.Equal(kIgnore, evt.type, "type " + type);
            });
        }
        Event move = Make(kMouseMove, 10f, 10f);
        WithCurrent(move, true, 0, 0, () => Check.Equal(kMouseMove, move.type, "move"));
        Event inside = Make(kMouseDown, 120f, 120f);
        WithCurrent(inside, true, 0, 0, () => {
            Check.True(GUIReach.ClipEnabled, "clip");
            Check.Equal(kMouseDown, inside.type, "inside");
        });
    }

    [Test]
    public void AHotControlStillGetsItsInputOutsideTheClip()
    {
        const int hot = 5, keyboard = 6, other = 7;
        // stored type, GUI enabled, mouse inside the clip, control, expected
        object[][] cases = {
            new object[] { kMouseDown, true, false, hot, kMouseDown },
            new object[] { kMouseDown, true, false, other, kIgnore },
            new object[] { 3, true, false, keyboard, kIgnore },
            new object[] { kMouseUp, true, true, other, kMouseUp },
            new object[] { kMouseDown, false, true, hot, kIgnore },
            new object[] { kKeyDown, true, false, hot, kKeyDown },
            new object[] { kKeyDown, true, false, keyboard, kKeyDown },
            new object[] { 5, true, false, other, kIgnore },
            new object[] { kScrollWheel, true, true, other, kScrollWheel },
            new object[] { kScrollWheel, false, true, keyboard, kIgnore },
            new object[] { kRepaint, false, false, other, kRepaint },
            new object[] { kDragPerform, true, false, other, kDragPerform },
        };
        foreach (object[] c in cases)
        {
            bool inside = (bool)c[2];
            Event evt = Make((int)c[0], inside ? 120f : 10f, inside ? 120f : 10f);
            WithCurrent(evt, (bool)c[1], hot, keyboard, () => Check.Equal(
                (int)c[4], evt.GetTypeForControl((int)c[3]),
                "type " + c[0] + " enabled " + c[1] + " inside " + inside + " control " + c[3]));
        }
        // Without a hot control the filtered type answers.
        Event down = Make(kMouseDown, 10f, 10f);
        WithCurrent(down, true, 0, keyboard, () => Check.Equal(kIgnore, down.GetTypeForControl(keyboard), "no hot"));
    }

    [Test]
    public void KeyEventsWithTheSameKeyAreEqualAndRepaintsNever()
    {
        Event a = Event.KeyboardEvent("^a");
        Event b = Event.KeyboardEvent("^a");
        Check.True(a.Equals(b), "same key");
        Check.Equal(a.GetHashCode(), b.GetHashCode(), "hash");
        Check.Equal((97 * 37) | 2, a.GetHashCode(), "hash value");
        Check.False(a.Equals(Event.KeyboardEvent("^b")), "other key");
        Check.False(a.Equals(Event.KeyboardEvent("#a")), "other modifiers");
        Check.False(Make(kRepaint).Equals(Make(kRepaint)), "repaints");
        Event repaint = Make(kRepaint);
        Check.True(repaint.Equals(repaint), "itself");
        Check.False(a.Equals("^a"), "another class");
        Check.True(Make(kMouseDown, 1f, 2f).Equals(Make(kMouseDown, 1f, 2f)), "mouse at the same place");
        Check.False(Make(kMouseDown, 1f, 2f).Equals(Make(kMouseDown, 1f, 3f)), "mouse elsewhere");
    }
}
