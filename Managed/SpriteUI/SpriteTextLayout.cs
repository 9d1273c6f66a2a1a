using System.Globalization;
using VeltoEngine;

// The layout step of sprite text: the caller's text becomes the text without
// colour tags (strippedText), the displayed string (shownText: tags removed,
// tabs expanded, wrap breaks made, masked, cut to one line) and one colour a
// displayed character (charColors). Texts come from players and peers, so
// malformed tags, stray openers and any wrap width lay out without throwing.
public partial class SpriteText
{
    // The work values of one layout's word wrap.
    private struct WrapState
    {
        // The last white space met: its index in shownBuilder, its position
        // in the text and its index in the text without tags.
        public int lastBreakOut;
        public int lastBreakIn;
        public int lastBreakStripped;
        // Width left on the current line, world units.
        public float remaining;
    }

    public void ParseAndWrapText(string text)
    {
        colorChangeIndices.Clear();
        tagPositions.Clear();
        tagColors.Clear();
        wrapBreaks.Clear();
        var wrap = new WrapState { lastBreakOut = -1, lastBreakIn = -1, lastBreakStripped = -1, remaining = wrapWidth };
        sourceText = text;
        if (string.IsNullOrEmpty(text) || bitmapFont == null)
        {
            strippedText = "";
            shownText = "";
            return;
        }
        text = text.Replace("\t", tabExpansion ?? "");
        if (colorTagsEnabled)
        {
            FindOpeners(text, SpriteUIConstants.DecimalTagOpener);
            FindOpeners(text, SpriteUIConstants.HexTagOpener);
        }
        if (string.IsNullOrEmpty(maskGlyph))
            maskGlyph = SpriteUIConstants.DefaultMaskGlyph;
        if (tagPositions.Count == 0)
            LayOutPlainText(text, ref wrap);
        else
            LayOutTaggedText(text, ref wrap);
    }

    private void FindOpeners(string text, string opener)
    {
        for (int at = text.IndexOf(opener, System.StringComparison.Ordinal); at >= 0;
             at = at + 1 < text.Length ? text.IndexOf(opener, at + 1, System.StringComparison.Ordinal) : -1)
            tagPositions.Add(at);
    }

    private bool WrappingOn
    {
        get { return wrapWidth > 0f && allowLineBreaks; }
    }

    private float WorldPerFontPixel
    {
        get { return unitScale * advanceScale; }
    }

    // One character c at position p of the text; s is the index it gets in
    // the text without tags.
    private void WrapStep(string text, int p, int s, bool tagged, ref WrapState wrap)
    {
        char c = text[p];
        BitmapFont font = bitmapFont;
        if (char.IsWhiteSpace(c))
        {
            if (c == '\n')
                wrap.remaining = wrapWidth;
            wrap.lastBreakOut = shownBuilder.Length;
            wrap.lastBreakIn = p;
            wrap.lastBreakStripped = s;
        }
        shownBuilder.Append(maskInput && c != '\n' ? maskGlyph[0] : c);
        if (tagged)
            strippedBuilder.Append(c);
        // The real character's advance, also when it shows masked; kerned
        // against what stands before it in the text, a tag's closer included.
        float advance = p == wrap.lastBreakIn + 1 || p == 0 ? font.GetAdvance(c) : font.GetAdvance(text[p - 1], c);
        wrap.remaining -= advance * WorldPerFontPixel;
        if (wrap.remaining >= 0f)
            return;
        if (p == wrap.lastBreakIn)
            wrap.remaining = wrapWidth;
        else
            wrap.remaining = wrapWidth - font.MeasureRange(shownBuilder, wrap.lastBreakOut + 1, shownBuilder.Length - 1) *
                                             WorldPerFontPixel;
        if (wrap.remaining >= 0f)
        {
            // The line fits once broken at its last white space.
            if (wrap.lastBreakOut >= 0)
            {
                shownBuilder[wrap.lastBreakOut] = '\n';
                wrapBreaks.Add(new NewlineInsertInfo(wrap.lastBreakStripped, 0));
            }
            return;
        }
        // A word wider than a line: it is broken before c.
        int at = shownBuilder.Length - 1;
        shownBuilder.Insert(at, '\n');
        wrap.remaining = wrapWidth - font.GetAdvance(c) * WorldPerFontPixel;
        wrapBreaks.Add(new NewlineInsertInfo(s, 1));
        if (tagged)
        {
            // A colour that began at c still begins at c.
            for (int k = colorChangeIndices.Count - 1; k >= 0 && colorChangeIndices[k] >= at; --k)
                colorChangeIndices[k] += 1;
        }
    }

