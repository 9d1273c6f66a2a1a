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
