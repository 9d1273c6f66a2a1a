using System;
using System.Collections;

namespace VeltoEngine
{
    // The script function that draws a window's contents; it gets the window id.
    public delegate void GUIWindowFunction(int id);

    // One in-game window of a window list: what its last declaration captured
    // and where it stands in the stacking order.
    internal sealed class GUIWindow : IComparable
    {
        internal GUIStyle m_Style;
        // The window's own content: a declaration copies the caller's into it,
        // so a shared temporary content cannot change the title later.
        internal GUIContent m_Title = new GUIContent();
        internal GUIWindowFunction m_Func;
        internal GUISkin m_Skin;
        internal Rect m_Rect;
        // Smaller is nearer the front.
        internal int m_Depth;
        internal int m_ID;
        // Declared in the current pass; cleared at every layout event.
        internal bool m_Used;
        // Dragged since its last declaration, which then keeps the dragged rectangle.
        internal bool m_Moved;
        internal bool m_ForceRect;
        internal Color m_Color;
        internal Color m_BackgroundColor;
        internal Color m_ContentColor;
        internal Matrix4x4 m_Matrix;
        internal int m_Hint;
        internal bool m_Enabled;
        // Order of creation: windows of equal depth sort by it, so runs repeat.
        internal int m_Serial;

        // The window whose function is running; null otherwise.
        internal static GUIWindow current;

        private static int s_NextSerial;
        // Drag states by the drag control's id. They are not kept among the
        // controls' shared state objects: any id there may be another
        // control's, which would replace the drag state and lose its start.
        private static Hashtable s_DragStates = new Hashtable();

        internal GUIWindow(int id)
        {
            m_ID = id;
            m_Hint = string.Format("VeltoWindow{0}", id).GetHashCode();
            m_Serial = s_NextSerial++;
        }

        // Depth ascending; equal depths in the order the windows were made.
        public int CompareTo(object obj)
        {
            GUIWindow other = (GUIWindow)obj;
            if (m_Depth != other.m_Depth)
                return m_Depth < other.m_Depth ? -1 : 1;
            return m_Serial.CompareTo(other.m_Serial);
        }

        internal static WindowDragState GetDragState(int controlID)
        {
            WindowDragState state = (WindowDragState)s_DragStates[controlID];
            if (state == null)
            {
                state = new WindowDragState();
                s_DragStates[controlID] = state;
            }
            return state;
        }

        internal void RunFunction()
        {
            GUIUtility.GetControlID(m_Hint, FocusType.Passive);
            current = this;
            GUIClip.Push(m_Rect);
            // Only the focused window's controls show keyboard focus.
            GUIStyle.showKeyboardFocus = GUI.s_FocusedWindow == m_ID;
            try
            {
                m_Func(m_ID);
            }
            finally
            {
                GUIStyle.showKeyboardFocus = true;
                GUIClip.Pop();
                current = null;
            }
        }

        // The GUI state of the window's last declaration.
        internal void ApplyGUIState()
        {
            GUI.color = m_Color;
            GUI.backgroundColor = m_BackgroundColor;
            GUI.contentColor = m_ContentColor;
            GUI.matrix = m_Matrix;
            // Through the setter: a skin destroyed since becomes the default one.
            GUI.skin = m_Skin;
            GUI.enabled = m_Enabled;
        }
    }

    // Where a drag of a window began: the mouse in screen space, less the
    // window's corner under its matrix, and the window's rectangle.
    internal sealed class WindowDragState
    {
        internal Vector2 dragStartPos;
        internal Rect dragStartRect;
    }

    // The current layout cache's three groups, kept across the windows'
    // turns so the script that runs them finds its own layout unchanged.
    internal struct SavedLayoutGroups
    {
        private GUILayoutGroup m_CurrentGroup;
        private Stack m_GroupStack;
        private GUILayoutGroup m_FreeGroups;

        internal static SavedLayoutGroups Save()
        {
            SavedLayoutGroups saved = new SavedLayoutGroups();
            GUILayoutCache current = GUILayoutUtility.current;
            saved.m_CurrentGroup = current.currentGroup;
            saved.m_GroupStack = current.groupStack;
            saved.m_FreeGroups = current.freeGroups;
            return saved;
        }

