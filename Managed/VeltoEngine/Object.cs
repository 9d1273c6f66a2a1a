using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // The managed twin of an engine object. Native code reads and writes the two
    // fields at fixed offsets, so their order must not change.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
#pragma warning disable 649
        private int m_InstanceID;
        private IntPtr m_CachedNativeObject;
#pragma warning restore 649

        public Object()
        {
        }

        public override bool Equals(object o)
        {
            return CompareBaseObjects(this, o as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        // Null, destroyed and never-linked objects all count as null.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool CompareBaseObjects(Object lhs, Object rhs);

        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // "Name (VeltoEngine.Class)", or "null" once the native object is gone.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public override extern string ToString();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern Object Internal_CloneSingle(Object data);

        private static Object Internal_InstantiateSingle(Object data, Vector3 pos, Quaternion rot)
        {
            return INTERNAL_CALL_Internal_InstantiateSingle(data, ref pos, ref rot);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern Object INTERNAL_CALL_Internal_InstantiateSingle(Object data, ref Vector3 pos,
                                                                              ref Quaternion rot);

        // A clone of original at that place. A destroyed original gets past the
        // argument check (it is no null reference) and fails in native code.
        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            EnsureArgumentNotNull(original, "The thing you want to instantiate is null.");
            return Internal_InstantiateSingle(original, position, rotation);
        }

        public static Object Instantiate(Object original)
        {
            EnsureArgumentNotNull(original, "The thing you want to instantiate is null.");
            return Internal_CloneSingle(original);
        }

        // A plain reference test on purpose: the engine's equality would also
        // stop destroyed objects, whose error the native call reports itself.
        private static void EnsureArgumentNotNull(object arg, string message)
        {
            if (ReferenceEquals(arg, null))
                throw new ArgumentException(message);
        }

        // Takes the instance identifier as it is: a dead object is no error.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Destroy(Object obj, float t);

        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0f);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyImmediate(Object obj, bool allowDestroyingAssets);

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DontDestroyOnLoad(Object target);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Object[] FindObjectsOfType(Type type);

        // Null when nothing of the type is loaded, and when the type is refused
        // (the search logs why and gives no array).
        public static Object FindObjectOfType(Type type)
        {
            Object[] found = FindObjectsOfType(type);
            return found != null && found.Length > 0 ? found[0] : null;
        }
    }
}
