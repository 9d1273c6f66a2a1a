using System;
using System.Collections.Generic;
using System.Globalization;

namespace VeltoEngine
{
    // The editing state of one text control: its text, the cursor and the
    // other end of the selection, and the keyboard-level operations on them.
    // A text control keeps one as the state object of its control id and
    // writes its text, style, rectangle, multi-line flag and id into it every
    // event. Pointer selection, focus and drawing live in the other half of
    // this class.
    public partial class TextEditor
    {
        // One byte wide, like the rest of the drag state it sits beside.
        public enum DragSnapMode : byte
        {
            Words = 0,
            Lines = 1,
        }

        public enum CharacterKind
        {
            LetterLike = 0,
            Symbol = 1,
            WhiteSpace = 3,
        }

        // The values are what key bindings store; 8, 9, 24 and 25 name
        // nothing and are never bound.
        public enum Operation
        {
            MoveLeft = 0,
            MoveRight = 1,
            MoveUp = 2,
            MoveDown = 3,
            MoveLineStart = 4,
            MoveLineEnd = 5,
            MoveTextStart = 6,
            MoveTextEnd = 7,
            MoveVisualLineStart = 10,
            MoveVisualLineEnd = 11,
            MoveToStartOfPreviousWord = 12,
            MoveToEndOfNextWord = 13,
            MoveParagraphForward = 14,
            MoveParagraphBackward = 15,
            MoveWordRight = 16,
            MoveWordLeft = 17,
            SelectLeft = 18,
            SelectRight = 19,
            SelectUp = 20,
            SelectDown = 21,
            SelectTextStart = 22,
            SelectTextEnd = 23,
            ExtendSelectionToVisualLineStart = 26,
            ExtendSelectionToVisualLineEnd = 27,
            SelectToVisualLineStart = 28,
            SelectToVisualLineEnd = 29,
            SelectToStartOfPreviousWord = 30,
            SelectToEndOfNextWord = 31,
            SelectWordLeft = 32,
            SelectWordRight = 33,
            SelectParagraphBackward = 34,
            SelectParagraphForward = 35,
            Delete = 36,
            Backspace = 37,
            DeleteWordBack = 38,
            DeleteWordForward = 39,
            Cut = 40,
            Copy = 41,
            Paste = 42,
            SelectAll = 43,
            SelectNone = 44,
        }

        // The keyboard the text field attached; the editor itself never reads it.
        public iPhoneKeyboard onScreenKeyboard;
        public GUIContent content = new GUIContent();
        public GUIStyle style = GUIStyle.none;
        public string savedText;
        public int cursorIndex;
        public int selectIndex;
        public int controlID;
        public Rect position;
        public bool multiline;
        public bool isPasswordField;
        public Vector2 scrollOffset;
        public Vector2 graphicalCursorPosition;
        public Vector2 graphicalSelectPosition;
        public bool dragSelectsWholeUnits;
        public int dragAnchorIndex;
        // Written through the dragSnapMode setter of the pointer half; the
        // field has its own name so that the setter can carry the public one.
        internal DragSnapMode m_DragSnapMode;
        public bool wordJustSelected;
        public int dropIndex = -1;
        public int savedCursorIndex;
        public int savedSelectIndex;

        // Built on the first key event of the run and kept.
        private static Dictionary<Event, Operation> s_KeyBindings;

        // Bit 32 of the modifiers (caps lock) never takes part in a binding.
        private const int kCapsLock = 32;
        private const char kNewLine = '\n';
        // Far enough right to reach the end of any line.
        private const float kFarRight = 5000f;

        public TextEditor() { }

        private string editedText
        {
            get { return content.text; }
            set { content.text = value; }
        }

        public bool hasSelection
        {
            get { return cursorIndex != selectIndex; }
        }

        public string SelectedText
        {
            get
            {
                int len = editedText.Length;
                if (cursorIndex > len)
                    cursorIndex = len;
                if (selectIndex > len)
                    selectIndex = len;
                if (cursorIndex == selectIndex)
                    return "";
                int from = Math.Min(cursorIndex, selectIndex);
                return editedText.Substring(from, Math.Max(cursorIndex, selectIndex) - from);
            }
        }

