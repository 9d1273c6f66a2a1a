namespace VeltoEngine
{
    // Text fields, text areas and password fields. They do not edit text from
    // key events: a press opens the on-screen keyboard with the control's
    // text, and each repaint copies the keyboard's text back until the user
    // is done.
    public partial class GUI
    {
        // Drawn in place of a password's characters by the seven-argument
        // DoTextField, which is not told the caller's mask.
        private const char kDefaultMaskChar = '*';

        // What a password field draws while a keyboard is attached; reused so
        // a repaint allocates only the mask string.
        private static readonly GUIContent s_MaskedContent = new GUIContent();

        // A max length that lets the text be any length.
        private const int kNoMaxLength = -1;

        // ---- Text field

        public static string TextField(Rect position, string text)
        {
            return TextField(position, text, kNoMaxLength);
        }

        public static string TextField(Rect position, string text, int maxLength)
        {
            return TextField(position, text, maxLength, skin.textField);
        }

        public static string TextField(Rect position, string text, GUIStyle style)
        {
            return TextField(position, text, kNoMaxLength, style);
        }

        public static string TextField(Rect position, string text, int maxLength, GUIStyle style)
        {
            return DoStringField(position, GUIContent.Temp(text), false, maxLength, style);
        }

        // The tooltip is not carried: a text field shows none.
        public static string TextField(Rect position, GUIContent content, int maxLength, GUIStyle style)
        {
            return DoStringField(position, GUIContent.Temp(content.text, content.image), false, maxLength, style);
        }

        // ---- Text area

        public static string TextArea(Rect position, string text)
        {
            return TextArea(position, text, kNoMaxLength);
        }

        public static string TextArea(Rect position, string text, int maxLength)
        {
            return TextArea(position, text, maxLength, skin.textArea);
        }

        public static string TextArea(Rect position, string text, GUIStyle style)
        {
            return TextArea(position, text, kNoMaxLength, style);
        }

        public static string TextArea(Rect position, string text, int maxLength, GUIStyle style)
        {
            return DoStringField(position, GUIContent.Temp(text), true, maxLength, style);
        }

        private static string DoStringField(Rect position, GUIContent content, bool multiline, int maxLength,
                                            GUIStyle style)
        {
            int id = GUIUtility.GetControlID(0, FocusType.Keyboard, position);
            DoTextField(position, id, content, multiline, maxLength, style, null);
            return content.text;
        }

        // ---- Password field

        public static string PasswordField(Rect position, string password, char maskChar)
        {
            return PasswordField(position, password, maskChar, kNoMaxLength);
        }

        public static string PasswordField(Rect position, string password, char maskChar, int maxLength)
        {
            return PasswordField(position, password, maskChar, maxLength, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, GUIStyle style)
        {
            return PasswordField(position, password, maskChar, kNoMaxLength, style);
        }

        // A new password comes back only from the repaint in which the
        // keyboard reports done; every other event returns the one given.
        public static string PasswordField(Rect position, string password, char maskChar, int maxLength,
                                           GUIStyle style)
        {
            string shown = MaskedPasswordText(password, maskChar);
            GUIContent content = GUIContent.Temp(shown);
            bool wasChanged = changed;
            changed = false;
            int id = GUIUtility.GetControlID(0, FocusType.Keyboard);
            DoTextField(position, id, content, false, maxLength, style, password, maskChar);
            string result = changed ? content.text : password;
            changed = changed || wasChanged;
            return result;
        }

        // The mask on repaint and press (what is seen and what the press
        // hands to the keyboard's caller), the password itself otherwise.
        internal static string MaskedPasswordText(string password, char maskChar)
        {
            int type = Event.current.type;
            if (type == kRepaint || type == kMouseDown)
                return new string(maskChar, password.Length);
            return password;
        }

        // ---- The shared behaviour

        internal static void DoTextField(Rect position, int id, GUIContent content, bool multiline, int maxLength,
                                         GUIStyle style, string secureText)
        {
            DoTextField(position, id, content, multiline, maxLength, style, secureText, kDefaultMaskChar);
        }

        internal static void DoTextField(Rect position, int id, GUIContent content, bool multiline, int maxLength,
                                         GUIStyle style, string secureText, char maskChar)
        {
            if (maxLength >= 0 && content.text.Length > maxLength)
                content.text = CutToLength(content.text, maxLength);
            GUIUtility.CheckOnGUI();

            TextEditor editor = (TextEditor)GUIUtility.GetStateObject(typeof(TextEditor), id);
            editor.content.text = content.text;
            editor.SaveBackup();
            editor.position = position;
            editor.style = style;
            editor.multiline = multiline;
            editor.controlID = id;
            editor.ClampPositions();

            // The event's own GUI type: hot and keyboard control do not change
            // what a text control sees.
            Event evt = Event.current;
            switch (evt.type)
            {
            case kMouseDown:
                if (!position.Contains(evt.mousePosition))
                    return;
                GUIUtility.hotControl = id;
                if (s_HotTextField != -1 && s_HotTextField != id)
                {
                    // Only the reference goes: the keyboard itself now belongs to this field.
                    TextEditor previous = (TextEditor)GUIUtility.QueryStateObject(typeof(TextEditor), s_HotTextField);
                    if (previous != null)
                        previous.onScreenKeyboard = null;
                }
                s_HotTextField = id;
                if (GUIUtility.keyboardControl != id)
                    GUIUtility.keyboardControl = id;
                editor.onScreenKeyboard =
                    iPhoneKeyboard.Open(secureText ?? content.text, OnScreenKeyboardType.Default, true, multiline,
                                        secureText != null);
                evt.Use();
                return;
            case kRepaint:
                bool attached = editor.onScreenKeyboard != null;
                if (attached)
                {
                    iPhoneKeyboard keyboard = editor.onScreenKeyboard;
                    string typed = keyboard.text;
                    if (maxLength >= 0 && typed.Length > maxLength)
                        typed = CutToLength(typed, maxLength);
                    content.text = typed;
                    if (keyboard.done)
                    {
                        editor.onScreenKeyboard = null;
                        changed = true;
                    }
                }
                // A password typed on the keyboard is never drawn in the clear.
                GUIContent drawn = content;
                if (attached && secureText != null)
                {
                    s_MaskedContent.text = new string(maskChar, content.text.Length);
                    s_MaskedContent.image = content.image;
                    drawn = s_MaskedContent;
                }
                style.Draw(position, drawn, id, false);
                return;
            default:
                return;
            }
        }

        // The first maxLength UTF-16 units, one fewer when the cut would part a
        // surrogate pair: a lone half survives no conversion to UTF-8.
        internal static string CutToLength(string text, int maxLength)
        {
            int length = maxLength;
            if (length > 0 && char.IsHighSurrogate(text[length - 1]) && char.IsLowSurrogate(text[length]))
                length -= 1;
            return text.Substring(0, length);
        }
    }
}
