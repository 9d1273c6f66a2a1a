using System;
using VeltoEngine;

// One atlas frame: the texture area in UV units and where the quad's corners
// lie in half extents of the sprite's size. Copied by value.
public struct SPRITE_FRAME
{
    public Rect uvRect;
    public Vector2 sizeFactor;
    public Vector2 upperLeftOffset;
    public Vector2 lowerRightOffset;

    // The whole texture on a quad centred on the origin. The argument only
    // tells this constructor from the all-zero value.
    public SPRITE_FRAME(float ignored)
    {
        uvRect = new Rect(0f, 0f, 1f, 1f);
        sizeFactor = new Vector2(0.5f, 0.5f);
        upperLeftOffset = new Vector2(-1f, 1f);
        lowerRightOffset = new Vector2(1f, -1f);
    }

    public SPRITE_FRAME(SpriteFrameInfo info)
    {
        uvRect = info.uvRect;
        sizeFactor = info.sizeFactor;
        upperLeftOffset = info.upperLeftOffset;
        lowerRightOffset = info.lowerRightOffset;
    }
}

// The stored form of a frame, as state definitions keep it in scenes. A new
// one has an empty UV area and the default quad.
[Serializable]
public class SpriteFrameInfo
{
    public Rect uvRect;
    public Vector2 sizeFactor = new Vector2(0.5f, 0.5f);
    public Vector2 upperLeftOffset = new Vector2(-1f, 1f);
    public Vector2 lowerRightOffset = new Vector2(1f, -1f);

    public SpriteFrameInfo()
    {
    }

    public SpriteFrameInfo(SpriteFrameInfo other)
    {
        CopyFrom(other);
    }

    public SpriteFrameInfo(SPRITE_FRAME frame)
    {
        CopyFrom(frame);
    }

    public void CopyFrom(SPRITE_FRAME frame)
    {
        uvRect = frame.uvRect;
        sizeFactor = frame.sizeFactor;
        upperLeftOffset = frame.upperLeftOffset;
        lowerRightOffset = frame.lowerRightOffset;
    }

    public void CopyFrom(SpriteFrameInfo other)
    {
        uvRect = other.uvRect;
        sizeFactor = other.sizeFactor;
        upperLeftOffset = other.upperLeftOffset;
        lowerRightOffset = other.lowerRightOffset;
    }

    public SPRITE_FRAME ToFrame()
    {
        return new SPRITE_FRAME(this);
    }
}

// What a sprite does when its clip ends; the numbers are stored in scenes.
public enum CLIP_END_ACTION
{
    KeepLastFrame = 0,
    ShowStaticFrame = 1,
    PlayDefaultClip = 2,
    HideSprite = 3,
    DeactivateObject = 4,
    DestroyObject = 5,
}

// A frame-by-frame animation. It knows nothing of time: the sprite playing it
// asks for the next frame once per step.
public class SpriteAnimClip
{
    public SPRITE_FRAME[] frames = new SPRITE_FRAME[0];
    public string name;
    // The frame last handed out; -1 before the first.
    internal int frameIndex = -1;
    internal int direction = 1;
    internal int cyclesDone;
    // Runs from the last frame to the first: a clip that does not ping-pong
    // restarts at its last frame.
    internal bool reversed;
    internal float passLength;
    // Cycles after the first: -1 forever, 0 once.
    public int repeatCount;
    public bool pingPong;
    public float framesPerSecond = 15f;
    // The clip's place in its sprite's clip list; -1 for none.
    internal int listIndex = -1;
    public CLIP_END_ACTION endAction;

    public SpriteAnimClip()
    {
    }

    // Frames copied by value; the position too, but not the list index.
    public SpriteAnimClip(SpriteAnimClip other)
    {
        frames = new SPRITE_FRAME[other.frames.Length];
        other.frames.CopyTo(frames, 0);
        name = other.name;
        repeatCount = other.repeatCount;
        pingPong = other.pingPong;
        framesPerSecond = other.framesPerSecond;
        endAction = other.endAction;
        frameIndex = other.frameIndex;
        direction = other.direction;
        cyclesDone = other.cyclesDone;
        reversed = other.reversed;
        passLength = other.passLength;
        UpdatePassLength();
    }

    public SpriteAnimClip Duplicate()
    {
        return new SpriteAnimClip(this);
    }

