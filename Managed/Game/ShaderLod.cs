using System.Collections;
using VeltoEngine;

// The shader detail for the screen: the large screens get the cheaper shaders.
public static class ShaderLod
{
    public static IEnumerator ShaderLodRoutine()
    {
        Shader.globalMaximumLOD = Screen.width >= 1024 ? 100 : 300;
        yield break;
    }
}
