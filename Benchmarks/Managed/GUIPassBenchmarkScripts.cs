using System;
using System.Reflection;
using VeltoEngine;

// Managed half of the GUI pass benchmark: repaint passes of a debug menu of
// 14 buttons with fixed rectangles (no automatic layout), as a script's
// "OnGUI" draws it.
public static class GUIPassBenchmark
{
    public const int kButtons = 14;

    // The menu's rectangles and labels; the native baseline draws the same.
    public static Rect ButtonRect(int i)
    {
        return new Rect(10f, 10f + 32f * i, 140f, 30f);
    }

    public static string ButtonLabel(int i)
    {
        return "Debug " + (i + 1);
    }

    private static readonly Rect[] s_Rects = MakeRects();
    private static readonly string[] s_Labels = MakeLabels();

    private static Rect[] MakeRects()
    {
        Rect[] rects = new Rect[kButtons];
        for (int i = 0; i < kButtons; i++)
            rects[i] = ButtonRect(i);
        return rects;
    }

    private static string[] MakeLabels()
    {
        string[] labels = new string[kButtons];
        for (int i = 0; i < kButtons; i++)
            labels[i] = ButtonLabel(i);
        return labels;
    }

    // One pass per count, each a whole GUI pass around the 14 buttons; the
    // number of clicks (none: the mouse is off the menu).
    public static int Repaint(Event evt, IDList list, int passes)
    {
        int clicks = 0;
        for (int pass = 0; pass < passes; pass++)
        {
            GUIUtility.BeginGUI(evt, 0, 1, false, list);
            try
            {
                for (int i = 0; i < kButtons; i++)
                {
                    if (GUI.Button(s_Rects[i], s_Labels[i]))
                        clicks++;
                }
            }
            finally
            {
                GUIUtility.EndGUI(false, false, list);
            }
        }
        return clicks;
    }

    // A game object with the menu as a script's "OnGUI", which the player
    // loop's GUI repaint calls.
    public static bool AddMenuBehaviour()
    {
        return new GameObject("Menu").AddComponent<GUIPassMenu>() != null;
    }

    public static int MenuClicks()
    {
        return GUIPassMenu.clicks;
    }

    // The native record of the current skin's button style, which the
    // buttons draw with.
    public static IntPtr ButtonStyle(Event evt, IDList list)
    {
        GUIUtility.BeginGUI(evt, 0, 1, false, list);
        try
        {
            FieldInfo pointer = typeof(GUIStyle).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            return (IntPtr)pointer.GetValue(GUI.skin.button);
        }
        finally
        {
            GUIUtility.EndGUI(false, false, list);
        }
    }
}

// The same 14 buttons in a script's "OnGUI". Without automatic layout, as
// the one-call pass has none: the player loop calls it once per repaint.
public class GUIPassMenu : MonoBehaviour
{
    public static int clicks;

    private readonly Rect[] m_Rects = new Rect[GUIPassBenchmark.kButtons];
    private readonly string[] m_Labels = new string[GUIPassBenchmark.kButtons];

    void Awake()
    {
        useGUILayout = false;
        for (int i = 0; i < GUIPassBenchmark.kButtons; i++)
        {
            m_Rects[i] = GUIPassBenchmark.ButtonRect(i);
            m_Labels[i] = GUIPassBenchmark.ButtonLabel(i);
        }
    }

    void OnGUI()
    {
        for (int i = 0; i < GUIPassBenchmark.kButtons; i++)
        {
            if (GUI.Button(m_Rects[i], m_Labels[i]))
                clicks++;
        }
    }
}