    public int Direction
    {
        get { return direction; }
        set { SetDirection(value); }
    }

    public float PassLength
    {
        get { return passLength; }
    }

    public int FrameCount
    {
        get { return frames.Length; }
    }

    public int FrameIndex
    {
        get { return frameIndex; }
    }

    public int ListIndex
    {
        get { return listIndex; }
    }

    public void SetDirection(int d)
    {
        if (d < 0)
        {
            direction = -1;
            reversed = true;
        }
        else
        {
            direction = 1;
        }
    }

    public void Rewind()
    {
        frameIndex = -1;
        direction = 1;
        cyclesDone = 0;
        reversed = false;
    }

    // The next NextFrame hands out the last frame.
    public void RewindToEnd()
    {
        direction = -1;
        frameIndex = frames.Length;
        cyclesDone = 0;
        reversed = true;
    }

    // False once the clip has ended; it stays ended until rewound or placed.
    public bool NextFrame(out SPRITE_FRAME frame)
    {
        int count = frames.Length;
        frame = new SPRITE_FRAME();
        if (count < 1)
            return false;
        int next = frameIndex + direction;
        if (next >= 0 && next < count)
        {
            frameIndex = next;
            frame = frames[next];
            return true;
        }
        if (direction > 0 && pingPong)
        {
            // The turn at the far end counts no cycle and shows no frame twice.
            direction = -1;
            frameIndex = Mathf.Clamp(frameIndex - 1, 0, count - 1);
            frame = frames[frameIndex];
            return true;
        }
        if (cyclesDone + 1 > repeatCount && repeatCount != -1)
            return false;
        ++cyclesDone;
        if (pingPong)
        {
            direction = -direction;
            frameIndex = Mathf.Clamp(frameIndex + direction, 0, count - 1);
        }
        else
        {
            frameIndex = reversed ? count - 1 : 0;
        }
        frame = frames[frameIndex];
        return true;
    }

    // The frame at the index, clamped to the frames there are (-1 and the
    // count after RewindToEnd read as the nearest end); the default frame for
    // a clip without frames.
    public SPRITE_FRAME GetFrame(int i)
    {
        if (frames.Length == 0)
            return new SPRITE_FRAME(0f);
        return frames[Mathf.Clamp(i, 0, frames.Length - 1)];
    }

    public SPRITE_FRAME CurrentFrame()
    {
        return GetFrame(frameIndex);
    }

    public void SetFrames(SPRITE_FRAME[] newFrames)
    {
        frames = newFrames;
        UpdatePassLength();
    }

    public void AppendFrames(SPRITE_FRAME[] more)
    {
        var joined = new SPRITE_FRAME[frames.Length + more.Length];
        frames.CopyTo(joined, 0);
        more.CopyTo(joined, frames.Length);
        frames = joined;
        UpdatePassLength();
    }

    // Fills the clip from a state definition. A missing frame info is logged
    // and it and the frames after it stay all-zero.
    public void BuildFrom(SpriteStateDef def, int listIndex)
    {
        if (def == null || def.frameInfos == null)
            return;
        frames = new SPRITE_FRAME[def.frameInfos.Length];
        this.listIndex = listIndex;
        name = def.name;
        repeatCount = def.repeatCount;
        pingPong = def.pingPong;
        framesPerSecond = def.framesPerSecond;
        endAction = def.endAction;
        for (int i = 0; i < frames.Length; ++i)
        {
            if (def.frameInfos[i] == null)
            {
                Debug.LogError(string.Format(SpriteUIConstants.MissingFrameInfoError, def.name, i));
                break;
            }
            frames[i] = def.frameInfos[i].ToFrame();
        }
        UpdatePassLength();
    }

    // Index f - 1 makes frame f the next one forward.
    public void SetFrameIndex(int i)
    {
        frameIndex = Mathf.Clamp(i, -1, frames.Length + 1);
    }

    // Places the clip at a fraction of its whole run, cycles included.
    public void SetPosition(float p)
    {
        p = Mathf.Clamp01(p);
        if (repeatCount < 1)
        {
            SetPassPosition(p);
            return;
        }
        int count = frames.Length;
        float q = SplitIntoCycles(p, repeatCount, out cyclesDone);
        if (pingPong)
        {
            if (q < 0.5f)
            {
                frameIndex = (int)((count - 1) * (q / 0.5f));
                direction = 1;
            }
            else
            {
                frameIndex = (count - 1) - (int)((count - 1) * ((q - 0.5f) / 0.5f));
                direction = -1;
            }
        }
        else
        {
            frameIndex = (int)((count - 1) * q);
        }
    }

