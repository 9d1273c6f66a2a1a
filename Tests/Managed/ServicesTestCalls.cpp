// The test-only internal calls of VeltoTesting.ServicesTestCalls
// (Tests/Managed/Support/ServicesTestCalls.cs), for the tests of preferences,
// resources, the screen, device information and downloads: what the engine
// holds behind those calls, read back or set directly, and a loopback HTTP
// server inside this process. Registered with the runner's other test calls,
// from the runtime's start hook.
#include "External/prismal/Library/properties.h"
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "PlatformDependent/Linux/URLConnection.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/Managed/ManagedTestRunner.h"
#include "Tests/Web/TestHTTPServer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Handle classes keep their native record first after the object header.
struct ManagedHandle
{
    MonoObject header;
    void* record;
};

void*& RecordOf(MonoObject* handle)
{
    return reinterpret_cast<ManagedHandle*>(handle)->record;
}

// ---- The screen manager

int32_t GetScreenWidth()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetWidth() : -1;
}

int32_t GetScreenHeight()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetHeight() : -1;
}

int32_t GetRequestedOrientation()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetRequestedOrientation() : -1;
}

void SetRequestedOrientation(int32_t orientation)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetRequestedOrientation(orientation);
}

int32_t GetAllowedOrientations()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetAllowedOrientation() : -1;
}

void SetAllowedOrientations(int32_t mask)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->SetAllowedOrientation(~mask, false);
        screen->SetAllowedOrientation(mask, true);
    }
}

float GetSleepTimeout()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetSleepTimeout() : -1.0f;
}

void SetSleepTimeout(float timeout)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(timeout);
}

// ---- Device facts

MonoString* GetHostDeviceModel()
{
    return CreateScriptingStringFromStdString(GetDeviceModel());
}

MonoString* GetHostDeviceName()
{
    return CreateScriptingStringFromStdString(GetDeviceName());
}

MonoString* GetHostProcessorType()
{
    return CreateScriptingStringFromStdString(GetProcessorType());
}

float GetCapsGraphicsMemory()
{
    return GetGraphicsCaps().graphicsMemoryMB;
}

// ---- Preferences