        // ---- character classes and searches ----

        internal static bool IsWordCharacter(char c)
        {
            if (c == '\'')
                return true;
            switch (char.GetUnicodeCategory(c))
            {
            case UnicodeCategory.UppercaseLetter:
            case UnicodeCategory.LowercaseLetter:
            case UnicodeCategory.TitlecaseLetter:
            case UnicodeCategory.ModifierLetter:
            case UnicodeCategory.OtherLetter:
            case UnicodeCategory.DecimalDigitNumber:
                return true;
            default:
                return false;
            }
        }

        internal static bool IsWhiteSpace(char c)
        {
            if ((c >= '\t' && c <= '\r') || c == '\u0085')
                return true;
            switch (char.GetUnicodeCategory(c))
            {
            case UnicodeCategory.SpaceSeparator:
            case UnicodeCategory.LineSeparator:
            case UnicodeCategory.ParagraphSeparator:
                return true;
            default:
                return false;
            }
        }

        internal static CharacterKind ClassifyCharacter(char c)
        {
            if (IsWhiteSpace(c))
                return CharacterKind.WhiteSpace;
            return IsWordCharacter(c) ? CharacterKind.LetterLike : CharacterKind.Symbol;
        }

        internal int FindEndOfNextWord(int p)
        {
            string t = editedText;
            int len = t.Length;
            while (p < len && !IsWordCharacter(t[p]))
                p++;
            while (p < len && IsWordCharacter(t[p]))
                p++;
            return p;
        }

        internal int FindStartOfPreviousWord(int p)
        {
            string t = editedText;
            int i = p - 1;
            while (i > 0 && !IsWordCharacter(t[i]))
                i--;
            while (i >= 0 && IsWordCharacter(t[i]))
                i--;
            return i + 1;
        }

        internal int FindNextWordBoundary(int p)
        {
            string t = editedText;
            int len = t.Length;
            if (p == len)
                return p;
            CharacterKind kind = ClassifyCharacter(t[p]);
            if (kind != CharacterKind.WhiteSpace)
            {
                p++;
                while (p < len && ClassifyCharacter(t[p]) == kind)
                    p++;
            }
            else if (t[p] == '\t' || t[p] == kNewLine)
            {
                return p + 1;
            }
            if (p == len)
                return p;
            // Only a run starting with a space is skipped: a carriage return
            // or other white space is a boundary of its own.
            if (t[p] == ' ')
            {
                while (p < len && IsWhiteSpace(t[p]))
                    p++;
            }
            return p;
        }

        internal int FindPreviousWordBoundary(int p)
        {
            if (p == 0)
                return 0;
            string t = editedText;
            p--;
            while (p > 0 && t[p] == ' ')
                p--;
            CharacterKind kind = ClassifyCharacter(t[p]);
            if (kind == CharacterKind.WhiteSpace)
                return p;
            while (p > 0 && ClassifyCharacter(t[p - 1]) == kind)
                p--;
            return p;
        }

        // The end of the run of one class starting at p, towards direction
        // (+1 or -1): the first index past it forward, its first index backward.
        internal int FindEndOfClass(int p, int direction)
        {
            string t = editedText;
            int len = t.Length;
            if (p >= len || p < 0)
                return p;
            CharacterKind kind = ClassifyCharacter(t[p]);
            for (;;)
            {
                p += direction;
                if (p < 0)
                    return 0;
                if (p >= len)
                    return len;
                if (ClassifyCharacter(t[p]) != kind)
                    return direction == 1 ? p : p + 1;
            }
        }

        // Visual lines follow word wrapping, so they come from the style's
        // layout rather than from new-line characters.
        internal int GetVisualLineStart(int p)
        {
            Vector2 point = style.GetCursorPixelPosition(position, content, p);
            point.x = 0f;
            return style.GetCursorStringIndex(position, content, point);
        }

