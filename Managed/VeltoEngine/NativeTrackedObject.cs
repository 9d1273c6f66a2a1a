using System;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // The base of references to native data that is not an engine object.
    // m_Ptr is zero once the native data is gone.
    [StructLayout(LayoutKind.Sequential)]
    public class NativeTrackedObject
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        protected NativeTrackedObject()
        {
        }

        // Equal when both name the same native data; one whose data is gone
        // equals null.
        public static bool operator ==(NativeTrackedObject x, NativeTrackedObject y)
        {
            object xo = x;
            object yo = y;
            if (yo == null && xo == null)
                return true;
            if (yo == null)
                return x.m_Ptr == IntPtr.Zero;
            if (xo == null)
                return y.m_Ptr == IntPtr.Zero;
            return x.m_Ptr == y.m_Ptr;
        }

        public static bool operator !=(NativeTrackedObject x, NativeTrackedObject y)
        {
            return !(x == y);
        }

        public override bool Equals(object o)
        {
            return (o as NativeTrackedObject) == this;
        }

        // The address's low 32 bits.
        public override int GetHashCode()
        {
            return unchecked((int)m_Ptr.ToInt64());
        }
    }
}
