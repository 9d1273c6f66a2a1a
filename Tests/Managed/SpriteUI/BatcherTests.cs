using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

internal static class BatcherFixtures
{
    // A 64 x 32 texture on the toolkit's vertex-coloured shader.
    public static Material NewMaterial(string name)
    {
        var white = new Color32[64 * 32];
        for (int i = 0; i < white.Length; ++i)
            white[i] = new Color32(255, 255, 255, 255);
        Material material = RenderingTestCalls.NewMaterial(name, "SpriteUI/Vertex Colored");
        material.mainTexture = RenderingTestCalls.NewTexture2D(64, 32, white);
        return material;
    }

    // A batcher on an object with a skinned mesh renderer drawing `material`
    // (none: a renderer without material; withRenderer false: no renderer),
    // awake unless `wake` is false.
    public static SpriteBatcher NewBatcher(string name, Vector3 position, Material material, bool withRenderer = true,
                                           bool wake = true, int triangleOrder = 1)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = position;
        if (withRenderer)
        {
            var renderer = (SkinnedMeshRenderer)owner.AddComponent(typeof(SkinnedMeshRenderer));
            renderer.sharedMaterial = material;
        }
        var batcher = (SpriteBatcher)owner.AddComponent(typeof(SpriteBatcher));
        batcher.triangleOrder = triangleOrder;
        if (wake)
            owner.active = true;
        return batcher;
    }

    // A managed sprite of `batcher`; it asks for its slot at "Awake".
    public static PlainSprite NewManaged(string name, SpriteBatcher batcher, Vector3 position, float w, float h,
                                         int layer = 0)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = position;
        var sprite = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        sprite.managed = true;
        sprite.batcher = batcher;
        sprite.width = w;
        sprite.height = h;
        sprite.batchLayer = layer;
        owner.active = true;
        return sprite;
    }

    public static SpriteBatchSlot SlotOf(SpriteRoot sprite)
    {
        return sprite.Geometry as SpriteBatchSlot;
    }

    // Where the slot's block of six indices stands in the triangle list.
    public static int BlockOf(SpriteBatcher batcher, SpriteBatchSlot slot)
    {
        for (int k = 0; k < batcher.triangles.Length / 6; ++k)
        {
            if (batcher.triangles[6 * k] == slot.vertexIndices[0])
                return k;
        }
        return -1;
    }

    // The slot's four entries of the shared vertex buffer.
    public static Vector3[] SharedQuad(SpriteBatcher batcher, SpriteBatchSlot slot)
    {
        var quad = new Vector3[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = batcher.vertices[slot.vertexIndices[k]];
        return quad;
    }

    public static void Quad(Vector3[] expected, Vector3[] actual, string what)
    {
        for (int k = 0; k < 4; ++k)
            SpriteFixtures.Near(expected[k], actual[k], what + ": corner " + k);
    }

    public static Vector3[] Centered(float w, float h)
    {
        return new[] { new Vector3(-w / 2, h / 2, 0), new Vector3(-w / 2, -h / 2, 0), new Vector3(w / 2, -h / 2, 0),
                       new Vector3(w / 2, h / 2, 0) };
    }

    public static void ClearFlags(SpriteBatcher batcher)
    {
        batcher.verticesDirty = batcher.uvsDirty = batcher.colorsDirty = false;
        batcher.layoutDirty = batcher.boundsDirty = false;
    }
}

// The batcher's slots, drawing order, conversions and uploads.
public class SpriteBatcherTests
{
    private static readonly Vector3 kAway = new Vector3(30, 0, 0);

    [Test]
    public void SlotsGrowByBlocksAndAFreedSlotIsTakenNext()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("growing", kAway, BatcherFixtures.NewMaterial("grow"));
        Check.True(batcher.IsReady, "ready after Awake");
        Check.True(batcher.GetSlot(9) != null && batcher.GetSlot(10) == null, "10 slots at start-up");
        Check.True(batcher.GetSlot(-1) == null, "no slot before the first");

        var sprites = new List<PlainSprite>();
        for (int i = 0; i < 11; ++i)
        {
            sprites.Add(BatcherFixtures.NewManaged("sprite " + i, batcher, new Vector3(i, 0, 0), 2, 1));
            int expected = i < 10 ? 10 : 20;
            Check.True(batcher.GetSlot(expected - 1) != null && batcher.GetSlot(expected) == null,
                       expected + " slots after " + (i + 1) + " sprites");
        }
        Check.Equal(80, batcher.vertices.Length, "vertices, 4 per slot");
        Check.Equal(120, batcher.triangles.Length, "triangle indices, 6 per slot");
        Check.Equal(20, batcher.bones.Length, "bones");
        Check.Equal(20, batcher.bindPoses.Length, "bind poses");
        Check.Equal(80, batcher.boneWeights.Length, "bone weights");
        Check.Equal(80, batcher.secondUVs.Length, "second UVs grow with the rest");
        Check.Equal(11, batcher.activeSlots.Count, "active");
        Check.Equal(9, batcher.freeSlots.Count, "free");
        Check.Equal(20, batcher.drawOrder.Count, "every slot drawn in some order");

