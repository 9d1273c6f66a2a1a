using System.Collections.Generic;
using System.Globalization;
using System.Text;
using VeltoEngine;

// One character of a bitmap font: where it lies on the font page, where its
// quad goes relative to the pen, how far the pen moves after it, and its
// kerning against the characters that may come before it.
public class BitmapFontGlyph
{
    // Previous character -> adjustment in pixels, already scaled by the
    // font's pixel scale; null while the glyph has no kerning pair.
    public Dictionary<char, float> kerning;
    // The same keys with the amounts as the descriptor wrote them, so a new
    // scale is always applied to the original amounts.
    public Dictionary<char, float> kerningAsRead;
    public int code;
    // On the page, 0..1 with v upward.
    public Rect uvRect;
    // Pixels from the pen to the quad's left edge.
    public float offsetX;
    // Pixels from the line's top to the quad's top, upward positive.
    public float offsetY;
    public float advance;

    public float GetKerning(char previous)
    {
        float amount;
        if (kerning == null || !kerning.TryGetValue(previous, out amount))
            return 0f;
        return amount;
    }
}

// A bitmap font read from a text asset in the text form of the BMFont
// descriptor: the glyph table of one page, and measuring in font pixels.
// Descriptors come from files and bundles, so every number is checked
// before it sizes or indexes anything, and reading never throws.
public class BitmapFont
{
    internal TextAsset fontAsset;
    internal Dictionary<char, int> glyphIndex;
    internal BitmapFontGlyph[] glyphs;
    internal string faceName;
    internal int lineHeight;
    internal int baseHeight;
    internal int textureWidth;
    internal int textureHeight;
    internal int pixelSize;
    internal float pixelScale;
    internal int kerningCount;

    private static readonly char[] kTokenSeparators = { ' ', '=' };
    private static readonly char[] kCountSeparator = { '=' };

    // Set by a parser that met a line it cannot go on from; the load stops
    // with the font as far as read.
    private bool loadStopped;

    public BitmapFont(TextAsset description)
    {
        glyphIndex = new Dictionary<char, int>();
        pixelScale = 1f;
        Load(description);
    }

    public int LineHeight
    {
        get { return lineHeight; }
        set { lineHeight = value; }
    }

    public int BaseHeight
    {
        get { return baseHeight; }
    }

    public int PixelSize
    {
        get { return pixelSize; }
    }

    public float PixelScale
    {
        get { return pixelScale; }
        set
        {
            float old = pixelScale;
            pixelScale = value;
            if (old == value || glyphs == null)
                return;
            // Advances are scaled in place; kerning always from the amounts as read.
            foreach (BitmapFontGlyph glyph in glyphs)
            {
                if (glyph == null)
                    continue;
                glyph.advance *= value;
                if (glyph.kerning == null)
                    continue;
                foreach (KeyValuePair<char, float> pair in glyph.kerningAsRead)
                    glyph.kerning[pair.Key] = pair.Value * value;
            }
        }
    }

    public TextAsset FontAsset
    {
        get { return fontAsset; }
    }

    public void Load(TextAsset description)
    {
        if (description == null)
            return;
        fontAsset = description;
        loadStopped = false;
        string[] lines = (description.text ?? "").Split('\n');

        string found;
        int next = FindSection(lines, SpriteUIConstants.FontInfoTag, 0, out found);
        if (found != null)
            ParseInfo(found);
        if (!loadStopped)
        {
            next = FindSection(lines, SpriteUIConstants.FontCommonTag, next, out found);
            if (found != null)
                ParseCommon(found);
        }
        if (!loadStopped)
        {
            next = FindSection(lines, SpriteUIConstants.FontGlyphCountTag, next, out found);
            if (found != null)
                ParseGlyphCount(found, lines.Length - next);
        }
        if (!loadStopped && glyphs != null)
        {
            for (int g = 0; g < glyphs.Length && next < lines.Length && !loadStopped; ++g)
            {
                if (!ParseGlyph(lines[next], g))
                    break;
                ++next;
            }
        }
        if (!loadStopped)
        {
            next = FindSection(lines, SpriteUIConstants.FontKerningCountTag, next, out found);
            if (found != null)
            {
                ParseKerningCount(found);
                for (int read = 0; read < kerningCount && next < lines.Length && !loadStopped; ++next)
                {
                    if (ParseKerning(lines[next]))
                        ++read;
                }
            }
        }
        loadStopped = false;

        float scale = pixelScale;
        pixelScale = 0f;
        PixelScale = scale;
    }

