using System;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The managed moving, turning and looking members over the transform calls.
// Angles are degrees; a member that forgot to turn them into radians for the
// radian calls would turn by 57 times as much.
public class TransformMotion
{
    private const float kFloat = 1e-5f;
    // pi / 2 in single precision.
    private const float kQuarterTurn = 1.5707964f;

    private static Transform Root(string name, Quaternion rotation)
    {
        Transform t = new GameObject(name).transform;
        t.position = new Vector3(1f, 2f, 3f);
        t.rotation = rotation;
        return t;
    }

    [Test]
    public void TranslateMovesInTheSpaceItIsGiven()
    {
        Transform t = Root("translate", Quaternion.Euler(0f, 90f, 30f));
        Vector3 start = t.position;
        Vector3 right = t.right;
        t.Translate(1f, 0f, 0f);
        Approx.Vector(start + right, t.position, kFloat, "local space: along right");

        start = t.position;
        t.Translate(1f, 0f, 0f, Space.World);
        Approx.Vector(start + new Vector3(1f, 0f, 0f), t.position, kFloat, "world space: along x");

        start = t.position;
        t.Translate(new Vector3(0f, 2f, 0f), Space.Self);
        Approx.Vector(start + t.up * 2f, t.position, kFloat, "local space: along up");

        Transform other = Root("translate other", Quaternion.Euler(90f, 0f, 0f));
        start = t.position;
        t.Translate(new Vector3(0f, 0f, 1f), other);
        Approx.Vector(start + other.forward, t.position, kFloat, "in another transform's space");

        start = t.position;
        t.Translate(0f, 0f, 1f, (Transform)null);
        Approx.Vector(start + new Vector3(0f, 0f, 1f), t.position, kFloat, "relative to null: world space");

        Object.DestroyImmediate(other.gameObject);
        start = t.position;
        t.Translate(new Vector3(0f, 0f, 1f), other);
        Approx.Vector(start + new Vector3(0f, 0f, 1f), t.position, kFloat, "relative to a destroyed one: world space");
    }

    // R and r = Euler(v) do not commute: the two spaces give different answers.
    [Test]
    public void RotateByEulerAnglesComposesOnTheSideOfItsSpace()
    {
        Quaternion R = Quaternion.Euler(30f, 0f, 0f);
        Vector3 v = new Vector3(0f, 60f, 0f);
        Quaternion r = Quaternion.Euler(v);
        Approx.DifferentRotations(r * R, R * r, "the example's two products");

        Transform world = Root("rotate world", R);
        world.Rotate(v, Space.World);
        Approx.Rotation(r * R, world.rotation, kFloat, "world space: r * R");

        Transform local = Root("rotate local", R);
        local.Rotate(v);
        Approx.Rotation(R * r, local.rotation, kFloat, "local space: R * r");

        Transform angles = Root("rotate angles", R);
        angles.Rotate(0f, 60f, 0f, Space.World);
        Approx.Rotation(r * R, angles.rotation, kFloat, "the (x, y, z) form in world space");
        angles.rotation = R;
        angles.Rotate(0f, 60f, 0f);
        Approx.Rotation(R * r, angles.rotation, kFloat, "the (x, y, z) form in local space");
    }

    [Test]
    public void RotateAboutAnAxisTakesDegrees()
    {
        Quaternion R = Quaternion.Euler(30f, 0f, 20f);
        Vector3 axis = new Vector3(0f, 1f, 0f);

        Transform local = Root("axis local", R);
        local.Rotate(axis, 90f);
        Approx.Rotation(R * Quaternion.AngleAxis(90f, axis), local.rotation, kFloat, "local axis: R * q");

        Transform world = Root("axis world", R);
        world.Rotate(axis, 90f, Space.World);
        Approx.Rotation(Quaternion.AngleAxis(90f, axis) * R, world.rotation, kFloat, "world axis: q * R");

        // The radian calls themselves; an axis of no length does nothing.
        Transform radians = Root("axis radians", R);
        radians.RotateAround(axis, kQuarterTurn);
        Approx.Rotation(Quaternion.AngleAxis(90f, axis) * R, radians.rotation, kFloat, "RotateAround in radians");
        radians.rotation = R;
        radians.RotateAroundLocal(axis, kQuarterTurn);
        Approx.Rotation(R * Quaternion.AngleAxis(90f, axis), radians.rotation, kFloat,
                        "RotateAroundLocal in radians");
        Quaternion before = radians.rotation;
        radians.RotateAround(Vector3.zero, 1f);
        radians.RotateAroundLocal(new Vector3(0f, 1e-4f, 0f), 1f);
        Approx.Rotation(before, radians.rotation, 0f, "axes of no length");
    }

