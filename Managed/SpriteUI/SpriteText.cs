using System.Collections.Generic;
using System.Text;
using VeltoEngine;

// The toolkit's text behaviour: a string drawn with a bitmap font, with
// colour tags, word wrap, masking and a single-line mode. The layout that
// turns the caller's text into the displayed string and its colours is in
// SpriteTextLayout.cs.
public partial class SpriteText : MonoBehaviour
{
    // A line break that word wrap made: `position` is the index, in the text
    // without colour tags, of the white space that became a line feed
    // (`addedChars` 0) or of the character a line feed was inserted before
    // (`addedChars` 1).
    public struct NewlineInsertInfo
    {
        public int position;
        public int addedChars;

        public NewlineInsertInfo(int position, int addedChars)
        {
            this.position = position;
            this.addedChars = addedChars;
        }
    }

    // Fields in the order the component declares them: settings stored with
    // the scene are public, run-time state is internal.
    public string sourceText = SpriteUIConstants.DefaultSpriteText;
    internal string tabExpansion = SpriteUIConstants.DefaultTabExpansion;
    public TextAsset fontAsset;
    public string maskGlyph = SpriteUIConstants.DefaultMaskGlyph;
    internal Color[] charColors = new Color[0];
    internal string strippedText = "";
    internal string shownText = "";
    internal List<NewlineInsertInfo> wrapBreaks = new List<NewlineInsertInfo>();
    internal BitmapFont bitmapFont;
    internal StringBuilder shownBuilder = new StringBuilder();
    internal StringBuilder strippedBuilder = new StringBuilder();
    internal List<int> colorChangeIndices = new List<int>();
    internal List<int> tagPositions = new List<int>();
    internal List<Color> tagColors = new List<Color>();
    public float advanceScale = 1f;
    public Color baseColor = Color.white;
    public float wrapWidth;
    public bool allowLineBreaks = true;
    public bool colorTagsEnabled = true;
    public bool maskInput;
    internal bool colorsDirty;
    internal float unitScale;
}
