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
