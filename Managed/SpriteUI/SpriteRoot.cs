using VeltoEngine;
using Object = VeltoEngine.Object;

// Called with the new width and height after a sprite is resized.
public delegate void SizeChangedDelegate(float width, float height, SpriteRoot sprite);

// The base of every sprite: a textured quad on a game object. It computes the
// quad's four vertices, UVs and colour from its size, anchor, plane, facing,
// texture region, trim and clipping, and hands them to its geometry: a mesh
// of its own, or a slot of a batcher when managed.
public abstract class SpriteRoot : MonoBehaviour, IRenderCameraUser
{
    // Where the quad sits relative to the object's origin.
    public enum AnchorMode
    {
        TopLeft = 0,
        TopCenter = 1,
        TopRight = 2,
        CenterLeft = 3,
        Center = 4,
        CenterRight = 5,
        BottomLeft = 6,
        BottomCenter = 7,
        BottomRight = 8,
        // As the frame's size factor and corner offsets say: an image cut
        // from a packed texture keeps its place in its uncut frame.
        FrameOffsets = 9,
    }

    public enum QuadPlane
    {
        PlaneXY = 0,
        PlaneXZ = 1,
        PlaneZY = 2,
    }

    public enum FaceWinding
    {
        // Mirrored in x, so the quad faces the other way.
        Reversed = 0,
        Standard = 1,
    }

    // ---- Settings, stored with the scene

    public SpriteBatcher batcher;
    internal ISpriteGeometry geometry;
    internal ISpritePumpItem prevItem;
    internal ISpritePumpItem nextItem;
    public Camera renderCamera;
    internal SizeChangedDelegate sizeChanged;
    internal ScreenPlacement placement;
    internal Mesh previousMesh;
    internal SpriteBatcher batcherBeforeDisable;
    public bool managed;
    internal bool registeredWithBatcher;
    public int batchLayer;
    public bool keepAcrossLevels;
    public QuadPlane facePlane = QuadPlane.PlaneXY;
    public FaceWinding faceWinding = FaceWinding.Standard;
    public float width;
    public float height;
    // Texture pixels cut off each side of the shown region, against bleeding
    // of neighbouring images in a packed texture.
    public Vector2 uvInsetPixels;
    public AnchorMode anchorMode = AnchorMode.FrameOffsets;
    // One texture pixel covers one screen pixel of the render camera.
    public bool matchScreenPixels;
    // A new frame keeps the world size per UV unit, so the quad resizes.
    public bool resizeWithFrame;

    // ---- State

    internal Vector2 uvInset;
    internal Vector2 uvInsetSpan;
    internal SPRITE_FRAME frameInfo = new SPRITE_FRAME(0f);
    internal Rect shownUVRect;
    internal Vector2 sizeFactor = new Vector2(0.5f, 0.5f);
    internal Vector2 upperLeftOffset = new Vector2(-1f, 1f);
    internal Vector2 lowerRightOffset = new Vector2(1f, -1f);
    internal Vector3 cornerTL;
    internal Vector3 cornerBR;
    internal Vector3 unclippedTL;
    internal Vector3 unclippedBR;
    internal Vector2 trimTopLeft = new Vector2(1f, 1f);
    internal Vector2 trimBottomRight = new Vector2(1f, 1f);
    internal bool trimmed;
    internal Rect3D clippingRect;
    internal Rect localClipRect;
    internal float clipLeft = 1f;
    internal float clipRight = 1f;
    internal float clipTop = 1f;
    internal float clipBottom = 1f;
    internal bool clipped;
    // A run-time copy of another sprite, sharing its source's mesh until it
    // has made its own: that mesh must outlive the copy's start.
    internal bool isDuplicate;
    internal bool uvRectInitialized;
    internal bool started;
    internal bool destroyed;

    // ---- More settings

    public Vector3 localOffset;
    public Color tintColor = Color.white;

    internal Vector2 cameraPixelSize;
    internal Vector2 worldSizePerUV;
    internal Vector2 texturePixelSize;
    internal float worldUnitsPerPixel;

    public bool startHidden;
    internal bool hidden;
    // Clipping requests are ignored.
    public bool clipExempt;

    // ---- Links of the list that holds the sprite while it animates

    public virtual ISpritePumpItem PrevItem
    {
        get { return prevItem; }
        set { prevItem = value; }
    }

    public virtual ISpritePumpItem NextItem
    {
        get { return nextItem; }
        set { nextItem = value; }
    }

