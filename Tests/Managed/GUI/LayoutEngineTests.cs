using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;
using Kind = VeltoEngine.GUILayoutOption.Type;

// The layout engine on groups built directly: measuring, placing, options,
// margins and wrapped text; then the engine inside GUI passes.
public class LayoutEngineTests
{
    private const int kMouseDown = 0;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kUsed = 12;

    private static GUILayoutOption Option(Kind kind, object value)
    {
        return new GUILayoutOption(kind, value);
    }

    // A style-less entry 10 high with the given width range and stretch
    // (the empty style stretches, so the weight is set after it).
    private static GUILayoutEntry Entry(float minWidth, float maxWidth, int stretch)
    {
        GUILayoutEntry entry = new GUILayoutEntry(minWidth, maxWidth, 10f, 10f, GUIStyle.none);
        entry.horizontalStretch = stretch;
        return entry;
    }

    private static GUILayoutEntry FlexibleSpace()
    {
        return new GUILayoutEntry(0f, 0f, 0f, 0f, GUILayoutUtility.spaceStyle,
                                  new[] { Option(Kind.stretchWidth, 10000) });
    }

    private static GUIStyle MarginStyle(int left, int right, int top, int bottom)
    {
        GUIStyle style = new GUIStyle();
        style.margin.left = left;
        style.margin.right = right;
        style.margin.top = top;
        style.margin.bottom = bottom;
        return style;
    }

    private static GUILayoutGroup Group(bool vertical, params GUILayoutEntry[] entries)
    {
        GUILayoutGroup group = new GUILayoutGroup();
        group.isVertical = vertical;
        foreach (GUILayoutEntry entry in entries)
            group.Add(entry);
        return group;
    }

    private static string Span(GUILayoutEntry entry)
    {
        return entry.rect.x + "+" + entry.rect.width;
    }

