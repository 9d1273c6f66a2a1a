namespace VeltoEngine
{
    // The automatic-layout front end: each control reserves its rectangle
    // through GUILayoutUtility.GetRect and runs the matching GUI control in it.
    // Controls run in the layout event too, on the dummy rectangle, so that
    // they take their control ids there as well and the ids stay in step with
    // the event that follows.
    public partial class GUILayout
    {
        // Not used: closing a group needs no name.
        private const string kHorizontalGroupName = "GUILayout.EndHorizontal";
        // A flexible space outweighs every ordinary stretching control (weight 1).
        private const int kFlexibleStretch = 10000;
        private const int kLayoutEvent = 8;
        private const int kUsedEvent = 12;

        // ---- Labels

        public static void Label(string text, params GUILayoutOption[] options)
        {
            DoLabel(GUIContent.Temp(text), GUI.skin.label, options);
        }

        internal static void DoLabel(GUIContent content, GUIStyle style, GUILayoutOption[] options)
        {
            GUI.Label(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        // ---- Buttons

        public static bool Button(GUIContent content, params GUILayoutOption[] options)
        {
            return DoButton(content, GUI.skin.button, options);
        }

        public static bool Button(string text, GUIStyle style, params GUILayoutOption[] options)
        {
            return DoButton(GUIContent.Temp(text), style, options);
        }

        internal static bool DoButton(GUIContent content, GUIStyle style, GUILayoutOption[] options)
        {
            return GUI.DoButton(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        // ---- Toggles

        public static bool Toggle(bool value, GUIContent content, params GUILayoutOption[] options)
        {
            return DoToggle(value, content, GUI.skin.toggle, options);
        }

        // The sprite toolkit's name for a toggle.
        public static bool CheckBox(bool value, GUIContent content, params GUILayoutOption[] options)
        {
            return Toggle(value, content, options);
        }

        internal static bool DoToggle(bool value, GUIContent content, GUIStyle style, GUILayoutOption[] options)
        {
            return GUI.Toggle(GUILayoutUtility.GetRect(content, style, options), value, content, style);
        }

        // ---- Spaces

        // A fixed gap along the current group's direction.
        public static void Space(float pixels)
        {
            GUIUtility.CheckOnGUI();
            if (GUILayoutUtility.current.currentGroup.isVertical)
                GUILayoutUtility.GetRect(0f, pixels, GUILayoutUtility.spaceStyle, new GUILayoutOption[] { Height(pixels) });
            else
                GUILayoutUtility.GetRect(pixels, 0f, GUILayoutUtility.spaceStyle, new GUILayoutOption[] { Width(pixels) });
        }

        // An empty entry that takes almost all the room left along the current group's direction.
        public static void FlexibleSpace()
        {
            GUIUtility.CheckOnGUI();
            GUILayoutOption option =
                GUILayoutUtility.current.currentGroup.isVertical ? ExpandHeight(true) : ExpandWidth(true);
            option.value = kFlexibleStretch;
            GUILayoutUtility.GetRect(0f, 0f, GUILayoutUtility.spaceStyle, new GUILayoutOption[] { option });
        }

        // ---- Horizontal groups

        public static void BeginHorizontal(params GUILayoutOption[] options)
        {
            BeginHorizontal(GUIContent.none, GUIStyle.none, options);
        }

        public static void BeginHorizontal(GUIStyle style, params GUILayoutOption[] options)
        {
            BeginHorizontal(GUIContent.none, style, options);
        }

        public static void BeginHorizontal(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutGroup g = GUILayoutUtility.OpenGroup(style, options, typeof(GUILayoutGroup));
            g.isVertical = false;
            // The background; during the layout event the group's rectangle is still empty.
            if (style != GUIStyle.none)
                GUI.Box(g.rect, content, style);
        }

        public static void EndHorizontal()
        {
            GUILayoutUtility.CloseGroup(kHorizontalGroupName);
        }

        // ---- Areas

        public static void BeginArea(Rect screenRect)
        {
            BeginArea(screenRect, GUIContent.none, GUIStyle.none);
        }

        public static void BeginArea(Rect screenRect, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            GUILayoutGroup g = GUILayoutUtility.OpenArea(style, typeof(GUILayoutGroup));
            if (Event.current.type == kLayoutEvent)
            {
                // Fixed to the rectangle's size; its children are placed from
                // the area's own corner, as the clipping group below expects.
                g.resetOrigin = true;
                g.minWidth = g.maxWidth = screenRect.width;
                g.minHeight = g.maxHeight = screenRect.height;
                g.rect = Rect.MinMaxRect(screenRect.x, screenRect.y, g.rect.xMax, g.rect.yMax);
            }
            GUI.BeginGroup(g.rect, content, style);
        }

        public static void EndArea()
        {
            GUIUtility.CheckOnGUI();
            // A used event leaves both groups open: the clip stack's end of
            // pass drops the extra entry of a used event quietly, and the
            // layout groups are made anew by the next layout event.
            if (Event.current.type == kUsedEvent)
                return;
            GUILayoutUtility.current.groupStack.Pop();
            GUILayoutUtility.current.currentGroup = (GUILayoutGroup)GUILayoutUtility.current.groupStack.Peek();
            GUI.EndGroup();
        }

        // The game's names for an area.
        public static void OpenArea(Rect screenRect)
        {
            BeginArea(screenRect);
        }

        public static void CloseArea()
        {
            EndArea();
        }

        // ---- Options

        public static GUILayoutOption Width(float width)
        {
            return new GUILayoutOption(GUILayoutOption.Type.fixedWidth, width);
        }

        public static GUILayoutOption MaxWidth(float maxWidth)
        {
            return new GUILayoutOption(GUILayoutOption.Type.maxWidth, maxWidth);
        }

        public static GUILayoutOption Height(float height)
        {
            return new GUILayoutOption(GUILayoutOption.Type.fixedHeight, height);
        }

        public static GUILayoutOption ExpandWidth(bool expand)
        {
            return new GUILayoutOption(GUILayoutOption.Type.stretchWidth, expand ? 1 : 0);
        }

        public static GUILayoutOption ExpandHeight(bool expand)
        {
            return new GUILayoutOption(GUILayoutOption.Type.stretchHeight, expand ? 1 : 0);
        }
    }
}
