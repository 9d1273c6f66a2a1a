// The fixed texts of bitmap fonts and sprite text.
public static partial class SpriteUIConstants
{
    // ---- Colour tags inside sprite text

    // Four decimal components, red, green, blue, alpha (0 to 1), separated by
    // commas: "RGBA(1,0.5,0,1)". Its letters and '(' are what a font keeps
    // after dropping the characters it cannot draw.
    public const string DecimalTagOpener = "RGBA(";
    public const char DecimalTagCloser = ')';
    public const char DecimalTagSeparator = ',';
    // Six or eight hexadecimal digits, red, green, blue, optional alpha: "[#FF8000]".
    public const string HexTagOpener = "[#";
    public const char HexTagCloser = ']';

    // Ends a single-line text that was cut.
    public const string OverflowMarker = "...";
    // Its one character stands for every character of masked text.
    public const string DefaultMaskGlyph = "*";
    // Replaces a tab until the text's own expansion is built.
    public const string DefaultTabExpansion = "    ";
    // What a sprite text shows until it is given a text: 11 characters.
    public const string DefaultSpriteText = "Sprite text";

    // ---- Sprite text set-up warnings
    // The text's object.
    public const string TextNoFontAssetWarning = "Sprite text \"{0}\" has no font description asset; it shows nothing.";
    // The text's object, the asset's name.
    public const string TextNoFontWarning =
        "Sprite text \"{0}\": the font description \"{1}\" gives no font; it shows nothing.";
    // The text's object.
    public const string TextNoTextureWarning =
        "Sprite text \"{0}\" has no font texture on its material; its glyphs have no size.";

    // ---- Font descriptors (the text form of the BMFont format)

    public const string FontInfoTag = "info";
    public const string FontCommonTag = "common";
    public const string FontGlyphCountTag = "chars count";
    public const string FontGlyphTag = "char ";
    public const string FontKerningCountTag = "kernings count";
    public const string FontKerningTag = "kerning ";
    // Our own key on the info line: a factor on every advance and kerning
    // amount (not a key of the published format).
    public const string FontPixelScaleKey = "veltoPixelScale";

    // A required key missing from a descriptor line: the key, the asset's name.
    public const string FontMissingKeyError = "Font description \"{1}\" lacks the key \"{0}\"; reading stops there.";
    // A font on more than one texture page: the face's name.
    public const string FontPagesError =
        "Font \"{0}\" is spread over more than one texture page; its glyphs are drawn from the first page only.";
    // A glyph-count line without a count, or with one below 0: the asset's name.
    public const string FontGlyphCountError = "Font description \"{0}\" has no usable glyph count; reading stops there.";
}
