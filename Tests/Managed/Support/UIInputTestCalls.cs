using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only calls of the UI manager tests (Tests/Managed/UIInputTestCalls.cpp).
    public static class UIInputTestCalls
    {
        // The mouse wheel seen in the next frame, in the input manager's
        // delta units ("Mouse ScrollWheel" reads a tenth). Call it for a
        // frame without touches: a touch rewrites the delta.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void TurnMouseWheel(float z);

        // The mouse position in pixels from the bottom left, without a
        // button: the touch layer moves the mouse only under a finger.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void MoveMouse(float x, float y);

        // The model SystemInfo.deviceModel answers; "" brings the host's back.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetDeviceModel(string model);
    }
}
