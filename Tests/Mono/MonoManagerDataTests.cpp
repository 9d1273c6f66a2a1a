// The script manager as the data builder writes it into "mainData".

#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

TEST(MonoManagerDataTest, MainDataHoldsTheManagerWithScriptsAndAssemblyNames)
{
    const std::vector<std::string> names = {"VeltoEngine.dll", "Editor.dll", "Game.dll"};
    SerializedFileWriter mainData("mainData");
    MonoManager* manager = AddMonoManagerToMainData(mainData, {-20, -12, -16}, names);
    ASSERT_NE(manager, nullptr);

    TempFolder folder;
    ASSERT_TRUE(mainData.WriteToFile(folder / "mainData"));
    TempFolder dumpFolder;
    FILE* out = std::fopen((dumpFolder / "dump.txt").c_str(), "w");
    ASSERT_EQ(DumpSerializedFile(folder / "mainData", out), 0);
    std::fclose(out);
    std::string dump;
    ASSERT_TRUE(ReadTextFile(dump, dumpFolder / "dump.txt"));
    EXPECT_NE(dump.find("object 6 class 116 MonoManager"), std::string::npos) << dump;

    // Its own stream: the scripts in identifier order, then the names.
    TypeTree tree;
    GenerateTypeTreeForObject(*manager, &tree);
    EXPECT_EQ(tree.m_Type, "MonoManager");
    EXPECT_EQ(tree.m_Version, 2);
    const std::vector<uint8_t> bytes = WriteObject(*manager);
    MonoManager* copy = CreateTestMonoManager({});
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    std::vector<int32_t> scripts;
    for (const MonoScriptPPtr& script : copy->GetScripts())
        scripts.push_back(script.GetInstanceID());
    EXPECT_EQ(scripts, (std::vector<int32_t>{-20, -16, -12}));
    EXPECT_EQ(copy->GetAssemblyNames(), names);
    Object::Destroy(copy);
    Object::Destroy(manager);
}

// The builder's live manager binds the components it writes; a manager made
// only to be written must not take its slot, neither when made nor when gone.
TEST(MonoManagerDataTest, TheWrittenManagerLeavesTheLiveOneInItsSlot)
{
    InitializeEngineClassesForTests(&RegisterEngineModules);
    MonoManager* live = CreateTestMonoManager();
    ASSERT_EQ(GetMonoManagerPtr(), live);
    SerializedFileWriter mainData("mainData");
    MonoManager* written = AddMonoManagerToMainData(mainData, {}, {"VeltoEngine.dll"});
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(GetMonoManagerPtr(), live);
    Object::Destroy(written);
    EXPECT_EQ(GetMonoManagerPtr(), live);
    Object::Destroy(live);
}
