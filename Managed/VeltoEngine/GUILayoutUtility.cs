using System;
using System.Collections;

namespace VeltoEngine
{
    // The groups of one script's (or one window's) automatic layout: the
    // group that receives new entries, the stack of open groups and the
    // holder of the areas, each placed on its own.
    internal sealed class GUILayoutCache
    {
        internal GUILayoutGroup currentGroup;
        internal Stack groupStack;
        internal GUILayoutGroup freeGroups;

        internal GUILayoutCache()
        {
            currentGroup = new GUILayoutGroup();
            groupStack = new Stack();
            groupStack.Push(currentGroup);
            freeGroups = new GUILayoutGroup();
        }
    }

    // Automatic layout. In the layout event every layout control registers an
    // entry in the open group; after the script's OnGUI the groups are
    // measured and placed; in the event after it the same controls take
    // their rectangles back in the same order.
    public sealed partial class GUILayoutUtility
    {
        internal static Hashtable layoutCaches = new Hashtable();
        internal static Hashtable windowLayoutCaches = new Hashtable();
        // Selecting a cache copies its three references in here; the stack
        // object is therefore shared with the selected cache.
        internal static GUILayoutCache current = new GUILayoutCache();
        // What controls get while nothing is laid out yet, or in a used event.
        internal static readonly Rect dummyRect = new Rect(0f, 0f, 1f, 1f);
        private static GUIStyle s_SpaceStyle = new GUIStyle();

        private const int kLayout = 8;
        private const int kUsed = 12;

        // Space entries are told apart by this very object. A script may have
        // changed it, so every read makes it non-stretching again.
        internal static GUIStyle spaceStyle
        {
            get
            {
                if (s_SpaceStyle == null)
                    s_SpaceStyle = new GUIStyle();
                s_SpaceStyle.stretchWidth = false;
                return s_SpaceStyle;
            }
        }

        internal static GUILayoutCache SelectLayoutCache(int instanceID, bool isWindow)
        {
            Hashtable table = isWindow ? windowLayoutCaches : layoutCaches;
            GUILayoutCache cache = (GUILayoutCache)table[instanceID];
            if (cache == null)
            {
                cache = new GUILayoutCache();
                table[instanceID] = cache;
            }
            current.currentGroup = cache.currentGroup;
            current.groupStack = cache.groupStack;
            current.freeGroups = cache.freeGroups;
            return cache;
        }

        internal static void BeginLayout(int instanceID)
        {
            GUILayoutCache cache = SelectLayoutCache(instanceID, false);
            if (Event.current.type == kLayout)
                StartAnew(cache, new GUILayoutGroup());
            else
                TakeBuiltGroups(cache);
        }

        internal static void BeginWindowLayout(int windowID, GUIStyle style, GUILayoutOption[] options)
        {
            GUILayoutCache cache = SelectLayoutCache(windowID, true);
            if (Event.current.type == kLayout)
            {
                GUILayoutGroup top = new GUILayoutGroup();
                top.style = style;
                top.windowID = windowID;
                if (options != null)
                    top.ApplyOptions(options);
                StartAnew(cache, top);
            }
            else
            {
                TakeBuiltGroups(cache);
            }
        }

        // A layout event measures from scratch: new groups, nothing kept.
        private static void StartAnew(GUILayoutCache cache, GUILayoutGroup top)
        {
            cache.currentGroup = current.currentGroup = top;
            current.groupStack.Clear();
            current.groupStack.Push(top);
            cache.freeGroups = current.freeGroups = new GUILayoutGroup();
        }

        // Any other event reads back what the last layout event built.
        private static void TakeBuiltGroups(GUILayoutCache cache)
        {
            current.currentGroup = cache.currentGroup;
            current.groupStack = cache.groupStack;
            current.freeGroups = cache.freeGroups;
        }

        internal static void PerformLayout()
        {
            if (Event.current.type == kLayout)
                LayoutCurrent();
        }

        internal static void LayoutCurrent()
        {
            GUILayoutGroup top = current.currentGroup;
            if (top.windowID == -1)
            {
                // A script's top group fills at most the screen.
                top.CalcWidth();
                top.SetHorizontal(0f, Mathf.Min(Screen.width, top.maxWidth));
                top.CalcHeight();
                top.SetVertical(0f, Mathf.Min(Screen.height, top.maxHeight));
            }
            else
            {
                LayoutGroup(top);
            }
            LayoutAreas(current.freeGroups);
        }

