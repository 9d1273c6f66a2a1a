using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Sprite text on the builder's block font (pixel size 16, line height 20,
// 'A', 'B', 'C' solid 8 x 16 blocks advancing 10 on a 64 x 32 page, no 'x').
// At glyph height 16 one font pixel is one world unit, so a glyph's quad is
// 8 x 16 and a line steps 22 (1.1 x 20).
internal static class TextFixtures
{
    public static TextAsset BlockAsset()
    {
        return (TextAsset)Resources.Load("SpriteUI/Fonts/Block", typeof(TextAsset));
    }

    public static Material BlockMaterial()
    {
        return (Material)Resources.Load("SpriteUI/Fonts/Block Material", typeof(Material));
    }

    // A text object with its filter and renderer, no font yet.
    public static SpriteText Bare(string name)
    {
        var owner = new GameObject(name);
        owner.AddComponent(typeof(MeshFilter));
        owner.AddComponent(typeof(MeshRenderer));
        return (SpriteText)owner.AddComponent(typeof(SpriteText));
    }

    // The block font lacks hex digits: a tagged text keeps them only when
    // unknown glyphs are not dropped.
    public static SpriteText Block(string name, string text, bool dropUnknownGlyphs = true)
    {
        SpriteText made = Bare(name);
        made.dropUnknownGlyphs = dropUnknownGlyphs;
        made.glyphHeight = 16f;
        made.AssignFont(BlockAsset(), BlockMaterial());
        made.Text = text;
        return made;
    }

    public static Vector3[] Quad(SpriteText text, int c)
    {
        Vector3[] drawn = text.MeshVertices;
        return new[] { drawn[4 * c], drawn[4 * c + 1], drawn[4 * c + 2], drawn[4 * c + 3] };
    }

    // Upper-left and lower-right corner of quad c as drawn.
    public static void Box(SpriteText text, int c, float left, float top, float right, float bottom, string what)
    {
        Vector3[] q = Quad(text, c);
        Check.Near(left, q[0].x, 1e-4, what + ": left");
        Check.Near(top, q[0].y, 1e-4, what + ": top");
        Check.Near(right, q[2].x, 1e-4, what + ": right");
        Check.Near(bottom, q[2].y, 1e-4, what + ": bottom");
        Check.Near(q[0].x, q[1].x, 1e-4, what + ": lower-left under upper-left");
        Check.Near(q[2].x, q[3].x, 1e-4, what + ": upper-right over lower-right");
    }

    // A mark in the engine mesh that only an upload replaces.
    public static void MarkMesh(SpriteText text)
    {
        Mesh mesh = SpriteFixtures.DrawnMesh(text);
        Vector3[] marked = mesh.vertices;
        marked[0] = new Vector3(-999, -999, -999);
        mesh.vertices = marked;
    }

    public static bool MeshMarked(SpriteText text)
    {
        return SpriteFixtures.DrawnMesh(text).vertices[0] == new Vector3(-999, -999, -999);
    }

    public static bool Collapsed(SpriteText text, int c)
    {
        foreach (Vector3 v in Quad(text, c))
            if (v != Vector3.zero)
                return false;
        return true;
    }

    public static void Near(float x, float y, float z, Vector3 actual, string what)
    {
        SpriteFixtures.Near(new Vector3(x, y, z), actual, what);
    }
}

// The mesh a text builds: anchors, lines, alignment, clipping, the buffers.
public class SpriteTextMeshTests
{
    [Test]
    public void AnEmptyTextClearsTheMesh()
    {
        SpriteText text = TextFixtures.Block("emptied", "ABC");
        text.baseColor = new Color(0.25f, 0.5f, 0.75f, 1f);
        text.Text = "";
        Vector3[] drawn = text.MeshVertices;
        Color[] colours = SpriteFixtures.DrawnMesh(text).colors;
        Check.Equal(12, drawn.Length, "the buffers kept");
        for (int v = 0; v < drawn.Length; ++v)
        {
            SpriteFixtures.Near(Vector3.zero, drawn[v], "vertex " + v);
            SpriteFixtures.Near(text.baseColor, colours[v], "colour " + v);
        }
        foreach (Vector3 corner in new[] { text.cornerTL, text.cornerBR, text.unclippedTL, text.unclippedBR })
            SpriteFixtures.Near(Vector3.zero, corner, "corner");
    }

