using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    // Draws from the engine's one generator, seeded once per process.
    public static class Random
    {
        // Between the bounds, both included, in either order.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float Range(float min, float max);

        // min <= n < max; min when the bounds are equal; max < n <= min when min is above max.
        public static int Range(int min, int max)
        {
            return RandomRangeInt(min, max);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int RandomRangeInt(int min, int max);

        public static Vector3 insideUnitSphere
        {
            get
            {
                Vector3 value;
                INTERNAL_get_insideUnitSphere(out value);
                return value;
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_get_insideUnitSphere(out Vector3 value);
    }
}
