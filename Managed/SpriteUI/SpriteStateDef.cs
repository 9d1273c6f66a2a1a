using System;

// The stored description of one named sprite state: its frames and how they
// play. Each becomes a SpriteAnimClip when its sprite starts.
[Serializable]
public class SpriteStateDef
{
    public string name;
    // Asset paths of the frame images (the older form) and their identifiers.
    public string[] framePaths;
    public string[] frameGuids;
    public SpriteFrameInfo[] frameInfos;
    public int repeatCount;
    public bool pingPong;
    public float framesPerSecond = 15f;
    public CLIP_END_ACTION endAction;

    public SpriteStateDef()
    {
        PrepareFrameInfos();
    }

    public SpriteStateDef(string name)
    {
        this.name = name;
        PrepareFrameInfos();
    }

    // One frame info per frame image; a list of another length is replaced
    // (its frames dropped).
    public void PrepareFrameInfos()
    {
        if (framePaths == null)
            framePaths = new string[0];
        if (frameGuids == null)
            frameGuids = new string[0];
        if (frameInfos == null || frameInfos.Length != frameGuids.Length)
        {
            frameInfos = new SpriteFrameInfo[Math.Max(frameGuids.Length, framePaths.Length)];
            for (int i = 0; i < frameInfos.Length; ++i)
                frameInfos[i] = new SpriteFrameInfo();
        }
    }

    public void CopyFrom(SpriteStateDef other)
    {
        name = other.name;
        repeatCount = other.repeatCount;
        pingPong = other.pingPong;
        framesPerSecond = other.framesPerSecond;
        endAction = other.endAction;
        framePaths = other.framePaths != null ? (string[])other.framePaths.Clone() : new string[0];
        frameGuids = other.frameGuids != null ? (string[])other.frameGuids.Clone() : new string[0];
        int count = other.frameInfos != null ? other.frameInfos.Length : 0;
        frameInfos = new SpriteFrameInfo[count];
        for (int i = 0; i < count; ++i)
            frameInfos[i] = other.frameInfos[i] != null ? new SpriteFrameInfo(other.frameInfos[i]) : null;
    }
}
