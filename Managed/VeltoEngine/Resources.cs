using System;
using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public static class Resources
    {
        // Paths are compared without regard to ASCII case; the first entry
        // whose object (or a component of it) fits the type wins.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Object Load(string path, Type systemTypeInstance);
    }

    // A script object that is an asset rather than a component.
    public class ScriptableObject : Object
    {
        // Does nothing for an instance the engine made; made with new, it
        // warns and still makes and links the native script object.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern ScriptableObject();
    }

    public class TextAsset : Object
    {
        // Not valid UTF-8 reads as the empty text; a zero byte ends it.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public override string ToString()
        {
            return text;
        }
    }

    public static class SystemInfo
    {
        public static extern string deviceModel
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string deviceName
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string processorType
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern int graphicsMemorySize
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern int graphicsDeviceID
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // No fill-rate figure exists: always -1.
        public static extern int graphicsPixelFillrate
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    // The store refused a value.
    public sealed class PreferenceStoreException : Exception
    {
        public PreferenceStoreException(string message) : base(message)
        {
        }
    }

    // Int and float values under string keys, kept across runs. A key holds
    // the type of its last write: reading it as the other type gives the
    // default. Save writes the store out; the player also saves on pause and
    // at quit.
    public static class PlayerPrefs
    {
        private const string kRefused = "The preference store did not take the value";

        // An entry of another number kind, or none, gives the default.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetInt(string key, int defaultValue);

        public static int GetInt(string key)
        {
            return GetInt(key, 0);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetFloat(string key, float defaultValue);

        public static float GetFloat(string key)
        {
            return GetFloat(key, 0.0f);
        }

        public static void SetInt(string key, int value)
        {
            if (!TrySetInt(key, value))
                throw new PreferenceStoreException(kRefused);
        }

        public static void SetFloat(string key, float value)
        {
            if (!TrySetFloat(key, value))
                throw new PreferenceStoreException(kRefused);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool TrySetInt(string key, int value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool TrySetFloat(string key, float value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Save();
    }
}
