using VeltoEngine;

// The script of the slider-scroll scene (velto-data player-folder --scene
// slider-scroll --script SliderScrollView VeltoPlayerSliderScrollScripts.dll):
// a horizontal slider 0..10 holding its value, and a scroll view over a
// 300 x 300 view holding a box, which a ScrollTo brings into view after
// frame 6. Each change of the slider and the scroll position is logged once.
public class SliderScrollView : MonoBehaviour
{
    private const int kRepaint = 7;
    private static readonly Rect kSlider = new Rect(20f, 40f, 220f, 20f);
    private static readonly Rect kView = new Rect(20f, 100f, 150f, 150f);
    private static readonly Rect kContents = new Rect(0f, 0f, 300f, 300f);
    private static readonly Rect kBox = new Rect(0f, 200f, 100f, 40f);

    private float m_Value;
    private Vector2 m_Scroll;
    private bool m_ScrolledTo;

    void OnGUI()
    {
        float value = GUI.HorizontalSlider(kSlider, m_Value, 0f, 10f);
        if (value != m_Value)
            Debug.Log("SliderScrollView: slider " + value.ToString("0.000") + " at frame " + Time.frameCount);
        m_Value = value;

        Vector2 scroll = GUI.BeginScrollView(kView, m_Scroll, kContents);
        GUI.Box(kBox, "");
        if (!m_ScrolledTo && Time.frameCount > 6 && Event.current.type == kRepaint)
        {
            GUI.ScrollTo(kBox);
            m_ScrolledTo = true;
        }
        GUI.EndScrollView();
        if (scroll != m_Scroll)
            Debug.Log("SliderScrollView: scroll " + scroll.x + "," + scroll.y + " at frame " + Time.frameCount);
        m_Scroll = scroll;
    }
}
