using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only internal calls for the tests of coroutines, script messages
    // and delayed invocation (Tests/Managed/CoroutineTestCalls.cpp); the
    // player has none of them.
    public static class CoroutineTestCalls
    {
        // Native coroutine records alive now.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountCoroutineRecords();

        // Records finalizers gave up that the main thread has not released yet.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountPendingHandleReleases();

        // The time manager's game time of this frame, in seconds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern double GetGameTime();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetFrameCount();

        // Sets the time manager's fixed step; returns the one it replaces.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float SetFixedDeltaTime(float seconds);

        // Starts a replacing load of the build's level, integrated in the next frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool LoadLevel(int index);

        // An asynchronous operation that is done once completed; the test
        // holds one reference to it until it drops the operation.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AsyncOperation MakeHeldOperation();

        // Done now: resumes the coroutine that yielded it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CompleteHeldOperation(AsyncOperation operation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetOperationReferences(AsyncOperation operation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DropHeldOperation(AsyncOperation operation);

        // What the engine's message functions answer: whether a method was called.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SendScriptMessage(GameObject target, string methodName, object value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SendScriptMessageUpwards(GameObject target, string methodName, object value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool BroadcastScriptMessage(GameObject target, string methodName, object value);
    }
}
