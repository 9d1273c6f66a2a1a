using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // What a control shows: a text, an image and a tooltip.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public class GUIContent
    {
        [SerializeField]
        private string m_Text = "";
        [SerializeField]
        private Texture m_Image;
        [SerializeField]
        private string m_Tooltip = "";

        public static GUIContent none = new GUIContent("");
        // Shared by every caller of Temp: the next Temp overwrites them.
        private static readonly GUIContent s_Text = new GUIContent();
        private static readonly GUIContent s_Image = new GUIContent();
        private static readonly GUIContent s_TextImage = new GUIContent();

        public GUIContent() { }

        public GUIContent(string text)
        {
            m_Text = text;
        }

        public GUIContent(Texture image)
        {
            m_Image = image;
        }

        public GUIContent(string text, string tooltip)
        {
            m_Text = text;
            m_Tooltip = tooltip;
        }

        public GUIContent(GUIContent src)
        {
            m_Text = src.m_Text;
            m_Image = src.m_Image;
            m_Tooltip = src.m_Tooltip;
        }

        public string text
        {
            get { return m_Text; }
            set { m_Text = value; }
        }

        public Texture image
        {
            get { return m_Image; }
            set { m_Image = value; }
        }

        public string tooltip
        {
            get { return m_Tooltip; }
            set { m_Tooltip = value; }
        }

        // The control-id hint of a content: every text-less control of one kind shares 0.
        internal int hash
        {
            get { return string.IsNullOrEmpty(m_Text) ? 0 : m_Text.GetHashCode() * 37; }
        }

        internal static GUIContent Temp(string t)
        {
            s_Text.m_Text = t;
            return s_Text;
        }

        internal static GUIContent Temp(Texture i)
        {
            s_Image.m_Image = i;
            return s_Image;
        }

        internal static GUIContent Temp(string t, Texture i)
        {
            s_TextImage.m_Text = t;
            s_TextImage.m_Image = i;
            return s_TextImage;
        }

        internal static GUIContent[] Temp(string[] texts)
        {
            GUIContent[] contents = new GUIContent[texts.Length];
            for (int i = 0; i < texts.Length; i++)
                contents[i] = new GUIContent(texts[i]);
            return contents;
        }

        internal static GUIContent[] Temp(Texture[] images)
        {
            GUIContent[] contents = new GUIContent[images.Length];
            for (int i = 0; i < images.Length; i++)
                contents[i] = new GUIContent(images[i]);
            return contents;
        }
    }

    // The look of one interaction state of a style. Its style copies it into
    // the native style (GUIStyle::Internal_ApplyToCache reads the fields by name).
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyleState
    {
        [SerializeField]
        private Texture m_Background;
        [SerializeField]
        private Color m_TextColor = new Color(0f, 0f, 0f, 1f);
        // Not stored: the walk over script data would go from a state back up to its style.
        [NonSerialized]
        internal GUIStyle m_SourceStyle;

        public Texture background
        {
            get { return m_Background; }
            set { m_Background = value; }
        }

        // The owning style's native copy follows at once.
        public Color textColor
        {
            get { return m_TextColor; }
            set
            {
                m_TextColor = value;
                if (m_SourceStyle != null)
                    m_SourceStyle.ApplyToCache();
            }
        }
    }

    // What GUIStyle.Internal_Draw hands to native code in one block.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawArguments
    {
        public string text;
        public Texture image;
        public IntPtr style;
        public Rect position;
    }

    // What GUIStyle.Internal_DrawWithTextSelection hands to native code in one block.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawWithTextSelectionArguments
    {
        public IntPtr style;
        public string text;
        public Texture image;
        public Rect position;
        public int firstPos;
        public int lastPos;
        public Color cursorColor;
        public Color selectionColor;
    }

    // A named look. The managed fields are the settings; the native style
    // (m_Ptr, owned) is their copy that drawing and measuring run on, refreshed
    // by ApplyToCache. Native code reads the fields by name, never by position.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyle
    {
        [NonSerialized]
        internal IntPtr m_Ptr;
        [SerializeField]
        private string m_Name = "";
        [SerializeField]
        private GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Active = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField]
        private RectOffset m_Border = new RectOffset();
        [SerializeField]
        private RectOffset m_Padding = new RectOffset();
        [SerializeField]
        private RectOffset m_Margin = new RectOffset();
        [SerializeField]
        private RectOffset m_Overflow = new RectOffset();
        [SerializeField]
        private Font m_Font;
        [SerializeField]
        private int m_ImagePosition;
        [SerializeField]
        private int m_Alignment;
        [SerializeField]
        private bool m_WordWrap;
        [SerializeField]
        private int m_Clipping = 1;
        [SerializeField]
        private Vector2 m_ContentOffset;
        [SerializeField]
        private Vector2 m_ClipOffset;
        [SerializeField]
        private float m_FixedWidth;
        [SerializeField]
        private float m_FixedHeight;
        [SerializeField]
        private int m_FontSize;
        [SerializeField]
        private int m_FontStyle;
        [SerializeField]
        private bool m_StretchWidth = true;
        [SerializeField]
        private bool m_StretchHeight;

        // Layout code compares against this one by reference.
        private static GUIStyle s_None;
        // Whether controls with keyboard focus draw their focused state.
        internal static bool showKeyboardFocus = true;

        private const int kImageOnly = 2;
        private const int kRepaint = 7;

        public GUIStyle()
        {
            Init();
            LinkOwners();
            ApplyToCache();
        }

        ~GUIStyle()
        {
            Cleanup();
        }

        public static GUIStyle none
        {
            get
            {
                if (s_None == null)
                    s_None = new GUIStyle();
                return s_None;
            }
        }

        private void LinkOwners()
        {
            m_Normal.m_SourceStyle = this;
            m_Hover.m_SourceStyle = this;
            m_Active.m_SourceStyle = this;
            m_Focused.m_SourceStyle = this;
            m_OnNormal.m_SourceStyle = this;
            m_OnHover.m_SourceStyle = this;
            m_OnActive.m_SourceStyle = this;
            m_OnFocused.m_SourceStyle = this;
            m_Border.m_SourceStyle = this;
            m_Padding.m_SourceStyle = this;
            m_Margin.m_SourceStyle = this;
            m_Overflow.m_SourceStyle = this;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Init();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Cleanup();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Internal_ApplyToCache();

        // Copies the managed settings, the owned states' and offsets' included, into the native style.
        internal void ApplyToCache()
        {
            Internal_ApplyToCache();
        }

        // Run by name after script data was read into this style.
        private void Apply()
        {
            ApplyToCache();
        }

        public string name
        {
            get { return m_Name; }
            set { m_Name = value; }
        }

        public GUIStyleState normal
        {
            get { return m_Normal; }
        }

        public GUIStyleState hover
        {
            get { return m_Hover; }
        }

        public GUIStyleState active
        {
            get { return m_Active; }
        }

        public GUIStyleState focused
        {
            get { return m_Focused; }
        }

        public GUIStyleState onNormal
        {
            get { return m_OnNormal; }
        }

        public GUIStyleState onHover
        {
            get { return m_OnHover; }
        }

        public GUIStyleState onActive
        {
            get { return m_OnActive; }
        }

        public GUIStyleState onFocused
        {
            get { return m_OnFocused; }
        }

        public RectOffset border
        {
            get { return m_Border; }
        }

        public RectOffset padding
        {
            get { return m_Padding; }
        }

        public RectOffset margin
        {
            get { return m_Margin; }
        }

        public RectOffset overflow
        {
            get { return m_Overflow; }
        }

        // The setters below store only: the caller refreshes with ApplyToCache.
        public Font font
        {
            get { return m_Font; }
            set { m_Font = value; }
        }

        public int imagePosition
        {
            get { return m_ImagePosition; }
            set { m_ImagePosition = value; }
        }

        public int alignment
        {
            get { return m_Alignment; }
            set { m_Alignment = value; }
        }

        public bool wordWrap
        {
            get { return m_WordWrap; }
            set { m_WordWrap = value; }
        }

        public int clipping
        {
            get { return m_Clipping; }
            set { m_Clipping = value; }
        }

        public Vector2 contentOffset
        {
            get { return m_ContentOffset; }
            set
            {
                m_ContentOffset = value;
                ApplyToCache();
            }
        }

        public Vector2 clipOffset
        {
            get { return m_ClipOffset; }
            set
            {
                m_ClipOffset = value;
                ApplyToCache();
            }
        }

        public float fixedWidth
        {
            get { return m_FixedWidth; }
            set { m_FixedWidth = value; }
        }

        public float fixedHeight
        {
            get { return m_FixedHeight; }
            set { m_FixedHeight = value; }
        }

        public int fontSize
        {
            get { return m_FontSize; }
            set { m_FontSize = value; }
        }

        public int fontStyle
        {
            get { return m_FontStyle; }
            set { m_FontStyle = value; }
        }

        public bool stretchWidth
        {
            get { return m_StretchWidth; }
            set
            {
                m_StretchWidth = value;
                ApplyToCache();
            }
        }

        public bool stretchHeight
        {
            get { return m_StretchHeight; }
            set
            {
                m_StretchHeight = value;
                ApplyToCache();
            }
        }

        // The native line height of the style's font, to the nearest whole number (ties to even).
        public float lineHeight
        {
            get { return Mathf.Round(Internal_GetLineHeight(m_Ptr)); }
        }

        public bool isHeightDependantOnWidth
        {
            get { return m_FixedHeight == 0f && m_WordWrap && m_ImagePosition != kImageOnly; }
        }

        public void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Internal_DrawArguments arguments = new Internal_DrawArguments();
            arguments.style = m_Ptr;
            arguments.position = position;
            Internal_Draw(ref arguments, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on,
                         bool hasKeyboardFocus)
        {
            Internal_DrawArguments arguments = new Internal_DrawArguments();
            arguments.text = content.text;
            arguments.image = content.image;
            arguments.style = m_Ptr;
            arguments.position = position;
            Internal_Draw(ref arguments, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, int controlID)
        {
            Draw(position, content, controlID, false);
        }

        private const int kHover = 1;
        private const int kActive = 2;
        private const int kKeyboardFocus = 8;

        // The interaction flags of a control drawn by id, from the current
        // event and the GUI's state: a control over the mouse claims it even
        // when another control is hot, and takes no hover then.
        internal static int InteractionFlags(Rect position, int controlID)
        {
            Event evt = Event.current;
            bool mouseInside = position.Contains(evt.mousePosition);
            bool over = mouseInside && GUIClip.enabled;
            int hot = GUIUtility.hotControl;
            int flags = 0;
            if (over && (hot == controlID || hot == 0))
                flags |= kHover;
            if (over)
                GUIUtility.mouseUsed = true;
            if (controlID == hot && GUI.enabled && mouseInside)
                flags |= kActive;
            if (controlID == GUIUtility.keyboardControl && GUI.enabled && showKeyboardFocus)
                flags |= kKeyboardFocus;
            return flags;
        }

        // A text field's: hover from the rectangle alone, and focus whatever
        // the enabled state, so a field keeps showing its selection.
        internal static int SelectionFlags(Rect position, int controlID)
        {
            int flags = 0;
            if (position.Contains(Event.current.mousePosition))
                flags |= kHover;
            if (controlID == GUIUtility.hotControl)
                flags |= kActive;
            if (controlID == GUIUtility.keyboardControl && showKeyboardFocus)
                flags |= kKeyboardFocus;
            return flags;
        }

        public void Draw(Rect position, GUIContent content, int controlID, bool on)
        {
            int flags = InteractionFlags(position, controlID);
            Draw(position, content, (flags & kHover) != 0, (flags & kActive) != 0, on, (flags & kKeyboardFocus) != 0);
        }

        // The settings' cursor colour in the first half of each flash period
        // after the last press, transparent in the second; always the colour
        // when the cursor does not flash.
        internal static Color CursorColorNow(GUISettings settings)
        {
            float speed = settings.cursorFlashSpeed;
            float phase = ((Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) % speed) / speed;
            if (speed == 0f || phase < 0.5f)
                return settings.cursorColor;
            return new Color(0f, 0f, 0f, 0f);
        }

        public void DrawCursor(Rect position, GUIContent content, int controlID, int character)
        {
            if (Event.current.type != kRepaint)
                return;
            ApplyToCache();
            Color cursorColor = CursorColorNow(GUISkin.current.settings);
            INTERNAL_CALL_Internal_DrawCursor(m_Ptr, ref position, content.text, content.image, character,
                                              ref cursorColor);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter)
        {
            DrawWithTextSelection(position, content, controlID, firstSelectedCharacter, lastSelectedCharacter, false);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter, bool drawSelectionAsComposition)
        {
            GUISettings settings = GUISkin.current.settings;
            Internal_DrawWithTextSelectionArguments arguments = new Internal_DrawWithTextSelectionArguments();
            arguments.style = m_Ptr;
            arguments.text = content.text;
            arguments.image = content.image;
            arguments.position = position;
            arguments.firstPos = firstSelectedCharacter;
            arguments.lastPos = lastSelectedCharacter;
            arguments.cursorColor = CursorColorNow(settings);
            arguments.selectionColor = settings.selectionColor;
            int flags = SelectionFlags(position, controlID);
            Internal_DrawWithTextSelection(ref arguments, (flags & kHover) != 0, (flags & kActive) != 0, false,
                                           (flags & kKeyboardFocus) != 0, drawSelectionAsComposition);
        }

        // Measuring runs on the native copy as it stands: a field changed
        // directly counts from the next ApplyToCache.
        public Vector2 CalcSize(GUIContent content)
        {
            Vector2 size;
            Internal_CalcSize(m_Ptr, content.text, content.image, out size);
            return size;
        }

        public float CalcHeight(GUIContent content, float width)
        {
            return Internal_CalcHeight(m_Ptr, content.text, content.image, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            Internal_CalcMinMaxWidth(m_Ptr, content.text, content.image, out minWidth, out maxWidth);
        }

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            ApplyToCache();
            Vector2 result;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(m_Ptr, ref position, content.text, content.image,
                                                          cursorStringIndex, out result);
            return result;
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            ApplyToCache();
            return INTERNAL_CALL_Internal_GetCursorStringIndex(m_Ptr, ref position, content.text, content.image,
                                                               ref cursorPixelPosition);
        }

        // The style of that name in the current skin.
        public static implicit operator GUIStyle(string str)
        {
            if (GUISkin.current == null)
            {
                Debug.LogError("Unable to use a named GUIStyle without a current skin: " + str);
                return GUISkin.error;
            }
            return GUISkin.current.GetStyle(str);
        }

        public override string ToString()
        {
            return String.Format("GUIStyle '{0}'", m_Name);
        }

        // Null means the built-in font.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetDefaultFont(Font font);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_GetLineHeight(IntPtr target);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_CalcSize(IntPtr target, string text, Texture image, out Vector2 size);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_CalcHeight(IntPtr target, string text, Texture image, float width);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_CalcMinMaxWidth(IntPtr target, string text, Texture image,
                                                            out float minWidth, out float maxWidth);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_GetCursorPixelPosition(IntPtr target, ref Rect position,
                                                                                 string text, Texture image,
                                                                                 int cursorStringIndex,
                                                                                 out Vector2 result);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int INTERNAL_CALL_Internal_GetCursorStringIndex(IntPtr target, ref Rect position,
                                                                              string text, Texture image,
                                                                              ref Vector2 cursorPixelPosition);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_DrawCursor(IntPtr target, ref Rect position, string text,
                                                                     Texture image, int pos, ref Color cursorColor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_Draw(ref Internal_DrawArguments arguments, bool isHover, bool isActive,
                                                 bool on, bool hasKeyboardFocus);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_DrawWithTextSelection(ref Internal_DrawWithTextSelectionArguments arguments,
                                                                  bool isHover, bool isActive, bool on,
                                                                  bool hasKeyboardFocus,
                                                                  bool drawSelectionAsComposition);

        // The time of the last mouse or key press, for the cursor's blink.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float Internal_GetCursorFlashOffset();
    }
}
