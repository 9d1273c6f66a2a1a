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
}
