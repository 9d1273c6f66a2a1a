#include "Runtime/Mono/MonoRuntime.h"

#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Utilities/LogAssert.h"

#include <mono/metadata/mono-debug.h>

#include <cstdlib>

namespace
{
bool gRuntimeStarted = false;
bool gRuntimeRunning = false;
MonoDomain* gRootDomain = nullptr;
std::vector<std::string> gAssemblyFolders;
MonoRuntimeStartHook gStartHook = nullptr;
InternalCallRegistration gInternalCallRegistration = nullptr;
MainThreadReleaseQueue gHandleReleaseQueue;

class ScriptingBridgeFrameHooks final : public ScriptingFrameHooks
{
public:
    void ReleaseFinalizedRecords() override { gHandleReleaseQueue.Drain(); }
};
ScriptingBridgeFrameHooks gFrameHooks;

// An exception on a managed thread other than the main thread (the
// finalizer thread above all) is reported, not fatal. The runtime offers this
// switch only through its configuration.
constexpr const char kLegacyUnhandledExceptionPolicy[] =
    "<configuration><legacyUnhandledExceptionPolicy enabled=\"1\"/></configuration>";

std::string JoinFolders(const std::vector<std::string>& folders)
{
    std::string joined;
    for (const std::string& folder : folders)
    {
        if (!joined.empty())
            joined += ':';
        joined += folder;
    }
    return joined;
}

mono_bool PlatformAssemblyTest(const char* imageName)
{
    return PlatformAssemblyCallback(imageName);
}
} // namespace

bool InitializeMonoRuntime(const std::vector<std::string>& assemblyFolders, const std::string& /*configFolder*/)
{
    if (gRuntimeStarted)
        return false;
    // Managed code that reached an unregistered call would fail at its first
    // call instead, far from the cause.
    if (!gInternalCallRegistration)
    {
        PrintStartupFailure("InitializeMonoRuntime: no internal-call registration is installed\n");
        return false;
    }
    gRuntimeStarted = true;

    for (size_t i = 0; i < assemblyFolders.size(); ++i)
        PrintConsole("Mono path[%d] = '%s'\n", static_cast<int>(i), assemblyFolders[i].c_str());

    // The core library and the runtime's configuration stay where Debian puts
    // them; the player's assemblies come from the given folders.
    mono_set_assemblies_path(JoinFolders(assemblyFolders).c_str());
    gAssemblyFolders = assemblyFolders;

    mono_config_parse(nullptr);
    mono_config_parse_memory(kLegacyUnhandledExceptionPolicy);
    // Single-precision float arithmetic off: intermediates keep double
    // precision and are rounded at every store, as the math code expects.
    char optimize[] = "--optimize=-float32";
    char* options[] = {optimize};
    mono_jit_parse_options(1, options);
    // Line numbers in managed stack traces come from the symbols opened with each assembly.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);

    // The engine keeps threads attached to the runtime that run native loops
    // and never reach a safepoint (the loading thread waiting for work). The
    // runtime's cooperative default would wait for them forever at the first
    // collection; signals stop them wherever they are.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    gRootDomain = mono_jit_init_version("Velto Root Domain", "v4.0.30319");
    if (!gRootDomain)
        return false;

    mono_thread_set_main(mono_thread_current());
    mono_security_set_core_clr_platform_callback(&PlatformAssemblyTest);

    InstallScriptingObjectLink();
    gInternalCallRegistration();
    if (gStartHook)
        gStartHook();
    gRuntimeRunning = true;
    return true;
}

void SetMonoRuntimeStartHook(MonoRuntimeStartHook hook)
{
    gStartHook = hook;
}

void CleanupMonoRuntime()
{
    if (!gRuntimeRunning)
        return;
    gRuntimeRunning = false;
    // Threads, the thread pool and the root domain go down inside the JIT's cleanup.
    mono_jit_cleanup(gRootDomain);
    gRootDomain = nullptr;
    // Last: the finalizers that ran during the cleanup may have posted records.
    gHandleReleaseQueue.Drain();
}

void SetInternalCallRegistration(InternalCallRegistration registration)
{
    gInternalCallRegistration = registration;
}

MainThreadReleaseQueue& GetHandleReleaseQueue()
{
    return gHandleReleaseQueue;
}

void InstallScriptingFrameHooks()
{
    SetFrameHooks<ScriptingFrameHooks>(&gFrameHooks);
}

void UninstallScriptingFrameHooks()
{
    SetFrameHooks<ScriptingFrameHooks>(nullptr);
}

bool IsMonoRuntimeRunning()
{
    return gRuntimeRunning;
}

MonoDomain* GetMonoRootDomain()
{
    return gRootDomain;
}

bool PlatformAssemblyCallback(const char* path)
{
    std::string folder = path ? path : "";
    for (char& c : folder)
    {
        if (c == '\\')
            c = '/';
    }
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    for (const std::string& assemblyFolder : gAssemblyFolders)
    {
        if (folder == assemblyFolder)
        {
            PrintConsole("Platform assembly: %s (this message is harmless)\n", path);
            return true;
        }
    }
    PrintConsole("Non platform assembly: %s (this message is harmless)\n", path ? path : "");
    return false;
}
