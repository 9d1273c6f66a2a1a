using System;
using System.Collections;
using System.Globalization;
using System.Threading;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// An atlas sprite whose static frame is the first frame of its first state,
// as the toolkit's controls have it.
public class FirstFrameSprite : AtlasSprite
{
    public override void ResetUVRectFromFrame()
    {
        frameInfo = stateFrames[0].frameInfos[0].ToFrame();
        shownUVRect = frameInfo.uvRect;
    }
}

internal static class AnimFixtures
{
    public const float FrameWidth = 1f / 16f;

    // A state of `frames` frames; frame i shows the UV strip starting at
    // i / 16 and frame 10 + k of `first` = 10 (another state) at (10 + k) / 16.
    public static SpriteStateDef State(string name, int frames, float fps,
                                       CLIP_END_ACTION end = CLIP_END_ACTION.KeepLastFrame, int repeat = 0,
                                       int first = 0)
    {
        var def = new SpriteStateDef(name);
        def.framesPerSecond = fps;
        def.endAction = end;
        def.repeatCount = repeat;
        def.frameGuids = new string[frames];
        def.frameInfos = new SpriteFrameInfo[frames];
        for (int i = 0; i < frames; ++i)
        {
            def.frameGuids[i] = "guid " + name + " " + i;
            def.frameInfos[i] = new SpriteFrameInfo();
            def.frameInfos[i].uvRect = new Rect((first + i) * FrameWidth, 0.25f, FrameWidth, 0.5f);
        }
        return def;
    }

    // An atlas sprite of 2 x 2 with those states, woken and started.
    public static T New<T>(string name, params SpriteStateDef[] states) where T : AtlasSprite
    {
        var owner = new GameObject(name);
        owner.active = false;
        var sprite = (T)owner.AddComponent(typeof(T));
        sprite.stateFrames = states;
        sprite.width = 2f;
        sprite.height = 2f;
        owner.active = true;
        sprite.Start();
        return sprite;
    }

    public static AtlasSprite New(string name, params SpriteStateDef[] states)
    {
        return New<AtlasSprite>(name, states);
    }

    // The frame the sprite holds, by its UV strip (-1 for none of them), and
    // checked against the UVs its mesh draws.
    public static int Shown(AtlasSprite sprite)
    {
        float x = sprite.frameInfo.uvRect.x;
        int frame = (int)Math.Round(x / FrameWidth);
        Mesh mesh = SpriteFixtures.DrawnMesh(sprite);
        if (mesh != null)
            Check.Near(x, mesh.uv[1].x, 1e-5, sprite.name + ": the mesh draws the frame held");
        return Math.Abs(frame * FrameWidth - x) < 1e-5 ? frame : -1;
    }
}

// Playing clips: timing, frames shown, clips that cannot animate, end
// actions, lookups, jumps, blending, the reverse starts, and the failures.
public class AnimPlayTests
{
    [Test]
    public void FramesFollowRealTimeAndALongStepDrawsOnlyItsLastFrame()
    {
        AtlasSprite sprite = AnimFixtures.New("stepped", AnimFixtures.State("walk", 10, 10f));
        sprite.PlayAnimationFromStart(sprite.clips[0]);
        Check.Equal(0, AnimFixtures.Shown(sprite), "frame 0 inside the call");
        Check.True(sprite.playing, "a clip that animates joins the pump");
        for (int i = 0; i < 7; ++i)
            sprite.StepAnimation(0.05f);
        Check.Equal(3, AnimFixtures.Shown(sprite), "frame 3 after 0.35 s");
        Check.Near(0.05, sprite.frameClock, 1e-5, "half a frame gathered");

        AtlasSprite leaping = AnimFixtures.New("leaping", AnimFixtures.State("walk", 10, 10f));
        leaping.PlayAnimationFromStart(leaping.clips[0]);
        int draws = 0;
        leaping.AddSizeChangedCallback((w, h, s) => draws++);
        Check.True(leaping.StepAnimation(0.35f), "still playing");
        Check.Equal(3, AnimFixtures.Shown(leaping), "three frames in one step");
        Check.Equal(1, draws, "one frame drawn");
        Check.Equal(3, leaping.clips[0].FrameIndex, "the clip stands on frame 3");

        float clock = leaping.frameClock;
        leaping.StepAnimation(-1f);
        Check.Equal(clock, leaping.frameClock, "negative time counts as none");
        Check.Equal(3, AnimFixtures.Shown(leaping), "the frame stays");
    }

