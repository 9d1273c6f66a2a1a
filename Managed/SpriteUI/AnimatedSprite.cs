using System;
using System.Collections.Generic;
using VeltoEngine;
using Object = VeltoEngine.Object;

// A sprite that plays frame animations: one clip per state definition, real
// time from the clip pump turned into frame steps, each new frame shown,
// frames optionally cross-faded, and the clip's end action carried out. The
// state definitions come from the concrete class.
public abstract class AnimatedSprite : SpriteBase, IAtlasSource
{
    // Edit-time output of CollectFrameSources: every frame's source image
    // and, in the same order, the frame object the packed UVs go into.
    internal Texture2D[] packedTextures;
    internal SpriteFrameInfo[] packedFrames;
    // Clip i plays state definition i and has list index i.
    internal SpriteAnimClip[] clips = new SpriteAnimClip[0];
    internal SpriteAnimClip currentClip;
    // Handed to the atlas builder; the game never reads it.
    public bool packingFlag;

    public abstract SpriteStateDef[] StateDefs { get; set; }

    // ---- Life cycle and copies

    public override void Awake()
    {
        base.Awake();
        clips = BuildClips(StateDefs);
    }

    public override void ResetAppearance()
    {
        base.ResetAppearance();
        if (currentClip != null)
        {
            PauseAnimation();
            currentClip = null;
        }
    }

    // An initialised source hands over copies of its clips; one that has
    // not woken yet, clips built from its state definitions.
    public override void CopyFrom(SpriteRoot s)
    {
        base.CopyFrom(s);
        AnimatedSprite source = s as AnimatedSprite;
        if (source == null)
            return;
        if (source.geometry != null)
        {
            if (source.clips != null && source.clips.Length > 0)
            {
                var copies = new SpriteAnimClip[source.clips.Length];
                for (int i = 0; i < copies.Length; ++i)
                {
                    copies[i] = source.clips[i].Duplicate();
                    // A duplicate has no place of its own; here it has the source's.
                    copies[i].listIndex = i;
                }
                clips = copies;
            }
        }
        else if (source.StateDefs != null)
        {
            clips = BuildClips(source.StateDefs);
        }
    }

    // The source's state definitions copied, and the clips built from the copies.
    public virtual void CopyAll(SpriteRoot s)
    {
        base.CopyFrom(s);
        AnimatedSprite source = s as AnimatedSprite;
        if (source == null)
            return;
        SpriteStateDef[] theirs = source.StateDefs ?? new SpriteStateDef[0];
        var mine = new SpriteStateDef[theirs.Length];
        for (int i = 0; i < mine.Length; ++i)
        {
            mine[i] = new SpriteStateDef();
            if (theirs[i] != null)
                mine[i].CopyFrom(theirs[i]);
        }
        StateDefs = mine;
        clips = BuildClips(mine);
        packingFlag = source.packingFlag;
    }

    public void InitSize(float w, float h, Material material)
    {
        width = w;
        height = h;
        if (!managed)
        {
            SpriteOwnMesh own = geometry as SpriteOwnMesh;
            if (own != null)
                own.Material = material;
        }
        InitGeometry();
    }

    public void InitSize(float w, float h)
    {
        InitSize(w, h, geometry == null ? null : geometry.Material);
    }

    private static SpriteAnimClip[] BuildClips(SpriteStateDef[] defs)
    {
        if (defs == null)
            return new SpriteAnimClip[0];
        var built = new SpriteAnimClip[defs.Length];
        for (int i = 0; i < built.Length; ++i)
        {
            built[i] = new SpriteAnimClip();
            built[i].BuildFrom(defs[i], i);
            // A missing definition still leaves clip i at index i.
            built[i].listIndex = i;
        }
        return built;
    }

    // ---- Starting clips

