namespace VeltoEngine
{
    // Labels, boxes, textures, buttons, toggles and groups. Each call handles
    // exactly one event of a pass and draws only on repaint.
    public partial class GUI
    {
        private const int kMouseDown = 0;
        private const int kMouseUp = 1;
        private const int kMouseDrag = 3;
        private const int kRepaint = 7;

        // ---- Label

        public static void Label(Rect position, string text)
        {
            Label(position, GUIContent.Temp(text));
        }

        public static void Label(Rect position, Texture image)
        {
            Label(position, GUIContent.Temp(image));
        }

        public static void Label(Rect position, GUIContent content)
        {
            Label(position, content, skin.label);
        }

        public static void Label(Rect position, string text, GUIStyle style)
        {
            Label(position, GUIContent.Temp(text), style);
        }

        public static void Label(Rect position, Texture image, GUIStyle style)
        {
            Label(position, GUIContent.Temp(image), style);
        }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            if (Event.current.type != kRepaint)
                return;
            style.Draw(position, content, false, false, false, false);
            HandleLabelTooltip(position, content);
        }

        // ---- Box

        public static void Box(Rect position, string text)
        {
            Box(position, GUIContent.Temp(text));
        }

        public static void Box(Rect position, Texture image)
        {
            Box(position, GUIContent.Temp(image));
        }

        public static void Box(Rect position, GUIContent content)
        {
            Box(position, content, skin.box);
        }

        public static void Box(Rect position, string text, GUIStyle style)
        {
            Box(position, GUIContent.Temp(text), style);
        }