    // The first non-empty line from `start` on that begins with the prefix,
    // trimmed, in `found` (null when none); returns the index after it, or
    // the number of lines.
    private static int FindSection(string[] lines, string prefix, int start, out string found)
    {
        for (int i = start; i < lines.Length; ++i)
        {
            string line = lines[i].Trim();
            if (line.Length != 0 && line.StartsWith(prefix, System.StringComparison.Ordinal))
            {
                found = line;
                return i + 1;
            }
        }
        found = null;
        return lines.Length;
    }

    private static string[] Tokens(string line)
    {
        return line.Split(kTokenSeparators);
    }

    // The index of the key at or after `from` that has a value token after
    // it; -1 when there is none, logged for a required key.
    private int FindKey(string key, string[] tokens, int from, bool required)
    {
        for (int i = from < 0 ? 0 : from; i + 1 < tokens.Length; ++i)
        {
            if (tokens[i] == key)
                return i;
        }
        if (required)
        {
            Debug.LogError(string.Format(SpriteUIConstants.FontMissingKeyError, key, AssetName()));
            loadStopped = true;
        }
        return -1;
    }

    private string AssetName()
    {
        return fontAsset == null ? "" : fontAsset.name;
    }

    // Reads what the format writes as an integer; anything else reads as 0.
    private static int ReadInt(string text)
    {
        int value;
        return int.TryParse(text, NumberStyles.Integer, CultureInfo.InvariantCulture, out value) ? value : 0;
    }