        internal void Restore()
        {
            GUILayoutCache current = GUILayoutUtility.current;
            current.currentGroup = m_CurrentGroup;
            current.groupStack = m_GroupStack;
            current.freeGroups = m_FreeGroups;
        }
    }

    // The windows of one host, by window id.
    internal sealed class GUIWindowList
    {
        internal Hashtable m_Windows = new Hashtable();

        // Replaced by every GUI.BeginWindows.
        internal static GUIWindowList s_CurrentList = new GUIWindowList();
        // Hosts other than the game (0): host id -> list.
        internal static Hashtable s_HostLists;

        internal GUIWindow Get(int id)
        {
            GUIWindow window = (GUIWindow)m_Windows[id];
            if (window == null)
                Debug.LogError("There is no GUI window with id " + id);
            return window;
        }

        // The windows in creation order.
        internal ArrayList InCreationOrder()
        {
            ArrayList windows = new ArrayList(m_Windows.Values);
            windows.Sort(new SerialOrder());
            return windows;
        }

        private sealed class SerialOrder : IComparer
        {
            public int Compare(object a, object b)
            {
                return ((GUIWindow)a).m_Serial.CompareTo(((GUIWindow)b).m_Serial);
            }
        }
    }

    public partial class GUI
    {
        private const int kWindowMouseDown = 0;
        private const int kWindowMouseUp = 1;
        private const int kWindowMouseDrag = 3;
        private const int kWindowRepaint = 7;
        private const int kWindowLayout = 8;
        private const int kWindowDragUpdated = 9;
        private const int kWindowDragPerform = 10;
        private const int kWindowDragExited = 15;