// The preferences file as it is on disk now; empty when there is none.
MonoString* ReadPreferencesFile()
{
    std::ifstream file(GetPreferencesStore().GetPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return CreateScriptingStringFromStdString(text);
}

// ---- Tracked references, touches, bundle requests

void SetTrackedPointer(MonoObject* tracked, intptr_t pointer)
{
    if (tracked)
        RecordOf(tracked) = reinterpret_cast<void*>(pointer);
}

// The input layer's record, copied as the input binding copies it.
mono_bool ReadTouchRecord(int32_t index, Touch* out)
{
    *out = Touch();
    return GetTouch(index, *out);
}

// A bundle request's operation: done from the start, with its bundle.
class MadeBundleOperation final : public AssetBundleCreateOperation
{
public:
    explicit MadeBundleOperation(AssetBundle* bundle) { m_AssetBundle = bundle; }
    bool IsDone() override { return true; }
    float GetProgress() override { return 1.0f; }
};

MonoObject* MakeAssetBundle()
{
    Object* bundle = Object::CreateByClassID(CLASS_AssetBundle, 0, &GetDefaultAllocator(), kCreateObjectDefault);
    bundle->ResetToDefaults();
    return ObjectToScriptingObject(bundle);
}

// The request holds the operation's one reference until DetachBundleOperation.
void AttachBundleOperation(MonoObject* request, MonoObject* bundle)
{
    if (request)
        RecordOf(request) = new MadeBundleOperation(ManagedObjectToNative<AssetBundle>(bundle));
}

void DetachBundleOperation(MonoObject* request)
{
    if (!request)
        return;
    auto* operation = static_cast<AsyncOperation*>(RecordOf(request));
    RecordOf(request) = nullptr;
    if (operation)
        operation->Release();
}

// ---- Downloads

// Kept for the whole run: its thread serves every test's downloads, and it
// is never destroyed, so process exit does not wait on a connection.
TestHTTPServer* gServer = nullptr;

// "/text" answers at once; "/gated" sends its first part, then its second
// once the test opens the gate.
MonoString* StartHTTPServer()
{
    if (!gServer)
    {
        gServer = new TestHTTPServer();
        gServer->Route("/text", TestHTTPResponse::Body("downloaded text"));
        TestHTTPResponse gated;
        gated.parts = {"first part, ", "second part"};
        gServer->Route("/gated", gated);
    }
    return CreateScriptingStringFromStdString(gServer->IsRunning() ? gServer->URL("") : std::string());
}

// Returns the setting it replaces.
mono_bool SetBundleCacheEnabled(ScriptingBool enabled)
{
    const bool previous = GetCachingManager().GetEnabled();
    GetCachingManager().SetEnabled(IsTrue(enabled));
    return previous;
}

void OpenServerGate()
{
    if (gServer)
        gServer->OpenGate();
}

// Lets the next frame's poll find what has arrived, waiting at most 50 ms.
void WaitForDownloadActivity()
{
    WaitForURLConnectionActivity(50);
}

// A reference of the test's own to the handle's download; 0 for a disposed handle.
intptr_t HoldDownload(MonoObject* www)
{
    WWW* download = www ? static_cast<WWW*>(RecordOf(www)) : nullptr;
    if (download)
        download->Retain();
    return reinterpret_cast<intptr_t>(download);
}

WWW* Held(intptr_t download)
{
    return reinterpret_cast<WWW*>(download);
}

int32_t CountDownloadReferences(intptr_t download)
{
    return download ? Held(download)->GetRefCount() : 0;
}

mono_bool IsHeldDownloadDone(intptr_t download)
{
    return download && Held(download)->IsDone();
}

MonoString* GetHeldDownloadURL(intptr_t download)
{
    return download ? CreateScriptingString(Held(download)->GetUrl()) : nullptr;
}

void ReleaseDownload(intptr_t download)
{
    if (download)
        Held(download)->Release();
}

// ---- The game's content bundle on the loopback server

// How long a wait for the server thread may take before the test fails
// instead of hanging; never the reason a test passes.
constexpr int kServerWaitBound = 10000;

// Routes the bundle file at `path` under its file name: "/at-once/NAME"
// answers at once; "/held/NAME" sends the head and the first half, then the
// rest only once the gate opens (once per request), or ends when the client
// hangs up first. Every other target is a 404. False when the file cannot be
// read or there is no server.
mono_bool ServeContentBundle(MonoString* path)
{
    const std::string file = ScriptingStringToStdString(path);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || bytes.empty() || !gServer || !gServer->IsRunning())
        return false;
    const std::string name = std::filesystem::path(file).filename().string();
    gServer->Route("/at-once/" + name, TestHTTPResponse::Body(bytes));
    TestHTTPResponse held;
    held.parts = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
    held.endOnHangUp = true;
    gServer->Route("/held/" + name, held);
    return true;
}

int32_t CountServerRequests(MonoString* target)
{
    return gServer ? gServer->CountRequests(ScriptingStringToStdString(target)) : 0;
}

int32_t CountUnansweredConnections()
{
    return gServer ? gServer->CountUnanswered() : 0;
}

mono_bool WaitForServerRequests(MonoString* target, int32_t count)
{
    return gServer && gServer->WaitForRequests(ScriptingStringToStdString(target), count, kServerWaitBound);
}

mono_bool WaitForUnansweredConnections(int32_t count)
{
    return gServer && gServer->WaitForUnanswered(count, kServerWaitBound);
}

// An empty asset-bundle disk cache, indexed: the next cached download misses
// and is stored. No download may be running.
void ClearBundleCache()
{
    DestroyCachingManager();
    const std::string root = GetCachePath("", false);
    std::error_code ignored;
    if (!root.empty())
        std::filesystem::remove_all(root, ignored);
    if (std::shared_ptr<BundleCache> cache = GetCachingManager().GetCurrentCache())
        cache->WaitForWorker();
}

