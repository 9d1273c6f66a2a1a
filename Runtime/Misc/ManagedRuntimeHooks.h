#pragma once
// What the player layer needs of the managed runtime before (and without
// linking) the scripting layer: the loading thread must be attached to the
// runtime so objects read on it may create and reference managed objects, and
// the unused-asset collection runs one full managed collection with the twin
// handles weakened. The scripting layer installs the real implementation at
// start-up; until then the default does nothing, which is right for a player
// without a managed runtime.

#include <string>
#include <vector>

class ManagedRuntimeHooks
{
public:
    virtual ~ManagedRuntimeHooks() = default;

    // Called on the main thread when the loading thread is started; the value
    // is handed to AttachCurrentThread on the loading thread.
    virtual void* GetCurrentDomain() { return nullptr; }
    // Called on the loading thread first thing; returns what DetachCurrentThread takes.
    virtual void* AttachCurrentThread(void* /*domain*/) { return nullptr; }
    // Called on the loading thread last thing.
    virtual void DetachCurrentThread(void* /*attachment*/) {}

    // Unused-asset collection, main thread: weaken every twin handle, run one
    // full collection, strengthen the survivors again.
    virtual void WeakenTwinHandles() {}
    virtual void CollectAllGenerations() {}
    virtual void StrengthenTwinHandles() {}

    // Start-up, once the global managers are loaded: the script assemblies the
    // build needs that are not loaded ("Managed/<name>"), each logged. A
    // player without a managed runtime needs none.
    virtual std::vector<std::string> FindMissingScriptAssemblies() { return {}; }
    // The exit status scripts set (System.Environment.ExitCode); main thread.
    virtual int GetExitCode() { return 0; }
};

// Null restores the default. Installed on the main thread before the loading
// thread first starts.
void SetManagedRuntimeHooks(ManagedRuntimeHooks* hooks);
ManagedRuntimeHooks& GetManagedRuntimeHooks();