        internal static void LayoutAreas(GUILayoutGroup holder)
        {
            foreach (GUILayoutEntry entry in holder.entries)
                LayoutGroup((GUILayoutGroup)entry);
            holder.ResetCursor();
        }

        // A group laid out on its own gets exactly the sizes its options gave
        // it before measuring (areas from their rectangle, windows from their
        // fixed size).
        internal static void LayoutGroup(GUILayoutGroup group)
        {
            float min = group.minWidth;
            float max = group.maxWidth;
            group.CalcWidth();
            group.SetHorizontal(group.rect.x, Mathf.Clamp(group.maxWidth, min, max));
            min = group.minHeight;
            max = group.maxHeight;
            group.CalcHeight();
            group.SetVertical(group.rect.y, Mathf.Clamp(group.maxHeight, min, max));
        }

        internal static GUILayoutGroup CreateGroup(Type groupClass)
        {
            if (groupClass == null || !typeof(GUILayoutGroup).IsAssignableFrom(groupClass))
                throw new ArgumentException("A layout group class must be GUILayoutGroup or derive from it");
            return (GUILayoutGroup)Activator.CreateInstance(groupClass, true);
        }

        internal static GUILayoutGroup OpenGroup(GUIStyle style, GUILayoutOption[] options, Type groupClass)
        {
            GUILayoutGroup group;
            int type = Event.current.type;
            if (type == kLayout || type == kUsed)
            {
                group = CreateGroup(groupClass);
                group.style = style;
                if (options != null)
                    group.ApplyOptions(options);
                current.currentGroup.Add(group);
            }
            else
            {
                group = NextGroup(current.currentGroup, type);
            }
            current.groupStack.Push(group);
            current.currentGroup = group;
            return group;
        }

        internal static void CloseGroup(string name)
        {
            current.groupStack.Pop();
            current.currentGroup = (GUILayoutGroup)current.groupStack.Peek();
        }

        // An area is placed on its own, not inside the group that is open:
        // it goes to the area holder.
        internal static GUILayoutGroup OpenArea(GUIStyle style, Type groupClass)
        {
            GUILayoutGroup group;
            int type = Event.current.type;
            if (type == kLayout || type == kUsed)
            {
                group = CreateGroup(groupClass);
                group.style = style;
                current.freeGroups.Add(group);
            }
            else
            {
                group = NextGroup(current.freeGroups, type);
            }
            current.groupStack.Push(group);
            current.currentGroup = group;
            return group;
        }

        // Re-entering a group the layout event registered: reading starts
        // again at its first child.
        private static GUILayoutGroup NextGroup(GUILayoutGroup parent, int eventType)
        {
            GUILayoutGroup group = parent.GetNext() as GUILayoutGroup;
            if (group == null)
                throw new ArgumentException(
                    "Layout mismatch: a group was opened where the layout event registered a control, in event type " +
                    eventType);
            group.ResetCursor();
            return group;
        }

        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return ReserveRect(content, style, options);
        }

        public static Rect GetRect(float width, float height, GUIStyle style, params GUILayoutOption[] options)
        {
            return ReserveRect(width, height, style, options);
        }

        private static Rect ReserveRect(GUIContent content, GUIStyle style, GUILayoutOption[] options)
        {
            GUIUtility.CheckOnGUI();
            int type = Event.current.type;
            if (type == kLayout)
            {
                if (style.isHeightDependantOnWidth)
                {
                    current.currentGroup.Add(new GUIWordWrapEntry(style, content, options));
                }
                else
                {
                    Vector2 size = style.CalcSize(content);
                    current.currentGroup.Add(new GUILayoutEntry(size.x, size.x, size.y, size.y, style, options));
                }
                return dummyRect;
            }
            if (type == kUsed)
                return dummyRect;
            return current.currentGroup.GetNext().rect;
        }

        private static Rect ReserveRect(float width, float height, GUIStyle style, GUILayoutOption[] options)
        {
            int type = Event.current.type;
            if (type == kLayout)
            {
                current.currentGroup.Add(new GUILayoutEntry(width, width, height, height, style, options));
                return dummyRect;
            }
            if (type == kUsed)
                return dummyRect;
            return current.currentGroup.GetNext().rect;
        }
    }
}
