using System.Runtime.CompilerServices;

// Managed halves of the material property benchmark.
public static class MaterialBenchmark
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void TakeObjectAndString(VeltoEngine.Object self, string name);

    // The sum of the red parts of count reads of the material's colour.
    public static float ReadColors(VeltoEngine.Material material, int count)
    {
        float sum = 0f;
        for (int i = 0; i < count; i++)
            sum += material.color.r;
        return sum;
    }

    public static void CallEmpty(VeltoEngine.Object self, int count)
    {
        for (int i = 0; i < count; i++)
            TakeObjectAndString(self, "_Color");
    }
}
