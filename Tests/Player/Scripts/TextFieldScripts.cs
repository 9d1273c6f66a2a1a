using VeltoEngine;

// A text field at (20, 60, 200, 30) edited through the on-screen keyboard.
// On repaint it also draws the field's editor with its cursor at the end of
// the text, as a script showing the cursor of a focused field does. The
// skin's cursor is red here: its default white is too close to the focused
// fill for a pixel probe to tell them apart.
public class TextFieldScene : MonoBehaviour
{
    private const int kRepaint = 7;
    private static readonly Rect kField = new Rect(20f, 60f, 200f, 30f);
    private string m_Text = "";

    void OnGUI()
    {
        GUI.skin.settings.cursorColor = new Color(1f, 0f, 0f, 1f);
        m_Text = GUI.TextField(kField, m_Text);
        if (Event.current.type != kRepaint)
            return;
        TextEditor editor =
            (TextEditor)GUIUtility.QueryStateObject(typeof(TextEditor), GUIUtility.keyboardControl);
        if (editor == null)
            return;
        editor.cursorIndex = m_Text.Length;
        editor.selectIndex = m_Text.Length;
        editor.DrawWithCursor(m_Text);
    }
}
