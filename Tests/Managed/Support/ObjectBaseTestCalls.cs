using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only internal calls for the tests of the engine object base
    // (Tests/Managed/ObjectBaseTestCalls.cpp); the player has none of them.
    public static class ObjectBaseTestCalls
    {
        // Re-parents child under parent (null: a root), keeping its world
        // position. False when a transform is missing or for a cycle.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SetParent(Transform child, Transform parent);

        // An active game object without any component, not even a Transform.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern GameObject MakeGameObjectWithoutTransform(string name);
    }
}
