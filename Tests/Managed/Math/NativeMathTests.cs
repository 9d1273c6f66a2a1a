using System;
using VeltoEngine;
using VeltoTesting;

// The engine's own matrix and rotation routines, called from C# through the
// internal calls, and the gizmo calls.
public class NativeMathTests
{
    private const float kFloatError = 1e-6f;
    // Degrees out of radians computed in single precision.
    private const float kDegreeError = 1e-3f;
    private const string kLookRotationZero = "Look rotation viewing vector is zero";

    private static Vector3 V(float x, float y, float z)
    {
        return new Vector3(x, y, z);
    }

    private static Quaternion Negated(Quaternion q)
    {
        return new Quaternion(-q.x, -q.y, -q.z, -q.w);
    }

    private static Quaternion Scaled(Quaternion q, float s)
    {
        return new Quaternion(q.x * s, q.y * s, q.z * s, q.w * s);
    }

    [Test]
    public void TheExactResultsHold()
    {
        float sin45 = (float)Math.Sin(Math.PI / 4);
        float cos45 = (float)Math.Cos(Math.PI / 4);
        Quaternion a = Quaternion.identity;
        Quaternion b = Quaternion.AngleAxis(90f, V(0f, 1f, 0f));
        Matrix4x4 singular = Matrix4x4.identity;
        singular.m11 = 0f;
        singular.m03 = 2f;

        new ExampleTable()
            .Add("AngleAxis with a zero axis", Quaternion.identity, () => Quaternion.AngleAxis(90f, Vector3.zero))
            .Add("AngleAxis with an axis of length 1e-6", Quaternion.identity,
                 () => Quaternion.AngleAxis(90f, V(0f, 0f, 1e-6f)))
            .Add("Inverse((0, 0, 0, 2))", new Quaternion(0f, 0f, 0f, 2f),
                 () => Quaternion.Inverse(new Quaternion(0f, 0f, 0f, 2f)))
            .Add("Inverse((1, 2, 3, 4))", new Quaternion(-1f, -2f, -3f, 4f),
                 () => Quaternion.Inverse(new Quaternion(1f, 2f, 3f, 4f)))
            .Add("Slerp at t 1.5", Quaternion.Slerp(a, b, 1f), () => Quaternion.Slerp(a, b, 1.5f))
            .Add("Slerp at t -1", Quaternion.Slerp(a, b, 0f), () => Quaternion.Slerp(a, b, -1f))
            .Add("Lerp at t 1.5", Quaternion.Lerp(a, b, 1f), () => Quaternion.Lerp(a, b, 1.5f))
            .Add("Vector3.Slerp at t 1.5", Vector3.Slerp(V(1f, 0f, 0f), V(0f, 2f, 0f), 1f),
                 () => Vector3.Slerp(V(1f, 0f, 0f), V(0f, 2f, 0f), 1.5f))
            .Add("Inverse of the zero matrix", new Matrix4x4(), () => Matrix4x4.Inverse(new Matrix4x4()))
            .Add("Inverse of a singular matrix", singular, () => Matrix4x4.Inverse(singular))
            .Add("Inverse of a scale", Matrix4x4.TRS(Vector3.zero, Quaternion.identity, V(0.5f, 0.25f, 2f)),
                 () => Matrix4x4.TRS(Vector3.zero, Quaternion.identity, V(2f, 4f, 0.5f)).inverse)
            .Add("TRS column 3", new Vector4(1f, 2f, 3f, 1f),
                 () => Matrix4x4.TRS(V(1f, 2f, 3f), b, V(2f, 3f, 4f)).GetColumn(3))
            .Add("eulerAngles of a rotation shorter than 1e-5", Vector3.zero,
                 () => new Quaternion(1e-6f, 0f, 0f, 1e-6f).eulerAngles)
            .Add("FromToRotation from a zero vector", Quaternion.identity,
                 () => Quaternion.FromToRotation(Vector3.zero, V(0f, 1f, 0f)))
            .CheckAll();

        Near.Rotation(new Quaternion(0f, 0f, sin45, cos45), Quaternion.AngleAxis(90f, V(0f, 0f, 2f)), kFloatError,
                      "AngleAxis(90, (0, 0, 2))");
        Near.Rotation(b, Quaternion.Slerp(a, b, 1.5f), kFloatError, "Slerp at t 1.5 is b");
    }

