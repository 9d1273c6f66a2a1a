using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // A download, which a coroutine may yield to resume once it is done. It
    // holds one reference to its native record in m_Ptr, which DestroyWWW
    // gives up and clears: disposing cancels the transfer first, finalizing
    // does not.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WWW : IDisposable
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        // Served from the asset-bundle cache when that version is there.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern WWW(string url, int version);

        public static WWW LoadCached(string url, int version)
        {
            return new WWW(url, version);
        }

        public void Dispose()
        {
            DestroyWWW(true);
        }

        // The base finalizer runs after this whatever it throws.
        ~WWW()
        {
            DestroyWWW(false);
        }

        // A second call finds m_Ptr cleared and does nothing.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void DestroyWWW(bool cancel);

        public extern bool isDone
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern float progress
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // Null when there is no error.
        public extern string error
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    // A background operation. It holds one reference to its native record in
    // m_Ptr, given up by InternalDestroy. One a script makes with new has no
    // record and counts as done.
    [StructLayout(LayoutKind.Sequential)]
    public class AsyncOperation : YieldInstruction
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        public AsyncOperation()
        {
        }

        ~AsyncOperation()
        {
            InternalDestroy();
        }

        // Leaves an operation without a record alone.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void InternalDestroy();

        public extern bool isDone
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    public sealed class AssetBundleCreateRequest : AsyncOperation
    {
        public AssetBundleCreateRequest()
        {
        }

        public extern AssetBundle assetBundle
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetBundleRequest : AsyncOperation
    {
#pragma warning disable 169
        private int m_Reserved0;
        private int m_Reserved1;
        private int m_Reserved2;
#pragma warning restore 169
    }

    public sealed class AssetBundle : Object
    {
        public AssetBundle()
        {
        }
    }
}
