using System.Text;
using VeltoEngine;
using VeltoTesting;

// Frame animation clips and sequences: stepping, cycles, ping-pong, placing,
// the grid builders and building from state definitions.
public class ClipTests
{
    // Frame i has uvRect.x = first + i, so a frame tells where it came from.
    internal static SPRITE_FRAME[] Frames(int count, int first = 0)
    {
        var frames = new SPRITE_FRAME[count];
        for (int i = 0; i < count; ++i)
        {
            frames[i] = new SPRITE_FRAME(0f);
            frames[i].uvRect = new Rect(first + i, 0f, 1f, 1f);
        }
        return frames;
    }

    internal static T Clip<T>(int count, int repeat, bool pingPong, int first = 0) where T : SpriteAnimClip, new()
    {
        var clip = new T();
        clip.repeatCount = repeat;
        clip.pingPong = pingPong;
        clip.SetFrames(Frames(count, first));
        return clip;
    }

    // The frames handed out, space-separated, "end" for false, at most `steps`.
    private static string Steps(SpriteAnimClip clip, int steps)
    {
        var shown = new StringBuilder();
        for (int i = 0; i < steps; ++i)
        {
            SPRITE_FRAME frame;
            if (!clip.NextFrame(out frame))
                return shown.Append("end").ToString();
            shown.Append((int)frame.uvRect.x).Append(' ');
        }
        return shown.ToString();
    }

    private static string Steps(SpriteClipSequence sequence, int steps)
    {
        var shown = new StringBuilder();
        for (int i = 0; i < steps; ++i)
        {
            SPRITE_FRAME frame;
            if (!sequence.NextFrame(out frame))
                return shown.Append("end").ToString();
            shown.Append((int)frame.uvRect.x).Append(' ');
        }
        return shown.ToString();
    }

    [Test]
    public void ClipsStepThroughTheirCycles()
    {
        // frames, repeat, ping-pong, from the end, what NextFrame yields
        object[][] table =
        {
            new object[] { 4, 0, false, false, "0 1 2 3 end" },
            new object[] { 4, 1, false, false, "0 1 2 3 0 1 2 3 end" },
            new object[] { 4, 0, true, false, "0 1 2 3 2 1 0 end" },
            new object[] { 4, 1, true, false, "0 1 2 3 2 1 0 1 2 3 2 1 0 end" },
            new object[] { 4, 1, false, true, "3 2 1 0 3 2 1 0 end" },
            // A reversed ping-pong clip counts its cycle at the start: one pass back.
            new object[] { 4, 0, true, true, "3 2 1 0 end" },
            new object[] { 1, 0, true, false, "0 0 end" },
            new object[] { 0, 0, false, false, "end" },
        };
        foreach (object[] row in table)
        {
            var clip = Clip<SpriteAnimClip>((int)row[0], (int)row[1], (bool)row[2]);
            string label = string.Format("{0} frames, repeat {1}, ping-pong {2}, from the end {3}", row);
            if ((bool)row[3])
                clip.RewindToEnd();
            else
                clip.Rewind();
            Check.Equal((string)row[4], Steps(clip, 40), label);
            Check.Equal("end", Steps(clip, 1), label + ": stays ended");
        }
        var forever = Clip<SpriteAnimClip>(4, -1, false);
        string hundred = Steps(forever, 100);
        Check.False(hundred.Contains("end"), "repeat -1 never ends");
        Check.Equal(200, hundred.Length, "100 frames");
    }

    [Test]
    public void DirectionAndFrameIndexSetters()
    {
        var clip = Clip<SpriteAnimClip>(4, 1, false);
        clip.RewindToEnd();
        clip.SetDirection(1);
        Check.Equal(1, clip.Direction, "direction");
        Check.True(clip.reversed, "reversed kept");
        // Forward from the end: the restart is at the last frame.
        Check.Equal("3 end", Steps(clip, 5), "restarts at the last frame");
        clip.SetFrameIndex(-5);
        Check.Equal(-1, clip.FrameIndex, "below");
        clip.SetFrameIndex(4 + 7);
        Check.Equal(4 + 1, clip.FrameIndex, "above");
        clip.Rewind();
        clip.SetFrameIndex(1);
        Check.Equal("2 3 ", Steps(clip, 2), "index f - 1 makes f next");
    }

