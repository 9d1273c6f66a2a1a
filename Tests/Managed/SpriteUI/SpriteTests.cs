using System;
using System.Collections;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The smallest concrete sprite: the default frame (the whole texture), set
// up on its own mesh at "Awake" as the toolkit's sprites are.
public class PlainSprite : SpriteRoot
{
    public override void Awake()
    {
        base.Awake();
        InitGeometry();
    }

    public override void SetState(int index)
    {
    }

    public override int GetStateIndex(string stateName)
    {
        return -1;
    }

    public override Vector2 GetDefaultPixelSize()
    {
        return Vector2.zero;
    }
}

internal static class SpriteFixtures
{
    public const double Tolerance = 1e-4;

    public static PlainSprite NewSprite(string name, float w, float h)
    {
        var sprite = (PlainSprite)new GameObject(name).AddComponent(typeof(PlainSprite));
        sprite.SetSize(w, h);
        return sprite;
    }

    public static Vector3 V(float x, float y, float z)
    {
        return new Vector3(x, y, z);
    }

    public static void Near(Vector3 expected, Vector3 actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
        Check.Near(expected.z, actual.z, Tolerance, what + ".z");
    }

    public static void Near(Vector2 expected, Vector2 actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
    }

    public static void Near(Rect expected, Rect actual, string what)
    {
        Check.Near(expected.x, actual.x, Tolerance, what + ".x");
        Check.Near(expected.y, actual.y, Tolerance, what + ".y");
        Check.Near(expected.width, actual.width, Tolerance, what + ".width");
        Check.Near(expected.height, actual.height, Tolerance, what + ".height");
    }

    // Meshes may keep colours in bytes.
    public static void Near(Color expected, Color actual, string what)
    {
        Check.Near(expected.r, actual.r, 1.0 / 255, what + ".r");
        Check.Near(expected.g, actual.g, 1.0 / 255, what + ".g");
        Check.Near(expected.b, actual.b, 1.0 / 255, what + ".b");
        Check.Near(expected.a, actual.a, 1.0 / 255, what + ".a");
    }

    public static Mesh DrawnMesh(Component sprite)
    {
        var filter = (MeshFilter)sprite.GetComponent(typeof(MeshFilter));
        return filter == null ? null : filter.sharedMesh;
    }

    // The sprite's vertices, as it keeps them and as its engine mesh holds them.
    public static void Quad(SpriteRoot sprite, Vector3[] expected, string what)
    {
        Vector3[] kept = sprite.GetQuadVertices();
        Vector3[] drawn = DrawnMesh(sprite).vertices;
        Check.Equal(4, drawn.Length, what + ": vertices in the mesh");
        for (int i = 0; i < 4; ++i)
        {
            Near(expected[i], kept[i], what + ": vertex " + i);
            Near(expected[i], drawn[i], what + ": drawn vertex " + i);
        }
    }

    public static Vector2[] UVs(SpriteRoot sprite)
    {
        return DrawnMesh(sprite).uv;
    }
}

