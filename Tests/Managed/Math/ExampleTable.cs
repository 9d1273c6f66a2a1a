using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using VeltoEngine;
using VeltoTesting;

// A table of named cases, each an expected value and the code computing it,
// compared with object.Equals: exact for floats (NaN equals NaN, -0 equals 0)
// and, through the types' own Equals, for vectors, quaternions and colours.
// Every case runs; a failure lists all that did not hold.
public sealed class ExampleTable
{
    public delegate object Compute();

    private struct Example
    {
        public string name;
        public object expected;
        public Compute actual;
    }

    private readonly List<Example> m_Examples = new List<Example>();

    public ExampleTable Add(string name, object expected, Compute actual)
    {
        Example example;
        example.name = name;
        example.expected = expected;
        example.actual = actual;
        m_Examples.Add(example);
        return this;
    }

    public void CheckAll()
    {
        StringBuilder failures = new StringBuilder();
        int failed = 0;
        foreach (Example example in m_Examples)
        {
            object actual;
            try
            {
                actual = example.actual();
            }
            catch (Exception thrown)
            {
                failures.Append("\n  ").Append(example.name).Append(": threw ").Append(thrown.GetType().Name)
                    .Append(": ").Append(thrown.Message);
                failed++;
                continue;
            }
            if (!Equals(example.expected, actual))
            {
                failures.Append("\n  ").Append(example.name).Append(": expected ").Append(Show(example.expected))
                    .Append(" but was ").Append(Show(actual));
                failed++;
            }
        }
        if (failed > 0)
            Check.Fail(failed + " of " + m_Examples.Count + " cases failed:" + failures);
    }

    // Every digit: the types' own text forms round.
    public static string Show(object value)
    {
        if (value == null)
            return "null";
        if (value is float)
            return R((float)value);
        if (value is Vector2)
        {
            Vector2 v = (Vector2)value;
            return "(" + R(v.x) + ", " + R(v.y) + ")";
        }
        if (value is Vector3)
        {
            Vector3 v = (Vector3)value;
            return "(" + R(v.x) + ", " + R(v.y) + ", " + R(v.z) + ")";
        }
        if (value is Quaternion)
        {
            Quaternion q = (Quaternion)value;
            return "(" + R(q.x) + ", " + R(q.y) + ", " + R(q.z) + ", " + R(q.w) + ")";
        }
        if (value is Color)
        {
            Color c = (Color)value;
            return "(" + R(c.r) + ", " + R(c.g) + ", " + R(c.b) + ", " + R(c.a) + ")";
        }
        if (value is string)
            return "\"" + value + "\"";
        return value.ToString();
    }

    private static string R(float value)
    {
        if (value == 0 && BitConverter.ToInt32(BitConverter.GetBytes(value), 0) < 0)
            return "-0";
        return value.ToString("R", CultureInfo.InvariantCulture);
    }
}

// Checks within a tolerance for results the engine computes in single
// precision, where only "within float error" is meant.
public static class Near
{
    public static void Vector(Vector3 expected, Vector3 actual, float tolerance, string what)
    {
        if (!(Math.Abs(expected.x - actual.x) <= tolerance && Math.Abs(expected.y - actual.y) <= tolerance &&
              Math.Abs(expected.z - actual.z) <= tolerance))
            Check.Fail(what + ": expected " + ExampleTable.Show(expected) + " within " + tolerance + " but was " +
                       ExampleTable.Show(actual));
    }

    public static void Rotation(Quaternion expected, Quaternion actual, float tolerance, string what)
    {
        if (!(Math.Abs(expected.x - actual.x) <= tolerance && Math.Abs(expected.y - actual.y) <= tolerance &&
              Math.Abs(expected.z - actual.z) <= tolerance && Math.Abs(expected.w - actual.w) <= tolerance))
            Check.Fail(what + ": expected " + ExampleTable.Show(expected) + " within " + tolerance + " but was " +
                       ExampleTable.Show(actual));
    }
}