    private static float ReadFloat(string text)
    {
        float value;
        return float.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out value) ? value : 0f;
    }

    private static int Magnitude(int value)
    {
        return value == int.MinValue ? int.MaxValue : System.Math.Abs(value);
    }

    // Required keys in the order the format writes them, each searched from
    // the previous one; false (logged, load stopped) at the first missing.
    private bool FindKeys(string[] tokens, string[] keys, int[] at)
    {
        int from = 0;
        for (int k = 0; k < keys.Length; ++k)
        {
            at[k] = FindKey(keys[k], tokens, from, true);
            if (at[k] < 0)
                return false;
            from = at[k];
        }
        return true;
    }

    private static readonly string[] kInfoKeys = { "face", "size" };
    private static readonly string[] kCommonKeys = { "lineHeight", "base", "scaleW", "scaleH", "pages" };
    private static readonly string[] kGlyphKeys = { "id", "x", "y", "width", "height", "xoffset", "yoffset",
                                                    "xadvance" };
    private static readonly string[] kKerningKeys = { "first", "second", "amount" };

    private void ParseInfo(string line)
    {
        string[] tokens = Tokens(line);
        var at = new int[kInfoKeys.Length];
        if (!FindKeys(tokens, kInfoKeys, at))
            return;
        faceName = tokens[at[0] + 1].Trim('"');
        pixelSize = Magnitude(ReadInt(tokens[at[1] + 1]));
        int scaleKey = FindKey(SpriteUIConstants.FontPixelScaleKey, tokens, at[1], false);
        if (scaleKey >= 0)
            pixelScale = System.Math.Abs(ReadFloat(tokens[scaleKey + 1]));
    }

    private void ParseCommon(string line)
    {
        string[] tokens = Tokens(line);
        var at = new int[kCommonKeys.Length];
        if (!FindKeys(tokens, kCommonKeys, at))
            return;
        lineHeight = ReadInt(tokens[at[0] + 1]);
        baseHeight = ReadInt(tokens[at[1] + 1]);
        textureWidth = ReadInt(tokens[at[2] + 1]);
        textureHeight = ReadInt(tokens[at[3] + 1]);
        if (ReadInt(tokens[at[4] + 1]) > 1)
            Debug.LogError(string.Format(SpriteUIConstants.FontPagesError, faceName));
    }

    // The array holds one entry more than the declared count, but never more
    // than the lines left after the count line plus one: a glyph needs a line.
    private void ParseGlyphCount(string line, int linesLeft)
    {
        string[] parts = line.Split(kCountSeparator);
        int count = parts.Length < 2 ? -1 : ReadInt(parts[1]);
        if (count < 0)
        {
            Debug.LogError(string.Format(SpriteUIConstants.FontGlyphCountError, AssetName()));
            loadStopped = true;
            return;
        }
        glyphs = new BitmapFontGlyph[System.Math.Min(count, linesLeft) + 1];
    }

    private static bool IsCharacterCode(int code)
    {
        return code >= 0 && code <= 0xFFFF;
    }

    // False when the line is not a glyph line (it ends the glyph list).
    private bool ParseGlyph(string line, int g)
    {
        if (!line.StartsWith(SpriteUIConstants.FontGlyphTag, System.StringComparison.Ordinal))
            return false;
        string[] tokens = Tokens(line);
        var at = new int[kGlyphKeys.Length];
        if (!FindKeys(tokens, kGlyphKeys, at))
            return true;
        int id = ReadInt(tokens[at[0] + 1]);
        // A code no character holds, or one listed before: the first keeps it.
        if (!IsCharacterCode(id) || glyphIndex.ContainsKey((char)id))
            return true;
        float x = ReadFloat(tokens[at[1] + 1]);
        float y = ReadFloat(tokens[at[2] + 1]);
        float width = ReadFloat(tokens[at[3] + 1]);
        float height = ReadFloat(tokens[at[4] + 1]);
        var glyph = new BitmapFontGlyph();
        glyph.code = id;
        glyph.uvRect = new Rect(x / textureWidth, 1f - (y + height) / textureHeight, width / textureWidth,
                                height / textureHeight);
        glyph.offsetX = ReadFloat(tokens[at[5] + 1]);
        glyph.offsetY = -ReadFloat(tokens[at[6] + 1]);
        glyph.advance = ReadInt(tokens[at[7] + 1]);
        glyphs[g] = glyph;
        glyphIndex.Add((char)id, g);
        return true;
    }

    private void ParseKerningCount(string line)
    {
        string[] parts = line.Split(kCountSeparator);
        kerningCount = parts.Length < 2 ? 0 : ReadInt(parts[1]);
    }

    // False when the line is not a kerning line (skipped, not counted).
    private bool ParseKerning(string line)
    {
        if (!line.StartsWith(SpriteUIConstants.FontKerningTag, System.StringComparison.Ordinal))
            return false;
        string[] tokens = Tokens(line);
        var at = new int[kKerningKeys.Length];
        if (!FindKeys(tokens, kKerningKeys, at))
            return true;
        int first = ReadInt(tokens[at[0] + 1]);
        int second = ReadInt(tokens[at[1] + 1]);
        int amount = ReadInt(tokens[at[2] + 1]);
        if (!IsCharacterCode(first) || !IsCharacterCode(second))
            return true;
        BitmapFontGlyph glyph = GetGlyph((char)second);
        if (glyph == null)
            return true;
        if (glyph.kerning == null)
        {
            glyph.kerning = new Dictionary<char, float>();
            glyph.kerningAsRead = new Dictionary<char, float>();
        }
        if (glyph.kerning.ContainsKey((char)first))
            return true;
        glyph.kerning.Add((char)first, amount);
        glyph.kerningAsRead.Add((char)first, amount);
        return true;
    }

    public BitmapFontGlyph GetGlyph(char c)
    {
        int index;
        return glyphIndex.TryGetValue(c, out index) ? glyphs[index] : null;
    }

    public bool ContainsChar(char c)
    {
        return glyphIndex.ContainsKey(c);
    }

    public float GetAdvance(char current)
    {
        BitmapFontGlyph glyph = GetGlyph(current);
        return glyph == null ? 0f : glyph.advance;
    }

    public float GetAdvance(char previous, char current)
    {
        BitmapFontGlyph glyph = GetGlyph(current);
        return glyph == null ? 0f : glyph.advance + glyph.GetKerning(previous);
    }

    public float MeasureWidth(string s)
    {
        return s == null ? 0f : MeasureRange(s, 0, s.Length - 1);
    }

    // Characters first..last; the first one's kerning against the character
    // before the range is not counted.
    public float MeasureRange(string s, int first, int last)
    {
        if (s == null || !ClampRange(s.Length, ref first, ref last))
            return 0f;
        float width = GetAdvance(s[first]);
        for (int i = first + 1; i <= last; ++i)
            width += AdvanceAfter(s[i - 1], s[i]);
        return width;
    }

    public float MeasureRange(StringBuilder s, int first, int last)
    {
        if (s == null || !ClampRange(s.Length, ref first, ref last))
            return 0f;
        float width = GetAdvance(s[first]);
        for (int i = first + 1; i <= last; ++i)
            width += AdvanceAfter(s[i - 1], s[i]);
        return width;
    }

    // The range within a text of that length; false for none left.
    private static bool ClampRange(int length, ref int first, ref int last)
    {
        if (first >= length || last < first)
            return false;
        if (last > length - 1)
            last = length - 1;
        if (first < 0)
            first = 0;
        return true;
    }

    // The advance of `c` with its kerning after `previous`; nothing for a
    // character the font lacks.
    private float AdvanceAfter(char previous, char c)
    {
        BitmapFontGlyph glyph = GetGlyph(c);
        return glyph != null ? glyph.advance + glyph.GetKerning(previous) : 0f;
    }

    // Keeps line feeds, tabs and the characters of colour tags' closers and
    // separators whether or not the font draws them.
    public string StripUnsupported(string s)
    {
        if (string.IsNullOrEmpty(s))
            return s;
        var kept = new StringBuilder(s.Length);
        for (int i = 0; i < s.Length; ++i)
        {
            // A colour tag is kept whole, to its closer (or the end, as the
            // layout reads one without it): its digits and letters are not
            // drawn, and a font without them would otherwise break the tag.
            int tagEnd = ColourTagEnd(s, i);
            if (tagEnd > i)
            {
                kept.Append(s, i, tagEnd - i);
                i = tagEnd - 1;
                continue;
            }
            char c = s[i];
            if (ContainsChar(c) || c == '\n' || c == '\t' || c == '#' || c == '[' || c == ']' || c == '(' ||
                c == ')' || c == ',')
                kept.Append(c);
        }
        return kept.ToString();
    }

    private static readonly string[] tagOpeners = { SpriteUIConstants.DecimalTagOpener,
                                                    SpriteUIConstants.HexTagOpener };
    private static readonly char[] tagClosers = { SpriteUIConstants.DecimalTagCloser, SpriteUIConstants.HexTagCloser };

    // The end (exclusive) of the colour tag opening at i, or i when none opens there.
    private static int ColourTagEnd(string s, int i)
    {
        for (int k = 0; k < tagOpeners.Length; ++k)
        {
            if (string.CompareOrdinal(s, i, tagOpeners[k], 0, tagOpeners[k].Length) != 0)
                continue;
            int close = s.IndexOf(tagClosers[k], i + tagOpeners[k].Length);
            return close < 0 ? s.Length : close + 1;
        }
        return i;
    }
}

// One parsed font per descriptor asset, shared by every text using it.
public static class BitmapFontCache
{
    internal static BitmapFont[] fonts = new BitmapFont[0];

    public static BitmapFont GetFont(TextAsset description)
    {
        if (description == null)
            return null;
        for (int i = 0; i < fonts.Length; ++i)
        {
            if (fonts[i].fontAsset == description)
            {
                // While editing, read again so a changed descriptor shows at once.
                if (!Application.isPlaying)
                    fonts[i] = new BitmapFont(description);
                return fonts[i];
            }
        }
        var font = new BitmapFont(description);
        AddFont(font);
        return font;
    }

    public static void AddFont(BitmapFont font)
    {
        var grown = new BitmapFont[fonts.Length + 1];
        System.Array.Copy(fonts, grown, fonts.Length);
        grown[fonts.Length] = font;
        fonts = grown;
    }
}
