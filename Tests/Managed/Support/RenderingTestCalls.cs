using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the rendering tests (Tests/Managed/RenderingTestCalls.cpp).
    public static class RenderingTestCalls
    {
        // A material of the named shader (the default shader, without
        // properties, for a name no shader has).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Material NewMaterial(string name, string shaderName);

        // The built-in "Default-Diffuse.mat".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Material BuiltinDiffuseMaterial();

        // An RGBA32 texture holding the pixels (rows from the bottom).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Texture2D NewTexture2D(int width, int height, Color32[] pixels);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern RenderTexture NewRenderTexture(int width, int height);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Renderer AddMeshRenderer(GameObject gameObject);

        // Slot i refers to materials[i] (null: an empty slot).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetMaterials(Renderer renderer, Material[] materials);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MaterialCount(Renderer renderer);

        // The instance ID a slot stores, whether or not the material lives.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MaterialID(Renderer renderer, int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int InstanceID(Object obj);

        // The colour of the property whose name the UTF-8 bytes spell,
        // interned natively.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ColorByUTF8Name(Material material, byte[] utf8, out Color value);

        // The texture's instance ID in the material's saved property (-1: no
        // such saved property).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SavedTextureID(Material material, string name);

        // The device's draws so far this frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int DrawCallCount();

        // Drawing in window pixels, y up from the bottom; the window cleared to black.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void LoadWindowPixelMatrix();

        // x and y as in LoadWindowPixelMatrix.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReadWindowPixel(int x, int y, out Color32 value);

        // The level of detail of the subshader the shader draws with.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ActiveSubShaderLOD(string shaderName);

        // Native heap allocations of the calling thread so far, the runtime's included.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern long HeapAllocationsOnThisThread();

        // Does nothing: the baseline of the property-name cost.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void TakeObjectAndString(Object obj, string name);
    }
}
