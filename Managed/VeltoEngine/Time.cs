using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public static class Time
    {
        // The frame time, or the fixed time while the fixed step runs.
        public static extern float time
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern float deltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern float fixedDeltaTime
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern float timeScale
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern int frameCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern float realtimeSinceStartup
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }
}
