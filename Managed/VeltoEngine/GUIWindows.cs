using System;
using System.Collections;

namespace VeltoEngine
{
    // Windows. Until they are built a pass has no window, and these do
    // nothing.
#pragma warning disable 649
    internal sealed class GUIWindow
    {
        internal int m_ID;
        // The window whose function is running; none yet.
        internal static GUIWindow current;
    }

    internal sealed class GUIWindowList
    {
        internal Hashtable m_Windows = new Hashtable();
    }
#pragma warning restore 649

    public partial class GUI
    {
        internal static void BeginWindows(Event evt, int unused, IDList windows, int hostID)
        {
        }

        internal static void EndWindows(IDList windows)
        {
        }

        public static void FocusWindow(int windowID)
        {
        }
    }
}