    [Test]
    public void SlerpTakesTheShorterArcAndLerpsWhenClose()
    {
        Quaternion a = Quaternion.identity;
        Quaternion b = Quaternion.AngleAxis(90f, V(0f, 1f, 0f));
        // -b is the same rotation on the other hemisphere: the path heads for b.
        Near.Rotation(Quaternion.AngleAxis(45f, V(0f, 1f, 0f)), Quaternion.Slerp(a, Negated(b), 0.5f), kFloatError,
                      "half way to -b");
        Near.Rotation(b, Quaternion.Slerp(a, Negated(b), 1f), kFloatError, "all the way to -b");

        // A cosine of 0.96 takes the normalised lerp; 0.94 the spherical path.
        Quaternion close = new Quaternion(0f, 0.28f, 0f, 0.96f);
        Quaternion apart = new Quaternion(0f, 0.34117444f, 0f, 0.94f);
        Check.Equal(Quaternion.Lerp(a, close, 0.3f), Quaternion.Slerp(a, close, 0.3f), "dot 0.96");
        Check.NotEqual(Quaternion.Lerp(a, apart, 0.3f), Quaternion.Slerp(a, apart, 0.3f), "dot 0.94");
    }

    [Test]
    public void VectorSlerpTurnsDirectionAndBlendsLength()
    {
        Vector3 halfWay = Vector3.Slerp(V(1f, 0f, 0f), V(0f, 2f, 0f), 0.5f);
        Check.Near(1.5, halfWay.magnitude, kFloatError, "length");
        Check.Near(45.0, Vector3.Angle(V(1f, 0f, 0f), halfWay), kDegreeError, "angle to (1, 0, 0)");
        Check.Equal(0f, halfWay.z, "z");

        // Opposite directions (cosine below -0.99999): a perpendicular unit vector.
        Vector3 turned = Vector3.Slerp(V(1f, 0f, 0f), V(-1f, 0f, 0f), 0.5f);
        Check.Near(1.0, turned.magnitude, kFloatError, "opposite: length");
        Check.Near(0.0, Vector3.Dot(turned, V(1f, 0f, 0f)), kFloatError, "opposite: perpendicular");
    }

    [Test]
    public void LookRotationFallsBackAndLogsAZeroForward()
    {
        MathTestCalls.StartCountingLog();
        Near.Rotation(Quaternion.AngleAxis(90f, V(0f, 1f, 0f)), Quaternion.LookRotation(V(3f, 0f, 0f)), kFloatError,
                      "forward (3, 0, 0)");
        // Up parallel to forward: up is ignored, z turns to forward the shortest way.
        Near.Vector(V(0f, 1f, 0f), Quaternion.LookRotation(V(0f, 2f, 0f)) * V(0f, 0f, 1f), kFloatError,
                    "z turned to (0, 1, 0)");
        Check.Equal(0, MathTestCalls.CountLogged(null), "log entries before the zero forward");

        Check.Equal(Quaternion.identity, Quaternion.LookRotation(Vector3.zero, V(0f, 1f, 0f)), "zero forward");
        Check.Equal(1, MathTestCalls.CountLogged(kLookRotationZero), "entries after one call");
        Quaternion.LookRotation(Vector3.zero);
        Check.Equal(2, MathTestCalls.CountLogged(kLookRotationZero), "entries after two calls");
        Check.Equal(2, MathTestCalls.CountLogged(null), "entries of any text");
    }

    [Test]
    public void MatrixInverseKeepsASingularMatrixAndLogsNothing()
    {
        MathTestCalls.StartCountingLog();
        Matrix4x4 flat = Matrix4x4.TRS(V(1f, 2f, 3f), Quaternion.identity, V(1f, 0f, 1f));
        Check.Equal(flat, Matrix4x4.Inverse(flat), "a scale of (1, 0, 1)");
        Check.Equal(new Matrix4x4(), Matrix4x4.Inverse(new Matrix4x4()), "the zero matrix");
        Check.Equal(0, MathTestCalls.CountLogged(null), "log entries");

        Matrix4x4 m = Matrix4x4.TRS(V(1f, -2f, 3f), Quaternion.Euler(10f, 20f, 30f), V(2f, 3f, 4f));
        Vector3 point = V(0.5f, 1.5f, -2.5f);
        Near.Vector(point, m.inverse.MultiplyPoint3x4(m.MultiplyPoint3x4(point)), 1e-5f, "there and back");
    }

