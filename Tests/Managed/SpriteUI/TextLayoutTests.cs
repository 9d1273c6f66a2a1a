using System;
using System.Globalization;
using System.Text;
using VeltoEngine;
using VeltoTesting;

// The sprite text layout on the builder's block font at one world unit a
// font pixel: 'A', 'B', 'C' and '#' advance 10, 'V' 11, a space 5, and 'A'
// before 'V' kerns -2; it has no '.', no '*' and no line feed.
public class TextLayoutTests
{
    public static BitmapFont BlockFont()
    {
        var asset = (TextAsset)Resources.Load("SpriteUI/Fonts/Block", typeof(TextAsset));
        Check.True(asset != null, "the block font's descriptor");
        return BitmapFontCache.GetFont(asset);
    }

    public static SpriteText NewText(BitmapFont font)
    {
        var text = (SpriteText)new GameObject("text").AddComponent(typeof(SpriteText));
        text.bitmapFont = font;
        text.unitScale = 1f;
        return text;
    }

    // The wrap records as "(position,added)" in order.
    public static string Breaks(SpriteText text)
    {
        var breaks = new StringBuilder();
        foreach (SpriteText.NewlineInsertInfo record in text.wrapBreaks)
            breaks.Append('(').Append(record.position).Append(',').Append(record.addedChars).Append(')');
        return breaks.ToString();
    }

    private static string Show(string s)
    {
        return s.Replace("\n", "\\n");
    }

    private struct Row
    {
        public string what;
        public string text;
        public float wrapWidth;
        public bool allowLineBreaks;
        public bool maskInput;
        public string stripped;
        public string shown;
        public string breaks;

        public Row(string what, string text, float wrapWidth, bool allowLineBreaks, bool maskInput, string stripped,
                   string shown, string breaks)
        {
            this.what = what;
            this.text = text;
            this.wrapWidth = wrapWidth;
            this.allowLineBreaks = allowLineBreaks;
            this.maskInput = maskInput;
            this.stripped = stripped;
            this.shown = shown;
            this.breaks = breaks;
        }
    }

    [Test]
    public void LaysOutTextsAsTheSettingsSay()
    {
        Row[] rows = {
            new Row("a tab, four spaces", "A\tB", 0f, true, false, "A    B", "A    B", ""),
            new Row("a tab before a tag", "A\t[#FF0000]B", 0f, true, false, "A    B", "A    B", ""),
            new Row("width 0 never wraps", "AAAA AAAA\nB", 0f, true, false, "AAAA AAAA\nB", "AAAA AAAA\nB", ""),
            new Row("width 0, single line: nothing cut", "AAAA AAAA", 0f, false, false, "AAAA AAAA",
                    "AAAA AAAA", ""),
            new Row("wrap at the last white space", "AAA BBB", 50f, true, false, "AAA BBB", "AAA\nBBB", "(3,0)"),
            new Row("the same with tags", "[#FF0000]AAA B[#00FF00]BB", 50f, true, false, "AAA BBB", "AAA\nBBB",
                    "(3,0)"),
            new Row("the word that first overflows wraps", "AAA BB", 50f, true, false, "AAA BB", "AAA\nBB", "(3,0)"),
            new Row("a word wider than a line", "AAAAAAAA", 60f, true, false, "AAAAAAAA", "AAAAAA\nAA", "(6,1)"),
            new Row("a line feed resets the width", "AAAA\nAAAA", 50f, true, false, "AAAA\nAAAA", "AAAA\nAAAA", ""),
            new Row("kerned against the character before", "AVAVA", 50f, true, false, "AVAVA", "AVAVA", ""),
            new Row("single line: cut at the first feed", "AB\nCC", 0f, false, false, "AB\nCC", "AB...", ""),
            new Row("single line: the rest fits", "AAAAAAAA", 45f, false, false, "AAAAAAAA", "AAAA...", ""),
            new Row("single line: cut, then too wide", "AAAAAA\nB", 45f, false, false, "AAAAAA\nB", "AAAA...", ""),
            new Row("single line with tags", "[#FF0000]AB\nC", 0f, false, false, "AB\nC", "AB...", ""),
            new Row("masked, wrapping on the real widths", "AAA BBB\nC", 50f, true, true, "AAA BBB\nC", "***\n***\n*",
                    "(3,0)"),
            new Row("masked without wrapping, feeds too", "AB\nC", 0f, true, true, "AB\nC", "****", ""),
            new Row("masked with tags, only drawable characters", "A[#FF0000]\u00e9\nB", 0f, true, true,
                    "A\u00e9\nB", "**", ""),
            new Row("masked with tags, wrapping keeps feeds", "A[#FF0000]B\nC", 100f, true, true, "AB\nC", "**\n*",
                    ""),
            new Row("a tag without its closer", "AB[#FF0000CC", 0f, true, false, "AB", "AB", ""),
            new Row("tags off", "A[#FF0000]B", 0f, true, false, "A[#FF0000]B", "A[#FF0000]B", ""),
        };
        BitmapFont font = BlockFont();
        foreach (Row row in rows)
        {
            SpriteText text = NewText(font);
            text.wrapWidth = row.wrapWidth;
            text.allowLineBreaks = row.allowLineBreaks;
            text.maskInput = row.maskInput;
            text.colorTagsEnabled = row.what != "tags off";
            text.ParseAndWrapText(row.text);
            Check.Equal(row.text, text.sourceText, row.what + ": source");
            Check.Equal(Show(row.stripped), Show(text.strippedText), row.what + ": stripped");
            Check.Equal(Show(row.shown), Show(text.shownText), row.what + ": shown");
            Check.Equal(row.breaks, Breaks(text), row.what + ": breaks");
            Check.True(text.charColors.Length >= text.shownText.Length, row.what + ": a colour a character");
            Check.True(text.colorsDirty, row.what + ": colours dirty");
        }
    }