    [Test]
    public void ClipsThatCannotAnimateShowTheirFrameAndStayOutOfThePump()
    {
        AtlasSprite sprite = AnimFixtures.New("single", AnimFixtures.State("still", 8, 0f),
                                              AnimFixtures.State("pose", 1, 10f, first: 10));
        int finished = 0, shownAtCallback = 10;
        sprite.SetClipFinishedCallback(s => { finished++; shownAtCallback = AnimFixtures.Shown((AtlasSprite)s); });
        sprite.PlayAnimationByIndex(1);
        Check.Equal(1, finished, "the one-frame clip reports its end");
        Check.NotEqual(10, shownAtCallback, "before its frame is shown");
        Check.Equal(10, AnimFixtures.Shown(sprite), "then its frame");
        Check.False(sprite.playing, "out of the pump");
        Check.False(ReferenceEquals(SpriteClipPump.Head, sprite), "not in the list");

        sprite.PlayAnimationByIndex(0);
        Check.Equal(0, AnimFixtures.Shown(sprite), "a clip of rate 0 shows its first frame");
        Check.False(sprite.playing, "and does not pump");
        Check.Equal(1f, sprite.secondsPerFrame, "one second per frame");
    }

    [Test]
    public IEnumerator EndActionsRunAsTheClipEnds()
    {
        // action, what holds once the 2-frame clip (state 1) has ended
        var table = new object[][] {
            new object[] { CLIP_END_ACTION.KeepLastFrame, (Action<AtlasSprite>)(s => {
                Check.Equal(11, AnimFixtures.Shown(s), "keeps its last frame");
                Check.True(s.currentClip == null && !s.playing, "ended and out");
            }) },
            new object[] { CLIP_END_ACTION.ShowStaticFrame, (Action<AtlasSprite>)(s => {
                Check.Equal(0, AnimFixtures.Shown(s), "shows the static frame");
                SpriteFixtures.Near(s.frameInfo.uvRect, s.shownUVRect, "the static frame shown");
                Check.True(s.currentClip == null && !s.playing, "ended and out");
            }) },
            new object[] { CLIP_END_ACTION.PlayDefaultClip, (Action<AtlasSprite>)(s => {
                Check.True(ReferenceEquals(s.clips[0], s.currentClip), "the default clip plays");
                Check.Equal(0, AnimFixtures.Shown(s), "from its first frame, in the same step");
                Check.True(s.playing, "in the pump");
            }) },
            new object[] { CLIP_END_ACTION.HideSprite, (Action<AtlasSprite>)(s => {
                Check.True(s.Hidden, "hidden");
                Check.True(s.currentClip == null && !s.playing, "ended and out");
            }) },
        };
        foreach (object[] row in table)
        {
            var action = (CLIP_END_ACTION)row[0];
            FirstFrameSprite sprite = AnimFixtures.New<FirstFrameSprite>(
                action.ToString(), AnimFixtures.State("idle", 3, 10f, repeat: -1),
                AnimFixtures.State("run", 2, 10f, action, first: 10));
            int finished = 0;
            sprite.SetClipFinishedCallback(s => finished++);
            sprite.PlayAnimationByIndex(1);
            Check.True(sprite.StepAnimation(0.1f), action + ": a frame on");
            Check.False(sprite.StepAnimation(0.1f), action + ": ended");
            Check.Equal(1, finished, action + ": clipFinished once");
            ((Action<AtlasSprite>)row[1])(sprite);
        }

        AtlasSprite doomed = AnimFixtures.New("doomed", AnimFixtures.State("go", 2, 10f, CLIP_END_ACTION.DestroyObject));
        int ends = 0;
        doomed.SetClipFinishedCallback(s => ends++);
        doomed.PlayAnimationByIndex(0);
        GameObject owner = doomed.gameObject;
        doomed.StepAnimation(0.1f);
        Check.False(doomed.StepAnimation(0.1f), "a destroyed sprite steps no further");
        Check.True(doomed.Destroyed, "marked destroyed");
        doomed.PlayAnimationByIndex(0);
        yield return 2;
        Check.Equal(1, ends, "clipFinished exactly once");
        Check.True(owner == null, "the object is gone after the frame");
    }