// The quad a sprite computes: corners, anchors, planes, facing, trim,
// clipping, texture regions and the copy of its settings.
public class SpriteQuadTests
{
    [Test]
    public void CornersFollowTheAnchorThePlaneAndTheFacing()
    {
        // what the row does to a (2, 1) sprite, the vertices it then has
        var table = new object[][] {
            new object[] { "default", (Action<SpriteRoot>)(s => {}),
                           new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) } },
            new object[] { "anchor 0", (Action<SpriteRoot>)(s => s.SetAnchor(0)),
                           new[] { V(0, 0, 0), V(0, -1, 0), V(2, -1, 0), V(2, 0, 0) } },
            new object[] { "anchor 8", (Action<SpriteRoot>)(s => s.SetAnchor(8)),
                           new[] { V(-2, 1, 0), V(-2, 0, 0), V(0, 0, 0), V(0, 1, 0) } },
            new object[] { "anchor 10 after 0", (Action<SpriteRoot>)(s => { s.SetAnchor(0); s.SetAnchor(10); }),
                           new[] { V(0, 0, 0), V(0, -1, 0), V(2, -1, 0), V(2, 0, 0) } },
            new object[] { "anchor 0, winding 0",
                           (Action<SpriteRoot>)(s => { s.SetFaceWinding(0); s.SetAnchor(0); }),
                           new[] { V(0, 0, 0), V(0, -1, 0), V(-2, -1, 0), V(-2, 0, 0) } },
            new object[] { "plane 1", (Action<SpriteRoot>)(s => s.SetFacePlane(1)),
                           new[] { V(-1, 0, 0.5f), V(-1, 0, -0.5f), V(1, 0, -0.5f), V(1, 0, 0.5f) } },
            new object[] { "plane 2", (Action<SpriteRoot>)(s => s.SetFacePlane(2)),
                           new[] { V(0, 0.5f, -1), V(0, -0.5f, -1), V(0, -0.5f, 1), V(0, 0.5f, 1) } },
            new object[] { "anchor 6, offset", (Action<SpriteRoot>)(s => { s.SetAnchor(6);
                                                                          s.SetLocalOffset(V(0.5f, -1, 3)); }),
                           new[] { V(0.5f, 0, 3), V(0.5f, -1, 3), V(2.5f, -1, 3), V(2.5f, 0, 3) } },
            // A frame cut from a packed texture: its quad sits off centre.
            new object[] { "frame offsets", (Action<SpriteRoot>)(s => { SPRITE_FRAME f = new SPRITE_FRAME(0f);
                                                                       f.upperLeftOffset = new Vector2(0, 1);
                                                                       s.ShowFrame(f); s.SetSize(2, 1); }),
                           new[] { V(0, 0.5f, 0), V(0, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) } },
        };
        foreach (object[] row in table)
        {
            PlainSprite sprite = NewSprite((string)row[0], 2, 1);
            ((Action<SpriteRoot>)row[1])(sprite);
            Quad(sprite, (Vector3[])row[2], (string)row[0]);
        }

        // Plane 3 builds no vertices, though the size is taken.
        PlainSprite unbuilt = NewSprite("plane 3", 0, 0);
        unbuilt.facePlane = (SpriteRoot.QuadPlane)3;
        unbuilt.SetSize(2, 1);
        Quad(unbuilt, new[] { V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), V(0, 0, 0) }, "plane 3");
        Check.Equal(2f, unbuilt.width, "plane 3 width");
    }

    private static Vector3 V(float x, float y, float z)
    {
        return SpriteFixtures.V(x, y, z);
    }

    private static PlainSprite NewSprite(string name, float w, float h)
    {
        return SpriteFixtures.NewSprite(name, w, h);
    }

    private static void Quad(SpriteRoot sprite, Vector3[] expected, string what)
    {
        SpriteFixtures.Quad(sprite, expected, what);
    }

    [Test]
    public void TrimKeepsPartOfTheQuadAndOfTheFrame()
    {
        PlainSprite sprite = NewSprite("trimmed", 2, 1);
        sprite.TrimRight(0.25f);
        Check.True(sprite.trimmed, "trimmed");
        Quad(sprite, new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(-0.5f, -0.5f, 0), V(-0.5f, 0.5f, 0) }, "right 0.25");
        SpriteFixtures.Near(new Rect(0, 0, 0.25f, 1), sprite.ShownUVRect, "shown after right 0.25");
        SpriteFixtures.Near(new Vector2(0.25f, 0), SpriteFixtures.UVs(sprite)[2], "drawn UV 2");

        // Keeping the lower half moves the top down and the V of the top too.
        sprite.TrimTop(0.5f);
        Quad(sprite, new[] { V(-1, 0, 0), V(-1, -0.5f, 0), V(-0.5f, -0.5f, 0), V(-0.5f, 0, 0) }, "and top 0.5");
        SpriteFixtures.Near(new Rect(0, 0, 0.25f, 0.5f), sprite.ShownUVRect, "shown after top 0.5");

        // Keeping the whole width while the top is trimmed is still a trim.
        sprite.TrimRight(1);
        Check.True(sprite.trimmed, "still trimmed at the top");
        Quad(sprite, new[] { V(-1, 0, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0, 0) }, "right 1, top 0.5");
        sprite.TrimTop(1.5f);
        Check.False(sprite.trimmed, "no fraction below 1 clears the trim");
        Quad(sprite, new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) }, "cleared");
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.ShownUVRect, "shown after clearing");
    }

    [Test]
    public void ClippingMovesTheCornersAndTheUVs()
    {
        // From x = 0 in the sprite's space (the object stands at x = 5).
        PlainSprite sprite = NewSprite("clipped", 2, 1);
        sprite.transform.position = V(5, 0, 0);
        sprite.ClippingRect = new Rect3D(new Rect(5, -5, 10, 10));
        Check.True(sprite.Clipped, "clipped");
        Check.Near(0.5, sprite.clipLeft, SpriteFixtures.Tolerance, "clipLeft");
        Quad(sprite, new[] { V(0, 0.5f, 0), V(0, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) }, "from x = 0");
        SpriteFixtures.Near(new Rect(0.5f, 0, 0.5f, 1), sprite.ShownUVRect, "shown from the middle");
        SpriteFixtures.Near(new Vector2(0.5f, 1), SpriteFixtures.UVs(sprite)[0], "drawn UV 0");

        // Asking again leaves it clipped; turning it off restores the quad.
        sprite.Clipped = true;
        Check.True(sprite.Clipped, "still clipped");
        Quad(sprite, new[] { V(0, 0.5f, 0), V(0, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) }, "clipped again");
        sprite.Clipped = false;
        Quad(sprite, new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) }, "unclipped");
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.ShownUVRect, "shown unclipped");

        // Wholly to the right: no width, at the rectangle's left edge.
        PlainSprite outside = NewSprite("outside", 2, 1);
        outside.ClippingRect = new Rect3D(new Rect(3, -5, 1, 10));
        Quad(outside, new[] { V(3, 0.5f, 0), V(3, -0.5f, 0), V(3, -0.5f, 0), V(3, 0.5f, 0) }, "outside");

        // A NaN edge counts as inside; the other edges still clip.
        PlainSprite nan = NewSprite("nan", 2, 1);
        nan.localClipRect = new Rect(float.NaN, 0, 10, 10);
        nan.Clipped = true;
        Check.Near(1, nan.clipLeft, SpriteFixtures.Tolerance, "clipLeft with a NaN edge");
        Check.Near(1, nan.clipRight, SpriteFixtures.Tolerance, "clipRight with a NaN edge");
        Check.Near(0.5, nan.clipBottom, SpriteFixtures.Tolerance, "clipBottom");
        Quad(nan, new[] { V(-1, 0.5f, 0), V(-1, 0, 0), V(1, 0, 0), V(1, 0.5f, 0) }, "NaN edge");
        // Clipping switched on shows the upper half of the frame on the upper half of the quad.
        SpriteFixtures.Near(new Rect(0, 0.5f, 1, 0.5f), nan.ShownUVRect, "shown upper half");
        SpriteFixtures.Near(new Vector2(0, 0.5f), SpriteFixtures.UVs(nan)[1], "drawn UV 1");

        // A clip-exempt sprite ignores clipping.
        PlainSprite exempt = NewSprite("exempt", 2, 1);
        exempt.clipExempt = true;
        exempt.ClippingRect = new Rect3D(new Rect(0, -5, 10, 10));
        Check.False(exempt.Clipped, "exempt");
    }

    // The clipping rectangle: three corners given, the fourth derived, the
    // sizes measured again after every change.
    [Test]
    public void AClipRectangleDerivesItsFourthCornerAndRemeasuresWhenMoved()
    {
        var r = new Rect3D(new Rect(1, 2, 4, 3));
        SpriteFixtures.Near(V(1, 5, 0), r.TopLeft, "top-left of a rectangle whose y is its bottom");
        SpriteFixtures.Near(V(5, 2, 0), r.BottomRight, "derived bottom-right");
        SpriteFixtures.Near(new Rect(1, 2, 4, 3), r.GetRect(), "its flat bounds");
        Check.Near(4, r.Width, SpriteFixtures.Tolerance, "width");
        Check.Near(3, r.Height, SpriteFixtures.Tolerance, "height");

        Matrix4x4 m = Matrix4x4.TRS(V(1, 1, 0), Quaternion.identity, V(2, 3, 1));
        Rect3D moved = Rect3D.Multiply(r, m);
        r.Transform(m);
        SpriteFixtures.Near(V(11, 7, 0), r.BottomRight, "moved bottom-right");
        Check.Near(8, r.Width, SpriteFixtures.Tolerance, "moved width");
        Check.Near(9, r.Height, SpriteFixtures.Tolerance, "moved height");
        SpriteFixtures.Near(V(11, 7, 0), moved.BottomRight, "multiplied bottom-right");
        Check.Near(8, moved.Width, SpriteFixtures.Tolerance, "multiplied width");
        Check.Near(9, moved.Height, SpriteFixtures.Tolerance, "multiplied height");
        r.FromPoints(V(0, 1, 0), V(0, 1, 2), V(0, 0, 0));
        SpriteFixtures.Near(V(0, 0, 2), r.BottomRight, "a rectangle across z");
        Check.Near(2, r.Width, SpriteFixtures.Tolerance, "width again");
        Check.Near(1, r.Height, SpriteFixtures.Tolerance, "height again");
    }

    // The clip fractions are fractions of the trimmed quad, so the UVs of
    // a quad both trimmed and clipped keep matching its corners, from
    // whichever side each was cut.
    [Test]
    public void ATrimmedQuadThatIsClippedShowsTheMatchingPartOfTheFrame()
    {
        // row: trim, clip rectangle, expected vertex 0 x, vertex 2 x, shown UV x and right edge
        var table = new object[][] {
            new object[] { "left 0.75, clipped from 0", (Action<SpriteRoot>)(s => s.TrimLeft(0.75f)),
                           new Rect(0, -5, 10, 10), 0f, 1f, 0.5f, 1f },
            new object[] { "right 0.75, clipped from 0", (Action<SpriteRoot>)(s => s.TrimRight(0.75f)),
                           new Rect(0, -5, 10, 10), 0f, 0.5f, 0.5f, 0.75f },
            new object[] { "right 0.75, clipped at 0", (Action<SpriteRoot>)(s => s.TrimRight(0.75f)),
                           new Rect(-5, -5, 5, 10), -1f, 0f, 0f, 0.5f },
            new object[] { "left 0.75, clipped at 0.5", (Action<SpriteRoot>)(s => s.TrimLeft(0.75f)),
                           new Rect(-5, -5, 5.5f, 10), -0.5f, 0.5f, 0.25f, 0.75f },
        };
        foreach (object[] row in table)
        {
            string label = (string)row[0];
            PlainSprite sprite = NewSprite(label, 2, 1);
            ((Action<SpriteRoot>)row[1])(sprite);
            sprite.ClippingRect = new Rect3D((Rect)row[2]);
            Vector3[] v = sprite.GetQuadVertices();
            Check.Near((float)row[3], v[0].x, SpriteFixtures.Tolerance, label + ": left edge");
            Check.Near((float)row[4], v[2].x, SpriteFixtures.Tolerance, label + ": right edge");
            Rect shown = sprite.ShownUVRect;
            Check.Near((float)row[5], shown.x, SpriteFixtures.Tolerance, label + ": UV left");
            Check.Near((float)row[6], shown.x + shown.width, SpriteFixtures.Tolerance, label + ": UV right");
        }
    }

    // A quad already clipped keeps UVs that match its corners when a trim
    // changes or ends later (a progress bar in a clipped list).
    [Test]
    public void AClippedQuadTrimmedLaterShowsTheMatchingPartOfTheFrame()
    {
        PlainSprite sprite = NewSprite("clipped, then trimmed", 2, 1);
        sprite.ClippingRect = new Rect3D(new Rect(0, -5, 10, 10));
        // row: the trim fraction kept at the right, vertex 2 x, shown UV x and right edge
        var table = new[] { new[] { 0.75f, 0.5f, 0.5f, 0.75f }, new[] { 0.9f, 0.8f, 0.5f, 0.9f },
                            new[] { 1f, 1f, 0.5f, 1f } };
        foreach (float[] row in table)
        {
            string label = "right " + row[0];
            sprite.TrimRight(row[0]);
            Vector3[] v = sprite.GetQuadVertices();
            Check.Near(0, v[0].x, SpriteFixtures.Tolerance, label + ": left edge");
            Check.Near(row[1], v[2].x, SpriteFixtures.Tolerance, label + ": right edge");
            Rect shown = sprite.ShownUVRect;
            Check.Near(row[2], shown.x, SpriteFixtures.Tolerance, label + ": UV left");
            Check.Near(row[3], shown.x + shown.width, SpriteFixtures.Tolerance, label + ": UV right");
            Check.Near(row[2], SpriteFixtures.UVs(sprite)[0].x, SpriteFixtures.Tolerance, label + ": drawn UV left");
        }
        Check.False(sprite.trimmed, "the last row clears the trim");
    }

    [Test]
    public void AClippedQuadResizedShowsTheMatchingPartOfTheFrame()
    {
        // A centred 2 x 1 quad clipped to x in [0, 1] keeps its right half;
        // grown to 4 x 1 the same clip keeps the quarter right of the middle,
        // and the UVs follow the corners.
        PlainSprite sprite = NewSprite("clipped, then resized", 2, 1);
        sprite.ClippingRect = new Rect3D(new Rect(0, -5, 1, 10));
        // row: new width, right edge of the quad, shown UV left and right
        var table = new[] { new[] { 4f, 1f, 0.5f, 0.75f }, new[] { 8f, 1f, 0.5f, 0.625f },
                            new[] { 1f, 0.5f, 0.5f, 1f } };
        foreach (float[] row in table)
        {
            string label = "width " + row[0];
            sprite.SetSize(row[0], 1);
            Check.Near(row[1], sprite.GetQuadVertices()[2].x, SpriteFixtures.Tolerance, label + ": right edge");
            Rect shown = sprite.ShownUVRect;
            Check.Near(row[2], shown.x, SpriteFixtures.Tolerance, label + ": UV left");
            Check.Near(row[3], shown.x + shown.width, SpriteFixtures.Tolerance, label + ": UV right");
            Check.Near(row[3], SpriteFixtures.UVs(sprite)[2].x, SpriteFixtures.Tolerance, label + ": drawn UV right");
        }
    }

    [Test]
    public void TextureRegionsInPixelsAndTextureSizes()
    {
        PlainSprite sprite = NewSprite("pixels", 2, 2);
        sprite.SetTexturePixelSize(256, 256);
        sprite.SetUVRectFromPixels(new Rect(0, 0, 255, 255));
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.ShownUVRect, "the whole texture");
        SpriteFixtures.Near(new Vector2(1, 0), SpriteFixtures.UVs(sprite)[2], "drawn UV 2");
        SpriteFixtures.Near(new Vector2(0.25f, 0.5f), sprite.PixelsToUVSize(64, 128), "a size in UV units");

        // One world unit per texture pixel is kept on a texture twice as wide.
        PlainSprite resized = NewSprite("resized", 0, 0);
        resized.SetTexturePixelSize(256, 256);
        resized.resizeWithFrame = true;
        resized.SetUVRect(new Rect(0, 0, 0.25f, 0.25f));
        resized.SetSize(64, 64);
        resized.SetTexturePixelSize(512, 256);
        SpriteFixtures.Near(new Vector2(512, 256), resized.worldSizePerUV, "world size per UV on 512");
        resized.SetUVRect(new Rect(0, 0, 0.125f, 0.25f));
        Check.Near(64, resized.width, SpriteFixtures.Tolerance, "64 pixels stay 64 units wide");
        Check.Near(64, resized.height, SpriteFixtures.Tolerance, "and high");

        // A texture one pixel wide or high has one texel on that axis.
        var sizes = new[] { new Vector2(1, 1), new Vector2(1, 9), new Vector2(5, 1) };
        foreach (Vector2 size in sizes)
        {
            sprite.SetTexturePixelSize((int)size.x, (int)size.y);
            Vector2 uv = sprite.PixelToUVPoint(0, 0);
            Check.False(float.IsNaN(uv.x) || float.IsNaN(uv.y), "no NaN on " + size.x + " x " + size.y);
            SpriteFixtures.Near(new Vector2(0, 1), uv, "texel 0 on " + size.x + " x " + size.y);
        }
        sprite.SetTexturePixelSize(5, 1);
        SpriteFixtures.Near(new Vector2(0.5f, 1), sprite.PixelToUVPoint(2, 0), "middle column of 5 x 1");

        // No texture size yet: both conversions give zero.
        PlainSprite unsized = NewSprite("unsized", 1, 1);
        SpriteFixtures.Near(Vector2.zero, unsized.PixelsToUVSize(10, 10), "size without a texture");
        SpriteFixtures.Near(Vector2.zero, unsized.PixelToUVPoint(10, 10), "point without a texture");

        // An empty UV rectangle: no world size per UV, and a tiny shown size.
        PlainSprite empty = NewSprite("empty", 2, 2);
        empty.resizeWithFrame = true;
        empty.SetUVRect(new Rect(0.5f, 0.5f, 0, 0));
        SpriteFixtures.Near(Vector2.zero, empty.worldSizePerUV, "world size per UV");
        Check.Near(1e-7, empty.ShownUVRect.width, 1e-12, "shown width");
        Check.Near(1e-7, empty.ShownUVRect.height, 1e-12, "shown height");
    }

    [Test]
    public void TheUVInsetMovesEveryEdgeInward()
    {
        PlainSprite sprite = NewSprite("inset", 2, 2);
        sprite.SetTexturePixelSize(64, 32);
        sprite.SetUVRect(new Rect(0, 0, 0.5f, 0.5f));
        sprite.SetUVInsetPixels(1, 2);
        SpriteFixtures.Near(new Rect(1f / 64, 2f / 32, 0.5f - 2f / 64, 0.5f - 4f / 32), sprite.ShownUVRect, "inset");
        // Setting the region again starts from the frame, not from the inset.
        sprite.SetUVRect(new Rect(0, 0, 0.5f, 0.5f));
        SpriteFixtures.Near(new Rect(1f / 64, 2f / 32, 0.5f - 2f / 64, 0.5f - 4f / 32), sprite.ShownUVRect, "again");
    }

    [Test]
    public void ACopyTakesTheLookButNotHowTheSourceIsDrawnOrClipped()
    {
        PlainSprite source = NewSprite("source", 4, 3);
        source.SetAnchor(0);
        source.SetLocalOffset(V(1, 2, 3));
        source.uvInsetPixels = new Vector2(1, 1);
        source.batchLayer = 7;
        source.ClippingRect = new Rect3D(new Rect(2, -10, 10, 20));
        source.SetColor(new Color(1, 0, 0, 0.5f));
        source.managed = true;

        PlainSprite copy = NewSprite("copy", 1, 1);
        copy.CopyFrom(source);
        Check.False(copy.managed, "managed not copied");
        Check.False(copy.Clipped, "clipping not copied");
        Check.Near(1, copy.clipLeft, SpriteFixtures.Tolerance, "clip fraction not copied");
        Check.Equal(7, copy.batchLayer, "draw layer");
        Check.Equal(SpriteRoot.AnchorMode.TopLeft, copy.anchorMode, "anchor");
        Check.Equal(new Vector2(1, 1), copy.uvInsetPixels, "inset pixels");
        Check.Near(4, copy.width, SpriteFixtures.Tolerance, "width");
        Check.Near(3, copy.height, SpriteFixtures.Tolerance, "height");
        Check.Equal(new Color(1, 0, 0, 0.5f), copy.tintColor, "tint");
        SpriteFixtures.Near(new Color(1, 0, 0, 0.5f), SpriteFixtures.DrawnMesh(copy).colors[3], "tint drawn");
    }

    [Test]
    public void AnAssignedOrCopiedMaterialBringsItsTexturesSize()
    {
        Material material = RenderingTestCalls.NewMaterial("assigned material", "Diffuse");
        material.mainTexture = RenderingTestCalls.NewTexture2D(32, 16, null);
        PlainSprite source = NewSprite("material source", 2, 1);
        source.AssignMaterial(material);
        Check.True(source.renderer.sharedMaterial == material, "assigned");
        Check.Equal(new Vector2(32, 16), source.TexturePixelSize, "its texture's size");

        PlainSprite copy = NewSprite("material copy", 1, 1);
        copy.CopyFrom(source);
        Check.True(copy.renderer.sharedMaterial == material, "the copy draws with the source's material");
        Check.Equal(new Vector2(32, 16), copy.TexturePixelSize, "and knows its texture's size");
    }

    [Test]
    public void SizeChangeCallbacksRunInTheOrderAdded()
    {
        PlainSprite sprite = NewSprite("callbacks", 1, 1);
        var calls = new StringBuilder();
        sprite.AddSizeChangedDelegate((w, h, s) => calls.Append("a" + w + "x" + h + (s == sprite ? "" : "?")));
        SizeChangedDelegate second = (w, h, s) => calls.Append("b");
        sprite.AddSizeChangedDelegate(second);
        sprite.AddSizeChangedDelegate((w, h, s) => calls.Append("c"));
        sprite.SetSize(3, 2);
        Check.Equal("a3x2bc", calls.ToString(), "callbacks");
        calls.Length = 0;
        sprite.RemoveSizeChangedDelegate(second);
        sprite.SetAnchor(1);
        Check.Equal("a3x2c", calls.ToString(), "one removed");
    }

    // Grid clips are cut in the sprite's texture pixels.
    [Test]
    public void GridClipsAreCutWithTheSpritesTextureSize()
    {
        PlainSprite sprite = NewSprite("grid", 1, 1);
        sprite.SetTexturePixelSize(256, 256);
        var first = new GridSpriteAnimClip();
        first.gridOrigin = new Vector2(0, 63);
        first.cellSize = new Vector2(64, 64);
        first.columns = 2;
        first.rows = 1;
        first.cellCount = 2;
        first.framesPerSecond = 10;
        SPRITE_FRAME[] frames = first.BuildFromGrid(sprite);
        Check.Equal(2, frames.Length, "two cells");
        float v = 1 - 63f / 255;
        SpriteFixtures.Near(new Rect(0, v, 0.25f, 0.25f), frames[0].uvRect, "cell 0");
        SpriteFixtures.Near(new Rect(0.25f, v, 0.25f, 0.25f), frames[1].uvRect, "cell 1");

        // No cells: nothing cut, the frames kept.
        var empty = new GridSpriteAnimClip();
        empty.SetFrames(frames);
        Check.True(empty.BuildFromGrid(sprite) == null, "nothing returned");
        Check.Equal(2, empty.FrameCount, "frames kept");

        var second = new GridSpriteAnimClip(first);
        second.gridOrigin = new Vector2(128, 255);
        second.cellCount = 1;
        var sequence = new SpriteClipSequence();
        sequence.AppendClip(first);
        sequence.AppendClip(second);
        sequence.clips[0].SetFrames(new SPRITE_FRAME[0]);
        GridSpriteAnimClip[] built = sequence.BuildFromGrid(sprite);
        Check.Equal(2, built[0].FrameCount, "first clip cut again");
        SpriteFixtures.Near(new Rect(128f / 255, 0, 0.25f, 0.25f), built[1].frames[0].uvRect, "second clip");
        Check.Near(0.3, sequence.TotalLength, 1e-5, "length of three frames at 10 per second");

        // A texture of one texel: the cell's corner at U 0, V 1, not NaN.
        sprite.SetTexturePixelSize(1, 1);
        first.gridOrigin = Vector2.zero;
        first.cellCount = 1;
        SPRITE_FRAME single = first.BuildFromGrid(sprite)[0];
        SpriteFixtures.Near(new Vector2(0, 1), new Vector2(single.uvRect.x, single.uvRect.y), "one texel");
    }

    [Test]
    public IEnumerator PixelMatchingSizesTheQuadByTheCamera()
    {
        var cameraObject = new GameObject("pixel camera");
        cameraObject.tag = "MainCamera";
        var camera = (Camera)cameraObject.AddComponent(typeof(Camera));
        PlainSprite matched = NewSprite("matched", 1, 1);
        matched.transform.position = V(0, 0, 10);
        matched.matchScreenPixels = true;
        matched.SetTexturePixelSize(64, 32);
        matched.SetUVRect(new Rect(0, 0, 0.5f, 0.5f));
        PlainSprite unsized = NewSprite("matched without texture", 1, 1);
        unsized.transform.position = V(0, 0, 10);
        unsized.matchScreenPixels = true;
        yield return 1;

        Check.True(matched.Started, "started");
        Check.True(matched.renderCamera == camera, "the main camera taken");
        float perPixel = Vector3.Distance(camera.ScreenToWorldPoint(V(0, 1, 10)), camera.ScreenToWorldPoint(V(0, 0, 10)));
        Check.True(perPixel > 0f, "a pixel has a size at depth 10");
        Check.Near(perPixel, matched.WorldUnitsPerPixel, 1e-6, "world units per pixel");
        Check.Near(32 * perPixel, matched.width, 1e-5, "32 texture pixels wide");
        Check.Near(16 * perPixel, matched.height, 1e-5, "16 texture pixels high");
        matched.SetPixelSize(10, 20);
        Check.Near(20 * perPixel, matched.height, 1e-5, "SetPixelSize");

        // No texture size: a pixel-matched quad has no size.
        Check.Equal(0f, unsized.width, "no texture, no width");
        Quad(unsized, new[] { V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), V(0, 0, 0) }, "no texture, no quad");
    }
}

