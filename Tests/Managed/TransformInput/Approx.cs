using System;
using VeltoEngine;

// Checks of vectors and rotations within a tolerance. In the support
// namespace, so that a failure names the test's line rather than these.
namespace VeltoTesting
{
    static class Approx
    {
        public static void Vector(Vector3 expected, Vector3 actual, float tolerance, string what)
        {
            if (!(Math.Abs(expected.x - actual.x) <= tolerance && Math.Abs(expected.y - actual.y) <= tolerance &&
                  Math.Abs(expected.z - actual.z) <= tolerance))
                Check.Fail(what + ": expected " + Show(expected) + " within " + tolerance + " but was " + Show(actual));
        }

        // q and -q are the same rotation.
        public static void Rotation(Quaternion expected, Quaternion actual, float tolerance, string what)
        {
            float sign = Quaternion.Dot(expected, actual) < 0f ? -1f : 1f;
            if (!(Math.Abs(expected.x - sign * actual.x) <= tolerance &&
                  Math.Abs(expected.y - sign * actual.y) <= tolerance &&
                  Math.Abs(expected.z - sign * actual.z) <= tolerance &&
                  Math.Abs(expected.w - sign * actual.w) <= tolerance))
                Check.Fail(what + ": expected " + Show(expected) + " within " + tolerance + " but was " + Show(actual));
        }

        // Neither the same rotation nor its negation.
        public static void DifferentRotations(Quaternion a, Quaternion b, string what)
        {
            if (Math.Abs(Quaternion.Dot(a, b)) > 0.999f)
                Check.Fail(what + ": " + Show(a) + " and " + Show(b) + " are the same rotation");
        }

        public static string Show(Vector3 v)
        {
            return "(" + v.x.ToString("R") + ", " + v.y.ToString("R") + ", " + v.z.ToString("R") + ")";
        }

        public static string Show(Quaternion q)
        {
            return "(" + q.x.ToString("R") + ", " + q.y.ToString("R") + ", " + q.z.ToString("R") + ", " +
                   q.w.ToString("R") + ")";
        }
    }
}
