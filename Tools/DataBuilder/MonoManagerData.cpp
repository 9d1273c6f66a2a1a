#include "Tools/DataBuilder/MonoManagerData.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRegistration.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

MonoManager* AddMonoManagerToMainData(SerializedFileWriter& mainData, const std::vector<int32_t>& scripts,
                                      const std::vector<std::string>& assemblyNames)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    // A manager takes slot 5 when made; this one is only written, so the
    // builder's live manager (binding the scripts it writes) keeps the slot.
    MonoManager* live = GetMonoManagerPtr();
    auto* manager = static_cast<MonoManager*>(
        Object::CreateByClassID(CLASS_MonoManager, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (live)
        ManagerTable::Set(kMonoManager, live);
    if (!manager)
        return nullptr;
    for (int32_t script : scripts)
        manager->GetScripts().insert(MonoScriptPPtr(script));
    manager->GetAssemblyNames() = assemblyNames;
    if (!mainData.AddObject(*manager, kMonoManagerPathID))
    {
        Object::Destroy(manager);
        return nullptr;
    }
    return manager;
}