    // Shows the clip's start frame at once; a clip that animates joins the
    // pump, one that cannot (a single frame kept, a rate of 0) reports its
    // end before its frame is shown and stays out.
    public void PlayAnimation(SpriteAnimClip clip, int startFrame)
    {
        if (clip == null || destroyed || !gameObject.active)
            return;
        if (!started)
            Start();
        currentClip = clip;
        currentClipIndex = clip.listIndex;
        clip.Rewind();
        clip.SetFrameIndex(startFrame - 1);
        BeginClip(clip, true);
    }

    public void PlayAnimation(SpriteAnimClip clip)
    {
        PlayAnimation(clip, 0);
    }

    public void PlayAnimationFromStart(SpriteAnimClip clip)
    {
        PlayAnimation(clip, 0);
    }

    public void PlayAnimationByIndex(int index, int startFrame)
    {
        SpriteAnimClip clip = ClipAt(index);
        if (clip != null)
            PlayAnimation(clip, startFrame);
    }

    public override void PlayAnimationByIndex(int index)
    {
        PlayAnimationByIndex(index, 0);
    }

    public void PlayAnimationByName(string clipName, int startFrame)
    {
        SpriteAnimClip clip = ClipNamed(clipName);
        if (clip != null)
            PlayAnimation(clip, startFrame);
    }

    public override void PlayAnimationByName(string clipName)
    {
        PlayAnimationByName(clipName, 0);
    }

    // From the last frame backwards; the clip index stays what it was.
    public void PlayAnimationReverse(SpriteAnimClip clip)
    {
        if (clip == null || destroyed || !gameObject.active)
            return;
        currentClip = clip;
        clip.Rewind();
        clip.RewindToEnd();
        BeginClip(clip, true);
    }

    // Backwards from the given frame. A rate of 0 is raised to a crawl, so
    // any clip of more than one frame pumps.
    public void PlayAnimationReverse(SpriteAnimClip clip, int startFrame)
    {
        if (clip == null || destroyed || !gameObject.active)
            return;
        if (!started)
            Start();
        currentClip = clip;
        clip.Rewind();
        clip.RewindToEnd();
        clip.SetFrameIndex(startFrame + 1);
        clip.framesPerSecond = Mathf.Max(0.0001f, clip.framesPerSecond);
        BeginClip(clip, false);
    }

    public void PlayAnimationReverseByIndex(int index, int startFrame)
    {
        SpriteAnimClip clip = ClipAt(index);
        if (clip != null)
            PlayAnimationReverse(clip, startFrame);
    }

    public override void PlayAnimationReverseByIndex(int index)
    {
        SpriteAnimClip clip = ClipAt(index);
        if (clip != null)
            PlayAnimationReverse(clip);
    }

    public void PlayAnimationReverseByName(string clipName, int startFrame)
    {
        SpriteAnimClip clip = ClipNamed(clipName);
        if (clip == null)
            return;
        clip.RewindToEnd();
        PlayAnimationReverse(clip, startFrame);
    }

    public override void PlayAnimationReverseByName(string clipName)
    {
        SpriteAnimClip clip = ClipNamed(clipName);
        if (clip == null)
            return;
        clip.RewindToEnd();
        PlayAnimationReverse(clip);
    }

    public void PlayAnimationUnlessPlaying(int index)
    {
        if (currentClip == null || currentClip.listIndex != index || !playing)
            PlayAnimationByIndex(index);
    }

    public void PlayAnimationUnlessPlaying(string clipName)
    {
        if (currentClip == null || currentClip.name != clipName || !playing)
            PlayAnimationByName(clipName);
    }

    public void PlayAnimationUnlessPlaying(SpriteAnimClip clip)
    {
        if (currentClip != clip || !playing)
            PlayAnimationFromStart(clip);
    }

