namespace VeltoEngine
{
    // Toolbars and selection grids: one row of segments, or rows of buttons
    // in one style, over one button-grid behaviour. The cell of the selected
    // index shows as on; a press and release chooses the cell nearest the
    // release.
    public partial class GUI
    {
        // A toolbar finds its segment styles as the base style's name plus
        // these, e.g. "buttonleft"; a skin without them draws every segment
        // with the base style.
        internal const string kToolbarFirstSuffix = "left";
        internal const string kToolbarMiddleSuffix = "mid";
        internal const string kToolbarLastSuffix = "right";

        // The skin's button style without checking the pass: the grid itself
        // checks it, and raises the pass's own error rather than a null reference.
        private static GUIStyle CurrentSkinButton()
        {
            return s_Skin != null ? s_Skin.button : null;
        }

        // ---- Toolbar

        public static int Toolbar(Rect position, int selected, string[] texts)
        {
            return Toolbar(position, selected, GUIContent.Temp(texts));
        }

        public static int Toolbar(Rect position, int selected, Texture[] images)
        {
            return Toolbar(position, selected, GUIContent.Temp(images));
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] contents)
        {
            return Toolbar(position, selected, contents, CurrentSkinButton());
        }

        public static int Toolbar(Rect position, int selected, string[] texts, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContent.Temp(texts), style);
        }

        public static int Toolbar(Rect position, int selected, Texture[] images, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContent.Temp(images), style);
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] contents, GUIStyle style)
        {
            GUIStyle first, middle, last;
            SegmentStyles(ref style, kToolbarFirstSuffix, kToolbarMiddleSuffix, kToolbarLastSuffix, out first,
                          out middle, out last);
            return DoButtonGrid(position, selected, contents, contents.Length, style, first, middle, last);
        }

        // ---- Selection grid

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(texts), xCount);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(images), xCount);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContent[] contents, int xCount)
        {
            return SelectionGrid(position, selected, contents, xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(texts), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(images), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContent[] contents, int xCount,
                                        GUIStyle style)
        {
            if (style == null)
                style = CurrentSkinButton();
            return DoButtonGrid(position, selected, contents, xCount, style, style, style, style);
        }

        // ---- The button grid

        // The first, middle and last segment styles of a base style in the
        // current skin; a null base style becomes the skin's button.
        internal static void SegmentStyles(ref GUIStyle style, string firstSuffix, string middleSuffix,
                                           string lastSuffix, out GUIStyle first, out GUIStyle middle,
                                           out GUIStyle last)
        {
            GUISkin current = skin;
            if (style == null)
                style = current.button;
            string baseName = style.name;
            middle = current.FindStyle(baseName + middleSuffix) ?? style;
            first = current.FindStyle(baseName + firstSuffix) ?? middle;
            last = current.FindStyle(baseName + lastSuffix) ?? middle;
        }

        // The margin space between the cells of one row: neighbours share
        // the larger of their facing margins.
        internal static int ButtonGridHorizontalSpacing(int xCount, GUIStyle style, GUIStyle first, GUIStyle middle,
                                                        GUIStyle last)
        {
            if (xCount < 2)
                return 0;
            if (xCount == 2)
                return Mathf.Max(first.margin.right, last.margin.left);
            int middleGap = Mathf.Max(middle.margin.left, middle.margin.right);
            return Mathf.Max(first.margin.right, middle.margin.left) + Mathf.Max(middle.margin.right, last.margin.left) +
                   middleGap * (xCount - 3);
        }

        internal static int DoButtonGrid(Rect position, int selected, GUIContent[] contents, int xCount,
                                         GUIStyle style, GUIStyle first, GUIStyle middle, GUIStyle last)
        {
            GUIUtility.CheckOnGUI();
            int count = contents.Length;
            if (count == 0)
                return selected;
            int id = GUIUtility.GetControlID(s_ButtonGridHash, FocusType.Native, position);
            int rows = count / xCount;
            if (count % xCount != 0)
                rows++;
            float horizontalSpace = ButtonGridHorizontalSpacing(xCount, style, first, middle, last);
            float verticalSpace = Mathf.Max(style.margin.top, style.margin.bottom) * (rows - 1);
            float cellWidth = (position.width - horizontalSpace) / xCount;
            float cellHeight = (position.height - verticalSpace) / rows;
            if (style.fixedWidth != 0f)
                cellWidth = style.fixedWidth;
            if (style.fixedHeight != 0f)
                cellHeight = style.fixedHeight;

            Event evt = Event.current;
            switch (evt.GetTypeForControl(id))
            {
            case kMouseDown:
                if (position.Contains(evt.mousePosition))
                {
                    Rect[] cells = ButtonGridCellRects(position, count, xCount, cellWidth, cellHeight, style, first,
                                                       middle, last);
                    if (ButtonGridHitCell(cells, evt.mousePosition, true) != -1)
                    {
                        GUIUtility.hotControl = id;
                        evt.Use();
                    }
                }
                break;
            case kMouseDrag:
                if (GUIUtility.hotControl == id)
                    evt.Use();
                break;
            case kMouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    evt.Use();
                    Rect[] cells = ButtonGridCellRects(position, count, xCount, cellWidth, cellHeight, style, first,
                                                       middle, last);
                    changed = true;
                    // Wherever the release is: a pressed grid always chooses.
                    return ButtonGridHitCell(cells, evt.mousePosition, true);
                }
                break;
            case kRepaint:
                DrawButtonGrid(position, selected, contents, xCount, cellWidth, cellHeight, id, style, first, middle,
                               last);
                break;
            }
            return selected;
        }

        // Cells are drawn in the grid's own coordinates, clipped to it; the
        // selected one last, so that it lies on top of overlapping neighbours.
        private static void DrawButtonGrid(Rect position, int selected, GUIContent[] contents, int xCount,
                                           float cellWidth, float cellHeight, int id, GUIStyle style,
                                           GUIStyle first, GUIStyle middle, GUIStyle last)
        {
            int count = contents.Length;
            GUIClip.Push(position);
            Rect local = new Rect(0f, 0f, position.width, position.height);
            Rect[] cells =
                ButtonGridCellRects(local, count, xCount, cellWidth, cellHeight, style, first, middle, last);
            Event evt = Event.current;
            int hot = GUIUtility.hotControl;
            bool isHot = hot == id;
            // While pressed the nearest cell follows the mouse, even off the grid.
            int over = ButtonGridHitCell(cells, evt.mousePosition, isHot);
            if (local.Contains(evt.mousePosition))
                GUIUtility.mouseUsed = true;
            bool hoverAllowed = (GUIClip.enabled || isHot) && (isHot || hot == 0);
            for (int i = 0; i < count; i++)
            {
                if (i == selected)
                    continue;
                ButtonGridCellStyle(i, count, style, first, middle, last)
                    .Draw(cells[i], contents[i], i == over && hoverAllowed, isHot && enabled, false, false);
            }
            if (selected >= 0 && selected < count)
            {
                bool active = isHot || (selected == over && hot == 0);
                ButtonGridCellStyle(selected, count, style, first, middle, last)
                    .Draw(cells[selected], contents[selected], selected == over && hoverAllowed, active, true,
                          false);
            }
            GUIClip.Pop();
        }

        private static GUIStyle ButtonGridCellStyle(int index, int count, GUIStyle style, GUIStyle first,
                                                    GUIStyle middle, GUIStyle last)
        {
            if (count == 1)
                return style;
            if (index == 0)
                return first;
            return index == count - 1 ? last : middle;
        }

        // The cells in reading order. x and width are rounded to whole
        // units so neighbours meet without a gap; y and height are not.
        internal static Rect[] ButtonGridCellRects(Rect rect, int count, int xCount, float cellWidth, float cellHeight,
                                                   GUIStyle style, GUIStyle first, GUIStyle middle, GUIStyle last)
        {
            Rect[] cells = new Rect[count];
            float x = rect.x;
            float y = rect.y;
            int column = 0;
            GUIStyle current = count > 1 ? first : style;
            for (int i = 0; i < count; i++)
            {
                float left = Mathf.Round(x);
                cells[i] = new Rect(left, y, Mathf.Round(x + cellWidth) - left, cellHeight);
                GUIStyle next = i == count - 2 ? last : middle;
                x += cellWidth + Mathf.Max(current.margin.right, next.margin.left);
                current = next;
                column++;
                if (column == xCount)
                {
                    column = 0;
                    x = rect.x;
                    y += cellHeight + Mathf.Max(style.margin.top, style.margin.bottom);
                }
            }
            return cells;
        }

        // The first cell holding the point; else, when allowed, the nearest,
        // the lowest index winning ties; else -1.
        internal static int ButtonGridHitCell(Rect[] cells, Vector2 point, bool nearestAllowed)
        {
            for (int i = 0; i < cells.Length; i++)
            {
                if (cells[i].Contains(point))
                    return i;
            }
            if (!nearestAllowed)
                return -1;
            float best = 10000000f;
            int bestIndex = -1;
            for (int i = 0; i < cells.Length; i++)
            {
                Rect r = cells[i];
                Vector2 clamped = new Vector2(Mathf.Clamp(point.x, r.x, r.x + r.width),
                                              Mathf.Clamp(point.y, r.y, r.y + r.height));
                float distance = (point - clamped).sqrMagnitude;
                if (distance < best)
                {
                    best = distance;
                    bestIndex = i;
                }
            }
            return bestIndex;
        }
    }
}
