using System;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

// The managed math value types and Mathf, in the engine's float model
// (double-precision intermediates, rounded at every store).
public class ValueTypeTests
{
    private const float NaN = float.NaN;

    private static Vector3 V(float x, float y, float z)
    {
        return new Vector3(x, y, z);
    }

    private static int Bits(float value)
    {
        return BitConverter.ToInt32(BitConverter.GetBytes(value), 0);
    }

    // BoneWeight lets scripts write weight 0 and bone index 0 only.
    private static BoneWeight MakeBoneWeight(float weight2)
    {
        object boxed = new BoneWeight();
        FieldInfo field = typeof(BoneWeight).GetField("m_Weight2", BindingFlags.NonPublic | BindingFlags.Instance);
        field.SetValue(boxed, weight2);
        BoneWeight weight = (BoneWeight)boxed;
        weight.weight0 = 0.5f;
        weight.boneIndex0 = 3;
        return weight;
    }

    private static Matrix4x4 Projection()
    {
        Matrix4x4 m = Matrix4x4.identity;
        m.m32 = -1f;
        m.m33 = 0f;
        return m;
    }

    // Every numeric example with a stated value, compared exactly.
    [Test]
    public void TheExamplesHoldExactly()
    {
        // (9.9999997e-6, 0) squared rounds to exactly the equality threshold
        // 9.9999994e-11; the float below it squares to less.
        Vector3 atThreshold = V(9.9999997e-6f, 0f, 0f);
        Vector3 belowThreshold = V(9.999999e-6f, 0f, 0f);
        Vector3 start = V(0.1f, 0.2f, 0.3f);
        Vector3 end = V(7.7f, -3.3f, 1e6f);
        Bounds box = new Bounds(Vector3.zero, V(2f, 4f, 6f));
        Bounds grown = box;
        grown.Encapsulate(V(5f, 0f, 0f));
        Bounds inside = box;
        inside.Encapsulate(V(0.5f, -1f, 2f));
        Bounds inverted = new Bounds();
        inverted.SetMinMax(V(1f, 0f, 0f), V(-1f, 2f, 2f));
        Plane plane = new Plane(V(0f, 2f, 0f), V(0f, 3f, 0f));
        Plane unitPlane = new Plane(V(0f, 1f, 0f), V(0f, 3f, 0f));
        float parallelEnter = -1f;
        bool parallelHit = plane.Raycast(new Ray(V(0f, 0f, 0f), V(1f, 0f, 0f)), out parallelEnter);
        // The plane is y = 6 (the distance comes from the unnormalised normal).
        float awayEnter = 0f;
        bool awayHit = plane.Raycast(new Ray(V(0f, 0f, 0f), V(0f, -1f, 0f)), out awayEnter);
        Rect moved = new Rect(10f, 20f, 30f, 40f);
        moved.xMin = 50f;
        Matrix4x4 numbered = new Matrix4x4();
        for (int i = 0; i < 16; i++)
            numbered[i] = i;
        Matrix4x4 affine = Matrix4x4.identity;
        affine.m00 = 2f;
        affine.m01 = 0.5f;
        affine.m12 = -3f;
        affine.m03 = 4f;
        affine.m13 = 5f;
        affine.m23 = 6f;
        Vector3 point = V(1.5f, -2f, 3f);
        Quaternion half = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
        // Its dot with itself is 1.00000006 in double and rounds to 1.0000001.
        Quaternion overlong = new Quaternion(0.5f, 0.5f, 0.5f, 0.50000006f);

        new ExampleTable()
            // The float model: 0 with single-precision intermediates.
            .Add("Dot((1e8, 1, -1e8), (1, 1, 1))", 1f, () => Vector3.Dot(V(1e8f, 1f, -1e8f), V(1f, 1f, 1f)))

            // Mathf
            .Add("Approximately(1, 1.0000005)", true, () => Mathf.Approximately(1f, 1.0000005f))
            .Add("Approximately(1, 1.00001)", false, () => Mathf.Approximately(1f, 1.00001f))
            .Add("Approximately(0, 1e-45)", true, () => Mathf.Approximately(0f, 1e-45f))
            .Add("Approximately(0, 1e-43)", false, () => Mathf.Approximately(0f, 1e-43f))
            .Add("Approximately(NaN, NaN)", false, () => Mathf.Approximately(NaN, NaN))
            .Add("Round(2.5)", 2f, () => Mathf.Round(2.5f))
            .Add("Round(3.5)", 4f, () => Mathf.Round(3.5f))
            .Add("CeilToInt(-1.5)", -1, () => Mathf.CeilToInt(-1.5f))
            .Add("CeilToInt(2.0)", 2, () => Mathf.CeilToInt(2f))
            .Add("FloorToInt(-1.5)", -2, () => Mathf.FloorToInt(-1.5f))
            .Add("Min(1, NaN)", NaN, () => Mathf.Min(1f, NaN))
            .Add("Min(NaN, 1)", 1f, () => Mathf.Min(NaN, 1f))
            .Add("Max(1, NaN)", NaN, () => Mathf.Max(1f, NaN))
            .Add("Max(NaN, 1)", 1f, () => Mathf.Max(NaN, 1f))
            .Add("Clamp(NaN, 0, 1)", NaN, () => Mathf.Clamp(NaN, 0f, 1f))
            .Add("Clamp01(-0.5)", 0f, () => Mathf.Clamp01(-0.5f))
            .Add("Clamp01(1.5)", 1f, () => Mathf.Clamp01(1.5f))
            .Add("Clamp01(0.25)", 0.25f, () => Mathf.Clamp01(0.25f))
            .Add("Lerp(10, 20, 2)", 20f, () => Mathf.Lerp(10f, 20f, 2f))
            .Add("Lerp(10, 20, -1)", 10f, () => Mathf.Lerp(10f, 20f, -1f))
            .Add("bits of Abs(-0)", Bits(-0f), () => Bits(Mathf.Abs(-0f)))

            // Color, Color32, Bounds
            .Add("Color32 of (1.2, -0.1, 0.5, 1)", new Color32(255, 0, 127, 255),
                 () => (Color32) new Color(1.2f, -0.1f, 0.5f, 1f))
            .Add("Color32 of (0.999, NaN, 0, 0)", new Color32(254, 0, 0, 0), () => (Color32) new Color(0.999f, NaN, 0f, 0f))
            .Add("alpha of Color(0.5, 0.5, 0.5)", 1f, () => new Color(0.5f, 0.5f, 0.5f).a)
            .Add("alpha of the default Color", 0f, () => new Color().a)
            .Add("yellow", new Color(1f, 235f / 255f, 4f / 255f, 1f), () => Color.yellow)
            .Add("colours with NaN r", true,
                 () => new Color(NaN, 0.5f, 0.25f, 1f).Equals(new Color(NaN, 0.5f, 0.25f, 1f)))
            .Add("Color against a boxed Color32", false, () => new Color(1f, 0f, 0f, 1f).Equals(new Color32(255, 0, 0, 255)))
            .Add("Bounds extents", V(1f, 2f, 3f), () => box.extents)
            .Add("Bounds min", V(-1f, -2f, -3f), () => box.min)
            .Add("Bounds max", V(1f, 2f, 3f), () => box.max)
            .Add("Bounds size", V(2f, 4f, 6f), () => box.size)
            .Add("Encapsulate((5, 0, 0)) min", V(-1f, -2f, -3f), () => grown.min)
            .Add("Encapsulate((5, 0, 0)) max", V(5f, 2f, 3f), () => grown.max)
            .Add("Encapsulate((5, 0, 0)) centre", V(2f, 0f, 0f), () => grown.center)
            .Add("Encapsulate((5, 0, 0)) extents", V(3f, 2f, 3f), () => grown.extents)
            .Add("Encapsulate of a point inside", box, () => inside)
            .Add("SetMinMax with min x above max x: extents", V(-1f, 1f, 1f), () => inverted.extents)
            .Add("SetMinMax with min x above max x: centre", V(0f, 1f, 1f), () => inverted.center)

            // Matrix4x4, Plane, LayerMask, BoneWeight
            .Add("element (1, 2)", 9f, () => numbered[1, 2])
            .Add("element (4, 0)", 4f, () => numbered[4, 0])
            .Add("GetColumn(3)", new Vector4(12f, 13f, 14f, 15f), () => numbered.GetColumn(3))
            .Add("identity * m", numbered, () => Matrix4x4.identity * numbered)
            .Add("MultiplyPoint with last row (0, 0, 0, 1)", affine.MultiplyPoint3x4(point), () => affine.MultiplyPoint(point))
            .Add("MultiplyPoint of a projection", V(-0.5f, 2f / 3f, -1f), () => Projection().MultiplyPoint(point))
            .Add("MultiplyPoint3x4 of a projection", point, () => Projection().MultiplyPoint3x4(point))
            .Add("Plane normal", V(0f, 1f, 0f), () => plane.normal)
            .Add("Plane distance", -6f, () => plane.distance)
            .Add("Plane distance to (0, 3, 0)", -3f, () => plane.GetDistanceToPoint(V(0f, 3f, 0f)))
            .Add("unit Plane distance", -3f, () => unitPlane.distance)
            .Add("unit Plane distance to (0, 3, 0)", 0f, () => unitPlane.GetDistanceToPoint(V(0f, 3f, 0f)))
            .Add("Raycast parallel", false, () => parallelHit)
            .Add("Raycast parallel: enter", 0f, () => parallelEnter)
            .Add("Raycast pointing away", false, () => awayHit)
            .Add("Raycast pointing away: enter", -6f, () => awayEnter)
            .Add("LayerMask -1", -1, () => (int)(LayerMask)(-1))
            .Add("LayerMask int.MinValue", int.MinValue, () => (int)(LayerMask)int.MinValue)
            .Add("BoneWeights differing in weight 2", false, () => MakeBoneWeight(0.25f).Equals(MakeBoneWeight(0.75f)))
            .Add("equal BoneWeights", true, () => MakeBoneWeight(0.25f).Equals(MakeBoneWeight(0.25f)))

            // Vector2, Vector3, Quaternion
            .Add("Vector2 == at the threshold", false, () => (Vector2)atThreshold == Vector2.zero)
            .Add("Vector2 != at the threshold", true, () => (Vector2)atThreshold != Vector2.zero)
            .Add("Vector2 == below the threshold", true, () => (Vector2)belowThreshold == Vector2.zero)
            .Add("Vector3 == at the threshold", false, () => atThreshold == Vector3.zero)
            .Add("Vector3 != at the threshold", true, () => atThreshold != Vector3.zero)
            .Add("Vector3 == below the threshold", true, () => belowThreshold == Vector3.zero)
            .Add("Vector3 != below the threshold", false, () => belowThreshold != Vector3.zero)
            .Add("Vector2 == with NaN", false, () => new Vector2(NaN, 0f) == new Vector2(NaN, 0f))
            .Add("Vector2 != with NaN", false, () => new Vector2(NaN, 0f) != new Vector2(NaN, 0f))
            .Add("Vector2 Equals with NaN", true, () => new Vector2(NaN, 0f).Equals(new Vector2(NaN, 0f)))
            .Add("hash of Vector2(-0, 0)", unchecked((int)0x80000000), () => new Vector2(-0f, 0f).GetHashCode())
            .Add("hash of Rect: x, width, y, height", Bits(1f) ^ (Bits(3f) << 2) ^ (Bits(2f) >> 2) ^ (Bits(4f) >> 1),
                 () => new Rect(1f, 2f, 3f, 4f).GetHashCode())
            .Add("q != -q", true, () => half != new Quaternion(-0.5f, -0.5f, -0.5f, -0.5f))
            .Add("Angle(q, -q)", 0f, () => Quaternion.Angle(half, new Quaternion(-0.5f, -0.5f, -0.5f, -0.5f)))
            .Add("Angle with a dot above 1", 0f, () => Quaternion.Angle(overlong, overlong))
            .Add("Hamilton product", new Quaternion(0f, 0f, 1f, 0f),
                 () => new Quaternion(1f, 0f, 0f, 0f) * new Quaternion(0f, 1f, 0f, 0f))
            .Add("half turn about z of (1, 2, 3)", V(-1f, -2f, 3f), () => new Quaternion(0f, 0f, 1f, 0f) * V(1f, 2f, 3f))
            .Add("Normalize((0.000005, 0, 0))", Vector3.zero, () => Vector3.Normalize(V(0.000005f, 0f, 0f)))
            .Add("Normalize((0.00002, 0, 0))", V(1f, 0f, 0f), () => Vector3.Normalize(V(0.00002f, 0f, 0f)))
            .Add("Normalize((NaN, 0, 0))", Vector3.zero, () => Vector3.Normalize(V(NaN, 0f, 0f)))
            .Add("Angle(zero, (1, 2, 3))", 90f, () => Vector3.Angle(Vector3.zero, V(1f, 2f, 3f)))
            .Add("Lerp at t 1.5", Vector3.Lerp(start, end, 1f), () => Vector3.Lerp(start, end, 1.5f))
            .Add("Lerp at t -1", start, () => Vector3.Lerp(start, end, -1f))

            // Rect, Ray, text forms
            .Add("Contains the top-left corner", true, () => new Rect(1f, 2f, 3f, 4f).Contains(new Vector2(1f, 2f)))
            .Add("Contains on the right edge", false, () => new Rect(1f, 2f, 3f, 4f).Contains(new Vector2(4f, 3f)))
            .Add("Contains on the bottom edge", false, () => new Rect(1f, 2f, 3f, 4f).Contains(new Vector2(2f, 6f)))
            .Add("xMin beyond xMax: width", -10f, () => moved.width)
            .Add("xMin beyond xMax: xMax", 40f, () => moved.xMax)
            .Add("Ray with a zero direction", Vector3.zero, () => new Ray(V(1f, 2f, 3f), Vector3.zero).direction)
            .Add("Ray direction", V(0f, 0f, 1f), () => new Ray(V(1f, 2f, 3f), V(0f, 0f, 5f)).direction)
            .Add("RectOffset Add", new Rect(-1f, -1f, 15f, 17f), () => Offset(1, 4, 1, 6).Add(new Rect(0f, 0f, 10f, 10f)))
            .Add("RectOffset Remove", new Rect(1f, 1f, 5f, 3f), () => Offset(1, 4, 1, 6).Remove(new Rect(0f, 0f, 10f, 10f)))
            .Add("Vector4 and Quaternion text", new Vector4(1f, 2f, 3f, 4f).ToString(),
                 () => new Quaternion(1f, 2f, 3f, 4f).ToString())
            .CheckAll();
    }