    // ---- What each kind of sprite answers

    // Settings are checked only by editing tools, which this runtime has not.
    public virtual void CheckInspectorChanges()
    {
    }

    public abstract void SetState(int index);

    public abstract int GetStateIndex(string stateName);

    // The size in pixels an editing tool gives a new sprite of this kind.
    public abstract Vector2 GetDefaultPixelSize();

    // ---- Engine callbacks

    public virtual void Awake()
    {
        cameraPixelSize = Vector2.zero;
        if (name.EndsWith(SpriteUIConstants.CloneSuffix, System.StringComparison.Ordinal))
            isDuplicate = true;
        if (managed)
        {
            if (batcher != null)
                batcher.AddSprite(this);
            else
                Debug.LogError(string.Format(SpriteUIConstants.ManagedSpriteWithoutBatcherError, name));
            return;
        }
        // The mesh the object held is only let go: a copy shares it with its
        // source, and Start destroys it unless this sprite is such a copy.
        MeshFilter filter = (MeshFilter)GetComponent(typeof(MeshFilter));
        if (filter != null)
        {
            previousMesh = filter.sharedMesh;
            filter.sharedMesh = null;
        }
        CreateOwnMesh();
    }

    public virtual void Start()
    {
        started = true;
        if (!managed)
        {
            if (Application.isPlaying)
            {
                if (!isDuplicate && previousMesh != null)
                    Destroy(previousMesh);
                previousMesh = null;
            }
        }
        else if (geometry != null)
        {
            InitGeometry();
        }
        if (keepAcrossLevels)
        {
            DontDestroyOnLoad(this);
            SpriteOwnMesh own = geometry as SpriteOwnMesh;
            if (own != null)
                own.KeepMeshAcrossLevels();
        }
        if (geometry == null && !managed)
            CreateOwnMesh();
        UpdateWorldSizePerUV();
        if (geometry != null && geometry.Texture != null)
            SetTexturePixelSize(geometry.Texture);
        if (renderCamera == null)
            renderCamera = Camera.main;
        SetCamera(renderCamera);
        if (clipped)
            ApplyUVs();
        if (startHidden)
            SetHidden(true);
    }

    // Sets the quad up on its geometry: pushes every buffer, takes the
    // frame's UV rectangle on first use, applies the inset, sizes the quad.
    public virtual void InitGeometry()
    {
        placement = (ScreenPlacement)GetComponent(typeof(ScreenPlacement));
        if (!Application.isPlaying && placement != null)
            placement.SetCamera(renderCamera);
        if (geometry != null)
        {
            if (keepAcrossLevels && !managed)
            {
                SpriteOwnMesh own = geometry as SpriteOwnMesh;
                if (own != null)
                    own.KeepMeshAcrossLevels();
            }
            if (geometry.Texture != null)
                SetTexturePixelSize(geometry.Texture);
            geometry.Initialize();
        }
        if (!Application.isPlaying)
            UpdateWorldSizePerUV();
    }

    public virtual void OnEnable()
    {
        if (managed && batcher != null && started)
        {
            // Adding may replace the frame; the sprite keeps showing its own.
            SPRITE_FRAME kept = frameInfo;
            batcher.AddSprite(this);
            frameInfo = kept;
            shownUVRect = frameInfo.uvRect;
            RefreshUVInset();
        }
        else if (managed && batcherBeforeDisable != null)
        {
            // A sprite that stopped being managed while disabled stays out.
            batcherBeforeDisable.AddSprite(this);
        }
    }

    public virtual void OnDisable()
    {
        if (managed && batcher != null)
        {
            batcherBeforeDisable = batcher;
            batcher.ReleaseSprite(this);
        }
    }

    public virtual void OnDestroy()
    {
        MarkDestroyed();
    }

    // Other parts stop animating or controlling a sprite that is going; its
    // own engine mesh goes with it.
    public virtual void MarkDestroyed()
    {
        destroyed = true;
        if (managed || !Application.isPlaying)
            return;
        SpriteOwnMesh own = geometry as SpriteOwnMesh;
        if (own != null && own.mesh != null)
        {
            Destroy(own.mesh);
            own.mesh = null;
        }
    }

    public bool Started
    {
        get { return started; }
    }

    public bool Destroyed
    {
        get { return destroyed; }
    }

    // ---- Size, anchor and placement of the quad

