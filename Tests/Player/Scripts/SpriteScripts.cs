using VeltoEngine;

// The sprites scene's script: at "Start" it clips one sprite from its middle
// rightwards and keeps the left quarter of another.
public class SpritesSceneScript : MonoBehaviour
{
    public StaticSprite clipped;
    public StaticSprite trimmed;

    void Start()
    {
        // The clipped sprite stands at x = 80, the middle of its quad.
        clipped.ClippingRect = new Rect3D(new Rect(80f, 0f, 240f, 480f));
        trimmed.TrimRight(0.25f);
    }
}
