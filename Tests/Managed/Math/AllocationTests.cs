using System;
using VeltoEngine;
using VeltoTesting;

// The value types are plain structs so that per-frame script math makes no
// garbage. Left out: the text forms, and the Equals of Bounds, BoneWeight and
// Matrix4x4, which box by their own definitions.
public class AllocationTests
{
    private float m_Sink;
    private int m_HashSink;
    private bool m_FlagSink;

    // Boxed once, before any counting.
    private readonly object m_BoxedVector = new Vector3(1f, 2f, 3f);
    private readonly object m_BoxedVector2 = new Vector2(1f, 2f);
    private readonly object m_BoxedVector4 = new Vector4(1f, 2f, 3f, 4f);
    private readonly object m_BoxedRotation = Quaternion.identity;
    private readonly object m_BoxedColor = new Color(0.5f, 0.5f, 0.5f);
    private readonly object m_BoxedRect = new Rect(0f, 0f, 1f, 1f);

    private void Run(int iterations)
    {
        Vector3 a = new Vector3(1f, 2f, 3f);
        Vector3 b = new Vector3(-2f, 0.5f, 4f);
        Quaternion q = Quaternion.Euler(10f, 20f, 30f);
        Color colour = new Color(0.2f, 0.4f, 0.6f, 0.8f);
        Bounds bounds = new Bounds(Vector3.zero, Vector3.one);
        Matrix4x4 m = Matrix4x4.TRS(a, q, Vector3.one);
        Rect rect = new Rect(0f, 0f, 10f, 10f);
        Plane plane = new Plane(Vector3.up, Vector3.zero);
        float velocity = 0f;
        float enter;
        for (int i = 0; i < iterations; i++)
        {
            float t = (i % 100) * 0.01f;
            // Vectors.
            Vector3 c = (a + b) * t - a / 3f + Vector3.Scale(a, b);
            c = Vector3.Lerp(c, Vector3.Normalize(b), t) + Vector3.Slerp(a, b, t);
            m_Sink += Vector3.Dot(a, c) + Vector3.Angle(a, c) + Vector3.Distance(a, c) + c.magnitude + c.sqrMagnitude;
            m_Sink += Vector3.Min(a, c).x + Vector3.Max(a, c).y + (-c).z;
            Vector2 flat = c;
            flat = flat + (Vector2)a - flat * t;
            m_Sink += flat.sqrMagnitude + ((Vector3)flat).z;
            m_FlagSink ^= a == c ^ a != c ^ flat == (Vector2)b ^ c.Equals(m_BoxedVector) ^ flat.Equals(m_BoxedVector2);
            m_HashSink ^= c.GetHashCode() ^ flat.GetHashCode();
            Vector4 v4 = new Vector4(c.x, c.y, c.z, t);
            m_FlagSink ^= v4.Equals(m_BoxedVector4);
            m_HashSink ^= v4.GetHashCode();

            // Rotations.
            Quaternion r = q * Quaternion.AngleAxis(t * 90f, b) * Quaternion.Inverse(q);
            r = Quaternion.Slerp(r, Quaternion.LookRotation(b), t) * Quaternion.Lerp(q, r, t);
            r = r * Quaternion.FromToRotation(a, b) * Quaternion.Euler(c);
            c = r * c;
            m_Sink += Quaternion.Angle(q, r) + Quaternion.Dot(q, r) + r.eulerAngles.y + c.x;
            m_FlagSink ^= q == r ^ q != r ^ r.Equals(m_BoxedRotation);
            m_HashSink ^= r.GetHashCode();

            // Colours.
            Color mixed = colour * colour + new Color(t, t, t);
            Color32 bytes = mixed;
            Vector4 channels = mixed;
            m_Sink += bytes.r + channels.w;
            m_FlagSink ^= mixed.Equals(m_BoxedColor);
            m_HashSink ^= mixed.GetHashCode();

            // Bounds, rectangles, planes.
            bounds.Encapsulate(c);
            bounds.SetMinMax(bounds.min, bounds.max + a);
            bounds.center = Vector3.zero;
            bounds.extents = Vector3.one;
            m_Sink += bounds.size.x;
            m_HashSink ^= bounds.GetHashCode();
            rect.xMin = t;
            rect.yMax = 10f - t;
            m_FlagSink ^= rect.Contains(flat) ^ rect == (Rect)m_BoxedRect ^ rect.Equals(m_BoxedRect);
            m_HashSink ^= rect.GetHashCode();
            m_FlagSink ^= plane.Raycast(new Ray(a, b), out enter);
            m_Sink += enter + plane.GetDistanceToPoint(c);

            // Matrices.
            Matrix4x4 n = m * Matrix4x4.TRS(c, r, Vector3.one) * Matrix4x4.Inverse(m);
            m_Sink += n.MultiplyPoint(a).x + n.MultiplyPoint3x4(b).y + n[5] + n[2, 3] + n.GetColumn(1).z;
            m_HashSink ^= n.GetHashCode();

            // Scalars.
            m_Sink += Mathf.SmoothDamp(t, 1f, ref velocity, 0.3f, 10f, 0.02f) + Mathf.Lerp(0f, 1f, t);
            m_FlagSink ^= Mathf.Approximately(t, 0.5f);
        }
    }

    [Test]
    public void ValueTypeOperationsMakeNoGarbage()
    {
        Run(1000);
        long before = GC.GetTotalMemory(false);
        Run(100000);
        long after = GC.GetTotalMemory(false);
        Check.Equal(before, after, "managed heap bytes");
    }
}
