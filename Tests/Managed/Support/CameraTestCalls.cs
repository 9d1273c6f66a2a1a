using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the camera tests (Tests/Managed/CameraTestCalls.cpp):
    // camera settings scripts cannot set through the engine API.
    public static class CameraTestCalls
    {
        // The normalized viewport rectangle (0..1 of the window).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetViewport(Camera camera, float x, float y, float width, float height);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetDepth(Camera camera, float depth);

        // A new render texture of that size as the camera's target; the
        // camera is listed again, as a load would.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetNewTargetTexture(Camera camera, int width, int height);

        // The projection, and the orthographic half height in world units.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetOrthographic(Camera camera, bool orthographic, float size);

        // The render manager's window rectangle in pixels.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetWindowWidth();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetWindowHeight();
    }
}
