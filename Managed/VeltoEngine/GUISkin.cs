using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // How text fields draw their cursor and selection; stored inside a skin.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUISettings
    {
        [SerializeField]
        private bool m_DoubleClickSelectsWord = true;
        [SerializeField]
        private bool m_TripleClickSelectsLine = true;
        [SerializeField]
        private Color m_CursorColor = new Color(1f, 1f, 1f, 1f);
        // Below 0: the platform's speed.
        [SerializeField]
        private float m_CursorFlashSpeed = -1f;
        [SerializeField]
        private Color m_SelectionColor = new Color(0.5f, 0.5f, 1f, 1f);

        public bool doubleClickSelectsWord
        {
            get { return m_DoubleClickSelectsWord; }
            set { m_DoubleClickSelectsWord = value; }
        }

        public bool tripleClickSelectsLine
        {
            get { return m_TripleClickSelectsLine; }
            set { m_TripleClickSelectsLine = value; }
        }

        public Color cursorColor
        {
            get { return m_CursorColor; }
            set { m_CursorColor = value; }
        }

        // The text cursor's flash period in seconds; 0 never flashes.
        public float cursorFlashSpeed
        {
            get { return m_CursorFlashSpeed >= 0f ? m_CursorFlashSpeed : Internal_GetCursorFlashSpeed(); }
            set { m_CursorFlashSpeed = value; }
        }

        public Color selectionColor
        {
            get { return m_SelectionColor; }
            set { m_SelectionColor = value; }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_GetCursorFlashSpeed();
    }

    // The look of the GUI: a font, twenty styles for the built-in controls,
    // custom styles found by name, and the text-editing settings. A script
    // object, so skins are stored as assets (the built-in game skin is one).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUISkin : ScriptableObject
    {
        [SerializeField]
        private Font m_Font;
        [SerializeField]
        private GUIStyle m_box;
        [SerializeField]
        private GUIStyle m_button;
        [SerializeField]
        private GUIStyle m_toggle;
        [SerializeField]
        private GUIStyle m_label;
        [SerializeField]
        private GUIStyle m_textField;
        [SerializeField]
        private GUIStyle m_textArea;
        [SerializeField]
        private GUIStyle m_window;
        [SerializeField]
        private GUIStyle m_horizontalSlider;
        [SerializeField]
        private GUIStyle m_horizontalSliderThumb;
        [SerializeField]
        private GUIStyle m_verticalSlider;
        [SerializeField]
        private GUIStyle m_verticalSliderThumb;
        [SerializeField]
        private GUIStyle m_horizontalScrollbar;
        [SerializeField]
        private GUIStyle m_horizontalScrollbarThumb;
        [SerializeField]
        private GUIStyle m_horizontalScrollbarLeftButton;
        [SerializeField]
        private GUIStyle m_horizontalScrollbarRightButton;
        [SerializeField]
        private GUIStyle m_verticalScrollbar;
        [SerializeField]
        private GUIStyle m_verticalScrollbarThumb;
        [SerializeField]
        private GUIStyle m_verticalScrollbarUpButton;
        [SerializeField]
        private GUIStyle m_verticalScrollbarDownButton;
        [SerializeField]
        private GUIStyle m_ScrollView;
        [SerializeField]
        private GUIStyle[] m_CustomStyles;
        // Made before the script object itself, as the field initializer runs first.
        [SerializeField]
        private GUISettings m_Settings = new GUISettings();

        // Built on the first lookup, never again.
        [NonSerialized]
        private Dictionary<string, GUIStyle> m_Styles;

        private static GUIStyle ms_Error = new GUIStyle();

        internal delegate void SkinChangedDelegate();
        internal static SkinChangedDelegate m_SkinChanged;
        internal static GUISkin current;

        public GUISkin()
        {
            m_CustomStyles = new GUIStyle[1];
        }

        public Font font
        {
            get { return m_Font; }
            set { m_Font = value; }
        }

        public GUIStyle box
        {
            get { return m_box; }
            set { m_box = value; }
        }

        public GUIStyle button
        {
            get { return m_button; }
            set { m_button = value; }
        }

        public GUIStyle toggle
        {
            get { return m_toggle; }
            set { m_toggle = value; }
        }

        public GUIStyle label
        {
            get { return m_label; }
            set { m_label = value; }
        }

        public GUIStyle textField
        {
            get { return m_textField; }
            set { m_textField = value; }
        }

        public GUIStyle textArea
        {
            get { return m_textArea; }
            set { m_textArea = value; }
        }

        public GUIStyle window
        {
            get { return m_window; }
            set { m_window = value; }
        }

        public GUIStyle horizontalSlider
        {
            get { return m_horizontalSlider; }
            set { m_horizontalSlider = value; }
        }

        public GUIStyle horizontalSliderThumb
        {
            get { return m_horizontalSliderThumb; }
            set { m_horizontalSliderThumb = value; }
        }

        public GUIStyle verticalSlider
        {
            get { return m_verticalSlider; }
            set { m_verticalSlider = value; }
        }

        public GUIStyle verticalSliderThumb
        {
            get { return m_verticalSliderThumb; }
            set { m_verticalSliderThumb = value; }
        }

        public GUIStyle horizontalScrollbar
        {
            get { return m_horizontalScrollbar; }
            set { m_horizontalScrollbar = value; }
        }

        public GUIStyle horizontalScrollbarThumb
        {
            get { return m_horizontalScrollbarThumb; }
            set { m_horizontalScrollbarThumb = value; }
        }

        public GUIStyle horizontalScrollbarLeftButton
        {
            get { return m_horizontalScrollbarLeftButton; }
            set { m_horizontalScrollbarLeftButton = value; }
        }

        public GUIStyle horizontalScrollbarRightButton
        {
            get { return m_horizontalScrollbarRightButton; }
            set { m_horizontalScrollbarRightButton = value; }
        }

        public GUIStyle verticalScrollbar
        {
            get { return m_verticalScrollbar; }
            set { m_verticalScrollbar = value; }
        }

        public GUIStyle verticalScrollbarThumb
        {
            get { return m_verticalScrollbarThumb; }
            set { m_verticalScrollbarThumb = value; }
        }

        public GUIStyle verticalScrollbarUpButton
        {
            get { return m_verticalScrollbarUpButton; }
            set { m_verticalScrollbarUpButton = value; }
        }

        public GUIStyle verticalScrollbarDownButton
        {
            get { return m_verticalScrollbarDownButton; }
            set { m_verticalScrollbarDownButton = value; }
        }

        public GUIStyle scrollView
        {
            get { return m_ScrollView; }
            set { m_ScrollView = value; }
        }

        public GUIStyle[] customStyles
        {
            get { return m_CustomStyles; }
            set { m_CustomStyles = value; }
        }

        public GUISettings settings
        {
            get { return m_Settings; }
        }

        // Shown for a name no skin has: red and stretching, so the mistake shows on screen.
        internal static GUIStyle error
        {
            get { return ms_Error; }
        }

        // The built-in slots in the order they enter the table; each key is the slot's own name.
        private GUIStyle BuiltinStyle(int index)
        {
            switch (index)
            {
            case 0: return m_box ?? (m_box = new GUIStyle());
            case 1: return m_button ?? (m_button = new GUIStyle());
            case 2: return m_toggle ?? (m_toggle = new GUIStyle());
            case 3: return m_label ?? (m_label = new GUIStyle());
            case 4: return m_window ?? (m_window = new GUIStyle());
            case 5: return m_textField ?? (m_textField = new GUIStyle());
            case 6: return m_textArea ?? (m_textArea = new GUIStyle());
            case 7: return m_horizontalSlider ?? (m_horizontalSlider = new GUIStyle());
            case 8: return m_horizontalSliderThumb ?? (m_horizontalSliderThumb = new GUIStyle());
            case 9: return m_verticalSlider ?? (m_verticalSlider = new GUIStyle());
            case 10: return m_verticalSliderThumb ?? (m_verticalSliderThumb = new GUIStyle());
            case 11: return m_horizontalScrollbar ?? (m_horizontalScrollbar = new GUIStyle());
            case 12: return m_horizontalScrollbarThumb ?? (m_horizontalScrollbarThumb = new GUIStyle());
            case 13: return m_horizontalScrollbarLeftButton ?? (m_horizontalScrollbarLeftButton = new GUIStyle());
            case 14: return m_horizontalScrollbarRightButton ?? (m_horizontalScrollbarRightButton = new GUIStyle());
            case 15: return m_verticalScrollbar ?? (m_verticalScrollbar = new GUIStyle());
            case 16: return m_verticalScrollbarThumb ?? (m_verticalScrollbarThumb = new GUIStyle());
            case 17: return m_verticalScrollbarUpButton ?? (m_verticalScrollbarUpButton = new GUIStyle());
            case 18: return m_verticalScrollbarDownButton ?? (m_verticalScrollbarDownButton = new GUIStyle());
            default: return m_ScrollView ?? (m_ScrollView = new GUIStyle());
            }
        }

        private static readonly string[] kBuiltinKeys = {
            "box",
            "button",
            "toggle",
            "label",
            "window",
            "textField",
            "textArea",
            "horizontalSlider",
            "horizontalSliderThumb",
            "verticalSlider",
            "verticalSliderThumb",
            "horizontalScrollbar",
            "horizontalScrollbarThumb",
            "horizontalScrollbarLeftButton",
            "horizontalScrollbarRightButton",
            "verticalScrollbar",
            "verticalScrollbarThumb",
            "verticalScrollbarUpButton",
            "verticalScrollbarDownButton",
            "scrollView",
        };

        internal void BuildStyleCache()
        {
            // Empty slots first, so every key finds a style.
            for (int i = 0; i < kBuiltinKeys.Length; i++)
                BuiltinStyle(i);
            m_Styles = new Dictionary<string, GUIStyle>(StringComparer.OrdinalIgnoreCase);
            for (int i = 0; i < kBuiltinKeys.Length; i++)
            {
                GUIStyle style = BuiltinStyle(i);
                m_Styles[kBuiltinKeys[i]] = style;
                style.name = kBuiltinKeys[i];
            }
            // Later entries replace earlier ones of an equal key.
            if (m_CustomStyles != null)
            {
                foreach (GUIStyle style in m_CustomStyles)
                {
                    if (style != null)
                        m_Styles[style.name] = style;
                }
            }
            ms_Error.stretchHeight = true;
            ms_Error.normal.textColor = new Color(1f, 0f, 0f, 1f);
        }

        public GUIStyle FindStyle(string styleName)
        {
            if (this == null)
            {
                Debug.LogError("GUISkin is destroyed: cannot find a style in it");
                return null;
            }
            if (m_Styles == null)
                BuildStyleCache();
            GUIStyle style;
            return m_Styles.TryGetValue(styleName, out style) ? style : null;
        }

        public GUIStyle GetStyle(string styleName)
        {
            GUIStyle style = FindStyle(styleName);
            if (style != null)
                return style;
            // Outside a GUI pass there is no event to name.
            Event evt = Event.current;
            string skinName = this == null ? "(destroyed)" : name;
            Debug.LogWarning("No GUIStyle named '" + styleName + "' in skin '" + skinName + "' (event " +
                             (evt != null ? evt.type.ToString() : "none") + ")");
            return ms_Error;
        }

        internal void MakeCurrent()
        {
            current = this;
            GUIStyle.SetDefaultFont(m_Font);
            if (m_SkinChanged != null)
                m_SkinChanged();
        }
    }
}
