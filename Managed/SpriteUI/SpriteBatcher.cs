using System;
using VeltoEngine;

// Declarations of the batcher and its slots, as far as sprites call them:
// sprites already carry a batcher setting and hand themselves over when
// managed. The batcher itself is built apart; until then a sprite that
// reaches one fails loudly rather than vanishing.
public class SpriteBatcher : MonoBehaviour
{
    public void AddSprite(SpriteRoot sprite)
    {
        throw new NotImplementedException("SpriteBatcher.AddSprite");
    }

    public void ReleaseSprite(SpriteRoot sprite)
    {
        throw new NotImplementedException("SpriteBatcher.ReleaseSprite");
    }

    public void SortByDrawLayer()
    {
        throw new NotImplementedException("SpriteBatcher.SortByDrawLayer");
    }
}

// A sprite's place in a batcher's shared mesh.
public class SpriteBatchSlot
{
    internal SpriteBatcher batcher;
    // The sprite's draw layer, the batcher's sort key.
    internal int slotLayer;

    public SpriteBatcher Batcher
    {
        get { return batcher; }
    }
}
