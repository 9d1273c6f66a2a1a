using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only calls of the game-center tests (Tests/Managed/GameCenterTestCalls.cpp):
    // the bridge's state, files and log, which scripts cannot reach.
    public static class GameCenterTestCalls
    {
        // The bridge as at start, its pending answers dropped. A configuration
        // text replaces the file (null: the file is read); the score store is
        // kept or deleted.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ResetBridge(string configuration, bool keepScores);

        // The bridge's worker runs every request made so far and posts its
        // answers; the next frame delivers them. Waits for answers need no
        // clock this way.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Drain();

        // The sign-in state changed from outside, answered like a request.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void TriggerSignIn();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void TriggerLogOut();

        // The score store file ("" without one).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string ReadScoreStore();

        // The bridge's log lines since the last call, each ending in "\n".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string TakeLogLines();

        // How many times scripts called an entry point since the last reset.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern long CallCount();
    }
}
