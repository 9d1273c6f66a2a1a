using System;
using System.Globalization;
using System.Text;
using System.Threading;
using VeltoEngine;
using VeltoTesting;

// Descriptor fixtures, as strings, for the bitmap font's tests.
public static class FontFixtures
{
    public const string Info = "info face=\"Fixture\" size=-32 bold=0 italic=0";
    public const string Common = "common lineHeight=40 base=30 scaleW=256 scaleH=256 pages=1 packed=0";
    public const string Page = "page id=0 file=\"fixture.png\"";

    // 'A' at (0, 0, 16, 32) advancing 10, 'V' advancing 11, a space
    // advancing 5, and the pair (A, V) -2.
    public static readonly string[] Glyphs = {
        "char id=65 x=0 y=0 width=16 height=32 xoffset=1 yoffset=2 xadvance=10 page=0 chnl=15",
        "char id=86 x=16 y=0 width=16 height=32 xoffset=0 yoffset=2 xadvance=11 page=0 chnl=15",
        "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15",
    };
    public const string KerningAV = "kerning first=65 second=86 amount=-2";

    public static string Lines(params string[] lines)
    {
        return string.Join("\n", lines) + "\n";
    }

    // The whole fixture, with the info and common lines given.
    public static string Descriptor(string info = Info, string common = Common)
    {
        return Lines(info, common, Page, "chars count=3", Glyphs[0], Glyphs[1], Glyphs[2], "kernings count=1",
                     KerningAV);
    }

    public static BitmapFont Font(string text, string name = "fixture")
    {
        return new BitmapFont(TextAssetTestCalls.NewTextAsset(name, text));
    }

    // Everything a font holds, for comparing two fonts.
    public static string Describe(BitmapFont font)
    {
        var text = new StringBuilder();
        text.AppendFormat(CultureInfo.InvariantCulture, "{0} {1} {2} {3}x{4} {5} {6} {7}|", font.faceName,
                          font.lineHeight, font.baseHeight, font.textureWidth, font.textureHeight, font.pixelSize,
                          font.pixelScale, font.kerningCount);
        if (font.glyphs == null)
            return text.Append("no glyphs").ToString();
        text.Append(font.glyphs.Length).Append(':');
        foreach (BitmapFontGlyph glyph in font.glyphs)
        {
            if (glyph == null)
            {
                text.Append("_ ");
                continue;
            }
            text.AppendFormat(CultureInfo.InvariantCulture, "{0}@{1},{2},{3},{4}/{5},{6}+{7}", glyph.code,
                              glyph.uvRect.x, glyph.uvRect.y, glyph.uvRect.width, glyph.uvRect.height, glyph.offsetX,
                              glyph.offsetY, glyph.advance);
            if (glyph.kerning != null)
                foreach (var pair in glyph.kerning)
                    text.AppendFormat(CultureInfo.InvariantCulture, "[{0}{1}]", (int)pair.Key, pair.Value);
            text.Append(' ');
        }
        return text.ToString();
    }
}

// The bitmap font: reading descriptors, measuring, stripping, the cache.
public class FontTests
{
    private static string ManyGlyphs(int declared, int lines)
    {
        var text = new StringBuilder();
        text.Append(FontFixtures.Lines(FontFixtures.Info, FontFixtures.Common, "chars count=" + declared));
        for (int g = 0; g < lines; ++g)
            text.Append("char id=" + (33 + g) + " x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4\n");
        return text.ToString();
    }