    [Test]
    public void SetColorLaysOutAgainAndMultipliesTheTagColours()
    {
        // Unknown glyphs dropped, as by default: the tag's digits and letters,
        // which the block font lacks, stay in the tag.
        SpriteText text = TextFixtures.Block("tinted", "A[#FF8000]B");
        Color[] before = SpriteFixtures.DrawnMesh(text).colors;
        SpriteFixtures.Near(new Color(1f, 128f / 255f, 0f, 1f), before[4], "tag colour on B");
        text.SetColor(new Color(0.5f, 0.5f, 1f, 0.5f));
        Color[] after = SpriteFixtures.DrawnMesh(text).colors;
        SpriteFixtures.Near(new Color(0.5f, 0.5f, 1f, 0.5f), after[0], "A takes the base colour");
        SpriteFixtures.Near(new Color(0.5f, 64f / 255f, 0f, 0.5f), after[4], "B's tag times the base");
        Check.Equal("AB", text.shownText, "laid out again");
    }

    [Test]
    public void ACentredLineSitsAroundTheOrigin()
    {
        SpriteText text = TextFixtures.Block("centred", "AB");
        text.depthOffset = 2f;
        text.Anchor = SpriteText.AnchorPoint.Center;
        // w = 20 (two advances), h = 16 (the font's pixel size).
        TextFixtures.Near(-10, 8, 2, text.cornerTL, "cornerTL");
        TextFixtures.Near(10, -8, 0, text.cornerBR, "cornerBR");
        TextFixtures.Box(text, 0, -10, 8, -2, -8, "A from the corner");
        TextFixtures.Box(text, 1, 0, 8, 8, -8, "B one advance on");
        Check.Near(2f, TextFixtures.Quad(text, 0)[0].z, 1e-6, "at the depth offset");
        TextFixtures.Near(0, 0, 2, text.GetExtentCenter(), "the extent's centre");
    }

    [Test]
    public void LinesAlignInsideTheWidestAndStepApart()
    {
        SpriteText text = TextFixtures.Block("aligned", "AB\nABC");
        text.Alignment = SpriteText.LineAlignment.AlignRight;
        // W = 30; the first line (20) starts at 10, the second at 0, 22 lower.
        TextFixtures.Box(text, 0, 10, 0, 18, -16, "line 1, A");
        TextFixtures.Box(text, 1, 20, 0, 28, -16, "line 1 ends at W");
        Check.True(TextFixtures.Collapsed(text, 2), "the line feed's quad is zero");
        TextFixtures.Box(text, 3, 0, -22, 8, -38, "line 2 starts a line step lower");
        TextFixtures.Box(text, 5, 20, -22, 28, -38, "line 2 ends at W");
        Check.Near(22f, text.LineStep, 1e-5, "line step");
        TextFixtures.Near(0, 0, 0, text.cornerTL, "cornerTL");
        // H = 2 x 16 + the gap of 6.
        TextFixtures.Near(30, -38, 0, text.cornerBR, "cornerBR");

        // An anchor outside 0..8: the first line at (0, 0), the corners as
        // they were; on one line it lays out as TopLeft.
        text.Alignment = SpriteText.LineAlignment.AlignLeft;
        text.Anchor = (SpriteText.AnchorPoint)4;
        Vector3 tl = text.cornerTL, br = text.cornerBR;
        text.Anchor = (SpriteText.AnchorPoint)9;
        TextFixtures.Box(text, 0, 0, 0, 8, -16, "anchor 9, line 1");
        TextFixtures.Box(text, 3, 0, -22, 8, -38, "anchor 9, line 2");
        SpriteFixtures.Near(tl, text.cornerTL, "cornerTL kept");
        SpriteFixtures.Near(br, text.cornerBR, "cornerBR kept");
        text.Text = "AB";
        TextFixtures.Box(text, 0, 0, 0, 8, -16, "anchor 9, one line");
        TextFixtures.Near(20, -16, 0, text.cornerBR, "one line, as TopLeft");

        // An alignment outside 0..2: no line emitted, every quad zero.
        text.anchorPoint = SpriteText.AnchorPoint.TopLeft;
        text.Text = "AB\nABC";
        text.Alignment = (SpriteText.LineAlignment)3;
        for (int c = 0; c < 6; ++c)
            Check.True(TextFixtures.Collapsed(text, c), "alignment 3, quad " + c);
    }