    [Test]
    public void DurationsAndFramesShown()
    {
        var clip = Clip<SpriteAnimClip>(10, 2, true);
        Check.Near(0.6667, clip.PassLength, 1e-4, "pass length");
        Check.Near(4.0, clip.GetTotalDuration(), 1e-5, "total duration");
        Check.Equal(60, clip.GetFramesShown(), "frames shown");
        clip.repeatCount = -1;
        Check.Equal(-1, clip.GetFramesShown(), "frames shown forever");
        Check.Equal(-1f, clip.GetTotalDuration(), "duration forever");
        clip.framesPerSecond = 0f;
        clip.UpdatePassLength();
        Check.True(float.IsPositiveInfinity(clip.PassLength), "a rate of 0");
        clip.framesPerSecond = 10f;
        clip.AppendFrames(Frames(5));
        Check.Near(1.5, clip.PassLength, 1e-5, "appending updates the pass length");
    }

    [Test]
    public void GridBuildersCutCellsInUVUnits()
    {
        var clip = new SpriteAnimClip();
        SPRITE_FRAME[] wrapped = clip.BuildWrappedFrames(new Vector2(0.75f, 0.75f), new Vector2(0.25f, 0.25f), 3);
        Check.True(wrapped == clip.frames, "returns the new frames");
        Check.Equal(new Rect(0.75f, 0.75f, 0.25f, 0.25f), wrapped[0].uvRect, "first");
        Check.Equal(new Rect(0f, 0.5f, 0.25f, 0.25f), wrapped[1].uvRect, "wrapped to x = 0, a row down");
        Check.Equal(new Rect(0.25f, 0.5f, 0.25f, 0.25f), wrapped[2].uvRect, "third");
        Check.Equal(new Vector2(0.5f, 0.5f), wrapped[2].sizeFactor, "default quad");
        Check.Near(0.2, clip.PassLength, 1e-6, "pass length");

        SPRITE_FRAME[] grid = clip.BuildFramesFromGrid(new Vector2(0f, 1f), new Vector2(0.5f, 0.5f), 2, 2, 3);
        Check.Equal(3, grid.Length, "cells");
        Check.Equal(new Rect(0f, 1f, 0.5f, 0.5f), grid[0].uvRect, "row 0 column 0");
        Check.Equal(new Rect(0.5f, 1f, 0.5f, 0.5f), grid[1].uvRect, "row 0 column 1");
        Check.Equal(new Rect(0f, 0.5f, 0.5f, 0.5f), grid[2].uvRect, "row 1 column 0");
        grid = clip.BuildFramesFromGrid(Vector2.zero, new Vector2(0.5f, 0.5f), 1, 1, 2);
        Check.Equal(new Rect(0f, 0f, 0f, 0f), grid[1].uvRect, "cells past the grid stay all-zero");

        SPRITE_FRAME[] before = clip.frames;
        Check.True(clip.BuildFramesFromGrid(Vector2.zero, new Vector2(1f, 1f), 2, 2, 0) == before, "no cells: unchanged");
        Check.True(clip.BuildWrappedFrames(Vector2.zero, new Vector2(1f, 1f), 1, 1, -1) == before, "no cells: unchanged");
    }

    [Test]
    public void ACopyKeepsThePositionButNotTheListIndex()
    {
        var state = new SpriteStateDef("walk");
        state.frameInfos = new[] { new SpriteFrameInfo(), new SpriteFrameInfo(), new SpriteFrameInfo() };
        var clip = new GridSpriteAnimClip();
        clip.BuildFrom(state, 4);
        clip.cellCount = 3;
        clip.gridOrigin = new Vector2(2f, 3f);
        clip.repeatCount = 2;
        clip.RewindToEnd();
        SPRITE_FRAME frame;
        clip.NextFrame(out frame);
        clip.NextFrame(out frame);
        clip.NextFrame(out frame);
        clip.NextFrame(out frame);
        GridSpriteAnimClip copy = clip.Duplicate();
        Check.Equal(4, clip.ListIndex, "the source's list index");
        Check.Equal(-1, copy.ListIndex, "the copy's list index");
        Check.Equal(clip.FrameIndex, copy.FrameIndex, "frame index");
        Check.Equal(clip.Direction, copy.Direction, "direction");
        Check.Equal(1, copy.cyclesDone, "cycles done");
        Check.True(copy.reversed, "reversed");
        Check.Equal("walk", copy.name, "name");
        Check.Equal(3, copy.cellCount, "grid fields");
        Check.Equal(new Vector2(2f, 3f), copy.gridOrigin, "grid origin");
        Check.True(copy.frames != clip.frames, "frames copied, not shared");
        Check.Equal(clip.PassLength, copy.PassLength, "pass length");
    }