    [Test]
    public void IndexesMapAcrossInsertedBreaks()
    {
        SpriteText text = NewText(BlockFont());
        text.wrapWidth = 60f;
        text.ParseAndWrapText("AAAAAAAA");
        Check.Equal("(6,1)", Breaks(text), "one forced break");
        Check.Equal(5, text.TextIndexToWrappedIndex(5), "before the break");
        Check.Equal(7, text.TextIndexToWrappedIndex(6), "at the break");
        Check.Equal(6, text.WrappedIndexToTextIndex(7), "back");

        // Two inserted breaks: each compared where it stands once displayed.
        text.ParseAndWrapText("AAAAAAAAAAAAAAA");
        Check.Equal("(6,1)(12,1)", Breaks(text), "two forced breaks");
        Check.Equal(12, text.TextIndexToWrappedIndex(11), "text 11");
        Check.Equal(11, text.WrappedIndexToTextIndex(12), "wrapped 12");
        for (int i = 0; i < text.strippedText.Length; ++i)
        {
            int wrapped = text.TextIndexToWrappedIndex(i);
            Check.Equal(text.strippedText[i], text.shownText[wrapped], "character " + i + " displayed");
            Check.Equal(i, text.WrappedIndexToTextIndex(wrapped), "index " + i + " there and back");
        }
    }

    // Single line with a marker that has a width: a font with '.' of 3.
    [Test]
    public void SingleLineLeavesRoomForTheMarkersWidth()
    {
        BitmapFont dots = FontFixtures.Font(FontFixtures.Lines(
            FontFixtures.Info, FontFixtures.Common, "chars count=3",
            "char id=65 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10",
            "char id=46 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=3",
            "char id=42 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=10"));
        SpriteText text = NewText(dots);
        text.allowLineBreaks = false;
        text.wrapWidth = 45f;
        text.ParseAndWrapText("AAAAAAAA");
        Check.Equal("AAA...", text.shownText, "30 and a marker of 9 fit 45");
        text.wrapWidth = 39f;
        text.ParseAndWrapText("AAAAAAAA");
        Check.Equal("AAA...", text.shownText, "39 fits exactly");
        text.wrapWidth = 5f;
        text.ParseAndWrapText("AAAAAAAA");
        Check.Equal("...", text.shownText, "nothing fits but the cut goes on to nothing");

        // Masked, the marker too.
        text.wrapWidth = 45f;
        text.maskInput = true;
        text.ParseAndWrapText("AAAAAAAA");
        Check.Equal("******", text.shownText, "three masked characters and a masked marker");
        text.ParseAndWrapText("AB\nC");
        Check.Equal("****", text.shownText, "the feed masked before the cut looks for it");
    }

    private static string Rgba(Color c)
    {
        return string.Format(CultureInfo.InvariantCulture, "({0:0.###},{1:0.###},{2:0.###},{3:0.###})", c.r, c.g, c.b,
                             c.a);
    }

    private static string Colors(SpriteText text)
    {
        var colors = new StringBuilder();
        for (int i = 0; i < text.shownText.Length; ++i)
            colors.Append(Rgba(text.charColors[i]));
        return colors.ToString();
    }

    private const string W = "(1,1,1,1)";
    private const string R = "(1,0,0,1)";
    private const string G = "(0,1,0,1)";
    private const string B = "(0,0,1,1)";