    // Places the clip at a fraction of one pass; cycles and direction stay.
    // Splits a position over all repeats into the cycles already done and the
    // fraction of the current pass; the very end is the last cycle's end, not
    // the start of one more. Clips and sequences place themselves alike.
    internal static float SplitIntoCycles(float p, int repeatCount, out int cycles)
    {
        float c = 1f / (repeatCount + 1);
        cycles = Mathf.FloorToInt(p / c);
        float q = (p - cycles * c) / c;
        if (cycles > repeatCount)
        {
            cycles = repeatCount;
            q = 1f;
        }
        return q;
    }

    public void SetPassPosition(float p)
    {
        frameIndex = (int)((frames.Length - 1) * p);
    }

    public void UpdatePassLength()
    {
        passLength = (1f / framesPerSecond) * frames.Length;
    }

    // Seconds of the whole run; -1 for a clip that repeats forever.
    public float GetTotalDuration()
    {
        if (repeatCount < 0)
            return -1f;
        float d = pingPong ? passLength * 2f : passLength;
        return d + repeatCount * d;
    }

    // Frames handed out over the whole run; -1 for a clip that repeats forever.
    public int GetFramesShown()
    {
        if (repeatCount == -1)
            return -1;
        int n = frames.Length + frames.Length * repeatCount;
        return pingPong ? n * 2 : n;
    }

    // Frames cut row by row from a grid in UV units, rows going down the
    // texture; cells past columns x rows stay all-zero. A cell count below 1
    // changes nothing.
    public SPRITE_FRAME[] BuildFramesFromGrid(Vector2 start, Vector2 cell, int columns, int rows, int cellCount)
    {
        if (cellCount < 1)
            return frames;
        frames = new SPRITE_FRAME[cellCount];
        frames[0] = CellFrame(start.x, start.y, cell);
        int filled = 0;
        for (int row = 0; row < rows && filled < cellCount; ++row)
        {
            for (int column = 0; column < columns && filled < cellCount; ++column)
                frames[filled++] = CellFrame(start.x + cell.x * column, start.y - cell.y * row, cell);
        }
        UpdatePassLength();
        return frames;
    }

    // Frames cut left to right from the start, wrapping to x = 0 one row down
    // when a cell would end past the right edge (by more than 0.01, so a cell
    // ending on it does not wrap). A cell count below 1 changes nothing.
    public SPRITE_FRAME[] BuildWrappedFrames(Vector2 start, Vector2 cell, int cellCount)
    {
        if (cellCount < 1)
            return frames;
        frames = new SPRITE_FRAME[cellCount];
        frames[0] = CellFrame(start.x, start.y, cell);
        Vector2 p = start;
        for (int i = 1; i < cellCount; ++i)
        {
            p.x += cell.x;
            if (p.x + cell.x > 1.01f)
            {
                p.x = 0f;
                p.y -= cell.y;
            }
            frames[i] = CellFrame(p.x, p.y, cell);
        }
        UpdatePassLength();
        return frames;
    }

    // Columns and rows play no part in wrapped frames.
    public SPRITE_FRAME[] BuildWrappedFrames(Vector2 start, Vector2 cell, int columns, int rows, int cellCount)
    {
        return BuildWrappedFrames(start, cell, cellCount);
    }

    private static SPRITE_FRAME CellFrame(float x, float y, Vector2 cell)
    {
        SPRITE_FRAME frame = new SPRITE_FRAME(0f);
        frame.uvRect = new Rect(x, y, cell.x, cell.y);
        return frame;
    }
}

// A clip whose frames are cells of a regular grid on the texture, given in
// pixels from the texture's upper left.
public class GridSpriteAnimClip : SpriteAnimClip
{
    public Vector2 gridOrigin;
    public Vector2 cellSize;
    public int columns;
    public int rows;
    public int cellCount;

    public GridSpriteAnimClip()
    {
    }