    private void LayOutPlainText(string text, ref WrapState wrap)
    {
        strippedText = text;
        shownBuilder.Length = 0;
        if (WrappingOn)
        {
            for (int p = 0; p < text.Length; ++p)
                WrapStep(text, p, p, false, ref wrap);
        }
        else if (maskInput)
            shownBuilder.Append(maskGlyph[0], text.Length);
        else
            shownBuilder.Append(text);
        shownText = shownBuilder.ToString();
        if (!allowLineBreaks)
        {
            FitToSingleLine();
            shownText = shownBuilder.ToString();
        }
        GrowCharColors();
        for (int l = 0; l < charColors.Length; ++l)
            charColors[l] = baseColor;
        colorsDirty = true;
    }

    private void LayOutTaggedText(string text, ref WrapState wrap)
    {
        tagPositions.Sort();
        tagPositions.Add(-1);
        strippedBuilder.Length = 0;
        shownBuilder.Length = 0;
        bool wrapping = WrappingOn;
        int pos = 0, i = 0;
        while (pos < text.Length)
        {
            int tagAt = tagPositions[i];
            if (tagAt == pos)
            {
                if (string.CompareOrdinal(text, pos, SpriteUIConstants.DecimalTagOpener, 0,
                                          SpriteUIConstants.DecimalTagOpener.Length) == 0)
                    pos = ReadTag(text, pos, SpriteUIConstants.DecimalTagOpener.Length,
                                  SpriteUIConstants.DecimalTagCloser, false);
                else if (string.CompareOrdinal(text, pos, SpriteUIConstants.HexTagOpener, 0,
                                               SpriteUIConstants.HexTagOpener.Length) == 0)
                    pos = ReadTag(text, pos, SpriteUIConstants.HexTagOpener.Length, SpriteUIConstants.HexTagCloser,
                                  true);
                ++i;
            }
            else if (wrapping)
            {
                WrapStep(text, pos, strippedBuilder.Length, true, ref wrap);
                ++pos;
            }
            else
            {
                // The run up to the next tag. An opener inside an earlier tag's
                // content lies behind pos: the rest of the text is then plain,
                // as wrapping shows it.
                int end = tagAt >= pos ? tagAt : text.Length;
                strippedBuilder.Append(text, pos, end - pos);
                if (!maskInput)
                    shownBuilder.Append(text, pos, end - pos);
                else
                {
                    for (int k = pos; k < end; ++k)
                    {
                        if (bitmapFont.ContainsChar(text[k]))
                            shownBuilder.Append(maskGlyph[0]);
                    }
                }
                pos = end;
            }
        }
        if (colorChangeIndices.Count == 0)
        {
            colorChangeIndices.Add(0);
            tagColors.Add(baseColor);
        }
        strippedText = strippedBuilder.ToString();
        shownText = shownBuilder.ToString();
        if (!allowLineBreaks)
        {
            FitToSingleLine();
            shownText = shownBuilder.ToString();
        }
        GrowCharColors();
        // Every change recorded at one index applies in order, so the last
        // of several tags with nothing between them wins.
        Color current = baseColor;
        int ci = 0, changes = colorChangeIndices.Count;
        for (int l = 0; l < shownText.Length; ++l)
        {
            while (ci < changes && colorChangeIndices[ci] <= l)
            {
                current = tagColors[ci];
                ++ci;
            }
            charColors[l] = current;
        }
        colorsDirty = true;
    }