        // The first ten slots write into the grown buffers: their quads were
        // carried over and later pushes land there.
        SpriteBatchSlot first = BatcherFixtures.SlotOf(sprites[0]);
        Check.True(first.sharedVertices == batcher.vertices && first.sharedColors == batcher.colors &&
                   first.sharedUVs == batcher.uvs && first.sharedUVs2 == batcher.secondUVs, "re-pointed");
        BatcherFixtures.Quad(BatcherFixtures.Centered(2, 1), BatcherFixtures.SharedQuad(batcher, first), "carried over");
        sprites[0].SetSize(4, 2);
        BatcherFixtures.Quad(BatcherFixtures.Centered(4, 2), BatcherFixtures.SharedQuad(batcher, first), "pushed after");
        sprites[0].SetColor(Color.red);
        Check.Equal(Color.red, batcher.colors[first.colorIndices[3]], "colour pushed after");

        // Released: the quad collapses, the sprite is let go, the slot is next.
        PlainSprite released = sprites[5];
        SpriteBatchSlot freed = BatcherFixtures.SlotOf(released);
        BatcherFixtures.ClearFlags(batcher);
        batcher.ReleaseSprite(released);
        Check.True(released.batcher == null && !released.registeredWithBatcher, "the sprite let go");
        Check.True(released.Geometry == null && freed.Sprite == null, "unbound both ways");
        Check.False(batcher.IsBatching(released), "no longer batched");
        Check.True(batcher.verticesDirty, "vertices dirty");
        BatcherFixtures.Quad(new Vector3[4], BatcherFixtures.SharedQuad(batcher, freed), "collapsed");
        Check.True(batcher.bones[freed.slotIndex] == batcher.transform, "the bone back to the batcher");
        Check.True(batcher.drawOrder.Contains(freed), "keeps its place in the draw order");
        PlainSprite next = BatcherFixtures.NewManaged("next", batcher, Vector3.zero, 1, 1);
        Check.True(BatcherFixtures.SlotOf(next) == freed, "the freed slot is taken next");

        // Releasing again, a slot that is free, or another batcher's sprite
        // changes nothing.
        SpriteBatcher other = BatcherFixtures.NewBatcher("other", kAway, BatcherFixtures.NewMaterial("other"));
        int free = batcher.freeSlots.Count;
        batcher.ReleaseSprite(released);
        batcher.ReleaseSlot(batcher.freeSlots.Head);
        other.ReleaseSprite(sprites[1]);
        other.ReleaseSlot(BatcherFixtures.SlotOf(sprites[2]));
        Check.Equal(free, batcher.freeSlots.Count, "free count unchanged");
        Check.Equal(11, batcher.activeSlots.Count, "active count unchanged");
        Check.True(batcher.IsBatching(sprites[1]) && batcher.IsBatching(sprites[2]), "still batched here");
        Check.Equal(10, other.freeSlots.Count, "the other batcher took nothing");

