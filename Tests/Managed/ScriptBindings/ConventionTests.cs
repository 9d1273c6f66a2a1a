using System;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// How every body receives, resolves, converts and raises.
public class ConventionTests
{
    private const int kGameObjectClass = 1;

    [Test]
    public void ADestroyedSelfOrSourceRaisesAnEmptyNullReference()
    {
        GameObject dead = Reach.NewGameObject("Dead");
        Reach.DestroyNow(dead);
        Check.Throws<NullReferenceException>("", () => { string name = dead.name; });
        Check.Throws<NullReferenceException>("", () => dead.name = "again");
        Check.Throws<NullReferenceException>("", () => { int layer = dead.layer; });
        Check.Throws<NullReferenceException>("", () => Reach.Instantiate(dead, new Vector3(), new Quaternion()));
        Check.Throws<NullReferenceException>("", () => Reach.Clone(dead));
    }

    [Test]
    public void AnUnlinkedReferenceResolvesOnlyToAnObjectOfItsClass()
    {
        GameObject go = Reach.NewGameObject("Owner");
        go.layer = 7;
        Transform transform = (Transform)go.GetComponent(typeof(Transform));

        // A GameObject reference naming the Transform: the typed resolver refuses it.
        GameObject unrelated = (GameObject)TestCalls.MakeWrapper(kGameObjectClass, transform.GetInstanceID());
        Check.Throws<NullReferenceException>("", () => { int layer = unrelated.layer; });
        // The untyped one (Object's calls) takes any class.
        Check.Equal("Owner", unrelated.name, "the untyped resolution");

        // The same unlinked shape naming a game object resolves by identifier.
        GameObject unlinked = (GameObject)TestCalls.MakeWrapper(kGameObjectClass, go.GetInstanceID());
        Check.Equal(7, unlinked.layer, "the layer through an unlinked reference");
    }

    [Test]
    public void ANameThatIsNotUtf8ReadsAsEmpty()
    {
        GameObject go = Reach.NewGameObject("Named");
        BindingTestCalls.SetNameBytes(go, new byte[] { 0x41, 0xFF, 0xFE, 0x42 });
        Check.Equal("", go.name);
        BindingTestCalls.SetNameBytes(go, new byte[] { 0x41, 0xC3, 0xA9 });
        Check.Equal("A\u00E9", go.name, "valid UTF-8");
    }

    private static Vector3 V(float x, float y, float z)
    {
        Vector3 v;
        v.x = x;
        v.y = y;
        v.z = z;
        return v;
    }

    private static void CheckVector(Vector3 expected, Vector3 actual, string what)
    {
        Check.BitsEqual(expected.x, actual.x, what + ".x");
        Check.BitsEqual(expected.y, actual.y, what + ".y");
        Check.BitsEqual(expected.z, actual.z, what + ".z");
    }

    private static Vector3 RayField(Ray ray, string name)
    {
        return (Vector3)typeof(Ray).GetField(name, BindingFlags.NonPublic | BindingFlags.Instance).GetValue(ray);
    }

    [Test]
    public void ValueTypesGoInByReferenceAndComeBackByValue()
    {
        GameObject self = Reach.NewGameObject("Self");
        float id = self.GetInstanceID();
        Vector3 v = V(1.5f, -2.25f, 3f);

        Ray ray = BindingProbe.INTERNAL_CALL_RayOf(self, ref v);
        CheckVector(v, RayField(ray, "m_Origin"), "ray origin");
        CheckVector(V(id, -0.75f, -3f), RayField(ray, "m_Direction"), "ray direction");

        CheckVector(V(3f, -2.25f, 1.5f + id), BindingProbe.INTERNAL_CALL_Vector3Of(self, ref v), "vector");

        Quaternion q = BindingProbe.INTERNAL_CALL_QuaternionOf(self, ref v);
        Check.BitsEqual(1.5f, q.x, "q.x");
        Check.BitsEqual(-2.25f, q.y, "q.y");
        Check.BitsEqual(3f, q.z, "q.z");
        Check.BitsEqual(id, q.w, "q.w");

        Matrix4x4 m = BindingProbe.INTERNAL_CALL_MatrixOf(self, ref v);
        string[] fields = { "m00", "m10", "m20", "m30", "m01", "m11", "m21", "m31",
                            "m02", "m12", "m22", "m32", "m03", "m13", "m23", "m33" };
        for (int i = 0; i < fields.Length; i++)
        {
            float expected = i < 13 ? 1.5f + i : i == 13 ? -2.25f : i == 14 ? 3f : id;
            Check.BitsEqual(expected, (float)typeof(Matrix4x4).GetField(fields[i]).GetValue(m), fields[i]);
        }
        CheckVector(V(1.5f, -2.25f, 3f), v, "v after the calls");
    }

    [Test]
    public void ARowWithoutABodyRaisesNotImplemented()
    {
        Check.Throws<NotImplementedException>("VeltoEngine.BindingProbe::Unbuilt has no native implementation yet",
                                              () => BindingProbe.Unbuilt("text"));
    }
}
