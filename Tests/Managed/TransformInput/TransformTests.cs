using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A root, its child and grandchild, each moved, turned and scaled.
class Hierarchy
{
    public readonly Transform root;
    public readonly Transform child;
    public readonly Transform grandchild;

    public Hierarchy(string prefix)
    {
        root = new GameObject(prefix + "root").transform;
        child = new GameObject(prefix + "child").transform;
        grandchild = new GameObject(prefix + "grandchild").transform;
        child.parent = root;
        grandchild.parent = child;
        root.localPosition = new Vector3(1f, 2f, -1f);
        root.localRotation = Quaternion.Euler(10f, 20f, 30f);
        root.localScale = new Vector3(2f, 2f, 2f);
        child.localPosition = new Vector3(0.5f, -1f, 0.25f);
        child.localRotation = Quaternion.Euler(0f, 45f, -15f);
        child.localScale = new Vector3(1f, 0.5f, 1.5f);
        grandchild.localPosition = new Vector3(0f, 1f, 0f);
        grandchild.localRotation = Quaternion.Euler(5f, -30f, 60f);
    }
}

public class TransformValues
{
    private const float kRoundTrip = 1e-5f;

    [Test]
    public void WorldAndLocalValuesAgreeWithTheirRoundTripsOnThreeLevels()
    {
        Hierarchy h = new Hierarchy("values ");
        Transform t = h.grandchild;

        Vector3 world = new Vector3(0.75f, -0.5f, 1.25f);
        t.position = world;
        Approx.Vector(world, t.position, kRoundTrip, "position read back");
        Approx.Vector(h.child.InverseTransformPoint(world), t.localPosition, kRoundTrip,
                      "local position: the world point in the father's space");
        Approx.Vector(world, h.child.TransformPoint(t.localPosition), kRoundTrip, "the local position taken out again");
        Approx.Vector(world, t.localToWorldMatrix.MultiplyPoint3x4(Vector3.zero), kRoundTrip,
                      "the local-to-world matrix's origin");
        Approx.Vector(Vector3.zero, t.worldToLocalMatrix.MultiplyPoint3x4(world), kRoundTrip,
                      "the world-to-local matrix takes the position home");
        Vector3 point = new Vector3(0.3f, -0.2f, 0.1f);
        Approx.Vector(point, t.InverseTransformPoint(t.TransformPoint(point)), kRoundTrip, "point round trip");

        Vector3 local = new Vector3(-0.25f, 0.5f, 0.75f);
        t.localPosition = local;
        Approx.Vector(local, t.localPosition, 0f, "local position read back");
        Approx.Vector(h.child.TransformPoint(local), t.position, kRoundTrip, "world position of a local one");

        Quaternion rotation = Quaternion.Euler(-20f, 70f, 15f);
        t.rotation = rotation;
        Approx.Rotation(rotation, t.rotation, kRoundTrip, "rotation read back");
        Approx.Rotation(Quaternion.Inverse(h.child.rotation) * rotation, t.localRotation, kRoundTrip,
                        "local rotation under the father");
        Quaternion localRotation = Quaternion.Euler(40f, 0f, -10f);
        t.localRotation = localRotation;
        Approx.Rotation(localRotation, t.localRotation, kRoundTrip, "local rotation read back");
        Approx.Rotation(h.child.rotation * localRotation, t.rotation, kRoundTrip, "world rotation of a local one");

        Vector3 direction = new Vector3(0f, 0.6f, 0.8f);
        Approx.Vector(t.rotation * direction, t.TransformDirection(direction), kRoundTrip,
                      "a direction is turned, not scaled");
        Approx.Vector(direction, t.InverseTransformDirection(t.TransformDirection(direction)), kRoundTrip,
                      "direction round trip");

        t.localEulerAngles = new Vector3(10f, 20f, 30f);
        Approx.Vector(new Vector3(10f, 20f, 30f), t.localEulerAngles, 1e-4f, "local Euler angles read back");
        Approx.Rotation(Quaternion.Euler(10f, 20f, 30f), t.localRotation, kRoundTrip, "as a rotation");

        h.child.localScale = new Vector3(3f, 3f, 3f);
        t.localScale = new Vector3(0.5f, 0.5f, 0.5f);
        Approx.Vector(new Vector3(0.5f, 0.5f, 0.5f), t.localScale, 0f, "local scale read back");
        Approx.Vector(new Vector3(3f, 3f, 3f), t.lossyScale, kRoundTrip, "2 x 3 x 0.5 on every axis");
    }

