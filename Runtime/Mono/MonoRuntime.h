#pragma once
// Start and stop of the embedded managed runtime. The runtime starts once per
// process, on the main thread, before any engine object exists; every internal
// call is registered before managed code runs.

#include "Runtime/Mono/MonoIncludes.h"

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

// Registers every internal call of the managed engine API. Called once by
// InitializeMonoRuntime, before any managed code runs.
void RegisterEngineInternalCalls();

// Run by InitializeMonoRuntime right after RegisterEngineInternalCalls, before
// any managed code: a test host registers its own internal calls here, since
// the first scene's scripts run before start-up returns. Null: none.
typedef void (*MonoRuntimeStartHook)();
void SetMonoRuntimeStartHook(MonoRuntimeStartHook hook);
