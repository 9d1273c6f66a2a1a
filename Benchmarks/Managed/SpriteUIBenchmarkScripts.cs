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

// Sprite text layout (Benchmarks/SpriteUIBenchmarks.cpp): a page of about
// 2,000 characters of words with colour tags, on the builder's DejaVu Sans
// 32, wrapped at about 40 characters; the same page as one word; and, as the
// baseline, a bare loop adding up the page's advances through the font's
// glyph map.
public static class SpriteTextBenchmark
{
    private static SpriteText text;
    private static BitmapFont font;
    private static string page;
    private static string oneWord;
    private static string stripped;
    // Keeps the baseline's sum alive.
    private static float sink;

    // False when the font is missing.
    public static bool Setup()
    {
        var asset = (TextAsset)Resources.Load("SpriteUI/Fonts/DejaVuSans32", typeof(TextAsset));
        if (asset == null)
            return false;
        font = BitmapFontCache.GetFont(asset);
        var random = new System.Random(2000);
        var built = new System.Text.StringBuilder();
        var plain = new System.Text.StringBuilder();
        string[] tags = { "[#FF8000]", "[#20C0FFC0]", "RGBA(1,0.5,0.25,1)", "[#FFFFFF]" };
        for (int word = 0; built.Length < 2000; ++word)
        {
            if (word % 8 == 0)
                built.Append(tags[(word / 8) % tags.Length]);
            int letters = 2 + random.Next(8);
            for (int k = 0; k < letters; ++k)
            {
                char c = (char)((random.Next(5) == 0 ? 'A' : 'a') + random.Next(26));
                built.Append(c);
                plain.Append(c);
            }
            built.Append(' ');
            plain.Append(' ');
        }
        page = built.ToString();
        stripped = plain.ToString();
        oneWord = page.Replace(' ', 'e');

        var owner = new GameObject("benchmark text");
        text = (SpriteText)owner.AddComponent(typeof(SpriteText));
        text.bitmapFont = font;
        text.unitScale = 1f;
        text.wrapWidth = 40f * font.MeasureWidth(stripped) / stripped.Length;
        text.ParseAndWrapText(page);
        return text.wrapBreaks.Count > 0;
    }

    // 0: the page laid out; 1: the baseline; 2: the page as one word.
    public static void Run(int what, int times)
    {
        for (int n = 0; n < times; ++n)
        {
            if (what == 0)
                text.ParseAndWrapText(page);
            else if (what == 2)
                text.ParseAndWrapText(oneWord);
            else
            {
                float width = 0f;
                foreach (char c in stripped)
                {
                    BitmapFontGlyph glyph = font.GetGlyph(c);
                    if (glyph != null)
                        width += glyph.advance;
                }
                sink += width;
            }
        }
    }

    // Lines of the last layout, and characters of the page.
    public static int Lines()
    {
        return text.wrapBreaks.Count + 1;
    }

    public static int PageLength(int what)
    {
        return what == 2 ? oneWord.Length : page.Length;
    }
}

// The tween pump's step (Benchmarks/SpriteUIBenchmarks.cpp): Setup starts a
// linear position tween, repeating forever, on each of `count` objects with
// the pump's own loop off, so that the native side times PumpStep (one step
// of every tween, as the loop makes it) against BareStep (the same three
// easing calls and local-position write per object) and Notify (the
// translation message alone, sent from each object as the tweens send it).
public static class TweenBenchmark
{
    private static Transform[] transforms;
    private static KitAnimation.EasingFunction linear;
    private static readonly Vector3 kFrom = new Vector3(-1f, 0f, 0f);
    private static readonly Vector3 kChange = new Vector3(2f, 1f, 0.5f);
    private static float bareTime;

    public static bool Setup(int count)
    {
        linear = KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear);
        KitAnimationPump pump = KitAnimationPump.Instance;
        pump.gameObject.active = false;
        transforms = new Transform[count];
        for (int i = 0; i < count; ++i)
        {
            var owner = new GameObject("tweened " + i);
            transforms[i] = owner.transform;
            TweenPosition.Do(owner, KitAnimation.VALUE_MODE.StartToEnd, kFrom, kFrom + kChange, linear, -1f, 0f, null,
                             null);
        }
        return pump.RunningCount == count;
    }

    public static void PumpStep(float seconds)
    {
        KitAnimationPump.Instance.StepOnce(seconds);
    }

    public static void BareStep(float seconds)
    {
        bareTime += seconds;
        if (bareTime >= 1f)
            bareTime -= 1f;
        Vector3 value;
        for (int i = 0; i < transforms.Length; ++i)
        {
            value.x = linear(bareTime, kFrom.x, kChange.x, 1f);
            value.y = linear(bareTime, kFrom.y, kChange.y, 1f);
            value.z = linear(bareTime, kFrom.z, kChange.z, 1f);
            transforms[i].localPosition = value;
        }
    }

    public static void Notify()
    {
        for (int i = 0; i < transforms.Length; ++i)
            transforms[i].BroadcastMessage(SpriteUIConstants.TweenTranslatedMessage,
                                           SendMessageOptions.DontRequireReceiver);
    }
}
