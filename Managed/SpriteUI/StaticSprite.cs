using VeltoEngine;

// A sprite showing one fixed region of its texture, given in texture pixels:
// no animation, no states.
public class StaticSprite : SpriteRoot
{
    // Texture pixel (column, row from the top) at the region's lower-left.
    public Vector2 regionLowerLeft;
    public Vector2 regionSize;
    // No render camera was set when the geometry was set up: Start takes the
    // UI manager's camera.
    internal bool useManagerCamera;

    public static StaticSprite Create(string name, Vector3 position)
    {
        return ControlRules.Place<StaticSprite>(name, position, Quaternion.identity);
    }

    public static StaticSprite Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<StaticSprite>(name, position, rotation);
    }

    public override void Awake()
    {
        base.Awake();
        InitGeometry();
    }

    public override void InitGeometry()
    {
        useManagerCamera = renderCamera == null;
        base.InitGeometry();
    }

    public override void Start()
    {
        base.Start();
        if (!useManagerCamera || !UIManager.HasInstance)
            return;
        UICameraInfo[] cameras = UIManager.Instance.uiCameraList;
        if (cameras != null && cameras.Length > 0)
            SetCamera(cameras[0].camera);
    }

    public override void SetState(int index)
    {
    }

    public override int GetStateIndex(string stateName)
    {
        return -1;
    }

    public override Vector2 GetDefaultPixelSize()
    {
        return regionSize;
    }

    // The region is the sprite's only frame.
    public override void ResetUVRectFromFrame()
    {
        Vector2 p = PixelToUVPoint(regionLowerLeft);
        Vector2 s = PixelsToUVSize(regionSize);
        shownUVRect = new Rect(p.x, p.y, s.x, s.y);
        frameInfo.uvRect = shownUVRect;
    }

    public void SetRegionLowerLeft(Vector2 pixel)
    {
        regionLowerLeft = pixel;
        ResetUVRectFromFrame();
        SetUVInsetPixels(uvInsetPixels);
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    public void SetRegionLowerLeft(int x, int y)
    {
        SetRegionLowerLeft(new Vector2(x, y));
    }

    // Keeps the region's corner where it is; the inset is not applied again.
    public void SetRegionSize(Vector2 size)
    {
        regionSize = size;
        Vector2 s = PixelsToUVSize(size);
        shownUVRect.width = s.x;
        shownUVRect.height = s.y;
        frameInfo.uvRect = shownUVRect;
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
    }

    public void SetRegionSize(int w, int h)
    {
        SetRegionSize(new Vector2(w, h));
    }

    public void Setup(float w, float h, Vector2 lowerLeft, Vector2 size)
    {
        Setup(w, h, lowerLeft, size, geometry == null ? null : geometry.Material);
    }

    // New size, region and material; the geometry takes the new region at
    // the set-up that follows.
    public void Setup(float w, float h, Vector2 lowerLeft, Vector2 size, Material material)
    {
        width = w;
        height = h;
        regionLowerLeft = lowerLeft;
        regionSize = size;
        uvRectInitialized = false;
        if (!managed)
        {
            SpriteOwnMesh own = geometry as SpriteOwnMesh;
            if (own != null)
                own.Material = material;
        }
        InitGeometry();
    }

    public override void CopyFrom(SpriteRoot other)
    {
        base.CopyFrom(other);
        StaticSprite source = other as StaticSprite;
        if (source == null)
            return;
        regionLowerLeft = source.regionLowerLeft;
        regionSize = source.regionSize;
        ResetUVRectFromFrame();
        SetUVInsetPixels(source.uvInsetPixels);
        if (resizeWithFrame || matchScreenPixels)
            FitSizeToFrame();
        else
            SetSize(source.width, source.height);
    }
}