    // The rate, then the first frame shown at once (frameClock holds one
    // whole frame); a forward start pumps a clip that can animate at all
    // and pauses one that cannot, a reverse start from a frame pumps any
    // clip of more than one frame and never pauses.
    private void BeginClip(SpriteAnimClip clip, bool forwardRules)
    {
        float fps = clip.framesPerSecond;
        secondsPerFrame = fps == 0f ? 1f : 1f / fps;
        frameClock = secondsPerFrame;
        bool pumps = forwardRules
                         ? (clip.FrameCount > 1 || clip.endAction != CLIP_END_ACTION.KeepLastFrame) && fps != 0f
                         : clip.FrameCount > 1;
        if (pumps)
        {
            StepAnimation(0f);
            if (!playing)
                JoinPump();
            return;
        }
        if (forwardRules)
            PauseAnimation();
        if (clipFinished != null)
            clipFinished(this);
        StepAnimation(0f);
    }

    private SpriteAnimClip ClipAt(int index)
    {
        if (index < 0 || index >= clips.Length)
        {
            Debug.LogError(string.Format(SpriteUIConstants.NoClipAtIndexError, name, index));
            return null;
        }
        return clips[index];
    }

    private SpriteAnimClip ClipNamed(string clipName)
    {
        SpriteAnimClip clip = GetClip(clipName);
        if (clip == null)
            Debug.LogError(string.Format(SpriteUIConstants.NoClipNamedError, name, clipName));
        return clip;
    }

    // ---- Position, stop and resume

    // The given frame is shown at once, whichever way the clip runs.
    public void JumpToFrame(int frame)
    {
        if (currentClip == null)
            return;
        if (!started)
            Start();
        currentClip.SetFrameIndex(frame - currentClip.direction);
        frameClock = secondsPerFrame;
        StepAnimation(0f);
    }

    public override void StopAnimation()
    {
        LeavePump();
        if (currentClip != null)
            currentClip.Rewind();
        ApplyStaticFrame();
    }

    public void ResumeAnimation()
    {
        if (currentClip != null)
            JoinPump();
    }

    public override void JoinPump()
    {
        if (playing || !Application.isPlaying || !gameObject.active)
            return;
        playing = true;
        SpriteClipPump.Add(this);
    }

    public override void LeavePump()
    {
        SpriteClipPump.Remove(this);
        playing = false;
    }

    // ---- Stepping

    public override bool StepAnimation(float seconds)
    {
        if (currentClip == null)
            return false;
        frameClock += Mathf.Max(0f, seconds);
        pendingFrames = frameClock / secondsPerFrame;
        if (pendingFrames < 1f)
        {
            if (blendFrames)
                SetColor(new Color(1f, 1f, 1f, 1f - pendingFrames));
            return true;
        }
        // Frames lost to a long step are all stepped through before one is drawn.
        SPRITE_FRAME next;
        while (pendingFrames >= 1f)
        {
            if (currentClip.NextFrame(out next))
            {
                frameInfo = next;
                pendingFrames -= 1f;
                frameClock -= secondsPerFrame;
                continue;
            }
            // The clip has ended; the last frame stays in frameInfo.
            if (blendFrames)
                SetColor(Color.white);
            switch (currentClip.endAction)
            {
            case CLIP_END_ACTION.KeepLastFrame:
                PauseAnimation();
                shownUVRect = frameInfo.uvRect;
                RefreshUVInset();
                if (resizeWithFrame || matchScreenPixels)
                    FitSizeToFrame();
                break;
            case CLIP_END_ACTION.ShowStaticFrame:
                ApplyStaticFrame();
                break;
            case CLIP_END_ACTION.PlayDefaultClip:
                if (clipFinished != null)
                    clipFinished(this);
                PlayAnimationByIndex(defaultClipIndex);
                return false;
            case CLIP_END_ACTION.HideSprite:
                SetHidden(true);
                break;
            case CLIP_END_ACTION.DeactivateObject:
                gameObject.active = false;
                break;
            case CLIP_END_ACTION.DestroyObject:
                if (clipFinished != null)
                    clipFinished(this);
                MarkDestroyed();
                Destroy(gameObject);
                return false;
            }
            if (clipFinished != null)
                clipFinished(this);
            // Deactivated (or destroyed) sprites still count as playing and
            // keep their clip, to resume it.
            if (!playing)
                currentClip = null;
            return false;
        }
        if (blendFrames)
            BlendTowardsUpcomingFrame();
        shownUVRect = frameInfo.uvRect;
        RefreshUVInset();
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
        else if (anchorMode == AnchorMode.FrameOffsets)
            SetSize(width, height);
        return true;
    }