    [Test]
    public void ReadsAndMeasuresAsTheDescriptorSays()
    {
        BitmapFont fixture = FontFixtures.Font(FontFixtures.Descriptor());
        var rows = new Action[] {
            () => Check.Equal(32, fixture.PixelSize, "a size of -32"),
            () => {
                BitmapFont font = FontFixtures.Font(ManyGlyphs(95, 96));
                Check.Equal(96, font.glyphs.Length, "95 declared glyphs");
                Check.Equal(33 + 95, font.glyphs[95].code, "the 96th glyph line, in the last entry");
            },
            () => {
                Rect uv = fixture.GetGlyph('A').uvRect;
                Check.Equal("0 0.875 0.0625 0.125",
                            string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3}", uv.x, uv.y, uv.width,
                                          uv.height), "uvRect of (0, 0, 16, 32) on 256 x 256");
                Check.Equal(1f, fixture.GetGlyph('A').offsetX, "x offset");
                Check.Equal(-2f, fixture.GetGlyph('A').offsetY, "y offset, upward");
            },
            () => {
                Check.Equal(19f, fixture.MeasureWidth("AV"), "AV, kerned");
                Check.Equal(21f, fixture.MeasureWidth("VA"), "VA");
                Check.Equal(10f, fixture.GetAdvance('V', 'A'), "A after V");
                Check.Equal(9f, fixture.GetAdvance('A', 'V'), "V after A");
                Check.Equal(0f, fixture.GetAdvance('Z'), "a character without a glyph");
            },
            () => {
                Check.Equal(34f, fixture.MeasureRange("xAV A", 1, 99), "last past the end");
                Check.Equal(11f, fixture.MeasureRange("AV", 1, 1), "the first character's kerning not counted");
                Check.Equal(0f, fixture.MeasureRange("AV", 2, 5), "first past the end");
                Check.Equal(34f, fixture.MeasureRange(new StringBuilder("xAV A"), 1, 99), "a builder, last past the end");
                Check.Equal(0f, fixture.MeasureRange(new StringBuilder("AV"), 2, 5), "a builder, first past the end");
            },
            () => Check.Equal("A\n\t#[](),V ", fixture.StripUnsupported("A\n\t#[](),xV\u00e9 \r"), "stripped"),
            () => Check.Equal("A[#FF8000]V RGBA(1,0.5,0,1)A[#12",
                              fixture.StripUnsupported("A[#FF8000]xV RGBA(1,0.5,0,1)Ax[#12"), "colour tags kept whole"),
            () => {
                TextAsset asset = TextAssetTestCalls.NewTextAsset("cached", FontFixtures.Descriptor());
                BitmapFont first = BitmapFontCache.GetFont(asset);
                Check.True(first != null && first == BitmapFontCache.GetFont(asset), "the same font twice");
                Check.True(BitmapFontCache.GetFont(null) == null, "no asset, no font");
            },
            () => Check.Equal(FontFixtures.Describe(fixture),
                              FontFixtures.Describe(FontFixtures.Font(FontFixtures.Descriptor().Replace("\n", "\r\n"))),
                              "CRLF reads as LF"),
        };
        foreach (Action row in rows)
            row();
    }

    [Test]
    public void ThePixelScaleKeyScalesOnceAndALaterScaleMultipliesAdvancesAgain()
    {
        BitmapFont font =
            FontFixtures.Font(FontFixtures.Descriptor(FontFixtures.Info + " " + SpriteUIConstants.FontPixelScaleKey + "=2"));
        Check.Equal(2f, font.PixelScale, "scale from the info line");
        Check.Equal(20f, font.GetGlyph('A').advance, "advance scaled once");
        Check.Equal(-4f, font.GetGlyph('V').GetKerning('A'), "kerning scaled once");
        font.PixelScale = 3f;
        Check.Equal(60f, font.GetGlyph('A').advance, "advance multiplied again");
        Check.Equal(-6f, font.GetGlyph('V').GetKerning('A'), "kerning from the amount as read");
    }

    [Test]
    public void MissingRequiredKeyLogsItAndStopsReading()
    {
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.FontMissingKeyError, "base", "nobase"));
        BitmapFont font = FontFixtures.Font(
            FontFixtures.Descriptor(FontFixtures.Info, "common lineHeight=40 scaleW=256 scaleH=256 pages=1"), "nobase");
        Check.True(font.glyphs == null, "nothing read after the line");

        // A glyph line without its advance: the glyphs before it stay.
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.FontMissingKeyError, "xadvance", "noadvance"));
        font = FontFixtures.Font(FontFixtures.Lines(FontFixtures.Info, FontFixtures.Common, "chars count=3",
                                                    FontFixtures.Glyphs[0], "char id=66 x=0 y=0 width=1 height=1 " +
                                                    "xoffset=0 yoffset=0", FontFixtures.Glyphs[1], "kernings count=1",
                                                    FontFixtures.KerningAV), "noadvance");
        Check.True(font.ContainsChar('A') && !font.ContainsChar('B') && !font.ContainsChar('V'), "A only");
        Check.Equal(0, font.kerningCount, "kernings not read");
    }

    [Test]
    public void TwoPagesLogTheFaceAndTheFirstPageIsUsed()
    {
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.FontPagesError, "Fixture"));
        BitmapFont font = FontFixtures.Font(
            FontFixtures.Descriptor(FontFixtures.Info, FontFixtures.Common.Replace("pages=1", "pages=2")));
        Check.Equal(19f, font.MeasureWidth("AV"), "glyphs and kerning read on");
        Check.Equal(0.875f, font.GetGlyph('A').uvRect.y, "rectangles on the one page's size");
    }

    [Test]
    public void AGlyphCountWithoutANumberOrBelowZeroLogsTheAssetAndStops()
    {
        string[] counts = { "chars count", "chars count=-1" };
        foreach (string count in counts)
        {
            ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.FontGlyphCountError, "counted"));
            BitmapFont font = FontFixtures.Font(FontFixtures.Descriptor().Replace("chars count=3", count), "counted");
            Check.True(font.glyphs == null, count + ": no glyph array");
            Check.Equal(0, font.kerningCount, count + ": nothing after it read");
            Check.Equal(40, font.LineHeight, count + ": what came before kept");
        }
    }

    [Test]
    public void AMissingSectionLeavesEveryLaterOneMissing()
    {
        // No info line: the search for it runs to the end.
        BitmapFont font = FontFixtures.Font(FontFixtures.Descriptor().Replace(FontFixtures.Info + "\n", ""));
        Check.Equal(0, font.LineHeight, "no common");
        Check.True(font.glyphs == null && font.kerningCount == 0, "no glyphs, no kerning");
        // Sections out of order: common before info is never found.
        font = FontFixtures.Font(FontFixtures.Lines(FontFixtures.Common, FontFixtures.Info, "chars count=3",
                                                    FontFixtures.Glyphs[0]));
        Check.Equal(32, font.PixelSize, "info read");
        Check.Equal(0, font.LineHeight, "common missing");
        Check.True(font.glyphs == null, "chars missing after it");
    }

    [Test]
    public void KerningPairsWithoutTheSecondGlyphOrListedTwiceAreDropped()
    {
        // Four pairs counted: the dropped one counts as read, the line that is
        // no pair does not, and the pair after the fourth is never reached.
        BitmapFont font = FontFixtures.Font(FontFixtures.Lines(
            FontFixtures.Info, FontFixtures.Common, "chars count=3", FontFixtures.Glyphs[0], FontFixtures.Glyphs[1],
            FontFixtures.Glyphs[2], "kernings count=4", "kerning first=86 second=90 amount=-3", "not a kerning line",
            FontFixtures.KerningAV, "kerning first=65 second=86 amount=-7", "kerning first=86 second=65 amount=-1",
            "kerning first=32 second=65 amount=-4"));
        Check.Equal(9f, font.GetAdvance('A', 'V'), "the first of a doubled pair kept");
        Check.Equal(9f, font.GetAdvance('V', 'A'), "the fourth pair");
        Check.Equal(10f, font.GetAdvance(' ', 'A'), "a pair past the count not read");
        Check.True(font.GetGlyph(' ').kerning == null, "no maps for a glyph without pairs");
    }

    [Test]
    public void DescriptorNumbersAreCheckedBeforeUse()
    {
        // A huge count gives the same font as the lines present.
        BitmapFont exact = FontFixtures.Font(FontFixtures.Descriptor());
        BitmapFont huge = FontFixtures.Font(FontFixtures.Descriptor().Replace("chars count=3", "chars count=2147483647"));
        Check.True(huge.glyphs.Length <= 9 + 1, "glyph array within the lines: " + huge.glyphs.Length);
        Check.Equal(19f, huge.MeasureWidth("AV"), "glyphs and kerning of the huge count");
        Check.Equal(exact.MeasureWidth("A V"), huge.MeasureWidth("A V"), "the same measures");

        // Codes outside a character skipped, the first of a doubled code kept.
        BitmapFont odd = FontFixtures.Font(FontFixtures.Lines(
            FontFixtures.Info, FontFixtures.Common, "chars count=4",
            "char id=70000 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=7",
            "char id=-5 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=7", FontFixtures.Glyphs[0],
            "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=99"));
        Check.Equal(10f, odd.GetAdvance('A'), "the first 'A'");
        Check.False(odd.ContainsChar((char)(70000 & 0xFFFF)), "70000 not folded into a character");
        Check.Equal(1, odd.glyphIndex.Count, "only 'A' indexed");

        // Decimal points read the same under a culture with a decimal comma.
        CultureInfo culture = Thread.CurrentThread.CurrentCulture;
        try
        {
            Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
            BitmapFont font = FontFixtures.Font(FontFixtures.Lines(
                FontFixtures.Info + " " + SpriteUIConstants.FontPixelScaleKey + "=1.5", FontFixtures.Common,
                "chars count=1", "char id=65 x=12.8 y=0 width=16 height=32 xoffset=0.5 yoffset=0 xadvance=10"));
            Check.Equal(0.05f, font.GetGlyph('A').uvRect.x, "x 12.8");
            Check.Equal(0.5f, font.GetGlyph('A').offsetX, "x offset 0.5");
            Check.Equal(15f, font.GetAdvance('A'), "scale 1.5");
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = culture;
        }
    }

    // The builder's fonts: each descriptor with its page and a material showing it.
    [Test]
    public void TheBuildersFontsReadWithTheirPages()
    {
        string[] fonts = { "SpriteUI/Fonts/DejaVuSans32", "SpriteUI/Fonts/Block" };
        foreach (string path in fonts)
        {
            var asset = (TextAsset)Resources.Load(path, typeof(TextAsset));
            Check.True(asset != null, path);
            var page = (Texture2D)Resources.Load(path + " Page", typeof(Texture2D));
            var material = (Material)Resources.Load(path + " Material", typeof(Material));
            Check.True(page != null && material != null && material.mainTexture == page, path + ": page and material");
            BitmapFont font = BitmapFontCache.GetFont(asset);
            Check.Equal(page.width + "x" + page.height, font.textureWidth + "x" + font.textureHeight,
                        path + ": the page's size");
            foreach (char c in "ABCV# ")
                Check.True(font.ContainsChar(c), path + ": '" + c + "'");
        }

        BitmapFont dejaVu = BitmapFontCache.GetFont((TextAsset)Resources.Load(fonts[0], typeof(TextAsset)));
        Check.Equal(32, dejaVu.PixelSize, "DejaVu size");
        Check.Equal(96, dejaVu.glyphs.Length, "95 glyphs and one more");
        for (char c = ' '; c <= '~'; ++c)
            Check.True(dejaVu.GetAdvance(c) > 0f, "DejaVu advance of '" + c + "'");
        Check.True(dejaVu.kerningCount > 0 && dejaVu.MeasureWidth("AV") < dejaVu.GetAdvance('A') + dejaVu.GetAdvance('V'),
                   "DejaVu kerns A before V");

        BitmapFont block = BitmapFontCache.GetFont((TextAsset)Resources.Load(fonts[1], typeof(TextAsset)));
        Check.Equal("16 20 16", block.PixelSize + " " + block.LineHeight + " " + block.BaseHeight, "block sizes");
        Check.Equal("10 10 10 11 10 5 19 21", string.Format("{0} {1} {2} {3} {4} {5} {6} {7}", block.GetAdvance('A'),
                    block.GetAdvance('B'), block.GetAdvance('C'), block.GetAdvance('V'), block.GetAdvance('#'),
                    block.GetAdvance(' '), block.MeasureWidth("AV"), block.MeasureWidth("VA")), "block advances");
        Rect v = block.GetGlyph('V').uvRect;
        Check.Equal("0.46875 0.5 0.15625 0.5",
                    string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3}", v.x, v.y, v.width, v.height),
                    "'V' at (30, 0, 10, 16) on 64 x 32");
    }

    private const int kMutationCases = 2000;

    private static readonly string[] kMutationLines = {
        FontFixtures.Info + " " + SpriteUIConstants.FontPixelScaleKey + "=2", FontFixtures.Common, FontFixtures.Page,
        "chars count=3", FontFixtures.Glyphs[0], FontFixtures.Glyphs[1], FontFixtures.Glyphs[2], "kernings count=2",
        FontFixtures.KerningAV, "kerning first=86 second=65 amount=1",
    };

    private static readonly string[] kHugeNumbers = { "2147483647", "99999999", "-2147483648", "-1", "4294967296" };

    private static string MutateLine(string line, System.Random random)
    {
        string[] tokens = line.Split(' ');
        int at = random.Next(tokens.Length);
        switch (random.Next(9))
        {
        case 0: // a token dropped
            return string.Join(" ", tokens, 0, at) + (at + 1 < tokens.Length ? " " + string.Join(" ", tokens, at + 1,
                                                                                                     tokens.Length - at - 1) : "");
        case 1: // a token doubled
            tokens[at] = tokens[at] + " " + tokens[at];
            return string.Join(" ", tokens);
        case 2: // letters for digits
            return line.Replace(random.Next(10).ToString(), "x");
        case 3: // a huge or negative number for one of the line's numbers
            var numbers = System.Text.RegularExpressions.Regex.Matches(line, "=-?[0-9]+");
            if (numbers.Count == 0)
                return line;
            var number = numbers[random.Next(numbers.Count)];
            return line.Substring(0, number.Index) + "=" + kHugeNumbers[random.Next(kHugeNumbers.Length)] +
                   line.Substring(number.Index + number.Length);
        case 4:
            return line.Replace("=3", "=-" + random.Next(1, 5)).Replace("=65 ", "=70000 ");
        case 5:
            return line.Replace("pages=1", "pages=2").Replace("=86 ", "=65 ");
        case 6: // cut
            return line.Substring(0, random.Next(line.Length + 1));
        case 7: // '=' and spaces in odd places
            return line.Replace(" ", random.Next(2) == 0 ? "  " : "=");
        default:
            return line;
        }
    }

    // The errors a broken descriptor may log: each is declared once it came,
    // so only these, and nothing thrown, pass.
    private static readonly System.Collections.Generic.List<string> sLoggedErrors =
        new System.Collections.Generic.List<string>();

    private static void HearLog(string text, string stackTrace, LogType type)
    {
        if (type == LogType.Error && text.StartsWith("Font", StringComparison.Ordinal))
            sLoggedErrors.Add(text);
    }

    [Test]
    public void MutatedDescriptorsNeverThrowNorSizeBeyondTheirLines()
    {
        sLoggedErrors.Clear();
        Application.RegisterLogCallback(HearLog);
        var random = new System.Random(20261215);
        for (int n = 0; n < kMutationCases; ++n)
        {
            var lines = new System.Collections.Generic.List<string>();
            foreach (string line in kMutationLines)
            {
                int roll = random.Next(10);
                if (roll == 0)
                    continue; // a missing line (or section)
                string kept = roll < 4 ? MutateLine(line, random) : line;
                lines.Add(kept);
                if (roll == 9)
                    lines.Add(kept); // doubled: ids, pairs and sections twice
            }
            string text = string.Join(random.Next(4) == 0 ? "\r\n" : "\n", lines.ToArray());
            BitmapFont font = null;
            try
            {
                font = FontFixtures.Font(text);
                font.MeasureWidth("AV A\u00e9");
                font.StripUnsupported("AV\n#x");
            }
            catch (Exception e)
            {
                Check.Fail("case " + n + " threw " + e.GetType().Name + " on:\n" + text);
            }
            int present = text.Split('\n').Length;
            if (font.glyphs != null)
                Check.True(font.glyphs.Length <= present + 1,
                           "case " + n + ": " + font.glyphs.Length + " glyphs for " + present + " lines");
            foreach (var entry in font.glyphIndex)
                Check.True(font.glyphs[entry.Value] != null && font.glyphs[entry.Value].code == entry.Key,
                           "case " + n + ": index of " + (int)entry.Key);
        }
        Application.RegisterLogCallback(null);
        foreach (string text in sLoggedErrors)
            ExpectLog.Entry(LogSeverity.Error, text);
        Check.True(sLoggedErrors.Count > 0, "the mutations reached the error paths");
    }
}