    [Test]
    public void TRSHoldsTheScaledRotationColumnsAndTheTranslation()
    {
        Quaternion q = Quaternion.Euler(10f, 20f, 30f);
        Matrix4x4 m = Matrix4x4.TRS(V(1f, 2f, 3f), q, V(2f, 3f, 4f));
        // The engine rounds each product to single precision, C# only at stores.
        const float kScaledError = 1e-5f;
        Near.Vector(q * V(2f, 0f, 0f), m.GetColumn(0), kScaledError, "column 0");
        Near.Vector(q * V(0f, 3f, 0f), m.GetColumn(1), kScaledError, "column 1");
        Near.Vector(q * V(0f, 0f, 4f), m.GetColumn(2), kScaledError, "column 2");
        Check.Equal(new Vector4(0f, 0f, 0f, 1f), new Vector4(m.m30, m.m31, m.m32, m.m33), "row 3");
        Check.Equal(new Vector4(1f, 2f, 3f, 1f), m.GetColumn(3), "column 3");
    }

    // Euler angles in degrees, wrapped into [0, 360) below -0.0001 radians.
    [Test]
    public void EulerAnglesComeBackThroughEveryBranch()
    {
        Near.Vector(V(350f, 0f, 0f), Quaternion.Euler(-10f, 0f, 0f).eulerAngles, kDegreeError, "(-10, 0, 0)");
        // |m[1][2]| at or above 0.999: looking straight down or up a pole.
        Near.Vector(V(90f, 0f, 0f), Quaternion.Euler(90f, 0f, 0f).eulerAngles, kDegreeError, "(90, 0, 0)");
        Near.Vector(V(270f, 0f, 0f), Quaternion.Euler(-90f, 0f, 0f).eulerAngles, kDegreeError, "(-90, 0, 0)");
        Near.Vector(V(0f, 0f, -0.001f), Quaternion.Euler(0f, 0f, -0.001f).eulerAngles, 1e-6f, "(0, 0, -0.001)");
        Near.Vector(V(0f, 0f, 359.99f), Quaternion.Euler(0f, 0f, -0.01f).eulerAngles, kDegreeError, "(0, 0, -0.01)");
        Vector3 general = V(10f, 20f, 30f);
        Near.Vector(general, Quaternion.Euler(general).eulerAngles, kDegreeError, "(10, 20, 30)");
        Near.Vector(general, Scaled(Quaternion.Euler(general), 2f).eulerAngles, kDegreeError, "scaled by 2");

        // z turns first, then x, then y.
        Quaternion composed = Quaternion.AngleAxis(20f, V(0f, 1f, 0f)) * Quaternion.AngleAxis(10f, V(1f, 0f, 0f)) *
                              Quaternion.AngleAxis(30f, V(0f, 0f, 1f));
        Near.Rotation(composed, Quaternion.Euler(general), kFloatError, "axis order");
    }

    [Test]
    public void FromToRotationTurnsOneDirectionOntoTheOther()
    {
        Quaternion q = Quaternion.FromToRotation(V(2f, 0f, 0f), V(0f, 0f, 5f));
        Near.Vector(V(0f, 0f, 1f), q * V(1f, 0f, 0f), kFloatError, "(1, 0, 0) turned");
        Check.Near(90.0, Quaternion.Angle(Quaternion.identity, q), kDegreeError, "the shortest turn");
    }

    // The player draws no gizmos: each call returns at once, raising nothing.
    [Test]
    public void GizmoCallsReturnWithoutEffect()
    {
        Vector3 from = V(1f, 2f, 3f);
        Action[] calls = {() => Gizmos.color = Color.red, () => Gizmos.DrawLine(from, V(4f, 5f, 6f)),
                          () => Gizmos.DrawRay(from, V(0f, 1f, 0f)), () => Gizmos.DrawWireSphere(from, 2f),
                          () => Gizmos.DrawSphere(from, 2f), () => Gizmos.DrawWireCube(from, V(1f, 1f, 1f))};
        for (int i = 0; i < calls.Length; i++)
        {
            try
            {
                calls[i]();
            }
            catch (Exception thrown)
            {
                Check.Fail("gizmo call " + i + " raised " + thrown.GetType().Name + ": " + thrown.Message);
            }
        }
    }
}