    [Test]
    public void TagColoursTintTheBaseColour()
    {
        string[][] texts = {
            // what, text, wrap width, colours of the shown characters
            new[] { "base before the first tag", "AB[#FF0000]C", "0", W + W + R },
            new[] { "a colour across a wrap break", "[#00FF00]AAA BBB", "50", G + G + G + G + G + G + G },
            new[] { "a colour beginning at a forced break", "AAAAAA[#FF0000]AA", "60", W + W + W + W + W + W + W + R + R },
            new[] { "decimal form", "RGBA(1,0,0,1)A[#0000FF]B", "0", R + B },
            new[] { "a tab before a tag", "A\tRGBA(0,1,0,1)B", "0", W + W + W + W + W + G },
            // Two tags with nothing between them: the last wins and later tags still apply.
            new[] { "adjacent tags", "A[#FF0000][#00FF00]BC[#0000FF]D", "0", W + G + G + B },
            new[] { "adjacent tags, wrapping", "A[#FF0000][#00FF00]BC[#0000FF]D", "100", W + G + G + B },
            new[] { "a tag at the end", "AB[#FF0000]", "0", W + W },
        };
        BitmapFont font = BlockFont();
        foreach (string[] row in texts)
        {
            SpriteText text = NewText(font);
            text.wrapWidth = float.Parse(row[2], CultureInfo.InvariantCulture);
            text.ParseAndWrapText(row[1]);
            Check.Equal(row[3], Colors(text), row[0] + " (" + Show(text.shownText) + ")");
        }

        string[][] contents = {
            // hexadecimal content, expected colour on a white base
            new[] { "FF8000", "(1,0.502,0,1)" },
            new[] { "ff80001", "(1,0.502,0,1)" },
            new[] { "FF800080", "(1,0.502,0,0.502)" },
            new[] { "FF800", W },
            new[] { "FG8000", W },
            new[] { "FF80Z080", W },
            new[] { "FF8000Z", "(1,0.502,0,1)" },
        };
        SpriteText tags = NewText(font);
        foreach (string[] row in contents)
            Check.Equal(row[1], Rgba(tags.ParseHexTagColor(row[0])), "hexadecimal " + row[0]);
        string[][] decimals = {
            new[] { "1,0.5,0,0.25", "(1,0.5,0,0.25)" },
            new[] { " 1, 0.5 ,0,1", "(1,0.5,0,1)" },
            new[] { "1,0,0", W },
            new[] { "1,0,0,1,1", W },
            new[] { "1,x,0,1", W },
            new[] { "1,,0,1", W },
        };
        foreach (string[] row in decimals)
            Check.Equal(row[1], Rgba(tags.ParseDecimalTagColor(row[0])), "decimal " + row[0]);

        // A new base colour multiplies every tag colour anew.
        tags.ParseAndWrapText("A[#FF0000]B");
        tags.baseColor = new Color(0.5f, 0.5f, 0.5f, 1f);
        tags.ParseAndWrapText(tags.sourceText);
        Check.Equal("(0.5,0.5,0.5,1)(0.5,0,0,1)", Colors(tags), "re-multiplied");

        // Decimal numbers read the same under a culture with a decimal comma.
        System.Globalization.CultureInfo culture = System.Threading.Thread.CurrentThread.CurrentCulture;
        try
        {
            System.Threading.Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
            tags.baseColor = Color.white;
            Check.Equal("(1,0.5,0,1)", Rgba(tags.ParseDecimalTagColor("1,0.5,0,1")), "under a decimal comma");
        }
        finally
        {
            System.Threading.Thread.CurrentThread.CurrentCulture = culture;
        }
    }

    [Test]
    public void AnOpenerInsideAnEarlierTagLeavesTheRestPlainWithOrWithoutWrapping()
    {
        const string source = "RGBA(1,[#00FF00]0,0,1)AB[#0000FF]C";
        BitmapFont font = BlockFont();
        SpriteText plain = NewText(font);
        plain.ParseAndWrapText(source);
        SpriteText wrapped = NewText(font);
        wrapped.wrapWidth = 1000f;
        wrapped.ParseAndWrapText(source);
        Check.Equal("AB[#0000FF]C", wrapped.shownText, "wrapping: the rest shown as typed");
        Check.Equal(wrapped.shownText, plain.shownText, "without wrapping the same");
        Check.Equal(wrapped.strippedText, plain.strippedText, "stripped the same");
        Check.Equal(W + W + W + W + W + W + W + W + W + W + W + W, Colors(plain), "a malformed tag gives the base");
    }