    public virtual void SetSize(float w, float h)
    {
        if (geometry == null)
            return;
        width = w;
        height = h;
        UpdateWorldSizePerUV();
        switch (facePlane)
        {
        case QuadPlane.PlaneXY:
            SetSizeXY(w, h);
            break;
        case QuadPlane.PlaneXZ:
            SetSizeXZ(w, h);
            break;
        case QuadPlane.PlaneZY:
            SetSizeZY(w, h);
            break;
        }
        // Resizing measured the clip fractions again: the UVs follow the
        // corners, whatever resized the quad (a trim, the frame, the camera).
        if (clipped)
            ApplyUVs();
        if (sizeChanged != null)
            sizeChanged(width, height, this);
    }

    public void AddSizeChangedDelegate(SizeChangedDelegate callback)
    {
        sizeChanged += callback;
    }

    public void RemoveSizeChangedDelegate(SizeChangedDelegate callback)
    {
        sizeChanged -= callback;
    }

    public void SetAnchor(int mode)
    {
        anchorMode = (AnchorMode)mode;
        SetSize(width, height);
    }

    public int Anchor
    {
        get { return (int)anchorMode; }
        set { SetAnchor(value); }
    }

    public void SetLocalOffset(Vector3 offset)
    {
        localOffset = offset;
        SetSize(width, height);
    }

    public void SetFacePlane(int plane)
    {
        facePlane = (QuadPlane)plane;
        SetSize(width, height);
    }

    // The mirrored corners show from the next SetSize on.
    public void SetFaceWinding(int winding)
    {
        faceWinding = (FaceWinding)winding;
        if (!managed && geometry != null)
        {
            SpriteOwnMesh own = geometry as SpriteOwnMesh;
            if (own != null)
                own.ApplyWinding(winding);
        }
    }

    public void SetPixelSize(float px, float py)
    {
        SetSize(px * worldUnitsPerPixel, py * worldUnitsPerPixel);
    }

    public void SetPixelSize(int px, int py)
    {
        SetPixelSize((float)px, (float)py);
    }

    public void UpdateWorldSizePerUV()
    {
        Rect u = frameInfo.uvRect;
        if (u.width == 0f || u.height == 0f)
            worldSizePerUV = Vector2.zero;
        else
            worldSizePerUV = new Vector2(width / u.width, height / u.height);
    }

    // The quad's corners for the anchor, then trimmed, clipped and mirrored.
    public void ComputeCornerOffsets()
    {
        float w = width, h = height;
        switch (anchorMode)
        {
        case AnchorMode.TopLeft:
            SetCorners(0f, 0f, w, -h);
            break;
        case AnchorMode.TopCenter:
            SetCorners(-w / 2f, 0f, w / 2f, -h);
            break;
        case AnchorMode.TopRight:
            SetCorners(-w, 0f, 0f, -h);
            break;
        case AnchorMode.CenterLeft:
            SetCorners(0f, h / 2f, w, -h / 2f);
            break;
        case AnchorMode.Center:
            SetCorners(-w / 2f, h / 2f, w / 2f, -h / 2f);
            break;
        case AnchorMode.CenterRight:
            SetCorners(-w, h / 2f, 0f, -h / 2f);
            break;
        case AnchorMode.BottomLeft:
            SetCorners(0f, h, w, 0f);
            break;
        case AnchorMode.BottomCenter:
            SetCorners(-w / 2f, h, w / 2f, 0f);
            break;
        case AnchorMode.BottomRight:
            SetCorners(-w, h, 0f, 0f);
            break;
        case AnchorMode.FrameOffsets:
            float ax = w * sizeFactor.x, ay = h * sizeFactor.y;
            SetCorners(ax * upperLeftOffset.x, ay * upperLeftOffset.y, ax * lowerRightOffset.x,
                       ay * lowerRightOffset.y);
            break;
        }
        unclippedTL = cornerTL + localOffset;
        unclippedBR = cornerBR + localOffset;

        if (trimmed)
        {
            cornerTL.x = cornerBR.x - (cornerBR.x - cornerTL.x) * trimTopLeft.x;
            cornerTL.y = cornerBR.y - (cornerBR.y - cornerTL.y) * trimTopLeft.y;
            cornerBR.x = cornerTL.x - (cornerTL.x - cornerBR.x) * trimBottomRight.x;
            cornerBR.y = cornerTL.y - (cornerTL.y - cornerBR.y) * trimBottomRight.y;
        }

        if (clipped && cornerBR.x - cornerTL.x != 0f && cornerTL.y - cornerBR.y != 0f)
            ClipCorners();

        if (faceWinding == FaceWinding.Reversed)
        {
            cornerTL.x = -cornerTL.x;
            cornerBR.x = -cornerBR.x;
        }
    }

