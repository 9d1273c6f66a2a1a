using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    // A control's state object that wants to know when keyboard focus
    // arrives or leaves.
    public interface IKeyboardFocusTarget
    {
        void OnFocusGained();
        void OnFocusLost();
    }

    internal enum GUITabSearchState
    {
        None = 0,
        LookingForKeyboardControl = 1,
        FoundKeyboardControl = 2,
        FoundNext = 3
    }

    // A control registered under a name: where it lives, so it can be focused by name.
    internal sealed class GUINamedControl
    {
        internal int m_WindowID;
        internal int m_ControlID;
        internal int m_ScriptInstanceID;

        internal GUINamedControl(int controlID)
        {
            m_ControlID = controlID;
            GUIWindow window = GUIWindow.current;
            m_WindowID = window != null ? window.m_ID : -1;
            m_ScriptInstanceID = GUIUtility.s_ScriptID;
        }

        internal void Focus()
        {
            GUIUtility.keyboardControl = m_ControlID;
            GUI.FocusWindow(m_WindowID);
            GUIUtility.SetKeyboardScriptInstanceID(m_ScriptInstanceID);
        }
    }

    public sealed partial class IDList
    {
        // Shared by every list: control id -> state object.
        internal static Hashtable s_StateObjects;
        internal static Hashtable s_NamedControls;
        internal static string s_NextControlName;

        static IDList()
        {
            s_StateObjects = new Hashtable();
            s_NamedControls = new Hashtable();
            s_NextControlName = null;
        }

        internal IDList(IntPtr nativeList)
        {
            m_Ptr = nativeList;
            m_FocusableIDs = new ArrayList();
        }

        internal int GetNext(int hint, int focusKind)
        {
            return GetNext(hint, focusKind, GUIUtility.s_NoRect);
        }

        internal int GetNext(int hint, int focusKind, Rect rect)
        {
            Event evt = Event.current;
            // A used event hands out nothing, and the read position stays.
            if (evt != null && evt.storedType == 12)
                return -1;
            int id = CalculateNextFromHintList(m_Ptr, hint);
            if (s_NextControlName != null)
            {
                s_NamedControls[s_NextControlName] = new GUINamedControl(id);
                s_NextControlName = null;
            }
            int type = evt != null ? evt.storedType : 11;
            if (type == 8)
                return id;
            if (type == 4 && GUI.enabled && focusKind != 0 && focusKind != 2)
            {
                m_FocusableIDs.Add(id);
                GUIUtility.RecordTabSearch(id);
            }
            if (rect != GUIUtility.s_NoRect)
            {
                // Kept in the innermost view's coordinates, where a later
                // keyboard move scrolls to it: a control inside a group in
                // the view gives its rectangle in the group's.
                GUIScrollViewState view = GUI.TopScrollView();
                if (id == GUIUtility.keyboardControl)
                    GUIUtility.s_KeyboardScrollView = view;
                GUIUtility.s_FocusRects[id] = view != null ? view.ToViewCoordinates(rect) : rect;
            }
            return id;
        }

        internal static void BeginOnGUI(IDList list, bool clearFocusable)
        {
            if (list == null)
            {
                Debug.LogError("GUI pass started without a control id list");
                return;
            }
            if (list.m_FocusableIDs == null)
            {
                Debug.LogError("GUI control id list has no focusable controls list");
                return;
            }
            ResetIdx(list.m_Ptr);
            if (clearFocusable)
                list.m_FocusableIDs.Clear();
        }

        internal static object GetStateObject(Type t, int controlID)
        {
            object o = s_StateObjects[controlID];
            if (o == null || o.GetType() != t)
            {
                o = Activator.CreateInstance(t);
                s_StateObjects[controlID] = o;
            }
            return o;
        }

        internal static object QueryStateObject(Type t, int controlID)
        {
            object o = s_StateObjects[controlID];
            return t.IsInstanceOfType(o) ? o : null;
        }

        internal void SkipToControlID(int id)
        {
            Internal_SkipToControlID(m_Ptr, id);
        }
    }

    public partial class GUIUtility
    {
        internal static Rect s_NoRect;
        internal static GUIScrollViewState s_KeyboardScrollView;
        internal static Hashtable s_FocusRects;
        internal static GUITabSearchState s_TabSearchState;
        internal static int s_FirstID;
        internal static int s_PreviousID;
        internal static int s_NextID;
        internal static int s_LastID;
        internal static IDList s_CurrentList;
        private static int s_HotControl;
        private static int s_KeyboardControl;
        internal static int s_SkinMode;
        internal static int s_ScriptID;
        internal static bool s_InsideGUI;
        internal static Vector2 s_ScreenPointOffset;

        static GUIUtility()
        {
            s_NoRect = new Rect(0f, 0f, 1f, 1f);
            s_FocusRects = new Hashtable();
            s_TabSearchState = GUITabSearchState.None;
        }

        // ---- Entry points of the native GUI manager

        public static void BeginGUI(Event evt, int skinMode, int instanceID, bool useLayout, IDList list)
        {
            s_InsideGUI = true;
            s_SkinMode = skinMode;
            s_ScriptID = instanceID;
            GUI.skin = null;
            Event.current = evt;
            GUI.s_ScriptTooltip = "";
            GUI.ResetSettings();
            GUIClip.Begin(evt, evt.storedType);
            // A pass an exception or ExitGUI cut short can leave views open;
            // each pass starts without any, as its clip stack does.
            GUI.s_ScrollViewStates.Clear();
            SwitchGUIState(list, instanceID, false, evt.storedType == 8, true);
            if (useLayout)
                GUILayoutUtility.BeginLayout(instanceID);
            GUI.changed = false;
        }

        public static void EndGUI(bool useLayout, bool windows, IDList list)
        {
            try
            {
                s_CurrentList = list;
                Event evt = Event.current;
                if (useLayout && evt != null && evt.storedType == 8)
                    GUILayoutUtility.PerformLayout();
                if (windows)
                    GUI.EndWindows(GetInGameWindowsIDList());
                SwitchGUIState(list, s_ScriptID, false, false, true);
                GUIClip.End(evt != null ? evt.storedType : 11);
            }
            finally
            {
                Event.current = null;
                Internal_ExitGUI();
                s_InsideGUI = false;
                s_CurrentList = null;
            }
        }

        public static bool EndGUIFromException(Exception exception)
        {
            if (exception == null)
                return false;
            if (!(exception is GUIExitException) && !(exception.InnerException is GUIExitException))
                return false;
            GUIClip.EndThroughException();
            Internal_ExitGUI();
            s_InsideGUI = false;
            s_CurrentList = null;
            return true;
        }

        // Closes a pass that an exception other than the exit exception cut
        // short, once the exception has been logged: the clip stack, the
        // current event and list, and the inside-GUI flag.
        internal static void AbandonGUI()
        {
            GUIClip.EndThroughException();
            Event.current = null;
            Internal_ExitGUI();
            s_InsideGUI = false;
            s_CurrentList = null;
        }

        public static void BeginTabControlSearch()
        {
            s_TabSearchState = GUITabSearchState.LookingForKeyboardControl;
            s_FirstID = s_PreviousID = s_NextID = s_LastID = 0;
        }

        public static void EndTabControlSearch(int direction)
        {
            GUITabSearchState state = s_TabSearchState;
            if (state == GUITabSearchState.None)
            {
                Debug.LogError("Tab control search ended without being started; direction " + direction);
                return;
            }
            if (direction == 1)
            {
                if (state == GUITabSearchState.LookingForKeyboardControl ||
                    state == GUITabSearchState.FoundKeyboardControl)
                    s_KeyboardControl = s_FirstID;
                else
                    s_KeyboardControl = s_NextID;
                return;
            }
            if (direction == -1)
            {
                if (state == GUITabSearchState.LookingForKeyboardControl)
                    s_KeyboardControl = s_LastID;
                else
                    s_KeyboardControl = s_PreviousID != 0 ? s_PreviousID : s_LastID;
                return;
            }
            Debug.Log("Tab control search ended in state " + (int)state);
        }

        // The tab search's view of one keyboard-focusable control of a key-down pass.
        internal static void RecordTabSearch(int id)
        {
            switch (s_TabSearchState)
            {
            case GUITabSearchState.LookingForKeyboardControl:
                if (s_FirstID == 0)
                    s_FirstID = id;
                if (id == s_KeyboardControl)
                    s_TabSearchState = GUITabSearchState.FoundKeyboardControl;
                else
                    s_PreviousID = id;
                break;
            case GUITabSearchState.FoundKeyboardControl:
                s_NextID = id;
                s_TabSearchState = GUITabSearchState.FoundNext;
                break;
            case GUITabSearchState.FoundNext:
                s_LastID = id;
                break;
            }
        }

        // The native GUI manager saves and restores each script's keyboard
        // control through these, without the setter's notifications.
        public static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        public static void Internal_SetKeyboardControl(int value)
        {
            s_KeyboardControl = value;
        }

        // ---- Control identifiers

        public static int GetControlID(FocusType focus)
        {
            return GetControlID(0, focus);
        }

        public static int GetControlID(int hint, FocusType focus)
        {
            CheckList();
            return s_CurrentList.GetNext(hint, (int)focus);
        }

        public static int GetControlID(GUIContent contents, FocusType focus)
        {
            return GetControlID(contents.hash, focus);
        }

        public static int GetControlID(FocusType focus, Rect position)
        {
            return GetControlID(0, focus, position);
        }

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            CheckList();
            return s_CurrentList.GetNext(hint, (int)focus, position);
        }

        public static int GetControlID(GUIContent contents, FocusType focus, Rect position)
        {
            return GetControlID(contents.hash, focus, position);
        }

        private static void CheckList()
        {
            CheckOnGUI();
            if (s_CurrentList == null)
                throw new ArgumentException("No control id list is current in this GUI pass");
        }

        public static object GetStateObject(Type t, int controlID)
        {
            return IDList.GetStateObject(t, controlID);
        }

        public static object QueryStateObject(Type t, int controlID)
        {
            return IDList.QueryStateObject(t, controlID);
        }

        internal static void SkipToControlID(int id)
        {
            if (s_CurrentList != null)
                s_CurrentList.SkipToControlID(id);
        }

        internal static void SwitchGUIState(IDList list, int instanceID, bool isWindow, bool isLayout, bool restart)
        {
            s_CurrentList = list;
            GUILayoutUtility.SelectLayoutCache(instanceID, isWindow);
            if (restart && s_CurrentList != null)
                IDList.BeginOnGUI(s_CurrentList, isLayout);
        }

        // ---- Interaction state

        // The control that owns the mouse; 0 when none.
        public static int hotControl
        {
            get { return s_HotControl; }
            set { s_HotControl = value; }
        }

        // The control that owns keyboard input; 0 when none. Focus targets
        // among the controls' state objects hear of the change.
        public static int keyboardControl
        {
            get { return s_KeyboardControl; }
            set
            {
                object old = QueryStateObject(typeof(IKeyboardFocusTarget), s_KeyboardControl);
                if (old != null)
                    ((IKeyboardFocusTarget)old).OnFocusLost();
                s_KeyboardControl = value;
                SetKeyboardScriptInstanceID(s_ScriptID);
                object gained = QueryStateObject(typeof(IKeyboardFocusTarget), value);
                if (gained != null)
                    ((IKeyboardFocusTarget)gained).OnFocusGained();
            }
        }

        // Whether a control over the mouse claimed it in this event.
        public static bool mouseUsed
        {
            get { return GetMouseUsed(); }
            set { SetMouseUsed(value); }
        }

        internal static int scriptID
        {
            get { return s_ScriptID; }
        }

        public static void ExitGUI()
        {
            throw new GUIExitException();
        }

        internal static void CheckOnGUI()
        {
            if (!s_InsideGUI)
                throw new ArgumentException("GUI functions can only be called from inside OnGUI");
        }

        internal static GUISkin GetDefaultSkin()
        {
            return LoadSkin(s_SkinMode);
        }

        internal static GUISkin LoadSkin(int skinIndex)
        {
            object skin = Internal_LoadSkin(skinIndex);
            return skin as GUISkin;
        }

        // ---- Points and matrices

        public static Vector2 GUIToScreenPoint(Vector2 guiPoint)
        {
            return GUIClip.Unclip(guiPoint) + s_ScreenPointOffset;
        }

        public static Vector2 ScreenToGUIPoint(Vector2 screenPoint)
        {
            return GUIClip.Clip(screenPoint) - s_ScreenPointOffset;
        }

        public static void RotateAroundPivot(float angle, Vector2 pivotPoint)
        {
            Matrix4x4 m = GUI.matrix;
            GUI.matrix = Matrix4x4.identity;
            Vector2 p = GUIClip.Unclip(pivotPoint);
            Vector3 p3 = new Vector3(p.x, p.y, 0f);
            Matrix4x4 toPivot = Matrix4x4.TRS(p3, Quaternion.Euler(0f, 0f, angle), Vector3.one);
            Matrix4x4 fromPivot = Matrix4x4.TRS(-p3, Quaternion.identity, Vector3.one);
            GUI.matrix = toPivot * fromPivot * m;
        }

        public static void ScaleAroundPivot(Vector2 scale, Vector2 pivotPoint)
        {
            Matrix4x4 m = GUI.matrix;
            Vector2 p = GUIClip.Unclip(pivotPoint);
            Vector3 p3 = new Vector3(p.x, p.y, 0f);
            Matrix4x4 toPivot = Matrix4x4.TRS(p3, Quaternion.identity, new Vector3(scale.x, scale.y, 1f));
            Matrix4x4 fromPivot = Matrix4x4.TRS(-p3, Quaternion.identity, Vector3.one);
            GUI.matrix = toPivot * fromPivot * m;
        }

        // ---- Keyboard focus

        internal static void FocusControlByName(string name)
        {
            GUINamedControl control = (GUINamedControl)IDList.s_NamedControls[name];
            if (control != null && control.m_ControlID != s_KeyboardControl)
                control.Focus();
        }

        internal static string NameOfFocusedControl()
        {
            if (s_KeyboardControl < 0)
                return "";
            foreach (DictionaryEntry entry in IDList.s_NamedControls)
            {
                if (((GUINamedControl)entry.Value).m_ControlID == s_KeyboardControl)
                    return (string)entry.Key;
            }
            return "";
        }

        internal static void SetNextControlName(string name)
        {
            IDList.s_NextControlName = name;
        }

        internal static void ClearFocusRects()
        {
            s_FocusRects.Clear();
            s_KeyboardScrollView = null;
        }

        internal static void HandleTabKey()
        {
            Event evt = Event.current;
            if (evt == null || evt.storedType != 4 || evt.keyCode != 9 || s_CurrentList == null)
                return;
            if (!s_CurrentList.m_FocusableIDs.Contains(s_KeyboardControl))
                return;
            CycleKeyboardFocus(s_KeyboardControl, (evt.modifiers & 1) == 0, false);
        }

        internal static void MoveKeyboardFocus(bool forward)
        {
            int before = s_KeyboardControl;
            CycleKeyboardFocus(s_KeyboardControl, forward, true);
            if (s_KeyboardControl == before || s_KeyboardScrollView == null)
                return;
            object rect = s_FocusRects[s_KeyboardControl];
            if (rect != null)
                s_KeyboardScrollView.ScrollTo((Rect)rect);
        }

        internal static void CycleKeyboardFocus(int fromID, bool forward, bool handOff)
        {
            ArrayList ids = s_CurrentList != null ? s_CurrentList.m_FocusableIDs : new ArrayList();
            int count = ids.Count;
            int index;
            if (fromID == -1)
            {
                index = -1;
            }
            else
            {
                index = ids.IndexOf(fromID);
                if (index < 0)
                    index = count;
            }
            if (index == -1)
                index = forward ? -1 : count;
            index += forward ? 1 : -1;
            if (index >= count)
            {
                if (handOff)
                    SetKeyboardDirection(1);
                else if (count > 0)
                    keyboardControl = (int)ids[0];
                return;
            }
            if (index < 0)
            {
                if (handOff)
                    SetKeyboardDirection(-1);
                else if (count > 0)
                    keyboardControl = (int)ids[count - 1];
                return;
            }
            keyboardControl = (int)ids[index];
        }
    }

    // How a control takes keyboard focus: 0 never (mouse controls), 1 from
    // the keyboard, 2 passive (never).
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2
    }
}