        // A growth step below one still grows by one slot at a time.
        SpriteBatcher single = BatcherFixtures.NewBatcher("grows by 0", kAway, BatcherFixtures.NewMaterial("zero"), true,
                                                          false);
        single.growBy = 0;
        single.gameObject.active = true;
        BatcherFixtures.NewManaged("first of 0", single, Vector3.zero, 1, 1);
        BatcherFixtures.NewManaged("second of 0", single, Vector3.zero, 1, 1);
        Check.True(single.GetSlot(1) != null && single.GetSlot(2) == null, "two slots for two sprites");
        Check.Equal(2, single.activeSlots.Count, "both batched");
    }

    [Test]
    public void SpritesAddedBeforeStartUpWaitAndAddingTwiceKeepsOneSlot()
    {
        SpriteBatcher batcher =
            BatcherFixtures.NewBatcher("late", kAway, BatcherFixtures.NewMaterial("late"), true, false);
        var owner = new GameObject("early");
        owner.active = false;
        var early = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        early.managed = true;
        early.batcher = batcher;
        early.uvInsetPixels = new Vector2(1, 1);
        owner.active = true;
        Check.False(batcher.IsReady, "not ready before Awake");
        Check.True(batcher.AddSprite(early) == null, "queued, no slot");
        Check.True(early.Geometry == null, "no geometry yet");

        batcher.gameObject.active = true;
        Check.True(batcher.IsReady, "ready");
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(early);
        Check.True(slot != null && slot.Sprite == early, "its slot at start-up");
        Check.True(early.batcher == batcher && early.registeredWithBatcher, "registered");
        // Set up twice on the way (the slot, the start it runs), the whole
        // texture is inset once.
        SpriteFixtures.Near(new Rect(1f / 64, 1f / 32, 1 - 2f / 64, 1 - 2f / 32), early.ShownUVRect, "inset once");
        Check.True(batcher.AddSprite(early) == slot, "the same slot again");
        Check.True(batcher.AddSprite(early.gameObject) == slot, "and through its object");
        Check.Equal(1, batcher.activeSlots.Count, "one slot taken");

        // Objects without a sprite get nothing and take nothing.
        Check.True(batcher.AddSprite(new GameObject("no sprite")) == null, "no sprite, no slot");
        Check.True(batcher.AddSprite((GameObject)null) == null, "no object, no slot");
        Check.Equal(9, batcher.freeSlots.Count, "nothing taken");
        Check.True(batcher.GetSlot(10) == null && batcher.GetSlot(100) == null, "past the end");
    }

    // The triangle blocks of the active slots, in the order drawn.
    private static string DrawnLayers(SpriteBatcher batcher, IEnumerable<PlainSprite> sprites)
    {
        var order = new SortedList<int, int>();
        foreach (PlainSprite sprite in sprites)
            order.Add(BatcherFixtures.BlockOf(batcher, BatcherFixtures.SlotOf(sprite)), sprite.batchLayer);
        return string.Join(" ", new List<int>(order.Values).ConvertAll(l => l.ToString()).ToArray());
    }

    [Test]
    public void DrawLayersOrderTheTriangleBlocksInEitherTriangleOrder()
    {
        // triangle order, the block of a quad with corners a, b, c, d
        var table = new object[][] {
            new object[] { 0, new[] { 0, 1, 3, 3, 1, 2 } },
            new object[] { 1, new[] { 0, 3, 1, 3, 2, 1 } },
        };
        foreach (object[] row in table)
        {
            int order = (int)row[0];
            string label = "order " + order;
            SpriteBatcher batcher =
                BatcherFixtures.NewBatcher(label, kAway, BatcherFixtures.NewMaterial(label), true, true, order);
            var sprites = new List<PlainSprite>();
            var expected = new[] { "3", "1 3", "1 2 3" };
            int[] layers = { 3, 1, 2 };
            for (int i = 0; i < layers.Length; ++i)
            {
                sprites.Add(BatcherFixtures.NewManaged(label + " layer " + layers[i], batcher, Vector3.zero, 1, 1,
                                                       layers[i]));
                Check.Equal(expected[i], DrawnLayers(batcher, sprites), label + " after add " + (i + 1));
            }
            SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprites[1]);
            int block = BatcherFixtures.BlockOf(batcher, slot);
            var pattern = (int[])row[1];
            for (int t = 0; t < 6; ++t)
                Check.Equal(slot.vertexIndices[pattern[t]], batcher.triangles[6 * block + t], label + " index " + t);

            // A new draw layer re-sorts at once.
            BatcherFixtures.ClearFlags(batcher);
            sprites[0].SetDrawLayer(0);
            Check.Equal(0, BatcherFixtures.SlotOf(sprites[0]).slotLayer, label + ": the slot's layer");
            Check.Equal("0 1 2", DrawnLayers(batcher, sprites), label + " after SetDrawLayer");
            Check.True(batcher.layoutDirty, label + ": layout dirty");
        }

        // Slots of equal layer keep their order through a sort, so adding a
        // sprite does not shuffle the ones already drawn (a list long enough
        // for an unstable sort to swap equal entries).
        SpriteBatcher many = BatcherFixtures.NewBatcher("stable", kAway, BatcherFixtures.NewMaterial("stable"));
        many.growBy = 40;
        for (int i = 0; i < 30; ++i)
            BatcherFixtures.NewManaged("stable " + i, many, Vector3.zero, 1, 1, i % 3);
        int[] before = Positions(many);
        int[] layersBefore = Array.ConvertAll(many.slots, slot => slot.slotLayer);
        BatcherFixtures.NewManaged("one more", many, Vector3.zero, 1, 1, 1);
        int[] after = Positions(many);
        int swapped = 0;
        for (int x = 0; x < before.Length; ++x)
        {
            for (int y = 0; y < before.Length; ++y)
            {
                bool sameLayer = layersBefore[x] == layersBefore[y] && many.slots[x].slotLayer == many.slots[y].slotLayer;
                if (sameLayer && (before[x] < before[y]) != (after[x] < after[y]))
                    ++swapped;
            }
        }
        Check.Equal(0, swapped, "pairs of equal layer swapped by an add");

        // An unmanaged sprite's draw layer does not change.
        PlainSprite own = SpriteFixtures.NewSprite("unmanaged", 1, 1);
        own.SetDrawLayer(5);
        Check.Equal(0, own.batchLayer, "unmanaged layer unchanged");
    }

    // Each slot's place in the drawing order, by slot number.
    private static int[] Positions(SpriteBatcher batcher)
    {
        var positions = new int[batcher.slots.Length];
        for (int k = 0; k < batcher.drawOrder.Count; ++k)
            positions[batcher.drawOrder[k].slotIndex] = k;
        return positions;
    }

    [Test]
    public void ManualOrderingMovesWholeBlocks()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("manual", kAway, BatcherFixtures.NewMaterial("manual"));
        var slots = new SpriteBatchSlot[4];
        for (int i = 0; i < 4; ++i)
            slots[i] = BatcherFixtures.SlotOf(BatcherFixtures.NewManaged("m" + i, batcher, Vector3.zero, 1, 1));
        // Every block by its slot, to see that blocks move whole.
        var blocks = new Dictionary<SpriteBatchSlot, int[]>();
        foreach (SpriteBatchSlot slot in batcher.drawOrder)
        {
            var block = new int[6];
            Array.Copy(batcher.triangles, 6 * batcher.drawOrder.IndexOf(slot), block, 0, 6);
            blocks[slot] = block;
        }
        SpriteBatchSlot last = batcher.drawOrder[batcher.drawOrder.Count - 1];
        string start = Order(batcher);
        Check.Equal("0 1 2 3 4 5 6 7 8 9", start, "slots taken and drawn in number order");

        // Each step, and the order of the four sprites' blocks after it.
        var steps = new object[][] {
            new object[] { "BringToTop of the last", (Action)(() => batcher.BringToTop(last)), "0 1 2 3 4 5 6 7 8 9" },
            new object[] { "PlaceAbove(2, 1): already after", (Action)(() => batcher.PlaceAbove(slots[2], slots[1])),
                           "0 1 2 3 4 5 6 7 8 9" },
            new object[] { "PlaceBelow(1, 2): already before", (Action)(() => batcher.PlaceBelow(slots[1], slots[2])),
                           "0 1 2 3 4 5 6 7 8 9" },
            new object[] { "SendToBottom(2)", (Action)(() => batcher.SendToBottom(slots[2])), "2 0 1 3 4 5 6 7 8 9" },
            new object[] { "BringToTop(0)", (Action)(() => batcher.BringToTop(slots[0])), "2 1 3 4 5 6 7 8 9 0" },
            new object[] { "PlaceAbove(2, 3)", (Action)(() => batcher.PlaceAbove(slots[2], slots[3])),
                           "1 3 2 4 5 6 7 8 9 0" },
            new object[] { "PlaceBelow(0, 1)", (Action)(() => batcher.PlaceBelow(slots[0], slots[1])),
                           "0 1 3 2 4 5 6 7 8 9" },
        };
        foreach (object[] step in steps)
        {
            string label = (string)step[0];
            BatcherFixtures.ClearFlags(batcher);
            ((Action)step[1])();
            string order = Order(batcher);
            Check.Equal((string)step[2], order, label);
            Check.Equal(order != start, batcher.layoutDirty, label + ": layout dirty when something moved");
            start = order;
            for (int k = 0; k < batcher.drawOrder.Count; ++k)
            {
                for (int t = 0; t < 6; ++t)
                    Check.Equal(blocks[batcher.drawOrder[k]][t], batcher.triangles[6 * k + t],
                                label + ": block " + k + " index " + t);
            }
        }
    }

    // The slot numbers in drawing order.
    private static string Order(SpriteBatcher batcher)
    {
        return string.Join(" ", batcher.drawOrder.ConvertAll(slot => slot.slotIndex.ToString()).ToArray());
    }

    [Test]
    public void TexelsAndPixelsToUVs()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("uv", kAway, BatcherFixtures.NewMaterial("uv"));
        // call, expected
        var table = new object[][] {
            new object[] { "texel 0, 0", batcher.TexelToUV(0, 0), new Vector2(0, 1) },
            new object[] { "texel 63, 31", batcher.TexelToUV(63, 31), new Vector2(1, 0) },
            new object[] { "texel (21, 31) as a vector", batcher.TexelToUV(new Vector2(21, 31)), new Vector2(1f / 3, 0) },
            new object[] { "pixel 32, 8", batcher.PixelToUV(32, 8), new Vector2(0.5f, 0.25f) },
            new object[] { "pixel (64, 32) as a vector", batcher.PixelToUV(new Vector2(64, 32)), new Vector2(1, 1) },
        };
        foreach (object[] row in table)
            SpriteFixtures.Near((Vector2)row[2], (Vector2)row[1], (string)row[0]);

        // An axis one texel long has no span: its texel at U 0, V 1, not NaN.
        Material thin = RenderingTestCalls.NewMaterial("thin", "SpriteUI/Vertex Colored");
        thin.mainTexture = RenderingTestCalls.NewTexture2D(1, 9, null);
        SpriteBatcher narrow = BatcherFixtures.NewBatcher("1 x 9", kAway, thin);
        SpriteFixtures.Near(new Vector2(0, 0.5f), narrow.TexelToUV(0, 4), "texel 0, 4 of 1 x 9");

        // No material, or no renderer at all: no texture, both give zero.
        SpriteBatcher bare = BatcherFixtures.NewBatcher("no material", kAway, null);
        ExpectLog.Entry(LogSeverity.Error,
                        "Sprite batcher \"no renderer\" has no SkinnedMeshRenderer to draw into; its sprites are not drawn.");
        SpriteBatcher none = BatcherFixtures.NewBatcher("no renderer", kAway, null, false);
        foreach (SpriteBatcher b in new[] { bare, none })
        {
            SpriteFixtures.Near(Vector2.zero, b.TexelToUV(10, 10), b.name + ": texel");
            SpriteFixtures.Near(Vector2.zero, b.PixelToUV(10, 10), b.name + ": pixel");
        }
    }

    [Test]
    public IEnumerator ABatcherWithoutARendererLogsAndStillHandsOutSlots()
    {
        ExpectLog.Entry(LogSeverity.Error,
                        "Sprite batcher \"bare\" has no SkinnedMeshRenderer to draw into; its sprites are not drawn.");
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("bare", kAway, null, false);
        Check.True(batcher.IsReady, "ready");
        Check.True(batcher.mesh == null, "no mesh to draw into");
        PlainSprite sprite = BatcherFixtures.NewManaged("in a bare batcher", batcher, Vector3.zero, 2, 1);
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprite);
        Check.True(slot != null && batcher.IsBatching(sprite), "a slot");
        Check.True(slot.Material == null && slot.Texture == null, "no material, no texture");
        BatcherFixtures.Quad(BatcherFixtures.Centered(2, 1), BatcherFixtures.SharedQuad(batcher, slot), "its quad");
        // The frame's upload is skipped, not failed.
        yield return 1;
        Check.True(batcher.layoutDirty, "nothing uploaded");
    }

    [Test]
    public void SpawningInstantiatesAtThePlaceAndBatchesTheCopy()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("spawner", kAway, BatcherFixtures.NewMaterial("spawn"));
        PlainSprite prefab = BatcherFixtures.NewManaged("prefab", batcher, Vector3.zero, 2, 1, 4);
        Quaternion turned = Quaternion.Euler(0, 0, 90);
        SpriteRoot made = batcher.SpawnSprite(prefab.gameObject, new Vector3(5, 6, 7), turned);
        Check.True(made != null && made != prefab, "a new sprite");
        SpriteFixtures.Near(new Vector3(5, 6, 7), made.transform.position, "at the position");
        Check.True(Quaternion.Angle(turned, made.transform.rotation) < 0.01f, "with the rotation");
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(made);
        Check.True(slot != null && slot != BatcherFixtures.SlotOf(prefab), "in a slot of its own");
        Check.True(batcher.IsBatching(made) && batcher.IsBatching(prefab), "both batched");
        Check.True(batcher.bones[slot.slotIndex] == made.transform, "its bone is its own transform");
        Check.Equal(4, slot.slotLayer, "the copy's draw layer");

        SpriteRoot atOrigin = batcher.SpawnSprite(prefab.gameObject);
        SpriteFixtures.Near(Vector3.zero, atOrigin.transform.position, "the short form at the origin");
        Check.True(batcher.IsBatching(atOrigin), "batched too");
        Check.Equal(3, batcher.activeSlots.Count, "three slots");
    }
}

