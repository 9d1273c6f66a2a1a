using VeltoEngine;
using Object = VeltoEngine.Object;

// A sprite drawing itself: the quad's arrays written into the engine mesh of
// the mesh filter on the sprite's own object, one draw per sprite.
public class SpriteOwnMesh : ISpriteGeometry
{
    internal SpriteRoot sprite;
    internal MeshFilter meshFilter;
    internal MeshRenderer meshRenderer;
    internal Mesh mesh;
    internal Texture texture;
    internal Vector3[] vertices;
    internal Color[] colors;
    internal Vector2[] uvs;
    internal Vector2[] uvs2;
    internal int[] triangles;
    internal bool useSecondUVs;

    // The arrays are made once: pushes never allocate.
    public SpriteOwnMesh()
    {
        vertices = new Vector3[4];
        colors = new Color[4];
        uvs = new Vector2[4];
        uvs2 = new Vector2[4];
        triangles = new int[6];
    }

    // Binds the sprite and takes its object's filter and renderer, adding
    // them when missing; the filter's mesh, if any, is drawn into.
    public virtual SpriteRoot Sprite
    {
        get { return sprite; }
        set
        {
            sprite = value;
            if (value == null)
                return;
            if (!ReferenceEquals(value.geometry, this))
                value.Geometry = this;
            GameObject owner = value.gameObject;
            meshFilter = (MeshFilter)owner.GetComponent(typeof(MeshFilter));
            if (meshFilter == null)
                meshFilter = (MeshFilter)owner.AddComponent(typeof(MeshFilter));
            meshRenderer = (MeshRenderer)owner.GetComponent(typeof(MeshRenderer));
            if (meshRenderer == null)
                meshRenderer = (MeshRenderer)owner.AddComponent(typeof(MeshRenderer));
            mesh = meshFilter.sharedMesh;
            Material shared = meshRenderer.sharedMaterial;
            if (shared != null)
                texture = shared.mainTexture;
        }
    }

    public virtual Texture Texture
    {
        get { return texture; }
    }

    public virtual Material Material
    {
        get { return meshRenderer == null ? null : meshRenderer.sharedMaterial; }
        set
        {
            meshRenderer.sharedMaterial = value;
            Material shared = meshRenderer.sharedMaterial;
            texture = shared == null ? null : shared.mainTexture;
            if (sprite != null && texture != null)
                sprite.SetTexturePixelSize(texture);
        }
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

    public virtual Mesh Mesh
    {
        get
        {
            if (mesh == null)
                CreateEngineMesh();
            return mesh;
        }
        set { mesh = value; }
    }

    public void CreateEngineMesh()
    {
        mesh = new Mesh();
        meshFilter.sharedMesh = mesh;
        if (sprite != null && sprite.keepAcrossLevels)
            Object.DontDestroyOnLoad(mesh);
    }

    public void KeepMeshAcrossLevels()
    {
        if (mesh != null)
            Object.DontDestroyOnLoad(mesh);
    }

    // Fills the mesh (made here when the filter had none; a mesh it held is
    // cleared and refilled), then lets the sprite apply its region, inset,
    // size and colour.
    public virtual void Initialize()
    {
        if (mesh == null)
            CreateEngineMesh();
        mesh.Clear();
        mesh.vertices = vertices;
        mesh.uv = uvs;
        mesh.colors = colors;
        mesh.triangles = triangles;
        ApplyWinding((int)sprite.faceWinding);
        if (!sprite.uvRectInitialized)
        {
            sprite.ResetUVRectFromFrame();
            sprite.uvRectInitialized = true;
        }
        sprite.SetUVInsetPixels(sprite.uvInsetPixels);
        if (sprite.matchScreenPixels)
        {
            if (texture == null && meshRenderer.sharedMaterial != null)
                texture = meshRenderer.sharedMaterial.mainTexture;
            if (texture != null)
                sprite.SetTexturePixelSize(texture);
            sprite.SetCamera(sprite.renderCamera != null ? sprite.renderCamera : Camera.main);
        }
        else if (!sprite.startHidden)
        {
            sprite.SetSize(sprite.width, sprite.height);
        }
        mesh.RecalculateNormals();
        sprite.SetColor(sprite.tintColor);
    }

    // Without an engine mesh yet (a sprite sized before its set-up) only the
    // array keeps the vertices, as with the other pushes.
    public virtual void PushVertices()
    {
        if (mesh == null)
            return;
        mesh.vertices = vertices;
        mesh.RecalculateBounds();
    }

    public virtual void PushUVs()
    {
        if (mesh == null)
            return;
        mesh.uv = uvs;
        if (useSecondUVs)
            mesh.uv2 = uvs2;
    }

    public virtual void PushColors(Color c)
    {
        for (int i = 0; i < 4; ++i)
            colors[i] = c;
        if (mesh != null)
            mesh.colors = colors;
    }

    public virtual void SetHidden(bool hide)
    {
        if (meshRenderer != null)
            meshRenderer.enabled = !hide;
    }

    public virtual bool Hidden
    {
        get { return meshRenderer == null || !meshRenderer.enabled; }
    }

    // The same triangles for either facing: a mirrored sprite mirrors its
    // corners instead.
    public virtual void ApplyWinding(int winding)
    {
        triangles[0] = 0;
        triangles[1] = 3;
        triangles[2] = 1;
        triangles[3] = 3;
        triangles[4] = 2;
        triangles[5] = 1;
        if (mesh != null)
            mesh.triangles = triangles;
    }
}