    // A collapsed axis has no inverse: its row is zeros rather than infinities.
    [Test]
    public void TheWorldToLocalMatrixOfACollapsedAxisHasZerosThere()
    {
        Transform parent = new GameObject("collapsed parent").transform;
        Transform t = new GameObject("collapsed").transform;
        t.parent = parent;
        parent.localPosition = new Vector3(1f, 2f, 3f);
        foreach (float collapsed in new float[] { 0f, 1e-6f })
        {
            t.localScale = new Vector3(collapsed, 2f, 1f);
            Matrix4x4 m = t.worldToLocalMatrix;
            string what = "scale x " + collapsed.ToString("R");
            for (int column = 0; column < 4; column++)
                Check.Equal(0f, m[0, column], what + ", row 0 column " + column);
            for (int i = 0; i < 16; i++)
                Check.False(float.IsInfinity(m[i]) || float.IsNaN(m[i]), what + ", element " + i + " is finite");
            Check.Equal(0.5f, m[1, 1], what + ", the y axis inverted");
            Check.Equal(-1f, m[1, 3], what + ", y of the world origin in local space");
        }
    }

    [Test]
    public void ARootIsItsOwnRootAndHasNoParent()
    {
        Hierarchy h = new Hierarchy("roots ");
        Check.True(ReferenceEquals(h.root, h.root.root), "root of a root");
        Check.True(h.root.parent == null, "parent of a root");
        Check.True(ReferenceEquals(h.root, h.grandchild.root), "root of the grandchild");
        Check.True(ReferenceEquals(h.child, h.grandchild.parent), "parent of the grandchild");
    }

    [Test]
    public void ReparentingKeepsWorldValuesAndIgnoresACycle()
    {
        Hierarchy h = new Hierarchy("parents ");
        Vector3 childWorld = h.child.position;
        Quaternion childRotation = h.child.rotation;
        Vector3 rootWorld = h.root.position;

        // Under its own descendant: nothing changes and nothing is raised.
        h.root.parent = h.grandchild;
        h.child.parent = h.child;
        Check.True(h.root.parent == null, "the root stays a root");
        Check.True(ReferenceEquals(h.root, h.child.parent), "the child stays under the root");
        Check.Equal(1, h.root.childCount, "the root's children");
        Approx.Vector(rootWorld, h.root.position, 0f, "the root did not move");

        Transform other = new GameObject("parents other").transform;
        other.localPosition = new Vector3(-3f, 0f, 1f);
        other.localRotation = Quaternion.Euler(0f, 90f, 0f);
        h.child.parent = other;
        Check.True(ReferenceEquals(other, h.child.parent), "the new father");
        Check.Equal(0, h.root.childCount, "the old father's children");
        Approx.Vector(childWorld, h.child.position, kRoundTrip, "world position kept");
        Approx.Rotation(childRotation, h.child.rotation, kRoundTrip, "world rotation kept");

        h.child.parent = null;
        Check.True(h.child.parent == null, "null makes a root");
        Approx.Vector(childWorld, h.child.position, kRoundTrip, "world position kept as a root");

        // A destroyed father resolves to nothing: a root too.
        h.child.parent = other;
        Transform dead = h.root;
        Object.DestroyImmediate(dead.gameObject);
        h.child.parent = dead;
        Check.True(h.child.parent == null, "a destroyed father makes a root");
        Check.Equal(0, other.childCount, "the former father's children");
    }

    [Test]
    public void DetachedChildrenKeepTheirWorldPositionsAsRoots()
    {
        Hierarchy h = new Hierarchy("detach ");
        Transform second = new GameObject("detach second").transform;
        second.parent = h.child;
        second.localPosition = new Vector3(0f, 0f, 2f);
        Vector3 first = h.grandchild.position;
        Vector3 other = second.position;

        h.child.DetachChildren();
        Check.Equal(0, h.child.childCount, "children left");
        Check.True(h.grandchild.parent == null, "the first child's father");
        Check.True(second.parent == null, "the second child's father");
        Approx.Vector(first, h.grandchild.position, kRoundTrip, "the first child's world position");
        Approx.Vector(other, second.position, kRoundTrip, "the second child's world position");

        h.child.DetachChildren();
        Check.Equal(0, h.child.childCount, "detaching no children");
    }

