using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Meshes, mesh filters, particle emitters and text meshes as scripts use them.
public class MeshTests
{
    private static readonly Vector3[] kQuad = { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0),
                                                new Vector3(1, 1, 0) };
    private static readonly int[] kQuadTriangles = { 0, 1, 2, 2, 1, 3 };

    private static Mesh Quad()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = kQuad;
        mesh.triangles = kQuadTriangles;
        return mesh;
    }

    private static Mesh DeadMesh()
    {
        Mesh mesh = Quad();
        Object.DestroyImmediate(mesh);
        return mesh;
    }

    [Test]
    public void ANewMeshIsAliveEmptyAndTheTwinOfItsNativeMesh()
    {
        Mesh mesh = new Mesh();
        Check.True(mesh != null, "alive");
        Check.Equal(0, mesh.vertexCount, "vertexCount");
        Check.True(MeshTestCalls.IsTwinOfItsNative(mesh), "twin");
    }

    [Test]
    public void EmptyChannelsReadAsEmptyArrays()
    {
        Mesh mesh = Quad();
        Check.Equal(4, mesh.vertices.Length, "vertices");
        Check.Equal(0, mesh.normals.Length, "normals");
        Check.Equal(0, mesh.tangents.Length, "tangents");
        Check.Equal(0, mesh.uv.Length, "uv");
        Check.Equal(0, mesh.colors.Length, "colors");
        Check.Equal(0, mesh.boneWeights.Length, "boneWeights");
    }

    [Test]
    public void ColoursReadBackAsTheStoredBytesOver255()
    {
        Mesh mesh = Quad();
        Color half = new Color(0.5f, 0.5f, 0.5f, 0.5f);
        mesh.colors = new Color[] { half, half, half, half };
        Color read = mesh.colors[2];
        Check.BitsEqual(128f / 255f, read.r, "r");
        Check.BitsEqual(128f / 255f, read.a, "a");
    }

    [Test]
    public void NullClearsAChannelButNullVerticesRaiseAndKeepTheMesh()
    {
        Mesh mesh = Quad();
        mesh.normals = new Vector3[4];
        Check.Equal(4, mesh.normals.Length, "normals set");
        mesh.normals = null;
        Check.Equal(0, mesh.normals.Length, "normals cleared");
        Check.Throws<NullReferenceException>("", () => mesh.vertices = null);
        Check.Throws<NullReferenceException>("", () => mesh.tangents = null);
        Check.Equal(4, mesh.vertexCount, "vertices kept");
        Check.Equal(6, mesh.triangles.Length, "triangles kept");
    }

    [Test]
    public void ChannelsOfTheWrongLengthAreRefusedWithTheirNames()
    {
        Mesh mesh = Quad();
        ExpectLog.Entry(LogSeverity.Error,
                        "Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
        mesh.normals = new Vector3[3];
        ExpectLog.Entry(LogSeverity.Error,
                        "Mesh.uv1 is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
        mesh.uv2 = new Vector2[5];
        Check.Equal(0, mesh.normals.Length, "normals");
        Check.Equal(0, mesh.uv2.Length, "uv2");
        ExpectLog.Entry(LogSeverity.Error, "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.");
        mesh.vertices = new Vector3[65001];
        Check.Equal(4, mesh.vertexCount, "vertices kept");
    }

    [Test]
    public void TrianglesReplaceEverySubmeshWithOne()
    {
        Mesh mesh = Quad();
        mesh.subMeshCount = 3;
        Check.Equal(3, mesh.subMeshCount, "three");
        mesh.triangles = kQuadTriangles;
        Check.Equal(1, mesh.subMeshCount, "one");
        Check.Equal(6, mesh.GetTriangles(0).Length, "indices");
    }

    [Test]
    public void ANegativeSubmeshCountIsRefused()
    {
        Mesh mesh = Quad();
        ExpectLog.Entry(LogSeverity.Error, "Mesh.subMeshCount can't be negative.");
        mesh.subMeshCount = -1;
        Check.Equal(1, mesh.subMeshCount, "unchanged");
        Check.Equal(6, mesh.triangles.Length, "indices kept");
    }

    [Test]
    public void ListsNeedWholeTrianglesWhileStripsDoNot()
    {
        Mesh mesh = Quad();
        ExpectLog.Entry(LogSeverity.Error,
                        "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        mesh.SetTriangles(new int[] { 0, 1, 2, 3 }, 0);
        Check.Equal(6, mesh.GetTriangles(0).Length, "old list kept");
        mesh.SetTriangleStrip(new int[] { 0, 1, 2, 3 }, 0);
        Check.Equal(4, mesh.GetTriangleStrip(0).Length, "strip");
        // Expanded: two triangles.
        Check.Equal(6, mesh.GetTriangles(0).Length, "strip expanded");
        mesh.SetTriangles(kQuadTriangles, 0);
        Check.Equal(0, mesh.GetTriangleStrip(0).Length, "a list has no strip");
    }

    [Test]
    public void ASubmeshOutOfRangeReadsEmpty()
    {
        Mesh mesh = Quad();
        ExpectLog.Entry(LogSeverity.Error, "Failed getting triangles. Submesh index is out of bounds.");
        Check.Equal(0, mesh.GetTriangles(5).Length, "empty");
    }

    [Test]
    public void OnlyTheRebuildingSettersRebuildTheCollisionTriangles()
    {
        Mesh mesh = Quad();
        Check.Equal(6, MeshTestCalls.CollisionTriangleIndexCount(mesh), "set_triangles");
        mesh.SetTrianglesDontRebuildCollisionTriangles(new int[] { 0, 1, 2 }, false, 0);
        Check.Equal(6, MeshTestCalls.CollisionTriangleIndexCount(mesh), "list, no rebuild");
        mesh.SetTrianglesDontRebuildCollisionTriangles(new int[] { 0, 1, 2, 3 }, true, 0);
        Check.Equal(6, MeshTestCalls.CollisionTriangleIndexCount(mesh), "strip, no rebuild");
        mesh.SetTriangles(new int[] { 0, 1, 2 }, 0);
        Check.Equal(3, MeshTestCalls.CollisionTriangleIndexCount(mesh), "SetTriangles");
        mesh.SetTriangleStrip(new int[] { 0, 1, 2, 3 }, 0);
        Check.Equal(6, MeshTestCalls.CollisionTriangleIndexCount(mesh), "SetTriangleStrip");
    }

    [Test]
    public void Uv1IsUv2BoundsRoundTripAndRecalculate()
    {
        Mesh mesh = Quad();
        Vector2[] uv = { new Vector2(0, 0), new Vector2(1, 0), new Vector2(0, 1), new Vector2(1, 1) };
        mesh.uv1 = uv;
        Check.Equal(1f, mesh.uv2[3].x, "uv1 written, uv2 read");
        Check.Equal(1f, mesh.uv1[3].y, "uv1 read");
        mesh.bounds = new Bounds(new Vector3(5, 6, 7), new Vector3(2, 4, 6));
        Check.Equal(6f, mesh.bounds.center.y, "center");
        Check.Equal(3f, mesh.bounds.extents.z, "extents");
        mesh.RecalculateBounds();
        Check.Equal(0.5f, mesh.bounds.center.x, "recomputed center");
        Check.Equal(0f, mesh.bounds.extents.z, "recomputed extents");
    }

    [Test]
    public void BoneWeightsAndBindPosesRoundTripRaw()
    {
        Mesh mesh = Quad();
        BoneWeight[] weights = new BoneWeight[4];
        weights[1].weight0 = 0.25f;
        weights[1].boneIndex0 = 7;
        mesh.boneWeights = weights;
        Check.Equal(0.25f, mesh.boneWeights[1].weight0, "weight0");
        Check.Equal(7, mesh.boneWeights[1].boneIndex0, "boneIndex0");
        Matrix4x4 pose = Matrix4x4.identity;
        pose.m03 = 9f;
        mesh.bindposes = new Matrix4x4[] { pose, pose, pose };
        Check.Equal(3, mesh.bindposes.Length, "one per pose");
        Check.Equal(9f, mesh.bindposes[2].m03, "m03");
    }

    [Test]
    public void CombiningAppliesTheMatricesIntoOneSubmesh()
    {
        Matrix4x4 apart = Matrix4x4.TRS(new Vector3(10, 0, 0), Quaternion.identity, Vector3.one);
        MeshCombineItem[] items = new MeshCombineItem[3];
        items[0].mesh = Quad();
        items[0].transform = Matrix4x4.identity;
        items[1].mesh = DeadMesh();
        items[1].transform = Matrix4x4.identity;
        items[2].mesh = Quad();
        items[2].transform = apart;
        // The items live in managed memory across a collection.
        GC.Collect(0);
        Mesh combined = new Mesh();
        combined.CombineMeshes(items);
        Check.Equal(8, combined.vertexCount, "the destroyed mesh skipped");
        Check.Equal(1, combined.subMeshCount, "merged");
        Check.Equal(11f, combined.vertices[7].x, "moved by its matrix");
        ExpectLog.Entry(LogSeverity.Error, "Output mesh can't be the same as one of the input meshes!");
        items[0].mesh.CombineMeshes(items);
        Check.Equal(4, items[0].mesh.vertexCount, "output kept");
    }

    [Test]
    public void ADestroyedMeshRaises()
    {
        Mesh mesh = DeadMesh();
        Check.Throws<NullReferenceException>("", () => { Vector3[] v = mesh.vertices; });
    }

    [Test]
    public void ALargeVertexArraySurvivesACollection()
    {
        Vector3[] source = new Vector3[1500];
        for (int i = 0; i < source.Length; ++i)
            source[i] = new Vector3(i, -i, 2 * i);
        Mesh mesh = new Mesh();
        mesh.vertices = source;
        Vector3[] read = mesh.vertices;
        GC.Collect(0);
        Check.Equal(1500, read.Length, "length");
        Check.Equal(1499f, read[1499].x, "x");
        Check.Equal(-750f, read[750].y, "y");
    }

    [Test]
    public void AFilterStoresItsMeshByIdentifier()
    {
        GameObject gameObject = new GameObject("filter");
        MeshFilter filter = (MeshFilter)gameObject.AddComponent(typeof(MeshFilter));
        Mesh mesh = Quad();
        filter.sharedMesh = mesh;
        Check.True(filter.sharedMesh == mesh, "the mesh");
        filter.sharedMesh = null;
        Check.True(filter.sharedMesh == null, "null");
        Check.Equal(0, MeshTestCalls.SharedMeshID(filter), "empty reference");
        Mesh dead = DeadMesh();
        filter.sharedMesh = dead;
        Check.Equal(MeshTestCalls.InstanceID(dead), MeshTestCalls.SharedMeshID(filter), "the destroyed mesh's ID");
        Check.True(filter.sharedMesh == null, "reads back null");
    }
}

public class SkinnedMeshRendererTests
{
    [Test]
    public void TheSharedMeshIsSetAndClearedByScripts()
    {
        GameObject gameObject = new GameObject("skinned");
        SkinnedMeshRenderer renderer = (SkinnedMeshRenderer)gameObject.AddComponent(typeof(SkinnedMeshRenderer));
        Check.True(renderer.sharedMesh == null, "none at first");
        Mesh mesh = new Mesh();
        renderer.sharedMesh = mesh;
        Check.True(renderer.sharedMesh == mesh, "the mesh");
        renderer.sharedMesh = null;
        Check.True(renderer.sharedMesh == null, "null clears");
    }

    [Test]
    public void BonesAreStoredInArrayOrderWithZeroForNullElements()
    {
        GameObject gameObject = new GameObject("skinned");
        SkinnedMeshRenderer renderer = (SkinnedMeshRenderer)gameObject.AddComponent(typeof(SkinnedMeshRenderer));
        Transform first = new GameObject("first").transform;
        Transform third = new GameObject("third").transform;
        renderer.bones = new Transform[] { first, null, third };
        Check.Equal(3, MeshTestCalls.BoneCount(renderer), "count");
        Check.Equal(MeshTestCalls.InstanceID(first), MeshTestCalls.BoneID(renderer, 0), "first");
        Check.Equal(0, MeshTestCalls.BoneID(renderer, 1), "null element");
        Check.Equal(MeshTestCalls.InstanceID(third), MeshTestCalls.BoneID(renderer, 2), "third");
        renderer.bones = null;
        Check.Equal(0, MeshTestCalls.BoneCount(renderer), "a null array empties the list");
    }

    [Test]
    public void ADestroyedRendererRaises()
    {
        GameObject gameObject = new GameObject("skinned");
        SkinnedMeshRenderer renderer = (SkinnedMeshRenderer)gameObject.AddComponent(typeof(SkinnedMeshRenderer));
        Object.DestroyImmediate(renderer);
        Check.Throws<NullReferenceException>("", () => renderer.bones = new Transform[0]);
        Check.Throws<NullReferenceException>("", () => { Mesh m = renderer.sharedMesh; });
    }
}

public class ParticleEmitterTests
{
    private static ParticleEmitter MakeEmitter()
    {
        GameObject gameObject = new GameObject("emitter");
        ParticleEmitter emitter = MeshTestCalls.AddEllipsoidEmitter(gameObject);
        Check.True(emitter != null, "emitter");
        emitter.emit = false;
        return emitter;
    }

    [Test]
    public void RatesStoreNegativesAsZeroAndAreNotOrdered()
    {
        ParticleEmitter emitter = MakeEmitter();
        emitter.minEmission = -3;
        Check.Equal(0f, emitter.minEmission, "-3");
        emitter.maxEmission = 2;
        emitter.minEmission = 7;
        Check.Equal(7f, emitter.minEmission, "above the maximum");
        emitter.maxEmission = -1;
        Check.Equal(0f, emitter.maxEmission, "max -1");
    }

    [Test]
    public void EmitAddsARandomCountBetweenTheRates()
    {
        int[][] cases = { new[] { 2, 2, 2 }, new[] { 0, 0, 0 } };
        foreach (int[] c in cases)
        {
            ParticleEmitter emitter = MakeEmitter();
            emitter.minEmission = c[0];
            emitter.maxEmission = c[1];
            for (int i = 0; i < 10; ++i)
                emitter.Emit();
            Check.Equal(10 * c[2], MeshTestCalls.ParticleCount(emitter), "rates " + c[0] + ".." + c[1]);
        }
        ParticleEmitter below = MakeEmitter();
        below.minEmission = 0;
        below.maxEmission = 0.9f;
        for (int i = 0; i < 20; ++i)
            below.Emit();
        Check.Equal(0, MeshTestCalls.ParticleCount(below), "0..0.9 truncates to none");
    }

    [Test]
    public void Emit2AddsTheCountAndNothingBelowOne()
    {
        ParticleEmitter emitter = MakeEmitter();
        emitter.Emit2(5);
        Check.Equal(5, MeshTestCalls.ParticleCount(emitter), "5");
        emitter.Emit2(-3);
        Check.Equal(5, MeshTestCalls.ParticleCount(emitter), "a negative count keeps the particles");
        emitter.Emit2(0);
        Check.Equal(5, MeshTestCalls.ParticleCount(emitter), "0");
    }

    [Test]
    public void LocalVelocityReachesTheEmitter()
    {
        ParticleEmitter emitter = MakeEmitter();
        emitter.localVelocity = new Vector3(1, 2, 3);
        Vector3 stored;
        MeshTestCalls.LocalVelocity(emitter, out stored);
        Check.Equal(2f, stored.y, "y");
        Check.Equal(3f, stored.z, "z");
    }

    [Test]
    public void SwitchingEmissionOnReanchorsTheEmitter()
    {
        ParticleEmitter emitter = MakeEmitter();
        MeshTestCalls.SetWorldSpace(emitter, true);
        emitter.transform.position = new Vector3(4, 0, 0);
        emitter.emit = true;
        Vector3 anchored;
        MeshTestCalls.EmitterPosition(emitter, out anchored);
        Check.Equal(4f, anchored.x, "re-anchored on switching on");
        Check.True(MeshTestCalls.IsEmitting(emitter), "emitting");
        emitter.transform.position = new Vector3(9, 0, 0);
        emitter.emit = true;
        MeshTestCalls.EmitterPosition(emitter, out anchored);
        Check.Equal(4f, anchored.x, "unchanged when already on");
    }
}

public class TextMeshTests
{
    [Test]
    public void TextRoundTripsAsUnicode()
    {
        GameObject gameObject = new GameObject("text");
        TextMesh text = (TextMesh)gameObject.AddComponent(typeof(TextMesh));
        string[] texts = { "héllo €", "smile \U0001F600", "" };
        foreach (string t in texts)
        {
            text.text = t;
            Check.Equal(t, text.text, "text");
        }
    }

    // A rebuild makes the whole mesh again: setting the text it already
    // shows must not.
    [Test]
    public void TheSameTextSetTwiceRebuildsOnce()
    {
        GameObject gameObject = new GameObject("text");
        TextMesh text = (TextMesh)gameObject.AddComponent(typeof(TextMesh));
        int start = MeshTestCalls.TextMeshRebuildCount(text);
        text.text = "ab";
        Check.Equal(start + 1, MeshTestCalls.TextMeshRebuildCount(text), "a new text");
        int vertices = MeshTestCalls.TextMeshVertexCount(text);
        text.text = "ab";
        Check.Equal(start + 1, MeshTestCalls.TextMeshRebuildCount(text), "the same text again");
        Check.Equal(vertices, MeshTestCalls.TextMeshVertexCount(text), "the mesh as it was");
        text.text = "abc";
        Check.Equal(start + 2, MeshTestCalls.TextMeshRebuildCount(text), "another text");
        Check.True(MeshTestCalls.TextMeshVertexCount(text) > vertices, "the longer text's mesh");
    }
}