    public GridSpriteAnimClip(GridSpriteAnimClip other) : base(other)
    {
        gridOrigin = other.gridOrigin;
        cellSize = other.cellSize;
        columns = other.columns;
        rows = other.rows;
        cellCount = other.cellCount;
    }

    public new GridSpriteAnimClip Duplicate()
    {
        return new GridSpriteAnimClip(this);
    }

    // Cuts the grid with the sprite's texture size, so pixels become UV
    // units; a cell count below 1 cuts nothing and keeps the frames.
    public SPRITE_FRAME[] BuildFromGrid(SpriteRoot sprite)
    {
        if (cellCount < 1)
            return null;
        Vector2 start = sprite.PixelToUVPoint(gridOrigin);
        Vector2 size = sprite.PixelsToUVSize(cellSize);
        return BuildFramesFromGrid(start, size, columns, rows, cellCount);
    }
}

// Grid clips played one after another as one animation.
public class SpriteClipSequence
{
    public string name;
    public GridSpriteAnimClip[] clips = new GridSpriteAnimClip[0];
    public int repeatCount;
    // After the last clip the sequence runs back through the clips.
    public bool pingPong;
    public float framesPerSecond = 15f;
    public int endAction;
    internal int clipIndex;
    internal int direction = 1;
    internal int cyclesDone;
    internal float totalLength;
    // A running count of the frames handed out, moved by the direction with
    // each; -1 after Rewind, GetFramesShown() - 1 after RewindToEnd.
    internal int frameCounter = -1;

    public SpriteClipSequence()
    {
    }

    public SpriteClipSequence(SpriteClipSequence other)
    {
        name = other.name;
        repeatCount = other.repeatCount;
        pingPong = other.pingPong;
        framesPerSecond = other.framesPerSecond;
        endAction = other.endAction;
        clipIndex = other.clipIndex;
        direction = other.direction;
        cyclesDone = other.cyclesDone;
        totalLength = other.totalLength;
        clips = new GridSpriteAnimClip[other.clips.Length];
        for (int i = 0; i < clips.Length; ++i)
            clips[i] = other.clips[i].Duplicate();
        UpdateTotalLength();
    }

    public SpriteClipSequence Duplicate()
    {
        return new SpriteClipSequence(this);
    }

    // Cuts every clip's grid with the sprite's texture size.
    public GridSpriteAnimClip[] BuildFromGrid(SpriteRoot sprite)
    {
        for (int i = 0; i < clips.Length; ++i)
            clips[i].BuildFromGrid(sprite);
        UpdateTotalLength();
        return clips;
    }

    public GridSpriteAnimClip CurrentClip()
    {
        return clips[clipIndex];
    }

    public int Direction
    {
        get { return direction; }
        set { direction = value; }
    }

    public int ClipIndex
    {
        get { return clipIndex; }
        set { clipIndex = value; }
    }

    public int FrameCounter
    {
        get { return frameCounter; }
    }

    public float TotalLength
    {
        get { return totalLength; }
    }

    public bool NextFrame(out SPRITE_FRAME frame)
    {
        int n = clips.Length;
        frame = new SPRITE_FRAME();
        if (n < 1)
            return false;
        if (clips[clipIndex].NextFrame(out frame))
        {
            frameCounter += direction;
            return true;
        }
        // The current clip has ended. A clip entered backwards is rewound to
        // its end, so the step below shows its last frame first.
        int k = clipIndex + direction;
        if (k >= 0 && k < n)
        {
            clipIndex = k;
            EnterClip();
        }
        else if (direction > 0 && pingPong)
        {
            direction = -1;
            clipIndex = Mathf.Clamp(clipIndex - 1, 0, n - 1);
            EnterClip();
        }
        else
        {
            if (cyclesDone + 1 > repeatCount && repeatCount != -1)
                return false;
            ++cyclesDone;
            if (pingPong)
            {
                direction = -direction;
                clipIndex = Mathf.Clamp(clipIndex + direction, 0, n - 1);
                EnterClip();
            }
            else
            {
                clipIndex = 0;
                frameCounter = -1;
                clips[0].Rewind();
            }
        }
        frameCounter += direction;
        clips[clipIndex].NextFrame(out frame);
        return true;
    }

    private void EnterClip()
    {
        clips[clipIndex].Rewind();
        if (direction < 0)
            clips[clipIndex].RewindToEnd();
    }

