using VeltoEngine;

// The animated sprite a designer places in a scene: its states, frames cut
// from a packed texture, are set with the scene.
public class AtlasSprite : AnimatedSprite
{
    public SpriteStateDef[] stateFrames;

    public override SpriteStateDef[] StateDefs
    {
        get { return stateFrames; }
        set { stateFrames = value; }
    }

    public override void Awake()
    {
        if (stateFrames == null)
            stateFrames = new SpriteStateDef[0];
        base.Awake();
        InitGeometry();
    }
}
