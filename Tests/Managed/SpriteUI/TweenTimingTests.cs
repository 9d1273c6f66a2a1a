using System.Collections.Generic;
using System.Globalization;
using VeltoTesting;

// The base's timing step, driven directly frame by frame: the delay, single
// passes, repeats forth and back or from the start, waiting the delay again
// each repeat, pausing, and the value written in the frame a tween turns.
public class TweenTimingTests
{
    private const double Tolerance = 1e-5;

    // A tween that is not in the pump, timed as a kind's start times it.
    private static ProbeTween Timed(float duration, float delay, bool reverse, List<int> begunAt, int[] frame,
                                    KitAnimation.EASE_CURVE curve = KitAnimation.EASE_CURVE.Linear)
    {
        var anim = new ProbeTween(KitAnimation.ANIM_TYPE.TweenPosition);
        anim.Prepare(null, null, 0f, 2f, curve, duration, delay);
        anim.reverseOnRepeat = reverse;
        anim.onBegun = a => begunAt.Add(frame[0]);
        anim.BeginTiming();
        return anim;
    }

    private static string Frames(List<int> frames)
    {
        return string.Join(" ", frames.ConvertAll(f => f.ToString(CultureInfo.InvariantCulture)).ToArray());
    }

    [Test]
    public void ADelayedSinglePassBeginsWhenTheDelayRunsOutAndFinishesWithoutAValue()
    {
        var begunAt = new List<int>();
        int[] frame = { 0 };
        ProbeTween anim = Timed(1f, 0.5f, true, begunAt, frame);
        int finishedAt = 0, appliesBefore = 0;
        anim.onFinished = a => finishedAt = frame[0];
        for (frame[0] = 1; frame[0] <= 10; ++frame[0])
        {
            appliesBefore = anim.applies;
            bool goesOn = anim.Advance(0.2f);
            if (frame[0] == 3)
            {
                Check.Near(0.1, anim.elapsed, Tolerance, "elapsed in the third frame");
                Check.Equal(1, anim.delaysElapsed, "the delay ran out once");
            }
            if (!goesOn)
                break;
        }
        Check.Equal("3", Frames(begunAt), "onBegun's frames");
        Check.Equal(8, frame[0], "the frame in which elapsed reaches 1");
        Check.Equal(8, finishedAt, "onFinished's frame");
        Check.Equal(1, anim.finishes, "Finish calls");
        Check.Equal(appliesBefore, anim.applies, "no value in the finishing frame");
        Check.Equal(5, anim.applies, "values in frames 3 to 7");
    }

    [Test]
    public void ARepeatingPassTurnsOrRestartsAndNeverEnds()
    {
        // Forth and back: the turning frames keep their overshoot.
        var begunAt = new List<int>();
        int[] frame = { 0 };
        ProbeTween anim = Timed(-2f, 0f, true, begunAt, frame);
        var seen = new List<string>();
        for (frame[0] = 1; frame[0] <= 7; ++frame[0])
        {
            Check.True(anim.Advance(0.75f), "goes on in frame " + frame[0]);
            seen.Add(string.Format(CultureInfo.InvariantCulture, "{0}/{1}/{2}", anim.elapsed, anim.direction, anim.lastValue));
        }
        Check.Equal("0.75/1/0.75 1.5/1/1.5 2.25/-1/2.25 1.5/-1/1.5 0.75/-1/0.75 0/-1/0 -0.75/1/-0.75",
                    string.Join(" ", seen.ToArray()), "elapsed, direction and value per frame");
        // Once at the start (no delay), again when it turned below 0.
        Check.Equal("0 7", Frames(begunAt), "onBegun's frames");
        for (frame[0] = 8; frame[0] < 200; ++frame[0])
            Check.True(anim.Advance(0.75f), "goes on in frame " + frame[0]);
        Check.Equal(0, anim.finishes, "never finished");
        Check.Equal(0, anim.repeats, "a reversing tween has no OnRepeat");

        // From the start each pass.
        begunAt.Clear();
        frame[0] = 0;
        anim = Timed(-2f, 0f, false, begunAt, frame);
        for (frame[0] = 1; frame[0] <= 3; ++frame[0])
            Check.True(anim.Advance(0.7f), "restarting, frame " + frame[0]);
        Check.Equal(1, anim.repeats, "OnRepeat at 2.1 s");
        Check.Near(0.1, anim.elapsed, Tolerance, "elapsed after the repeat");
        Check.Equal("0 3", Frames(begunAt), "onBegun at the start and at the repeat");
    }