        internal int GetVisualLineEnd(int p)
        {
            Vector2 point = style.GetCursorPixelPosition(position, content, p);
            point.x += kFarRight;
            return style.GetCursorStringIndex(position, content, point);
        }

        internal void UpdateGraphicalPositions()
        {
            graphicalCursorPosition = style.GetCursorPixelPosition(position, content, cursorIndex);
            graphicalSelectPosition = style.GetCursorPixelPosition(position, content, selectIndex);
        }

        private int IndexAt(Vector2 point)
        {
            return style.GetCursorStringIndex(position, content, point);
        }

        // The index of the next new line at or after from, or the length.
        private int NextNewLineOrEnd(int from)
        {
            string t = editedText;
            if (from >= t.Length)
                return t.Length;
            int found = t.IndexOf(kNewLine, from);
            return found < 0 ? t.Length : found;
        }

        // One past the last new line at or before from, or 0 when there is
        // none (or from lies before the text).
        private int StartAfterNewLineAtOrBefore(int from)
        {
            if (from < 0)
                return 0;
            return editedText.LastIndexOf(kNewLine, from) + 1;
        }

        // ---- editing ----

        public bool DeleteSelection()
        {
            int len = editedText.Length;
            if (cursorIndex > len)
                cursorIndex = len;
            if (selectIndex > len)
                selectIndex = len;
            if (cursorIndex == selectIndex)
                return false;
            int from = Math.Min(cursorIndex, selectIndex);
            int to = Math.Max(cursorIndex, selectIndex);
            editedText = editedText.Substring(0, from) + editedText.Substring(to);
            cursorIndex = selectIndex = from;
            dropIndex = -1;
            return true;
        }

        public void ReplaceSelection(string replace)
        {
            DeleteSelection();
            editedText = editedText.Insert(cursorIndex, replace);
            cursorIndex = selectIndex = cursorIndex + replace.Length;
            dropIndex = -1;
        }

        public void Insert(char c)
        {
            ReplaceSelection(c.ToString());
        }

        public bool Delete()
        {
            if (hasSelection)
            {
                DeleteSelection();
                return true;
            }
            if (cursorIndex < editedText.Length)
            {
                editedText = editedText.Remove(cursorIndex, NextIndex(cursorIndex) - cursorIndex);
                return true;
            }
            return false;
        }

        public bool Backspace()
        {
            if (hasSelection)
            {
                DeleteSelection();
                return true;
            }
            if (cursorIndex > 0)
            {
                int previous = PreviousIndex(cursorIndex);
                editedText = editedText.Remove(previous, cursorIndex - previous);
                cursorIndex = selectIndex = previous;
                dropIndex = -1;
                return true;
            }
            return false;
        }

        public bool DeleteWordBack()
        {
            if (hasSelection)
            {
                DeleteSelection();
                return true;
            }
            int p = FindPreviousWordBoundary(cursorIndex);
            if (p == cursorIndex)
                return false;
            editedText = editedText.Remove(p, cursorIndex - p);
            cursorIndex = selectIndex = p;
            return true;
        }

        // Reports a change whenever the cursor is not at the end, even where
        // the boundary is the cursor itself (before a carriage return).
        public bool DeleteWordForward()
        {
            if (hasSelection)
            {
                DeleteSelection();
                return true;
            }
            int q = FindNextWordBoundary(cursorIndex);
            if (cursorIndex >= editedText.Length)
                return false;
            editedText = editedText.Remove(cursorIndex, q - cursorIndex);
            return true;
        }

        // A password never leaves its field through the copy buffer.
        public void Copy()
        {
            if (!hasSelection || isPasswordField)
                return;
            int from = Math.Min(cursorIndex, selectIndex);
            GUIUtility.systemCopyBuffer = editedText.Substring(from, Math.Max(cursorIndex, selectIndex) - from);
        }

        public bool Cut()
        {
            if (isPasswordField)
                return false;
            Copy();
            return DeleteSelection();
        }