// A sprite's own mesh on its game object.
public class SpriteOwnMeshTests
{
    private static Vector3 V(float x, float y, float z)
    {
        return SpriteFixtures.V(x, y, z);
    }

    [Test]
    public IEnumerator AnObjectsFilterAndRendererAreKeptAndItsOldMeshGoesAtStart()
    {
        var owner = new GameObject("had a mesh");
        var filter = (MeshFilter)owner.AddComponent(typeof(MeshFilter));
        var renderer = (MeshRenderer)owner.AddComponent(typeof(MeshRenderer));
        var old = new Mesh();
        old.vertices = new[] { V(0, 0, 0), V(1, 0, 0), V(0, 1, 0) };
        filter.sharedMesh = old;

        var sprite = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        sprite.SetSize(2, 1);
        Check.True(owner.GetComponent(typeof(MeshFilter)) == filter, "the same filter");
        Check.True(owner.GetComponent(typeof(MeshRenderer)) == renderer, "the same renderer");
        Check.True(owner.GetComponents(typeof(MeshRenderer)).Length == 1, "no second renderer");
        Check.True(filter.sharedMesh != old && filter.sharedMesh != null, "a mesh of its own after Awake");
        Check.True(old != null, "the old mesh lives until Start");
        Check.Equal(3, old.vertexCount, "and is left untouched");

        yield return 1;
        yield return 1;
        Check.True(sprite.Started, "started");
        Check.True(old == null, "Start destroyed the old mesh");
        Check.Equal(4, filter.sharedMesh.vertexCount, "the sprite's quad");
        Check.True(renderer.enabled, "drawn");
    }