    [Test]
    public void DelayEachRepeatWaitsTheDelayBeforeEveryPass()
    {
        // Duration -1, delay 0.5, frames of 0.25 s: the delay lands exactly
        // on 0, and has run out then (left waiting at 0 it would never run
        // out: no onBegun, no OnDelayElapsed). Restarting: the delay runs out
        // in frames 2, 8 and 14, a pass ends in frames 6 and 12. Reversing:
        // the turn at the end does not wait; below 0 (frame 11) it waits
        // again, begins in frame 13 from 0 and moves on (kept below 0, with
        // nothing of the frame left, it would wait again every other frame).
        var table = new[] {
            new { reverse = false, begun = new[] { 2, 8, 14 }, repeats = 2, waiting = 7, moving = 16, at = 0.5f },
            new { reverse = true, begun = new[] { 2, 13 }, repeats = 0, waiting = 12, moving = 16, at = 0.75f },
        };
        foreach (var row in table)
        {
            string what = row.reverse ? "reversing: " : "restarting: ";
            var begunAt = new List<int>();
            int[] frame = { 0 };
            ProbeTween anim = Timed(-1f, 0.5f, row.reverse, begunAt, frame);
            anim.delayEachRepeat = true;
            var elapsedAt = new Dictionary<int, float>();
            for (frame[0] = 1; frame[0] <= 16; ++frame[0])
            {
                Check.True(anim.Advance(0.25f), what + "goes on in frame " + frame[0]);
                elapsedAt[frame[0]] = anim.elapsed;
            }
            Check.Equal(Frames(new List<int>(row.begun)), Frames(begunAt), what + "onBegun's frames");
            Check.Equal(row.begun.Length, anim.delaysElapsed, what + "the delay ran out each time");
            Check.Equal(row.repeats, anim.repeats, what + "OnRepeat calls");
            Check.Equal(elapsedAt[row.waiting - 1], elapsedAt[row.waiting], what + "elapsed stands while waiting");
            Check.Equal(row.at, elapsedAt[row.moving], what + "and moves on after the wait");
        }
    }

    [Test]
    public void PausingNegativeDelaysAndZeroDurations()
    {
        var begunAt = new List<int>();
        int[] frame = { 0 };

        ProbeTween idle = Timed(1f, 0f, true, begunAt, frame);
        idle.Paused = true;
        Check.False(idle.Paused, "a tween that is not running is not paused");

        ProbeTween paused = Timed(1f, 0f, true, begunAt, frame);
        paused.isRunning = true;
        paused.Paused = true;
        Check.True(paused.Advance(0.5f), "a paused tween goes on");
        Check.Equal(0f, paused.elapsed, "and stands");
        Check.Equal(0, paused.applies, "without a value");

        begunAt.Clear();
        ProbeTween early = Timed(1f, -0.5f, true, begunAt, frame);
        Check.True(early.Advance(0.25f), "a negative delay does not wait");
        Check.Equal(0.25f, early.elapsed, "it moves at once");
        while (early.Advance(0.25f))
        {
        }
        Check.Equal(0, begunAt.Count, "a negative delay never calls onBegun");

        // Duration 0 ends at the first step after the delay.
        ProbeTween instant = Timed(0f, 0.5f, true, begunAt, frame);
        Check.True(instant.Advance(0.2f), "waiting");
        Check.True(instant.Advance(0.2f), "still waiting");
        Check.False(instant.Advance(0.2f), "ends once the delay ran out");
        Check.Equal(1, instant.finishes, "finished");
        Check.Equal(0, instant.applies, "without a value");
        Check.False(Timed(0f, 0f, true, begunAt, frame).Advance(0f), "no delay: ends at the first step");
    }

    [Test]
    public void TheTurningFrameNeverWritesNaN()
    {
        // Past the end CircIn takes the root of a negative number, below 0
        // CircOut does: the value is the one at the nearer end of the pass.
        var table = new[] {
            new { curve = KitAnimation.EASE_CURVE.CircIn, step = 0.75f, frames = 2, end = 2f },
            new { curve = KitAnimation.EASE_CURVE.CircOut, step = 0.75f, frames = 5, end = 0f },
        };
        foreach (var row in table)
        {
            var begunAt = new List<int>();
            int[] frame = { 0 };
            ProbeTween anim = Timed(-1f, 0f, true, begunAt, frame, row.curve);
            for (frame[0] = 1; frame[0] <= row.frames; ++frame[0])
            {
                anim.Advance(row.step);
                Check.False(float.IsNaN(anim.lastValue), row.curve + ": a value in frame " + frame[0]);
            }
            Check.True(anim.elapsed > anim.period || anim.elapsed < 0f, row.curve + ": the last frame turned");
            Check.Near(row.end, anim.lastValue, Tolerance, row.curve + ": the value at the nearer end");
        }
    }
}
