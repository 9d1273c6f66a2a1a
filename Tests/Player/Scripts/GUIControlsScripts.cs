using VeltoEngine;

// The script of the gui-controls scene (velto-data player-folder --scene
// gui-controls --script GUIControlsScene VeltoPlayerGUIScripts.dll): the simple
// controls with fixed rectangles and the game skin; a second box appears once
// "Go" was clicked.
public class GUIControlsScene : MonoBehaviour
{
    // Set by the data builder: a 16 x 32 image.
    public Texture image;
    private bool m_On;
    private bool m_Clicked;

    void Awake()
    {
        useGUILayout = false;
    }

    void OnGUI()
    {
        GUI.Box(new Rect(10, 10, 140, 60), "");
        if (GUI.Button(new Rect(10, 90, 140, 40), "Go"))
            m_Clicked = true;
        m_On = GUI.Toggle(new Rect(10, 150, 140, 30), m_On, "");
        // Scale mode 2: the whole image fitted inside, centred.
        GUI.DrawTexture(new Rect(170, 10, 100, 100), image, 2);
        GUI.BeginGroup(new Rect(170, 150, 60, 40));
        GUI.Button(new Rect(30, 0, 60, 40), "");
        GUI.EndGroup();
        if (m_Clicked)
            GUI.Box(new Rect(10, 200, 140, 40), "");
    }
}
