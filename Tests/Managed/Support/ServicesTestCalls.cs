using System;
using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only internal calls for the tests of preferences, resources, the
    // screen, device information and downloads (Tests/Managed/ServicesTestCalls.cpp);
    // the player has none of them.
    public static class ServicesTestCalls
    {
        // ---- The screen manager, read and set past the script API

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetScreenWidth();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetScreenHeight();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetRequestedOrientation();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetRequestedOrientation(int orientation);

        // The autorotation bits: 1 portrait, 2 upside down, 4 landscape left, 8 landscape right.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetAllowedOrientations();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetAllowedOrientations(int mask);

        // 0 while the device is kept awake, else the idle timer's 15 seconds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetSleepTimeout();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetSleepTimeout(float timeout);

        // ---- What the platform layer and the capability record hold

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetHostDeviceModel();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetHostDeviceName();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetHostProcessorType();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetCapsGraphicsMemory();

        // ---- Preferences

        // The preferences file's text as it is on disk; empty when there is none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string ReadPreferencesFile();

        // ---- Tracked references, touches, bundle requests

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetTrackedPointer(NativeTrackedObject tracked, IntPtr pointer);

        // The input layer's touch record at the index, copied as one block.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool ReadTouchRecord(int index, out Touch touch);

        // A new asset bundle object, empty.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AssetBundle MakeAssetBundle();

        // Gives the request a finished operation that made the bundle (null
        // for none); the request holds it until detached.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void AttachBundleOperation(AssetBundleCreateRequest request, AssetBundle bundle);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DetachBundleOperation(AssetBundleCreateRequest request);

        // ---- Downloads from a loopback server in this process

        // Starts the server on first use; its address, "http://127.0.0.1:PORT".
        // "/text" answers at once; "/gated" sends a first part, and the rest
        // only after OpenServerGate (once per request).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string StartHTTPServer();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void OpenServerGate();

        // With the asset-bundle cache on, a download first looks in the cache
        // and fetches a file that is no bundle twice; off, it fetches once.
        // Returns the setting it replaces.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SetBundleCacheEnabled(bool enabled);

        // Waits up to 50 ms for a download's socket, so the next frame has
        // something to read.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void WaitForDownloadActivity();

        // One reference of the test's own to the handle's native download,
        // so it can be read after the handle gave up its own.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr HoldDownload(WWW www);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountDownloadReferences(IntPtr download);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsHeldDownloadDone(IntPtr download);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetHeldDownloadURL(IntPtr download);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReleaseDownload(IntPtr download);

        // ---- The game's content bundle on the loopback server

        // Routes the bundle file under its name: "/at-once/NAME" answers at
        // once, "/held/NAME" sends half and the rest once the gate opens;
        // every other target is a 404. Start the server first.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool ServeContentBundle(string path);

        // Requests the server received for exactly this target.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountServerRequests(string target);

        // Connections that ended before their whole response was sent.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountUnansweredConnections();

        // Wait (on the server thread, not on time) until the count is reached;
        // false when it never is.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool WaitForServerRequests(string target, int count);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool WaitForUnansweredConnections(int count);

        // An empty, indexed asset-bundle disk cache; no download may be running.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearBundleCache();

        // ---- The screen size and the shader detail, past the script API

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetScreenSize(int width, int height);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetGlobalMaximumLOD();
    }
}