    [Test]
    public void ClippingCutsGlyphsAndTheirUVsAtTheSameFraction()
    {
        SpriteText text = TextFixtures.Block("clipped", "AB");
        text.transform.position = new Vector3(100, 50, 0);
        // Glyph 'A': UV x 0 to 0.125, y 0.5 to 1.
        Vector2[] uv = SpriteFixtures.DrawnMesh(text).uv;
        Check.Near(0.125f, uv[2].x, 1e-6, "A's right UV");

        // The left edge through A's middle, in world space.
        text.ClippingRect = new Rect3D(new Vector3(104, 100, 0), new Vector3(200, 100, 0), new Vector3(104, -100, 0));
        TextFixtures.Box(text, 0, 4, 0, 8, -16, "A keeps its right half");
        uv = SpriteFixtures.DrawnMesh(text).uv;
        Check.Near(0.0625f, uv[0].x, 1e-6, "upper-left UV moved half way");
        Check.Near(0.0625f, uv[1].x, 1e-6, "lower-left UV moved half way");
        Check.Near(0.125f, uv[2].x, 1e-6, "right UV kept");
        TextFixtures.Box(text, 1, 10, 0, 18, -16, "B inside, whole");
        TextFixtures.Near(4, 0, 0, text.cornerTL, "clipped cornerTL");
        TextFixtures.Near(0, 0, 0, text.unclippedTL, "unclipped cornerTL");

        // Wholly left of the edge: no width.
        text.ClippingRect = new Rect3D(new Vector3(120, 100, 0), new Vector3(200, 100, 0), new Vector3(120, -100, 0));
        Vector3[] a = TextFixtures.Quad(text, 0), b = TextFixtures.Quad(text, 1);
        Check.Near(a[0].x, a[2].x, 1e-6, "A collapsed to zero width");
        Check.Near(b[0].x, b[2].x, 1e-6, "B collapsed to zero width");

        // A rectangle narrower and lower than A: both sides of each axis cut.
        text.ClippingRect = new Rect3D(new Vector3(102, 46, 0), new Vector3(106, 46, 0), new Vector3(102, 38, 0));
        TextFixtures.Box(text, 0, 2, -4, 6, -12, "A cut on all four sides");
        uv = SpriteFixtures.DrawnMesh(text).uv;
        Check.Near(0.03125f, uv[0].x, 1e-6, "left UV at a quarter");
        Check.Near(0.09375f, uv[2].x, 1e-6, "right UV at three quarters");
        Check.Near(0.875f, uv[0].y, 1e-6, "top UV a quarter down");
        Check.Near(0.625f, uv[1].y, 1e-6, "bottom UV three quarters down");

        // Moving the text under the fixed rectangle changes the cut at the next build.
        text.transform.position = new Vector3(98, 50, 0);
        text.RefreshText();
        TextFixtures.Box(text, 0, 4, -4, 8, -12, "cut where the text now is");
    }

