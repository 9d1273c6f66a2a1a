using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // The log's severities, numbered as the engine's log types.
    public enum LogSeverity
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    // Log entries a test expects. A test fails when an entry it declared never
    // comes, and when an error, assert, exception or fatal entry comes that it
    // did not declare (a fatal entry is an Error). Each declaration takes one
    // entry of exactly that text and severity, in any order.
    public static class ExpectLog
    {
        public static void Entry(LogSeverity severity, string text)
        {
            Declare((int)severity, text);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Declare(int severity, string text);
    }
}
