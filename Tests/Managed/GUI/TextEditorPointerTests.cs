using System;
using VeltoEngine;
using VeltoTesting;

// The editor's pointer selection, focus reaction and drawing, measured with a
// plain style in the default font. Points are made from the style's own pixel
// position of an index, one pixel into the character after it.
public class TextEditorPointerTests
{
    private const int kShift = 1;
    private const int kRepaint = 7;
    private static readonly Rect kPosition = new Rect(10f, 20f, 400f, 200f);

    private static TextEditor Editor(string text, int cursor, int select)
    {
        TextEditor editor = new TextEditor();
        editor.style = new GUIStyle();
        editor.position = kPosition;
        editor.multiline = true;
        editor.content.text = text;
        editor.cursorIndex = cursor;
        editor.selectIndex = select;
        return editor;
    }

    private static Vector2 PointAt(TextEditor editor, int index)
    {
        return editor.style.GetCursorPixelPosition(editor.position, editor.content, index) + new Vector2(1f, 2f);
    }

    // Runs the action with a current event carrying these modifiers.
    private static void WithModifiers(int modifiers, Action action)
    {
        Event.current = GUIBindingTestCalls.MakeScriptingEvent(0, 0, modifiers, 0f, 0f);
        try
        {
            action();
        }
        finally
        {
            Event.current = null;
        }
    }

    private static string Selection(TextEditor editor)
    {
        return editor.selectIndex + ".." + editor.cursorIndex;
    }

    [Test]
    public void IsOverSelectionOnlyStrictlyInsideIt()
    {
        // (cursor, select, index under the point, expected)
        object[,] cases = { { 6, 2, 4, true }, { 2, 6, 4, true }, { 6, 2, 2, false }, { 6, 2, 6, false },
                            { 2, 6, 6, false }, { 4, 4, 4, false }, { 4, 4, 3, false } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor("abcdefgh", (int)cases[i, 0], (int)cases[i, 1]);
            Check.Equal((bool)cases[i, 3], editor.IsOverSelection(PointAt(editor, (int)cases[i, 2])), "case " + i);
        }
    }

    [Test]
    public void APointLeftOfTheTextWithShiftMovesOnlyTheSelectIndex()
    {
        TextEditor editor = Editor("abc\ndefg", 6, 6);
        Vector2 leftOfSecondLine = new Vector2(kPosition.x - 50f, PointAt(editor, 6).y);
        WithModifiers(kShift, () => editor.MoveCursorToPosition(leftOfSecondLine));
        Check.Equal("4..6", Selection(editor), "with shift");
        WithModifiers(0, () => editor.MoveCursorToPosition(leftOfSecondLine));
        Check.Equal("4..4", Selection(editor), "without shift");
    }