        public static void Box(Rect position, Texture image, GUIStyle style)
        {
            Box(position, GUIContent.Temp(image), style);
        }

        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_BoxHash, FocusType.Passive);
            if (Event.current.type == kRepaint)
                style.Draw(position, content, id);
        }

        // ---- Button

        public static bool Button(Rect position, string text)
        {
            return Button(position, GUIContent.Temp(text));
        }

        public static bool Button(Rect position, Texture image)
        {
            return Button(position, GUIContent.Temp(image));
        }

        public static bool Button(Rect position, GUIContent content)
        {
            return DoButton(position, content, skin.button);
        }

        public static bool Button(Rect position, string text, GUIStyle style)
        {
            return DoButton(position, GUIContent.Temp(text), style);
        }

        public static bool Button(Rect position, Texture image, GUIStyle style)
        {
            return DoButton(position, GUIContent.Temp(image), style);
        }

        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            return DoButton(position, content, style);
        }

        internal static bool DoButton(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_ButtonHash, FocusType.Native, position);
            Event evt = Event.current;
            switch (evt.GetTypeForControl(id))
            {
            case kMouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    evt.Use();
                }
                return false;
            case kMouseUp:
                if (GUIUtility.hotControl != id)
                    return false;
                GUIUtility.hotControl = 0;
                evt.Use();
                return position.Contains(evt.mousePosition);
            case kMouseDrag:
                if (GUIUtility.hotControl == id)
                    evt.Use();
                return false;
            case kRepaint:
                style.Draw(position, content, id);
                return false;
            default:
                return false;
            }
        }

        // ---- Repeat button

        public static bool RepeatButton(Rect position, string text)
        {
            return RepeatButton(position, GUIContent.Temp(text));
        }

        public static bool RepeatButton(Rect position, Texture image)
        {
            return RepeatButton(position, GUIContent.Temp(image));
        }

        public static bool RepeatButton(Rect position, GUIContent content)
        {
            return RepeatButton(position, content, skin.button);
        }

        public static bool RepeatButton(Rect position, string text, GUIStyle style)
        {
            return RepeatButton(position, GUIContent.Temp(text), style);
        }

        public static bool RepeatButton(Rect position, Texture image, GUIStyle style)
        {
            return RepeatButton(position, GUIContent.Temp(image), style);
        }

        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style)
        {
            return DoRepeatButton(position, content, style, FocusType.Native);
        }

        internal static bool DoRepeatButton(Rect position, GUIContent content, GUIStyle style, FocusType focusType)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_RepeatButtonHash, focusType, position);
            Event evt = Event.current;
            switch (evt.GetTypeForControl(id))
            {
            case kMouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    evt.Use();
                }
                return false;
            case kMouseUp:
                if (GUIUtility.hotControl != id)
                    return false;
                GUIUtility.hotControl = 0;
                evt.Use();
                return position.Contains(evt.mousePosition);
            case kRepaint:
                style.Draw(position, content, id);
                return id == GUIUtility.hotControl && position.Contains(evt.mousePosition);
            default:
                return false;
            }
        }

        // ---- Toggle

        public static bool Toggle(Rect position, bool value, string text)
        {
            return Toggle(position, value, GUIContent.Temp(text));
        }

        public static bool Toggle(Rect position, bool value, Texture image)
        {
            return Toggle(position, value, GUIContent.Temp(image));
        }

        public static bool Toggle(Rect position, bool value, GUIContent content)
        {
            return DoToggle(position, value, content, skin.toggle);
        }

        public static bool Toggle(Rect position, bool value, string text, GUIStyle style)
        {
            return DoToggle(position, value, GUIContent.Temp(text), style);
        }

        public static bool Toggle(Rect position, bool value, Texture image, GUIStyle style)
        {
            return DoToggle(position, value, GUIContent.Temp(image), style);
        }

        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            return DoToggle(position, value, content, style);
        }

        internal static bool DoToggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_ToggleHash, FocusType.Native, position);
            Event evt = Event.current;
            switch (evt.GetTypeForControl(id))
            {
            case kMouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    evt.Use();
                }
                return value;
            case kMouseUp:
                if (GUIUtility.hotControl != id)
                    return value;
                GUIUtility.hotControl = 0;
                evt.Use();
                if (!position.Contains(evt.mousePosition))
                    return value;
                changed = true;
                return !value;
            case kMouseDrag:
                if (GUIUtility.hotControl == id)
                    evt.Use();
                return value;
            case kRepaint:
                style.Draw(position, content, id, value);
                return value;
            default:
                return value;
            }
        }

        // ---- Texture

        // Stretched to the rectangle, alpha blended, at the image's own aspect.
        private const int kDefaultScaleMode = 0;
        private const bool kDefaultAlphaBlend = true;
        private const float kImageOwnAspect = 0f;

        public static void DrawTexture(Rect position, Texture image)
        {
            DrawTexture(position, image, kDefaultScaleMode);
        }

        public static void DrawTexture(Rect position, Texture image, int scaleMode)
        {
            DrawTexture(position, image, scaleMode, kDefaultAlphaBlend);
        }

        public static void DrawTexture(Rect position, Texture image, int scaleMode, bool alphaBlend)
        {
            DrawTexture(position, image, scaleMode, alphaBlend, kImageOwnAspect);
        }

        public static void DrawTexture(Rect position, Texture image, int scaleMode, bool alphaBlend,
                                       float imageAspect)
        {
            GUIUtility.CheckOnGUI();
            if (Event.current.type != kRepaint)
                return;
            if (imageAspect == kImageOwnAspect)
                imageAspect = (float)image.width / (float)image.height;
            Material material = alphaBlend ? blendMaterial : blitMaterial;
            DrawTextureRequest request = new DrawTextureRequest();
            request.texture = image;
            request.leftBorder = 0;
            request.rightBorder = 0;
            request.topBorder = 0;
            request.bottomBorder = 0;
            request.color = color;
            request.material = material;
            if (!CalculateScaledTextureRects(position, scaleMode, imageAspect, ref request.screenRect,
                                             ref request.sourceRect))
                return;
            Graphics.DrawTexture(ref request);
        }

        // Where a scale mode puts an image of that aspect in the rectangle, and
        // which part of it shows; false for an unknown mode (nothing is drawn).
        internal static bool CalculateScaledTextureRects(Rect position, int scaleMode, float imageAspect,
                                                         ref Rect outScreenRect, ref Rect outSourceRect)
        {
            float destAspect = position.width / position.height;
            switch (scaleMode)
            {
            case 0:
                outScreenRect = position;
                outSourceRect = new Rect(0f, 0f, 1f, 1f);
                return true;
            case 1:
                outScreenRect = position;
                if (imageAspect < destAspect)
                {
                    float s = imageAspect / destAspect;
                    outSourceRect = new Rect(0f, (1f - s) * 0.5f, 1f, s);
                }
                else
                {
                    float s = destAspect / imageAspect;
                    outSourceRect = new Rect(0.5f - s * 0.5f, 0f, s, 1f);
                }
                return true;
            case 2:
                outSourceRect = new Rect(0f, 0f, 1f, 1f);
                if (imageAspect < destAspect)
                {
                    float s = imageAspect / destAspect;
                    outScreenRect = new Rect(position.x + position.width * (1f - s) * 0.5f, position.y,
                                             s * position.width, position.height);
                }
                else
                {
                    float s = destAspect / imageAspect;
                    outScreenRect = new Rect(position.x, position.y + position.height * (1f - s) * 0.5f,
                                             position.width, s * position.height);
                }
                return true;
            default:
                return false;
            }
        }

        // ---- Groups

        public static void BeginGroup(Rect position)
        {
            BeginGroup(position, GUIContent.none);
        }

        public static void BeginGroup(Rect position, string text)
        {
            BeginGroup(position, GUIContent.Temp(text));
        }

        public static void BeginGroup(Rect position, Texture image)
        {
            BeginGroup(position, GUIContent.Temp(image));
        }

        public static void BeginGroup(Rect position, GUIContent content)
        {
            BeginGroup(position, content, GUIStyle.none);
        }

        public static void BeginGroup(Rect position, GUIStyle style)
        {
            BeginGroup(position, GUIContent.none, style);
        }

        public static void BeginGroup(Rect position, string text, GUIStyle style)
        {
            BeginGroup(position, GUIContent.Temp(text), style);
        }

        public static void BeginGroup(Rect position, Texture image, GUIStyle style)
        {
            BeginGroup(position, GUIContent.Temp(image), style);
        }

        public static void BeginGroup(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(s_BeginGroupHash, FocusType.Passive);
            if (content != GUIContent.none || style != GUIStyle.none)
            {
                Event evt = Event.current;
                if (evt.type == kRepaint)
                    style.Draw(position, content, id);
                else if (position.Contains(evt.mousePosition))
                    GUIUtility.mouseUsed = true;
            }
            GUIClip.Push(position);
        }

        public static void EndGroup()
        {
            GUIClip.Pop();
        }
    }
}