// A slot's pushes into the batcher's shared buffers.
public class SpriteBatchSlotTests
{
    private static readonly Color kBlue = new Color(0, 0, 1, 1);

    [Test]
    public void HidingCollapsesTheQuadAndHoldsBackVertexPushesOnly()
    {
        SpriteBatcher batcher =
            BatcherFixtures.NewBatcher("hiding", new Vector3(0, 9, 0), BatcherFixtures.NewMaterial("hiding"));
        PlainSprite sprite = BatcherFixtures.NewManaged("hidden", batcher, Vector3.zero, 2, 1);
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprite);
        BatcherFixtures.ClearFlags(batcher);
        sprite.SetHidden(true);
        Check.True(slot.Hidden && sprite.Hidden, "hidden");
        Check.True(batcher.verticesDirty, "vertices dirty");
        BatcherFixtures.Quad(new Vector3[4], BatcherFixtures.SharedQuad(batcher, slot), "collapsed");

        // Hidden: the size is taken but not drawn; UVs and colours still land.
        BatcherFixtures.ClearFlags(batcher);
        sprite.SetSize(4, 2);
        Check.False(batcher.verticesDirty, "no vertex push while hidden");
        BatcherFixtures.Quad(new Vector3[4], BatcherFixtures.SharedQuad(batcher, slot), "still collapsed");
        sprite.SetColor(Color.green);
        Check.Equal(Color.green, batcher.colors[slot.colorIndices[0]], "colour lands");
        sprite.SetUVRect(new Rect(0.5f, 0, 0.5f, 0.5f));
        SpriteFixtures.Near(new Vector2(0.5f, 0.5f), batcher.uvs[slot.uvIndices[0]], "UV lands");
        Check.True(batcher.colorsDirty && batcher.uvsDirty, "colour and UVs dirty");

