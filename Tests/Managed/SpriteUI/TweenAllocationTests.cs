using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Frames full of running tweens and playing sprite animations make no
// garbage once everything they use has been made: a game's menus animate
// every frame, and each collection would stall one.
public class TweenAllocationTests
{
    [Test]
    public IEnumerator RunningTweensAndPlayingSpritesAllocateNothingAfterWarmUp()
    {
        TestCalls.SetClockStep(0.02);
        KitAnimationPump pump = KitAnimationPump.Instance;
        pump.StopAll();
        KitAnimation.EasingFunction linear = KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear);
        var movers = new GameObject[1000];
        for (int i = 0; i < movers.Length; ++i)
        {
            movers[i] = new GameObject("mover " + i);
            TweenPosition.Do(movers[i], KitAnimation.VALUE_MODE.Absolute, new Vector3(1f, 2f, 3f), linear, -0.5f, 0f,
                             null, null);
        }
        var sprites = new AtlasSprite[100];
        for (int i = 0; i < sprites.Length; ++i)
        {
            sprites[i] = AnimFixtures.New("animated " + i,
                                          AnimFixtures.State("loop", 4, 25f, CLIP_END_ACTION.KeepLastFrame, -1));
            sprites[i].PlayAnimationFromStart(sprites[i].clips[0]);
        }
        // Boxed before counting: the wait itself is no frame's garbage.
        object warmUp = 30, frames = 300;
        yield return warmUp;
        long before = GC.GetTotalMemory(false);
        int collections = GC.CollectionCount(0);
        yield return frames;
        long after = GC.GetTotalMemory(false);
        Check.Equal(before, after, "managed heap bytes");
        Check.Equal(collections, GC.CollectionCount(0), "generation 0 collections");
        Check.Equal(movers.Length, pump.RunningCount, "every tween still running");
        Check.True(Array.TrueForAll(sprites, s => s.playing), "every sprite still playing");
        pump.StopAll();
        foreach (GameObject mover in movers)
            Object.DestroyImmediate(mover);
        foreach (AtlasSprite sprite in sprites)
            Object.DestroyImmediate(sprite.gameObject);
    }
}
