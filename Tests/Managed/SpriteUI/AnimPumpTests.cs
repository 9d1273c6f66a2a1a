using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The clip pump on the stepped clock: its creation, its list, walks that
// lose items, real time under a zero time scale, sprites that are disabled,
// hidden or restarted, a pump whose object dies, and a batched blending sprite.
public class AnimPumpTests
{
    // Frames a little shorter than the clock's steps of 0.1 s: each step
    // shows one new frame, clear of the rounding of the real-time clock.
    private const float Rate = 10.1f;

    private static AtlasSprite Looping(string name, int frames = 40)
    {
        AtlasSprite sprite = AnimFixtures.New(name, AnimFixtures.State("loop", frames, Rate, repeat: -1));
        return sprite;
    }

    // Names from the head on, each link checked against its neighbour's.
    private static string Order()
    {
        string names = "";
        ISpritePumpItem previous = null;
        for (ISpritePumpItem item = SpriteClipPump.Head; item != null; item = item.NextItem)
        {
            Check.True(ReferenceEquals(previous, item.PrevItem), "the links agree at " + ((Object)item).name);
            names += ((Object)item).name;
            previous = item;
        }
        return names;
    }

    [Test]
    public IEnumerator TheFirstPlayMakesThePumpWhichStepsFromTheNextFrame()
    {
        TestCalls.SetClockStep(0.1);
        Check.True(GameObject.Find(SpriteUIConstants.SpriteClipPumpObjectName) == null, "no pump before a play");
        AtlasSprite sprite = Looping("first");
        sprite.PlayAnimationByIndex(0);
        GameObject pump = GameObject.Find(SpriteUIConstants.SpriteClipPumpObjectName);
        Check.True(pump != null && pump == SpriteClipPump.Instance.gameObject, "the play made the pump");
        Check.True(SpriteClipPump.PumpRunning, "and started it");
        Check.Equal(0f, sprite.frameClock, "nothing stepped yet");
        yield return null;
        Check.Equal(1, AnimFixtures.Shown(sprite), "stepped in the next frame");
        yield return 2;
        Check.Equal(3, AnimFixtures.Shown(sprite), "and in every frame");
    }

    [Test]
    public void RemovingTheHeadAMiddleItemAndTheTailKeepsTheListWhole()
    {
        var sprites = new AtlasSprite[5];
        for (int i = 0; i < 5; ++i)
        {
            sprites[i] = Looping("abcde".Substring(i, 1));
            sprites[i].PlayAnimationByIndex(0);
        }
        Check.Equal("edcba", Order(), "new items first");
        sprites[4].PauseAnimation();
        Check.Equal("dcba", Order(), "without the head");
        sprites[1].PauseAnimation();
        Check.Equal("dca", Order(), "without a middle item");
        sprites[0].PauseAnimation();
        Check.Equal("dc", Order(), "without the tail");
        sprites[0].LeavePump();
        Check.Equal("dc", Order(), "removing what is not there changes nothing");
        foreach (AtlasSprite gone in new[] { sprites[0], sprites[1], sprites[4] })
            Check.True(gone.PrevItem == null && gone.NextItem == null, gone.name + ": its links cleared");
    }

    [Test]
    public IEnumerator AWalkGoesOnPastSpritesThatLeaveTheList()
    {
        TestCalls.SetClockStep(0.1);
        AtlasSprite tail = Looping("tail");
        AtlasSprite ending = AnimFixtures.New("ending", AnimFixtures.State("short", 2, Rate));
        AtlasSprite head = Looping("head");
        tail.PlayAnimationByIndex(0);
        ending.PlayAnimationByIndex(0);
        head.PlayAnimationByIndex(0);
        yield return 2;
        Check.False(ending.playing, "the short clip ended in its own step");
        Check.Equal(2, AnimFixtures.Shown(tail), "the sprite after it was stepped in that frame");

        // A clip-finished callback stops the sprite the walk would visit next.
        AtlasSprite third = Looping("third");
        AtlasSprite second = Looping("second");
        AtlasSprite first = AnimFixtures.New("stopper", AnimFixtures.State("short", 2, Rate));
        first.SetClipFinishedCallback(s => second.StopAnimation());
        third.PlayAnimationByIndex(0);
        second.PlayAnimationByIndex(0);
        first.PlayAnimationByIndex(0);
        Check.Equal("stoppersecondthirdheadtail", Order(), "the stopper walks first");
        yield return 2;
        Check.False(second.playing, "stopped by the callback");
        Check.Equal(1, AnimFixtures.Shown(second), "not stepped after its stop");
        Check.Equal(2, AnimFixtures.Shown(third), "the walk went on past it");
        Check.Equal(4, AnimFixtures.Shown(tail), "to the end of the list");
    }