    [Test]
    public void OutOfRangeIndexesReadTheNearestFrame()
    {
        var clip = Clip<SpriteAnimClip>(4, 0, false, 10);
        clip.Rewind();
        Check.Equal(10f, clip.CurrentFrame().uvRect.x, "before the first");
        clip.RewindToEnd();
        Check.Equal(13f, clip.CurrentFrame().uvRect.x, "after RewindToEnd");
        Check.Equal(10f, clip.GetFrame(-3).uvRect.x, "below");
        Check.Equal(13f, clip.GetFrame(99).uvRect.x, "above");
        SPRITE_FRAME none = new SpriteAnimClip().CurrentFrame();
        Check.Equal(new Rect(0f, 0f, 1f, 1f), none.uvRect, "an empty clip gives the default frame");
        Check.Equal(new Vector2(-1f, 1f), none.upperLeftOffset, "default upper left");
    }

    [Test]
    public void PlacingAClipByFraction()
    {
        // repeat, ping-pong, position -> frame index, direction, cycles done
        object[][] table =
        {
            new object[] { 0, false, 0.5f, 2, 1, 0 },
            // Played once, ping-pong or not, the fraction is of one pass.
            new object[] { 0, true, 0.7f, 2, 1, 0 },
            new object[] { 1, false, 0.75f, 2, 1, 1 },
            new object[] { 1, true, 0.2f, 3, 1, 0 },
            new object[] { 1, true, 0.25f, 4, -1, 0 },
            new object[] { 1, true, 0.4f, 2, -1, 0 },
            new object[] { 1, true, 0.9f, 2, -1, 1 },
            new object[] { 1, false, 1f, 4, 1, 1 },
            new object[] { 1, false, -3f, 0, 1, 0 },
        };
        foreach (object[] row in table)
        {
            var clip = Clip<SpriteAnimClip>(5, (int)row[0], (bool)row[1]);
            string label = string.Format("repeat {0}, ping-pong {1}, at {2}", row);
            clip.SetPosition((float)row[2]);
            Check.Equal((int)row[3], clip.FrameIndex, label + ": frame index");
            Check.Equal((int)row[4], clip.Direction, label + ": direction");
            Check.Equal((int)row[5], clip.cyclesDone, label + ": cycles done");
        }
        var pass = Clip<SpriteAnimClip>(5, 2, true);
        pass.SetPassPosition(0.5f);
        Check.Equal(2, pass.FrameIndex, "one pass, ping-pong ignored");
    }

    [Test]
    public void BuildingFromAStateDefinition()
    {
        var state = new SpriteStateDef("idle");
        state.frameInfos = new SpriteFrameInfo[4];
        for (int i = 0; i < 4; ++i)
        {
            state.frameInfos[i] = new SpriteFrameInfo();
            state.frameInfos[i].uvRect = new Rect(i, 0f, 1f, 1f);
        }
        state.repeatCount = 3;
        state.pingPong = true;
        state.framesPerSecond = 8f;
        state.endAction = CLIP_END_ACTION.HideSprite;
        var clip = new SpriteAnimClip();
        clip.BuildFrom(state, 2);
        Check.Equal("idle", clip.name, "name");
        Check.Equal(2, clip.ListIndex, "list index");
        Check.Equal(3, clip.repeatCount, "repeat");
        Check.True(clip.pingPong, "ping-pong");
        Check.Equal(CLIP_END_ACTION.HideSprite, clip.endAction, "end action");
        Check.Near(0.5, clip.PassLength, 1e-6, "pass length");
        Check.Equal(new Rect(3f, 0f, 1f, 1f), clip.frames[3].uvRect, "frame 3");
        Check.Equal(new Vector2(0.5f, 0.5f), clip.frames[3].sizeFactor, "frame 3's size factor");

        // A hole: logged with the state and index; it and the rest stay zero.
        state.frameInfos[1] = null;
        ExpectLog.Entry(LogSeverity.Error,
                        "Sprite state \"idle\" has no frame info at index 1; its frames from there on stay empty.");
        clip.BuildFrom(state, 0);
        Check.Equal(4, clip.FrameCount, "all frames there");
        Check.Equal(new Rect(0f, 0f, 1f, 1f), clip.frames[0].uvRect, "frame 0 built");
        Check.Equal(new SPRITE_FRAME(), clip.frames[2], "frame 2 all-zero");

        SPRITE_FRAME[] kept = clip.frames;
        clip.BuildFrom(null, 5);
        state.frameInfos = null;
        clip.BuildFrom(state, 5);
        Check.True(clip.frames == kept && clip.ListIndex == 0, "nothing without a definition or its frames");
    }