        sprite.SetHidden(false);
        BatcherFixtures.Quad(BatcherFixtures.Centered(4, 2), BatcherFixtures.SharedQuad(batcher, slot), "shown");

        // A pixel-matched sprite is shown at its frame's size in pixels.
        sprite.matchScreenPixels = true;
        sprite.worldUnitsPerPixel = 0.5f;
        sprite.SetHidden(true);
        sprite.SetHidden(false);
        // Half the 64 x 32 texture wide and high, half a unit a pixel.
        BatcherFixtures.Quad(BatcherFixtures.Centered(16, 8), BatcherFixtures.SharedQuad(batcher, slot),
                             "shown pixel-matched");
    }

    [Test]
    public void PushesWriteTheSlotsOwnEntriesOnly()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("pushes", Vector3.zero, BatcherFixtures.NewMaterial("pushes"));
        var tint = new Color(1, 0, 0, 0.5f);
        var owner = new GameObject("tinted");
        owner.active = false;
        var sprite = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        sprite.managed = true;
        sprite.batcher = batcher;
        sprite.tintColor = tint;
        owner.active = true;
        PlainSprite other = BatcherFixtures.NewManaged("neighbour", batcher, Vector3.zero, 1, 1);
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprite);
        Check.Equal(tint, batcher.colors[slot.colorIndices[2]], "binding pushed the tint");

        var marker = new Color(0.1f, 0.2f, 0.3f, 0.4f);
        for (int i = 0; i < batcher.colors.Length; ++i)
            batcher.colors[i] = marker;
        BatcherFixtures.ClearFlags(batcher);
        slot.PushColors(kBlue);
        for (int i = 0; i < batcher.colors.Length; ++i)
            Check.Equal(Array.IndexOf(slot.colorIndices, i) >= 0 ? kBlue : marker, batcher.colors[i],
                        "colour entry " + i);
        Check.True(batcher.colorsDirty, "colours dirty");

        // Second UVs go out only when the slot uses them.
        var uvMarker = new Vector2(7, 7);
        for (int i = 0; i < batcher.secondUVs.Length; ++i)
            batcher.secondUVs[i] = uvMarker;
        slot.SecondUVs[1] = new Vector2(0.25f, 0.75f);
        slot.PushUVs();
        foreach (Vector2 uv in batcher.secondUVs)
            Check.Equal(uvMarker, uv, "second UVs untouched");
        slot.UseSecondUVs = true;
        slot.PushUVs();
        Check.Equal(new Vector2(0.25f, 0.75f), batcher.secondUVs[slot.uvIndices[1]], "second UVs pushed");
        Check.Equal(uvMarker, batcher.secondUVs[BatcherFixtures.SlotOf(other).uvIndices[1]], "not the neighbour's");

        // Unbinding pushes nothing.
        batcher.colors[slot.colorIndices[0]] = marker;
        slot.Sprite = null;
        Check.Equal(marker, batcher.colors[slot.colorIndices[0]], "no colour for no sprite");
    }
}

