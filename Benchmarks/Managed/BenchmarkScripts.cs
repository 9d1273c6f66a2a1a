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
}
