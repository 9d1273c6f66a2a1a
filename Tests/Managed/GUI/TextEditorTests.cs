using System;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The text editor's keyboard-level operations: character classes and word
// searches, edits, moves and selections, the operation dispatch and the key
// bindings. Indices are UTF-16 units; the style is a plain style with the
// built-in font.
public class TextEditorTests
{
    private static TextEditor Editor(string text, int cursor, int select)
    {
        TextEditor editor = new TextEditor();
        editor.content = new GUIContent(text);
        editor.style = new GUIStyle();
        editor.position = new Rect(0f, 0f, 300f, 200f);
        editor.cursorIndex = cursor;
        editor.selectIndex = select;
        return editor;
    }

    private static string Describe(TextEditor e)
    {
        return "\"" + e.content.text + "\" " + e.cursorIndex + ".." + e.selectIndex + " drop " + e.dropIndex;
    }

    private static int Search(TextEditor editor, string name, params object[] arguments)
    {
        return (int)GUIReach.CallInstance(editor, name, arguments);
    }

    private static bool Perform(TextEditor editor, TextEditor.Operation operation)
    {
        return (bool)GUIReach.CallInstance(editor, "PerformOperation", operation);
    }

    // Runs body with the copy buffer set to contents and puts the old one back.
    private static void WithCopyBuffer(string contents, Action body)
    {
        string old = GUIUtility.systemCopyBuffer;
        GUIUtility.systemCopyBuffer = contents;
        try
        {
            body();
        }
        finally
        {
            GUIUtility.systemCopyBuffer = old;
        }
    }

