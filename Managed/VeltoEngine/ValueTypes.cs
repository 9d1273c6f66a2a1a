using System;
using System.Globalization;
using System.Runtime.InteropServices;

// Value types native code copies as raw blocks: their field order and widths
// are those of the matching native records. Their arithmetic follows the
// float model of Math.cs.
namespace VeltoEngine
{
    // Channels are nominally 0 to 1; nothing enforces it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Color
    {
        public float r;
        public float g;
        public float b;
        public float a;

        public Color(float r, float g, float b, float a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }

        public Color(float r, float g, float b)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            a = 1f;
        }

        public static Color red
        {
            get { return new Color(1f, 0f, 0f, 1f); }
        }

        public static Color green
        {
            get { return new Color(0f, 1f, 0f, 1f); }
        }

        public static Color white
        {
            get { return new Color(1f, 1f, 1f, 1f); }
        }

        public static Color black
        {
            get { return new Color(0f, 0f, 0f, 1f); }
        }

        // 235/255 and 4/255 in single precision.
        public static Color yellow
        {
            get { return new Color(1f, 0.921568632f, 0.0156862754f, 1f); }
        }

        public static Color operator +(Color a, Color b)
        {
            return new Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
        }

        public static Color operator *(Color a, Color b)
        {
            return new Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
        }

        public static implicit operator Vector4(Color c)
        {
            return new Vector4(c.r, c.g, c.b, c.a);
        }

        public override int GetHashCode()
        {
            return ((Vector4)this).GetHashCode();
        }