    private void SetCorners(float left, float top, float right, float bottom)
    {
        cornerTL = new Vector3(left, top, 0f);
        cornerBR = new Vector3(right, bottom, 0f);
    }

    // Moves the corners inside the local clip rectangle, edge by edge, and
    // records the fraction of the quad kept at each edge. A NaN edge fails
    // every comparison, so it counts as inside.
    private void ClipCorners()
    {
        Vector3 pTL = cornerTL, pBR = cornerBR;
        float left = localClipRect.x - localOffset.x;
        float bottom = localClipRect.y - localOffset.y;
        float right = left + localClipRect.width;
        float top = bottom + localClipRect.height;
        float spanX = pBR.x - pTL.x, spanY = pTL.y - pBR.y;

        if (cornerTL.x < left)
        {
            clipLeft = 1f - (left - pTL.x) / spanX;
            cornerTL.x = Mathf.Clamp(left, pTL.x, pBR.x);
            if (clipLeft <= 0f)
                cornerTL.x = cornerBR.x = left;
        }
        else
        {
            clipLeft = 1f;
        }
        if (right < cornerBR.x)
        {
            clipRight = (right - pTL.x) / spanX;
            cornerBR.x = Mathf.Clamp(right, pTL.x, pBR.x);
            if (clipRight <= 0f)
                cornerTL.x = cornerBR.x = right;
        }
        else
        {
            clipRight = 1f;
        }
        if (top < cornerTL.y)
        {
            clipTop = (top - pBR.y) / spanY;
            cornerTL.y = Mathf.Clamp(top, pBR.y, pTL.y);
            if (clipTop <= 0f)
                cornerTL.y = cornerBR.y = top;
        }
        else
        {
            clipTop = 1f;
        }
        if (cornerBR.y < bottom)
        {
            clipBottom = 1f - (bottom - pBR.y) / spanY;
            cornerBR.y = Mathf.Clamp(bottom, pBR.y, pTL.y);
            if (clipBottom <= 0f)
                cornerTL.y = cornerBR.y = bottom;
        }
        else
        {
            clipBottom = 1f;
        }
    }

    // Vertex order: upper-left, lower-left, lower-right, upper-right, for
    // either facing (the mirroring is in the corners).
    public void SetSizeXY(float w, float h)
    {
        ComputeCornerOffsets();
        Vector3 o = localOffset;
        Vector3[] v = geometry.Vertices;
        v[0] = new Vector3(o.x + cornerTL.x, o.y + cornerTL.y, o.z);
        v[1] = new Vector3(o.x + cornerTL.x, o.y + cornerBR.y, o.z);
        v[2] = new Vector3(o.x + cornerBR.x, o.y + cornerBR.y, o.z);
        v[3] = new Vector3(o.x + cornerBR.x, o.y + cornerTL.y, o.z);
        geometry.PushVertices();
    }

    public void SetSizeXZ(float w, float h)
    {
        ComputeCornerOffsets();
        Vector3 o = localOffset;
        Vector3[] v = geometry.Vertices;
        v[0] = new Vector3(o.x + cornerTL.x, o.y, o.z + cornerTL.y);
        v[1] = new Vector3(o.x + cornerTL.x, o.y, o.z + cornerBR.y);
        v[2] = new Vector3(o.x + cornerBR.x, o.y, o.z + cornerBR.y);
        v[3] = new Vector3(o.x + cornerBR.x, o.y, o.z + cornerTL.y);
        geometry.PushVertices();
    }

    public void SetSizeZY(float w, float h)
    {
        ComputeCornerOffsets();
        Vector3 o = localOffset;
        Vector3[] v = geometry.Vertices;
        v[0] = new Vector3(o.x, o.y + cornerTL.y, o.z + cornerTL.x);
        v[1] = new Vector3(o.x, o.y + cornerBR.y, o.z + cornerTL.x);
        v[2] = new Vector3(o.x, o.y + cornerBR.y, o.z + cornerBR.x);
        v[3] = new Vector3(o.x, o.y + cornerTL.y, o.z + cornerBR.x);
        geometry.PushVertices();
    }