    private static RectOffset Offset(int left, int right, int top, int bottom)
    {
        RectOffset offset = new RectOffset();
        offset.left = left;
        offset.right = right;
        offset.top = top;
        offset.bottom = bottom;
        return offset;
    }

    // == of Vector3, Quaternion and Rect is exactly the negation of their !=.
    [Test]
    public void EqualityIsTheNegationOfInequality()
    {
        Vector3[] vectors = {Vector3.zero, new Vector3(9.9999997e-6f, 0f, 0f), new Vector3(NaN, 0f, 0f),
                             new Vector3(1f, 2f, 3f), new Vector3(-0f, 0f, 0f)};
        foreach (Vector3 a in vectors)
            foreach (Vector3 b in vectors)
                Check.Equal(!(a != b), a == b, "Vector3 " + ExampleTable.Show(a) + " == " + ExampleTable.Show(b));

        Quaternion[] rotations = {Quaternion.identity, new Quaternion(0f, 0f, 0f, -1f), new Quaternion(NaN, 0f, 0f, 1f),
                                  new Quaternion(0.5f, 0.5f, 0.5f, 0.5f)};
        foreach (Quaternion a in rotations)
            foreach (Quaternion b in rotations)
                Check.Equal(!(a != b), a == b, "Quaternion " + ExampleTable.Show(a) + " == " + ExampleTable.Show(b));

        Rect[] rects = {new Rect(0f, 0f, 1f, 1f), new Rect(0f, 0f, 1f, 2f), new Rect(NaN, 0f, 1f, 1f),
                        new Rect(-0f, 0f, 1f, 1f)};
        foreach (Rect a in rects)
            foreach (Rect b in rects)
                Check.Equal(!(a != b), a == b, "Rect " + a + " == " + b);
        // A NaN field makes rectangles unequal, even to themselves.
        Check.True(rects[2] != rects[2], "a NaN rectangle != itself");
    }

