using VeltoEngine;

// A sprite's place in a batcher's combined mesh. The slot keeps the quad's
// own vertices and UVs and copies them into the batcher's shared buffers at
// its fixed indices; colours go straight into the shared buffer. The batcher
// uploads what changed once a frame.
public class SpriteBatchSlot : IKitListItem<SpriteBatchSlot>, ISpriteGeometry
{
    internal SpriteRoot sprite;
    internal SpriteBatcher batcher;
    internal SpriteBatchSlot nextLink;
    internal SpriteBatchSlot prevLink;
    internal Vector3[] vertices;
    internal Vector2[] uvs;
    internal Vector2[] uvs2;
    internal Material material;
    internal Texture texture;
    internal Vector3[] sharedVertices;
    internal Vector2[] sharedUVs;
    internal Vector2[] sharedUVs2;
    internal Color[] sharedColors;
    // The quad is collapsed and vertex pushes are held back.
    internal bool hidden;
    internal int slotIndex;
    // The sprite's draw layer: the batcher's sort key.
    internal int slotLayer;
    internal bool useSecondUVs;
    // Where corners 0-3 live in the shared buffers.
    internal int[] vertexIndices = new int[4];
    internal int[] uvIndices = new int[4];
    internal int[] colorIndices = new int[4];

    // The arrays are made once: pushes never allocate.
    public SpriteBatchSlot()
    {
        vertices = new Vector3[4];
        uvs = new Vector2[4];
        uvs2 = new Vector2[4];
    }

    // The batcher's buffers, handed over again whenever it grows them.
    public void SetBuffers(Vector3[] v, Vector2[] uv, Vector2[] uv2, Color[] c)
    {
        sharedVertices = v;
        sharedUVs = uv;
        sharedUVs2 = uv2;
        sharedColors = c;
    }

    public SpriteBatcher Batcher
    {
        get { return batcher; }
        set
        {
            batcher = value;
            material = null;
            texture = null;
            if (value == null)
                return;
            var renderer = (SkinnedMeshRenderer)value.GetComponent(typeof(SkinnedMeshRenderer));
            if (renderer != null)
                material = renderer.sharedMaterial;
            if (material != null)
                texture = material.mainTexture;
        }
    }

    public void ClearHidden()
    {
        hidden = false;
    }

    // ---- List links

    public virtual SpriteBatchSlot PrevLink
    {
        get { return prevLink; }
        set { prevLink = value; }
    }

    public virtual SpriteBatchSlot NextLink
    {
        get { return nextLink; }
        set { nextLink = value; }
    }

    // ---- Geometry

    // Binding a sprite pushes its tint at once.
    public virtual SpriteRoot Sprite
    {
        get { return sprite; }
        set
        {
            sprite = value;
            if (value != null)
                PushColors(value.tintColor);
        }
    }

    public virtual Texture Texture
    {
        get { return texture; }
    }

    public virtual Material Material
    {
        get { return material; }
    }

    public virtual Vector3[] Vertices
    {
        get { return vertices; }
    }

    public virtual Vector2[] UVs
    {
        get { return uvs; }
    }

    public virtual Vector2[] SecondUVs
    {
        get { return uvs2; }
    }

    public virtual bool UseSecondUVs
    {
        get { return useSecondUVs; }
        set { useSecondUVs = value; }
    }

    public virtual bool Hidden
    {
        get { return hidden; }
    }

    // The sprite's first full set-up in this slot: started if it was not,
    // its region, inset, size and colour pushed.
    public virtual void Initialize()
    {
        if (sprite == null)
            return;
        if (!sprite.started)
            sprite.Start();
        if (!sprite.uvRectInitialized)
        {
            sprite.ResetUVRectFromFrame();
            sprite.uvRectInitialized = true;
        }
        else
        {
            // The inset moves the region's current edges: a slot set up again
            // (the sprite's start, rejoining after a disable) starts from the
            // frame so that the region is inset once.
            sprite.shownUVRect = sprite.frameInfo.uvRect;
        }
        sprite.SetUVInsetPixels(sprite.uvInsetPixels);
        if (sprite.matchScreenPixels)
        {
            if (texture != null)
                sprite.SetTexturePixelSize(texture);
            sprite.SetCamera(sprite.renderCamera != null ? sprite.renderCamera : Camera.main);
        }
        else if (!sprite.startHidden)
        {
            sprite.SetSize(sprite.width, sprite.height);
        }
        sprite.SetColor(sprite.tintColor);
    }

    public virtual void PushVertices()
    {
        if (hidden)
            return;
        for (int k = 0; k < 4; ++k)
            sharedVertices[vertexIndices[k]] = vertices[k];
        if (batcher != null)
            batcher.verticesDirty = true;
    }

    // Also while hidden: only the vertices collapse.
    public virtual void PushUVs()
    {
        for (int k = 0; k < 4; ++k)
            sharedUVs[uvIndices[k]] = uvs[k];
        if (useSecondUVs && sharedUVs2 != null)
        {
            for (int k = 0; k < 4; ++k)
                sharedUVs2[uvIndices[k]] = uvs2[k];
        }
        if (batcher != null)
            batcher.uvsDirty = true;
    }

    public virtual void PushColors(Color c)
    {
        for (int k = 0; k < 4; ++k)
            sharedColors[colorIndices[k]] = c;
        if (batcher != null)
            batcher.colorsDirty = true;
    }

    // Hiding collapses the quad to a point; showing rebuilds it from the
    // sprite's size.
    public virtual void SetHidden(bool hide)
    {
        if (hide)
        {
            for (int k = 0; k < 4; ++k)
                vertices[k] = Vector3.zero;
            PushVertices();
            hidden = true;
            return;
        }
        hidden = false;
        if (sprite == null)
            return;
        if (sprite.matchScreenPixels)
            sprite.FitSizeToFrame();
        else
            sprite.SetSize(sprite.width, sprite.height);
    }
}