// The batcher's once-a-frame upload into its mesh.
public class SpriteBatcherUploadTests
{
    [Test]
    public IEnumerator ALayoutChangeUploadsEverythingAndOtherwiseOnlyWhatChanged()
    {
        SpriteBatcher batcher =
            BatcherFixtures.NewBatcher("upload", new Vector3(0, 0, 20), BatcherFixtures.NewMaterial("upload"));
        var renderer = (SkinnedMeshRenderer)batcher.GetComponent(typeof(SkinnedMeshRenderer));
        Mesh mesh = renderer.sharedMesh;
        Check.True(mesh != null && batcher.mesh == mesh, "the renderer got a mesh");
        var sprites = new PlainSprite[3];
        for (int i = 0; i < 3; ++i)
            sprites[i] = BatcherFixtures.NewManaged("up " + i, batcher, new Vector3(3 * i - 3, 0, 20), 2, 1, 2 - i);
        yield return 1;

        Check.False(batcher.layoutDirty || batcher.verticesDirty || batcher.uvsDirty || batcher.colorsDirty,
                    "flags cleared");
        Check.Equal(40, mesh.vertexCount, "every slot's vertices");
        int[] drawn = mesh.triangles;
        Check.Equal(batcher.triangles.Length, drawn.Length, "triangle indices");
        for (int t = 0; t < drawn.Length; ++t)
            Check.Equal(batcher.triangles[t], drawn[t], "triangle index " + t);
        Check.Equal(40, mesh.uv.Length, "UVs");
        Check.Equal(40, mesh.uv2.Length, "second UVs");
        Check.Equal(40, mesh.normals.Length, "normals recomputed");
        Color[] colours = mesh.colors;
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprites[1]);
        SpriteFixtures.Near(Color.white, colours[slot.colorIndices[0]], "colours");
        SpriteFixtures.Near(batcher.uvs[slot.uvIndices[3]], mesh.uv[slot.uvIndices[3]], "UV of a corner");
        Matrix4x4[] poses = mesh.bindposes;
        Check.Equal(10, poses.Length, "a bind pose per slot");
        // The quads are in their bones' own coordinates, wherever the bones stand.
        foreach (Matrix4x4 pose in poses)
            Check.Equal(Matrix4x4.identity, pose, "identity bind pose");
        BoneWeight[] weights = mesh.boneWeights;
        Check.Equal(slot.slotIndex, weights[slot.vertexIndices[2]].boneIndex0, "each vertex on its slot's bone");
        Check.Equal(1f, weights[slot.vertexIndices[2]].weight0, "with weight 1");
        Bounds bounds = mesh.bounds;
        SpriteFixtures.Near(new Vector3(-1, -0.5f, 0), bounds.min, "bounds recomputed: min");
        SpriteFixtures.Near(new Vector3(1, 0.5f, 0), bounds.max, "bounds recomputed: max");

        // One colour change: only the colours go up.
        Vector3[] marked = mesh.vertices;
        marked[0] = new Vector3(99, 99, 99);
        mesh.vertices = marked;
        sprites[1].SetColor(Color.yellow);
        Check.False(batcher.verticesDirty, "a colour leaves the vertices clean");
        yield return 1;
        SpriteFixtures.Near(Color.yellow, mesh.colors[slot.colorIndices[1]], "the colour uploaded");
        SpriteFixtures.Near(new Vector3(99, 99, 99), mesh.vertices[0], "vertices untouched");