        public bool Paste()
        {
            string s = GUIUtility.systemCopyBuffer;
            if (string.IsNullOrEmpty(s))
                return false;
            ReplaceSelection(s);
            return true;
        }

        public bool CanPaste()
        {
            return !string.IsNullOrEmpty(GUIUtility.systemCopyBuffer);
        }

        public void SelectAll()
        {
            cursorIndex = 0;
            selectIndex = editedText.Length;
            dropIndex = -1;
        }

        public void SelectNone()
        {
            selectIndex = cursorIndex;
            dropIndex = -1;
        }

        public void SaveBackup()
        {
            savedText = editedText;
            savedCursorIndex = cursorIndex;
            savedSelectIndex = selectIndex;
        }

        public void Undo()
        {
            // Without a backup there is nothing to go back to; restoring the
            // initial null would leave a text every later edit trips over.
            if (savedText == null)
                return;
            editedText = savedText;
            cursorIndex = savedCursorIndex;
            selectIndex = savedSelectIndex;
        }

        public void ClampPositions()
        {
            int len = editedText.Length;
            cursorIndex = Math.Max(0, Math.Min(cursorIndex, len));
            selectIndex = Math.Max(0, Math.Min(selectIndex, len));
            if (dropIndex > len)
                dropIndex = len;
        }

        public void ClearDropIndex()
        {
            dropIndex = -1;
        }

        // One character back or forward from index: both halves of a
        // surrogate pair at once, since a lone half survives no conversion to
        // UTF-8 (preferences, the web) and no font draws it.
        private int PreviousIndex(int index)
        {
            string text = editedText;
            if (index <= 0)
                return 0;
            if (index >= 2 && index <= text.Length && char.IsLowSurrogate(text[index - 1]) &&
                char.IsHighSurrogate(text[index - 2]))
                return index - 2;
            return index - 1;
        }

        private int NextIndex(int index)
        {
            string text = editedText;
            if (index < 0)
                return 0;
            if (index >= text.Length)
                return text.Length;
            if (index + 1 < text.Length && char.IsHighSurrogate(text[index]) && char.IsLowSurrogate(text[index + 1]))
                return index + 2;
            return index + 1;
        }

        // ---- moves: the selection collapses at the new place ----

        private void MoveBothTo(int index)
        {
            cursorIndex = selectIndex = index;
        }

        public void MoveLeft()
        {
            if (hasSelection)
                MoveBothTo(Math.Min(cursorIndex, selectIndex));
            else
                MoveBothTo(PreviousIndex(cursorIndex));
            dropIndex = -1;
        }

        public void MoveRight()
        {
            if (hasSelection)
            {
                MoveBothTo(Math.Max(cursorIndex, selectIndex));
            }
            else
            {
                cursorIndex = NextIndex(cursorIndex);
                ClampPositions();
                selectIndex = cursorIndex;
            }
            dropIndex = -1;
        }

        // Up starts from the later end of a selection, down from the earlier.
        public void MoveUp()
        {
            MoveBothTo(Math.Max(cursorIndex, selectIndex));
            UpdateGraphicalPositions();
            graphicalCursorPosition.y -= 1f;
            MoveBothTo(IndexAt(graphicalCursorPosition));
            if (cursorIndex == 0)
                dropIndex = -1;
        }

        public void MoveDown()
        {
            MoveBothTo(Math.Min(cursorIndex, selectIndex));
            UpdateGraphicalPositions();
            graphicalCursorPosition.y += style.lineHeight + 5f;
            MoveBothTo(IndexAt(graphicalCursorPosition));
            if (cursorIndex == editedText.Length)
                dropIndex = -1;
        }

        public void MoveLineStart()
        {
            int p = Math.Min(cursorIndex, selectIndex);
            MoveBothTo(p > 0 ? StartAfterNewLineAtOrBefore(p - 1) : 0);
        }

        public void MoveLineEnd()
        {
            MoveBothTo(NextNewLineOrEnd(Math.Max(cursorIndex, selectIndex)));
        }

