using System.Collections.Generic;
using System.Text;
using VeltoEngine;

// The toolkit's text behaviour: a string drawn with a bitmap font as one mesh
// on its own object, one quad a displayed character, with colour tags, word
// wrap, masking, a single-line mode, nine anchors, three line alignments,
// clipping against a world rectangle and caret queries for text entry. The
// layout that turns the caller's text into the displayed string and its
// colours is in SpriteTextLayout.cs, the mesh in SpriteTextMesh.cs, the
// position queries in SpriteTextQueries.cs.
public partial class SpriteText : MonoBehaviour, IRenderCameraUser
{
    // Where the text block lies: the point of the block on the object's origin.
    public enum AnchorPoint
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
    }

    // Where each line lies inside the block's width.
    public enum LineAlignment
    {
        AlignLeft = 0,
        AlignCenter = 1,
        AlignRight = 2,
    }

    // A line break that word wrap made: `position` is the index, in the text
    // without colour tags, of the white space that became a line feed
    // (`addedChars` 0) or of the character a line feed was inserted before
    // (`addedChars` 1).
    public struct NewlineInsertInfo
    {
        public int position;
        public int addedChars;

        public NewlineInsertInfo(int position, int addedChars)
        {
            this.position = position;
            this.addedChars = addedChars;
        }
    }

    // Fields in the order the component declares them: settings stored with
    // the scene are public, run-time state is internal.
    public string sourceText = SpriteUIConstants.DefaultSpriteText;
    internal string tabExpansion = SpriteUIConstants.DefaultTabExpansion;
    public TextAsset fontAsset;
    public string maskGlyph = SpriteUIConstants.DefaultMaskGlyph;
    internal ScreenPlacement placement;
    internal object ownerControl;
    internal Color[] charColors = new Color[0];
    public Camera renderCamera;
    internal string lastBuiltText = "";
    internal string strippedText = "";
    internal string shownText = "";
    internal List<NewlineInsertInfo> wrapBreaks = new List<NewlineInsertInfo>();
    internal BitmapFont bitmapFont;
    internal Mesh previousMesh;
    internal Mesh textMesh;
    internal MeshRenderer textRenderer;
    internal MeshFilter textMeshFilter;
    internal Texture fontTexture;
    internal Vector3[] vertices;
    internal int[] triangles;
    internal Vector2[] uvs;
    internal Color[] meshColors;
    internal StringBuilder shownBuilder = new StringBuilder();
    internal StringBuilder strippedBuilder = new StringBuilder();
    internal List<int> colorChangeIndices = new List<int>();
    internal List<int> tagPositions = new List<int>();
    internal List<Color> tagColors = new List<Color>();
    internal string[] lineTexts;
    public float depthOffset;
    public float glyphHeight = 1f;
    public float advanceScale = 1f;
    public float lineSpacingFactor = 1.1f;
    internal float lineStep;
    public AnchorPoint anchorPoint = AnchorPoint.TopLeft;
    public LineAlignment lineAlignment = LineAlignment.AlignLeft;
    public int spacesPerTab = 4;
    public Color baseColor = Color.white;
    public bool matchScreenPixels;
    public float wrapWidth;
    public bool allowLineBreaks = true;
    public bool spareSetting;
    public bool dropUnknownGlyphs = true;
    public bool colorTagsEnabled = true;
    public bool maskInput;
    internal bool clipped;
    internal bool clipDirty;
    internal Rect3D clippingRect;
    internal Rect localClipRect;
    internal Vector3 cornerTL;
    internal Vector3 cornerBR;
    internal Vector3 unclippedTL;
    internal Vector3 unclippedBR;
    internal bool colorsDirty;
    internal bool isCopy;
    internal bool awakeRan;
    internal bool started;
    internal bool linesDirty = true;
    internal Vector2 cameraPixelSize;
    internal Vector2 texturePixelSize;
    internal float worldUnitsPerPixel;
    internal float unitScale;
    internal Vector2 worldSizePerUV;
    public bool startHidden;
    internal bool hidden;
    public bool keepAcrossLevels;
    public bool clipExempt;
    internal int quadCapacity;
    internal float textWidth;

    // ---- Engine callbacks and set-up

    public virtual void Awake()
    {
        if (awakeRan)
            return;
        awakeRan = true;
        isCopy = name.EndsWith(SpriteUIConstants.CloneSuffix, System.StringComparison.Ordinal);
        textMeshFilter = (MeshFilter)GetComponent(typeof(MeshFilter));
        textRenderer = (MeshRenderer)GetComponent(typeof(MeshRenderer));
        // Only let go: a copy's mesh is its source's, and Start destroys it
        // unless this text is such a copy.
        if (textMeshFilter != null)
        {
            previousMesh = textMeshFilter.sharedMesh;
            textMeshFilter.sharedMesh = null;
        }
        InitializeText();
    }

    public virtual void InitializeText()
    {
        placement = (ScreenPlacement)GetComponent(typeof(ScreenPlacement));
        if (!Application.isPlaying && placement != null)
            placement.SetCamera(renderCamera);
        if (fontAsset == null && UIManager.HasInstance)
            fontAsset = UIManager.Instance.fallbackFont;
        if (textRenderer != null)
        {
            if (textRenderer.sharedMaterial == null && UIManager.HasInstance)
                textRenderer.sharedMaterial = UIManager.Instance.fallbackFontMaterial;
            if (textRenderer.sharedMaterial != null)
                fontTexture = textRenderer.sharedMaterial.mainTexture;
        }
        if (fontTexture == null && Application.isPlaying)
            Debug.LogWarning(string.Format(SpriteUIConstants.TextNoTextureWarning, name));
        if (fontAsset != null)
        {
            bitmapFont = BitmapFontCache.GetFont(fontAsset);
            // A text that is no font descriptor reads as a font without
            // glyphs: it gives no font.
            if (bitmapFont != null && (bitmapFont.glyphs == null || bitmapFont.glyphs.Length == 0))
                bitmapFont = null;
            if (bitmapFont == null)
                Debug.LogWarning(string.Format(SpriteUIConstants.TextNoFontWarning, name, fontAsset.name));
        }
        else if (Application.isPlaying)
        {
            Debug.LogWarning(string.Format(SpriteUIConstants.TextNoFontAssetWarning, name));
        }
        if (textMesh == null)
            CreateMesh();
        if (keepAcrossLevels)
            SetPersistent(true);
        if (fontTexture != null)
            SetTexturePixelSize(fontTexture);
        tabExpansion = new string(' ', System.Math.Max(0, spacesPerTab));
    }

    public virtual void Start()
    {
        if (started)
            return;
        started = true;
        if (!isCopy && Application.isPlaying)
        {
            if (previousMesh != null)
                Destroy(previousMesh);
            previousMesh = null;
        }
        if (renderCamera == null)
        {
            if (UIManager.HasInstance && UIManager.Instance.uiCameraList != null &&
                UIManager.Instance.uiCameraList.Length > 0 && UIManager.Instance.uiCameraList[0] != null)
                renderCamera = UIManager.Instance.uiCameraList[0].camera;
            else
                renderCamera = Camera.main;
        }
        SetCamera(renderCamera);
        ParseAndWrapText(sourceText);
        colorsDirty = true;
        RebuildTextMesh();
    }

    public virtual void OnDisable()
    {
        // The tweens on the text stop where they are, without finishing.
        if (Application.isPlaying && KitAnimationPump.HasInstance)
        {
            KitAnimationPump.Instance.StopAnimationsOf(gameObject);
            KitAnimationPump.Instance.StopAnimationsOf(this);
        }
    }

    public virtual void OnDestroy()
    {
        DestroyMesh();
    }

    // Settings are checked only by editing tools, which this runtime has not.
    public virtual void CheckInspectorChanges()
    {
    }

    // ---- Camera, pixel matching and scale

    public virtual void SetCamera()
    {
        SetCamera(renderCamera);
    }

    public void ReapplyCamera()
    {
        SetCamera(renderCamera);
    }

    public virtual void SetCamera(Camera c)
    {
        if (c == null || !started)
            return;
        Transform view = c.transform;
        Plane plane = new Plane(view.forward, view.position);
        cameraPixelSize = new Vector2(c.pixelWidth, c.pixelHeight);
        if (!Application.isPlaying && cameraPixelSize.x == 0f)
            return;
        renderCamera = c;
        if (placement != null)
            placement.SetCamera(c);
        worldUnitsPerPixel = WorldUnitsPerPixelOf(c, plane.GetDistanceToPoint(transform.position));
        if (Application.isPlaying || !startHidden)
            RecomputeScale();
    }

    private static float WorldUnitsPerPixelOf(Camera c, float distance)
    {
        return Vector3.Distance(c.ScreenToWorldPoint(new Vector3(0f, 1f, distance)),
                                c.ScreenToWorldPoint(new Vector3(0f, 0f, distance)));
    }

    private void ComputeWorldUnitsPerPixel()
    {
        Transform view = renderCamera.transform;
        Plane plane = new Plane(view.forward, view.position);
        worldUnitsPerPixel = WorldUnitsPerPixelOf(renderCamera, plane.GetDistanceToPoint(transform.position));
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

    public void RecomputeScale()
    {
        if (bitmapFont == null)
            return;
        if (matchScreenPixels)
        {
            glyphHeight = bitmapFont.PixelSize * worldUnitsPerPixel;
            unitScale = worldUnitsPerPixel;
            worldSizePerUV = new Vector2(unitScale * texturePixelSize.x, unitScale * texturePixelSize.y);
        }
        UpdateLineStep();
        RebuildTextMesh();
    }

    public void SetTexturePixelSize(int w, int h)
    {
        if (bitmapFont == null)
            return;
        texturePixelSize = new Vector2(w, h);
        unitScale = bitmapFont.PixelSize == 0 ? 0f : glyphHeight / bitmapFont.PixelSize;
        worldSizePerUV = new Vector2(unitScale * w, unitScale * h);
    }

    public void SetTexturePixelSize(Texture t)
    {
        if (t == null)
            return;
        SetTexturePixelSize(t.width, t.height);
    }

    private void UpdateLineStep()
    {
        lineStep = lineSpacingFactor * bitmapFont.LineHeight * unitScale;
    }

    // ---- Text, colour and layout settings

    public string Text
    {
        get { return sourceText; }
        set
        {
            if (!awakeRan)
                Awake();
            // Stored first: a text set before its font arrives is laid out
            // when the font does.
            sourceText = value;
            if (bitmapFont == null)
                return;
            if (!started)
                Start();
            LayOutAsSet(value);
        }
    }

    // What setting a text does once there is a font: unknown glyphs dropped
    // when asked, laid out, built.
    private void LayOutAsSet(string t)
    {
        linesDirty = true;
        if (dropUnknownGlyphs && t != null)
            t = bitmapFont.StripUnsupported(t);
        ParseAndWrapText(t);
        RebuildTextMesh();
    }

    public string StrippedText
    {
        get { return strippedText; }
    }

    public string ShownText
    {
        get { return shownText; }
    }

    public void SetColor(Color c)
    {
        baseColor = c;
        colorsDirty = true;
        Text = sourceText;
    }

    public Color Color
    {
        get { return baseColor; }
        set { SetColor(value); }
    }

    public void RefreshText()
    {
        linesDirty = true;
        ParseAndWrapText(sourceText);
        RebuildTextMesh();
    }

    public AnchorPoint Anchor
    {
        get { return anchorPoint; }
        set { ChangeAnchor(value); }
    }

    public void ChangeAnchor(AnchorPoint a)
    {
        anchorPoint = a;
        RefreshText();
    }

    public LineAlignment Alignment
    {
        get { return lineAlignment; }
        set
        {
            lineAlignment = value;
            RefreshText();
        }
    }

    public float AdvanceScale
    {
        get { return advanceScale; }
        set
        {
            advanceScale = value;
            RefreshText();
        }
    }

    public void SetGlyphHeight(float h)
    {
        if (bitmapFont == null)
            return;
        matchScreenPixels = false;
        glyphHeight = h;
        SetTexturePixelSize(fontTexture);
        UpdateLineStep();
        RefreshText();
    }

    public void SetLineSpacingFactor(float f)
    {
        lineSpacingFactor = f;
        if (bitmapFont != null)
            UpdateLineStep();
        RefreshText();
    }

    public void AssignFont(TextAsset asset, Material m)
    {
        fontAsset = asset;
        AssignFont(BitmapFontCache.GetFont(asset), m);
    }

    public void AssignFont(BitmapFont font, Material m)
    {
        if (font == null)
            return;
        fontAsset = font.FontAsset;
        bitmapFont = font;
        if (textRenderer != null)
            textRenderer.sharedMaterial = m;
        fontTexture = m == null ? null : m.mainTexture;
        SetTexturePixelSize(fontTexture);
        UpdateLineStep();
        RecomputeScale();
        // The text set while there was no font is laid out as setting it would.
        LayOutAsSet(sourceText);
    }

    // ---- Clipping (nothing while the text is exempt)

    public Rect3D ClippingRect
    {
        get { return clippingRect; }
        set
        {
            if (clipExempt)
                return;
            clippingRect = value;
            clipped = true;
            clipDirty = true;
            RebuildTextMesh();
        }
    }

    public bool Clipped
    {
        get { return clipped; }
        set
        {
            if (clipExempt)
                return;
            if (value && !clipped)
            {
                clipped = true;
                clipDirty = true;
                RebuildTextMesh();
            }
            else if (!value && clipped)
            {
                Unclip();
            }
        }
    }

    public void Unclip()
    {
        if (clipExempt)
            return;
        clipped = false;
        clipDirty = true;
        RebuildTextMesh();
    }

    // ---- Visibility, ownership, lifetime

    public virtual void SetHidden(bool v)
    {
        hidden = v;
        if (textRenderer != null)
            textRenderer.enabled = !v;
    }

    public bool Hidden
    {
        get { return hidden; }
    }

    public void ApplyOwnerHidden()
    {
        SpriteControlBase control = ownerControl as SpriteControlBase;
        if (control != null)
            SetHidden(control.Hidden);
    }

    public object OwnerControl
    {
        get { return ownerControl; }
        set { ownerControl = value; }
    }

    public void SetPersistent(bool keep)
    {
        if (!keep)
            return;
        DontDestroyOnLoad(gameObject);
        if (textMesh != null)
            DontDestroyOnLoad(textMesh);
        keepAcrossLevels = true;
    }

    public bool KeepAcrossLevels
    {
        get { return keepAcrossLevels; }
    }

    public void DestroyMesh()
    {
        if (!Application.isPlaying)
            return;
        if (textMesh != null)
            Destroy(textMesh);
        textMesh = null;
    }

    public virtual void CopyFrom(SpriteText other)
    {
        depthOffset = other.depthOffset;
        glyphHeight = other.glyphHeight;
        lineSpacingFactor = other.lineSpacingFactor;
        lineStep = other.lineStep;
        anchorPoint = other.anchorPoint;
        lineAlignment = other.lineAlignment;
        spacesPerTab = other.spacesPerTab;
        allowLineBreaks = other.allowLineBreaks;
        wrapWidth = other.wrapWidth;
        dropUnknownGlyphs = other.dropUnknownGlyphs;
        colorTagsEnabled = other.colorTagsEnabled;
        maskInput = other.maskInput;
        maskGlyph = other.maskGlyph;
        clipExempt = other.clipExempt;
        fontTexture = other.fontTexture;
        SetTexturePixelSize(fontTexture);
        fontAsset = other.fontAsset;
        bitmapFont = BitmapFontCache.GetFont(fontAsset);
        if (bitmapFont != null)
            UpdateLineStep();
        baseColor = other.baseColor;
        sourceText = other.sourceText;
        linesDirty = true;
        ParseAndWrapText(sourceText);
        matchScreenPixels = other.matchScreenPixels;
        spareSetting = other.spareSetting;
        SetCamera(other.renderCamera);
        startHidden = other.startHidden;
        hidden = other.hidden;
        SetHidden(hidden);
    }

    // ---- Measuring

    public float MeasureWidth(string s)
    {
        if (bitmapFont == null)
            return 0f;
        return bitmapFont.MeasureWidth(s) * unitScale * advanceScale;
    }

    public float GetPixelWidth()
    {
        if (renderCamera == null)
            return 0f;
        ComputeWorldUnitsPerPixel();
        return textWidth / worldUnitsPerPixel;
    }

    public float MeasurePixelWidth(string s)
    {
        if (bitmapFont == null || renderCamera == null)
            return 0f;
        ComputeWorldUnitsPerPixel();
        return MeasureWidth(s) / worldUnitsPerPixel;
    }

    // ---- Texture pixels to UV units

    public Vector2 PixelsToUVSize(Vector2 pixels)
    {
        return TexturePixels.ToUVSize(texturePixelSize, pixels);
    }

    public Vector2 PixelsToUVSize(int x, int y)
    {
        return PixelsToUVSize(new Vector2(x, y));
    }

    public Vector2 PixelToUVPoint(Vector2 pixel)
    {
        return TexturePixels.ToUVPoint(texturePixelSize, pixel);
    }

    public Vector2 PixelToUVPoint(int x, int y)
    {
        return PixelToUVPoint(new Vector2(x, y));
    }
}
