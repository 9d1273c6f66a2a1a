using System;
using System.Collections;

namespace VeltoEngine
{
    // The process-wide state of immediate-mode GUI passes and the simple controls.
    public partial class GUI
    {
        internal static float s_ScrollStepSize;
        internal static int s_ScrollControlID;
        internal static int s_HotTextField;
        private static GUISkin s_Skin;
        private static bool s_Changed;
        private static Color s_Color;
        private static Color s_BackgroundColor;
        private static Color s_ContentColor;
        internal static string s_KeyboardTooltip;
        internal static string s_ScriptTooltip;
        internal static string s_MouseTooltip;
        internal static Rect s_ToolTipRect;
        internal static int s_BoxHash;
        internal static int s_ButtonHash;
        internal static int s_RepeatButtonHash;
        internal static int s_ToggleHash;
        internal static int s_ButtonGridHash;
        internal static int s_SliderHash;
        internal static int s_BeginGroupHash;
        internal static int s_ScrollviewHash;
        internal static Stack s_ScrollViewStates;
        internal static int s_FocusedWindow;
        internal static bool s_LayersChanged;
        internal static GUIWindowList s_InGameWindowList;
        internal static DateTime s_NextScrollStepTime;
        internal static int s_ScrollTroughSide;

        static GUI()
        {
            s_ScrollStepSize = 10f;
            s_HotTextField = -1;
            s_Color = new Color(1f, 1f, 1f, 1f);
            s_BackgroundColor = new Color(1f, 1f, 1f, 1f);
            s_ContentColor = new Color(1f, 1f, 1f, 1f);
            s_KeyboardTooltip = "";
            s_ScriptTooltip = "";
            s_MouseTooltip = "";
            // Any distinct constants do: ids are matched by hint.
            s_BoxHash = "VeltoBox".GetHashCode();
            s_ButtonHash = "VeltoButton".GetHashCode();
            s_RepeatButtonHash = "VeltoRepeatButton".GetHashCode();
            s_ToggleHash = "VeltoToggle".GetHashCode();
            s_ButtonGridHash = "VeltoButtonGrid".GetHashCode();
            s_SliderHash = "VeltoSlider".GetHashCode();
            s_BeginGroupHash = "VeltoBeginGroup".GetHashCode();
            s_ScrollviewHash = "VeltoScrollView".GetHashCode();
            s_ScrollViewStates = new Stack();
            s_FocusedWindow = -1;
            s_NextScrollStepTime = LocalClock.now;
        }

        public static GUISkin skin
        {
            get
            {
                GUIUtility.CheckOnGUI();
                return s_Skin;
            }
            set
            {
                GUIUtility.CheckOnGUI();
                if (value == null)
                    value = GUIUtility.GetDefaultSkin();
                s_Skin = value;
                if (value != null)
                    value.MakeCurrent();
            }
        }

        // Whether a control's value changed in this pass.
        public static bool changed
        {
            get { return s_Changed; }
            set { s_Changed = value; }
        }

        // The sprite toolkit's name for the same flag.
        public static bool contentChanged
        {
            get { return s_Changed; }
            set { s_Changed = value; }
        }

        public static Color color
        {
            get { return s_Color; }
            set
            {
                s_Color = value;
                UpdateColors();
            }
        }

        public static Color backgroundColor
        {
            get { return s_BackgroundColor; }
            set
            {
                s_BackgroundColor = value;
                UpdateColors();
            }
        }

        public static Color contentColor
        {
            get { return s_ContentColor; }
            set
            {
                s_ContentColor = value;
                UpdateColors();
            }
        }

        private static void UpdateColors()
        {
            Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
        }

        public static string tooltip
        {
            get
            {
                if (s_MouseTooltip.Length != 0)
                    return s_MouseTooltip;
                if (s_KeyboardTooltip.Length != 0)
                    return s_KeyboardTooltip;
                return s_ScriptTooltip;
            }
            set
            {
                s_MouseTooltip = value;
                s_KeyboardTooltip = value;
                s_ScriptTooltip = value;
            }
        }

        public static Matrix4x4 matrix
        {
            get
            {
                Matrix4x4 value;
                GUIClip.GetMatrix(out value);
                return value;
            }
            set
            {
                Event evt = Event.current;
                GUIClip.SetMatrix(evt, evt != null ? evt.type : 11, value);
            }
        }

        // The start state of every pass: white tints, enabled, no mouse or
        // keyboard tooltip (the script's survives).
        internal static void ResetSettings()
        {
            s_Color = new Color(1f, 1f, 1f, 1f);
            s_BackgroundColor = new Color(1f, 1f, 1f, 1f);
            s_ContentColor = new Color(1f, 1f, 1f, 1f);
            UpdateColors();
            enabled = true;
            s_MouseTooltip = "";
            s_KeyboardTooltip = "";
        }

        public static void NameNextControl(string name)
        {
            GUIUtility.SetNextControlName(name);
        }

        public static string FocusedControlName()
        {
            return GUIUtility.NameOfFocusedControl();
        }

        public static void FocusNamedControl(string name)
        {
            GUIUtility.FocusControlByName(name);
        }

        internal static string mouseTooltip
        {
            get { return s_MouseTooltip; }
        }

        internal static Rect tooltipRect
        {
            get { return s_ToolTipRect; }
            set { s_ToolTipRect = value; }
        }

        internal static DateTime nextScrollStepTime
        {
            get { return s_NextScrollStepTime; }
            set { s_NextScrollStepTime = value; }
        }

        internal static int scrollTroughSide
        {
            get { return s_ScrollTroughSide; }
            set { s_ScrollTroughSide = value; }
        }

        // The tooltip rule of a label: hovered on repaint, its tooltip wins.
        internal static void HandleLabelTooltip(Rect position, GUIContent content)
        {
            string tip = content.tooltip;
            if (string.IsNullOrEmpty(tip))
                return;
            Event evt = Event.current;
            if (!position.Contains(evt.mousePosition))
                return;
            s_MouseTooltip = tip;
            s_ScriptTooltip = tip;
            Vector2 topLeft = GUIUtility.GUIToScreenPoint(new Vector2(position.x, position.y));
            s_ToolTipRect = new Rect(topLeft.x, topLeft.y, position.width, position.height);
        }
    }

    internal sealed partial class GUIClip
    {
        internal static void Push(Rect screenRect)
        {
            Event evt = Event.current;
            Push(evt, evt.type, screenRect, new Vector2(0f, 0f), new Vector2(0f, 0f), false);
        }

        internal static void Push(Rect screenRect, Vector2 scrollOffset)
        {
            Event evt = Event.current;
            Push(evt, evt.type, screenRect, scrollOffset, new Vector2(0f, 0f), false);
        }

        internal static void Pop()
        {
            Event evt = Event.current;
            Pop(evt, evt.type);
        }
    }
}