        public void MoveTextStart()
        {
            MoveBothTo(0);
        }

        public void MoveTextEnd()
        {
            MoveBothTo(editedText.Length);
        }

        public void MoveVisualLineStart()
        {
            MoveBothTo(GetVisualLineStart(Math.Min(cursorIndex, selectIndex)));
        }

        public void MoveVisualLineEnd()
        {
            MoveBothTo(GetVisualLineEnd(Math.Max(cursorIndex, selectIndex)));
        }

        public void MoveToStartOfPreviousWord()
        {
            MoveBothTo(FindStartOfPreviousWord(Math.Min(cursorIndex, selectIndex)));
        }

        public void MoveToEndOfNextWord()
        {
            MoveBothTo(FindEndOfNextWord(Math.Max(cursorIndex, selectIndex)));
            dropIndex = -1;
        }

        public void MoveParagraphForward()
        {
            cursorIndex = Math.Max(cursorIndex, selectIndex);
            if (cursorIndex < editedText.Length)
                MoveBothTo(NextNewLineOrEnd(cursorIndex + 1));
        }

        public void MoveParagraphBackward()
        {
            int p = Math.Min(cursorIndex, selectIndex);
            MoveBothTo(p > 1 ? StartAfterNewLineAtOrBefore(p - 2) : 0);
        }

        public void MoveWordRight()
        {
            if (hasSelection)
                MoveRight();
            else
                MoveBothTo(FindNextWordBoundary(cursorIndex));
            dropIndex = -1;
        }

        public void MoveWordLeft()
        {
            if (hasSelection)
                MoveLeft();
            else
                MoveBothTo(FindPreviousWordBoundary(cursorIndex));
            dropIndex = -1;
        }

        // ---- selections: the cursor moves, selectIndex stays ----

        // Right after a word was selected, the first step goes from the end
        // of the selection that lies in its direction.
        public void SelectLeft()
        {
            if (wordJustSelected && cursorIndex > selectIndex)
                SwapEnds();
            wordJustSelected = false;
            cursorIndex = PreviousIndex(cursorIndex);
        }

        public void SelectRight()
        {
            if (wordJustSelected && cursorIndex < selectIndex)
                SwapEnds();
            wordJustSelected = false;
            cursorIndex = NextIndex(cursorIndex);
        }

        private void SwapEnds()
        {
            int old = cursorIndex;
            cursorIndex = selectIndex;
            selectIndex = old;
        }

        public void SelectUp()
        {
            UpdateGraphicalPositions();
            graphicalCursorPosition.y -= 1f;
            cursorIndex = IndexAt(graphicalCursorPosition);
        }

        public void SelectDown()
        {
            UpdateGraphicalPositions();
            graphicalCursorPosition.y += style.lineHeight + 5f;
            cursorIndex = IndexAt(graphicalCursorPosition);
        }

        public void SelectTextStart()
        {
            cursorIndex = 0;
        }

        public void SelectTextEnd()
        {
            cursorIndex = editedText.Length;
        }

        public void ExtendSelectionToVisualLineStart()
        {
            if (cursorIndex < selectIndex)
            {
                cursorIndex = GetVisualLineStart(cursorIndex);
            }
            else
            {
                int old = cursorIndex;
                cursorIndex = GetVisualLineStart(selectIndex);
                selectIndex = old;
            }
            dropIndex = -1;
        }

        public void ExtendSelectionToVisualLineEnd()
        {
            if (cursorIndex > selectIndex)
            {
                cursorIndex = GetVisualLineEnd(cursorIndex);
            }
            else
            {
                int old = cursorIndex;
                cursorIndex = GetVisualLineEnd(selectIndex);
                selectIndex = old;
            }
            dropIndex = -1;
        }

        public void SelectToVisualLineStart()
        {
            cursorIndex = GetVisualLineStart(cursorIndex);
            dropIndex = -1;
        }

        public void SelectToVisualLineEnd()
        {
            cursorIndex = GetVisualLineEnd(cursorIndex);
            dropIndex = -1;
        }

