using System;
using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public sealed class Camera : Behaviour
    {
        // The first enabled camera of the objects tagged MainCamera, or null.
        public static extern Camera main
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // Another name for main.
        public static Camera mainCameraAlias
        {
            get { return main; }
        }

        // The on-screen cameras first, then those that render into a texture.
        public static extern Camera[] allCameras
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern float pixelWidth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern float pixelHeight
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // The ray from the near plane through the pixel; z is ignored.
        public Ray ScreenPointToRay(Vector3 position)
        {
            Ray value;
            INTERNAL_CALL_ScreenPointToRay(this, ref position, out value);
            return value;
        }

        // The ray through the point of the camera's rectangle (0..1); z is ignored.
        public Ray ViewportPointToRay(Vector3 position)
        {
            Ray value;
            INTERNAL_CALL_ViewportPointToRay(this, ref position, out value);
            return value;
        }

        // The world point at the pixel, position.z in front of the camera.
        public Vector3 ScreenToWorldPoint(Vector3 position)
        {
            Vector3 value;
            INTERNAL_CALL_ScreenToWorldPoint(this, ref position, out value);
            return value;
        }

        // The pixel of the world point; z is its distance in front of the camera.
        public Vector3 WorldToScreenPoint(Vector3 position)
        {
            Vector3 value;
            INTERNAL_CALL_WorldToScreenPoint(this, ref position, out value);
            return value;
        }

        // The z of the position is ignored by the two ray calls.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_ScreenPointToRay(Camera self, ref Vector3 position, out Ray value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_ViewportPointToRay(Camera self, ref Vector3 position, out Ray value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_ScreenToWorldPoint(Camera self, ref Vector3 position,
                                                                    out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_WorldToScreenPoint(Camera self, ref Vector3 position,
                                                                    out Vector3 value);
    }
}