    [Test]
    public void FindFollowsNamesFathersAndAbsolutePaths()
    {
        Transform top = new GameObject("find top").transform;
        Transform mid = new GameObject("mid").transform;
        Transform leaf = new GameObject("leaf").transform;
        Transform sibling = new GameObject("sibling").transform;
        mid.parent = top;
        leaf.parent = mid;
        sibling.parent = top;

        object[] cases = {
            top, "mid", mid,
            top, "mid/leaf", leaf,
            leaf, "..", mid,
            leaf, "../..", top,
            leaf, "../../sibling", sibling,
            sibling, "/find top/mid/leaf", leaf,
            top, "leaf", null,
            top, "mid/nothing", null,
            top, "..", null,
        };
        for (int i = 0; i < cases.Length; i += 3)
        {
            Transform from = (Transform)cases[i];
            string path = (string)cases[i + 1];
            Transform expected = (Transform)cases[i + 2];
            string what = from.gameObject.name + ".Find(\"" + path + "\")";
            Check.True(ReferenceEquals(expected, from.Find(path)), what);
            Check.True(ReferenceEquals(expected, from.FindChild(path)), "FindChild as " + what);
        }
    }

    [Test]
    public void IsChildOfIsTrueForItselfAndItsAncestors()
    {
        Hierarchy h = new Hierarchy("ancestors ");
        Check.True(h.grandchild.IsChildOf(h.grandchild), "itself");
        Check.True(h.grandchild.IsChildOf(h.child), "its father");
        Check.True(h.grandchild.IsChildOf(h.root), "its root");
        Check.False(h.root.IsChildOf(h.grandchild), "a descendant");
        Check.False(h.root.IsChildOf(new GameObject("ancestors stranger").transform), "an unrelated transform");
        Check.Throws<NullReferenceException>("", () => h.child.IsChildOf(null));
        Transform dead = h.root;
        Object.DestroyImmediate(dead.gameObject);
        Check.Throws<NullReferenceException>("", () => h.grandchild.IsChildOf(dead));
    }

    // Every call on a destroyed transform, its own and those the managed
    // members make.
    [Test]
    public void EveryCallOnADestroyedTransformRaisesTheNullReferenceError()
    {
        Transform alive = new GameObject("destroyed alive").transform;
        Transform t = new GameObject("destroyed").transform;
        Object.DestroyImmediate(t.gameObject);
        Vector3 v = Vector3.one;
        Quaternion q = Quaternion.identity;
        Action[] calls = {
            () => { v = t.position; }, () => t.position = v,
            () => { v = t.localPosition; }, () => t.localPosition = v,
            () => { q = t.rotation; }, () => t.rotation = q,
            () => { q = t.localRotation; }, () => t.localRotation = q,
            () => { v = t.localEulerAngles; }, () => t.localEulerAngles = v,
            () => { v = t.eulerAngles; }, () => t.eulerAngles = v,
            () => { v = t.localScale; }, () => t.localScale = v,
            () => { v = t.lossyScale; },
            () => { Matrix4x4 m = t.localToWorldMatrix; }, () => { Matrix4x4 m = t.worldToLocalMatrix; },
            () => t.TransformPoint(v), () => t.InverseTransformPoint(v),
            () => t.TransformDirection(v), () => t.InverseTransformDirection(v),
            () => t.RotateAround(v, 1f), () => t.RotateAroundLocal(v, 1f),
            () => t.LookAt(v), () => t.LookAt(alive),
            () => t.Translate(v), () => t.Rotate(v),
            () => { Transform p = t.parent; }, () => t.parent = alive, () => { Transform r = t.root; },
            () => t.Find("x"), () => t.IsChildOf(alive), () => t.DetachChildren(),
        };
        for (int i = 0; i < calls.Length; i++)
        {
            try
            {
                calls[i]();
            }
            catch (NullReferenceException e)
            {
                Check.Equal("", e.Message, "call " + i + ": message");
                continue;
            }
            catch (Exception e)
            {
                Check.Fail("call " + i + " raised " + e.GetType().Name + ": " + e.Message);
            }
            Check.Fail("call " + i + " raised nothing");
        }
    }
}
