using System.Runtime.CompilerServices;

// Managed halves of the scripting benchmarks.
public static class ScriptingBenchmark
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void EmptyInternalCall();

    [MethodImpl(MethodImplOptions.NoInlining)]
    public static void Empty()
    {
    }

    public static void CallInternal(int count)
    {
        for (int i = 0; i < count; i++)
            EmptyInternalCall();
    }

    public static void CallManaged(int count)
    {
        for (int i = 0; i < count; i++)
            Empty();
    }

    // The sum of count reads of the game object's layer.
    public static int ReadLayer(VeltoEngine.GameObject gameObject, int count)
    {
        int sum = 0;
        for (int i = 0; i < count; i++)
            sum += gameObject.layer;
        return sum;
    }

    // count reads of the transform's world position, each written back one
    // step along x, the steps going back and forth; returns the final x.
    public static float StepPosition(VeltoEngine.Transform transform, int count)
    {
        VeltoEngine.Vector3 step = new VeltoEngine.Vector3(1f, 0f, 0f);
        for (int i = 0; i < count; i++)
        {
            transform.position = transform.position + step;
            step = -step;
        }
        return transform.position.x;
    }
}
