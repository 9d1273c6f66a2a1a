using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    // Draws from the engine's one generator, seeded once per process.
    public static class Random
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float Range(float min, float max);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int RandomRangeInt(int min, int max);

        public static extern Vector3 insideUnitSphere
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }
}
