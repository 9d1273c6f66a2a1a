#pragma once
// Start-up of the managed runtime for a test program: once per process, with
// Data/Managed of the build tree (VeltoEngine.dll and the test scripts) on the
// assembly path and the build's Data folder as base folder. The program links
// the top library, whose registration installs the engine's internal calls.

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline const std::string& TestDataFolder()
{
    static const std::string folder = VELTO_TEST_DATA_DIR;
    return folder;
}

inline std::string TestManagedFolder()
{
    return TestDataFolder() + "/Managed";
}

// What the runtime printed while starting (the "Mono path" lines).
inline std::string& MonoStartupOutput()
{
    static std::string output;
    return output;
}

inline void StartMonoRuntimeForTests(void (*registerTestInternalCalls)() = nullptr)
{
    static const bool started = [registerTestInternalCalls] {
        InitializeEngineClassesForTests(&RegisterEngineModules);
        testing::internal::CaptureStdout();
        const bool ok = InitializeMonoRuntime({TestManagedFolder()}, TestManagedFolder());
        MonoStartupOutput() = testing::internal::GetCapturedStdout();
        if (ok && registerTestInternalCalls)
            registerTestInternalCalls();
        return ok;
    }();
    ASSERT_TRUE(started);
}

// A script manager named like the player's: the engine assembly, the entry the
// player never loads, and the test scripts.
inline MonoManager* CreateTestMonoManager(const std::vector<std::string>& assemblyNames = {
                                              "VeltoEngine.dll", "VeltoEditorOnly.dll", "VeltoTestScripts.dll"})
{
    auto* manager = static_cast<MonoManager*>(
        Object::CreateByClassID(CLASS_MonoManager, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    manager->GetAssemblyNames() = assemblyNames;
    return manager;
}

// What script components need to run in a test: fresh behaviour lists and a
// time and delayed-call manager in their slots. The test destroys both.
struct ScriptFrameManagersForTests
{
    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
};

inline ScriptFrameManagersForTests CreateScriptFrameManagersForTests()
{
    DestroyBehaviourManagers();
    CreateBehaviourManagers();
    ScriptFrameManagersForTests managers;
    managers.time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0));
    managers.calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, 0));
    ManagerTable::Set(kTimeManager, managers.time);
    ManagerTable::Set(kDelayedCallManager, managers.calls);
    return managers;
}

// Destroys the objects a test made, newest first; a game object goes with its
// hierarchy. Objects already gone are skipped.
inline void DestroyTestObjects(const std::vector<int32_t>& instanceIDs)
{
    for (auto it = instanceIDs.rbegin(); it != instanceIDs.rend(); ++it)
    {
        if (Object* object = Object::LookupInstanceID(*it))
        {
            if (Object::IsDerivedFrom(object, CLASS_GameObject))
                DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
            else
                Object::Destroy(object);
        }
    }
}
