// `velto-data dump`: the description of a file, and the program itself run
// on files the data builder wrote (output and exit status as a user sees them).
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Tools/VeltoDataProgram.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileLayout.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>

namespace
{
// Checks the dump in two ways: DescribeSerializedFile on a file opened in this process, and the
// built program run on files in a temporary folder. Both are compared with the same expected text,
// to which the program adds a contents section. LevelFile composes the level and stores two object
// sizes that ExpectedLevelText reads, so it has to run first. The last test writes a prefab tree
// instead and looks for the parent names in the listing.
struct ObjectDestroyer
{
    void operator()(Object* object) const { Object::Destroy(object); }
};
// Engine objects are released through Object::Destroy, where a plain unique_ptr would use delete.
typedef std::unique_ptr<Object, ObjectDestroyer> OwnedObject;

OwnedObject Make(int32_t classID)
{
    return OwnedObject(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
}

// Registers the engine classes before each test and owns the objects the level is made of, which
// stay alive until the fixture goes.
class VeltoDataDump : public testing::Test
{
protected:
    void SetUp() override { InitializeEngineClassesForTests(&RegisterCoreClasses); }

    // A level with a game object, its component and a camera placeholder that
    // refers into two other files, plus a destroyed entry and a class the
    // engine does not know.
    std::vector<uint8_t> LevelFile()
    {
        m_GameObject = Make(CLASS_GameObject);
        m_Component = Make(CLASS_Component);
        m_Camera = Make(CLASS_Camera);
        m_Shared = Make(CLASS_GameObject);
        m_Builtin = Make(CLASS_GameObject);
        auto* go = static_cast<Velto::GameObject*>(m_GameObject.get());
        go->GetNameString() = "Main Camera";
        Velto::GameObject::ComponentPair pair(CLASS_Component, CachedPPtr<Velto::Component>());
        // The link is made by instance ID alone; the path ID it is written with comes from the
        // AddObject calls further down.
        pair.second.SetUnresolvedInstanceID(m_Component->GetInstanceID());
        go->GetComponentContainerInternal().push_back(pair);
        Velto::GameObject::ComponentPair builtin(CLASS_Component, CachedPPtr<Velto::Component>());
        // The pair says Component although m_Builtin is a game object. Only its instance ID is
        // stored, which is enough to make the level refer to the resources file.
        builtin.second.SetUnresolvedInstanceID(m_Builtin->GetInstanceID());
        go->GetComponentContainerInternal().push_back(builtin);
        // The component names the shared object as its owner, not m_GameObject, whose list holds
        // it. This gives the level its reference into sharedassets1.assets.
        static_cast<Velto::Component*>(m_Component.get())
            ->GetGameObjectReference()
            .SetUnresolvedInstanceID(m_Shared->GetInstanceID());

        // The three writers share one table, so the level can refer to objects added to the other
        // two. Those objects are added before BuildLayout, when the level's references have to be
        // turned into a file and a path ID.
        BuildObjectTable table;
        SerializedFileWriter level("level0", &table);
        SerializedFileWriter shared("sharedassets1.assets", &table);
        SerializedFileWriter resources("library/velto default resources", &table);
        level.AddObject(*m_GameObject, 1);
        level.AddObject(*m_Component, 2);
        level.AddObject(*m_Camera, 4);
        shared.AddObject(*m_Shared, 10);
        resources.AddObject(*m_Builtin, 7);

        SerializedFileLayout layout = level.BuildLayout();
        // These two entries have no live object behind them, so they are put straight into the
        // finished layout. Path IDs 6 and 9 follow 1, 2 and 4, which keeps the table ascending.
        SerializedFileLayout::Object destroyed;
        destroyed.pathID = 6;
        destroyed.classID = CLASS_GameObject;
        destroyed.isDestroyed = 1;
        destroyed.bytes = {0, 0, 0, 0};
        SerializedFileLayout::Object unknown;
        unknown.pathID = 9;
        unknown.classID = 177;
        layout.objects.push_back(destroyed);
        layout.objects.push_back(unknown);
        // The sizes are taken from the layout, so the expected text follows the fields the engine
        // writes. The extra entries went to the end, so indexes 0 and 1 are still path IDs 1 and
        // 2.
        m_GameObjectSize = layout.objects[0].bytes.size();
        m_ComponentSize = layout.objects[1].bytes.size();
        return ComposeSerializedFile(layout);
    }

    // Only meaningful after LevelFile, since both sizes are 0 until then. The 5 objects are the
    // three added to the level and the two appended entries. Externals are numbered from 1, and
    // the resources file comes first although the shared file got its object earlier.
    std::string ExpectedLevelText() const
    {
        return "version 9\n"
               "engine 3.4.2f2\n"
               "platform 9\n"
               "objects 5\n"
               "externals 2\n"
               "object 1 class 1 GameObject size " +
               std::to_string(m_GameObjectSize) +
               "\n"
               "object 2 class 2 Component size " +
               std::to_string(m_ComponentSize) +
               "\n"
               "object 4 class 20 Camera size 0\n"
               "object 6 class 1 GameObject size 4 destroyed\n"
               "object 9 class 177 <unregistered> size 0\n"
               "external 1 library/velto default resources\n"
               "external 2 sharedassets1.assets\n";
    }

    OwnedObject m_GameObject, m_Component, m_Camera, m_Shared, m_Builtin;
    size_t m_GameObjectSize = 0;
    size_t m_ComponentSize = 0;
};

TEST_F(VeltoDataDump, DescribesTheTableAndTheExternalsInOrder)
{
    const std::vector<uint8_t> bytes = LevelFile();
    TempFolder folder;
    WriteRawFile(folder / "level0", bytes);
    SerializedFile file;
    ASSERT_TRUE(file.OpenFromFile(folder / "level0", ResourceImageGroup(), SerializedFile::kCacheBlockSize,
                                  SerializedFile::kCachedBlocksPerFile, 0));
    // Without this check, a game object written with no bytes would still match, because the
    // expected text repeats the size found.
    EXPECT_GT(m_GameObjectSize, 0u);
    EXPECT_EQ(DescribeSerializedFile(file), ExpectedLevelText());
}

TEST_F(VeltoDataDump, ProgramPrintsTheFileAndTheEngineMessages)
{
    TempFolder folder;
    WriteRawFile(folder / "level0", LevelFile());
    // The command goes through a shell, so the quotes keep the path a single argument.
    const ProgramRun listed = RunVeltoData("dump '" + (folder / "level0") + "'");
    EXPECT_EQ(listed.status, 0);
    // The program adds what it can tell of the game object's contents.
    EXPECT_EQ(listed.output,
              ExpectedLevelText() + "contents 1\n  gameObject \"Main Camera\" layer 0 active 0 parent none\n");

    // Refused by the engine: its own message is printed, and the status says so.
    SerializedFileLayout old;
    old.version = 6;
    SerializedFileLayout::Object object;
    object.pathID = 1;
    object.classID = CLASS_GameObject;
    old.objects.push_back(object);
    WriteRawFile(folder / "old", ComposeSerializedFile(old));
    const ProgramRun refused = RunVeltoData("dump '" + (folder / "old") + "'");
    EXPECT_EQ(refused.status, 1);
    // Position 0 means that the message opens the output. Standard error is dropped in this run,
    // so the message has to arrive on standard output.
    EXPECT_EQ(refused.output.find("Invalid serialized file version. File: \"" + (folder / "old") +
                                  "\". Expected version: 3.4.2f2. Actual version: ."),
              0u)
        << refused.output;
    // A description would begin with the version line; a refused file must not get one.
    EXPECT_EQ(refused.output.find("version 6"), std::string::npos);

    // A file that is not there opens nothing and prints nothing.
    const ProgramRun missing = RunVeltoData("dump '" + (folder / "absent") + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "");

    // Status 2 stands for a command line that cannot be carried out: no file, an unknown verb or
    // no verb. Status 1 is for a file that could not be dumped.
    EXPECT_EQ(RunVeltoData("dump").status, 2);
    EXPECT_EQ(RunVeltoData("no-such-verb x").status, 2);
    EXPECT_EQ(RunVeltoData("").status, 2);
}

// A game object's parent is read through its transform's reference, which the
// dump resolves inside the file: each object of a tree names its parent.
TEST_F(VeltoDataDump, GameObjectsNameTheirParentsWithinTheFile)
{
    BuiltObjects made;
    Transform* rig = MakePrefabGameObject(made, "Rig", GameObjectPlacement());
    ASSERT_NE(rig, nullptr);
    GameObjectPlacement under;
    under.parent = rig;
    Transform* wheel = MakePrefabGameObject(made, "Wheel", under);
    ASSERT_NE(wheel, nullptr);
    // Three levels deep, so that Spoke has to name Wheel, its direct parent, and not the root.
    under.parent = wheel;
    ASSERT_NE(MakePrefabGameObject(made, "Spoke", under), nullptr);
    TempFolder folder;
    SerializedFileWriter shared("sharedassets0.assets");
    ASSERT_TRUE(WritePrefab(shared, *rig));
    ASSERT_TRUE(shared.WriteToFile(folder / "sharedassets0.assets"));
    // The writer works on the live objects, so they are destroyed only once the file is written.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        Object::Destroy(*it);

    const ProgramRun listed = RunVeltoData("dump '" + (folder / "sharedassets0.assets") + "'");
    EXPECT_EQ(listed.status, 0);
    const char* const lines[] = {"gameObject \"Rig\" layer 0 active 0 parent none\n",
                                 "gameObject \"Wheel\" layer 0 active 0 parent \"Rig\"\n",
                                 "gameObject \"Spoke\" layer 0 active 0 parent \"Wheel\"\n"};
    // Each line is searched for by itself, since the listing also holds the object table, whose
    // sizes this test leaves open.
    for (const char* line : lines)
        EXPECT_NE(listed.output.find(line), std::string::npos) << line << listed.output;
}
} // namespace
