#include "Tools/DataBuilder/MonoManagerData.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRegistration.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

MonoManager* AddMonoManagerToMainData(SerializedFileWriter& mainData, const std::vector<int32_t>& scripts,
                                      const std::vector<std::string>& assemblyNames)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* manager = static_cast<MonoManager*>(
        Object::CreateByClassID(CLASS_MonoManager, 0, &GetDefaultAllocator(), kCreateObjectDefault));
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
