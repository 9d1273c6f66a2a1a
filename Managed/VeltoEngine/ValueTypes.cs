using System;
using System.Runtime.InteropServices;

// Value types native code copies as raw blocks: their field order and widths
// are those of the matching native records.
namespace VeltoEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public struct Color
    {
        public float r;
        public float g;
        public float b;
        public float a;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Color32
    {
        public byte r;
        public byte g;
        public byte b;
        public byte a;
    }

    // The size is never stored: the extents are half of it.
    [StructLayout(LayoutKind.Sequential)]
    public struct Bounds
    {
#pragma warning disable 169, 649
        private Vector3 m_Center;
        private Vector3 m_Extent;
#pragma warning restore 169, 649
    }

    // One key of a curve, as the native float key.
    [StructLayout(LayoutKind.Sequential)]
    public struct Keyframe
    {
#pragma warning disable 169, 649
        private float m_Time;
        private float m_Value;
        private float m_InTangent;
        private float m_OutTangent;
#pragma warning restore 169, 649
    }

    // A bit set over the 32 layers.
    [StructLayout(LayoutKind.Sequential)]
    public struct LayerMask
    {
#pragma warning disable 169, 649
        private int m_Mask;
#pragma warning restore 169, 649
    }

    // The four weights first, then the four bone indices.
    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
#pragma warning disable 169, 649
        private float m_Weight0;
        private float m_Weight1;
        private float m_Weight2;
        private float m_Weight3;
        private int m_BoneIndex0;
        private int m_BoneIndex1;
        private int m_BoneIndex2;
        private int m_BoneIndex3;
#pragma warning restore 169, 649
    }

    // The managed form of a particle record, whose colour is packed natively.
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