    [Test]
    public void ClippedSwitchesOnlyOnAChangeAndNotWhileExempt()
    {
        SpriteText text = TextFixtures.Block("switched", "AB");
        var rect = new Rect3D(new Vector3(4, 100, 0), new Vector3(100, 100, 0), new Vector3(4, -100, 0));
        text.ClippingRect = rect;
        text.Clipped = false;
        TextFixtures.Box(text, 0, 0, 0, 8, -16, "unclipped");
        TextFixtures.MarkMesh(text);
        text.Clipped = false;
        Check.True(TextFixtures.MeshMarked(text), "false on an unclipped text builds nothing");
        text.Clipped = true;
        TextFixtures.Box(text, 0, 4, 0, 8, -16, "clipped again with the last rectangle");
        text.clippingRect = new Rect3D(new Vector3(6, 100, 0), new Vector3(100, 100, 0), new Vector3(6, -100, 0));
        text.Clipped = true;
        TextFixtures.Box(text, 0, 4, 0, 8, -16, "true on a clipped text changes nothing");

        text.clipExempt = true;
        TextFixtures.MarkMesh(text);
        text.Clipped = false;
        text.Unclip();
        text.ClippingRect = new Rect3D(new Vector3(2, 100, 0), new Vector3(100, 100, 0), new Vector3(2, -100, 0));
        Check.True(text.Clipped, "still clipped");
        Check.True(TextFixtures.MeshMarked(text), "nothing built while exempt");
        text.RefreshText();
        // Built again: the last rectangle set before (from x = 6) cuts, not
        // the one given while exempt (x = 2).
        TextFixtures.Box(text, 0, 6, 0, 8, -16, "the rectangle kept while exempt");
        text.clipExempt = false;
        text.Unclip();
        TextFixtures.Box(text, 0, 0, 0, 8, -16, "unclipped once no longer exempt");
    }

    [Test]
    public void BuffersGrowOnlyToALongerText()
    {
        SpriteText text = TextFixtures.Block("buffers", "ABC");
        Vector3[] kept = text.vertices;
        Check.Equal(3, text.quadCapacity, "three quads");
        text.Text = "AB";
        Check.True(ReferenceEquals(kept, text.vertices), "a shorter text keeps the buffers");
        Check.Equal(3, text.quadCapacity, "capacity kept");
        Check.True(TextFixtures.Collapsed(text, 2), "the quad past the text is zeroed");
        text.Text = "CBA";
        Check.True(ReferenceEquals(kept, text.vertices), "as long: kept");
        text.Text = "ABCA";
        Check.False(ReferenceEquals(kept, text.vertices), "a longer text replaces them");
        Check.Equal(4, text.quadCapacity, "exactly its length");
        Check.Equal(24, SpriteFixtures.DrawnMesh(text).triangles.Length, "six indexes a quad");
        Check.Equal(7, SpriteFixtures.DrawnMesh(text).triangles[7], "quad 1 as (4, 7, 5)");
    }

    [Test]
    public void UnknownGlyphsAreDroppedOrTakeNoWidthAndShowNothing()
    {
        SpriteText text = TextFixtures.Block("unknown", "AxB");
        Check.Equal("AB", text.shownText, "dropped by default");
        Check.Equal("AB", text.Text, "and gone from the source");

        text.dropUnknownGlyphs = false;
        text.Text = "AB";
        text.Text = "AxB";
        Check.Equal("AxB", text.shownText, "kept when asked");
        Check.Near(20f, text.TextWidth, 1e-5, "no width");
        Check.True(TextFixtures.Collapsed(text, 1), "quad 1 no longer shows the B it held");
        TextFixtures.Box(text, 2, 10, 0, 18, -16, "B one advance after A");
    }
}