    [Test]
    public void AnOwnMeshBoundLaterRefillsTheMeshTheFilterHolds()
    {
        PlainSprite sprite = SpriteFixtures.NewSprite("bound later", 2, 1);
        var filter = (MeshFilter)sprite.GetComponent(typeof(MeshFilter));
        var held = new Mesh();
        held.vertices = new Vector3[8];
        filter.sharedMesh = held;

        var own = new SpriteOwnMesh();
        own.Sprite = sprite;
        Check.True(sprite.Geometry == own, "the sprite takes the geometry");
        sprite.InitGeometry();
        Check.True(filter.sharedMesh == held, "the held mesh is kept");
        Check.Equal(4, held.vertexCount, "cleared and refilled");
        SpriteFixtures.Quad(sprite, new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) },
                            "refilled");
    }

    // Sized before its set-up (no engine mesh yet), an own mesh keeps the
    // quad in its arrays; the set-up then draws it.
    [Test]
    public void AnOwnMeshWithoutAnEngineMeshYetKeepsTheQuadUntilItsSetUp()
    {
        PlainSprite sprite = SpriteFixtures.NewSprite("sized before set-up", 0, 0);
        var filter = (MeshFilter)sprite.GetComponent(typeof(MeshFilter));
        filter.sharedMesh = null;
        var own = new SpriteOwnMesh();
        own.Sprite = sprite;
        sprite.SetSize(2, 1);
        sprite.SetColor(Color.red);
        Check.True(filter.sharedMesh == null, "no engine mesh made by sizing");
        SpriteFixtures.Near(V(1, -0.5f, 0), sprite.GetQuadVertices()[2], "the quad kept");

        sprite.InitGeometry();
        SpriteFixtures.Quad(sprite, new[] { V(-1, 0.5f, 0), V(-1, -0.5f, 0), V(1, -0.5f, 0), V(1, 0.5f, 0) },
                            "drawn after the set-up");
        SpriteFixtures.Near(Color.red, SpriteFixtures.DrawnMesh(sprite).colors[0], "its colour");
    }

    [Test]
    public void TrianglesColoursAndHiding()
    {
        foreach (int winding in new[] { 0, 1 })
        {
            PlainSprite sprite = SpriteFixtures.NewSprite("winding " + winding, 2, 1);
            sprite.SetFaceWinding(winding);
            Check.Equal("0 3 1 3 2 1", string.Join(" ", Array.ConvertAll(SpriteFixtures.DrawnMesh(sprite).triangles,
                                                                        i => i.ToString())),
                        "triangles for winding " + winding);
        }

        PlainSprite tinted = SpriteFixtures.NewSprite("tinted", 2, 1);
        var c = new Color(0.25f, 0.5f, 0.75f, 1);
        tinted.SetColor(c);
        Color[] colours = SpriteFixtures.DrawnMesh(tinted).colors;
        Check.Equal(4, colours.Length, "four colours");
        foreach (Color drawn in colours)
            SpriteFixtures.Near(c, drawn, "each corner");

        Renderer renderer = tinted.renderer;
        tinted.SetHidden(true);
        Check.False(renderer.enabled, "hidden: renderer off");
        Check.True(tinted.Hidden && tinted.Geometry.Hidden, "hidden");
        tinted.SetHidden(false);
        Check.True(renderer.enabled, "shown: renderer on");
        Check.False(tinted.Geometry.Hidden, "shown");
    }

    [Test]
    public void BecomingManagedDropsTheOwnMeshAtOnceAndLeavingMakesANewOne()
    {
        PlainSprite sprite = SpriteFixtures.NewSprite("switching", 2, 1);
        sprite.Managed = true;
        Check.True(sprite.GetComponent(typeof(MeshFilter)) == null, "filter destroyed at once");
        Check.True(sprite.renderer == null, "renderer destroyed at once");
        Check.True(sprite.Geometry == null, "no geometry");
        sprite.SetSize(5, 5);
        Check.Equal(2f, sprite.width, "no geometry, no resize");

        sprite.Managed = false;
        Check.False(sprite.managed, "unmanaged");
        Check.True(sprite.Geometry is SpriteOwnMesh, "a new own mesh");
        Check.True(sprite.GetComponent(typeof(MeshFilter)) != null, "a filter again");
        Check.True(sprite.renderer != null, "a renderer again");
    }

    [Test]
    public IEnumerator ACopyMadeAtRunTimeAndItsSourceBothKeepTheirMeshes()
    {
        PlainSprite source = SpriteFixtures.NewSprite("source sprite", 2, 1);
        yield return 1;
        Mesh sourceMesh = SpriteFixtures.DrawnMesh(source);
        var copy = (GameObject)Object.Instantiate(source.gameObject);
        var copySprite = (PlainSprite)copy.GetComponent(typeof(PlainSprite));
        Check.True(copySprite.isDuplicate, "the copy knows it is one");
        yield return 1;
        yield return 1;
        Check.True(copySprite.Started, "the copy started");
        Check.True(sourceMesh != null, "the source's mesh lives");
        Check.True(SpriteFixtures.DrawnMesh(source) == sourceMesh, "and the source draws it");
        Check.Equal(4, sourceMesh.vertexCount, "with its quad");
        Mesh copyMesh = SpriteFixtures.DrawnMesh(copySprite);
        Check.True(copyMesh != null && copyMesh != sourceMesh, "the copy draws a mesh of its own");
        Check.Equal(4, copyMesh.vertexCount, "with its quad");
        Check.True(source.renderer.enabled && copySprite.renderer.enabled, "both renderers on");
    }

    [Test]
    public IEnumerator DestroyingASpriteDestroysItsMesh()
    {
        PlainSprite sprite = SpriteFixtures.NewSprite("destroyed", 2, 1);
        Mesh mesh = SpriteFixtures.DrawnMesh(sprite);
        yield return 1;
        Object.Destroy(sprite.gameObject);
        yield return 1;
        yield return 1;
        Check.True(mesh == null, "the mesh went with the sprite");
    }

    [Test]
    public void AManagedSpriteWithoutABatcherLogsAndKeepsNoGeometry()
    {
        var owner = new GameObject("lost sprite");
        owner.active = false;
        var sprite = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        sprite.managed = true;
        ExpectLog.Entry(LogSeverity.Error, "Sprite \"lost sprite\" is managed but has no batcher to draw it.");
        owner.active = true;
        Check.True(sprite.Geometry == null, "no geometry");
        Check.True(owner.GetComponent(typeof(MeshFilter)) == null, "no filter added");
        sprite.SetSize(3, 4);
        Check.Equal(0f, sprite.width, "SetSize changes nothing");
        Check.Equal(0f, sprite.height, "not even the height");
        sprite.SetColor(Color.red);
        sprite.SetHidden(true);
        Check.True(sprite.Hidden, "the flag alone");
    }
}