    [Test]
    public void RotateAroundAPointSwingsThePositionAndTurnsTheTransform()
    {
        Transform t = new GameObject("around").transform;
        t.position = new Vector3(2f, 0f, 0f);
        Vector3 point = new Vector3(1f, 0f, 0f);
        Vector3 up = new Vector3(0f, 1f, 0f);
        t.RotateAround(point, up, 90f);
        Approx.Vector(new Vector3(1f, 0f, -1f), t.position, kFloat, "a quarter turn about the point");
        Approx.Rotation(Quaternion.AngleAxis(90f, up), t.rotation, kFloat, "turned with it");

        t.RotateAround(point, up, 360f);
        Approx.Vector(new Vector3(1f, 0f, -1f), t.position, kFloat, "a full turn brings it back");
        Approx.Rotation(Quaternion.AngleAxis(90f, up), t.rotation, kFloat, "facing as before");
    }

    [Test]
    public void DirectionSettersAndEulerAngles()
    {
        Transform t = Root("directions", Quaternion.Euler(10f, 0f, 0f));
        Vector3 target = new Vector3(0.6f, 0f, 0.8f);

        t.right = target;
        Approx.Rotation(Quaternion.FromToRotation(Vector3.right, target), t.rotation, kFloat, "right");
        Approx.Vector(target, t.right, kFloat, "right read back");
        t.up = target;
        Approx.Rotation(Quaternion.FromToRotation(Vector3.up, target), t.rotation, kFloat, "up");
        Approx.Vector(target, t.up, kFloat, "up read back");
        t.forward = target;
        Approx.Rotation(Quaternion.LookRotation(target, Vector3.up), t.rotation, kFloat, "forward");
        Approx.Vector(target, t.forward, kFloat, "forward read back");

        t.eulerAngles = new Vector3(10f, 20f, 30f);
        Approx.Vector(new Vector3(10f, 20f, 30f), t.eulerAngles, 1e-4f, "Euler angles read back");
        Approx.Rotation(Quaternion.Euler(10f, 20f, 30f), t.rotation, kFloat, "as the world rotation");
    }

    [Test]
    public void LookAtTurnsForwardToTheTargetOrChangesNothing()
    {
        Transform t = Root("look", Quaternion.Euler(10f, 20f, 30f));
        Quaternion R = t.rotation;

        t.LookAt(t.position);
        Approx.Rotation(R, t.rotation, 0f, "looking at its own position");
        t.LookAt((Transform)null);
        Approx.Rotation(R, t.rotation, 0f, "looking at a null transform");
        Transform gone = new GameObject("look gone").transform;
        Object.DestroyImmediate(gone.gameObject);
        t.LookAt(gone, Vector3.up);
        Approx.Rotation(R, t.rotation, 0f, "looking at a destroyed transform");

        Vector3 point = t.position + new Vector3(3f, 0f, 4f);
        t.LookAt(point);
        Approx.Vector(new Vector3(0.6f, 0f, 0.8f), t.forward, kFloat, "forward towards the point");
        Approx.Vector(Vector3.up, t.up, kFloat, "up stays up");

        Transform target = Root("look target", Quaternion.identity);
        target.position = t.position + new Vector3(0f, -2f, 0f);
        t.LookAt(target, new Vector3(1f, 0f, 0f));
        Approx.Vector(new Vector3(0f, -1f, 0f), t.forward, kFloat, "forward towards the target");
        Approx.Vector(new Vector3(1f, 0f, 0f), t.up, kFloat, "up as asked");

        // Straight up with up as up: no look rotation, so z turns the shortest way.
        t.LookAt(t.position + new Vector3(0f, 5f, 0f));
        Approx.Vector(Vector3.up, t.forward, kFloat, "forward straight up");
    }

    private static Vector3 V(float x, float y, float z)
    {
        return new Vector3(x, y, z);
    }

