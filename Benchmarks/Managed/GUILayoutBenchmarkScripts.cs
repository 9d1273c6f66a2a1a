using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;

// The two sides of bench_gui_layout, each a run of GUI passes made here as
// the GUI manager makes them: 50 GUILayout.Button in five horizontal groups
// (a layout event, then a repaint, per frame), and the same 50 GUI.Button at
// the rectangles that layout gave them (a repaint per frame, layout off).
public static class GUILayoutBenchmark
{
    private const int kRows = 5;
    private const int kColumns = 10;
    // A script instance id no behaviour has: the passes' own layout cache.
    private const int kScriptID = 777001;
    private const BindingFlags kStatic = BindingFlags.NonPublic | BindingFlags.Static;
    private const BindingFlags kInstance = BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Instance;

    private static Event s_Layout;
    private static Event s_Repaint;
    private static IDList s_List;
    private static GUIContent[] s_Contents;
    private static Rect[] s_Rects;

    // Keeps the events; lays the buttons out once and keeps their
    // rectangles for the fixed side. False when the layout gave nothing.
    public static bool Setup(Event layout, Event repaint)
    {
        s_Layout = layout;
        s_Repaint = repaint;
        s_List = (IDList)typeof(GUIUtility).GetMethod("GetInGameWindowsIDList", kStatic).Invoke(null, null);
        s_Contents = new GUIContent[kRows * kColumns];
        for (int i = 0; i < s_Contents.Length; i++)
            s_Contents[i] = new GUIContent("B" + i);
        s_Rects = new Rect[kRows * kColumns];
        LayoutFrames(1);

        // The rows' buttons where the last layout event put them.
        Type utility = typeof(GUILayoutUtility);
        object current = utility.GetField("current", kStatic).GetValue(null);
        object top = current.GetType().GetField("currentGroup", kInstance).GetValue(current);
        IList rows = Entries(top);
        if (rows.Count != kRows)
            return false;
        for (int row = 0; row < kRows; row++)
        {
            IList buttons = Entries(rows[row]);
            if (buttons.Count != kColumns)
                return false;
            for (int column = 0; column < kColumns; column++)
            {
                object entry = buttons[column];
                s_Rects[row * kColumns + column] = (Rect)entry.GetType().GetField("rect", kInstance).GetValue(entry);
            }
        }
        return s_Rects[s_Rects.Length - 1].width > 1f;
    }

    private static IList Entries(object group)
    {
        return (IList)group.GetType().GetField("entries", kInstance).GetValue(group);
    }

    // Frames of the layout side; the buttons seen on repaint, which must be
    // 50 a frame.
    public static int LayoutFrames(int frames)
    {
        int seen = 0;
        for (int frame = 0; frame < frames; frame++)
        {
            LayoutPass(s_Layout);
            seen += LayoutPass(s_Repaint);
        }
        return seen;
    }

    // Layout events alone: the part of the layout side that the fixed side
    // does not have; the buttons registered, 50 a frame.
    public static int LayoutEventFrames(int frames)
    {
        int seen = 0;
        for (int frame = 0; frame < frames; frame++)
            seen += LayoutPass(s_Layout);
        return seen;
    }

    private static int LayoutPass(Event evt)
    {
        int seen = 0;
        GUIUtility.BeginGUI(evt, 0, kScriptID, true, s_List);
        try
        {
            for (int row = 0; row < kRows; row++)
            {
                GUILayout.BeginHorizontal();
                for (int column = 0; column < kColumns; column++)
                {
                    GUILayout.Button(s_Contents[row * kColumns + column]);
                    seen++;
                }
                GUILayout.EndHorizontal();
            }
            return seen;
        }
        finally
        {
            GUIUtility.EndGUI(true, false, s_List);
        }
    }

    // Frames of the fixed side; the buttons seen, 50 a frame.
    public static int FixedFrames(int frames)
    {
        int seen = 0;
        for (int frame = 0; frame < frames; frame++)
        {
            GUIUtility.BeginGUI(s_Repaint, 0, kScriptID, false, s_List);
            try
            {
                GUIStyle button = GUI.skin.button;
                for (int i = 0; i < s_Rects.Length; i++)
                {
                    GUI.Button(s_Rects[i], s_Contents[i], button);
                    seen++;
                }
            }
            finally
            {
                GUIUtility.EndGUI(false, false, s_List);
            }
        }
        return seen;
    }
}