    // The next frame goes into the second UVs, pushed with the first; the
    // vertex alpha falls over the frame's time. The look-ahead leaves the
    // clip where it was. At the clip's end there is no next frame: the
    // shown one stands in, rather than an empty rectangle.
    private void BlendTowardsUpcomingFrame()
    {
        SpriteAnimClip clip = currentClip;
        int index = clip.frameIndex, direction = clip.direction, cycles = clip.cyclesDone;
        bool reversed = clip.reversed;
        if (!clip.NextFrame(out upcomingFrame))
            upcomingFrame = frameInfo;
        clip.frameIndex = index;
        clip.direction = direction;
        clip.cyclesDone = cycles;
        clip.reversed = reversed;
        if (geometry != null)
        {
            Rect r = upcomingFrame.uvRect;
            Vector2[] uv2 = geometry.SecondUVs;
            uv2[0] = new Vector2(r.x, r.y + r.height);
            uv2[1] = new Vector2(r.x, r.y);
            uv2[2] = new Vector2(r.x + r.width, r.y);
            uv2[3] = new Vector2(r.x + r.width, r.y + r.height);
        }
        SetColor(new Color(1f, 1f, 1f, 1f - pendingFrames));
    }

    // ---- Clips and states

    public SpriteAnimClip CurrentClip
    {
        get { return currentClip; }
    }

    public SpriteAnimClip GetClip(string clipName)
    {
        for (int i = 0; i < clips.Length; ++i)
        {
            if (clips[i] != null && clips[i].name == clipName)
                return clips[i];
        }
        return null;
    }

    // Letter case ignored by the invariant culture's rules: the current
    // culture may not pair ASCII letters (Turkish "I" and "i").
    public override int GetStateIndex(string stateName)
    {
        for (int i = 0; i < clips.Length; ++i)
        {
            if (clips[i] != null &&
                string.Compare(clips[i].name, stateName, StringComparison.InvariantCultureIgnoreCase) == 0)
                return i;
        }
        return -1;
    }

    public override void SetState(int index)
    {
        PlayAnimationByIndex(index);
    }

    public virtual SpriteStateDef DefaultState
    {
        get
        {
            SpriteStateDef[] defs = StateDefs;
            return defs == null || defs.Length == 0 ? null : defs[0];
        }
    }

    // None without a state definition or when the first has no frames.
    public virtual SpriteFrameInfo DefaultFrame
    {
        get
        {
            SpriteStateDef state = DefaultState;
            if (state == null || state.frameInfos == null || state.frameInfos.Length == 0)
                return null;
            return state.frameInfos[0];
        }
    }

    // ---- The atlas builder's side

    public virtual Texture2D[] PackedTextures
    {
        get { return packedTextures; }
    }

    public virtual SpriteFrameInfo[] PackedFrames
    {
        get { return packedFrames; }
    }

    public virtual bool PackingFlag
    {
        get { return packingFlag; }
        set { packingFlag = value; }
    }

    public virtual bool AtlasFlag
    {
        get { return false; }
    }

    public virtual Color TintColor
    {
        get { return tintColor; }
    }

    public virtual GameObject SourceObject
    {
        get { return gameObject; }
    }

    GameObject IAtlasSource.GameObject
    {
        get { return gameObject; }
    }

    AnchorMode IAtlasSource.AnchorMode
    {
        get { return anchorMode; }
    }