    [Test]
    public void SelectCurrentWordTakesTheRunOfOneClass()
    {
        // (text, cursor, select after, cursor after)
        object[,] cases = { { "one hello", 9, 4, 9 }, { "ab   cd", 3, 2, 5 }, { "ab cd ef", 4, 3, 5 }, { "", 0, 0, 0 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor((string)cases[i, 0], (int)cases[i, 1], 0);
            editor.dropIndex = 1;
            editor.SelectCurrentWord();
            Check.Equal(cases[i, 2] + ".." + cases[i, 3], Selection(editor), "case " + i);
            Check.Equal(-1, editor.dropIndex, "drop index cleared, case " + i);
            Check.True(editor.wordJustSelected, "word just selected, case " + i);
        }
    }

    [Test]
    public void SelectCurrentParagraphSelectsWholeLines()
    {
        // (text, cursor, select, selection after)
        object[,] cases = { { "ab\ncd", 4, 4, "3..5" }, { "ab\ncd\nef", 1, 1, "0..3" }, { "ab\ncd\nef", 4, 1, "0..6" },
                            { "ab\ncd\n", 6, 6, "6..6" } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor((string)cases[i, 0], (int)cases[i, 1], (int)cases[i, 2]);
            editor.SelectCurrentParagraph();
            Check.Equal((string)cases[i, 3], Selection(editor), "case " + i);
        }
    }

    [Test]
    public void AWordDragKeepsTheDoubleClickedWord()
    {
        // (drag to index, selection after): the space after "cd" comes along backwards.
        object[,] cases = { { 1, "6..0" }, { 7, "3..8" }, { 4, "6..3" }, { 8, "3..8" } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor("ab cd ef", 4, 4);
            editor.SelectCurrentWord();
            editor.SetDragSelectsWholeUnits(true);
            editor.dragSnapMode = TextEditor.DragSnapMode.Words;
            editor.SelectToPosition(PointAt(editor, (int)cases[i, 0]));
            Check.Equal((string)cases[i, 1], Selection(editor), "case " + i);
        }
    }

    [Test]
    public void WithoutWholeUnitsADragMovesOnlyTheCursor()
    {
        TextEditor editor = Editor("ab cd ef", 4, 2);
        editor.SelectToPosition(PointAt(editor, 7));
        Check.Equal("2..7", Selection(editor), "drag");
    }

    [Test]
    public void ALineDragKeepsTheTripleClickedLineInBothDirections()
    {
        // (text, clicked index, index two lines down (or the end), selection
        // after, index above the clicked line, selection after)
        object[,] cases = {
            { "aa\nbb\ncc\ndd\nee", 4, 10, "3..12", 1, "5..0" },
            // The clicked line is the last one, with and without a final new
            // line: the backward fixed end is that line's end.
            { "aa\nbb\ncc\n", 7, 9, "6..9", 1, "8..0" },
            { "aa\nbb\ncc", 7, 8, "6..8", 1, "8..0" },
            // One line: no new line anywhere.
            { "abc", 1, 3, "0..3", 0, "3..0" },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor((string)cases[i, 0], (int)cases[i, 1], (int)cases[i, 1]);
            editor.SelectCurrentParagraph();
            editor.SetDragSelectsWholeUnits(true);
            editor.dragSnapMode = TextEditor.DragSnapMode.Lines;
            editor.SelectToPosition(PointAt(editor, (int)cases[i, 2]));
            Check.Equal((string)cases[i, 3], Selection(editor), "down, case " + i);
            editor.SelectToPosition(PointAt(editor, (int)cases[i, 4]));
            Check.Equal((string)cases[i, 5], Selection(editor), "back up, case " + i);
        }
    }

    [Test]
    public void MovingTheSelectionToTheDropIndexKeepsTheCursorOnTheNearSide()
    {
        // (drop index, text after, cursor after)
        object[,] cases = { { 6, "abefcd", 6 }, { 1, "acdbef", 1 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            TextEditor editor = Editor("abcdef", 4, 2);
            editor.dropIndex = (int)cases[i, 0];
            editor.MoveSelectionToDropIndex();
            Check.Equal((string)cases[i, 1], editor.content.text, "text, case " + i);
            Check.Equal(cases[i, 2] + ".." + cases[i, 2], Selection(editor), "indices, case " + i);
            Check.Equal(-1, editor.dropIndex, "drop index cleared, case " + i);
        }
        TextEditor untouched = Editor("abcdef", 4, 2);
        untouched.MoveSelectionToDropIndex();
        Check.Equal("abcdef", untouched.content.text, "no drop index: nothing moves");
    }

    [Test]
    public void TheDropIndexFollowsThePointWithinTheText()
    {
        TextEditor editor = Editor("abcdef", 0, 0);
        editor.MoveDropIndexToPosition(PointAt(editor, 3));
        Check.Equal(3, editor.dropIndex, "drop index");
        Check.Equal("0..0", Selection(editor), "the selection stays");
    }

    [Test]
    public void FocusSelectsAllOnOneLineAndOnlyRewindsSeveral()
    {
        TextEditor single = Editor("hello", 2, 3);
        single.multiline = false;
        single.FocusGained();
        Check.Equal("5..0", Selection(single), "single line");
        TextEditor several = Editor("hello", 2, 3);
        several.FocusGained();
        Check.Equal("0..0", Selection(several), "multi-line");
        several.scrollOffset = new Vector2(5f, 7f);
        several.FocusLost();
        Check.Equal(new Vector2(0f, 0f), several.scrollOffset, "focus lost");
    }

    // Draws the editor in a repaint pass of the test's own.
    private static void Draw(TextEditor editor, string text)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(kRepaint, 0, 0, 0f, 0f);
        GUIUtility.BeginGUI(evt, 0, 1, false, TextFieldPass.List);
        try
        {
            editor.DrawWithCursor(text);
        }
        finally
        {
            GUIUtility.EndGUI(false, false, TextFieldPass.List);
        }
    }

    [Test]
    public void DrawingScrollsOnlyATextWiderThanTheField()
    {
        TextEditor fits = Editor("short", 5, 5);
        fits.position = new Rect(0f, 0f, 200f, 40f);
        fits.scrollOffset = new Vector2(30f, 5f);
        Draw(fits, fits.content.text);
        Check.Equal(new Vector2(0f, 0f), fits.scrollOffset, "fits: no scroll");

        string wide = "abcdefghijklmnopqrstuvwxyz0123456789";
        TextEditor scrolled = Editor(wide, wide.Length, wide.Length);
        scrolled.multiline = false;
        scrolled.position = new Rect(0f, 0f, 50f, 40f);
        scrolled.style.padding.left = 4;
        scrolled.style.padding.right = 6;
        Draw(scrolled, wide);
        float cursorX =
            scrolled.style.GetCursorPixelPosition(new Rect(0f, 0f, 50f, 40f), scrolled.content, wide.Length).x;
        Check.True(cursorX > 50f, "the cursor is beyond the right edge");
        Check.Equal(cursorX - 40f, scrolled.scrollOffset.x, "x = cursor x - inner width");
    }

    [Test]
    public void DrawingPutsBackTheTextAndTheOffsetsAndPlacesTheComposition()
    {
        // A field that "abcdef" fits but the text with the composition spliced in does not.
        const string composition = "\u304bkkkkkkkkkk";
        Rect field = new Rect(10f, 20f, 60f, 40f);
        TextEditor editor = Editor("abc", 1, 2);
        editor.multiline = false;
        editor.position = field;
        editor.content.text = "kept";
        editor.scrollOffset = new Vector2(50f, 0f);
        TransformInputTestCalls.SetCompositionString(composition);
        try
        {
            Draw(editor, "abcdef");
        }
        finally
        {
            TransformInputTestCalls.SetCompositionString("");
        }
        Check.Equal("kept", editor.content.text, "content text");
        Check.Equal(new Vector2(0f, 0f), editor.style.contentOffset, "content offset");
        Check.Equal(new Vector2(0f, 0f), editor.style.clipOffset, "clip offset");
        // The cursor in "a" + composition + "cdef" (the selection 1..2 replaced).
        Vector2 expected = editor.style.GetCursorPixelPosition(new Rect(0f, 0f, field.width, field.height),
                                                               new GUIContent("a" + composition + "cdef"), 1);
        Check.Equal(expected, editor.graphicalCursorPosition, "cursor in the spliced text");
        float x, y;
        TransformInputTestCalls.GetCompositionCursorPos(out x, out y);
        Check.Equal(expected + new Vector2(field.x, field.y + editor.style.lineHeight), new Vector2(x, y),
                    "composition cursor position");
        // Measured with the composition the text is too wide: scrolled back to
        // the cursor rather than to 0.
        Check.True(expected.x > 0f, "the cursor is right of the text's start");
        Check.Equal(expected.x, editor.scrollOffset.x, "scrolled to the cursor");
    }
}