        // ---- Declaring

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, string text)
        {
            return Window(id, clientRect, func, GUIContent.Temp(text));
        }

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, Texture image)
        {
            return Window(id, clientRect, func, GUIContent.Temp(image));
        }

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, GUIContent content)
        {
            return Window(id, clientRect, func, content, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, string text, GUIStyle style)
        {
            return Window(id, clientRect, func, GUIContent.Temp(text), style);
        }

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, Texture image, GUIStyle style)
        {
            return Window(id, clientRect, func, GUIContent.Temp(image), style);
        }

        public static Rect Window(int id, Rect clientRect, GUIWindowFunction func, GUIContent title, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, title, style, true);
        }

        // Records the window for this pass; its function runs later, from
        // BeginWindows and EndWindows.
        internal static Rect DoWindow(int id, Rect clientRect, GUIWindowFunction func, GUIContent title,
                                      GUIStyle style, bool forceRectOnLayout)
        {
            GUIUtility.CheckOnGUI();
            GUIWindowList list = GUIWindowList.s_CurrentList;
            GUIWindow window = (GUIWindow)list.m_Windows[id];
            if (window == null)
            {
                // A new window starts behind every other.
                window = new GUIWindow(id);
                window.m_Depth = list.m_Windows.Count;
                list.m_Windows[id] = window;
                s_LayersChanged = true;
            }
            if (!window.m_Moved)
                window.m_Rect = clientRect;
            window.m_Moved = false;
            window.m_Style = style;
            window.m_Title.text = title.text;
            window.m_Title.image = title.image;
            window.m_Title.tooltip = title.tooltip;
            window.m_Func = func;
            window.m_Used = true;
            window.m_Enabled = enabled;
            window.m_Color = s_Color;
            window.m_BackgroundColor = s_BackgroundColor;
            window.m_ContentColor = s_ContentColor;
            window.m_Matrix = matrix;
            window.m_Skin = skin;
            window.m_ForceRect = forceRectOnLayout;
            return window.m_Rect;
        }

        // ---- Dragging

        public static void DragWindow()
        {
            DragWindow(new Rect(0f, 0f, 10000f, 10000f));
        }

        // Makes that part of the running window a handle that drags it.
        public static void DragWindow(Rect position)
        {
            GUIUtility.CheckOnGUI();
            GUIWindow window = GUIWindow.current;
            if (window == null)
            {
                Debug.LogError("GUI.DragWindow can only be called from inside a window function");
                return;
            }
            int id = GUIUtility.GetControlID(FocusType.Passive);
            Event evt = Event.current;
            switch (evt.GetTypeForControl(id))
            {
            case kWindowMouseDown:
                if (position.Contains(evt.mousePosition) && GUIUtility.hotControl == 0)
                {
                    GUIUtility.hotControl = id;
                    evt.Use();
                    WindowDragState start = GUIWindow.GetDragState(id);
                    Vector3 corner = window.m_Matrix.MultiplyPoint(new Vector3(window.m_Rect.x, window.m_Rect.y, 0f));
                    start.dragStartPos = GUIClip.GetAbsoluteMousePosition() - (Vector2)corner;
                    start.dragStartRect = window.m_Rect;
                }
                break;
            case kWindowMouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    evt.Use();
                }
                break;
            case kWindowMouseDrag:
                if (GUIUtility.hotControl == id)
                {
                    WindowDragState drag = GUIWindow.GetDragState(id);
                    Vector2 moved = GUIClip.GetAbsoluteMousePosition() - drag.dragStartPos;
                    Vector3 p = window.m_Matrix.inverse.MultiplyPoint(new Vector3(moved.x, moved.y, 0f));
                    window.m_Rect = new Rect(p.x, p.y, drag.dragStartRect.width, drag.dragStartRect.height);
                    window.m_Moved = true;
                    evt.Use();
                }
                break;
            }
        }

        // ---- Order and focus

        public static void BringWindowToFront(int windowID)
        {
            GUIUtility.CheckOnGUI();
            GUIWindow window = GUIWindowList.s_CurrentList.Get(windowID);
            if (window == null)
                return;
            int front = 0;
            foreach (GUIWindow w in GUIWindowList.s_CurrentList.m_Windows.Values)
                front = Math.Min(front, w.m_Depth);
            window.m_Depth = front - 1;
            s_LayersChanged = true;
        }

        public static void BringWindowToBack(int windowID)
        {
            GUIUtility.CheckOnGUI();
            GUIWindow window = GUIWindowList.s_CurrentList.Get(windowID);
            if (window == null)
                return;
            int back = 0;
            foreach (GUIWindow w in GUIWindowList.s_CurrentList.m_Windows.Values)
                back = Math.Max(back, w.m_Depth);
            window.m_Depth = back + 1;
            s_LayersChanged = true;
        }

        // Focus only: the next mouse down decides it again.
        public static void FocusWindow(int windowID)
        {
            GUIUtility.CheckOnGUI();
            s_FocusedWindow = windowID;
        }

        public static void UnfocusWindow()
        {
            GUIUtility.CheckOnGUI();
            s_FocusedWindow = -1;
        }

        // The current list's windows, front first.
        internal static ArrayList SortedWindowList()
        {
            ArrayList windows = new ArrayList(GUIWindowList.s_CurrentList.m_Windows.Values);
            windows.Sort();
            return windows;
        }

        // The front-most window holding the mouse, each tested under its own
        // matrix (which stays set); null when none.
        internal static GUIWindow WindowUnderMouse()
        {
            foreach (GUIWindow window in SortedWindowList())
            {
                matrix = window.m_Matrix;
                if (window.m_Rect.Contains(Event.current.mousePosition))
                    return window;
            }
            return null;
        }

        private static GUIWindow FocusedWindowOfCurrentList()
        {
            return (GUIWindow)GUIWindowList.s_CurrentList.m_Windows[s_FocusedWindow];
        }

        // ---- The windows' turns in a pass

        // The first chance at an input event, before any behaviour's OnGUI:
        // the window the event is for runs its function.
        internal static void BeginWindows(Event evt, int unused, IDList windows, int hostID)
        {
            SavedLayoutGroups savedGroups = SavedLayoutGroups.Save();
            GUIWindowList list;
            if (hostID == 0)
            {
                if (s_InGameWindowList == null)
                    s_InGameWindowList = new GUIWindowList();
                list = s_InGameWindowList;
            }
            else
            {
                if (GUIWindowList.s_HostLists == null)
                    GUIWindowList.s_HostLists = new Hashtable();
                list = (GUIWindowList)GUIWindowList.s_HostLists[hostID];
                if (list == null)
                {
                    list = new GUIWindowList();
                    GUIWindowList.s_HostLists[hostID] = list;
                }
            }
            GUIWindowList.s_CurrentList = list;

            Matrix4x4 savedMatrix = matrix;
            GUIWindow target = null;
            int type = Event.current.type;
            switch (type)
            {
            case kWindowLayout:
                foreach (GUIWindow window in list.m_Windows.Values)
                    window.m_Used = false;
                break;
            case kWindowMouseDown:
                target = WindowHitByMouseDown();
                break;
            case kWindowMouseUp:
            case kWindowMouseDrag:
                target = GUIUtility.hotControl == 0 ? WindowUnderMouse() : FocusedWindowOfCurrentList();
                break;
            case kWindowDragUpdated:
            case kWindowDragPerform:
            case kWindowDragExited:
                target = WindowUnderMouse();
                break;
            case kWindowRepaint:
                return;
            default:
                target = FocusedWindowOfCurrentList();
                break;
            }

            if (target != null)
            {
                target.ApplyGUIState();
                IDList previous = GUIUtility.s_CurrentList;
                GUIUtility.SwitchGUIState(windows, target.m_ID, true, type == kWindowLayout, true);
                target.RunFunction();
                GUIUtility.SwitchGUIState(previous, 0, false, false, false);
                GUIUtility.SetDidGUIWindowsEatLastEvent(true);
            }
            matrix = savedMatrix;
            savedGroups.Restore();
        }

        // A mouse down focuses the front-most window under it and brings it to
        // the front; the depths are renumbered when anything moved.
        private static GUIWindow WindowHitByMouseDown()
        {
            s_FocusedWindow = -1;
            GUIWindow hit = null;
            foreach (GUIWindow window in SortedWindowList())
            {
                matrix = window.m_Matrix;
                if (window.m_Rect.Contains(Event.current.mousePosition))
                {
                    s_FocusedWindow = window.m_ID;
                    window.m_Depth = -1;
                    hit = window;
                    break;
                }
            }
            if (hit != null || s_LayersChanged)
            {
                int depth = 0;
                foreach (GUIWindow window in SortedWindowList())
                    window.m_Depth = depth++;
                s_LayersChanged = false;
            }
            return hit;
        }

        // After every behaviour: the layout event lays out the windows
        // declared in the pass and forgets the others; the repaint draws them
        // back to front, each frame before its contents.
        internal static void EndWindows(IDList windows)
        {
            SavedLayoutGroups savedGroups = SavedLayoutGroups.Save();
            ResetSettings();
            int type = Event.current.type;
            IDList previous = GUIUtility.s_CurrentList;
            if (type == kWindowRepaint)
            {
                ArrayList sorted = SortedWindowList();
                sorted.Reverse();
                foreach (GUIWindow window in sorted)
                {
                    window.ApplyGUIState();
                    bool mouseOver = window.m_Rect.Contains(Event.current.mousePosition);
                    if (window.m_Style != GUIStyle.none)
                        window.m_Style.Draw(window.m_Rect, window.m_Title, mouseOver, false,
                                            window.m_ID == s_FocusedWindow, false);
                    if (mouseOver)
                        GUIUtility.mouseUsed = true;
                    GUIUtility.SwitchGUIState(windows, window.m_ID, true, false, true);
                    window.RunFunction();
                }
                GUIUtility.SwitchGUIState(previous, 0, false, false, false);
            }
            else if (type == kWindowLayout)
            {
                GUIWindowList list = GUIWindowList.s_CurrentList;
                // Without windows there is nothing to lay out or forget, and
                // no reason to allocate for it every frame.
                if (list.m_Windows.Count != 0)
                {
                    Hashtable declared = new Hashtable();
                    foreach (GUIWindow window in list.InCreationOrder())
                    {
                        if (!window.m_Used)
                            continue;
                        GUILayoutOption[] options = null;
                        if (window.m_ForceRect)
                            options = new GUILayoutOption[] {
                                new GUILayoutOption(GUILayoutOption.Type.fixedWidth, window.m_Rect.width),
                                new GUILayoutOption(GUILayoutOption.Type.fixedHeight, window.m_Rect.height)
                            };
                        GUILayoutUtility.BeginWindowLayout(window.m_ID, window.m_Style, options);
                        window.ApplyGUIState();
                        GUIUtility.SwitchGUIState(windows, window.m_ID, true, true, true);
                        window.RunFunction();
                        GUILayoutUtility.LayoutCurrent();
                        declared[window.m_ID] = window;
                    }
                    list.m_Windows = declared;
                }
                GUIUtility.SwitchGUIState(previous, 0, false, false, false);
            }
            savedGroups.Restore();
        }
    }
}