        // Word and paragraph selections that cross the anchor stop at it, so
        // one step never turns the selection around.
        public void SelectToStartOfPreviousWord()
        {
            int anchor = selectIndex;
            int old = cursorIndex;
            cursorIndex = FindStartOfPreviousWord(cursorIndex);
            selectIndex = anchor;
            if (old > anchor && cursorIndex < anchor)
                cursorIndex = anchor;
            dropIndex = -1;
        }

        public void SelectToEndOfNextWord()
        {
            int anchor = selectIndex;
            int old = cursorIndex;
            cursorIndex = FindEndOfNextWord(cursorIndex);
            selectIndex = anchor;
            if (old < anchor && cursorIndex > anchor)
                cursorIndex = anchor;
            dropIndex = -1;
        }

        public void SelectWordLeft()
        {
            cursorIndex = FindPreviousWordBoundary(cursorIndex);
            dropIndex = -1;
        }

        public void SelectWordRight()
        {
            cursorIndex = FindNextWordBoundary(cursorIndex);
            dropIndex = -1;
        }

        public void SelectParagraphBackward()
        {
            if (cursorIndex > 1)
            {
                int old = cursorIndex;
                cursorIndex = StartAfterNewLineAtOrBefore(cursorIndex - 2);
                if (old > selectIndex && cursorIndex < selectIndex)
                    cursorIndex = selectIndex;
            }
            else
            {
                MoveBothTo(0);
            }
            dropIndex = -1;
        }

        public void SelectParagraphForward()
        {
            if (cursorIndex < editedText.Length)
            {
                int old = cursorIndex;
                cursorIndex = NextNewLineOrEnd(cursorIndex + 1);
                if (old < selectIndex && cursorIndex > selectIndex)
                    cursorIndex = selectIndex;
            }
            dropIndex = -1;
        }

        // ---- keys ----

        // Runs one operation; only the six that edit the text report whether
        // they changed it.
        private bool PerformOperation(Operation operation)
        {
            switch (operation)
            {
            case Operation.MoveLeft: MoveLeft(); break;
            case Operation.MoveRight: MoveRight(); break;
            case Operation.MoveUp: MoveUp(); break;
            case Operation.MoveDown: MoveDown(); break;
            case Operation.MoveLineStart: MoveLineStart(); break;
            case Operation.MoveLineEnd: MoveLineEnd(); break;
            case Operation.MoveTextStart: MoveTextStart(); break;
            case Operation.MoveTextEnd: MoveTextEnd(); break;
            case Operation.MoveVisualLineStart: MoveVisualLineStart(); break;
            case Operation.MoveVisualLineEnd: MoveVisualLineEnd(); break;
            case Operation.MoveToStartOfPreviousWord: MoveToStartOfPreviousWord(); break;
            case Operation.MoveToEndOfNextWord: MoveToEndOfNextWord(); break;
            case Operation.MoveParagraphForward: MoveParagraphForward(); break;
            case Operation.MoveParagraphBackward: MoveParagraphBackward(); break;
            case Operation.MoveWordRight: MoveWordRight(); break;
            case Operation.MoveWordLeft: MoveWordLeft(); break;
            case Operation.SelectLeft: SelectLeft(); break;
            case Operation.SelectRight: SelectRight(); break;
            case Operation.SelectUp: SelectUp(); break;
            case Operation.SelectDown: SelectDown(); break;
            case Operation.SelectTextStart: SelectTextStart(); break;
            case Operation.SelectTextEnd: SelectTextEnd(); break;
            case Operation.ExtendSelectionToVisualLineStart: ExtendSelectionToVisualLineStart(); break;
            case Operation.ExtendSelectionToVisualLineEnd: ExtendSelectionToVisualLineEnd(); break;
            case Operation.SelectToVisualLineStart: SelectToVisualLineStart(); break;
            case Operation.SelectToVisualLineEnd: SelectToVisualLineEnd(); break;
            case Operation.SelectToStartOfPreviousWord: SelectToStartOfPreviousWord(); break;
            case Operation.SelectToEndOfNextWord: SelectToEndOfNextWord(); break;
            case Operation.SelectWordLeft: SelectWordLeft(); break;
            case Operation.SelectWordRight: SelectWordRight(); break;
            case Operation.SelectParagraphBackward: SelectParagraphBackward(); break;
            case Operation.SelectParagraphForward: SelectParagraphForward(); break;
            case Operation.Delete: return Delete();
            case Operation.Backspace: return Backspace();
            case Operation.DeleteWordBack: return DeleteWordBack();
            case Operation.DeleteWordForward: return DeleteWordForward();
            case Operation.Cut: return Cut();
            case Operation.Copy: Copy(); break;
            case Operation.Paste: return Paste();
            case Operation.SelectAll: SelectAll(); break;
            case Operation.SelectNone: SelectNone(); break;
            }
            return false;
        }

