using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only internal calls for the tests of the application, time, random
    // and logging calls (Tests/Managed/ApplicationTestCalls.cpp); the player
    // has none of them.
    public static class ApplicationTestCalls
    {
        // Seeds the generator behind VeltoEngine.Random, which scripts cannot.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SeedScriptRandom(uint seed);

        // What a new engine Rand of that seed draws: a float range, an integer
        // range, then a point of the unit ball.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DrawFromRand(uint seed, float min, float max, int intMin, int intMax,
                                               out float range, out int intRange, out Vector3 sphere);

        // The time manager's fixed-step clock, whatever clock scripts see now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetFixedClock(out double time, out float step);

        // The time manager's frame clock, whatever clock scripts see now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern double GetFrameClockTime();

        // The operating system's identifier of the calling thread.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern long CurrentNativeThreadId();

        // Logs the text as a plain entry on a new native thread (attached to
        // the runtime first only when asked) and waits for it; answers that
        // thread's identifier and whether it was attached once it had logged.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern long LogOnNativeThread(string message, bool attachFirst, out bool attachedAfter);

        // The line, mode bits and context identifier of this test's last entry
        // with exactly that text; false when none came.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetLoggedEntry(string message, out int line, out int mode, out int context);

        // The source file that entry names; null when none came.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetLoggedEntryFile(string message);

        // A handle over a new operation record that never finishes; the
        // handle holds the record's only reference.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AsyncOperation MakeCountedOperation();

        // Records of MakeCountedOperation deleted so far.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountDeletedOperations();

        // References to the handle's record; 0 when it has none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetOperationReferences(AsyncOperation operation);
    }
}
