using VeltoEngine;
using VeltoTesting;

// A text that is switched off stops the tweens on it where they are.
public class SpriteTextTweenTests
{
    [Test]
    public void DisablingATextStopsItsTweensWithoutFinishingThem()
    {
        TweenKit.Reset();
        KitAnimationPump pump = TweenKit.Pump;
        var text = (SpriteText)new GameObject("tweened text").AddComponent(typeof(SpriteText));
        TweenSubject other = TweenKit.Subject("other", 0f);
        int ends = 0;
        KitAnimation.FinishedDelegate count = a => ends++;
        ProbeTween onText = new ProbeTween(KitAnimation.ANIM_TYPE.TweenTextColor).Begin(text, null, 0f, 1f, 9f, count);
        ProbeTween onObject = new ProbeTween(KitAnimation.ANIM_TYPE.TweenPosition).Begin(text.gameObject, null, 0f, 1f,
                                                                                         9f, count);
        ProbeTween elsewhere = new ProbeTween(KitAnimation.ANIM_TYPE.TweenPosition).Begin(other.gameObject, other, 0f,
                                                                                          1f, 9f, count);
        text.gameObject.active = false;
        Check.False(onText.isRunning, "the text's tween stopped");
        Check.False(onObject.isRunning, "its object's tween stopped");
        Check.Equal(0, onText.finishes + onObject.finishes, "neither finished");
        Check.Equal(2, ends, "each reported its end");
        Check.True(elsewhere.isRunning, "another object's tween runs on");
        pump.StopAll();
        TweenKit.DestroyAll(text, other);
    }
}
