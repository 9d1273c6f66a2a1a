using System.Collections.Generic;
using VeltoEngine;
using Object = VeltoEngine.Object;

// Orders slots by draw layer, lowest first (drawn first, so under the rest).
public class SlotLayerComparer : IComparer<SpriteBatchSlot>
{
    public int Compare(SpriteBatchSlot a, SpriteBatchSlot b)
    {
        if (a.slotLayer > b.slotLayer)
            return 1;
        if (a.slotLayer < b.slotLayer)
            return -1;
        return 0;
    }
}

// Draws many sprites through one combined mesh on the skinned mesh renderer
// of its object: one draw for a whole screen of sprites sharing an atlas.
// Every sprite holds a slot (four vertices, UVs and colours, two triangles
// and one bone); the bone is the sprite's own transform, so moving a sprite
// moves its quad through skinning without rewriting a vertex. The buffers go
// up to the mesh once a frame, only those that changed.
public class SpriteBatcher : MonoBehaviour
{
    internal KitLinkedList<SpriteBatchSlot> freeSlots = new KitLinkedList<SpriteBatchSlot>();
    internal SpriteBatchSlot[] slots;
    internal KitLinkedList<SpriteBatchSlot> activeSlots = new KitLinkedList<SpriteBatchSlot>();
    internal List<SpriteBatchSlot> drawOrder = new List<SpriteBatchSlot>();
    internal SlotLayerComparer layerComparer = new SlotLayerComparer();
    internal List<SpriteRoot> pendingSprites;
    internal SkinnedMeshRenderer skinRenderer;
    internal Mesh mesh;
    internal Texture texture;
    internal Transform[] bones;
    internal BoneWeight[] boneWeights;
    internal Matrix4x4[] bindPoses;
    internal Vector3[] vertices;
    internal int[] triangles;
    internal Vector2[] uvs;
    // Second UVs for sprites that blend two frames; uploaded as the mesh's
    // second UV channel with the first.
    internal Vector2[] secondUVs;
    internal Color[] colors;

    // ---- Settings, stored with the scene

    // Vertex order of a quad's two triangles: 0 (a, b, d), (d, b, c); 1 (a, d, b), (d, c, b).
    public int triangleOrder = 1;
    // Slots added each time the free list runs out.
    public int growBy = 10;
    public bool recalcBoundsOnUpload = true;
    // Bounds drawing belongs to editing tools, which this runtime has not.
    public bool showBoundsGizmo;
    public bool keepAcrossLevels;

    // ---- State

    internal bool isReady;
    internal bool verticesDirty;
    internal bool uvsDirty;
    internal bool colorsDirty;
    // Slots, triangles or bones changed: everything goes up.
    internal bool layoutDirty;
    internal bool boundsDirty;
    internal float boundsInterval;

    // ---- Engine callbacks

    public virtual void Awake()
    {
        if (pendingSprites == null)
            pendingSprites = new List<SpriteRoot>();
        skinRenderer = (SkinnedMeshRenderer)GetComponent(typeof(SkinnedMeshRenderer));
        if (skinRenderer != null)
        {
            Material shared = skinRenderer.sharedMaterial;
            if (shared != null)
                texture = shared.mainTexture;
            if (skinRenderer.sharedMesh == null)
                skinRenderer.sharedMesh = new Mesh();
            mesh = skinRenderer.sharedMesh;
        }
        else
        {
            // Sprites still get slots, so they keep their state; nothing is
            // drawn and no upload happens while there is no mesh.
            Debug.LogError(string.Format(SpriteUIConstants.BatcherWithoutRendererError, name));
        }
        if (keepAcrossLevels)
        {
            DontDestroyOnLoad(this);
            if (mesh != null)
                DontDestroyOnLoad(mesh);
        }
        GrowBuffers(growBy);
        transform.rotation = Quaternion.identity;
        isReady = true;
        // Queued sprites join in the order they came; one destroyed while
        // it waited is skipped.
        for (int i = 0; i < pendingSprites.Count; ++i)
        {
            if (pendingSprites[i] != null)
                AddSprite(pendingSprites[i]);
        }
        pendingSprites.Clear();
    }

    public virtual void LateUpdate()
    {
        UploadMesh();
    }

    public bool IsReady
    {
        get { return isReady; }
    }

    // ---- Slots