    [Test]
    public void StateDefinitionsPrepareAndCopyTheirFrames()
    {
        var fresh = new SpriteStateDef();
        Check.Equal(15f, fresh.framesPerSecond, "rate");
        Check.Equal(0, fresh.framePaths.Length + fresh.frameGuids.Length + fresh.frameInfos.Length, "empty lists");
        Check.Equal(new Rect(0f, 0f, 0f, 0f), new SpriteFrameInfo().uvRect, "a new frame info's UV area");

        var state = new SpriteStateDef("run");
        state.framePaths = new[] { "a.png", "b.png", "c.png" };
        state.frameGuids = new[] { "g1", "g2" };
        state.frameInfos = new[] { new SpriteFrameInfo() };
        state.frameInfos[0].uvRect = new Rect(1f, 2f, 3f, 4f);
        state.PrepareFrameInfos();
        Check.Equal(3, state.frameInfos.Length, "the longer list's length");
        Check.Equal(new Rect(0f, 0f, 0f, 0f), state.frameInfos[0].uvRect, "old frames dropped");
        state.frameInfos[2].uvRect = new Rect(5f, 6f, 7f, 8f);
        state.frameGuids = new[] { "g1", "g2", "g3" };
        state.PrepareFrameInfos();
        Check.Equal(new Rect(5f, 6f, 7f, 8f), state.frameInfos[2].uvRect, "a list of the right length stays");

        state.repeatCount = 2;
        state.pingPong = true;
        state.framesPerSecond = 30f;
        state.endAction = CLIP_END_ACTION.DestroyObject;
        var copy = new SpriteStateDef("other");
        copy.CopyFrom(state);
        Check.Equal("run", copy.name, "name");
        Check.Equal(2, copy.repeatCount, "repeat");
        Check.True(copy.pingPong, "ping-pong");
        Check.Equal(30f, copy.framesPerSecond, "rate");
        Check.Equal(CLIP_END_ACTION.DestroyObject, copy.endAction, "end action");
        Check.True(copy.framePaths != state.framePaths && copy.framePaths[2] == "c.png", "paths copied");
        Check.True(copy.frameGuids != state.frameGuids && copy.frameGuids[1] == "g2", "identifiers copied");
        Check.True(copy.frameInfos[2] != state.frameInfos[2], "frame infos are new objects");
        Check.Equal(new Rect(5f, 6f, 7f, 8f), copy.frameInfos[2].uvRect, "frame info values");
        SPRITE_FRAME frame = copy.frameInfos[2].ToFrame();
        Check.Equal(new Rect(5f, 6f, 7f, 8f), new SpriteFrameInfo(frame).uvRect, "through a frame and back");
    }

    // Three clips of 2, 3 and 1 frames, frames numbered 0..5 across them.
    private static SpriteClipSequence Sequence(int repeat, bool pingPong)
    {
        var sequence = new SpriteClipSequence();
        sequence.AppendClip(Clip<GridSpriteAnimClip>(2, 0, false, 0));
        sequence.AppendClip(Clip<GridSpriteAnimClip>(3, 0, false, 2));
        sequence.AppendClip(Clip<GridSpriteAnimClip>(1, 0, false, 5));
        sequence.repeatCount = repeat;
        sequence.pingPong = pingPong;
        sequence.UpdateTotalLength();
        return sequence;
    }

    [Test]
    public void SequencesPlayTheirClipsInTurn()
    {
        // repeat, ping-pong, from the end, what NextFrame yields. A clip
        // entered backwards shows its last frame first.
        object[][] table =
        {
            new object[] { 0, false, false, "0 1 2 3 4 5 end" },
            new object[] { 1, false, false, "0 1 2 3 4 5 0 1 2 3 4 5 end" },
            new object[] { 0, false, true, "5 4 3 2 1 0 end" },
            new object[] { 0, true, false, "0 1 2 3 4 5 4 3 2 1 0 end" },
            new object[] { 1, true, false, "0 1 2 3 4 5 4 3 2 1 0 2 3 4 5 4 3 2 1 0 end" },
        };
        foreach (object[] row in table)
        {
            SpriteClipSequence sequence = Sequence((int)row[0], (bool)row[1]);
            string label = string.Format("repeat {0}, ping-pong {1}, from the end {2}", row);
            if ((bool)row[2])
                sequence.RewindToEnd();
            else
                sequence.Rewind();
            Check.Equal((string)row[3], Steps(sequence, 40), label);
        }
        Check.Equal("end", Steps(new SpriteClipSequence(), 1), "no clips");
    }