// Sizes, fonts and their failures, and the life of a text object.
public class SpriteTextSetupTests
{
    [Test]
    public IEnumerator SizesFollowTheGlyphHeightOrTheCamerasPixels()
    {
        SpriteText text = TextFixtures.Block("sized", "AB");
        text.SetGlyphHeight(8f);
        Check.Near(0.5f, text.unitScale, 1e-6, "a font pixel is glyphHeight / pixel size");
        TextFixtures.Box(text, 0, 0, 0, 4, -8, "A at half size");
        Check.Near(11f, text.LineStep, 1e-5, "line step follows");
        Check.Near(8f, text.LineHeight, 1e-5, "line height: base height x scale");
        text.renderCamera = null;
        Check.Equal(0f, text.GetPixelWidth(), "no camera, no pixel width");
        Check.Equal(0f, text.MeasurePixelWidth("AB"), "nor measured pixel width");
        text.SetLineSpacingFactor(2f);
        Check.Near(20f, text.LineStep, 1e-5, "line step after the factor");

        var cameraObject = new GameObject("text camera");
        cameraObject.tag = "MainCamera";
        var camera = (Camera)cameraObject.AddComponent(typeof(Camera));
        SpriteText matched = TextFixtures.Bare("matched");
        matched.transform.position = new Vector3(0, 0, 10);
        matched.matchScreenPixels = true;
        matched.renderCamera = camera;
        matched.AssignFont(TextFixtures.BlockAsset(), TextFixtures.BlockMaterial());
        yield return 1;
        matched.Text = "AB";
        float perPixel = Vector3.Distance(camera.ScreenToWorldPoint(new Vector3(0, 1, 10)),
                                          camera.ScreenToWorldPoint(new Vector3(0, 0, 10)));
        Check.True(matched.RenderCamera == camera, "its camera kept");
        Check.Near(perPixel, matched.unitScale, 1e-6, "a font pixel is a screen pixel");
        Check.Near(16 * perPixel, matched.glyphHeight, 1e-5, "glyph height from the camera");
        TextFixtures.Box(matched, 0, 0, 0, 8 * perPixel, -16 * perPixel, "A 8 x 16 screen pixels");
        Check.Near(1.1f * 20 * perPixel, matched.LineStep, 1e-5, "line step");
        Check.Near(20f, matched.GetPixelWidth(), 1e-3, "pixel width of the text");
        Check.Near(30f, matched.MeasurePixelWidth("ABC"), 1e-3, "pixel width of a string");
        matched.SetGlyphHeight(16f);
        Check.False(matched.matchScreenPixels, "SetGlyphHeight ends pixel matching");
        Check.Near(1f, matched.unitScale, 1e-6, "world sizes again");
        Object.Destroy(cameraObject);
    }

    [Test]
    public IEnumerator TheUIManagerLendsItsFontMaterialAndFirstCamera()
    {
        var ui = (Camera)new GameObject("text ui camera").AddComponent(typeof(Camera));
        // It wakes before its camera is set, with no main camera to take.
        ExpectLog.Entry(LogSeverity.Error, SpriteUIConstants.NoRayCameraError);
        var manager = (UIManager)new GameObject("text ui manager").AddComponent(typeof(UIManager));
        manager.uiCameraList[0].camera = ui;
        manager.fallbackFont = TextFixtures.BlockAsset();
        manager.fallbackFontMaterial = TextFixtures.BlockMaterial();
        SpriteText text = TextFixtures.Bare("defaulted");
        Check.True(text.fontAsset == manager.fallbackFont, "the default font asset");
        Check.True(text.bitmapFont != null, "its font read");
        Check.True(((Renderer)text.GetComponent(typeof(MeshRenderer))).sharedMaterial == manager.fallbackFontMaterial,
                   "the default material");
        Check.Equal(new Vector2(64, 32), text.texturePixelSize, "its texture's size");
        yield return 1;
        Check.True(text.RenderCamera == ui, "the first UI camera");
        Check.Equal(SpriteUIConstants.DefaultSpriteText, text.shownText, "the placeholder laid out at \"Start\"");
        Object.DestroyImmediate(manager.gameObject);
        Object.DestroyImmediate(ui.gameObject);
    }