    [Test]
    public IEnumerator ADeactivatedSpriteKeepsItsClipAndEndsItAgainWhenActivated()
    {
        TestCalls.SetClockStep(0.05);
        AtlasSprite sprite = AnimFixtures.New("deactivating", AnimFixtures.State("go", 2, 10f,
                                                                                 CLIP_END_ACTION.DeactivateObject));
        int finished = 0;
        sprite.SetClipFinishedCallback(s => finished++);
        sprite.PlayAnimationByIndex(0);
        sprite.StepAnimation(0.1f);
        sprite.StepAnimation(0.1f);
        Check.False(sprite.gameObject.active, "deactivated");
        Check.Equal(1, finished, "reported");
        Check.True(sprite.currentClip != null && sprite.playing, "its clip and playing kept");

        sprite.gameObject.active = true;
        Check.True(ReferenceEquals(SpriteClipPump.Head, sprite), "back in the pump without a play");
        yield return 2;
        Check.False(sprite.gameObject.active, "its ended clip deactivates it again");
        Check.Equal(2, finished, "and reports again");
    }

    [Test]
    public void LookupsByIndexAndNameAndTheirFailures()
    {
        AtlasSprite sprite = AnimFixtures.New("looked up", AnimFixtures.State("idle", 3, 10f),
                                              AnimFixtures.State("run", 2, 10f, first: 10));
        sprite.PlayAnimationUnlessPlaying(1);
        sprite.StepAnimation(0.1f);
        sprite.PlayAnimationUnlessPlaying(1);
        sprite.PlayAnimationUnlessPlaying("run");
        sprite.PlayAnimationUnlessPlaying(sprite.clips[1]);
        Check.Equal(11, AnimFixtures.Shown(sprite), "the playing clip goes on");
        sprite.StepAnimation(0.1f);
        Check.False(sprite.playing, "ended");
        sprite.PlayAnimationUnlessPlaying(1);
        Check.Equal(10, AnimFixtures.Shown(sprite), "an ended clip restarts");
        Check.True(sprite.playing, "and plays");

        Check.Equal(0, sprite.GetStateIndex("IDLE"), "letter case ignored");
        Check.True(sprite.GetClip("IDLE") == null, "GetClip matches exactly");
        CultureInfo kept = Thread.CurrentThread.CurrentCulture;
        try
        {
            Thread.CurrentThread.CurrentCulture = new CultureInfo("tr-TR");
            Check.Equal(0, sprite.GetStateIndex("IDLE"), "under a Turkish culture too");
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = kept;
        }
        Check.Equal(-1, sprite.GetStateIndex("jump"), "no such state");

        ExpectLog.Entry(LogSeverity.Error, "Sprite \"looked up\" has no animation clip named \"IDLE\".");
        ExpectLog.Entry(LogSeverity.Error, "Sprite \"looked up\" has no animation clip at index 2.");
        ExpectLog.Entry(LogSeverity.Error, "Sprite \"looked up\" has no animation clip at index -1.");
        ExpectLog.Entry(LogSeverity.Error, "Sprite \"looked up\" has no animation clip named \"jump\".");
        sprite.PlayAnimationByName("IDLE");
        sprite.PlayAnimationByIndex(2);
        sprite.SetState(-1);
        sprite.PlayAnimationReverseByName("jump");
        Check.True(ReferenceEquals(sprite.clips[1], sprite.currentClip), "nothing changed");
        Check.Equal(1, sprite.currentClipIndex, "nor the index");

        sprite.PlayAnimationByName("idle");
        Check.Equal(0, sprite.currentClipIndex, "by exact name");

        // An inactive object, then a destroyed sprite: nothing happens.
        sprite.gameObject.active = false;
        sprite.PlayAnimationByIndex(1);
        sprite.PlayAnimationReverse(sprite.clips[1]);
        sprite.PlayAnimationReverse(sprite.clips[1], 1);
        Check.True(ReferenceEquals(sprite.clips[0], sprite.currentClip), "inactive: no play");
        sprite.gameObject.active = true;
        sprite.MarkDestroyed();
        sprite.PlayAnimationByIndex(1);
        Check.True(ReferenceEquals(sprite.clips[0], sprite.currentClip), "destroyed: no play");
    }

