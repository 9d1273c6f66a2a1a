using VeltoEngine;

// The script of the gui-layout scene (velto-data player-folder --scene
// gui-layout --script GUILayoutProbe VeltoPlayerGUILayoutScripts.dll): an
// area of automatic layout holding a row of two buttons pushed apart by a
// flexible space, then a label long enough to wrap past the area's bottom
// edge, where the area clips it. It keeps useGUILayout on, so each event runs
// it twice: the layout event first.
public class GUILayoutProbe : MonoBehaviour
{
    private const string kText = "Layout places this label below the row of buttons and wraps it over many lines " +
                                  "until the area cuts it off at its bottom edge, whatever the font may be.";

    void OnGUI()
    {
        GUILayout.OpenArea(new Rect(20f, 20f, 280f, 100f));
        GUILayout.BeginHorizontal();
        GUILayout.Button("A", GUI.skin.button);
        GUILayout.FlexibleSpace();
        GUILayout.Button("B", GUI.skin.button);
        GUILayout.EndHorizontal();
        GUILayout.Label(kText);
        GUILayout.CloseArea();
    }
}