    [Test]
    public void WithoutAFontNothingIsMeasuredAndTheTextWaitsForOne()
    {
        SpriteText text = TextFixtures.Bare("waiting");
        Check.Equal(0f, text.LineHeight, "no line height");
        SpriteFixtures.Near(Vector3.zero, text.GetCaretPosition(3), "no caret position");
        Check.Equal(0f, text.MeasureWidth("AB"), "no width");

        // The text given before the font is the one shown when it comes.
        text.Text = "AxBC";
        Check.Equal("AxBC", text.Text, "stored");
        Check.Equal("", text.shownText, "nothing shown yet");
        text.glyphHeight = 16f;
        text.AssignFont(TextFixtures.BlockAsset(), TextFixtures.BlockMaterial());
        Check.Equal("ABC", text.shownText, "laid out as set, unknown glyphs dropped");
        TextFixtures.Box(text, 2, 20, 0, 28, -16, "C drawn");
    }

    [Test]
    public void MissingFontsAndTexturesAreReported()
    {
        ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.TextNoFontAssetWarning, "fontless"));
        SpriteText fontless = TextFixtures.Bare("fontless");
        Check.True(fontless.bitmapFont == null, "no font");

        SpriteText unreadable = TextFixtures.Bare("unreadable");
        unreadable.fontAsset = TextAssetTestCalls.NewTextAsset("not a font", "hello\n");
        ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.TextNoFontWarning, "unreadable", "not a font"));
        unreadable.InitializeText();
        Check.True(unreadable.bitmapFont == null, "no font from it");
        unreadable.Text = "AB";
        Check.Equal("", unreadable.shownText, "shows nothing");

        var bare = RenderingTestCalls.NewMaterial("untextured", "SpriteUI/Vertex Colored");
        SpriteText untextured = TextFixtures.Bare("untextured");
        ((Renderer)untextured.GetComponent(typeof(MeshRenderer))).sharedMaterial = bare;
        untextured.fontAsset = TextFixtures.BlockAsset();
        ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.TextNoTextureWarning, "untextured"));
        untextured.InitializeText();
        untextured.glyphHeight = 16f;
        untextured.AssignFont(TextFixtures.BlockAsset(), bare);
        untextured.Text = "ABC";
        for (int c = 0; c < 3; ++c)
        {
            Vector3[] q = TextFixtures.Quad(untextured, c);
            Check.True(q[0] == q[2], "glyph " + c + " has no size");
        }
    }

    [Test]
    public void CopyFromTakesTheSettingsInOrderButNotTheAdvanceScale()
    {
        SpriteText source = TextFixtures.Block("source", "AB\nC");
        source.advanceScale = 2f;
        source.anchorPoint = SpriteText.AnchorPoint.Center;
        source.spareSetting = true;
        source.SetHidden(true);
        source.keepAcrossLevels = false;
        var viewer = (Camera)new GameObject("copied camera").AddComponent(typeof(Camera));
        source.renderCamera = viewer;
        SpriteText copy = TextFixtures.Block("copy", "CCC");
        copy.glyphHeight = 8f;
        copy.CopyFrom(source);
        Check.True(copy.RenderCamera == viewer, "the other's camera applied");
        // Applying the camera builds the mesh, so the text was laid out
        // before it: "AB" over "C", centred, at the copy's own advance scale.
        TextFixtures.Box(copy, 0, -10, 19, -2, 3, "A of the copied text");
        TextFixtures.Box(copy, 3, -10, -3, -2, -19, "C one line step lower");
        Check.Equal(1f, copy.advanceScale, "advanceScale not copied");
        Check.Equal("AB\nC", copy.shownText, "the copied text laid out");
        Check.True(copy.bitmapFont == source.bitmapFont, "the font from the copied asset");
        Check.Near(22f, copy.LineStep, 1e-5, "line step with the font");
        Check.True(copy.anchorPoint == SpriteText.AnchorPoint.Center, "anchor");
        Check.True(copy.spareSetting, "spare setting");
        Check.True(copy.Hidden, "hidden state");
        Check.False(((Renderer)copy.GetComponent(typeof(MeshRenderer))).enabled, "its renderer off");

        copy.SetPersistent(false);
        Check.False(copy.KeepAcrossLevels, "SetPersistent(false) keeps false");
        copy.SetPersistent(true);
        copy.SetPersistent(false);
        Check.True(copy.KeepAcrossLevels, "SetPersistent(false) keeps true");
        Object.Destroy(viewer.gameObject);
    }

    [Test]
    public IEnumerator AnInstantiatedCopyBuildsItsOwnMesh()
    {
        SpriteText source = TextFixtures.Block("original", "AB");
        source.transform.position = new Vector3(0, 0, 0);
        Mesh sourceMesh = SpriteFixtures.DrawnMesh(source);
        var copyObject = (GameObject)Object.Instantiate(source.gameObject, new Vector3(50, 0, 0), Quaternion.identity);
        var copy = (SpriteText)copyObject.GetComponent(typeof(SpriteText));
        Check.True(copy.isCopy, "a copy by its name");
        yield return 2;
        Check.True(sourceMesh != null, "the source's mesh lives");
        Check.True(SpriteFixtures.DrawnMesh(source) == sourceMesh, "and is still drawn by it");
        Mesh copyMesh = SpriteFixtures.DrawnMesh(copy);
        Check.True(copyMesh != null && copyMesh != sourceMesh, "the copy has its own");
        Check.Equal(8, sourceMesh.vertices.Length, "source quads");
        Check.Equal(8, copyMesh.vertices.Length, "copy quads");
        Check.True(((Renderer)copy.GetComponent(typeof(MeshRenderer))).enabled, "the copy draws");
        Check.True(((Renderer)source.GetComponent(typeof(MeshRenderer))).enabled, "the source draws");
        Object.Destroy(copyObject);
    }
}

