#pragma once
// Start-up of the managed runtime for a test program: once per process, with
// Data/Managed of the build tree (VeltoEngine.dll and the test scripts) on the
// assembly path and the build's Data folder as base folder.

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <string>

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
        InitializeEngineClassesForTests();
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