    [Test]
    public IEnumerator SpritesAnimateInRealTimeWhileTheTimeScaleIsZero()
    {
        TestCalls.SetClockStep(0.1);
        AtlasSprite sprite = Looping("real time");
        sprite.PlayAnimationByIndex(0);
        TestCalls.SetTimeScale(0f);
        yield return 20;
        Check.Equal(20, AnimFixtures.Shown(sprite), "two seconds of frames at time scale 0");
        TestCalls.SetTimeScale(1f);
        string progress = "";
        for (int i = 0; i < 3; ++i)
        {
            int before = AnimFixtures.Shown(sprite);
            yield return null;
            progress += AnimFixtures.Shown(sprite) - before;
        }
        Check.Equal("101", progress, "the step after the pause ends shows no progress");
    }

    [Test]
    public IEnumerator DisabledSpritesLeaveThePumpAndResumeWhereTheyStoppedAndHiddenOnesPause()
    {
        TestCalls.SetClockStep(0.1);
        AtlasSprite sprite = Looping("disabled");
        AtlasSprite other = Looping("other");
        other.PlayAnimationByIndex(0);
        sprite.PlayAnimationByIndex(0);
        yield return 3;
        sprite.gameObject.active = false;
        Check.Equal("other", Order(), "out of the list");
        Check.True(sprite.playing, "remembered as playing");
        yield return 3;
        sprite.gameObject.active = true;
        Check.Equal("disabledother", Order(), "back in the list");
        Check.Equal(3, AnimFixtures.Shown(sprite), "where it stopped");
        yield return 1;
        Check.Equal(4, AnimFixtures.Shown(sprite), "and on from there");

        sprite.SetHidden(true);
        Check.False(sprite.playing, "hiding pauses");
        yield return 2;
        Check.Equal(4, AnimFixtures.Shown(sprite), "a hidden sprite stands");
        Check.Equal(9, AnimFixtures.Shown(other), "while the other plays on");
    }

    [Test]
    public void SettingPlayingRestartsTheCurrentClipIndexAndClearingItDoesNothing()
    {
        AtlasSprite sprite = AnimFixtures.New("restarted", AnimFixtures.State("idle", 4, 10f),
                                              AnimFixtures.State("run", 4, 10f, first: 10));
        sprite.PlayAnimationByIndex(1);
        sprite.StepAnimation(0.25f);
        sprite.Playing = false;
        Check.True(sprite.Playing && sprite.IsPlaying(), "still playing");
        Check.Equal(12, AnimFixtures.Shown(sprite), "where it was");
        sprite.Playing = true;
        Check.Equal(10, AnimFixtures.Shown(sprite), "the clip from its first frame");
        sprite.CurrentClipIndex = 0;
        sprite.Playing = true;
        Check.Equal(0, AnimFixtures.Shown(sprite), "the clip at the current index");
    }

    [Test]
    public void ResetAppearanceDropsTheClipAndTheCallbackAndSizeCallbacksCombine()
    {
        AtlasSprite sprite = Looping("reset");
        int finished = 0, sized = 0, sizedToo = 0;
        sprite.SetClipFinishedCallback(s => finished++);
        sprite.PlayAnimationByIndex(0);
        sprite.SetColor(new Color(1f, 0f, 0f, 1f));
        sprite.ResetAppearance();
        Check.True(sprite.currentClip == null && !sprite.playing, "the clip dropped, out of the pump");
        Check.True(sprite.clipFinished == null, "the callback dropped");
        Check.Equal(Color.white, sprite.tintColor, "the root's reset too");

        SizeChangedDelegate one = (w, h, s) => sized++, two = (w, h, s) => sizedToo++;
        sprite.SetSizeChangedCallback(one);
        sprite.SetSizeChangedCallback(one);
        sprite.AddSizeChangedCallback(two);
        sprite.SetSize(1f, 1f);
        Check.True(sized == 1 && sizedToo == 1, "set replaces, add combines");
        sprite.RemoveSizeChangedCallback(one);
        sprite.RemoveSizeChangedCallback(two);
        Check.True(sprite.sizeChanged == null, "removing the last leaves none");
    }

