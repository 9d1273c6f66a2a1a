using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls making text assets (Tests/Managed/TextAssetTestCalls.cpp).
    public static class TextAssetTestCalls
    {
        // A text asset named `name` holding the text, as a text resource
        // holds its file's bytes.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern TextAsset NewTextAsset(string name, string text);
    }
}