        // Only another Color: a boxed Color32 is never equal.
        public override bool Equals(object other)
        {
            if (!(other is Color))
                return false;
            Color c = (Color)other;
            return r.Equals(c.r) && g.Equals(c.g) && b.Equals(c.b) && a.Equals(c.a);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", r, g, b, a);
        }
    }

    // Keeps the runtime's default equality and hash.
    [StructLayout(LayoutKind.Sequential)]
    public struct Color32
    {
        public byte r;
        public byte g;
        public byte b;
        public byte a;

        public Color32(byte r, byte g, byte b, byte a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }

        // Each channel clamped to 0..1, times 255, truncated: 0.999 gives 254,
        // NaN gives 0.
        public static implicit operator Color32(Color c)
        {
            return new Color32((byte)(uint)(Mathf.Clamp01(c.r) * 255f), (byte)(uint)(Mathf.Clamp01(c.g) * 255f),
                               (byte)(uint)(Mathf.Clamp01(c.b) * 255f), (byte)(uint)(Mathf.Clamp01(c.a) * 255f));
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "RGBA({0}, {1}, {2}, {3})", r, g, b, a);
        }
    }

    // The size is never stored: the extents are half of it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Bounds
    {
        private Vector3 m_Center;
        private Vector3 m_Extent;

        public Bounds(Vector3 center, Vector3 size)
        {
            m_Center = center;
            m_Extent = size * 0.5f;
        }

        public Vector3 center
        {
            get { return m_Center; }
            set { m_Center = value; }
        }

        public Vector3 size
        {
            get { return m_Extent * 2f; }
        }

        public Vector3 extents
        {
            get { return m_Extent; }
            set { m_Extent = value; }
        }

        public Vector3 min
        {
            get { return m_Center - m_Extent; }
        }

        public Vector3 max
        {
            get { return m_Center + m_Extent; }
        }

        // Nothing is reordered: a min above max on an axis gives a negative extent there.
        public void SetMinMax(Vector3 min, Vector3 max)
        {
            m_Extent = (max - min) * 0.5f;
            m_Center = min + m_Extent;
        }

        public void Encapsulate(Vector3 point)
        {
            SetMinMax(Vector3.Min(min, point), Vector3.Max(max, point));
        }

        public override int GetHashCode()
        {
            return m_Center.GetHashCode() ^ (m_Extent.GetHashCode() << 2);
        }

        // Centre and extents each compared as a boxed Vector3.
        public override bool Equals(object other)
        {
            if (!(other is Bounds))
                return false;
            Bounds bounds = (Bounds)other;
            return m_Center.Equals(bounds.m_Center) && m_Extent.Equals(bounds.m_Extent);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "(center {0}, extents {1})", m_Center, m_Extent);
        }
    }

    // One key of a curve, as the native float key.
    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
        private float m_Time;
        private float m_Value;
        private float m_InTangent;
        private float m_OutTangent;

        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            m_Time = time;
            m_Value = value;
            m_InTangent = inTangent;
            m_OutTangent = outTangent;
        }

        public float time
        {
            get { return m_Time; }
            set { m_Time = value; }
        }

        public float value
        {
            get { return m_Value; }
            set { m_Value = value; }
        }

        public float inTangent
        {
            get { return m_InTangent; }
            set { m_InTangent = value; }
        }

        public float outTangent
        {
            get { return m_OutTangent; }
            set { m_OutTangent = value; }
        }
    }

    // A bit set over the 32 layers (bit n is layer n).
    [StructLayout(LayoutKind.Sequential)]
    public struct LayerMask
    {
        private int m_Mask;

        public static implicit operator int(LayerMask mask)
        {
            return mask.m_Mask;
        }

        public static implicit operator LayerMask(int intVal)
        {
            LayerMask mask;
            mask.m_Mask = intVal;
            return mask;
        }
    }

    // The four weights first, then the four bone indices. Weight 0 and bone
    // index 0 are the only ones scripts write.
    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        private float m_Weight0;
        private float m_Weight1;
        private float m_Weight2;
        private float m_Weight3;
        private int m_BoneIndex0;
        private int m_BoneIndex1;
        private int m_BoneIndex2;
        private int m_BoneIndex3;

        public float weight0
        {
            get { return m_Weight0; }
            set { m_Weight0 = value; }
        }

        public float weight1
        {
            get { return m_Weight1; }
        }

        public float weight2
        {
            get { return m_Weight2; }
        }

        public float weight3
        {
            get { return m_Weight3; }
        }

        public int boneIndex0
        {
            get { return m_BoneIndex0; }
            set { m_BoneIndex0 = value; }
        }

        public int boneIndex1
        {
            get { return m_BoneIndex1; }
        }

        public int boneIndex2
        {
            get { return m_BoneIndex2; }
        }

        public int boneIndex3
        {
            get { return m_BoneIndex3; }
        }

        public override int GetHashCode()
        {
            return m_BoneIndex0 ^ (m_BoneIndex1 << 2) ^ (m_BoneIndex2 >> 2) ^ (m_BoneIndex3 >> 1) ^
                   (FloatBits.Of(m_Weight0) << 5) ^ (FloatBits.Of(m_Weight1) << 4) ^ (FloatBits.Of(m_Weight2) >> 4) ^
                   (FloatBits.Of(m_Weight3) >> 3);
        }

        // The bone indices first, then the weights as a Vector4 against the
        // other's, boxed.
        public override bool Equals(object other)
        {
            if (!(other is BoneWeight))
                return false;
            BoneWeight weight = (BoneWeight)other;
            return m_BoneIndex0 == weight.m_BoneIndex0 && m_BoneIndex1 == weight.m_BoneIndex1 &&
                   m_BoneIndex2 == weight.m_BoneIndex2 && m_BoneIndex3 == weight.m_BoneIndex3 &&
                   new Vector4(m_Weight0, m_Weight1, m_Weight2, m_Weight3)
                       .Equals(new Vector4(weight.m_Weight0, weight.m_Weight1, weight.m_Weight2, weight.m_Weight3));
        }
    }

    // A contact of a collision report, written by native code: 24 bytes of
    // vectors and the two colliders' twins.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
#pragma warning disable 169, 649
        private Vector3 m_Point;
        private Vector3 m_Normal;
        private Collider m_ThisCollider;
        private Collider m_OtherCollider;
#pragma warning restore 169, 649

        public Vector3 point
        {
            get { return m_Point; }
        }

        public Vector3 normal
        {
            get { return m_Normal; }
        }
    }

    // The managed form of a particle record, whose colour is packed natively.
    // The scalars follow the native record's order: size, rotation, angular
    // velocity, energy, start energy.
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
#pragma warning disable 169, 649
        private Vector3 m_Position;
        private Vector3 m_Velocity;
        private float m_Size;
        private float m_Rotation;
        private float m_AngularVelocity;
        private float m_Energy;
        private float m_StartEnergy;
        private Color m_Color;
#pragma warning restore 169, 649
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Resolution
    {
#pragma warning disable 169, 649
        private int m_Width;
        private int m_Height;
        private int m_RefreshRate;
        // Always 0 on this platform.
        private int m_Reserved;
#pragma warning restore 169, 649
    }

    public struct CacheIndex
    {
    }
}