    [Test]
    public IEnumerator ADeadPumpIsReplacedAndAnInactiveOneResumesWhenActive()
    {
        TestCalls.SetClockStep(0.1);
        AtlasSprite a = Looping("a"), b = Looping("b");
        a.PlayAnimationByIndex(0);
        b.PlayAnimationByIndex(0);
        yield return 2;
        GameObject dead = SpriteClipPump.Instance.gameObject;
        Object.DestroyImmediate(dead);
        Check.False(SpriteClipPump.PumpRunning, "the loop ended with its object");
        yield return 2;
        Check.False(SpriteClipPump.PumpRunning, "and none started");
        Check.Equal(2, AnimFixtures.Shown(a), "nothing moves without a pump");
        AtlasSprite c = Looping("c");
        c.PlayAnimationByIndex(0);
        Check.True(SpriteClipPump.PumpRunning, "the next play starts a new pump");
        yield return 2;
        Check.True(dead == null && SpriteClipPump.Instance.gameObject != null, "on a new object");
        Check.Equal(4, AnimFixtures.Shown(a), "the first sprite animates again");
        Check.Equal(4, AnimFixtures.Shown(b), "and the second");
        Check.Equal(2, AnimFixtures.Shown(c), "and the new one");

        GameObject pump = SpriteClipPump.Instance.gameObject;
        pump.active = false;
        Check.False(SpriteClipPump.PumpRunning, "an inactive pump runs no loop");
        c.PauseAnimation();
        c.ResumeAnimation();
        Check.False(SpriteClipPump.PumpRunning, "nor does a play start one");
        yield return 2;
        Check.Equal(4, AnimFixtures.Shown(a), "nothing moves");
        pump.active = true;
        yield return 1;
        Check.Equal(5, AnimFixtures.Shown(a), "active again, it steps");
        Check.Equal(3, AnimFixtures.Shown(c), "every sprite in its list");
    }

    [Test]
    public IEnumerator ABatchedBlendingSpriteSendsItsSecondUVsToTheBatchersMesh()
    {
        TestCalls.SetClockStep(0.05);
        Material material = RenderingTestCalls.NewMaterial("blend", "SpriteUI/Vertex Colored Blend");
        material.mainTexture = BatcherFixtures.NewMaterial("atlas").mainTexture;
        SpriteBatcher batcher = BatcherFixtures.NewBatcher("blend batcher", new Vector3(0f, 0f, 0f), material);
        var owner = new GameObject("batched blend");
        owner.active = false;
        var sprite = (AtlasSprite)owner.AddComponent(typeof(AtlasSprite));
        sprite.managed = true;
        sprite.batcher = batcher;
        sprite.blendFrames = true;
        sprite.width = sprite.height = 2f;
        sprite.stateFrames = new[] { AnimFixtures.State("loop", 4, Rate, repeat: -1) };
        owner.active = true;
        sprite.PlayAnimationByIndex(0);
        yield return 3;
        var slot = BatcherFixtures.SlotOf(sprite);
        Check.True(slot != null && slot.UseSecondUVs, "a slot with second UVs");
        Check.Equal(1, sprite.clips[0].FrameIndex, "frame 1 shown");
        float left = 2f * AnimFixtures.FrameWidth;
        Vector2[] uv2 = batcher.mesh.uv2;
        SpriteFixtures.Near(new Vector2(left, 0.25f), uv2[slot.uvIndices[1]], "frame 2 ahead, in the mesh");
        SpriteFixtures.Near(new Vector2(left + AnimFixtures.FrameWidth, 0.75f), uv2[slot.uvIndices[3]],
                            "its upper right");
        // 0.15 s into a clip of 10.1 frames per second: 0.515 of a frame pending.
        SpriteFixtures.Near(new Color(1f, 1f, 1f, 0.485f), batcher.mesh.colors[slot.colorIndices[0]],
                            "alpha 1 - the pending fraction");
    }
}