    [Test]
    public void JumpToFrameShowsThatFrameEitherWay()
    {
        AtlasSprite sprite = AnimFixtures.New("jumping", AnimFixtures.State("walk", 10, 10f));
        sprite.PlayAnimationFromStart(sprite.clips[0]);
        sprite.JumpToFrame(5);
        Check.Equal(5, AnimFixtures.Shown(sprite), "forwards");
        sprite.StepAnimation(0.1f);
        Check.Equal(6, AnimFixtures.Shown(sprite), "and on from there");

        sprite.PlayAnimationReverse(sprite.clips[0]);
        Check.Equal(9, AnimFixtures.Shown(sprite), "a reverse start shows the last frame");
        Check.Equal(-1, sprite.clips[0].Direction, "running backwards");
        sprite.JumpToFrame(5);
        Check.Equal(5, AnimFixtures.Shown(sprite), "backwards");
        sprite.StepAnimation(0.1f);
        Check.Equal(4, AnimFixtures.Shown(sprite), "and on from there");
    }

    [Test]
    public void BlendingLooksOneFrameAheadWithoutCountingACycle()
    {
        AtlasSprite sprite = AnimFixtures.New("blended", AnimFixtures.State("walk", 3, 10f, repeat: 1));
        sprite.blendFrames = true;
        sprite.Start();
        Check.True(sprite.Geometry.UseSecondUVs, "Start turns the second UVs on");
        int finished = 0;
        sprite.SetClipFinishedCallback(s => finished++);
        sprite.PlayAnimationFromStart(sprite.clips[0]);
        sprite.StepAnimation(0.03f);
        Mesh mesh = SpriteFixtures.DrawnMesh(sprite);
        Vector2[] second = sprite.Geometry.SecondUVs;
        float left = AnimFixtures.FrameWidth, right = 2f * AnimFixtures.FrameWidth;
        SpriteFixtures.Near(new Vector2(left, 0.75f), second[0], "upper left of frame 1");
        SpriteFixtures.Near(new Vector2(left, 0.25f), second[1], "lower left");
        SpriteFixtures.Near(new Vector2(right, 0.25f), second[2], "lower right");
        SpriteFixtures.Near(new Vector2(right, 0.75f), second[3], "upper right");
        SpriteFixtures.Near(new Vector2(left, 0.25f), mesh.uv2[1], "in the mesh");
        SpriteFixtures.Near(new Color(1f, 1f, 1f, 0.7f), mesh.colors[0], "alpha 1 - the pending fraction");

        int shown = 1;
        string order = "0";
        while (finished == 0 && shown < 20)
        {
            sprite.StepAnimation(0.1f);
            if (finished == 0)
            {
                order += AnimFixtures.Shown(sprite);
                ++shown;
            }
        }
        Check.Equal("012012", order, "two whole cycles");
        SpriteFixtures.Near(Color.white, mesh.colors[0], "white at the end");
        SpriteFixtures.Near(new Vector2(right, 0.25f), second[1], "the last frame blends into itself");
    }

    [Test]
    public void ReverseStartsFollowTheirOwnRules()
    {
        AtlasSprite sprite = AnimFixtures.New("reversed", AnimFixtures.State("idle", 1, 10f),
                                              AnimFixtures.State("crawl", 3, 0f, first: 10));
        sprite.PlayAnimationByIndex(0);
        sprite.PlayAnimationReverse(sprite.clips[1], 2);
        Check.Equal(0.0001f, sprite.clips[1].framesPerSecond, "the rate raised in the clip");
        Check.Equal(12, AnimFixtures.Shown(sprite), "from the start frame");
        Check.True(sprite.playing, "a clip of more frames pumps");
        Check.Equal(0, sprite.currentClipIndex, "the index stays");

        int finished = 0;
        sprite.SetClipFinishedCallback(s => finished++);
        sprite.PlayAnimationReverse(sprite.clips[0], 0);
        Check.Equal(1, finished, "a single frame reports its end");
        Check.True(sprite.playing, "without a pause");

        AtlasSprite fresh = AnimFixtures.New("unstarted", AnimFixtures.State("walk", 3, 10f));
        fresh.started = false;
        fresh.currentClipIndex = 7;
        fresh.PlayAnimationReverse(fresh.clips[0]);
        Check.False(fresh.started, "the one-argument form runs no Start");
        Check.Equal(2, AnimFixtures.Shown(fresh), "the last frame first");
        fresh.PlayAnimationReverseByName("walk", 1);
        Check.True(fresh.started, "the start-frame form does");
        Check.Equal(1, AnimFixtures.Shown(fresh), "from frame 1");
        Check.Equal(7, fresh.currentClipIndex, "neither sets the index");
    }