// Carets and the character under a point.
public class SpriteTextCaretTests
{
    [Test]
    public void CaretsOnFeedsAndPastTheEndGoToLineEnds()
    {
        SpriteText text = TextFixtures.Block("caret", "AB\nC");
        text.transform.position = new Vector3(100, 200, 0);
        float line1 = text.GetCaretPosition(0).y, line2 = text.GetCaretPosition(3).y;
        Check.Near(22f, line1 - line2, 1e-4, "lines a step apart");
        TextFixtures.Near(100, line1, 0, text.GetCaretPosition(0), "before A");
        TextFixtures.Near(110, line1, 0, text.GetCaretPosition(1), "before B");
        TextFixtures.Near(120, line1, 0, text.GetCaretPosition(2), "on the feed: the end of line 1");
        TextFixtures.Near(100, line2, 0, text.GetCaretPosition(3), "before C");
        TextFixtures.Near(110, line2, 0, text.GetCaretPosition(4), "at the end");
        TextFixtures.Near(110, line2, 0, text.GetCaretPosition(40), "past the end: the end of the last line");
    }

    [Test]
    public void TheCaretFollowsTheAnchorColumnAndTheAlignment()
    {
        // Lines "ABC" (30) and "A" (10): W = 30, lw = 10 on line 2.
        float[,] expected = {
            // AlignLeft, AlignCenter, AlignRight
            { 0, 10, 20 },      // left column (anchor 3)
            { -15, -5, 5 },     // centre column (anchor 4)
            { -30, -20, -10 },  // right column (anchor 5)
        };
        SpriteText text = TextFixtures.Block("columns", "ABC\nA");
        for (int column = 0; column < 3; ++column)
        {
            for (int alignment = 0; alignment < 3; ++alignment)
            {
                text.anchorPoint = (SpriteText.AnchorPoint)(3 + column);
                text.Alignment = (SpriteText.LineAlignment)alignment;
                string what = "anchor " + (3 + column) + ", alignment " + alignment;
                Check.Near(expected[column, alignment], text.GetCaretPosition(4).x, 1e-4, what + ": caret");
                Check.Near(expected[column, alignment], TextFixtures.Quad(text, 4)[0].x, 1e-4, what + ": the glyph");
            }
        }
    }

