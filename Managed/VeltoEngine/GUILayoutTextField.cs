namespace VeltoEngine
{
    // The text field of automatic layout.
    public partial class GUILayout
    {
        public static string TextField(string text, params GUILayoutOption[] options)
        {
            return DoTextField(text, -1, false, GUI.skin.textField, options);
        }

        // A field that has keyboard control is measured with the input
        // method's unfinished text after its own, so that it grows with what
        // is being typed; it still edits and returns the plain text.
        internal static string DoTextField(string text, int maxLength, bool multiline, GUIStyle style,
                                           GUILayoutOption[] options)
        {
            int id = GUIUtility.GetControlID(FocusType.Keyboard);
            bool focused = id == GUIUtility.keyboardControl;
            GUIContent content = GUIContent.Temp(focused ? text + Input.compositionString : text);
            Rect position = GUILayoutUtility.GetRect(content, style, options);
            if (focused)
                content = GUIContent.Temp(text);
            GUI.DoTextField(position, id, content, multiline, maxLength, style, null);
            return content.text;
        }
    }
}
