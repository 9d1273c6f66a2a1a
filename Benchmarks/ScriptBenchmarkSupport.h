// The start-up the managed benchmarks share: the engine's classes and messages,
// the managed runtime, and a script manager holding VeltoEngine.dll and one
// benchmark assembly from VELTO_MANAGED_DIR.
#pragma once

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/File.h"

#include <string>

// Null when any step fails. afterRuntime runs once the runtime is up, before
// any assembly loads: the place for internal calls of the benchmark's own.
inline MonoManager* StartScriptingForBenchmark(const char* assembly, void (*afterRuntime)() = nullptr)
{
    const std::string managed = VELTO_MANAGED_DIR;
    // Installs the engine's internal calls, which the runtime registers as it starts.
    RegisterEngineModules();
    RegisterAllEngineClasses();
    Object::RunClassInitializers();
    InitializeEngineMessages();
    ManagerTable::InitClassIDs();
    Object::RunClassPostInitializers();
    BuildEngineMessageTables();
    if (!InitializeMonoRuntime({managed}, managed))
        return nullptr;
    if (afterRuntime)
        afterRuntime();
    SetBaseFolder(managed + "/..");
    auto* manager = static_cast<MonoManager*>(
        Object::CreateByClassID(CLASS_MonoManager, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    manager->GetAssemblyNames() = {"VeltoEngine.dll", "VeltoEditorOnly.dll", assembly};
    if (manager->ReloadAssemblies(manager->GetAvailableAssemblyMask()) != MonoManager::kEverythingLoaded)
        return nullptr;
    return manager;
}
