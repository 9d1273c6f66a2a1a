using VeltoEngine;

// A sprite that can play frame animations: the playback state every animated
// sprite shares (frame clock, playing flag, default clip, clip-finished
// callback) and the way it joins and leaves the clip pump. The concrete
// player holds the clips and does the stepping.
public abstract class SpriteBase : SpriteRoot, ISpritePumpItem
{
    public delegate void ClipFinishedDelegate(SpriteBase sprite);

    internal ClipFinishedDelegate clipFinished;
    // Cross-fades each frame into the next through the second UV set and the
    // vertex alpha.
    public bool blendFrames;
    // The clip the PlayDefaultClip end action plays.
    public int defaultClipIndex;
    internal int currentClipIndex;
    // Seconds gathered towards the next frame.
    internal float frameClock;
    internal float secondsPerFrame;
    // Frames due at the last step, whole ones plus the fraction the blend uses.
    internal float pendingFrames;
    // In the pump's list; also kept set across a disable or a destroy, so
    // that the animation resumes where it stopped.
    internal bool playing;
    // The frame after the shown one, filled while blending.
    internal SPRITE_FRAME upcomingFrame = new SPRITE_FRAME(0f);

    // ---- Joining and leaving the pump, playing

    public abstract void LeavePump();

    public abstract void JoinPump();

    public virtual void StopAnimation()
    {
    }

    public virtual void PlayAnimationReverseByName(string clipName)
    {
    }

    public virtual void PlayAnimationReverseByIndex(int clipIndex)
    {
    }

    public virtual void PlayAnimationByName(string clipName)
    {
    }

    public virtual void PlayAnimationByIndex(int clipIndex)
    {
    }

    public virtual bool StepAnimation(float seconds)
    {
        return false;
    }

    // ---- Engine callbacks and the root's operations

    public override void Start()
    {
        base.Start();
        if (geometry != null)
            geometry.UseSecondUVs = blendFrames;
    }

    public override void ResetAppearance()
    {
        base.ResetAppearance();
        clipFinished = null;
    }

    public override void CopyFrom(SpriteRoot s)
    {
        base.CopyFrom(s);
        SpriteBase source = s as SpriteBase;
        if (source != null)
            defaultClipIndex = source.defaultClipIndex;
    }

    public override void SetHidden(bool hide)
    {
        base.SetHidden(hide);
        if (hide)
            PauseAnimation();
    }

    // A sprite disabled while it played goes on where it stopped.
    public override void OnEnable()
    {
        base.OnEnable();
        if (Application.isPlaying && playing)
        {
            playing = false;
            JoinPump();
        }
    }

    public override void OnDisable()
    {
        base.OnDisable();
        if (playing)
        {
            LeavePump();
            playing = true;
        }
    }

    public override void MarkDestroyed()
    {
        if (playing)
        {
            LeavePump();
            playing = true;
        }
        base.MarkDestroyed();
    }

    // ---- Callbacks

    public void SetClipFinishedCallback(ClipFinishedDelegate callback)
    {
        clipFinished = callback;
    }

    public void SetSizeChangedCallback(SizeChangedDelegate callback)
    {
        sizeChanged = callback;
    }

    public void AddSizeChangedCallback(SizeChangedDelegate callback)
    {
        sizeChanged += callback;
    }

    public void RemoveSizeChangedCallback(SizeChangedDelegate callback)
    {
        sizeChanged -= callback;
    }

    // ---- Playback

    public void SetFramesPerSecond(float fps)
    {
        secondsPerFrame = 1f / fps;
    }

    // The clip and its position stay; resuming goes on from there.
    public void PauseAnimation()
    {
        if (playing)
            LeavePump();
    }

    // Shows the sprite's static frame, stopping what plays.
    public void ApplyStaticFrame()
    {
        if (playing)
            StopAnimation();
        ResetUVRectFromFrame();
        RefreshUVInset();
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    public bool IsPlaying()
    {
        return playing;
    }

    // Setting it restarts the current clip index from its first frame;
    // clearing it does nothing (pause or stop for that).
    public bool Playing
    {
        get { return playing; }
        set
        {
            if (value)
                PlayAnimationByIndex(currentClipIndex);
        }
    }

    public int CurrentClipIndex
    {
        get { return currentClipIndex; }
        set { currentClipIndex = value; }
    }
}