// The static sprite: a region of its texture in pixels.
public class StaticSpriteTests
{
    [Test]
    public void ARegionInPixelsBecomesTheShownUVRectangle()
    {
        StaticSprite sprite = StaticSprite.Create("region", Vector3.zero);
        sprite.SetTexturePixelSize(64, 64);
        sprite.Setup(2, 2, new Vector2(0, 63), new Vector2(64, 64));
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.ShownUVRect, "the whole texture");
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.FrameInfo.uvRect, "is the frame");
        Check.Equal(new Vector2(64, 64), sprite.GetDefaultPixelSize(), "default pixel size");
        Check.Equal(-1, sprite.GetStateIndex("any"), "no states");

        // The corner re-applies the inset, the size keeps the corner as it is.
        sprite.uvInsetPixels = new Vector2(1, 1);
        sprite.SetRegionLowerLeft(0, 63);
        const float texel = 1f / 64;
        SpriteFixtures.Near(new Rect(texel, texel, 1 - 2 * texel, 1 - 2 * texel), sprite.ShownUVRect, "inset corner");
        sprite.SetRegionSize(32, 32);
        SpriteFixtures.Near(new Rect(texel, texel, 0.5f, 0.5f), sprite.ShownUVRect, "size without inset");
    }

    [Test]
    public void SetupWithAMaterialSetsTheGeometryUpWithTheNewRegion()
    {
        Material material = RenderingTestCalls.NewMaterial("sprite test material", "Diffuse");
        material.mainTexture = RenderingTestCalls.NewTexture2D(64, 64, null);
        StaticSprite sprite = StaticSprite.Create("set up", Vector3.zero);
        sprite.Setup(32, 16, new Vector2(0, 63), new Vector2(64, 64), material);
        Check.True(sprite.Geometry.Material == material, "the material");
        Check.Equal(new Vector2(64, 64), sprite.TexturePixelSize, "its texture's size");
        SpriteFixtures.Near(new Rect(0, 0, 1, 1), sprite.ShownUVRect, "first region");
        SpriteFixtures.Quad(sprite, new[] { SpriteFixtures.V(-16, 8, 0), SpriteFixtures.V(-16, -8, 0),
                                            SpriteFixtures.V(16, -8, 0), SpriteFixtures.V(16, 8, 0) }, "sized");

        sprite.Setup(32, 16, new Vector2(0, 31), new Vector2(32, 32));
        SpriteFixtures.Near(new Rect(0, 1 - 31f / 63, 0.5f, 0.5f), sprite.ShownUVRect, "second region");
        SpriteFixtures.Near(new Vector2(0, 1 - 31f / 63 + 0.5f), SpriteFixtures.UVs(sprite)[0], "drawn UV 0");
        Check.True(sprite.Geometry.Material == material, "the material kept");
    }

    [Test]
    public void CopyingTakesTheRegionOnlyFromAnotherStaticSprite()
    {
        StaticSprite target = StaticSprite.Create("target", Vector3.zero);
        target.SetTexturePixelSize(64, 64);
        target.Setup(2, 2, new Vector2(0, 63), new Vector2(64, 64));

        PlainSprite plain = SpriteFixtures.NewSprite("plain", 5, 6);
        target.CopyFrom(plain);
        Check.Equal(new Vector2(0, 63), target.regionLowerLeft, "region corner kept");
        Check.Equal(new Vector2(64, 64), target.regionSize, "region size kept");
        Check.Near(5, target.width, SpriteFixtures.Tolerance, "the base settings copied");

        StaticSprite source = StaticSprite.Create("static source", Vector3.zero);
        source.SetTexturePixelSize(64, 64);
        source.Setup(3, 4, new Vector2(0, 31), new Vector2(32, 32));
        target.CopyFrom(source);
        Check.Equal(new Vector2(0, 31), target.regionLowerLeft, "region corner copied");
        Check.Equal(new Vector2(32, 32), target.regionSize, "region size copied");
        SpriteFixtures.Near(new Rect(0, 1 - 31f / 63, 0.5f, 0.5f), target.ShownUVRect, "shown region");
        Check.Near(3, target.width, SpriteFixtures.Tolerance, "resized as the source");
    }

    // The builder's toolkit content (--sprite-content): the atlas's size comes
    // with the material, and a cell's pixel region becomes its UV rectangle.
    [Test]
    public void TheToolkitMaterialsComeWithTheAtlas()
    {
        var material = (Material)Resources.Load("SpriteUI/Vertex Colored", typeof(Material));
        var blend = (Material)Resources.Load("SpriteUI/Vertex Colored Blend", typeof(Material));
        var atlas = (Texture2D)Resources.Load("SpriteUI/Atlas", typeof(Texture2D));
        Check.True(material != null && blend != null && atlas != null, "the three entries");
        Check.Equal(256, atlas.width, "atlas width");
        Check.Equal(256, atlas.height, "atlas height");
        Check.True(material.mainTexture == atlas && blend.mainTexture == atlas, "both draw the atlas");

        // Cell 13: column 1 of the bottom row, lower-left pixel (64, 255).
        StaticSprite sprite = StaticSprite.Create("cell 13", Vector3.zero);
        sprite.Setup(48, 48, new Vector2(64, 255), new Vector2(64, 64), material);
        Check.Equal(new Vector2(256, 256), sprite.TexturePixelSize, "texture size from the material");
        SpriteFixtures.Near(new Rect(64f / 255, 0, 0.25f, 0.25f), sprite.ShownUVRect, "cell 13");
    }

    [Test]
    public IEnumerator StartTakesTheUIManagersFirstCameraUnlessOneWasSet()
    {
        var main = (Camera)new GameObject("main camera").AddComponent(typeof(Camera));
        main.gameObject.tag = "MainCamera";
        var ui = (Camera)new GameObject("ui camera").AddComponent(typeof(Camera));
        var manager = (UIManager)new GameObject("ui manager").AddComponent(typeof(UIManager));
        manager.uiCameraList[0].camera = ui;

        StaticSprite free = StaticSprite.Create("free", Vector3.zero);
        StaticSprite set = StaticSprite.Create("set", Vector3.zero);
        set.renderCamera = main;
        set.InitGeometry();
        yield return 1;
        Check.True(free.renderCamera == ui, "the UI camera");
        Check.True(set.renderCamera == main, "its own camera kept");
        Object.Destroy(manager.gameObject);
        yield return 1;

        // Without a UI manager the sprite keeps the main camera.
        StaticSprite alone = StaticSprite.Create("alone", Vector3.zero);
        yield return 1;
        Check.False(UIManager.HasInstance, "no UI manager");
        Check.True(alone.renderCamera == main, "the main camera");
    }
}

