namespace VeltoEngine
{
    // The editor's pointer side: placing the cursor and growing the selection
    // from a point (by whole words or lines after a double or triple click),
    // the drop cursor that moves the selected text, the reaction to keyboard
    // focus, and drawing with the cursor kept in view.
    //
    // Points are in the coordinates position is given in; the text is
    // scrolled by scrollOffset inside position.
    public partial class TextEditor : IKeyboardFocusTarget
    {
        private const int kShiftModifier = 1;

        // ---- Keyboard focus

        public void FocusGained()
        {
            if (multiline)
            {
                cursorIndex = 0;
                selectIndex = 0;
            }
            else
            {
                SelectAll();
            }
        }

        public void FocusLost()
        {
            scrollOffset = new Vector2(0f, 0f);
        }

        void IKeyboardFocusTarget.OnFocusGained()
        {
            FocusGained();
        }

        void IKeyboardFocusTarget.OnFocusLost()
        {
            FocusLost();
        }

        // ---- Pointer

        private int IndexAtPoint(Vector2 point)
        {
            return style.GetCursorStringIndex(position, content, point + scrollOffset);
        }

        // With shift held only selectIndex moves, so the selection runs from
        // the old cursor to the point.
        public void MoveCursorToPosition(Vector2 cursorPosition)
        {
            selectIndex = IndexAtPoint(cursorPosition);
            if ((Event.current.modifiers & kShiftModifier) == 0)
                cursorIndex = selectIndex;
            ClampPositions();
        }

        public void SelectToPosition(Vector2 cursorPosition)
        {
            int index = IndexAtPoint(cursorPosition);
            if (!dragSelectsWholeUnits)
            {
                cursorIndex = index;
                return;
            }
            if (m_DragSnapMode == DragSnapMode.Words)
                SelectWordsTo(index);
            else
                SelectLinesTo(index);
        }

        // The fixed end is the word the drag started on; an index below 0
        // (an empty text, an anchor at 0) is 0.
        private void SelectWordsTo(int index)
        {
            if (index < dragAnchorIndex)
            {
                cursorIndex = FindEndOfClass(index, -1);
                selectIndex = FindEndOfClass(dragAnchorIndex, 1);
            }
            else
            {
                int length = content.text.Length;
                if (index >= length)
                    index = length - 1;
                cursorIndex = FindEndOfClass(index, 1);
                selectIndex = FindEndOfClass(dragAnchorIndex - 1, -1);
            }
            if (cursorIndex < 0)
                cursorIndex = 0;
            if (selectIndex < 0)
                selectIndex = 0;
        }

        // After a triple click the anchor is the start of the line after the
        // clicked one: a forward drag keeps the clicked line's start fixed, a
        // backward drag its end.
        private void SelectLinesTo(int index)
        {
            string text = content.text;
            int length = text.Length;
            if (index < dragAnchorIndex)
            {
                cursorIndex = index <= 0 ? 0 : LastNewLineAtOrBefore(text, index - 2) + 1;
                selectIndex = BackwardLineDragFixedEnd(text);
            }
            else
            {
                if (index >= length)
                {
                    cursorIndex = length;
                }
                else
                {
                    int next = FirstNewLineAtOrAfter(text, index + 1);
                    cursorIndex = next < 0 ? length : next + 1;
                }
                selectIndex = LastNewLineAtOrBefore(text, dragAnchorIndex - 2) + 1;
            }
        }

        // The new line ending the line the drag started on. An anchor at the
        // end of the text (the clicked line was the last) or with no new line
        // before it has none behind it: then the line's end is searched
        // forward from the character before the anchor, and is the text's end
        // when that line has no new line.
        private int BackwardLineDragFixedEnd(string text)
        {
            int length = text.Length;
            int behind = dragAnchorIndex < length ? LastNewLineAtOrBefore(text, dragAnchorIndex) : -1;
            if (behind >= 0)
                return behind;
            int ahead = FirstNewLineAtOrAfter(text, dragAnchorIndex > 0 ? dragAnchorIndex - 1 : 0);
            return ahead < 0 ? length : ahead;
        }

        // -1 when none, also for a search starting before the text.
        private static int LastNewLineAtOrBefore(string text, int index)
        {
            if (index < 0 || text.Length == 0)
                return -1;
            if (index >= text.Length)
                index = text.Length - 1;
            return text.LastIndexOf(kNewLine, index);
        }

        // -1 when none, also for a search starting past the text.
        private static int FirstNewLineAtOrAfter(string text, int index)
        {
            if (index >= text.Length)
                return -1;
            return text.IndexOf(kNewLine, index < 0 ? 0 : index);
        }

        public void MoveDropIndexToPosition(Vector2 cursorPosition)
        {
            dropIndex = IndexAtPoint(cursorPosition);
            ClampPositions();
        }

        // Strictly inside: a point at either end of the selection is a place
        // to start a new one, not to drag this one.
        public bool IsOverSelection(Vector2 cursorPosition)
        {
            int index = IndexAtPoint(cursorPosition);
            int min = cursorIndex < selectIndex ? cursorIndex : selectIndex;
            int max = cursorIndex < selectIndex ? selectIndex : cursorIndex;
            return min < index && index < max;
        }