        // True for a bound key whatever the operation did; the event leaves
        // as it came, its caps-lock bit included.
        public bool HandleKeyEvent(Event e)
        {
            if (s_KeyBindings == null)
                BuildKeyBindings();
            int modifiers = e.modifiers;
            e.modifiers = modifiers & ~kCapsLock;
            try
            {
                Operation operation;
                if (s_KeyBindings.TryGetValue(e, out operation))
                {
                    PerformOperation(operation);
                    return true;
                }
                return false;
            }
            finally
            {
                e.modifiers = modifiers;
            }
        }

        private struct KeyBinding
        {
            public readonly string key;
            public readonly Operation operation;

            public KeyBinding(string key, Operation operation)
            {
                this.key = key;
                this.operation = operation;
            }
        }

        // Key descriptions: "#" shift, "^" control, "&" alternate, "%" command.
        private static readonly KeyBinding[] kCommonBindings = {
            new KeyBinding("left", Operation.MoveLeft),
            new KeyBinding("right", Operation.MoveRight),
            new KeyBinding("up", Operation.MoveUp),
            new KeyBinding("down", Operation.MoveDown),
            new KeyBinding("#left", Operation.SelectLeft),
            new KeyBinding("#right", Operation.SelectRight),
            new KeyBinding("#up", Operation.SelectUp),
            new KeyBinding("#down", Operation.SelectDown),
            new KeyBinding("delete", Operation.Delete),
            new KeyBinding("backspace", Operation.Backspace),
            new KeyBinding("#backspace", Operation.Backspace),
        };

        // This device and every platform but 2, 5 and 7.
        private static readonly KeyBinding[] kBindings = {
            new KeyBinding("home", Operation.MoveVisualLineStart),
            new KeyBinding("end", Operation.MoveVisualLineEnd),
            new KeyBinding("^left", Operation.MoveToStartOfPreviousWord),
            new KeyBinding("^right", Operation.MoveToEndOfNextWord),
            new KeyBinding("^up", Operation.MoveParagraphBackward),
            new KeyBinding("^down", Operation.MoveParagraphForward),
            new KeyBinding("%left", Operation.MoveVisualLineStart),
            new KeyBinding("%right", Operation.MoveVisualLineEnd),
            new KeyBinding("%up", Operation.MoveTextStart),
            new KeyBinding("%down", Operation.MoveTextEnd),
            new KeyBinding("#%up", Operation.SelectTextStart),
            new KeyBinding("#%down", Operation.SelectTextEnd),
            new KeyBinding("#home", Operation.ExtendSelectionToVisualLineStart),
            new KeyBinding("#end", Operation.ExtendSelectionToVisualLineEnd),
            new KeyBinding("#^up", Operation.SelectParagraphBackward),
            new KeyBinding("#^down", Operation.SelectParagraphForward),
            new KeyBinding("#^left", Operation.SelectToStartOfPreviousWord),
            new KeyBinding("#^right", Operation.SelectToEndOfNextWord),
            new KeyBinding("#&up", Operation.SelectParagraphBackward),
            new KeyBinding("#&down", Operation.SelectParagraphForward),
            new KeyBinding("#%left", Operation.ExtendSelectionToVisualLineStart),
            new KeyBinding("#%right", Operation.ExtendSelectionToVisualLineEnd),
            new KeyBinding("#^home", Operation.SelectTextStart),
            new KeyBinding("#^end", Operation.SelectTextEnd),
            new KeyBinding("^a", Operation.SelectAll),
            new KeyBinding("^x", Operation.Cut),
            new KeyBinding("^c", Operation.Copy),
            new KeyBinding("^v", Operation.Paste),
            new KeyBinding("^d", Operation.Delete),
            new KeyBinding("^h", Operation.Backspace),
            new KeyBinding("^b", Operation.MoveLeft),
            new KeyBinding("^f", Operation.MoveRight),
            new KeyBinding("%a", Operation.MoveLineStart),
            new KeyBinding("%e", Operation.MoveLineEnd),
            new KeyBinding("^delete", Operation.DeleteWordForward),
            new KeyBinding("^backspace", Operation.DeleteWordBack),
        };

