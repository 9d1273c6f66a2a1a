using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Renderers as scripts use them: the first material slot, the renderer's own
// material copy, the enabled flag, visibility and the world box.
public class RendererTests
{
    private static Renderer MakeRenderer(string name, params Material[] materials)
    {
        Renderer renderer = RenderingTestCalls.AddMeshRenderer(new GameObject(name));
        RenderingTestCalls.SetMaterials(renderer, materials);
        return renderer;
    }

    private static Material MakeMaterial(string name)
    {
        return RenderingTestCalls.NewMaterial(name, "Diffuse");
    }

    private static int ID(Object obj)
    {
        return RenderingTestCalls.InstanceID(obj);
    }

    // A unit cube around the origin.
    private static Mesh Cube()
    {
        Vector3[] corners = new Vector3[8];
        for (int i = 0; i < 8; i++)
            corners[i] = new Vector3((i & 1) - 0.5f, ((i >> 1) & 1) - 0.5f, ((i >> 2) & 1) - 0.5f);
        Mesh mesh = new Mesh();
        mesh.vertices = corners;
        mesh.triangles = new int[] { 0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5 };
        return mesh;
    }

    private static Renderer CubeRenderer(string name, Vector3 position, float scale)
    {
        GameObject gameObject = new GameObject(name);
        ((MeshFilter)gameObject.AddComponent(typeof(MeshFilter))).sharedMesh = Cube();
        Renderer renderer = RenderingTestCalls.AddMeshRenderer(gameObject);
        RenderingTestCalls.SetMaterials(renderer, new Material[] { RenderingTestCalls.BuiltinDiffuseMaterial() });
        gameObject.transform.position = position;
        gameObject.transform.localScale = new Vector3(scale, scale, scale);
        return renderer;
    }

    [Test]
    public void TheSharedMaterialReplacesOnlyTheFirstOfSeveralSlots()
    {
        Material a = MakeMaterial("a"), b = MakeMaterial("b"), c = MakeMaterial("c"), d = MakeMaterial("d");
        Renderer renderer = MakeRenderer("three", a, b, c);
        renderer.sharedMaterial = d;
        Check.Equal(3, RenderingTestCalls.MaterialCount(renderer), "slots kept");
        Check.Equal(ID(d), RenderingTestCalls.MaterialID(renderer, 0), "slot 0");
        Check.Equal(ID(b), RenderingTestCalls.MaterialID(renderer, 1), "slot 1");
        Check.Equal(ID(c), RenderingTestCalls.MaterialID(renderer, 2), "slot 2");
        Check.True(renderer.sharedMaterial == d, "read back");

        renderer.sharedMaterial = null;
        Check.Equal(3, RenderingTestCalls.MaterialCount(renderer), "slots kept after null");
        Check.Equal(0, RenderingTestCalls.MaterialID(renderer, 0), "slot 0 emptied");
        Check.True(renderer.sharedMaterial == null, "no shared material");
        Object.DestroyImmediate(renderer.gameObject);
    }

    [Test]
    public void ASlotlessRendererGetsOneSlotFromEitherSetterWithoutACopy()
    {
        Material a = MakeMaterial("a"), b = MakeMaterial("b");
        Renderer renderer = MakeRenderer("slotless");
        Check.Equal(0, RenderingTestCalls.MaterialCount(renderer), "no slots");
        Check.True(renderer.sharedMaterial == null, "nothing shared");
        renderer.sharedMaterial = a;
        Check.Equal(1, RenderingTestCalls.MaterialCount(renderer), "one slot");
        Check.Equal(ID(a), RenderingTestCalls.MaterialID(renderer, 0), "slot 0");

        RenderingTestCalls.SetMaterials(renderer, new Material[0]);
        renderer.material = b;
        Check.Equal(1, RenderingTestCalls.MaterialCount(renderer), "one slot from material");
        Check.True(renderer.sharedMaterial == b, "the material itself, not a copy");
        Object.DestroyImmediate(renderer.gameObject);
    }

