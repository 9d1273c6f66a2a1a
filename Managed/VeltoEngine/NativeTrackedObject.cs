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
    }
}