    [Test]
    public void SequenceCountersAndLengths()
    {
        SpriteClipSequence sequence = Sequence(0, false);
        sequence.clips[1].repeatCount = 1;
        sequence.clips[2].pingPong = true;
        // 2 + 3 x 2 + 1 x 2 frames; the sequence's own repeats play no part.
        Check.Equal(10, sequence.GetFramesShown(), "frames shown");
        sequence.repeatCount = 2;
        sequence.pingPong = true;
        Check.Equal(10, sequence.GetFramesShown(), "frames shown with the sequence's repeats");
        sequence.UpdateTotalLength();
        // Clip durations at 15 fps: 2, 6 and 2 frames; doubled, then 3 times.
        Check.Near(10.0 / 15.0 * 2.0 * 3.0, sequence.TotalLength, 1e-5, "total length");
        sequence.repeatCount = -1;
        sequence.UpdateTotalLength();
        Check.Equal(-1f, sequence.TotalLength, "forever");

        sequence = Sequence(0, false);
        sequence.RewindToEnd();
        Check.Equal(5, sequence.FrameCounter, "counter after RewindToEnd");
        Check.Equal(2, sequence.ClipIndex, "on the last clip");
        Check.Equal(-1, sequence.Direction, "backwards");
        SPRITE_FRAME frame;
        sequence.NextFrame(out frame);
        sequence.NextFrame(out frame);
        Check.Equal(4f, frame.uvRect.x, "second frame back");
        Check.Equal(3, sequence.FrameCounter, "the counter moves by the direction");
        sequence.Rewind();
        Check.Equal(-1, sequence.FrameCounter, "counter after Rewind");
        sequence.NextFrame(out frame);
        Check.Equal(0, sequence.FrameCounter, "first frame");

        SpriteClipSequence copy = sequence.Duplicate();
        Check.True(copy.clips[0] != sequence.clips[0] && copy.clips.Length == 3, "clips duplicated");
        Check.Equal(sequence.ClipIndex, copy.ClipIndex, "clip index copied");
        sequence.SetClipFrames(1, Frames(6));
        sequence.AppendFrames(0, Frames(1));
        sequence.AppendFrames(7, Frames(1));
        Check.Equal(3 + 6 + 1, sequence.GetFramesShown(), "frames set and appended; index past the end ignored");
    }

    [Test]
    public void PlacingASequenceByFraction()
    {
        // 6 frames: clip 0 has 2/6, clip 1 3/6, clip 2 1/6 of them.
        // repeat, ping-pong, position -> clip, its frame index, direction, frame counter, cycles done
        object[][] table =
        {
            new object[] { 0, false, 0.5f, 1, 0, 1, 3, 0 },
            new object[] { 0, false, 0.1f, 0, 0, 1, 0, 0 },
            new object[] { 0, true, 0.25f, 1, 0, 1, 3, 0 },
            new object[] { 0, true, 0.95f, 0, 0, -1, 0, 0 },
            new object[] { 1, false, 0.75f, 1, 0, 1, 3, 1 },
            new object[] { 0, false, 0.9f, 2, 0, 1, 5, 0 },
        };
        foreach (object[] row in table)
        {
            SpriteClipSequence sequence = Sequence((int)row[0], (bool)row[1]);
            string label = string.Format("repeat {0}, ping-pong {1}, at {2}", row);
            sequence.SetPosition((float)row[2]);
            Check.Equal((int)row[3], sequence.ClipIndex, label + ": clip");
            Check.Equal((int)row[4], sequence.CurrentClip().FrameIndex, label + ": frame index");
            Check.Equal((int)row[5], sequence.Direction, label + ": direction");
            Check.Equal((int)row[6], sequence.FrameCounter, label + ": frame counter");
            Check.Equal((int)row[7], sequence.cyclesDone, label + ": cycles done");
        }
    }
}