    // Adds count slots (at least one) to every buffer; the index of the first.
    internal int GrowBuffers(int count)
    {
        if (count < 1)
            count = 1;
        int first = slots == null ? 0 : slots.Length;
        int total = first + count;
        System.Array.Resize(ref slots, total);
        System.Array.Resize(ref bones, total);
        System.Array.Resize(ref bindPoses, total);
        System.Array.Resize(ref vertices, total * 4);
        System.Array.Resize(ref boneWeights, total * 4);
        System.Array.Resize(ref uvs, total * 4);
        System.Array.Resize(ref secondUVs, total * 4);
        System.Array.Resize(ref colors, total * 4);
        System.Array.Resize(ref triangles, total * 6);

        // Slots handed out earlier write into the new buffers from now on.
        for (int i = 0; i < first; ++i)
            slots[i].SetBuffers(vertices, uvs, secondUVs, colors);

        Transform own = transform;
        for (int i = first; i < total; ++i)
        {
            var slot = new SpriteBatchSlot();
            slot.slotIndex = i;
            slot.Batcher = this;
            slot.SetBuffers(vertices, uvs, secondUVs, colors);
            for (int k = 0; k < 4; ++k)
            {
                slot.vertexIndices[k] = 4 * i + k;
                slot.uvIndices[k] = 4 * i + k;
                slot.colorIndices[k] = 4 * i + k;
                var weight = new BoneWeight();
                weight.boneIndex0 = i;
                weight.weight0 = 1f;
                boneWeights[4 * i + k] = weight;
            }
            slots[i] = slot;
            drawOrder.Add(slot);
            WriteQuad(i, slot);
            bones[i] = own;
            // A slot's vertices are its bone's own coordinates.
            bindPoses[i] = Matrix4x4.identity;
        }
        // The list hands out its first item, the one added last: the lowest
        // new slot goes in last, so slots are taken in number order.
        for (int i = total - 1; i >= first; --i)
            freeSlots.Add(slots[i]);

        verticesDirty = true;
        uvsDirty = true;
        colorsDirty = true;
        layoutDirty = true;
        return first;
    }

    // The sprite's slot; null when the batcher is not ready yet (the sprite
    // is queued and gets its slot at start-up).
    public SpriteBatchSlot AddSprite(SpriteRoot sprite)
    {
        if (sprite == null)
            return null;
        if (sprite.batcher == this && sprite.registeredWithBatcher)
            return sprite.geometry as SpriteBatchSlot;
        if (!isReady)
        {
            if (pendingSprites == null)
                pendingSprites = new List<SpriteRoot>();
            if (!pendingSprites.Contains(sprite))
                pendingSprites.Add(sprite);
            return null;
        }
        if (freeSlots.Empty)
            GrowBuffers(growBy);
        SpriteBatchSlot slot = freeSlots.Head;
        freeSlots.Remove(slot);
        int i = slot.slotIndex;

        sprite.Geometry = slot;
        sprite.batcher = this;
        sprite.registeredWithBatcher = true;
        slot.slotLayer = sprite.batchLayer;

        bones[i] = sprite.transform;
        bindPoses[i] = Matrix4x4.identity;

        activeSlots.Add(slot);
        slot.Initialize();

        SortByDrawLayer();
        layoutDirty = true;
        verticesDirty = true;
        uvsDirty = true;
        return slot;
    }

    public SpriteBatchSlot AddSprite(GameObject owner)
    {
        if (owner == null)
            return null;
        var sprite = (SpriteRoot)owner.GetComponent(typeof(SpriteRoot));
        if (sprite == null)
            return null;
        return AddSprite(sprite);
    }

    public SpriteRoot SpawnSprite(GameObject prefab)
    {
        return SpawnSprite(prefab, Vector3.zero, Quaternion.identity);
    }

    public SpriteRoot SpawnSprite(GameObject prefab, Vector3 position, Quaternion rotation)
    {
        var made = (GameObject)Instantiate(prefab, position, rotation);
        if (made == null)
            return null;
        AddSprite(made);
        return (SpriteRoot)made.GetComponent(typeof(SpriteRoot));
    }

    public void ReleaseSprite(SpriteRoot sprite)
    {
        if (sprite == null)
            return;
        var slot = sprite.geometry as SpriteBatchSlot;
        // Another batcher's slot would corrupt this batcher's lists.
        if (slot == null || slot.batcher != this)
            return;
        if (sprite.batcher == this)
        {
            sprite.batcher = null;
            sprite.registeredWithBatcher = false;
        }
        ReleaseSlot(slot);
    }

