namespace VeltoEngine
{
    // The engine's float arithmetic keeps intermediate results in double
    // precision. 1e30f * 1e30f overflows single precision but not double, so
    // this returns 1e30 only when intermediates are wider than float.
    internal static class FloatPrecisionCheck
    {
        public static float Evaluate(float a, float b, float c)
        {
            return a * b / c;
        }
    }
}