    [Test]
    public void AnEmptyTextOrNoFontKeepsTheColours()
    {
        BitmapFont font = BlockFont();
        for (int withFont = 0; withFont < 2; ++withFont)
        {
            SpriteText text = NewText(font);
            text.ParseAndWrapText("A[#FF0000]B");
            Color[] colors = text.charColors;
            text.colorsDirty = false;
            text.wrapBreaks.Add(new SpriteText.NewlineInsertInfo(1, 1));
            string source = withFont == 0 ? "" : "AB";
            if (withFont == 1)
                text.bitmapFont = null;
            text.ParseAndWrapText(source);
            string what = withFont == 0 ? "empty text" : "no font";
            Check.Equal(source, text.sourceText, what + ": source stored");
            Check.Equal("", text.strippedText, what + ": stripped");
            Check.Equal("", text.shownText, what + ": shown");
            Check.True(text.charColors == colors && Rgba(colors[1]) == R, what + ": colours kept");
            Check.False(text.colorsDirty, what + ": colours not dirty");
            Check.Equal(0, text.wrapBreaks.Count + text.tagColors.Count + text.colorChangeIndices.Count +
                               text.tagPositions.Count, what + ": lists cleared");
        }
    }

    [Test]
    public void WorkBuffersAreKeptAndColoursGrowOnlyWhenShort()
    {
        SpriteText text = NewText(BlockFont());
        StringBuilder shown = text.shownBuilder, stripped = text.strippedBuilder;
        var tagPositions = text.tagPositions;
        text.ParseAndWrapText("[#FF0000]ABCABC");
        Color[] colors = text.charColors;
        Check.Equal(6, colors.Length, "grown to the text");
        text.ParseAndWrapText("[#00FF00]AB");
        Check.True(text.charColors == colors, "a shorter text keeps the array");
        Check.Equal(G + G, Colors(text), "its first entries rewritten");
        text.ParseAndWrapText("ABCABCA");
        Check.Equal(7, text.charColors.Length, "a longer text grows it");
        Check.True(text.shownBuilder == shown && text.strippedBuilder == stripped && text.tagPositions == tagPositions,
                   "the same buffers");
    }

    private const int kMutationCases = 2000;
    private static readonly string[] kPieces = {
        SpriteUIConstants.DecimalTagOpener, SpriteUIConstants.HexTagOpener, ")", "]", ",", "0", "7", "a", "F", "c",
        "1", ".", " ", " ", "\n", "\t", "A", "B", "V", "AV", "C", "#", "\u00e9", "\u20ac", "\r", "*", "\u00a0",
    };

    [Test]
    public void MutatedTextsLayOutWithoutThrowingAndMapEveryIndexBack()
    {
        BitmapFont font = BlockFont();
        SpriteText text = NewText(font);
        var random = new System.Random(20261216);
        var source = new StringBuilder();
        for (int n = 0; n < kMutationCases; ++n)
        {
            source.Length = 0;
            int pieces = random.Next(40);
            for (int k = 0; k < pieces; ++k)
                source.Append(kPieces[random.Next(kPieces.Length)]);
            switch (random.Next(4))
            {
            case 0: text.wrapWidth = 0f; break;
            case 1: text.wrapWidth = 1f + random.Next(10); break;
            case 2: text.wrapWidth = 20f + random.Next(180); break;
            default: text.wrapWidth = -1f - random.Next(50); break;
            }
            text.allowLineBreaks = random.Next(4) != 0;
            text.maskInput = random.Next(4) == 0;
            text.colorTagsEnabled = random.Next(6) != 0;
            text.maskGlyph = random.Next(10) == 0 ? "" : "*";
            text.advanceScale = random.Next(5) == 0 ? 0.5f : 1f;
            string what = "case " + n + " \"" + Show(source.ToString()) + "\" at " + text.wrapWidth;
            try
            {
                text.ParseAndWrapText(source.ToString());
            }
            catch (Exception e)
            {
                Check.Fail(what + " threw " + e);
            }
            Check.True(text.charColors.Length >= text.shownText.Length, what + ": colours for every character");
            bool plainWrap = text.wrapWidth > 0f && text.allowLineBreaks && !text.maskInput;
            for (int i = 0; i < text.strippedText.Length; ++i)
            {
                int wrapped = text.TextIndexToWrappedIndex(i);
                Check.Equal(i, text.WrappedIndexToTextIndex(wrapped), what + ": index " + i + " there and back");
                if (plainWrap)
                {
                    char c = text.strippedText[i], shown = text.shownText[wrapped];
                    Check.True(shown == c || (shown == '\n' && char.IsWhiteSpace(c)),
                               what + ": character " + i + " displayed at " + wrapped);
                }
            }
        }
    }
}