        // Platforms 2, 5 and 7. Thirteen keys are shared with the set above
        // and mean something else here: home and end move by a word, the
        // command arrows move by a word or paragraph, the shifted home, end
        // and control arrows select by a word or paragraph, the shifted
        // command arrows select to the visual line's ends, and command A
        // selects all.
        private static readonly KeyBinding[] kBindingsOfPlatforms257 = {
            new KeyBinding("^home", Operation.MoveVisualLineStart),
            new KeyBinding("^end", Operation.MoveVisualLineEnd),
            new KeyBinding("%left", Operation.MoveToStartOfPreviousWord),
            new KeyBinding("%right", Operation.MoveToEndOfNextWord),
            new KeyBinding("%up", Operation.MoveParagraphBackward),
            new KeyBinding("%down", Operation.MoveParagraphForward),
            new KeyBinding("home", Operation.MoveWordLeft),
            new KeyBinding("end", Operation.MoveWordRight),
            new KeyBinding("&up", Operation.MoveParagraphBackward),
            new KeyBinding("&down", Operation.MoveParagraphForward),
            new KeyBinding("#home", Operation.SelectWordLeft),
            new KeyBinding("#end", Operation.SelectWordRight),
            new KeyBinding("#^up", Operation.SelectParagraphBackward),
            new KeyBinding("#^down", Operation.SelectParagraphForward),
            new KeyBinding("#%up", Operation.SelectToVisualLineStart),
            new KeyBinding("#%down", Operation.SelectToVisualLineEnd),
            new KeyBinding("&delete", Operation.DeleteWordForward),
            new KeyBinding("&backspace", Operation.DeleteWordBack),
            new KeyBinding("%a", Operation.SelectAll),
            new KeyBinding("%x", Operation.Cut),
            new KeyBinding("%c", Operation.Copy),
            new KeyBinding("%v", Operation.Paste),
            new KeyBinding("#delete", Operation.Cut),
            new KeyBinding("^insert", Operation.Copy),
            new KeyBinding("#insert", Operation.Paste),
        };

        private static void BuildKeyBindings()
        {
            s_KeyBindings = MakeKeyBindings((int)Application.platform);
        }

        private static Dictionary<Event, Operation> MakeKeyBindings(int platform)
        {
            Dictionary<Event, Operation> bindings = new Dictionary<Event, Operation>();
            AddBindings(bindings, kCommonBindings);
            if (platform == 2 || platform == 5 || platform == 7)
                AddBindings(bindings, kBindingsOfPlatforms257);
            else
                AddBindings(bindings, kBindings);
            return bindings;
        }

        private static void AddBindings(Dictionary<Event, Operation> bindings, KeyBinding[] list)
        {
            // A later binding of an equal key replaces an earlier one.
            foreach (KeyBinding binding in list)
                bindings[Event.KeyboardEvent(binding.key)] = binding.operation;
        }
    }
}
