using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the GUI pass tests (GUIPassTestCalls.cpp).
    public static class GUIPassTestCalls
    {
        // The three global colours the native style drawer keeps.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetNativeGUIColors(out Color color, out Color backgroundColor,
                                                     out Color contentColor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetNativeGUIEnabled();

        // Entries on the clip stack; -1 without one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetGUIClipDepth();

        // The requests that reached the engine's texture drawing since the
        // last call (then none), and the last one's screen and source rectangles.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TakeDrawTextureRequests(out Rect screenRect, out Rect sourceRect);

        // The in-game windows' turn on an event of this type; whether it was used.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool RunWindowsTurn(int type);
    }
}
