using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public sealed class Debug
    {
        public Debug()
        {
        }

        // A null message is logged as "Null".
        public static void Log(object message)
        {
            Internal_Log(0, message != null ? message.ToString() : "Null", null);
        }

        // A null message throws NullReferenceException here and logs nothing.
        public static void LogError(object message)
        {
            Internal_Log(2, message.ToString(), null);
        }

        // A null message throws NullReferenceException here and logs nothing.
        public static void LogWarning(object message)
        {
            Internal_Log(1, message.ToString(), null);
        }

        // Level 0 logs, 1 warns, anything else is an error; the context is only
        // the object's instance identifier.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_Log(int level, string msg, Object obj);
    }
}