// The screen manager's size, as the platform layer sets it.
void SetScreenSize(int32_t width, int32_t height)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(width, height);
}

int32_t GetGlobalMaximumLOD()
{
    return Prismal::GetGlobalMaximumLOD();
}

struct ServicesTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.ServicesTestCalls::" managedName, reinterpret_cast<const void*>(&body)                           \
    }
const ServicesTestCall kServicesTestCalls[] = {
    VELTO_TEST_CALL("GetScreenWidth", GetScreenWidth),
    VELTO_TEST_CALL("GetScreenHeight", GetScreenHeight),
    VELTO_TEST_CALL("GetRequestedOrientation", GetRequestedOrientation),
    VELTO_TEST_CALL("SetRequestedOrientation", SetRequestedOrientation),
    VELTO_TEST_CALL("GetAllowedOrientations", GetAllowedOrientations),
    VELTO_TEST_CALL("SetAllowedOrientations", SetAllowedOrientations),
    VELTO_TEST_CALL("GetSleepTimeout", GetSleepTimeout),
    VELTO_TEST_CALL("SetSleepTimeout", SetSleepTimeout),
    VELTO_TEST_CALL("GetHostDeviceModel", GetHostDeviceModel),
    VELTO_TEST_CALL("GetHostDeviceName", GetHostDeviceName),
    VELTO_TEST_CALL("GetHostProcessorType", GetHostProcessorType),
    VELTO_TEST_CALL("GetCapsGraphicsMemory", GetCapsGraphicsMemory),
    VELTO_TEST_CALL("ReadPreferencesFile", ReadPreferencesFile),
    VELTO_TEST_CALL("SetTrackedPointer", SetTrackedPointer),
    VELTO_TEST_CALL("ReadTouchRecord", ReadTouchRecord),
    VELTO_TEST_CALL("MakeAssetBundle", MakeAssetBundle),
    VELTO_TEST_CALL("AttachBundleOperation", AttachBundleOperation),
    VELTO_TEST_CALL("DetachBundleOperation", DetachBundleOperation),
    VELTO_TEST_CALL("StartHTTPServer", StartHTTPServer),
    VELTO_TEST_CALL("SetBundleCacheEnabled", SetBundleCacheEnabled),
    VELTO_TEST_CALL("OpenServerGate", OpenServerGate),
    VELTO_TEST_CALL("WaitForDownloadActivity", WaitForDownloadActivity),
    VELTO_TEST_CALL("HoldDownload", HoldDownload),
    VELTO_TEST_CALL("CountDownloadReferences", CountDownloadReferences),
    VELTO_TEST_CALL("IsHeldDownloadDone", IsHeldDownloadDone),
    VELTO_TEST_CALL("GetHeldDownloadURL", GetHeldDownloadURL),
    VELTO_TEST_CALL("ReleaseDownload", ReleaseDownload),
    VELTO_TEST_CALL("ServeContentBundle", ServeContentBundle),
    VELTO_TEST_CALL("CountServerRequests", CountServerRequests),
    VELTO_TEST_CALL("CountUnansweredConnections", CountUnansweredConnections),
    VELTO_TEST_CALL("WaitForServerRequests", WaitForServerRequests),
    VELTO_TEST_CALL("WaitForUnansweredConnections", WaitForUnansweredConnections),
    VELTO_TEST_CALL("ClearBundleCache", ClearBundleCache),
    VELTO_TEST_CALL("SetScreenSize", SetScreenSize),
    VELTO_TEST_CALL("GetGlobalMaximumLOD", GetGlobalMaximumLOD),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterServicesTestCalls()
{
    for (const ServicesTestCall& call : kServicesTestCalls)
        mono_add_internal_call(call.name, call.body);
}