// Loads another level: run as an entry of its own.
public class SpriteAcrossLevels
{
    [Test]
    public IEnumerator AKeptSpriteAndItsMeshSurviveALevelLoad()
    {
        int keptBefore = TestCalls.CountDontDestroyOnLoadObjects();
        PlainSprite kept = SpriteFixtures.NewSprite("kept sprite", 2, 1);
        kept.keepAcrossLevels = true;
        PlainSprite dropped = SpriteFixtures.NewSprite("dropped sprite", 2, 1);
        Mesh keptMesh = SpriteFixtures.DrawnMesh(kept);
        yield return 1;
        // A load keeps whatever a kept object refers to, so the mesh would
        // live through this one anyway; it is marked in its own right.
        Check.Equal(keptBefore + 2, TestCalls.CountDontDestroyOnLoadObjects(), "the sprite and its mesh marked");
        Application.LoadLevel("sprite-ui-fields");
        yield return 1;
        yield return 1;
        Check.True(GameObject.Find("Placed") != null, "the level was loaded");
        Check.True(dropped == null, "the other sprite went");
        Check.True(kept != null, "the kept sprite is there");
        Check.True(keptMesh != null, "with its mesh");
        Check.True(SpriteFixtures.DrawnMesh(kept) == keptMesh, "drawn");
        Check.Equal(4, keptMesh.vertexCount, "its quad");
    }
}