    private static T ThrowsType<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
        }
        catch (T thrown)
        {
            return thrown;
        }
        catch (Exception other)
        {
            Check.Fail(what + ": expected " + typeof(T).Name + " but " + other.GetType().Name + " was thrown");
        }
        Check.Fail(what + ": expected " + typeof(T).Name + " but nothing was thrown");
        return null;
    }

    private class PlacementCase
    {
        public string name;
        public GUILayoutEntry[] entries;
        public float x, width;
        // Each entry's "x+width" after the layout.
        public string[] spans;
    }

    [Test]
    public void AHorizontalGroupSharesItsWidthByRangeThenByStretch()
    {
        PlacementCase[] cases = {
            new PlacementCase { name = "extra room goes to the stretching entry", x = 0f, width = 300f,
                                entries = new[] { Entry(50f, 50f, 0), Entry(50f, 100f, 1) },
                                spans = new[] { "0+50", "50+250" } },
            new PlacementCase { name = "between minimum and maximum every entry grows alike", x = 0f, width = 125f,
                                entries = new[] { Entry(50f, 50f, 0), Entry(50f, 100f, 1) },
                                spans = new[] { "0+50", "50+75" } },
            new PlacementCase { name = "a flexible space outweighs a stretch of 1", x = 0f, width = 300f,
                                entries = new[] { Entry(50f, 50f, 0), Entry(60f, 60f, 1), FlexibleSpace() },
                                spans = new[] { "0+50", "50+60", "110+190" } },
            new PlacementCase { name = "positions 2.5 and 3.5 round to even", x = 2.5f, width = 2f,
                                entries = new[] { Entry(1f, 1f, 0), Entry(1f, 1f, 0) },
                                spans = new[] { "2+1", "4+1" } },
            new PlacementCase { name = "no stretch option keeps a stretching style at its maximum", x = 0f,
                                width = 300f,
                                entries = new[] {
                                    new GUILayoutEntry(20f, 50f, 10f, 10f, GUIStyle.none,
                                                       new[] { Option(Kind.stretchWidth, 0) }),
                                    new GUILayoutEntry(20f, 50f, 10f, 10f, GUIStyle.none) },
                                spans = new[] { "0+50", "50+250" } },
            new PlacementCase { name = "a fixed width option does not stretch", x = 0f, width = 300f,
                                entries = new[] {
                                    new GUILayoutEntry(20f, 50f, 10f, 10f, GUIStyle.none,
                                                       new[] { Option(Kind.fixedWidth, 80f) }),
                                    new GUILayoutEntry(20f, 50f, 10f, 10f, GUIStyle.none) },
                                spans = new[] { "0+80", "80+220" } },
        };
        foreach (PlacementCase c in cases)
        {
            GUILayoutGroup group = Group(false, c.entries);
            group.CalcWidth();
            group.SetHorizontal(c.x, c.width);
            for (int i = 0; i < c.entries.Length; i++)
                Check.Equal(c.spans[i], Span(c.entries[i]), c.name + ", entry " + i);
        }

        GUILayoutGroup measured = Group(false, Entry(50f, 50f, 0), Entry(50f, 100f, 1));
        measured.CalcWidth();
        Check.Equal(100f, measured.childMinWidth, "childMinWidth");
        Check.Equal(150f, measured.childMaxWidth, "childMaxWidth");
    }

    [Test]
    public void OptionsApplyInOrderAndKeepTheRangeValid()
    {
        // (min, max, stretch) before, the options, (min, max, stretch) after.
        object[][] cases = {
            new object[] { "fixed width", 10f, 30f, 1, new[] { Option(Kind.fixedWidth, 80f) }, "80,80,0" },
            new object[] { "maximum width", 10f, 30f, 1, new[] { Option(Kind.maxWidth, 20f) }, "10,20,0" },
            new object[] { "maximum below the minimum", 10f, 30f, 1, new[] { Option(Kind.maxWidth, 5f) }, "5,5,0" },
            new object[] { "minimum above the maximum", 10f, 30f, 1, new[] { Option(Kind.minWidth, 40f) },
                           "40,40,1" },
            new object[] { "stretch width", 10f, 30f, 1, new[] { Option(Kind.stretchWidth, 0) }, "10,30,0" },
            new object[] { "a later option overrides", 10f, 30f, 1,
                           new[] { Option(Kind.fixedWidth, 80f), Option(Kind.minWidth, 100f) }, "100,100,0" },
            new object[] { "the fix-up raises a maximum below the minimum", 50f, 20f, 1,
                           new[] { Option(Kind.stretchHeight, 1) }, "50,50,1" },
            new object[] { "the fix-up leaves a maximum of 0", 50f, 0f, 1, new[] { Option(Kind.stretchHeight, 1) },
                           "50,0,1" },
            new object[] { "kinds 8 to 12 do nothing", 10f, 30f, 1,
                           new[] { Option(Kind.reserved8, 1f), Option(Kind.reserved12, "x") }, "10,30,1" },
            new object[] { "no options", 10f, 30f, 1, null, "10,30,1" },
        };
        foreach (object[] c in cases)
        {
            GUILayoutEntry entry = new GUILayoutEntry((float)c[1], (float)c[2], 0f, 0f, GUIStyle.none);
            entry.horizontalStretch = (int)c[3];
            entry.ApplyOptions((GUILayoutOption[])c[4]);
            Check.Equal((string)c[5], entry.minWidth + "," + entry.maxWidth + "," + entry.horizontalStretch,
                        (string)c[0]);
        }

        // The heights follow the same rules.
        GUILayoutEntry tall = new GUILayoutEntry(0f, 0f, 10f, 30f, GUIStyle.none);
        tall.verticalStretch = 1;
        tall.ApplyOptions(new[] { Option(Kind.maxHeight, 5f) });
        Check.Equal("5,5,0", tall.minHeight + "," + tall.maxHeight + "," + tall.verticalStretch, "maximum height");

        GUILayoutGroup group = new GUILayoutGroup();
        group.ApplyOptions(new[] { Option(Kind.spacing, 6), Option(Kind.minWidth, 1f) });
        Check.Equal(6f, group.spacing, "spacing");
        Check.True(group.widthOptionGiven && !group.heightOptionGiven, "a width option given");
        group.ApplyOptions(new[] { Option(Kind.minHeight, 1f) });
        Check.True(group.heightOptionGiven, "a height option given");

        object[][] wrongTypes = {
            new object[] { Kind.fixedWidth, 10 }, new object[] { Kind.minHeight, 3.0 },
            new object[] { Kind.stretchWidth, 1f }, new object[] { Kind.spacing, 2f },
        };
        foreach (object[] c in wrongTypes)
        {
            GUILayoutOption[] options = { Option((Kind)c[0], c[1]) };
            ThrowsType<InvalidCastException>(() => new GUILayoutGroup().ApplyOptions(options),
                                             c[0] + " with a " + c[1].GetType().Name);
        }
    }

    [Test]
    public void AGroupWithoutEntriesMeasuresExactlyItsPadding()
    {
        GUIStyle style = new GUIStyle();
        style.padding.left = 3;
        style.padding.right = 4;
        style.padding.top = 5;
        style.padding.bottom = 6;
        style.fixedWidth = 90f;
        style.fixedHeight = 40f;
        GUILayoutGroup group = new GUILayoutGroup();
        group.style = style;
        group.ApplyOptions(new[] { Option(Kind.fixedWidth, 200f), Option(Kind.minHeight, 70f) });
        group.CalcWidth();
        group.CalcHeight();
        Check.Equal("7,7,11,11", group.minWidth + "," + group.maxWidth + "," + group.minHeight + "," + group.maxHeight);
    }

    [Test]
    public void MarginsCollapseAndStyleLessGroupsHandThemUp()
    {
        // Stacked: the larger of two touching margins separates them.
        GUILayoutEntry upper = new GUILayoutEntry(10f, 10f, 20f, 20f, MarginStyle(0, 0, 0, 4));
        GUILayoutEntry lower = new GUILayoutEntry(10f, 10f, 20f, 20f, MarginStyle(0, 0, 10, 0));
        GUILayoutGroup column = Group(true, upper, lower);
        column.CalcWidth();
        column.SetHorizontal(0f, 100f);
        column.CalcHeight();
        column.SetVertical(0f, column.maxHeight);
        Check.Equal(50f, column.childMinHeight, "stacked height");
        Check.Equal(10f, lower.rect.y - upper.rect.yMax, "gap between the stacked entries");

        // Side by side: the first child's left margin (a space's too) and the
        // last non-space child's right margin.
        GUIStyle first = MarginStyle(6, 8, 0, 0), last = MarginStyle(3, 9, 0, 0);
        GUILayoutGroup row = Group(false, new GUILayoutEntry(10f, 10f, 5f, 5f, first),
                                   new GUILayoutEntry(10f, 10f, 5f, 5f, last));
        row.CalcWidth();
        Check.Equal("6,9", row.margin.left + "," + row.margin.right, "style-less row hands its margins up");
        Check.Equal(28f, row.minWidth, "the inner margin between the children counts, the outer ones do not");

        GUILayoutGroup spaced = Group(false, new GUILayoutEntry(4f, 4f, 0f, 0f, GUILayoutUtility.spaceStyle),
                                      new GUILayoutEntry(10f, 10f, 5f, 5f, first),
                                      new GUILayoutEntry(10f, 10f, 5f, 5f, last),
                                      new GUILayoutEntry(4f, 4f, 0f, 0f, GUILayoutUtility.spaceStyle));
        spaced.CalcWidth();
        Check.Equal("0,9", spaced.margin.left + "," + spaced.margin.right, "row starting and ending with spaces");

        // A styled row keeps its own margin and takes the children's into its
        // padding where they are larger.
        GUIStyle padded = new GUIStyle();
        padded.padding.left = 3;
        padded.padding.right = 20;
        GUILayoutEntry a = new GUILayoutEntry(10f, 10f, 5f, 5f, first);
        GUILayoutGroup styled = Group(false, a, new GUILayoutEntry(10f, 10f, 5f, 5f, last));
        styled.style = padded;
        styled.CalcWidth();
        Check.Equal("0,0", styled.margin.left + "," + styled.margin.right, "styled row's margin");
        Check.Equal(54f, styled.minWidth, "28 of children, 6 and 20 around them");
        styled.SetHorizontal(100f, styled.minWidth);
        Check.Equal("106+10", Span(a), "first child inside the larger of margin and padding");

        // A height option makes the width pass keep the margins inside too.
        GUILayoutGroup sized = Group(false, new GUILayoutEntry(10f, 10f, 5f, 5f, first),
                                     new GUILayoutEntry(10f, 10f, 5f, 5f, last));
        sized.ApplyOptions(new[] { Option(Kind.fixedHeight, 30f) });
        sized.CalcWidth();
        Check.Equal("0,0,43", sized.margin.left + "," + sized.margin.right + "," + sized.minWidth,
                    "row with a height option");
    }

    private static GUIStyle WrapStyle()
    {
        GUIStyle style = new GUIStyle();
        style.wordWrap = true;
        style.ApplyToCache();
        return style;
    }

    private const string kLongText = "a word-wrapped label whose text is long enough to need several lines";

    [Test]
    public void WrappedTextIsMeasuredAtTheWidthItGetsUnlessItsHeightIsFixed()
    {
        GUIStyle style = WrapStyle();
        GUIContent content = new GUIContent(kLongText);
        GUIWordWrapEntry label = new GUIWordWrapEntry(style, content, null);
        GUILayoutGroup column = Group(true, label);
        column.CalcWidth();
        column.SetHorizontal(0f, 100f);
        column.CalcHeight();
        Check.Equal(100f, label.rect.width, "the label's width");
        float atWidth = style.CalcHeight(content, 100f);
        Check.True(atWidth != style.CalcHeight(content, label.minWidth), "the width changes the height");
        Check.Equal(atWidth, label.minHeight, "measured at the width the horizontal pass gave it");
        Check.Equal(atWidth, label.maxHeight, "maximum height");

        // A height option fixes the bound it names; a bound it leaves is
        // measured at the width the label gets (60).
        float measured = style.CalcHeight(content, 60f);
        Check.True(measured > 40f, "the long text needs more than 40 at 60 wide");
        object[][] rows = {
            new object[] { "short", Option(Kind.fixedHeight, 40f), "40,40" },
            new object[] { kLongText, Option(Kind.fixedHeight, 40f), "40,40" },
            new object[] { kLongText, Option(Kind.maxHeight, 400f), measured + ",400" },
        };
        foreach (object[] row in rows)
        {
            GUIWordWrapEntry sizedLabel =
                new GUIWordWrapEntry(style, new GUIContent((string)row[0]), new[] { (GUILayoutOption)row[1] });
            GUILayoutGroup holder = Group(true, sizedLabel);
            holder.CalcWidth();
            holder.SetHorizontal(0f, 60f);
            holder.CalcHeight();
            holder.SetVertical(0f, 200f);
            string what = "height of '" + row[0] + "' with " + ((GUILayoutOption)row[1]).kind;
            Check.Equal((string)row[2], sizedLabel.minHeight + "," + sizedLabel.maxHeight, what);
            if ((string)row[2] == "40,40")
                Check.Equal(40f, sizedLabel.rect.height, what + ": placed");
        }
    }

    [Test]
    public void CreateGroupMakesGroupClassesOnly()
    {
        Check.True(GUILayoutUtility.CreateGroup(typeof(GUIScrollGroup)) is GUIScrollGroup, "a scroll group");
        Check.Equal(typeof(GUILayoutGroup), GUILayoutUtility.CreateGroup(typeof(GUILayoutGroup)).GetType(),
                    "a plain group");
        foreach (Type type in new[] { typeof(GUILayoutEntry), typeof(string), null })
            ThrowsType<ArgumentException>(() => GUILayoutUtility.CreateGroup(type),
                                          type == null ? "no class" : type.Name);
    }

    // ---- The scroll group

    private static GUIScrollGroup ScrollGroup(params GUILayoutEntry[] entries)
    {
        GUIScrollGroup group = new GUIScrollGroup();
        foreach (GUILayoutEntry entry in entries)
            group.Add(entry);
        group.horizontalScrollbar = new GUIStyle();
        group.horizontalScrollbar.fixedHeight = 12f;
        group.horizontalScrollbar.margin.top = 3;
        group.verticalScrollbar = new GUIStyle();
        group.verticalScrollbar.fixedWidth = 15f;
        group.verticalScrollbar.margin.left = 2;
        return group;
    }

    [Test]
    public void AScrollGroupNarrowerThanItsContentLaysItOutAtItsMinimumWidth()
    {
        GUILayoutEntry content = Entry(200f, 200f, 0);
        GUIScrollGroup group = ScrollGroup(content);
        group.CalcWidth();
        Check.True(group.minWidth <= 32f, "reported minimum width " + group.minWidth + " is at most 32");
        group.SetHorizontal(0f, 120f);
        Check.Equal(200f, content.rect.width, "content width");
        Check.Equal(120f, group.rect.width, "the group's own width");
        Check.True(group.needsHorizontalScrollbar, "needs a horizontal scrollbar");
        Check.Equal(200f, group.clientWidth, "client width");
        group.CalcHeight();
        Check.Equal(10f + 15f, group.minHeight, "the bar's height and top margin are added to the content's");
        group.SetVertical(0f, 100f);
        Check.Equal(85f, group.clientHeight, "client height less the horizontal bar");

        // Wide enough: no bar, the content gets the whole width.
        GUILayoutEntry stretching = Entry(50f, 50f, 1);
        GUIScrollGroup wide = ScrollGroup(stretching);
        wide.CalcWidth();
        wide.SetHorizontal(0f, 120f);
        Check.False(wide.needsHorizontalScrollbar, "no horizontal scrollbar");
        Check.Equal("0+120", Span(stretching), "content in the full width");
    }

    [Test]
    public void AScrollGroupLowerThanItsContentPlacesItOnceMoreBesideTheVerticalBar()
    {
        GUIStyle style = WrapStyle();
        GUIContent text = new GUIContent(kLongText);
        GUIWordWrapEntry label = new GUIWordWrapEntry(style, text, null);
        GUILayoutEntry block = new GUILayoutEntry(50f, 50f, 450f, 600f, GUIStyle.none);
        GUIScrollGroup group = ScrollGroup(label, block);
        group.verticalScrollbar.fixedWidth = 78f;
        group.CalcWidth();
        group.SetHorizontal(0f, 200f);
        group.CalcHeight();
        float labelHeight = style.CalcHeight(text, 120f);
        Check.True(labelHeight != style.CalcHeight(text, 200f), "the bar's width changes the label's height");
        group.SetVertical(0f, 300f);
        Check.True(group.needsVerticalScrollbar, "needs a vertical scrollbar");
        Check.False(group.needsHorizontalScrollbar, "no horizontal scrollbar");
        Check.Equal(200f, group.rect.width, "the group's own width");
        Check.Equal(300f, group.rect.height, "the group's own height");
        Check.Equal(120f, group.clientWidth, "client width: 200 less the bar's 78 and margin 2");
        Check.Equal("0+120", Span(label), "label placed beside the bar");
        Check.Equal(labelHeight, label.minHeight, "label re-measured in the narrower width");
        Check.Equal(labelHeight + 450f, group.clientHeight, "client height: the content's minimum height");
        Check.Equal(0f, label.rect.y, "label at the top");
        Check.Equal(labelHeight, label.rect.height, "label at its minimum height");
        Check.Equal(labelHeight, block.rect.y, "block below it");
        Check.Equal(450f, block.rect.height, "block at its minimum height");
    }

    // ---- Inside GUI passes

    private static IDList List
    {
        get { return GUIUtility.GetInGameWindowsIDList(); }
    }

    private const int kScriptID = 424242;

    private static void Pass(int type, Action body)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, 5f, 5f);
        GUIUtility.BeginGUI(evt, 0, kScriptID, true, List);
        try
        {
            body();
        }
        finally
        {
            GUIUtility.EndGUI(true, false, List);
        }
    }

    [Test]
    public void AUsedEventGetsTheDummyRectangleAndMovesNoCursor()
    {
        GUIStyle none = GUIStyle.none;
        Pass(kLayout, () => {
            GUILayoutUtility.GetRect(30f, 10f, none);
            GUILayoutUtility.GetRect(40f, 20f, none);
        });
        Rect usedFirst = new Rect(), usedSecond = new Rect();
        Pass(kUsed, () => {
            usedFirst = GUILayoutUtility.GetRect(30f, 10f, none);
            usedSecond = GUILayoutUtility.GetRect(new GUIContent("x"), none);
            Check.Equal(0, GUILayoutUtility.current.currentGroup.cursor, "cursor in the used event");
        });
        Check.Equal(new Rect(0f, 0f, 1f, 1f), usedFirst, "used event, size form");
        Check.Equal(new Rect(0f, 0f, 1f, 1f), usedSecond, "used event, content form");
        Rect first = new Rect(), second = new Rect();
        Pass(kRepaint, () => {
            first = GUILayoutUtility.GetRect(30f, 10f, none);
            second = GUILayoutUtility.GetRect(40f, 20f, none);
        });
        Check.Equal(0f, first.y, "the first entry still comes first");
        Check.Equal(10f, first.height, "first entry's height");
        Check.Equal(10f, second.y, "second entry below it");
        Check.Equal(20f, second.height, "second entry's height");
    }

    // What a horizontal group and an area of the layout front end do with
    // the engine, rebuilt here from its operations.
    private static GUILayoutGroup OpenRow()
    {
        GUILayoutGroup row = GUILayoutUtility.OpenGroup(GUIStyle.none, null, typeof(GUILayoutGroup));
        row.isVertical = false;
        return row;
    }

    private static GUILayoutGroup OpenArea(Rect r)
    {
        GUILayoutGroup area = GUILayoutUtility.OpenArea(GUIStyle.none, typeof(GUILayoutGroup));
        if (Event.current.type == kLayout)
        {
            area.resetOrigin = true;
            area.minWidth = area.maxWidth = r.width;
            area.minHeight = area.maxHeight = r.height;
            area.rect = Rect.MinMaxRect(r.x, r.y, area.rect.xMax, area.rect.yMax);
        }
        return area;
    }

    [Test]
    public void GroupsAndAreasBuiltInTheLayoutEventAreReadBackInOrder()
    {
        GUIStyle fixedSize = new GUIStyle();
        fixedSize.stretchWidth = false;
        Rect[] got = new Rect[4];
        GUILayoutGroup[] rows = new GUILayoutGroup[2];
        for (int pass = 0; pass < 2; pass++)
        {
            int p = pass;
            Pass(pass == 0 ? kLayout : kRepaint, () => {
                rows[p] = OpenRow();
                got[0] = GUILayoutUtility.GetRect(30f, 10f, fixedSize);
                got[1] = GUILayoutUtility.GetRect(30f, 10f, fixedSize);
                GUILayoutUtility.CloseGroup("row");
                OpenArea(new Rect(20f, 30f, 100f, 50f));
                got[2] = GUILayoutUtility.GetRect(40f, 10f, GUIStyle.none);
                GUILayoutUtility.CloseGroup("area");
                got[3] = GUILayoutUtility.GetRect(5000f, 10f, GUIStyle.none);
            });
        }
        Check.True(rows[0] == rows[1], "the row is re-entered, not made anew");
        Check.Equal(new Rect(0f, 0f, 30f, 10f), got[0], "first in the row");
        Check.Equal(new Rect(30f, 0f, 30f, 10f), got[1], "second in the row");
        Check.Equal(new Rect(0f, 0f, 100f, 10f), got[2], "the area's child, from the area's own corner");
        Check.Equal(new Rect(20f, 30f, 100f, 50f), AreaRect(), "the area's rectangle");
        Check.Equal((float)Screen.width, got[3].width, "the script's top group is at most the screen wide");

        // A group where the layout event registered a control.
        Pass(kLayout, () => GUILayoutUtility.GetRect(30f, 10f, GUIStyle.none));
        ThrowsType<ArgumentException>(() => Pass(kRepaint, () => OpenRow()), "a group opened on a control");
    }

    private static Rect AreaRect()
    {
        return GUILayoutUtility.SelectLayoutCache(kScriptID, false).freeGroups.entries[0].rect;
    }

    [Test]
    public void AWindowsLayoutHasItsOwnCacheAndItsFixedSize()
    {
        GUILayoutOption[] size = { Option(Kind.fixedWidth, 200f), Option(Kind.fixedHeight, 100f) };
        Rect got = new Rect();
        for (int pass = 0; pass < 2; pass++)
        {
            Event evt = GUIBindingTestCalls.MakeScriptingEvent(pass == 0 ? kLayout : kRepaint, 0, 0, 5f, 5f);
            GUIUtility.BeginGUI(evt, 0, kScriptID, false, List);
            try
            {
                GUILayoutUtility.BeginWindowLayout(7, GUIStyle.none, size);
                got = GUILayoutUtility.GetRect(5000f, 10f, GUIStyle.none);
                if (pass == 0)
                    GUILayoutUtility.LayoutCurrent();
            }
            finally
            {
                GUIUtility.EndGUI(false, false, List);
            }
        }
        Check.Equal(new Rect(0f, 0f, 200f, 10f), got, "the window's child within the window's fixed width");
        GUILayoutGroup top = GUILayoutUtility.SelectLayoutCache(7, true).currentGroup;
        Check.Equal(7, top.windowID, "window id");
        Check.Equal(new Rect(0f, 0f, 200f, 100f), top.rect, "window group laid out at its option sizes");
        Check.False(GUILayoutUtility.SelectLayoutCache(7, false).currentGroup == top, "scripts have other caches");
    }

    [Test]
    public IEnumerator AControlShownOnlyAfterAClickIsALayoutMismatchUntilTheNextLayout()
    {
        bool clicked = false;
        Rect lastSecond = new Rect();
        GUIProbe probe = new GameObject("mismatch").AddComponent<GUIProbe>();
        probe.useGUILayout = true;
        probe.onGUI = () => {
            GUILayoutUtility.GetRect(30f, 10f, GUIStyle.none);
            if (Event.current.type == kMouseDown)
                clicked = true;
            if (clicked)
            {
                Rect r = GUILayoutUtility.GetRect(40f, 20f, GUIStyle.none);
                if (Event.current.type == kRepaint)
                    lastSecond = r;
            }
        };
        const string message =
            "ArgumentException: Layout mismatch: control 1 was asked for in a group of only 1 controls during event " +
            "type 0; show the same controls in the layout event as in the event after it";
        ExpectLog.Entry(LogSeverity.Exception, message);
        TestCalls.QueueGUIEvent(kMouseDown, 10f, 10f, 0f, 0f, 0, 0, 1, '\0', 0);
        yield return 1;
        int line, mode, context;
        Check.True(ApplicationTestCalls.GetLoggedEntry(message, out line, out mode, out context), "logged");
        Check.Equal(probe.GetInstanceID(), context, "the behaviour is the context");
        Check.Equal("10+20", lastSecond.y + "+" + lastSecond.height, "the frame's repaint laid out both");

        lastSecond = new Rect();
        yield return 1;
        Check.Equal("10+20", lastSecond.y + "+" + lastSecond.height, "the next frame lays out cleanly");
        Object.DestroyImmediate(probe.gameObject);
    }
}
