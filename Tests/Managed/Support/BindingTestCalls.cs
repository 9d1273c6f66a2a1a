using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only internal calls for the engine bindings' tests
    // (Tests/Managed/BindingTestCalls.cpp). Objects they make have no twins
    // yet, so the binding that returns them makes the twins.
    public static class BindingTestCalls
    {
        // count active game objects with a Transform, each named prefix + its
        // instance identifier, tagged unless tag is empty; their identifiers.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int[] MakeGameObjects(string prefix, int count, string tag);

        // count components of the native or script class added to the game
        // object; their identifiers.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int[] AddComponents(VeltoEngine.GameObject gameObject, string className, int count);

        // A Transform on no game object.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern VeltoEngine.Transform MakeDetachedTransform();

        // The native name becomes exactly these bytes.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetNameBytes(VeltoEngine.Object obj, byte[] bytes);

        // Any tag number, named or not.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetTagNumber(VeltoEngine.GameObject gameObject, int tag);

        // child's Transform goes under father's.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void AttachChild(VeltoEngine.GameObject child, VeltoEngine.GameObject father);
    }
}

namespace VeltoEngine
{
    // Calls of the engine's shapes: static, self and a value by reference in,
    // a value type out by value. Each result mixes self's instance identifier
    // (as a float) with v; see BindingTestCalls.cpp.
    public static class BindingProbe
    {
        // Origin v; direction (identifier, v.x + v.y, -v.z).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Ray INTERNAL_CALL_RayOf(Object self, ref Vector3 v);

        // (v.z, v.y, v.x + identifier).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Vector3 INTERNAL_CALL_Vector3Of(Object self, ref Vector3 v);

        // (v.x, v.y, v.z, identifier).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Quaternion INTERNAL_CALL_QuaternionOf(Object self, ref Vector3 v);

        // Element i (in field order) is v.x + i, except the last three: v.y, v.z and the identifier.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Matrix4x4 INTERNAL_CALL_MatrixOf(Object self, ref Vector3 v);

        // A row without a body.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Unbuilt(string text);
    }
}
