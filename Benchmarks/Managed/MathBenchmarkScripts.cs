using VeltoEngine;

// Managed halves of the math benchmarks (Benchmarks/ScriptingBenchmarks.cpp).
public static class MathBenchmark
{
    // count rotations of a vector by a unit quaternion, each followed by
    // Vector3.Normalize; the sum keeps the work observable.
    public static float RotateAndNormalize(int count)
    {
        Quaternion q = new Quaternion(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f);
        Vector3 v = new Vector3(1f, 2f, 3f);
        float sum = 0f;
        for (int i = 0; i < count; i++)
        {
            v = Vector3.Normalize(q * v);
            sum += v.x;
        }
        return sum;
    }

    // count calls of the Slerp internal call.
    public static float Slerp(int count)
    {
        Quaternion a = Quaternion.identity;
        Quaternion b = new Quaternion(0f, 0.7071068f, 0f, 0.7071068f);
        float sum = 0f;
        for (int i = 0; i < count; i++)
            sum += Quaternion.Slerp(a, b, 0.25f).y;
        return sum;
    }

    // count managed Hamilton products, the baseline of a call that stays managed.
    public static float Multiply(int count)
    {
        Quaternion a = new Quaternion(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f);
        Quaternion b = new Quaternion(0f, 0.7071068f, 0f, 0.7071068f);
        float sum = 0f;
        for (int i = 0; i < count; i++)
            sum += (a * b).y;
        return sum;
    }
}