    // A parent at (1, 2, 3) turned 90 degrees about z and scaled (2, 4, 0.5):
    // a child's local (a, b, c) lies at world (1 - 4b, 2 + 2a, 3 + c / 2), and
    // a child not turned itself has the parent's axes, right (0, 1, 0), up
    // (-1, 0, 0) and forward (0, 0, 1). A quarter turn about world y takes
    // (x, y, z) to (z, y, -x). The expected values are worked out from these
    // by hand, not through the engine's transforms.
    [Test]
    public void MotionUnderATurnedAndStretchedParent()
    {
        Transform parent = new GameObject("stretched parent").transform;
        parent.position = V(1f, 2f, 3f);
        parent.rotation = Quaternion.Euler(0f, 0f, 90f);
        parent.localScale = V(2f, 4f, 0.5f);
        Transform target = new GameObject("stretched target").transform;
        target.position = V(1f, 0f, 3f);
        Vector3 origin = Vector3.zero;

        // what, local position before, the motion, then after it: world
        // position, local position, world forward, world up
        object[][] cases = {
            new object[] { "position set", origin, (Action<Transform>)(t => t.position = V(5f, 6f, 7f)),
                           V(5f, 6f, 7f), V(2f, -1f, 8f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "position set from elsewhere", V(3f, 3f, 3f),
                           (Action<Transform>)(t => t.position = V(-3f, 0f, 4f)),
                           V(-3f, 0f, 4f), V(-1f, 1f, 2f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "Translate along its own right", origin, (Action<Transform>)(t => t.Translate(1f, 0f, 0f)),
                           V(1f, 3f, 3f), V(0.5f, 0f, 0f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "Translate along its own forward", origin,
                           (Action<Transform>)(t => t.Translate(V(0f, 0f, 2f), Space.Self)),
                           V(1f, 2f, 5f), V(0f, 0f, 4f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "Translate in world space", origin,
                           (Action<Transform>)(t => t.Translate(1f, 0f, 0f, Space.World)),
                           V(2f, 2f, 3f), V(0f, -0.25f, 0f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "Translate in the parent's space", origin,
                           (Action<Transform>)(t => t.Translate(V(0f, 1f, 0f), parent)),
                           V(0f, 2f, 3f), V(0f, 0.25f, 0f), V(0f, 0f, 1f), V(-1f, 0f, 0f) },
            new object[] { "Rotate about its own y", origin, (Action<Transform>)(t => t.Rotate(0f, 90f, 0f)),
                           V(1f, 2f, 3f), origin, V(0f, 1f, 0f), V(-1f, 0f, 0f) },
            new object[] { "Rotate about world y", origin,
                           (Action<Transform>)(t => t.Rotate(V(0f, 90f, 0f), Space.World)),
                           V(1f, 2f, 3f), origin, V(1f, 0f, 0f), V(0f, 0f, 1f) },
            new object[] { "Rotate about its own x (world y)", origin,
                           (Action<Transform>)(t => t.Rotate(V(1f, 0f, 0f), 90f)),
                           V(1f, 2f, 3f), origin, V(1f, 0f, 0f), V(0f, 0f, 1f) },
            new object[] { "RotateAround a point", V(0f, -0.5f, 0f),
                           (Action<Transform>)(t => t.RotateAround(V(1f, 2f, 3f), V(0f, 1f, 0f), 90f)),
                           V(1f, 2f, 1f), V(0f, 0f, -4f), V(1f, 0f, 0f), V(0f, 0f, 1f) },
            new object[] { "LookAt a point", origin, (Action<Transform>)(t => t.LookAt(V(4f, 2f, 3f))),
                           V(1f, 2f, 3f), origin, V(1f, 0f, 0f), V(0f, 1f, 0f) },
            new object[] { "LookAt a transform with x up", origin,
                           (Action<Transform>)(t => t.LookAt(target, V(1f, 0f, 0f))),
                           V(1f, 2f, 3f), origin, V(0f, -1f, 0f), V(1f, 0f, 0f) },
        };
        foreach (object[] c in cases)
        {
            string what = (string)c[0];
            Transform t = new GameObject(what).transform;
            t.parent = parent;
            t.localPosition = (Vector3)c[1];
            t.localRotation = Quaternion.identity;
            t.localScale = Vector3.one;
            ((Action<Transform>)c[2])(t);
            Approx.Vector((Vector3)c[3], t.position, 1e-4f, what + ": world position");
            Approx.Vector((Vector3)c[4], t.localPosition, 1e-4f, what + ": local position");
            Approx.Vector((Vector3)c[5], t.forward, 1e-5f, what + ": forward");
            Approx.Vector((Vector3)c[6], t.up, 1e-5f, what + ": up");
        }
    }

    // Value properties travel through pointers: after a warm-up, a hundred
    // thousand reads and writes make no garbage.
    [Test]
    public void PositionAndRotationMakeNoGarbage()
    {
        Transform t = Root("garbage", Quaternion.Euler(0f, 10f, 0f));
        Move(t, 1000);
        long before = GC.GetTotalMemory(false);
        Move(t, 100000);
        long after = GC.GetTotalMemory(false);
        Check.Equal(before, after, "managed heap bytes");
    }

    private static void Move(Transform t, int count)
    {
        for (int i = 0; i < count; i++)
        {
            t.position = t.position + new Vector3(0f, 0f, 1e-3f);
            t.rotation = t.rotation;
        }
    }
}
