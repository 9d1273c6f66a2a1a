using VeltoEngine;

// The sprite toolkit's benchmark scene (Benchmarks/SpriteUIBenchmarks.cpp),
// made by Setup: a camera at (0, 0, -10) looking at a grid of small sprites,
// drawn twice over: once as managed sprites of one batcher, once as the same
// sprites each on its own mesh. A side is shown at a time (Show); the native
// side times whole engine frames after each Move.
public static class SpriteUIBenchmark
{
    private static StaticSprite[] batched;
    private static StaticSprite[] own;
    private static Renderer[] ownRenderers;
    private static SpriteBatcher batcher;
    private static Renderer batchRenderer;
    private static Vector3[] places;
    private static readonly Color kTintA = new Color(1f, 1f, 1f, 1f);
    private static readonly Color kTintB = new Color(1f, 0.5f, 0.5f, 1f);

    // The grid's cell i: 40 columns, within the camera's view.
    private static Vector3 Place(int i)
    {
        return new Vector3(-3.5f + 0.18f * (i % 40), -4.8f + 0.4f * (i / 40), 0f);
    }

    private static StaticSprite NewSprite(string name, Vector3 at, bool managed)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.position = at;
        var sprite = (StaticSprite)owner.AddComponent(typeof(StaticSprite));
        sprite.managed = managed;
        sprite.batcher = managed ? batcher : null;
        sprite.width = 0.15f;
        sprite.height = 0.15f;
        sprite.regionLowerLeft = new Vector2(0f, 63f);
        sprite.regionSize = new Vector2(64f, 64f);
        owner.active = true;
        return sprite;
    }

    // count sprites on each side; false when the toolkit's material is missing.
    public static bool Setup(int count)
    {
        var material = (Material)Resources.Load("SpriteUI/Vertex Colored", typeof(Material));
        if (material == null)
            return false;
        var view = new GameObject("benchmark camera");
        view.transform.position = new Vector3(0f, 0f, -10f);
        view.AddComponent(typeof(Camera));

        var batcherObject = new GameObject("benchmark batcher");
        batcherObject.active = false;
        var skinned = (SkinnedMeshRenderer)batcherObject.AddComponent(typeof(SkinnedMeshRenderer));
        skinned.sharedMaterial = material;
        batcher = (SpriteBatcher)batcherObject.AddComponent(typeof(SpriteBatcher));
        batcher.growBy = count;
        batcherObject.active = true;
        batchRenderer = skinned;

        places = new Vector3[count];
        batched = new StaticSprite[count];
        own = new StaticSprite[count];
        ownRenderers = new Renderer[count];
        for (int i = 0; i < count; ++i)
        {
            places[i] = Place(i);
            batched[i] = NewSprite("batched " + i, places[i], true);
            own[i] = NewSprite("own " + i, places[i], false);
            own[i].Setup(0.15f, 0.15f, new Vector2(0f, 63f), new Vector2(64f, 64f), material);
            ownRenderers[i] = own[i].renderer;
        }
        for (int i = 0; i < count; ++i)
        {
            if (!batcher.IsBatching(batched[i]) || !(own[i].Geometry is SpriteOwnMesh) || ownRenderers[i] == null)
                return false;
        }
        return true;
    }

    // Every sprite of both sides size x size world units (the camera shows
    // about 42 pixels a unit at the sprites' depth).
    public static void Resize(float size)
    {
        for (int i = 0; i < batched.Length; ++i)
        {
            batched[i].SetSize(size, size);
            own[i].SetSize(size, size);
        }
    }

    // side 0: the batched sprites drawn, 1: the own meshes, -1: neither.
    public static void Show(int side)
    {
        batchRenderer.enabled = side == 0;
        for (int i = 0; i < ownRenderers.Length; ++i)
            ownRenderers[i].enabled = side == 1;
    }

    // Every sprite of the side moves a little, differently each frame.
    public static void Move(int side, int frame)
    {
        StaticSprite[] sprites = side == 0 ? batched : own;
        float shift = 0.01f * (frame % 8);
        for (int i = 0; i < sprites.Length; ++i)
        {
            Vector3 at = places[i];
            at.x += shift;
            sprites[i].transform.position = at;
        }
    }

    // One batched sprite changes colour; with layout set, the batcher's full
    // upload is asked for too (a draw-order sort sends everything up).
    public static void Recolor(int frame, int layout)
    {
        batched[frame % batched.Length].SetColor((frame & 1) == 0 ? kTintA : kTintB);
        if (layout != 0)
            batcher.SortByDrawLayer();
    }
}