    [Test]
    public void FrameOffsetsMoveTheCornersFromFrameToFrame()
    {
        SpriteStateDef def = AnimFixtures.State("grow", 2, 10f);
        def.frameInfos[1].upperLeftOffset = new Vector2(0f, 1f);
        AtlasSprite sprite = AnimFixtures.New("offsets", def);
        sprite.PlayAnimationByIndex(0);
        Check.Near(-1.0, sprite.TopLeftVertex.x, 1e-5, "frame 0: the corner at -1");
        sprite.StepAnimation(0.1f);
        Check.Near(0.0, sprite.TopLeftVertex.x, 1e-5, "frame 1 moves the corner");
        Check.Near(0.0, SpriteFixtures.DrawnMesh(sprite).vertices[0].x, 1e-5, "in the mesh");
    }

    [Test]
    public void CopiesTakeClipsOrStateDefinitions()
    {
        AtlasSprite source = AnimFixtures.New("source", AnimFixtures.State("idle", 2, 10f),
                                              AnimFixtures.State("run", 3, 5f, first: 10));
        source.defaultClipIndex = 1;
        source.packingFlag = true;
        source.clips[1].framesPerSecond = 7f;
        AtlasSprite copy = AnimFixtures.New("copy");
        copy.CopyFrom(source);
        Check.Equal(2, copy.clips.Length, "the source's clips");
        Check.False(ReferenceEquals(source.clips[1], copy.clips[1]), "duplicated");
        Check.Equal(7f, copy.clips[1].framesPerSecond, "as the source has them");
        Check.Equal(1, copy.clips[1].ListIndex, "in their places");
        Check.Equal(1, copy.defaultClipIndex, "the default clip");
        Check.False(copy.packingFlag, "no packing flag");
        Check.Equal(0, copy.stateFrames.Length, "no state definitions");
        copy.PlayAnimationUnlessPlaying(1);
        Check.Equal(1, copy.currentClipIndex, "a copied clip plays by its index");

        // A source that has not woken: clips from its state definitions.
        var sleeper = new GameObject("sleeper");
        sleeper.active = false;
        var asleep = (AtlasSprite)sleeper.AddComponent(typeof(AtlasSprite));
        asleep.stateFrames = new[] { AnimFixtures.State("nap", 4, 10f) };
        AtlasSprite woken = AnimFixtures.New("woken", AnimFixtures.State("idle", 2, 10f));
        woken.CopyFrom(asleep);
        Check.Equal(1, woken.clips.Length, "one clip built");
        Check.Equal("nap", woken.clips[0].name, "from the definition");
        Check.Equal(4, woken.clips[0].FrameCount, "with its frames");

        AtlasSprite all = AnimFixtures.New("all");
        all.CopyAll(source);
        Check.Equal(2, all.stateFrames.Length, "the state definitions");
        Check.False(ReferenceEquals(source.stateFrames[1], all.stateFrames[1]), "copied");
        Check.False(ReferenceEquals(source.stateFrames[1].frameInfos[0], all.stateFrames[1].frameInfos[0]),
                    "with their frames");
        Check.Equal(5f, all.clips[1].framesPerSecond, "clips rebuilt from the copies");
        Check.Equal(3, all.clips[1].FrameCount, "with their frames");
        Check.True(all.packingFlag, "the packing flag");
        Check.Equal(1, all.defaultClipIndex, "the default clip");
    }
}

