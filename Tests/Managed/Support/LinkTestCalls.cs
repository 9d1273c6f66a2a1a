using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only calls of the link tests (Tests/Managed/LinkTestCalls.cpp).
    public static class LinkTestCalls
    {
        // The last link the engine was asked to open ("" before the first).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string LastOpenedLink();

        // One reachable interface, or none; the runner puts the host's
        // interfaces back after each test.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetNetworkUp(bool up);
    }
}