    [Test]
    public void MaterialIsOneCopyNamedAsAnInstance()
    {
        Material source = MakeMaterial("Source");
        Renderer renderer = MakeRenderer("copying", source, MakeMaterial("second"));
        Material first = renderer.material;
        Material second = renderer.material;
        Check.True(object.ReferenceEquals(first, second), "the same copy twice");
        Check.True(first != source, "a copy");
        Check.Equal("Source (Instance)", first.name, "name");
        Check.True(renderer.sharedMaterial == first, "slot 0 holds the copy");
        Check.Equal(2, RenderingTestCalls.MaterialCount(renderer), "slots kept");
        Object.DestroyImmediate(renderer.gameObject);
    }

    [Test]
    public void MaterialOfARendererWithoutMaterialsCopiesTheBuiltinDiffuse()
    {
        Renderer renderer = MakeRenderer("bare");
        Material copy = renderer.material;
        Check.Equal("Default-Diffuse.mat (Instance)", copy.name, "name");
        Check.True(copy != RenderingTestCalls.BuiltinDiffuseMaterial(), "not the built-in itself");
        Check.Equal(1, RenderingTestCalls.MaterialCount(renderer), "one slot");
        Check.True(renderer.sharedMaterial == copy, "slot 0 holds the copy");
        Object.DestroyImmediate(renderer.gameObject);
    }

    [Test]
    public IEnumerator IsVisibleFollowsTheCamerasAndTheEnabledFlag()
    {
        Camera camera = (Camera)new GameObject("looking").AddComponent(typeof(Camera));
        Renderer seen = CubeRenderer("seen", new Vector3(0f, 0f, 5f), 1f);
        Renderer behind = CubeRenderer("behind", new Vector3(0f, 0f, -5f), 1f);
        Check.True(seen.enabled, "enabled at first");
        yield return 1;
        Check.True(seen.isVisible, "seen last frame");
        Check.False(behind.isVisible, "behind the camera");
        seen.enabled = false;
        Check.False(seen.enabled, "disabled");
        Check.False(seen.isVisible, "not visible once disabled");
        Object.DestroyImmediate(camera.gameObject);
        Object.DestroyImmediate(seen.gameObject);
        Object.DestroyImmediate(behind.gameObject);
    }

    [Test]
    public void BoundsAreTheWorldBoxOfTheMesh()
    {
        Renderer renderer = CubeRenderer("boxed", new Vector3(1f, 0f, 0f), 2f);
        Bounds bounds = renderer.bounds;
        Check.Near(1.0, bounds.center.x, 1e-5, "centre x");
        Check.Near(0.0, bounds.center.y, 1e-5, "centre y");
        Check.Near(0.0, bounds.center.z, 1e-5, "centre z");
        Check.Near(1.0, bounds.extents.x, 1e-5, "extent x");
        Check.Near(1.0, bounds.extents.y, 1e-5, "extent y");
        Check.Near(1.0, bounds.extents.z, 1e-5, "extent z");
        Object.DestroyImmediate(renderer.gameObject);
    }

    [Test]
    public void ADestroyedRendererRaisesNullReference()
    {
        Renderer renderer = MakeRenderer("doomed", MakeMaterial("kept"));
        Object.DestroyImmediate(renderer.gameObject);
        Check.Throws<NullReferenceException>("", () => { bool e = renderer.enabled; });
        Check.Throws<NullReferenceException>("", () => renderer.enabled = true);
        Check.Throws<NullReferenceException>("", () => { bool v = renderer.isVisible; });
        Check.Throws<NullReferenceException>("", () => { Bounds b = renderer.bounds; });
        Check.Throws<NullReferenceException>("", () => { Material m = renderer.sharedMaterial; });
        Check.Throws<NullReferenceException>("", () => renderer.sharedMaterial = null);
        Check.Throws<NullReferenceException>("", () => { Material m = renderer.material; });
        Check.Throws<NullReferenceException>("", () => renderer.material = null);
    }
}
