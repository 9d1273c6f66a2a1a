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
        // Not valid UTF-8 reads as the empty text.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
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

    public static class PlayerPrefs
    {
        // An entry of another number kind, or none, gives the default.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetInt(string key, int defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetFloat(string key, float defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool TrySetInt(string key, int value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool TrySetFloat(string key, float value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Save();
    }
}
