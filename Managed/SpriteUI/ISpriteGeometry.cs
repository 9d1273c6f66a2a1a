using VeltoEngine;

// What draws a sprite's quad: a mesh of its own or a slot of a batcher. The
// sprite writes the four-entry arrays, then pushes them. Corner order in
// every array: upper-left, lower-left, lower-right, upper-right.
public interface ISpriteGeometry
{
    SpriteRoot Sprite { get; set; }

    // The texture of the material that draws the quad (none when not found).
    Texture Texture { get; }

    Material Material { get; }

    Vector3[] Vertices { get; }

    Vector2[] UVs { get; }

    // The second UV set, for blending two frames.
    Vector2[] SecondUVs { get; }

    bool UseSecondUVs { get; set; }

    // The first full set-up of the quad for the bound sprite.
    void Initialize();

    void PushVertices();

    void PushUVs();

    void PushColors(Color c);

    void SetHidden(bool hide);

    bool Hidden { get; }
}
