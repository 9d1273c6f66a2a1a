using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public sealed class Debug
    {
        // Level 0 logs, 1 warns, anything else is an error; the context is only
        // the object's instance identifier.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_Log(int level, string msg, Object obj);
    }
}