    [Test]
    public void CharacterClasses()
    {
        // letters of every letter category, digits and the apostrophe are
        // word characters; the white-space set includes 9..13, 0x85 and the
        // Unicode space, line and paragraph separators.
        object[,] cases = {
            { 'a', 0 }, { 'Z', 0 }, { '7', 0 }, { '\'', 0 }, { '\u01C5', 0 }, { '\u02B0', 0 }, { '\u4E2D', 0 },
            { '\u00E9', 0 }, { '_', 1 }, { '-', 1 }, { '.', 1 }, { '\u00BD', 1 }, { '\u0301', 1 },
            { ' ', 3 }, { '\t', 3 }, { '\n', 3 }, { '\v', 3 }, { '\f', 3 }, { '\r', 3 }, { '\u0085', 3 },
            { '\u00A0', 3 }, { '\u2028', 3 }, { '\u2029', 3 }, { '\u3000', 3 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            char c = (char)cases[i, 0];
            object kind = GUIReach.CallStatic(typeof(TextEditor), "ClassifyCharacter", c);
            Check.Equal((int)cases[i, 1], (int)(TextEditor.CharacterKind)kind, "class of U+" + ((int)c).ToString("X4"));
        }
    }

    [Test]
    public void WordSearches()
    {
        // text, search, start, expected
        object[,] cases = {
            // a letter run then the spaces after it; from inside the spaces, their end
            { "ab  cd", "FindNextWordBoundary", 0, 4 },
            { "ab  cd", "FindNextWordBoundary", 2, 4 },
            { "ab  cd", "FindNextWordBoundary", 6, 6 },
            { "ab  cd", "FindPreviousWordBoundary", 4, 0 },
            { "ab  cd", "FindPreviousWordBoundary", 0, 0 },
            // a tab or a new line is a step of its own; a carriage return stops
            { "a\tb", "FindPreviousWordBoundary", 2, 1 },
            { "a\tb", "FindNextWordBoundary", 1, 2 },
            { "ab\ncd", "FindNextWordBoundary", 2, 3 },
            { "ab\r cd", "FindNextWordBoundary", 2, 2 },
            // a class change is a boundary, and the spaces after it are taken
            { "ab.. cd", "FindNextWordBoundary", 0, 2 },
            { "ab.. cd", "FindNextWordBoundary", 2, 5 },
            { "ab.. cd", "FindPreviousWordBoundary", 5, 2 },
            // the apostrophe belongs to the word for every search
            { "don't go", "FindNextWordBoundary", 0, 6 },
            { "don't go", "FindPreviousWordBoundary", 5, 0 },
            { "don't go", "FindEndOfNextWord", 0, 5 },
            { "go don't", "FindStartOfPreviousWord", 8, 3 },
            // the word searches skip everything that is not a word character
            { "ab, cd", "FindEndOfNextWord", 2, 6 },
            { "ab, cd", "FindEndOfNextWord", 6, 6 },
            { "ab, cd", "FindStartOfPreviousWord", 4, 0 },
            { "ab, cd", "FindStartOfPreviousWord", 0, 0 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            string text = (string)cases[i, 0], name = (string)cases[i, 1];
            int start = (int)cases[i, 2];
            int found = Search(Editor(text, 0, 0), name, start);
            Check.Equal((int)cases[i, 3], found, name + "(" + start + ") in \"" + text + "\"");
        }
    }

    [Test]
    public void EndOfClassBothWays()
    {
        // text, start, direction, expected
        object[,] cases = {
            { "ab  cd", 0, 1, 2 }, { "ab  cd", 1, -1, 0 }, { "ab  cd", 2, 1, 4 }, { "ab  cd", 3, -1, 2 },
            { "ab  cd", 4, 1, 6 }, { "ab  cd", 5, -1, 4 }, { "ab.,cd", 2, 1, 4 }, { "ab.,cd", 3, -1, 2 },
            { "don't go", 1, 1, 5 }, { "go don't", 7, -1, 3 },
            // outside the text the index comes back unchanged
            { "ab  cd", 6, 1, 6 }, { "ab  cd", 6, -1, 6 }, { "ab  cd", -1, 1, -1 }, { "", 0, 1, 0 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            string text = (string)cases[i, 0];
            int start = (int)cases[i, 1], direction = (int)cases[i, 2];
            Check.Equal((int)cases[i, 3], Search(Editor(text, 0, 0), "FindEndOfClass", start, direction),
                        "FindEndOfClass(" + start + ", " + direction + ") in \"" + text + "\"");
        }
    }

    private delegate bool Edit(TextEditor editor);

    [Test]
    public void EditsReportWhetherTheyChangedTheText()
    {
        Edit backspace = e => e.Backspace(), delete = e => e.Delete(), wordBack = e => e.DeleteWordBack(),
             wordForward = e => e.DeleteWordForward(), selection = e => e.DeleteSelection();
        // edit, text, cursor, select, result, text, cursor, select after
        object[,] cases = {
            { "Backspace", backspace, "abc", 0, 0, false, "abc", 0, 0 },
            { "Backspace", backspace, "abc", 1, 3, true, "a", 1, 1 },
            { "Backspace", backspace, "abc", 3, 1, true, "a", 1, 1 },
            { "Backspace", backspace, "abc", 2, 2, true, "ac", 1, 1 },
            { "Delete", delete, "abc", 3, 3, false, "abc", 3, 3 },
            { "Delete", delete, "abc", 1, 1, true, "ac", 1, 1 },
            { "Delete", delete, "abc", 2, 0, true, "c", 0, 0 },
            { "DeleteWordBack", wordBack, "ab cd", 0, 0, false, "ab cd", 0, 0 },
            { "DeleteWordBack", wordBack, "ab cd", 5, 5, true, "ab ", 3, 3 },
            { "DeleteWordBack", wordBack, "ab cd", 3, 3, true, "cd", 0, 0 },
            { "DeleteWordForward", wordForward, "ab", 2, 2, false, "ab", 2, 2 },
            { "DeleteWordForward", wordForward, "ab\rcd", 2, 2, true, "ab\rcd", 2, 2 },
            { "DeleteWordForward", wordForward, "ab cd", 0, 0, true, "cd", 0, 0 },
            { "DeleteWordForward", wordForward, "ab cd", 4, 1, true, "ad", 1, 1 },
            // indices past the text are clamped first
            { "DeleteSelection", selection, "abc", 5, 9, false, "abc", 3, 3 },
            { "DeleteSelection", selection, "abc", 9, 1, true, "a", 1, 1 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor((string)cases[i, 2], (int)cases[i, 3], (int)cases[i, 4]);
            string before = Describe(editor);
            bool result = ((Edit)cases[i, 1])(editor);
            string what = cases[i, 0] + " on " + before;
            Check.Equal((bool)cases[i, 5], result, what);
            Check.Equal((string)cases[i, 6], editor.content.text, what);
            Check.Equal((int)cases[i, 7], editor.cursorIndex, what + ": cursor");
            Check.Equal((int)cases[i, 8], editor.selectIndex, what + ": select");
        }
    }

    [Test]
    public void StepsAndSingleDeletesKeepSurrogatePairsWhole()
    {
        Edit backspace = e => e.Backspace(), delete = e => e.Delete();
        Edit left = e => { e.MoveLeft(); return true; }, right = e => { e.MoveRight(); return true; };
        Edit selectLeft = e => { e.SelectLeft(); return true; }, selectRight = e => { e.SelectRight(); return true; };
        const string pair = "a\uD83D\uDE00b"; // a, U+1F600 as two units, b
        const string lone = "a\uD83Db";        // a lone high half steps as one unit
        const string loneLast = "a\uD83D";    // also as the text's last unit
        // edit, text, cursor, select, text, cursor, select after
        object[,] cases = {
            { "Backspace", backspace, pair, 3, 3, "ab", 1, 1 },
            { "Delete", delete, pair, 1, 1, "ab", 1, 1 },
            { "MoveLeft", left, pair, 3, 3, pair, 1, 1 },
            { "MoveRight", right, pair, 1, 1, pair, 3, 3 },
            { "SelectLeft", selectLeft, pair, 3, 3, pair, 1, 3 },
            { "SelectRight", selectRight, pair, 1, 1, pair, 3, 1 },
            { "Backspace", backspace, lone, 2, 2, "ab", 1, 1 },
            { "MoveRight", right, lone, 1, 1, lone, 2, 2 },
            { "Delete", delete, loneLast, 1, 1, "a", 1, 1 },
            { "MoveRight", right, loneLast, 1, 1, loneLast, 2, 2 },
            { "SelectRight", selectRight, loneLast, 1, 1, loneLast, 2, 1 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor((string)cases[i, 2], (int)cases[i, 3], (int)cases[i, 4]);
            string what = cases[i, 0] + " from " + cases[i, 3] + " in case " + i;
            ((Edit)cases[i, 1])(editor);
            Check.Equal((string)cases[i, 5], editor.content.text, what);
            Check.Equal((int)cases[i, 6], editor.cursorIndex, what + ": cursor");
            Check.Equal((int)cases[i, 7], editor.selectIndex, what + ": select");
        }
    }

    [Test]
    public void CopyCutAndPasteGoThroughTheCopyBuffer()
    {
        WithCopyBuffer("before", () => {
            TextEditor password = Editor("secret", 1, 4);
            password.isPasswordField = true;
            password.Copy();
            Check.Equal("before", GUIUtility.systemCopyBuffer, "a password is not copied");
            Check.False(password.Cut(), "a password is not cut");
            Check.Equal("secret", password.content.text, "nor deleted");

            TextEditor editor = Editor("abcdef", 4, 1);
            editor.Copy();
            Check.Equal("bcd", GUIUtility.systemCopyBuffer, "copied");
            Check.Equal("abcdef", editor.content.text, "copying keeps the text");
            GUIUtility.systemCopyBuffer = "before";
            Check.True(editor.Cut(), "cut");
            Check.Equal("bcd", GUIUtility.systemCopyBuffer, "cut copies");
            Check.Equal("aef", editor.content.text, "cut deletes");
            Check.False(editor.Cut(), "nothing selected, nothing cut");
            Check.Equal("bcd", GUIUtility.systemCopyBuffer, "an empty selection is not copied");
        });
        WithCopyBuffer("", () => {
            TextEditor editor = Editor("abcdef", 1, 4);
            Check.False(editor.CanPaste(), "nothing to paste");
            Check.False(editor.Paste(), "an empty buffer pastes nothing");
            Check.Equal("abcdef", editor.content.text, "unchanged");
            Check.Equal(1, editor.cursorIndex, "the selection stays");
            GUIUtility.systemCopyBuffer = "xy";
            Check.True(editor.CanPaste(), "something to paste");
            Check.True(editor.Paste(), "pasted");
            Check.Equal("axyef", editor.content.text, "the selection replaced");
            Check.Equal(3, editor.cursorIndex, "cursor after the pasted text");
            Check.Equal(3, editor.selectIndex, "nothing selected");
        });
    }

    [Test]
    public void UndoRestoresTheTextAndIndicesOfTheBackup()
    {
        TextEditor editor = Editor("hello world", 6, 11);
        editor.SaveBackup();
        editor.ReplaceSelection("there");
        editor.Insert('!');
        Check.Equal("hello there!", editor.content.text, "edited");
        editor.Undo();
        Check.Equal("hello world", editor.content.text, "text");
        Check.Equal(6, editor.cursorIndex, "cursor");
        Check.Equal(11, editor.selectIndex, "select");
    }

    [Test]
    public void UndoWithoutABackupKeepsTheText()
    {
        TextEditor editor = Editor("abc", 1, 1);
        editor.Undo();
        Check.Equal("\"abc\" 1..1 drop -1", Describe(editor), "nothing to undo");
        Check.True(editor.Backspace(), "the editor still edits");
        Check.Equal("bc", editor.content.text, "after a backspace");
    }

    [Test]
    public void ClampingAndTheSelectedText()
    {
        TextEditor editor = Editor("abc", -2, 7);
        editor.dropIndex = 9;
        editor.ClampPositions();
        Check.Equal("0..3 drop 3", editor.cursorIndex + ".." + editor.selectIndex + " drop " + editor.dropIndex,
                    "clamped");
        editor.dropIndex = -1;
        editor.ClampPositions();
        Check.Equal(-1, editor.dropIndex, "no drop index stays none");

        TextEditor reading = Editor("abc", 9, 1);
        Check.Equal("bc", reading.SelectedText, "clamped for reading");
        Check.Equal(3, reading.cursorIndex, "and the clamp is kept");
        Check.Equal("", Editor("abc", 2, 2).SelectedText, "nothing selected");
    }

    private delegate void Move(TextEditor editor);

    [Test]
    public void MovesAndSelectionsOnNewLineText()
    {
        // operation, text, cursor, select, cursor and select after
        object[,] cases = {
            // with a selection, left and right go to its ends and no further
            { "MoveRight", "abcdef", 2, 5, 5, 5 }, { "MoveRight", "abcdef", 5, 2, 5, 5 },
            { "MoveLeft", "abcdef", 2, 5, 2, 2 }, { "MoveLeft", "abcdef", 5, 2, 2, 2 },
            { "MoveRight", "abcdef", 6, 6, 6, 6 }, { "MoveLeft", "abcdef", 0, 0, 0, 0 },
            { "MoveRight", "abcdef", 3, 3, 4, 4 }, { "MoveLeft", "abcdef", 3, 3, 2, 2 },
            { "MoveWordRight", "ab cd", 0, 0, 3, 3 }, { "MoveWordRight", "ab cd", 1, 4, 4, 4 },
            { "MoveWordLeft", "ab cd", 5, 5, 3, 3 }, { "MoveWordLeft", "ab cd", 4, 1, 1, 1 },
            { "MoveToEndOfNextWord", "ab cd", 3, 1, 5, 5 }, { "MoveToStartOfPreviousWord", "ab cd", 4, 5, 3, 3 },
            { "MoveTextStart", "ab\ncd", 4, 2, 0, 0 }, { "MoveTextEnd", "ab\ncd", 1, 2, 5, 5 },
            // lines follow new-line characters, from the near end of a selection
            { "MoveLineStart", "ab\ncd", 4, 4, 3, 3 }, { "MoveLineStart", "ab\ncd", 4, 1, 0, 0 },
            { "MoveLineStart", "ab\ncd", 3, 3, 3, 3 },
            { "MoveLineEnd", "ab\ncd", 0, 0, 2, 2 }, { "MoveLineEnd", "ab\ncd", 1, 3, 5, 5 },
            { "MoveLineEnd", "ab\ncd", 2, 2, 2, 2 },
            { "MoveParagraphForward", "ab\ncd\nef", 0, 0, 2, 2 }, { "MoveParagraphForward", "ab\ncd\nef", 2, 2, 5, 5 },
            { "MoveParagraphForward", "ab\ncd\nef", 1, 6, 8, 8 },
            // at the end the cursor takes the later end and the other stays
            { "MoveParagraphForward", "ab\ncd\nef", 8, 4, 8, 4 },
            { "MoveParagraphBackward", "ab\ncd\nef", 7, 7, 6, 6 }, { "MoveParagraphBackward", "ab\ncd\nef", 6, 6, 3, 3 },
            { "MoveParagraphBackward", "ab\ncd\nef", 1, 7, 0, 0 }, { "MoveParagraphBackward", "ab\ncd\nef", 2, 2, 0, 0 },
            // selections move the cursor only
            { "SelectLeft", "abcdef", 3, 5, 2, 5 }, { "SelectLeft", "abcdef", 0, 5, 0, 5 },
            { "SelectRight", "abcdef", 3, 1, 4, 1 }, { "SelectRight", "abcdef", 6, 1, 6, 1 },
            { "SelectTextStart", "abcdef", 3, 4, 0, 4 }, { "SelectTextEnd", "abcdef", 3, 1, 6, 1 },
            { "SelectWordLeft", "ab cd", 5, 5, 3, 5 }, { "SelectWordRight", "ab cd", 0, 1, 3, 1 },
            // the word and paragraph selections stop at the anchor
            { "SelectToStartOfPreviousWord", "ab cd", 5, 4, 4, 4 }, { "SelectToStartOfPreviousWord", "ab cd", 5, 1, 3, 1 },
            { "SelectToStartOfPreviousWord", "ab cd", 2, 4, 0, 4 },
            { "SelectToEndOfNextWord", "ab cd", 0, 1, 1, 1 }, { "SelectToEndOfNextWord", "ab cd", 0, 4, 2, 4 },
            { "SelectToEndOfNextWord", "ab cd", 3, 1, 5, 1 },
            { "SelectParagraphBackward", "ab\ncd", 1, 4, 0, 0 }, { "SelectParagraphBackward", "ab\ncd", 1, 0, 0, 0 },
            { "SelectParagraphBackward", "ab\ncd\nef", 8, 7, 7, 7 }, { "SelectParagraphBackward", "ab\ncd\nef", 8, 2, 6, 2 },
            { "SelectParagraphBackward", "ab\ncd\nef", 5, 8, 3, 8 },
            { "SelectParagraphForward", "ab\ncd\nef", 0, 1, 1, 1 }, { "SelectParagraphForward", "ab\ncd\nef", 0, 4, 2, 4 },
            { "SelectParagraphForward", "ab\ncd\nef", 3, 0, 5, 0 }, { "SelectParagraphForward", "ab\ncd\nef", 8, 0, 8, 0 },
            { "SelectAll", "abc", 2, 2, 0, 3 }, { "SelectNone", "abc", 2, 0, 2, 2 },
            // a single line: the visual line ends are the text's
            { "MoveVisualLineStart", "ab cd", 4, 2, 0, 0 }, { "MoveVisualLineEnd", "ab cd", 1, 2, 5, 5 },
            { "SelectToVisualLineStart", "ab cd", 4, 2, 0, 2 }, { "SelectToVisualLineEnd", "ab cd", 1, 2, 5, 2 },
            { "ExtendSelectionToVisualLineStart", "ab cd", 1, 3, 0, 3 },
            { "ExtendSelectionToVisualLineStart", "ab cd", 3, 1, 0, 3 },
            { "ExtendSelectionToVisualLineEnd", "ab cd", 3, 1, 5, 1 },
            { "ExtendSelectionToVisualLineEnd", "ab cd", 1, 3, 5, 1 },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            string name = (string)cases[i, 0];
            TextEditor editor = Editor((string)cases[i, 1], (int)cases[i, 2], (int)cases[i, 3]);
            string what = name + " on " + Describe(editor);
            GUIReach.CallInstance(editor, name);
            Check.Equal(cases[i, 4] + ".." + cases[i, 5], editor.cursorIndex + ".." + editor.selectIndex, what);
        }
    }

    // "abc defg hi" with the word at 4..8 selected by a double click at 6:
    // the cursor at the word's end, selectIndex at its start.
    private static TextEditor WordSelected()
    {
        TextEditor editor = Editor("abc defg hi", 6, 6);
        editor.SelectCurrentWord();
        Check.Equal("8..4", editor.cursorIndex + ".." + editor.selectIndex, "the word selected");
        return editor;
    }

    [Test]
    public void TheFirstSideStepAfterAWordSelectionStartsFromTheFarEnd()
    {
        TextEditor left = WordSelected();
        left.SelectLeft();
        Check.Equal("3..8", left.cursorIndex + ".." + left.selectIndex, "left from the word's start");
        Check.False(left.wordJustSelected, "once only");
        left.SelectLeft();
        Check.Equal("2..8", left.cursorIndex + ".." + left.selectIndex, "then an ordinary step");

        TextEditor right = WordSelected();
        right.SelectRight();
        Check.Equal("9..4", right.cursorIndex + ".." + right.selectIndex, "right from the word's end");

        // the word's ends the other way round: right swaps them first
        TextEditor backward = Editor("abc defg hi", 4, 8);
        backward.wordJustSelected = true;
        backward.SelectRight();
        Check.Equal("9..4", backward.cursorIndex + ".." + backward.selectIndex, "the ends swapped first");
    }

    [Test]
    public void UpAndDownStartFromTheFarEndOfTheSelection()
    {
        // two equal lines, so a column keeps its index offset from line to line
        const string text = "abcdef\nabcdef";
        int[] selections = { 2, 10, 10, 2 };
        for (int i = 0; i < selections.Length; i += 2)
        {
            TextEditor up = Editor(text, selections[i], selections[i + 1]);
            up.MoveUp();
            Check.Equal("3..3", up.cursorIndex + ".." + up.selectIndex, "up from 10, whichever end it is");
            TextEditor down = Editor(text, selections[i], selections[i + 1]);
            down.MoveDown();
            Check.Equal("9..9", down.cursorIndex + ".." + down.selectIndex, "down from 2, whichever end it is");
        }

        TextEditor selectUp = Editor(text, 10, 1);
        selectUp.SelectUp();
        Check.Equal("3..1", selectUp.cursorIndex + ".." + selectUp.selectIndex, "select up moves the cursor");
        TextEditor selectDown = Editor(text, 3, 12);
        selectDown.SelectDown();
        Check.Equal("10..12", selectDown.cursorIndex + ".." + selectDown.selectIndex, "select down");

        // the drop index goes only when the move ends at the text's ends
        TextEditor upToStart = Editor(text, 7, 7);
        upToStart.dropIndex = 4;
        upToStart.MoveUp();
        Check.Equal("0 drop -1", upToStart.cursorIndex + " drop " + upToStart.dropIndex, "up to the start");
        TextEditor upInside = Editor(text, 10, 10);
        upInside.dropIndex = 4;
        upInside.MoveUp();
        Check.Equal("3 drop 4", upInside.cursorIndex + " drop " + upInside.dropIndex, "up inside");
        TextEditor downToEnd = Editor(text, 6, 6);
        downToEnd.dropIndex = 4;
        downToEnd.MoveDown();
        Check.Equal("13 drop -1", downToEnd.cursorIndex + " drop " + downToEnd.dropIndex, "down to the end");
        TextEditor downInside = Editor(text, 3, 3);
        downInside.dropIndex = 4;
        downInside.MoveDown();
        Check.Equal("10 drop 4", downInside.cursorIndex + " drop " + downInside.dropIndex, "down inside");
    }

    [Test]
    public void VisualLinesFollowWordWrapping()
    {
        const string text = "alpha beta gamma delta";
        TextEditor editor = Editor(text, 0, 0);
        editor.style.wordWrap = true;
        editor.position = new Rect(0f, 0f, editor.style.CalcSize(new GUIContent("alpha beta ")).x + 2f, 200f);
        // where the second visual line starts, as the style lays it out
        float firstLineY = editor.style.GetCursorPixelPosition(editor.position, editor.content, 0).y;
        int wrap = 1;
        while (editor.style.GetCursorPixelPosition(editor.position, editor.content, wrap).y == firstLineY)
            wrap++;
        Check.True(wrap > 1 && wrap < text.Length, "the text wraps");

        editor.cursorIndex = editor.selectIndex = wrap + 2;
        editor.MoveVisualLineStart();
        Check.Equal(wrap, editor.cursorIndex, "the wrapped line's start");
        Check.Equal(wrap, editor.selectIndex, "both moved");
        editor.MoveLineStart();
        Check.Equal(0, editor.cursorIndex, "the new-line start is the text's");

        editor.cursorIndex = editor.selectIndex = 1;
        editor.MoveVisualLineEnd();
        int end = editor.cursorIndex;
        Check.True(end > 1 && end <= wrap, "the first visual line ends at or before the wrap: " + end);
        Check.Equal(firstLineY, editor.style.GetCursorPixelPosition(editor.position, editor.content, end).y,
                    "the end is on the first line");
    }

    private static readonly TextEditor.Operation[] kTextOperations = {
        TextEditor.Operation.Delete, TextEditor.Operation.Backspace, TextEditor.Operation.DeleteWordBack,
        TextEditor.Operation.DeleteWordForward, TextEditor.Operation.Cut, TextEditor.Operation.Paste,
    };

    [Test]
    public void OnlyTheTextOperationsReportAResult()
    {
        List<int> values = new List<int>();
        foreach (TextEditor.Operation operation in Enum.GetValues(typeof(TextEditor.Operation)))
            values.Add((int)operation);
        values.AddRange(new[] { 8, 9, 24, 25 });
        WithCopyBuffer("x", () => {
            foreach (int value in values)
            {
                TextEditor.Operation operation = (TextEditor.Operation)value;
                // something selected: every text operation changes the text
                TextEditor editor = Editor("ab cd", 1, 4);
                bool expected = Array.IndexOf(kTextOperations, operation) >= 0;
                Check.Equal(expected, Perform(editor, operation), operation + " with a selection");
            }
            GUIUtility.systemCopyBuffer = "";
            foreach (int value in values)
            {
                TextEditor.Operation operation = (TextEditor.Operation)value;
                TextEditor editor = Editor("", 0, 0);
                Check.False(Perform(editor, operation), operation + " on an empty text");
            }
        });
        // the unnamed values change nothing
        foreach (int value in new[] { 8, 9, 24, 25 })
        {
            TextEditor editor = Editor("ab cd", 1, 4);
            editor.dropIndex = 2;
            Perform(editor, (TextEditor.Operation)value);
            Check.Equal("\"ab cd\" 1..4 drop 2", Describe(editor), "operation " + value);
        }
    }

    [Test]
    public void WhichOperationsClearTheDropIndex()
    {
        // Without a selection, cursor in the middle of the second line (up and
        // down are covered with their own rule above).
        TextEditor.Operation[] clearing = {
            TextEditor.Operation.MoveLeft, TextEditor.Operation.MoveRight, TextEditor.Operation.MoveToEndOfNextWord,
            TextEditor.Operation.MoveWordRight, TextEditor.Operation.MoveWordLeft,
            TextEditor.Operation.ExtendSelectionToVisualLineStart, TextEditor.Operation.ExtendSelectionToVisualLineEnd,
            TextEditor.Operation.SelectToVisualLineStart, TextEditor.Operation.SelectToVisualLineEnd,
            TextEditor.Operation.SelectToStartOfPreviousWord, TextEditor.Operation.SelectToEndOfNextWord,
            TextEditor.Operation.SelectWordLeft, TextEditor.Operation.SelectWordRight,
            TextEditor.Operation.SelectParagraphBackward, TextEditor.Operation.SelectParagraphForward,
            TextEditor.Operation.Backspace, TextEditor.Operation.Paste, TextEditor.Operation.SelectAll,
            TextEditor.Operation.SelectNone,
        };
        WithCopyBuffer("x", () => {
            foreach (TextEditor.Operation operation in Enum.GetValues(typeof(TextEditor.Operation)))
            {
                if (operation == TextEditor.Operation.MoveUp || operation == TextEditor.Operation.MoveDown)
                    continue;
                TextEditor editor = Editor("ab cd\nef", 7, 7);
                editor.dropIndex = 1;
                Perform(editor, operation);
                int expected = Array.IndexOf(clearing, operation) >= 0 ? -1 : 1;
                Check.Equal(expected, editor.dropIndex, operation.ToString());
            }
        });
    }

    // The keys of this device: the eleven of every platform, then the
    // thirty-six of every platform but 2, 5 and 7.
    private static readonly object[,] kCommonKeys = {
        { "left", TextEditor.Operation.MoveLeft }, { "right", TextEditor.Operation.MoveRight },
        { "up", TextEditor.Operation.MoveUp }, { "down", TextEditor.Operation.MoveDown },
        { "#left", TextEditor.Operation.SelectLeft }, { "#right", TextEditor.Operation.SelectRight },
        { "#up", TextEditor.Operation.SelectUp }, { "#down", TextEditor.Operation.SelectDown },
        { "delete", TextEditor.Operation.Delete }, { "backspace", TextEditor.Operation.Backspace },
        { "#backspace", TextEditor.Operation.Backspace },
    };

    private static readonly object[,] kDeviceKeys = {
        { "home", TextEditor.Operation.MoveVisualLineStart }, { "end", TextEditor.Operation.MoveVisualLineEnd },
        { "^left", TextEditor.Operation.MoveToStartOfPreviousWord },
        { "^right", TextEditor.Operation.MoveToEndOfNextWord },
        { "^up", TextEditor.Operation.MoveParagraphBackward }, { "^down", TextEditor.Operation.MoveParagraphForward },
        { "%left", TextEditor.Operation.MoveVisualLineStart }, { "%right", TextEditor.Operation.MoveVisualLineEnd },
        { "%up", TextEditor.Operation.MoveTextStart }, { "%down", TextEditor.Operation.MoveTextEnd },
        { "#%up", TextEditor.Operation.SelectTextStart }, { "#%down", TextEditor.Operation.SelectTextEnd },
        { "#home", TextEditor.Operation.ExtendSelectionToVisualLineStart },
        { "#end", TextEditor.Operation.ExtendSelectionToVisualLineEnd },
        { "#^up", TextEditor.Operation.SelectParagraphBackward },
        { "#^down", TextEditor.Operation.SelectParagraphForward },
        { "#^left", TextEditor.Operation.SelectToStartOfPreviousWord },
        { "#^right", TextEditor.Operation.SelectToEndOfNextWord },
        { "#&up", TextEditor.Operation.SelectParagraphBackward },
        { "#&down", TextEditor.Operation.SelectParagraphForward },
        { "#%left", TextEditor.Operation.ExtendSelectionToVisualLineStart },
        { "#%right", TextEditor.Operation.ExtendSelectionToVisualLineEnd },
        { "#^home", TextEditor.Operation.SelectTextStart }, { "#^end", TextEditor.Operation.SelectTextEnd },
        { "^a", TextEditor.Operation.SelectAll }, { "^x", TextEditor.Operation.Cut },
        { "^c", TextEditor.Operation.Copy }, { "^v", TextEditor.Operation.Paste },
        { "^d", TextEditor.Operation.Delete }, { "^h", TextEditor.Operation.Backspace },
        { "^b", TextEditor.Operation.MoveLeft }, { "^f", TextEditor.Operation.MoveRight },
        { "%a", TextEditor.Operation.MoveLineStart }, { "%e", TextEditor.Operation.MoveLineEnd },
        { "^delete", TextEditor.Operation.DeleteWordForward }, { "^backspace", TextEditor.Operation.DeleteWordBack },
    };

    // Platforms 2, 5 and 7: twenty-five more, thirteen of them on keys of the
    // device's set.
    private static readonly object[,] kPlatform257Keys = {
        { "^home", TextEditor.Operation.MoveVisualLineStart }, { "^end", TextEditor.Operation.MoveVisualLineEnd },
        { "%left", TextEditor.Operation.MoveToStartOfPreviousWord },
        { "%right", TextEditor.Operation.MoveToEndOfNextWord },
        { "%up", TextEditor.Operation.MoveParagraphBackward }, { "%down", TextEditor.Operation.MoveParagraphForward },
        { "home", TextEditor.Operation.MoveWordLeft }, { "end", TextEditor.Operation.MoveWordRight },
        { "&up", TextEditor.Operation.MoveParagraphBackward }, { "&down", TextEditor.Operation.MoveParagraphForward },
        { "#home", TextEditor.Operation.SelectWordLeft }, { "#end", TextEditor.Operation.SelectWordRight },
        { "#^up", TextEditor.Operation.SelectParagraphBackward },
        { "#^down", TextEditor.Operation.SelectParagraphForward },
        { "#%up", TextEditor.Operation.SelectToVisualLineStart },
        { "#%down", TextEditor.Operation.SelectToVisualLineEnd },
        { "&delete", TextEditor.Operation.DeleteWordForward }, { "&backspace", TextEditor.Operation.DeleteWordBack },
        { "%a", TextEditor.Operation.SelectAll }, { "%x", TextEditor.Operation.Cut },
        { "%c", TextEditor.Operation.Copy }, { "%v", TextEditor.Operation.Paste },
        { "#delete", TextEditor.Operation.Cut }, { "^insert", TextEditor.Operation.Copy },
        { "#insert", TextEditor.Operation.Paste },
    };

    private static Dictionary<Event, TextEditor.Operation> Expected(object[,] platformKeys)
    {
        Dictionary<Event, TextEditor.Operation> expected = new Dictionary<Event, TextEditor.Operation>();
        foreach (object[,] keys in new[] { kCommonKeys, platformKeys })
        {
            for (int i = 0; i < keys.GetLength(0); i++)
            {
                Event key = Event.KeyboardEvent((string)keys[i, 0]);
                Check.False(expected.ContainsKey(key), "one binding per key: " + keys[i, 0]);
                expected.Add(key, (TextEditor.Operation)keys[i, 1]);
            }
        }
        return expected;
    }

    private static void CheckBindings(object[,] platformKeys, int platform)
    {
        Dictionary<Event, TextEditor.Operation> expected = Expected(platformKeys);
        Dictionary<Event, TextEditor.Operation> built =
            (Dictionary<Event, TextEditor.Operation>)GUIReach.CallStatic(typeof(TextEditor), "MakeKeyBindings", platform);
        Check.Equal(expected.Count, built.Count, "bindings of platform " + platform);
        foreach (KeyValuePair<Event, TextEditor.Operation> binding in expected)
        {
            TextEditor.Operation operation;
            Check.True(built.TryGetValue(binding.Key, out operation), "bound on " + platform + ": " + binding.Key);
            Check.Equal(binding.Value, operation, "platform " + platform + ": " + binding.Key);
        }
    }

    [Test]
    public void EachPlatformSetBindsEveryKeyOnce()
    {
        CheckBindings(kDeviceKeys, 8);
        CheckBindings(kPlatform257Keys, 7);
        CheckBindings(kPlatform257Keys, 5);
        CheckBindings(kPlatform257Keys, 2);
        CheckBindings(kDeviceKeys, 1);

        // The two sets share thirteen keys, which mean something else on each.
        Dictionary<Event, TextEditor.Operation> device = Expected(kDeviceKeys);
        Dictionary<Event, TextEditor.Operation> other = Expected(kPlatform257Keys);
        int shared = 0;
        foreach (Event key in device.Keys)
            if (other.ContainsKey(key))
                shared++;
        Check.Equal(kCommonKeys.GetLength(0) + 13, shared, "keys bound on both");
    }

    // States in which the bound operations show what they do; in the last
    // one the first line wraps after "ab cd ", so visual lines and new-line
    // lines differ.
    private static TextEditor[] States()
    {
        TextEditor wrapped = Editor("ab cd ef gh\nij", 8, 8);
        wrapped.style.wordWrap = true;
        wrapped.position = new Rect(0f, 0f, wrapped.style.CalcSize(new GUIContent("ab cd ")).x + 2f, 200f);
        return new[] {
            Editor("ab cd\nef gh\nij", 7, 7), Editor("ab cd\nef gh\nij", 4, 10), Editor("ab cd\nef gh\nij", 10, 4),
            Editor("ab cd\nef gh\nij", 0, 0), Editor("ab cd\nef gh\nij", 14, 14), wrapped,
        };
    }

    [Test]
    public void EachKeyOfThisDeviceReachesItsOperation()
    {
        for (int i = 0; i < kDeviceKeys.GetLength(0); i++)
        {
            string key = (string)kDeviceKeys[i, 0];
            string operation = kDeviceKeys[i, 1].ToString();
            TextEditor[] byKey = States(), direct = States();
            for (int s = 0; s < byKey.Length; s++)
            {
                string what = key + " on " + Describe(byKey[s]);
                string bufferByKey = null;
                WithCopyBuffer("Q", () => {
                    Check.True(byKey[s].HandleKeyEvent(Event.KeyboardEvent(key)), what + ": handled");
                    bufferByKey = GUIUtility.systemCopyBuffer;
                });
                string bufferDirect = null;
                WithCopyBuffer("Q", () => {
                    GUIReach.CallInstance(direct[s], operation);
                    bufferDirect = GUIUtility.systemCopyBuffer;
                });
                Check.Equal(Describe(direct[s]), Describe(byKey[s]), what + " as " + operation);
                Check.Equal(bufferDirect, bufferByKey, what + ": copy buffer");
            }
        }
    }

    [Test]
    public void KeyEventsAreHandledWhenBoundAndLeftAsTheyCame()
    {
        const int kCapsLock = 32;
        // bound, even though the cursor cannot move further left
        TextEditor editor = Editor("abc", 0, 0);
        Event left = Event.KeyboardEvent("left");
        int leftModifiers = left.modifiers;
        Check.True(editor.HandleKeyEvent(left), "a bound key that changes nothing");
        Check.Equal(leftModifiers, left.modifiers, "modifiers as they were");

        // caps lock plays no part in the match, and stays on the event
        Event capsLeft = Event.KeyboardEvent("left");
        capsLeft.modifiers |= kCapsLock;
        editor = Editor("abc", 2, 2);
        Check.True(editor.HandleKeyEvent(capsLeft), "bound with caps lock on");
        Check.Equal(1, editor.cursorIndex, "moved left");
        Check.Equal(leftModifiers | kCapsLock, capsLeft.modifiers, "caps lock still set");

        Event unbound = Event.KeyboardEvent("^q");
        unbound.modifiers |= kCapsLock;
        int unboundModifiers = unbound.modifiers;
        editor = Editor("abc", 2, 2);
        Check.False(editor.HandleKeyEvent(unbound), "an unbound key");
        Check.Equal(unboundModifiers, unbound.modifiers, "unbound: modifiers as they were");
        Check.Equal("\"abc\" 2..2 drop -1", Describe(editor), "unbound: nothing changed");
    }

    [Test]
    public void ANewEditorIsEmptyWithNoDropIndex()
    {
        TextEditor editor = new TextEditor();
        Check.Equal("", editor.content.text, "text");
        Check.True(ReferenceEquals(GUIStyle.none, editor.style), "the none style");
        Check.Equal(-1, editor.dropIndex, "no drop index");
        Check.Equal("0..0", editor.cursorIndex + ".." + editor.selectIndex, "indices");
        Check.True(editor.onScreenKeyboard == null && editor.savedText == null, "no keyboard, no backup");
    }
}