        // Moving text forward leaves the cursor after it, backward before it.
        public void MoveSelectionToDropIndex()
        {
            if (dropIndex == -1)
                return;
            int drop = dropIndex;
            string moved = SelectedText;
            content.text = content.text.Insert(drop, moved);
            if (drop < cursorIndex)
            {
                cursorIndex += moved.Length;
                selectIndex += moved.Length;
            }
            DeleteSelection();
            cursorIndex = drop;
            selectIndex = drop;
            dropIndex = -1;
        }

        // The run of one character class at the cursor, with the cursor at its end.
        public void SelectCurrentWord()
        {
            dropIndex = -1;
            selectIndex = cursorIndex;
            int length = content.text.Length;
            if (length != 0)
            {
                if (cursorIndex >= length)
                {
                    cursorIndex = length - 1;
                    selectIndex = length - 1;
                }
                cursorIndex = FindEndOfClass(cursorIndex, 1);
                selectIndex = FindEndOfClass(selectIndex, -1);
            }
            wordJustSelected = true;
        }

        // From the start of selectIndex's line to just past the new line that
        // ends the cursor's line.
        public void SelectCurrentParagraph()
        {
            dropIndex = -1;
            string text = content.text;
            int length = text.Length;
            if (cursorIndex < length)
            {
                int end = FirstNewLineAtOrAfter(text, cursorIndex);
                cursorIndex = end < 0 ? length : end + 1;
            }
            if (selectIndex != 0)
                selectIndex = LastNewLineAtOrBefore(text, selectIndex - 1) + 1;
        }

        public void SetDragSelectsWholeUnits(bool value)
        {
            dragSelectsWholeUnits = value;
            dragAnchorIndex = cursorIndex;
        }

        public DragSnapMode dragSnapMode
        {
            set { m_DragSnapMode = value; }
        }

        // ---- Drawing

        // Draws text (with the input method's composition spliced in at the
        // cursor) scrolled so that the cursor shows. The content's text and
        // the style's offsets are the caller's again afterwards.
        public void DrawWithCursor(string text)
        {
            string kept = content.text;
            string composition = Input.compositionString;
            bool composing = composition.Length != 0;
            content.text = composing ? text.Substring(0, cursorIndex) + composition + text.Substring(selectIndex) : text;
            try
            {
                graphicalCursorPosition =
                    style.GetCursorPixelPosition(new Rect(0f, 0f, position.width, position.height), content, cursorIndex);
                float lineHeight = style.lineHeight;
                Input.compositionCursorPos =
                    graphicalCursorPosition + new Vector2(position.x, position.y + lineHeight);
                ScrollToCursor(style.CalcSize(content), lineHeight);

                style.contentOffset = -scrollOffset;
                style.clipOffset = scrollOffset;
                if (composing)
                    style.DrawWithTextSelection(position, content, controlID, cursorIndex,
                                                cursorIndex + composition.Length, true);
                else
                    style.DrawWithTextSelection(position, content, controlID, cursorIndex, selectIndex);
                if (dropIndex != -1)
                    style.DrawCursor(position, content, controlID, dropIndex);
            }
            finally
            {
                // The style is shared by every control drawn with it.
                style.contentOffset = new Vector2(0f, 0f);
                style.clipOffset = new Vector2(0f, 0f);
                content.text = kept;
            }
        }

        // Horizontally the cursor's right edge stays inside the padded
        // rectangle; vertically its whole line, without scrolling past the
        // text's end. All in single precision.
        private void ScrollToCursor(Vector2 size, float lineHeight)
        {
            RectOffset padding = style.padding;
            float left = padding.left;
            float right = padding.right;
            float top = padding.top;
            float bottom = padding.bottom;
            float innerWidth = position.width - left - right;
            float innerHeight = position.height - top - bottom;
            Vector2 cursor = graphicalCursorPosition;

            if (size.x < innerWidth)
            {
                scrollOffset.x = 0f;
            }
            else
            {
                if (scrollOffset.x + innerWidth < cursor.x + 1f)
                    scrollOffset.x = cursor.x - innerWidth;
                if (cursor.x < scrollOffset.x + left)
                    scrollOffset.x = cursor.x - left;
            }

            if (size.y < innerHeight)
            {
                scrollOffset.y = 0f;
            }
            else
            {
                if (scrollOffset.y + innerHeight + top < cursor.y + lineHeight)
                    scrollOffset.y = cursor.y - innerHeight - top + lineHeight;
                if (cursor.y < scrollOffset.y + top)
                    scrollOffset.y = cursor.y - top;
            }
            if (scrollOffset.y > 0f && size.y - scrollOffset.y < innerHeight)
                scrollOffset.y = size.y - innerHeight - top - bottom;
            if (scrollOffset.y < 0f)
                scrollOffset.y = 0f;
        }
    }
}