    // Recomputes the size from the frame when pixel matching or resizing with
    // the frame asks for it, then resizes.
    public void FitSizeToFrame()
    {
        if (shownUVRect.width == 0f)
            shownUVRect.width = 1e-07f;
        if (shownUVRect.height == 0f)
            shownUVRect.height = 1e-07f;
        Rect f = frameInfo.uvRect;
        if (matchScreenPixels)
        {
            width = worldUnitsPerPixel * f.width * texturePixelSize.x;
            height = worldUnitsPerPixel * f.height * texturePixelSize.y;
        }
        else if (resizeWithFrame && worldSizePerUV.x != 0f && worldSizePerUV.y != 0f)
        {
            width = f.width * worldSizePerUV.x;
            height = f.height * worldSizePerUV.y;
        }
        SetSize(width, height);
    }

    // ---- Texture region

    public void ShowFrame(SPRITE_FRAME frame)
    {
        frameInfo = frame;
        shownUVRect = frame.uvRect;
        RefreshUVInset();
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    public void SetUVRect(Rect r)
    {
        frameInfo.uvRect = r;
        shownUVRect = r;
        RefreshUVInset();
        if (!Application.isPlaying)
            UpdateWorldSizePerUV();
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    // A pixel rectangle with its origin at the texture's top-left, y down.
    public void SetUVRectFromPixels(Rect px)
    {
        Vector2 lowerLeft = PixelToUVPoint((int)px.x, (int)(px.y + px.height));
        Vector2 upperRight = PixelToUVPoint((int)(px.x + px.width), (int)px.y);
        shownUVRect = Rect.MinMaxRect(lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y);
        frameInfo.uvRect = shownUVRect;
        RefreshUVInset();
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    public virtual void ResetUVRectFromFrame()
    {
        shownUVRect = frameInfo.uvRect;
    }

    public Rect ShownUVRect
    {
        get { return shownUVRect; }
    }

    public SPRITE_FRAME FrameInfo
    {
        get { return frameInfo; }
    }

    // Shows the part of the frame that trim and clipping leave. Trim keeps
    // [1 - keptFromLeft, 1 - keptFromLeft + kept] of the frame's width (and
    // the like upwards), and the clip fractions are fractions of that part.
    public virtual void ApplyUVs()
    {
        sizeFactor = frameInfo.sizeFactor;
        upperLeftOffset = frameInfo.upperLeftOffset;
        lowerRightOffset = frameInfo.lowerRightOffset;
        Rect f = frameInfo.uvRect;
        if (trimmed)
        {
            float startX = 1f - trimTopLeft.x, keptX = trimTopLeft.x * trimBottomRight.x;
            float topY = trimTopLeft.y, keptY = trimTopLeft.y * trimBottomRight.y;
            float x = f.x + uvInset.x + f.width * (startX + keptX * (1f - clipLeft));
            float y = f.y + uvInset.y + f.height * (topY - keptY * clipBottom);
            float right = f.x + uvInsetSpan.x + f.width * (startX + keptX * clipRight);
            float top = f.y + uvInsetSpan.y + f.height * (topY - keptY + keptY * clipTop);
            shownUVRect = Rect.MinMaxRect(x, y, right, top);
        }
        else if (clipped)
        {
            float left = f.x + uvInset.x, bottom = f.y + uvInset.y;
            float rightEdge = f.x + f.width + uvInsetSpan.x, topEdge = f.y + f.height + uvInsetSpan.y;
            shownUVRect = Rect.MinMaxRect(Mathf.Lerp(rightEdge, left, clipLeft), Mathf.Lerp(topEdge, bottom, clipBottom),
                                          Mathf.Lerp(left, rightEdge, clipRight), Mathf.Lerp(bottom, topEdge, clipTop));
        }
        if (geometry == null)
            return;
        float sx = shownUVRect.x, sy = shownUVRect.y;
        float sr = sx + shownUVRect.width, st = sy + shownUVRect.height;
        Vector2[] uv = geometry.UVs;
        uv[0] = new Vector2(sx, st);
        uv[1] = new Vector2(sx, sy);
        uv[2] = new Vector2(sr, sy);
        uv[3] = new Vector2(sr, st);
        geometry.PushUVs();
    }

    public void SetUVInsetPixels(Vector2 px)
    {
        uvInsetPixels = px;
        uvInset = PixelsToUVSize(px);
        uvInsetSpan = uvInset * -2f;
        shownUVRect.x += uvInset.x;
        shownUVRect.y += uvInset.y;
        shownUVRect.width += uvInsetSpan.x;
        shownUVRect.height += uvInsetSpan.y;
        ApplyUVs();
    }

    public void SetUVInsetPixels(float x, float y)
    {
        SetUVInsetPixels(new Vector2(x, y));
    }

    // Callers reset the shown rectangle from the frame first: the inset
    // moves its current edges.
    public void RefreshUVInset()
    {
        SetUVInsetPixels(uvInsetPixels);
    }

    // ---- Texture size and pixel conversions

    // Keeps the world size per texture pixel when the texture changes size.
    public void SetTexturePixelSize(int texWidth, int texHeight)
    {
        Vector2 old = texturePixelSize;
        texturePixelSize = new Vector2(texWidth, texHeight);
        Rect f = frameInfo.uvRect;
        if (f.width != 0f && f.height != 0f && old.x != 0f && old.y != 0f)
        {
            float perPixelX = width / (f.width * old.x), perPixelY = height / (f.height * old.y);
            worldSizePerUV = new Vector2(perPixelX * texWidth, perPixelY * texHeight);
        }
    }

    public void SetTexturePixelSize(Texture texture)
    {
        SetTexturePixelSize(texture.width, texture.height);
    }

    public void RefreshTexturePixelSize()
    {
        Texture texture = null;
        if (managed)
        {
            if (geometry != null && geometry.Material != null)
                texture = geometry.Material.mainTexture;
        }
        else
        {
            Renderer r = renderer;
            if (r != null && r.sharedMaterial != null)
                texture = r.sharedMaterial.mainTexture;
        }
        if (texture != null)
            SetTexturePixelSize(texture);
    }

    // Gives the renderer's own material instance the texture.
    public void AssignTexture(Texture2D texture)
    {
        Renderer r = renderer;
        if (managed || r == null)
            return;
        r.material.mainTexture = texture;
        SetTexturePixelSize(texture);
        SetCamera();
    }

    public void AssignMaterial(Material material)
    {
        Renderer r = renderer;
        if (managed || r == null)
            return;
        r.sharedMaterial = material;
        if (material != null && material.mainTexture != null)
            SetTexturePixelSize(material.mainTexture);
        SetCamera();
    }

    public Vector2 TexturePixelSize
    {
        get { return texturePixelSize; }
    }

    public Vector2 PixelsToUVSize(Vector2 px)
    {
        return TexturePixels.ToUVSize(texturePixelSize, px);
    }

    public Vector2 PixelsToUVSize(int x, int y)
    {
        return PixelsToUVSize(new Vector2(x, y));
    }

    // Pixel column and row (row 0 at the top) to a UV point with V up.
    public Vector2 PixelToUVPoint(Vector2 p)
    {
        return TexturePixels.ToUVPoint(texturePixelSize, p);
    }

    public Vector2 PixelToUVPoint(int x, int y)
    {
        return PixelToUVPoint(new Vector2(x, y));
    }

    public Vector2 GetShownUVPixelSize()
    {
        return new Vector2(shownUVRect.width * texturePixelSize.x, shownUVRect.height * texturePixelSize.y);
    }

    // ---- Colour and visibility

    public virtual void SetColor(Color c)
    {
        tintColor = c;
        if (geometry != null)
            geometry.PushColors(c);
    }

    public Color Color
    {
        get { return tintColor; }
        set { SetColor(value); }
    }

    public virtual void SetHidden(bool h)
    {
        if (geometry != null)
            geometry.SetHidden(h);
        hidden = h;
    }

    public bool Hidden
    {
        get { return hidden; }
    }

    public virtual void ResetAppearance()
    {
        SetColor(Color.white);
        localOffset = Vector3.zero;
    }

    // ---- Clipping

    public virtual Rect3D ClippingRect
    {
        get { return clippingRect; }
        set
        {
            if (clipExempt)
                return;
            clippingRect = value;
            localClipRect = Rect3D.Multiply(value, transform.worldToLocalMatrix).GetRect();
            clipped = true;
            FitSizeToFrame();
            ApplyUVs();
        }
    }

    public virtual bool Clipped
    {
        get { return clipped; }
        set
        {
            if (clipExempt)
                return;
            if (value && !clipped)
            {
                clipped = true;
                FitSizeToFrame();
            }
            else if (!value && clipped)
            {
                Unclip();
            }
        }
    }

    public virtual void Unclip()
    {
        if (clipExempt)
            return;
        clipLeft = clipRight = clipTop = clipBottom = 1f;
        clipped = false;
        shownUVRect = frameInfo.uvRect;
        RefreshUVInset();
        FitSizeToFrame();
    }

    // ---- Trim (the argument is the fraction kept)

    public virtual void TrimRight(float kept)
    {
        trimTopLeft.x = 1f;
        trimBottomRight.x = Mathf.Clamp01(kept);
        ApplyTrim();
    }

    public virtual void TrimLeft(float kept)
    {
        trimTopLeft.x = Mathf.Clamp01(kept);
        trimBottomRight.x = 1f;
        ApplyTrim();
    }

    public virtual void TrimTop(float kept)
    {
        trimTopLeft.y = Mathf.Clamp01(kept);
        trimBottomRight.y = 1f;
        ApplyTrim();
    }

    public virtual void TrimBottom(float kept)
    {
        trimTopLeft.y = 1f;
        trimBottomRight.y = Mathf.Clamp01(kept);
        ApplyTrim();
    }

    private void ApplyTrim()
    {
        if (trimTopLeft.x < 1f || trimTopLeft.y < 1f || trimBottomRight.x < 1f || trimBottomRight.y < 1f)
        {
            trimmed = true;
            ApplyUVs();
            FitSizeToFrame();
        }
        else
        {
            ClearTrim();
        }
    }

    public virtual void ClearTrim()
    {
        trimTopLeft = new Vector2(1f, 1f);
        trimBottomRight = new Vector2(1f, 1f);
        trimmed = false;
        shownUVRect = frameInfo.uvRect;
        RefreshUVInset();
        FitSizeToFrame();
    }

    // ---- Camera

    // Sizes the quad for the camera: one screen pixel at the sprite's depth.
    public virtual void SetCamera(Camera c)
    {
        if (c == null || !started)
            return;
        Transform view = c.transform;
        Plane plane = new Plane(view.forward, view.position);
        float d = plane.GetDistanceToPoint(transform.position);
        cameraPixelSize = new Vector2(c.pixelWidth, c.pixelHeight);
        if (!Application.isPlaying && cameraPixelSize.x == 0f)
            return;
        renderCamera = c;
        if (placement != null)
            placement.SetCamera(c);
        worldUnitsPerPixel = Vector3.Distance(c.ScreenToWorldPoint(new Vector3(0f, 1f, d)),
                                              c.ScreenToWorldPoint(new Vector3(0f, 0f, d)));
        if (Application.isPlaying || !startHidden)
            FitSizeToFrame();
    }

    public void SetCamera()
    {
        SetCamera(renderCamera);
    }

    public void ReapplyCamera()
    {
        SetCamera(renderCamera);
    }

    public virtual Camera RenderCamera
    {
        get { return renderCamera; }
        set
        {
            renderCamera = value;
            SetCamera(value);
        }
    }

    public float WorldUnitsPerPixel
    {
        get { return worldUnitsPerPixel; }
    }

    // ---- Geometry and batching

    public bool Managed
    {
        get { return managed; }
        set
        {
            if (value)
            {
                if (!managed)
                    DestroyMesh();
                managed = true;
                return;
            }
            // The batcher's material goes on drawing the sprite on its own.
            Material drawnWith = geometry is SpriteBatchSlot ? geometry.Material : null;
            if (managed)
            {
                if (batcher != null)
                    batcher.ReleaseSprite(this);
                batcher = null;
            }
            managed = false;
            if (geometry is SpriteOwnMesh)
                return;
            CreateOwnMesh();
            var own = (SpriteOwnMesh)geometry;
            if (drawnWith != null && own.Material == null)
                own.Material = drawnWith;
            // The new mesh is empty until the quad is set up on it, from the
            // frame, so that the region is inset once.
            shownUVRect = frameInfo.uvRect;
            InitGeometry();
        }
    }

    public ISpriteGeometry Geometry
    {
        get { return geometry; }
        set
        {
            geometry = value;
            if (value == null)
                return;
            if (!ReferenceEquals(value.Sprite, this))
                value.Sprite = this;
            SpriteBatchSlot slot = value as SpriteBatchSlot;
            if (managed && slot != null)
                batcher = slot.Batcher;
        }
    }

    public void CreateOwnMesh()
    {
        geometry = new SpriteOwnMesh();
        geometry.Sprite = this;
    }

    // Drops the geometry and the object's renderer and mesh filter at once.
    public void DestroyMesh()
    {
        if (geometry != null)
        {
            geometry.Sprite = null;
            geometry = null;
        }
        Renderer r = renderer;
        if (r != null)
            DestroyImmediate(r);
        Component filter = GetComponent(typeof(MeshFilter));
        if (filter != null)
            DestroyImmediate(filter);
    }

    public void SetDrawLayer(int layer)
    {
        if (!managed)
            return;
        batchLayer = layer;
        SpriteBatchSlot slot = geometry as SpriteBatchSlot;
        if (slot != null)
            slot.slotLayer = layer;
        if (batcher != null)
            batcher.SortByDrawLayer();
    }

    public bool RegisteredWithBatcher
    {
        get { return registeredWithBatcher; }
        set { registeredWithBatcher = value; }
    }

    // ---- Copy

    // Takes the source's look; neither how it is drawn (managed, batcher) nor
    // its frame, trim or clipping.
    public virtual void CopyFrom(SpriteRoot s)
    {
        if (!managed)
        {
            SpriteOwnMesh own = geometry as SpriteOwnMesh;
            if (geometry != null && s.geometry != null)
            {
                if (own != null)
                    own.Material = s.geometry.Material;
            }
            else if (!s.managed)
            {
                Renderer mine = renderer, theirs = s.renderer;
                if (mine != null && theirs != null)
                    mine.sharedMaterial = theirs.sharedMaterial;
            }
        }
        batchLayer = s.batchLayer;
        if (s.renderCamera != null)
            SetCamera(s.renderCamera);
        if (renderCamera == null)
            renderCamera = Camera.main;
        if (geometry != null)
        {
            if (geometry.Texture != null)
            {
                SetTexturePixelSize(geometry.Texture);
            }
            else if (!managed)
            {
                SpriteOwnMesh own = geometry as SpriteOwnMesh;
                Renderer mine = renderer;
                if (own != null && mine != null)
                    own.Material = mine.sharedMaterial;
                if (geometry.Texture != null)
                    SetTexturePixelSize(geometry.Texture);
            }
        }
        facePlane = s.facePlane;
        faceWinding = s.faceWinding;
        localOffset = s.localOffset;
        anchorMode = s.anchorMode;
        uvInsetPixels = s.uvInsetPixels;
        resizeWithFrame = s.resizeWithFrame;
        matchScreenPixels = s.matchScreenPixels;
        clipExempt = s.clipExempt;
        shownUVRect = s.shownUVRect;
        sizeFactor = s.sizeFactor;
        upperLeftOffset = s.upperLeftOffset;
        lowerRightOffset = s.lowerRightOffset;
        width = s.width;
        height = s.height;
        SetColor(s.tintColor);
    }

    // ---- Queries

    // Anchor corners plus offset in local space, before trim and clipping.
    public Vector3 UpperLeftCorner
    {
        get
        {
            if (!started)
                Start();
            return unclippedTL;
        }
    }

    public Vector3 LowerRightCorner
    {
        get
        {
            if (!started)
                Start();
            return unclippedBR;
        }
    }

    // The drawn corners, after trim and clipping.
    public Vector3 TopLeftVertex
    {
        get { return geometry == null ? Vector3.zero : geometry.Vertices[0]; }
    }

    public Vector3 BottomRightVertex
    {
        get { return geometry == null ? Vector3.zero : geometry.Vertices[2]; }
    }

    public Vector3 GetQuadCenter()
    {
        if (geometry == null)
            return Vector3.zero;
        Vector3 a = geometry.Vertices[0], c = geometry.Vertices[2], o = localOffset;
        switch (facePlane)
        {
        case QuadPlane.PlaneXZ:
            return new Vector3(a.x + (c.x - a.x) / 2f, o.y, a.z - (a.z - c.z) / 2f);
        case QuadPlane.PlaneZY:
            return new Vector3(o.x, a.y - (a.y - c.y) / 2f, a.z - (a.z - c.z) / 2f);
        default:
            return new Vector3(a.x + (c.x - a.x) / 2f, a.y - (a.y - c.y) / 2f, o.z);
        }
    }

    // A copy of the current vertices.
    public Vector3[] GetQuadVertices()
    {
        Vector3[] copy = new Vector3[4];
        if (geometry != null)
            System.Array.Copy(geometry.Vertices, copy, 4);
        return copy;
    }
}