    // The tag whose opener stands at pos: its colour starts at the next
    // displayed character. Returns the position after its closer (a tag
    // without one takes the rest of the text).
    private int ReadTag(string text, int pos, int openerLength, char closer, bool hex)
    {
        int tagAt = pos;
        pos += openerLength;
        int close = text.IndexOf(closer, tagAt);
        int n = (close >= 0 ? close : text.Length) - pos;
        string content = text.Substring(pos, n);
        colorChangeIndices.Add(shownBuilder.Length);
        tagColors.Add(hex ? ParseHexTagColor(content) : ParseDecimalTagColor(content));
        return pos + n + 1;
    }

    private void GrowCharColors()
    {
        if (charColors == null || charColors.Length < shownText.Length)
            charColors = new Color[shownText.Length];
    }

    // Four decimal components, red, green, blue, alpha, 0 to 1; anything
    // else is the base colour.
    public Color ParseDecimalTagColor(string content)
    {
        string[] parts = content.Split(SpriteUIConstants.DecimalTagSeparator);
        if (parts.Length != 4)
            return baseColor;
        var components = new float[4];
        for (int k = 0; k < 4; ++k)
        {
            if (!float.TryParse(parts[k], NumberStyles.Float, CultureInfo.InvariantCulture, out components[k]))
                return baseColor;
        }
        return baseColor * new Color(components[0], components[1], components[2], components[3]);
    }

    // Red, green and blue hexadecimal pairs, and alpha from a fourth pair
    // when there are exactly eight digits; anything else is the base colour.
    public Color ParseHexTagColor(string content)
    {
        if (content.Length < 6)
            return baseColor;
        int r = HexPair(content, 0), g = HexPair(content, 2), b = HexPair(content, 4);
        int a = content.Length == 8 ? HexPair(content, 6) : 255;
        if (r < 0 || g < 0 || b < 0 || a < 0)
            return baseColor;
        return baseColor * new Color(r / 255f, g / 255f, b / 255f, a / 255f);
    }

    private static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // -1 when either character is not a hexadecimal digit.
    private static int HexPair(string s, int at)
    {
        int high = HexDigit(s[at]), low = HexDigit(s[at + 1]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    }

    // An index in the text without tags to its index in the displayed string.
    public int TextIndexToWrappedIndex(int i)
    {
        int wrapped = i;
        foreach (NewlineInsertInfo record in wrapBreaks)
        {
            if (record.position > i)
                break;
            wrapped += record.addedChars;
        }
        return wrapped;
    }

    // The reverse: each break is compared where it stands in the displayed
    // string, which the breaks before it have moved.
    public int WrappedIndexToTextIndex(int i)
    {
        int text = i, added = 0;
        foreach (NewlineInsertInfo record in wrapBreaks)
        {
            if (record.position + added > i)
                break;
            text -= record.addedChars;
            added += record.addedChars;
        }
        return text;
    }

    // Single-line mode: the first line only, cut with the overflow marker
    // until it fits the wrap width.
    public void FitToSingleLine()
    {
        string marker = SpriteUIConstants.OverflowMarker;
        int feed = shownText.IndexOf('\n');
        if (feed >= 0)
        {
            shownBuilder.Length = feed;
            shownBuilder.Append(marker);
        }
        float scale = WorldPerFontPixel;
        if (wrapWidth > 0f && bitmapFont != null &&
            bitmapFont.MeasureRange(shownBuilder, 0, shownBuilder.Length - 1) * scale > wrapWidth)
        {
            float markerWidth = bitmapFont.MeasureWidth(marker) * scale;
            int length = shownBuilder.Length, k = 1;
            for (;; ++k)
            {
                float rest = bitmapFont.MeasureRange(shownBuilder, 0, length - 1 - k) * scale;
                if (rest + markerWidth <= wrapWidth || rest == 0f || k >= length)
                    break;
            }
            shownBuilder.Length = length - System.Math.Min(k, length);
            shownBuilder.Append(marker);
        }
        if (maskInput)
        {
            char mask = string.IsNullOrEmpty(maskGlyph) ? SpriteUIConstants.DefaultMaskGlyph[0] : maskGlyph[0];
            for (int k = 0; k < shownBuilder.Length; ++k)
                shownBuilder[k] = mask;
        }
    }
}