        // Moving a sprite is skinning's work: no vertex upload either.
        sprites[1].transform.position = new Vector3(0, 5, 20);
        yield return 1;
        Check.False(batcher.verticesDirty, "a move leaves the vertices clean");
        SpriteFixtures.Near(new Vector3(99, 99, 99), mesh.vertices[0], "vertices still untouched");

        // A resize does upload them.
        sprites[1].SetSize(4, 4);
        yield return 1;
        SpriteFixtures.Near(batcher.vertices[0], mesh.vertices[0], "vertices uploaded");
        SpriteFixtures.Near(new Vector3(2, 2, 0), mesh.vertices[slot.vertexIndices[3]], "the new size");
    }

    [Test]
    public IEnumerator TimedBoundsRecalculationFollowsGameTimeUntilStopped()
    {
        SpriteBatcher batcher =
            BatcherFixtures.NewBatcher("timed", Vector3.zero, BatcherFixtures.NewMaterial("timed"));
        BatcherFixtures.NewManaged("timed sprite", batcher, Vector3.zero, 2, 2);
        yield return 1;
        Mesh mesh = batcher.mesh;
        var stale = new Bounds(new Vector3(50, 50, 50), Vector3.one);

        // The frames (0.02 s each) at which the bounds were recomputed.
        var recomputed = new List<int>();
        // A later period replaces an earlier one.
        batcher.RecalculateBoundsEvery(0.3f);
        batcher.RecalculateBoundsEvery(0.5f);
        Check.Equal(0.5f, batcher.boundsInterval, "interval kept");
        for (int frame = 1; frame <= 80; ++frame)
        {
            mesh.bounds = stale;
            yield return 1;
            if (mesh.bounds.center != stale.center)
                recomputed.Add(frame);
        }
        Check.Equal(3, recomputed.Count, "recomputed at 0.5, 1.0 and 1.5 s");
        Check.True(recomputed[0] >= 24 && recomputed[0] <= 26, "first after 0.5 s: frame " + recomputed[0]);
        Check.True(Math.Abs(recomputed[1] - recomputed[0] - 25) <= 1 && Math.Abs(recomputed[2] - recomputed[1] - 25) <= 1,
                   "every 25 frames");

        batcher.StopRecalculatingBounds();
        for (int frame = 0; frame < 30; ++frame)
        {
            mesh.bounds = stale;
            yield return 1;
            Check.Equal(stale.center, mesh.bounds.center, "stopped: frame " + frame);
        }
    }

    // A test camera and one batcher of 20 sprites: one draw.
    [Test]
    public IEnumerator TwentyBatchedSpritesAreOneDrawWhereEachSpriteStands()
    {
        var camera = (Camera)new GameObject("batch camera").AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(0, 0, -10);
        // The batcher stands away from its sprites: each is still drawn
        // where its own object is.
        SpriteBatcher batcher =
            BatcherFixtures.NewBatcher("twenty", new Vector3(3, 4, 0), BatcherFixtures.NewMaterial("twenty"));
        var sprites = new List<PlainSprite>();
        for (int i = 0; i < 20; ++i)
        {
            PlainSprite sprite =
                BatcherFixtures.NewManaged("s" + i, batcher, new Vector3(-2 + (i % 5) * 0.9f, -3 + (i / 5) * 1.5f, 0),
                                           0.5f, 0.5f);
            sprite.SetColor(new Color(0, 1, 0, 1));
            sprites.Add(sprite);
        }
        yield return 1;
        yield return 1;
        Check.Equal(1, RenderingTestCalls.DrawCallCount(), "one draw");

        foreach (PlainSprite sprite in new[] { sprites[0], sprites[19] })
        {
            Vector3 at = camera.WorldToScreenPoint(sprite.transform.position);
            Color32 read;
            RenderingTestCalls.ReadWindowPixel((int)at.x, (int)at.y, out read);
            Check.True(read.g > 200 && read.r < 50 && read.b < 50,
                       sprite.name + " drawn at its object: " + read.r + " " + read.g + " " + read.b);
        }
        Vector3 origin = camera.WorldToScreenPoint(batcher.transform.position);
        Color32 there;
        RenderingTestCalls.ReadWindowPixel((int)origin.x, (int)origin.y, out there);
        Check.False(there.g > 200 && there.r < 50, "nothing drawn at the batcher");
    }
}