    public SPRITE_FRAME CurrentFrame()
    {
        if (clips.Length == 0)
            return new SPRITE_FRAME(0f);
        return clips[clipIndex].CurrentFrame();
    }

    public void AppendFrames(int i, SPRITE_FRAME[] more)
    {
        if (i < 0 || i >= clips.Length)
            return;
        clips[i].AppendFrames(more);
        UpdateTotalLength();
    }

    public void SetClipFrames(int i, SPRITE_FRAME[] newFrames)
    {
        if (i < 0 || i >= clips.Length)
            return;
        clips[i].SetFrames(newFrames);
        UpdateTotalLength();
    }

    public void AppendClip(GridSpriteAnimClip clip)
    {
        var joined = new GridSpriteAnimClip[clips.Length + 1];
        clips.CopyTo(joined, 0);
        joined[clips.Length] = clip;
        clips = joined;
        UpdateTotalLength();
    }

    public void Rewind()
    {
        clipIndex = 0;
        direction = 1;
        cyclesDone = 0;
        frameCounter = -1;
        foreach (GridSpriteAnimClip clip in clips)
            clip.Rewind();
    }

    // Cycles start again from here too, as after Rewind: a sequence that had
    // ended plays its whole run backwards.
    public void RewindToEnd()
    {
        foreach (GridSpriteAnimClip clip in clips)
            clip.RewindToEnd();
        direction = -1;
        cyclesDone = 0;
        frameCounter = GetFramesShown() - 1;
        clipIndex = Mathf.Max(0, clips.Length - 1);
    }

    public void SetPosition(float p)
    {
        p = Mathf.Clamp01(p);
        if (repeatCount < 1)
        {
            SetPassPosition(p);
            return;
        }
        float q = SpriteAnimClip.SplitIntoCycles(p, repeatCount, out cyclesDone);
        SetPassPosition(q);
    }

    // Chooses the clip holding the fraction p of one pass by the clips' shares
    // of the frames shown, and places it there. frameCounter becomes the
    // number of frames before that position in forward order.
    public void SetPassPosition(float p)
    {
        int total = GetFramesShown();
        if (total <= 0)
            return;
        if (!pingPong)
        {
            direction = 1;
            PlaceForward(p, total);
        }
        else if (p < 0.5f)
        {
            direction = 1;
            PlaceForward(p * 2f, total);
        }
        else
        {
            direction = -1;
            float remaining = (p - 0.5f) / 0.5f;
            float passed = 0f;
            for (int i = clips.Length - 1; i >= 0; --i)
            {
                float share = clips[i].GetFramesShown() / (float)total;
                if (share >= remaining || i == 0)
                {
                    float inClip = share > 0f ? Mathf.Clamp01(remaining / share) : 0f;
                    clipIndex = i;
                    clips[i].SetPosition(1f - inClip);
                    clips[i].SetDirection(-1);
                    frameCounter = (int)(total * (1f - (passed + remaining)));
                    return;
                }
                remaining -= share;
                passed += share;
            }
        }
    }

    private void PlaceForward(float remaining, int total)
    {
        float passed = 0f;
        for (int i = 0; i < clips.Length; ++i)
        {
            float share = clips[i].GetFramesShown() / (float)total;
            if (share >= remaining || i == clips.Length - 1)
            {
                clipIndex = i;
                clips[i].SetPosition(share > 0f ? Mathf.Clamp01(remaining / share) : 0f);
                frameCounter = (int)(total * (passed + remaining));
                return;
            }
            remaining -= share;
            passed += share;
        }
    }

    // Seconds of the whole run; -1 for a sequence that repeats forever.
    public void UpdateTotalLength()
    {
        if (repeatCount < 0)
        {
            totalLength = -1f;
            return;
        }
        float sum = 0f;
        foreach (GridSpriteAnimClip clip in clips)
            sum += clip.GetTotalDuration();
        if (pingPong)
            sum *= 2f;
        totalLength = sum + repeatCount * sum;
    }

    // The sum of the clips' frames shown (each with its own repeats and
    // ping-pong, not the sequence's).
    public int GetFramesShown()
    {
        int sum = 0;
        foreach (GridSpriteAnimClip clip in clips)
            sum += clip.GetFramesShown();
        return sum;
    }
}
