namespace VeltoEngine
{
    // The engine's float arithmetic keeps intermediate results in double
    // precision and rounds at stores, and the math types' results are stated
    // in that model. The sum 1e8 + 1 - 1e8 of a dot product keeps the 1 only
    // then: with single-precision intermediates 1e8 + 1 rounds back to 1e8.
    // The engine passes the vectors in, so nothing can be folded at compile time.
    internal static class FloatPrecisionCheck
    {
        // Vector3.Dot((1e8, 1, -1e8), (1, 1, 1)) is 1 in the engine's model.
        public static float Evaluate(Vector3 a, Vector3 b)
        {
            return Vector3.Dot(a, b);
        }
    }
}
