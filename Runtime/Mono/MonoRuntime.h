#pragma once
// Start and stop of the embedded managed runtime. The runtime starts once per
// process, on the main thread, before any engine object exists; every internal
// call is registered before managed code runs.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Threads/MainThreadReleaseQueue.h"

#include <string>
#include <vector>

// Prints "Mono path[%d] = '%s'" per folder, puts the folders on the runtime's
// assembly search path, and creates the root domain "Velto Root Domain". The
// core library and the runtime's configuration stay where Debian installs
// them (read by mono_config_parse), so configFolder only names where the
// player keeps its own assemblies, as the first folder does. False when the
// runtime cannot start, or when it was started before in this process.
[[nodiscard]] bool InitializeMonoRuntime(const std::vector<std::string>& assemblyFolders,
                                         const std::string& configFolder);
// After all objects are unloaded. The runtime cannot start again in this process.
void CleanupMonoRuntime();
bool IsMonoRuntimeRunning();
MonoDomain* GetMonoRootDomain();

// The runtime's platform-assembly test: whether the assembly's folder is one
// of the start-up folders. Prints which of the two it is.
bool PlatformAssemblyCallback(const char* path);

// Registers every internal call of the managed engine API. The bodies live in
// the scripting library and in the subsystem libraries above it, so only the
// top library can name them all: it installs its registration here
// (RegisterEngineModules does), and InitializeMonoRuntime runs it once, before
// any managed code. Without one installed the runtime does not start.
typedef void (*InternalCallRegistration)();
void SetInternalCallRegistration(InternalCallRegistration registration);

// Native records that managed finalizers give up (handle classes whose record
// must be freed on the main thread). A finalizer only posts; the player loop
// releases what was posted at the start of each frame, through the scripting
// frame hook, and CleanupMonoRuntime releases what is left as its last step.
MainThreadReleaseQueue& GetHandleReleaseQueue();
// The scripting frame hook (Runtime/Misc/PlayerLoopHooks.h); start-up installs
// it, shutdown removes it.
void InstallScriptingFrameHooks();
void UninstallScriptingFrameHooks();

// Run by InitializeMonoRuntime right after the internal-call registration, before
// any managed code: a test host registers its own internal calls here, since
// the first scene's scripts run before start-up returns. Null: none.
typedef void (*MonoRuntimeStartHook)();
void SetMonoRuntimeStartHook(MonoRuntimeStartHook hook);