    [Test]
    public void PointsPickTheCharacterOfTheirLine()
    {
        SpriteText text = TextFixtures.Block("picked", "AB  \nCA");
        Vector3 line1 = text.GetCaretPosition(0), line2 = text.GetCaretPosition(5);
        float middle1 = line1.y + text.LineHeight / 2f, middle2 = line2.y + text.LineHeight / 2f;
        Check.Equal(2, text.GetCharIndexAtPoint(new Vector3(200, middle1, 0)), "right of line 1: after B");
        Check.Equal(0, text.GetCharIndexAtPoint(new Vector3(-50, middle1, 0)), "left of line 1: A");
        Check.Equal(1, text.GetCharIndexAtPoint(new Vector3(5, middle1, 0)), "right of A's centre: B");
        Check.Equal(7, text.GetCharIndexAtPoint(new Vector3(200, middle2, 0)), "right of line 2");
        Check.Equal(5, text.GetCharIndexAtPoint(new Vector3(-50, middle2, 0)), "left of line 2");
        int index;
        Vector3 caret = text.GetCaretNearPoint(new Vector3(200, middle2 - 100, 0), out index);
        Check.Equal(7, index, "the nearest line wins");
        SpriteFixtures.Near(text.GetCaretPosition(7), caret, "its caret");
    }
}

// The owning control hears of every build.
public class CountingControl : ControlBase
{
    public int fits;

    public override KitTransitionGroup[] StateTransitions { get; set; }

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return null;
    }

    public override string[] StateNames
    {
        get { return new string[0]; }
    }

    public override void FitCollider()
    {
        fits++;
    }
}

// A sprite control that counts what its label asks of it.
public class CountingSpriteControl : SpriteControlBase
{
    public SpriteStateDef[] states = new SpriteStateDef[0];
    public int fits;
    public int bounds;

    public override KitTransitionGroup[] StateTransitions { get; set; }

    public override SpriteStateDef[] StateDefs
    {
        get { return states; }
        set { states = value; }
    }

    public override void FitCollider()
    {
        fits++;
    }

    public override void ComputeOuterBounds()
    {
        bounds++;
    }
}

public class SpriteTextOwnerTests
{
    [Test]
    public void ASpriteControlOwnerRecomputesItsBoundsAndLendsItsHiddenState()
    {
        SpriteText text = TextFixtures.Block("sprite label", "AB");
        var control = (CountingSpriteControl)new GameObject("sprite control").AddComponent(typeof(CountingSpriteControl));
        text.OwnerControl = control;
        text.Text = "ABC";
        Check.Equal(1, control.fits, "collider fitted: the label counts by default");
        Check.Equal(1, control.bounds, "bounds recomputed");
        control.includeCaptionInCollider = false;
        text.Text = "A";
        Check.Equal(1, control.fits, "not fitted once the label is left out");
        Check.Equal(2, control.bounds, "bounds recomputed in any case");

        control.SetHidden(true);
        text.ApplyOwnerHidden();
        Check.True(text.Hidden, "hidden with its control");
        Check.False(((Renderer)text.GetComponent(typeof(MeshRenderer))).enabled, "its renderer off");
        control.SetHidden(false);
        text.ApplyOwnerHidden();
        Check.False(text.Hidden, "shown with its control");
    }

    [Test]
    public void AControlBaseOwnerFitsItsColliderOnlyWhenTheLabelCounts()
    {
        SpriteText text = TextFixtures.Block("label", "AB");
        var control = (CountingControl)new GameObject("control").AddComponent(typeof(CountingControl));
        text.OwnerControl = control;
        text.Text = "ABC";
        Check.Equal(0, control.fits, "not while the label is left out");
        control.includeCaptionInCollider = true;
        text.Text = "A";
        text.Anchor = SpriteText.AnchorPoint.Center;
        Check.Equal(2, control.fits, "once a build");
    }
}
