// Assemblies that are missing or are not assemblies. The runtime starts once
// per process; every test makes its own script manager over its own folder.

#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Checks what ReloadAssemblies reports for an assembly file that is absent, holds junk or is asked
// for under an unsafe name. SetUp points the base folder at a temporary folder with a new Managed
// directory, a test puts its files there, and Load then returns the result code, console text and
// log entries of one reload together. The test owns the manager it creates and destroys it itself.
class MonoAssemblyFailureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartMonoRuntimeForTests();
        ASSERT_TRUE(CreateDirectory(folder / "Managed"));
        SetBaseFolder(folder.Path());
    }

    struct Outcome
    {
        MonoManager::AssemblyLoadResult result;
        std::string console;
        std::vector<LogCapture::Entry> log;
    };
    // Keeps the two channels apart: LogCapture takes engine log entries, the gtest capture takes
    // stdout. It asks only for what the manager itself reports as available.
    Outcome Load(MonoManager& manager)
    {
        LogCapture capture;
        testing::internal::CaptureStdout();
        Outcome outcome;
        outcome.result = manager.ReloadAssemblies(manager.GetAvailableAssemblyMask());
        outcome.console = testing::internal::GetCapturedStdout();
        outcome.log = capture.Entries();
        return outcome;
    }

    TempFolder folder;
};

void CopyEngineAssemblyTo(const std::string& managedFolder)
{
    std::string bytes;
    // A failed ASSERT leaves only this helper, so the calling test is marked failed but runs on.
    ASSERT_TRUE(ReadTextFile(bytes, TestManagedFolder() + "/VeltoEngine.dll"));
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), managedFolder + "/VeltoEngine.dll"));
}
} // namespace

TEST_F(MonoAssemblyFailureTest, MissingEngineAssemblyIsOnlyReportedAsFailed)
{
    MonoManager* manager = CreateTestMonoManager();
    const Outcome outcome = Load(*manager);
    EXPECT_EQ(outcome.result, MonoManager::kFailedLoadingEngineAssembly);
    // This console text belongs to a file that exists but cannot be opened, as the next test
    // shows. An absent file gives the log error alone.
    EXPECT_EQ(outcome.console.find("Failed loading assembly"), std::string::npos) << outcome.console;
    ASSERT_EQ(outcome.log.size(), 1u);
    EXPECT_EQ(outcome.log[0].message, "Loading script assembly \"Managed/VeltoEngine.dll\" failed!");
    EXPECT_EQ(outcome.log[0].type, kLogTypeError);
    // After the failure the manager can still be queried and answers with null.
    EXPECT_EQ(manager->GetEngineImage(), nullptr);
    EXPECT_EQ(manager->GetClassForClassID(CLASS_Transform), nullptr);
    EXPECT_EQ(manager->GetCommonClasses().invokeMember, nullptr);
    Object::Destroy(manager);
}

TEST_F(MonoAssemblyFailureTest, EngineFileThatIsNotAnAssemblyFailsToOpen)
{
    const std::string junk = "this is not an assembly at all";
    ASSERT_TRUE(WriteBytesToFile(junk.data(), junk.size(), folder / "Managed/VeltoEngine.dll"));
    MonoManager* manager = CreateTestMonoManager();
    const Outcome outcome = Load(*manager);
    EXPECT_EQ(outcome.result, MonoManager::kFailedLoadingEngineAssembly);
    EXPECT_NE(outcome.console.find("Failed loading assembly Managed/VeltoEngine.dll\n"), std::string::npos)
        << outcome.console;
    ASSERT_EQ(outcome.log.size(), 1u);
    EXPECT_EQ(outcome.log[0].message, "Loading script assembly \"Managed/VeltoEngine.dll\" failed!");
    Object::Destroy(manager);
}

TEST_F(MonoAssemblyFailureTest, MissingGameAssemblyIsSkippedSilently)
{
    CopyEngineAssemblyTo(folder / "Managed");
    MonoManager* manager = CreateTestMonoManager({"VeltoEngine.dll", "Editor.dll", "Missing.dll"});
    const MonoManager::AssemblyMask mask = manager->GetAvailableAssemblyMask();
    // The mask follows the name list by position: only the copied VeltoEngine.dll has a file, so
    // only entry 0 is true.
    EXPECT_EQ(mask, (MonoManager::AssemblyMask{true, false, false}));
    const Outcome outcome = Load(*manager);
    EXPECT_EQ(outcome.result, MonoManager::kEverythingLoaded);
    EXPECT_TRUE(outcome.log.empty());
    EXPECT_NE(manager->GetEngineImage(), nullptr);
    EXPECT_EQ(manager->GetScriptImage(2), nullptr);

    // Asked for anyway, it is reported; an unsafe name is never read.
    manager->GetAssemblyNames() = {"VeltoEngine.dll", "Editor.dll", "Missing.dll", "../VeltoEngine.dll"};
    LogCapture capture;
    // Entry 1, Editor.dll, is not requested. The engine assembly loads, so the result is the
    // script failure code and not the engine one.
    EXPECT_EQ(manager->ReloadAssemblies({true, false, true, true}), MonoManager::kFailedLoadingScriptAssemblies);
    EXPECT_EQ(capture.Count("Loading script assembly \"Managed/Missing.dll\" failed!"), 1);
    EXPECT_EQ(capture.Count("Loading script assembly \"Managed/../VeltoEngine.dll\" failed!"), 1);
    Object::Destroy(manager);
}
