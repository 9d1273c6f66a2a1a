using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only internal calls for the transform and input tests
    // (Tests/Managed/TransformInputTestCalls.cpp); the player has none of them.
    public static class TransformInputTestCalls
    {
        // The input manager's text typed this frame; the frame's end clears it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetInputString(string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetCompositionString(string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetCompositionCursorPos(out float x, out float y);

        // The orientation the platform layer answers (1 portrait, as at start).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetDeviceOrientation(int orientation);

        // A key axis of the input manager with its value set until the next
        // frame's axis update.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void AddAxis(string name, int positiveKey, float value);

        // Removes every axis of the name; returns how many there were.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RemoveAxes(string name);

        // The engine's key-name table: the name of a code, "" when it has none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string KeyName(int keyCode);
    }
}
