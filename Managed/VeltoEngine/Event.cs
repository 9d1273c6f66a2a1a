using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // A GUI input event. Its fields are the native event record field for
    // field (the GUI clip calls hand native code their address), so their order
    // and widths must not change.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
    {
#pragma warning disable 169, 649
        private int m_Type;
        private Vector2 m_MousePosition;
        private Vector2 m_Delta;
        private int m_Button;
        private int m_Modifiers;
        private float m_Pressure;
        private int m_ClickCount;
        private char m_Character;
        private short m_KeyCode;
        // Native memory a native record owns, not a managed reference. Copies
        // made for scripts always hold null here.
        private IntPtr m_CommandName;
#pragma warning restore 169, 649

        private const int kMouseDown = 0;
        private const int kMouseUp = 1;
        private const int kMouseDrag = 3;
        private const int kKeyDown = 4;
        private const int kKeyUp = 5;
        private const int kScrollWheel = 6;
        private const int kRepaint = 7;
        private const int kLayout = 8;
        private const int kDragUpdated = 9;
        private const int kDragPerform = 10;
        private const int kIgnore = 11;
        private const int kUsed = 12;

        private const int kShift = 1;
        private const int kControl = 2;
        private const int kAlt = 4;
        private const int kCommand = 8;
        private const int kFunctionKey = 64;

        private static Event s_Current;
        private static Dictionary<string, int> s_KeyNameTable;

        // The key names KeyboardEvent knows besides single characters and key
        // code names, and what each entry sets: character, key code, whether
        // it is a function key.
        private struct KeyEntry
        {
            public readonly string name;
            public readonly char character;
            public readonly short keyCode;
            public readonly bool functionKey;

            public KeyEntry(string name, char character, short keyCode, bool functionKey)
            {
                this.name = name;
                this.character = character;
                this.keyCode = keyCode;
                this.functionKey = functionKey;
            }
        }

        private static readonly KeyEntry[] kKeyEntries = {
            new KeyEntry("[0]", '0', 256, false),
            new KeyEntry("[1]", '1', 257, false),
            new KeyEntry("[2]", '2', 258, false),
            new KeyEntry("[3]", '3', 259, false),
            new KeyEntry("[4]", '4', 260, false),
            new KeyEntry("[5]", '5', 261, false),
            new KeyEntry("[6]", '6', 262, false),
            new KeyEntry("[7]", '7', 263, false),
            new KeyEntry("[8]", '8', 264, false),
            new KeyEntry("[9]", '9', 265, false),
            new KeyEntry("[.]", '.', 266, false),
            new KeyEntry("[/]", '/', 267, false),
            new KeyEntry("[-]", '-', 269, false),
            new KeyEntry("[+]", '+', 270, false),
            new KeyEntry("[=]", '=', 272, false),
            new KeyEntry("[equals]", '=', 272, false),
            new KeyEntry("[enter]", '\n', 271, false),
            new KeyEntry("up", '\0', 273, true),
            new KeyEntry("down", '\0', 274, true),
            new KeyEntry("left", '\0', 276, true),
            new KeyEntry("right", '\0', 275, true),
            new KeyEntry("insert", '\0', 277, true),
            new KeyEntry("home", '\0', 278, true),
            new KeyEntry("end", '\0', 279, true),
            new KeyEntry("pgdn", '\0', 281, true),
            new KeyEntry("page up", '\0', 280, true),
            new KeyEntry("pageup", '\0', 280, true),
            new KeyEntry("page down", '\0', 281, true),
            new KeyEntry("backspace", '\0', 8, true),
            new KeyEntry("delete", '\0', 127, true),
            new KeyEntry("tab", '\0', 9, false),
            new KeyEntry("f1", '\0', 282, true),
            new KeyEntry("f2", '\0', 283, true),
            new KeyEntry("f3", '\0', 284, true),
            new KeyEntry("f4", '\0', 285, true),
            new KeyEntry("f5", '\0', 286, true),
            new KeyEntry("f6", '\0', 287, true),
            new KeyEntry("f7", '\0', 288, true),
            new KeyEntry("f8", '\0', 289, true),
            new KeyEntry("f9", '\0', 290, true),
            new KeyEntry("f10", '\0', 291, true),
            new KeyEntry("f11", '\0', 292, true),
            new KeyEntry("f12", '\0', 293, true),
            new KeyEntry("f13", '\0', 294, true),
            new KeyEntry("f14", '\0', 295, true),
            new KeyEntry("f15", '\0', 296, true),
            new KeyEntry("[esc]", '\0', 27, false),
            new KeyEntry("return", '\n', 13, false),
            new KeyEntry("space", ' ', 32, false),
        };

        // The type as stored, whatever the GUI's state.
        public int storedType
        {
            get { return m_Type; }
            set { m_Type = value; }
        }

        // The current event hides input from a disabled GUI, and mouse presses
        // and drops from a clip rectangle the mouse is not in.
        public int type
        {
            get
            {
                if (this != s_Current)
                    return m_Type;
                if (!GUI.enabled)
                    return m_Type == kRepaint || m_Type == kLayout || m_Type == kUsed ? m_Type : kIgnore;
                if (GUIClip.enabled)
                    return m_Type;
                return m_Type == kMouseDown || m_Type == kMouseUp || m_Type == kDragUpdated || m_Type == kDragPerform
                           ? kIgnore
                           : m_Type;
            }
        }

        // While a control holds the mouse, mouse and key events still reach it
        // (and the keyboard control) outside the clip rectangle.
        public int GetTypeForControl(int controlID)
        {
            int hot = GUIUtility.hotControl;
            if (hot == 0)
                return type;
            if (m_Type >= kMouseDown && m_Type <= kMouseDrag)
            {
                if (!GUI.enabled)
                    return kIgnore;
                return GUIClip.enabled || controlID == hot ? m_Type : kIgnore;
            }
            if (m_Type >= kKeyDown && m_Type <= kScrollWheel)
            {
                if (!GUI.enabled)
                    return kIgnore;
                return GUIClip.enabled || controlID == hot || controlID == GUIUtility.keyboardControl ? m_Type
                                                                                                      : kIgnore;
            }
            return m_Type;
        }

        public Vector2 mousePosition
        {
            get { return m_MousePosition; }
        }

        public Vector2 delta
        {
            get { return m_Delta; }
        }

        public int modifiers
        {
            get { return m_Modifiers; }
            set { m_Modifiers = value; }
        }

        public char character
        {
            get { return m_Character; }
            set { m_Character = value; }
        }

        // Read as a signed 16-bit value: a native 0xFFFF is -1.
        public int keyCode
        {
            get { return m_KeyCode; }
            set { m_KeyCode = (short)value; }
        }

        public bool shift
        {
            get { return (m_Modifiers & kShift) != 0; }
        }

        public static Event current
        {
            get { return s_Current; }
            set { s_Current = value; }
        }

        // Later controls see the event as taken.
        public void Use()
        {
            m_Type = kUsed;
        }

        public bool isKey
        {
            get
            {
                int t = type;
                return t == kKeyDown || t == kKeyUp;
            }
        }

        public bool isMouse
        {
            get
            {
                int t = type;
                return t >= kMouseDown && t <= kMouseDrag;
            }
        }

        // A key-down event from a description: modifier prefixes ("#" shift,
        // "^" control, "&" alternate, "%" command), then a key name of the
        // table, a single character or a key code name.
        public static Event KeyboardEvent(string key)
        {
            Event evt = new Event();
            evt.m_Type = kKeyDown;
            if (string.IsNullOrEmpty(key))
                return evt;
            int start = 0;
            for (; start < key.Length; start++)
            {
                char c = key[start];
                if (c == '#')
                    evt.m_Modifiers |= kShift;
                else if (c == '^')
                    evt.m_Modifiers |= kControl;
                else if (c == '&')
                    evt.m_Modifiers |= kAlt;
                else if (c == '%')
                    evt.m_Modifiers |= kCommand;
                else
                    break;
            }
            string name = key.Substring(start).ToLowerInvariant();
            if (s_KeyNameTable == null)
            {
                Dictionary<string, int> table = new Dictionary<string, int>(kKeyEntries.Length);
                for (int i = 0; i < kKeyEntries.Length; i++)
                    table.Add(kKeyEntries[i].name, i);
                s_KeyNameTable = table;
            }
            int entryIndex;
            if (s_KeyNameTable.TryGetValue(name, out entryIndex))
            {
                KeyEntry entry = kKeyEntries[entryIndex];
                evt.m_Character = entry.character;
                evt.m_KeyCode = entry.keyCode;
                if (entry.functionKey)
                    evt.m_Modifiers |= kFunctionKey;
                return evt;
            }
            if (name.Length == 1)
            {
                evt.m_Character = name[0];
                evt.m_KeyCode = (short)name[0];
                if (evt.m_Modifiers != 0)
                    evt.m_Character = '\0';
                return evt;
            }
            // By name only: a number is no key name.
            foreach (string keyName in Enum.GetNames(typeof(KeyCode)))
            {
                if (string.Equals(keyName, name, StringComparison.OrdinalIgnoreCase))
                {
                    evt.m_KeyCode = (short)(int)Enum.Parse(typeof(KeyCode), keyName);
                    return evt;
                }
            }
            Debug.LogError("Not a key name in a keyboard event description: " + name);
            return evt;
        }

        public override int GetHashCode()
        {
            int hash = 1;
            if (isKey)
                hash = (ushort)m_KeyCode;
            if (isMouse)
                hash = m_MousePosition.GetHashCode();
            return (hash * 37) | m_Modifiers;
        }

        public override bool Equals(object obj)
        {
            if (obj == null)
                return false;
            if (ReferenceEquals(this, obj))
                return true;
            if (obj.GetType() != GetType())
                return false;
            Event other = (Event)obj;
            if (type != other.type || m_Modifiers != other.m_Modifiers)
                return false;
            if (isKey)
                return m_KeyCode == other.m_KeyCode && m_Modifiers == other.m_Modifiers;
            if (isMouse)
                return m_MousePosition == other.m_MousePosition;
            return false;
        }

        public override string ToString()
        {
            if (isKey)
            {
                if (m_Character == '\0')
                    return String.Format(CultureInfo.InvariantCulture, "Event type {0}, modifiers {1}, key code {2}",
                                         (object)type, (object)m_Modifiers, (object)(int)m_KeyCode);
                return "Event type " + type + ", character " + (int)m_Character + ", modifiers " + m_Modifiers +
                       ", key code " + m_KeyCode;
            }
            if (isMouse)
                return String.Format(CultureInfo.InvariantCulture, "Event type {0}, position {1}, modifiers {2}",
                                     (object)type, m_MousePosition, (object)m_Modifiers);
            return type.ToString(CultureInfo.InvariantCulture);
        }
    }

    // Thrown to leave the rest of a GUI pass.
    public sealed class GUIExitException : Exception
    {
        public GUIExitException()
        {
            HResult = unchecked((int)0x80131500);
        }
    }
}