    // Every state's source images and the frame objects they pack into. A
    // state that names its images by identifier keeps those and drops the
    // paths; one that has paths only (the older form) gets identifiers and
    // new frame objects.
    public virtual void CollectFrameSources(AssetPathOfGuid guidToPath, LoadAssetAtPath loadAsset,
                                            GuidOfAssetPath pathToGuid)
    {
        var textures = new List<Texture2D>();
        var frames = new List<SpriteFrameInfo>();
        SpriteStateDef[] defs = StateDefs ?? new SpriteStateDef[0];
        foreach (SpriteStateDef def in defs)
        {
            if (def == null)
                continue;
            def.PrepareFrameInfos();
            if (def.frameGuids.Length >= def.framePaths.Length)
            {
                for (int j = 0; j < def.frameGuids.Length; ++j)
                {
                    textures.Add(loadAsset(guidToPath(def.frameGuids[j]), typeof(Texture2D)) as Texture2D);
                    frames.Add(def.frameInfos[j]);
                }
                def.framePaths = new string[0];
                continue;
            }
            int count = def.framePaths.Length;
            def.frameGuids = new string[count];
            def.frameInfos = new SpriteFrameInfo[count];
            for (int j = 0; j < count; ++j)
            {
                def.frameInfos[j] = new SpriteFrameInfo();
                def.frameGuids[j] = pathToGuid(def.framePaths[j]);
                textures.Add(loadAsset(def.framePaths[j], typeof(Texture2D)) as Texture2D);
                frames.Add(def.frameInfos[j]);
            }
        }
        packedTextures = textures.ToArray();
        packedFrames = frames.ToArray();
    }

    // The material whose texture the frames are packed into.
    public virtual Material GetPackedMaterial(out string message)
    {
        message = string.Format(SpriteUIConstants.PackedMaterialMessage, name);
        if (managed)
        {
            if (batcher == null)
            {
                message = string.Format(SpriteUIConstants.PackedMaterialWithoutBatcherMessage, name);
                return null;
            }
            Renderer drawing = batcher.renderer;
            return drawing == null ? null : drawing.sharedMaterial;
        }
        if (geometry == null)
        {
            Renderer own = renderer;
            return own == null ? null : own.sharedMaterial;
        }
        return geometry.Material;
    }

    // The pixel size of the default frame: its source image's size scaled by
    // its size factor, else its share of the packed texture.
    public Vector2 GetDefaultPixelSize(AssetPathOfGuid guidToPath, LoadAssetAtPath loadAsset)
    {
        SpriteStateDef state = DefaultState;
        SpriteFrameInfo frame = DefaultFrame;
        if (state == null || state.frameGuids == null || state.frameGuids.Length == 0)
            return Vector2.zero;
        if (frame == null)
        {
            Debug.LogWarning(string.Format(SpriteUIConstants.NoDefaultFrameWarning, name));
            return Vector2.zero;
        }
        Texture2D source = loadAsset(guidToPath(state.frameGuids[0]), typeof(Texture2D)) as Texture2D;
        if (source != null)
            return new Vector2(source.width * (1f / (2f * frame.sizeFactor.x)),
                               source.height * (1f / (2f * frame.sizeFactor.y)));
        if (geometry == null)
            return Vector2.zero;
        Material material = geometry.Material;
        Texture atlas = material == null ? null : material.GetTexture(SpriteUIConstants.AtlasTextureProperty);
        if (atlas == null)
            return Vector2.zero;
        return new Vector2(frame.uvRect.width * atlas.width, frame.uvRect.height * atlas.height);
    }

    // Outside an editing environment no source image loads: the packed
    // texture measures the frame.
    public override Vector2 GetDefaultPixelSize()
    {
        return GetDefaultPixelSize(NoAssetPath, NoAsset);
    }

    private static string NoAssetPath(string guid)
    {
        return null;
    }

    private static Object NoAsset(string path, Type type)
    {
        return null;
    }
}
