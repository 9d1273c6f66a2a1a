using VeltoEngine;

// A window that drags by any part not taken by its button, and beside it a
// toolbar of three texts with the middle one selected. The window's rectangle
// is fed back, so a drag keeps it where it was dropped.
public class GUIWindowsProbe : MonoBehaviour
{
    private Rect m_Window = new Rect(20f, 20f, 160f, 120f);
    private int m_Selected = 1;
    private readonly string[] m_Cells = new string[] { "One", "Two", "Three" };

    void OnGUI()
    {
        m_Window = GUI.Window(0, m_Window, DrawWindow, "Window");
        m_Selected = GUI.Toolbar(new Rect(20f, 300f, 240f, 30f), m_Selected, m_Cells);
    }

    void DrawWindow(int id)
    {
        GUI.Button(new Rect(10f, 40f, 80f, 30f), "Button");
        GUI.DragWindow();
    }
}