// The atlas builder's side, with doubles of the editing environment's services.
public class AnimAtlasSourceTests
{
    private static Texture2D Image(int w, int h)
    {
        return RenderingTestCalls.NewTexture2D(w, h, new Color32[w * h]);
    }

    [Test]
    public void FrameSourcesAreCollectedByIdentifierOrFromOlderPaths()
    {
        Texture2D a = Image(2, 2), b = Image(4, 4), c = Image(8, 8);
        SpriteStateDef byGuid = AnimFixtures.State("guids", 2, 10f);
        byGuid.framePaths = new[] { "stale" };
        var byPath = new SpriteStateDef("paths");
        byPath.framePaths = new[] { "c.png" };
        AtlasSprite sprite = AnimFixtures.New("packed", byGuid, byPath);
        SpriteFrameInfo kept = byGuid.frameInfos[1];
        string loadedType = null;
        sprite.CollectFrameSources(
            guid => guid == "guid guids 0" ? "a.png" : guid == "guid guids 1" ? "b.png" : null,
            (path, type) => {
                loadedType = type.Name;
                return path == "a.png" ? a : path == "b.png" ? b : path == "c.png" ? (Object)c : null;
            },
            path => "id of " + path);
        Check.Equal("Texture2D", loadedType, "images load as textures");
        Texture2D[] textures = sprite.PackedTextures;
        SpriteFrameInfo[] frames = sprite.PackedFrames;
        Check.Equal(3, textures.Length, "one per frame");
        Check.True(textures[0] == a && textures[1] == b && textures[2] == c, "in order");
        Check.True(ReferenceEquals(kept, frames[1]), "the state's own frame objects");
        Check.True(ReferenceEquals(byPath.frameInfos[0], frames[2]), "a path's new frame object");
        Check.Equal(0, byGuid.framePaths.Length, "paths dropped beside identifiers");
        Check.Equal("id of c.png", byPath.frameGuids[0], "a path gets its identifier");
    }

    [Test]
    public void DefaultPixelSizeAndPackedMaterial()
    {
        Material material = BatcherFixtures.NewMaterial("atlas 64 x 32");
        SpriteStateDef def = AnimFixtures.State("idle", 1, 10f);
        def.frameInfos[0].sizeFactor = new Vector2(0.25f, 0.5f);
        AtlasSprite sprite = AnimFixtures.New("measured", def);
        sprite.InitSize(3f, 4f, material);
        Check.Equal(3f, sprite.width, "InitSize sizes");
        Check.True(sprite.Geometry.Material == material, "and sets the material");
        Texture2D image = Image(10, 6);
        SpriteFixtures.Near(new Vector2(20f, 6f), sprite.GetDefaultPixelSize(g => "img", (p, t) => image),
                            "the image scaled by its size factor");
        SpriteFixtures.Near(new Vector2(4f, 16f), sprite.GetDefaultPixelSize(),
                            "without the image, its share of the atlas");

        string message;
        Check.True(sprite.GetPackedMaterial(out message) == material, "its own mesh's material");
        Check.Equal("Sprite \"measured\" packs its frames into the texture of its material.", message, "named");
        sprite.managed = true;
        Check.True(sprite.GetPackedMaterial(out message) == null, "managed without a batcher: none");
        Check.True(message.Contains("\"measured\"") && message.Contains("no batcher"), "said: " + message);
        sprite.managed = false;

        def.frameInfos[0] = null;
        ExpectLog.Entry(LogSeverity.Warning, "Sprite \"measured\" has no default frame; its default pixel size is (0, 0).");
        SpriteFixtures.Near(Vector2.zero, sprite.GetDefaultPixelSize(), "no default frame");

        var blank = new GameObject("blank");
        blank.active = false;
        var empty = (AtlasSprite)blank.AddComponent(typeof(AtlasSprite));
        blank.active = true;
        Check.True(empty.stateFrames != null && empty.stateFrames.Length == 0, "no states become an empty list");
        Check.Equal(0, empty.clips.Length, "and no clips");
        Check.True(empty.DefaultState == null && empty.DefaultFrame == null, "no default state or frame");
        SpriteFixtures.Near(Vector2.zero, empty.GetDefaultPixelSize(), "nothing to measure");
    }
}