// Managed sprites joining and leaving their batcher.
public class ManagedSpriteTests
{
    [Test]
    public void DisablingLeavesTheBatcherAndEnablingRejoinsWithTheSameFrame()
    {
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("home", Vector3.zero, BatcherFixtures.NewMaterial("home"));
        var owner = new GameObject("inset");
        owner.active = false;
        var sprite = (PlainSprite)owner.AddComponent(typeof(PlainSprite));
        sprite.managed = true;
        sprite.batcher = batcher;
        sprite.width = 2;
        sprite.height = 2;
        sprite.uvInsetPixels = new Vector2(1, 1);
        owner.active = true;
        SpriteBatchSlot slot = BatcherFixtures.SlotOf(sprite);
        Check.True(slot != null && sprite.registeredWithBatcher, "a slot at Awake");
        Check.True(sprite.started, "the slot started the sprite");
        Check.Equal(new Vector2(64, 32), sprite.TexturePixelSize, "the batcher's texture size");
        SpriteFixtures.Near(new Rect(1f / 64, 1f / 32, 1 - 2f / 64, 1 - 2f / 32), sprite.ShownUVRect, "inset once");
        sprite.SetUVRect(new Rect(0.25f, 0.5f, 0.5f, 0.5f));
        Rect shown = sprite.ShownUVRect;
        SpriteFixtures.Near(new Rect(0.25f + 1f / 64, 0.5f + 1f / 32, 0.5f - 2f / 64, 0.5f - 2f / 32), shown, "inset once");

        owner.active = false;
        Check.True(sprite.batcher == null && sprite.batcherBeforeDisable == batcher, "left, remembered");
        Check.False(sprite.registeredWithBatcher, "not registered");
        Check.False(batcher.IsBatching(sprite), "slot released");

        owner.active = true;
        SpriteBatchSlot again = BatcherFixtures.SlotOf(sprite);
        Check.True(sprite.batcher == batcher && again != null && batcher.IsBatching(sprite), "rejoined");
        SpriteFixtures.Near(shown, sprite.ShownUVRect, "the same region, inset once");
        SpriteFixtures.Near(new Vector2(shown.x, shown.y), batcher.uvs[again.uvIndices[1]], "drawn with it");
        SpriteFixtures.Near(new Rect(0.25f, 0.5f, 0.5f, 0.5f), sprite.FrameInfo.uvRect, "the same frame");
        Check.Equal(1, batcher.activeSlots.Count, "one slot");
    }

    [Test]
    public void LeavingManagementLeavesAWorkingOwnMesh()
    {
        Material material = BatcherFixtures.NewMaterial("leaving");
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("left behind", Vector3.zero, material);
        PlainSprite sprite = BatcherFixtures.NewManaged("leaving", batcher, Vector3.zero, 2, 1);
        sprite.SetUVInsetPixels(1, 1);
        sprite.Managed = false;
        Check.False(batcher.IsBatching(sprite), "the slot released");
        Check.True(sprite.batcher == null, "no batcher");
        Check.True(sprite.Geometry is SpriteOwnMesh, "an own mesh");
        Check.True(sprite.renderer.sharedMaterial == material, "drawn with the batcher's material");
        SpriteFixtures.Quad(sprite, BatcherFixtures.Centered(2, 1), "its quad in its own mesh");
        SpriteFixtures.Near(new Rect(1f / 64, 1f / 32, 1 - 2f / 64, 1 - 2f / 32), sprite.ShownUVRect, "inset once");
        SpriteFixtures.Near(new Vector2(1f / 64, 1f / 32), SpriteFixtures.UVs(sprite)[1], "and drawn so");

        // There and back without a batcher.
        PlainSprite plain = SpriteFixtures.NewSprite("there and back", 2, 1);
        plain.Managed = true;
        plain.Managed = false;
        SpriteFixtures.Quad(plain, BatcherFixtures.Centered(2, 1), "the quad again");
        Check.Equal(6, SpriteFixtures.DrawnMesh(plain).triangles.Length, "its triangles");

        // A sprite that left while disabled does not rejoin once unmanaged.
        PlainSprite away = BatcherFixtures.NewManaged("away", batcher, Vector3.zero, 2, 1);
        away.gameObject.active = false;
        away.Managed = false;
        away.gameObject.active = true;
        Check.False(batcher.IsBatching(away), "not batched");
        Check.True(away.Geometry is SpriteOwnMesh, "still its own mesh");
    }
}

// Loads another level: run as an entry of its own.
public class BatcherAcrossLevels
{
    [Test]
    public IEnumerator AKeptBatcherAndItsMeshSurviveALevelLoad()
    {
        SpriteBatcher kept =
            BatcherFixtures.NewBatcher("kept batcher", Vector3.zero, BatcherFixtures.NewMaterial("kept"), true, false);
        kept.keepAcrossLevels = true;
        kept.gameObject.active = true;
        PlainSprite sprite = BatcherFixtures.NewManaged("kept batched sprite", kept, Vector3.zero, 2, 1);
        sprite.keepAcrossLevels = true;
        SpriteBatcher dropped =
            BatcherFixtures.NewBatcher("dropped batcher", Vector3.zero, BatcherFixtures.NewMaterial("dropped"));
        Mesh mesh = kept.mesh;
        yield return 1;
        Application.LoadLevel("sprite-ui-fields");
        yield return 1;
        yield return 1;
        Check.True(GameObject.Find("Placed") != null, "the level was loaded");
        Check.True(dropped == null, "the other batcher went");
        Check.True(kept != null && mesh != null, "the kept batcher and its mesh are there");
        var renderer = (SkinnedMeshRenderer)kept.GetComponent(typeof(SkinnedMeshRenderer));
        Check.True(renderer.sharedMesh == mesh, "drawing it");
        Check.True(kept.IsBatching(sprite), "with its sprite");
        Check.Equal(40, mesh.vertexCount, "its slots uploaded");
    }
}