    // The slot's quad collapses to a point and the slot goes back to the free
    // list; it keeps its place in the draw order and the triangle list.
    public void ReleaseSlot(SpriteBatchSlot slot)
    {
        // A free slot (or another batcher's) is in no list of ours to leave.
        if (slot == null || slot.batcher != this || slot.sprite == null)
            return;
        for (int k = 0; k < 4; ++k)
            vertices[slot.vertexIndices[k]] = Vector3.zero;
        activeSlots.Remove(slot);
        if (this != null)
            bones[slot.slotIndex] = transform;
        slot.ClearHidden();
        SpriteRoot sprite = slot.sprite;
        if (sprite != null)
            sprite.Geometry = null;
        slot.Sprite = null;
        freeSlots.Add(slot);
        verticesDirty = true;
    }

    public bool IsBatching(SpriteRoot sprite)
    {
        for (SpriteBatchSlot slot = activeSlots.Head; slot != null; slot = slot.nextLink)
        {
            if (slot.sprite == sprite)
                return true;
        }
        return false;
    }

    public SpriteBatchSlot GetSlot(int index)
    {
        if (slots == null || index < 0 || index >= slots.Length)
            return null;
        return slots[index];
    }

    // ---- Drawing order

    // Drawing order by draw layer, then the quads' triangles in that order.
    // Slots of equal layer keep their order, so adding a sprite does not
    // shuffle the ones already drawn.
    public void SortByDrawLayer()
    {
        StableSort();
        for (int k = 0; k < drawOrder.Count; ++k)
            WriteQuad(k, drawOrder[k]);
        layoutDirty = true;
    }

    private void WriteQuad(int position, SpriteBatchSlot slot)
    {
        int a = slot.vertexIndices[0], b = slot.vertexIndices[1];
        int c = slot.vertexIndices[2], d = slot.vertexIndices[3];
        int t = position * 6;
        if (triangleOrder == 0)
        {
            triangles[t] = a;
            triangles[t + 1] = b;
            triangles[t + 2] = d;
            triangles[t + 3] = d;
            triangles[t + 4] = b;
            triangles[t + 5] = c;
        }
        else
        {
            triangles[t] = a;
            triangles[t + 1] = d;
            triangles[t + 2] = b;
            triangles[t + 3] = d;
            triangles[t + 4] = c;
            triangles[t + 5] = b;
        }
    }

    // A merge sort, stable; a list already in order is left as it is.
    private void StableSort()
    {
        int n = drawOrder.Count;
        bool sorted = true;
        for (int i = 1; i < n && sorted; ++i)
            sorted = layerComparer.Compare(drawOrder[i - 1], drawOrder[i]) <= 0;
        if (sorted)
            return;
        SpriteBatchSlot[] from = drawOrder.ToArray();
        var to = new SpriteBatchSlot[n];
        for (int width = 1; width < n; width *= 2)
        {
            for (int left = 0; left < n; left += 2 * width)
            {
                int mid = System.Math.Min(left + width, n), end = System.Math.Min(left + 2 * width, n);
                int i = left, j = mid, o = left;
                // Ties take the left run first: equal layers keep their order.
                while (i < mid && j < end)
                    to[o++] = layerComparer.Compare(from[j], from[i]) < 0 ? from[j++] : from[i++];
                while (i < mid)
                    to[o++] = from[i++];
                while (j < end)
                    to[o++] = from[j++];
            }
            SpriteBatchSlot[] swap = from;
            from = to;
            to = swap;
        }
        for (int i = 0; i < n; ++i)
            drawOrder[i] = from[i];
    }

    // Drawn last, over every other quad.
    public void BringToTop(SpriteBatchSlot slot)
    {
        int p = drawOrder.IndexOf(slot);
        int last = drawOrder.Count - 1;
        if (p < 0 || p == last)
            return;
        MoveBlock(p, last);
    }

    // Drawn first, under every other quad.
    public void SendToBottom(SpriteBatchSlot slot)
    {
        int p = drawOrder.IndexOf(slot);
        if (p <= 0)
            return;
        MoveBlock(p, 0);
    }

    // Drawn right after other, when it is drawn before it now.
    public void PlaceAbove(SpriteBatchSlot slot, SpriteBatchSlot other)
    {
        int p = drawOrder.IndexOf(slot), q = drawOrder.IndexOf(other);
        if (p < 0 || q < 0 || p >= q)
            return;
        MoveBlock(p, q);
    }

