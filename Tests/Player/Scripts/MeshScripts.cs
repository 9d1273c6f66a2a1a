using VeltoEngine;

// The scripts of the script-mesh scene (velto-data player-folder --scene
// script-mesh --script ScriptQuad,ScriptCombinedQuads VeltoPlayerMeshScripts.dll):
// each makes its mesh in Start through the mesh API and hands it to its game
// object's mesh filter, so what the frame shows was built by a script.
public static class ScriptQuads
{
    // A unit quad in the xy plane, centred on the origin.
    public static Mesh Quad()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new[] { new Vector3(-0.5f, -0.5f, 0), new Vector3(0.5f, -0.5f, 0), new Vector3(0.5f, 0.5f, 0),
                                new Vector3(-0.5f, 0.5f, 0) };
        mesh.uv = new[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1), new Vector2(0, 1) };
        mesh.triangles = new[] { 0, 2, 1, 0, 3, 2 };
        return mesh;
    }

    public static void Show(Component self, Mesh mesh)
    {
        ((MeshFilter)self.GetComponent(typeof(MeshFilter))).sharedMesh = mesh;
    }
}

public class ScriptQuad : MonoBehaviour
{
    void Start()
    {
        ScriptQuads.Show(this, ScriptQuads.Quad());
    }
}

// Two quads 1.6 apart, combined into one mesh of the game object's own.
public class ScriptCombinedQuads : MonoBehaviour
{
    void Start()
    {
        Mesh quad = ScriptQuads.Quad();
        MeshCombineItem[] items = new MeshCombineItem[2];
        for (int i = 0; i < 2; ++i)
        {
            items[i].mesh = quad;
            items[i].transform = Matrix4x4.TRS(new Vector3(i == 0 ? -0.8f : 0.8f, 0, 0), Quaternion.identity, Vector3.one);
        }
        Mesh combined = new Mesh();
        combined.CombineMeshes(items);
        ScriptQuads.Show(this, combined);
    }
}
