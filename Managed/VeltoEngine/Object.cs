using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // The managed twin of an engine object. Native code reads and writes the two
    // fields at fixed offsets, so their order must not change.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
#pragma warning disable 649
        private int m_InstanceID;
        private IntPtr m_CachedNativeObject;
#pragma warning restore 649

        public Object()
        {
        }

        public override bool Equals(object o)
        {
            return CompareBaseObjects(this, o as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        // Null, destroyed and never-linked objects all count as null.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool CompareBaseObjects(Object lhs, Object rhs);

        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }
    }
}