    [Test]
    public void MatrixElementsOutsideZeroToFifteenThrow()
    {
        Matrix4x4 m = Matrix4x4.identity;
        const string message = "Matrix4x4 index must be between 0 and 15";
        Check.Throws<IndexOutOfRangeException>(message, () => { float unused = m[16]; });
        Check.Throws<IndexOutOfRangeException>(message, () => { float unused = m[-1]; });
        Check.Throws<IndexOutOfRangeException>(message, () => { float unused = m[0, 4]; });
    }

    // Storage is column by column; the text form is row by row.
    [Test]
    public void MatrixTextListsTheElementsRowByRow()
    {
        Matrix4x4 m = new Matrix4x4();
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                m[row, column] = row * 10 + column;
        Check.Equal("0.00000\t1.00000\t2.00000\t3.00000\n10.00000\t11.00000\t12.00000\t13.00000\n" +
                        "20.00000\t21.00000\t22.00000\t23.00000\n30.00000\t31.00000\t32.00000\t33.00000\n",
                    m.ToString());
    }

    // Steps of 1/60 from 0 towards 10 with smoothTime 0.3: the spring
    // approaches from below and never passes the target. In single-precision
    // stores it settles 3 ulps short of 10 (the step then rounds back to
    // where it was); only a step that would overshoot lands on the target,
    // through the guard, with velocity 0.
    [Test]
    public void SmoothDampApproachesWithoutPassingTheTarget()
    {
        float current = 0f;
        float velocity = 0f;
        for (int step = 0; step < 600; step++)
        {
            float next = Mathf.SmoothDamp(current, 10f, ref velocity, 0.3f, float.PositiveInfinity, 1f / 60f);
            Check.True(next >= current, "moves forward at step " + step);
            Check.True(next <= 10f, "never beyond 10 at step " + step);
            current = next;
        }
        Check.Near(10.0, current, 3e-6, "settled");

        float fast = 50f;
        Check.Equal(10f, Mathf.SmoothDamp(9.9f, 10f, ref fast, 0.3f, float.PositiveInfinity, 1f / 60f),
                    "a step that would overshoot");
        Check.Equal(0f, fast, "velocity once the guard fired");

        // A frame of no time (a time scale of 0) at the target: no
        // not-a-number, neither returned nor left in the velocity.
        float still = 3f;
        Check.Equal(10f, Mathf.SmoothDamp(10f, 10f, ref still, 0.3f, float.PositiveInfinity, 0f), "no time, at the target");
        Check.Equal(0f, still, "velocity after a frame of no time");

        // A smoothTime of 0 behaves as 0.0001 (and not as any larger floor).
        float v0 = 0f;
        float v1 = 0f;
        float v2 = 0f;
        float atZero = Mathf.SmoothDamp(0f, 10f, ref v0, 0f, 100f, 0.00002f);
        Check.Equal(Mathf.SmoothDamp(0f, 10f, ref v1, 0.0001f, 100f, 0.00002f), atZero, "smoothTime 0");
        Check.Equal(v1, v0, "velocity with smoothTime 0");
        Check.NotEqual(Mathf.SmoothDamp(0f, 10f, ref v2, 0.0002f, 100f, 0.00002f), atZero, "smoothTime 0.0002");

        // maxSpeed 1 with smoothTime 1 clamps the change to 1.
        float far = 0f;
        float near = 0f;
        Check.Equal(Mathf.SmoothDamp(0f, 1f, ref near, 1f, 1f, 0.1f), Mathf.SmoothDamp(0f, 100f, ref far, 1f, 1f, 0.1f),
                    "a target 100 away moves as one 1 away");
        Check.Equal(near, far, "velocity");
    }
}