    // Drawn right before other, when it is drawn after it now.
    public void PlaceBelow(SpriteBatchSlot slot, SpriteBatchSlot other)
    {
        int p = drawOrder.IndexOf(slot), q = drawOrder.IndexOf(other);
        if (p < 0 || q < 0 || p <= q)
            return;
        MoveBlock(p, q);
    }

    // Moves the entry at from to position to, with its block of six
    // triangle indices; the ones between shift by one place.
    private void MoveBlock(int from, int to)
    {
        SpriteBatchSlot slot = drawOrder[from];
        var block = new int[6];
        System.Array.Copy(triangles, from * 6, block, 0, 6);
        if (from < to)
            System.Array.Copy(triangles, (from + 1) * 6, triangles, from * 6, (to - from) * 6);
        else
            System.Array.Copy(triangles, to * 6, triangles, (to + 1) * 6, (from - to) * 6);
        System.Array.Copy(block, 0, triangles, to * 6, 6);
        drawOrder.RemoveAt(from);
        drawOrder.Insert(to, slot);
        layoutDirty = true;
    }

    // ---- Dirty flags

    public void MarkVerticesDirty()
    {
        verticesDirty = true;
    }

    public void MarkUVsDirty()
    {
        uvsDirty = true;
    }

    public void MarkColorsDirty()
    {
        colorsDirty = true;
    }

    public void MarkBoundsDirty()
    {
        boundsDirty = true;
    }

    // The bounds are recomputed every so many seconds of game time, the
    // first time after one period; a later call replaces the period.
    public void RecalculateBoundsEvery(float seconds)
    {
        boundsInterval = seconds;
        CancelInvoke(SpriteUIConstants.MarkBoundsDirtyMethod);
        InvokeRepeating(SpriteUIConstants.MarkBoundsDirtyMethod, seconds, seconds);
    }

    public void StopRecalculatingBounds()
    {
        CancelInvoke(SpriteUIConstants.MarkBoundsDirtyMethod);
    }

    // ---- Upload

    // A layout change sends everything up; otherwise only what changed.
    public void UploadMesh()
    {
        if (mesh == null)
            return;
        if (layoutDirty)
        {
            layoutDirty = false;
            verticesDirty = false;
            uvsDirty = false;
            colorsDirty = false;
            boundsDirty = false;
            skinRenderer.bones = bones;
            mesh.Clear();
            mesh.vertices = vertices;
            mesh.bindposes = bindPoses;
            mesh.boneWeights = boneWeights;
            mesh.uv = uvs;
            mesh.uv2 = secondUVs;
            mesh.colors = colors;
            mesh.triangles = triangles;
            mesh.RecalculateNormals();
            if (recalcBoundsOnUpload)
                mesh.RecalculateBounds();
            return;
        }
        if (verticesDirty)
        {
            verticesDirty = false;
            if (recalcBoundsOnUpload)
                boundsDirty = true;
            mesh.vertices = vertices;
        }
        if (boundsDirty)
        {
            mesh.RecalculateBounds();
            boundsDirty = false;
        }
        if (colorsDirty)
        {
            colorsDirty = false;
            mesh.colors = colors;
        }
        if (uvsDirty)
        {
            uvsDirty = false;
            mesh.uv = uvs;
            mesh.uv2 = secondUVs;
        }
    }

    // ---- Texture coordinates of the batcher's texture

    // Pixels to UV units; (0, 0) without a texture.
    public Vector2 PixelToUV(Vector2 pixel)
    {
        if (texture == null)
            return Vector2.zero;
        return new Vector2(pixel.x / texture.width, pixel.y / texture.height);
    }

    public Vector2 PixelToUV(int x, int y)
    {
        return PixelToUV(new Vector2(x, y));
    }

    // A texel's column and row, row 0 at the top, to a UV point with V up;
    // an axis one texel long has no span, so its texel sits at U 0 or V 1.
    public Vector2 TexelToUV(Vector2 pixel)
    {
        if (texture == null)
            return Vector2.zero;
        float spanX = texture.width - 1, spanY = texture.height - 1;
        float u = spanX <= 0f ? 0f : pixel.x / spanX;
        float v = spanY <= 0f ? 0f : pixel.y / spanY;
        return new Vector2(u, 1f - v);
    }

    public Vector2 TexelToUV(int x, int y)
    {
        return TexelToUV(new Vector2(x, y));
    }
}
