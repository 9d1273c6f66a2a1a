// The Animation component's stored form: its type tree, the references the
// remapper visits, and a builder-written animated object loaded back through
// the persistent manager and listed by `velto-data dump`.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Animation/AnimatedProbe.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Checks the stored component through the engine's own transfer code. The file tests write an
// animated object, destroy the source clips, load the file through a new persistent manager and
// find the objects by path ID. Clips take the IDs from 1 in list order and the component comes
// three after the last clip: 5 for two clips, 6 for three. Loaded objects must be integrated
// before they are looked up, and the test destroys them itself.
class AnimationFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAnimationClasses, &animation_tests::DeclareAnimationTestClasses);
        SetConsoleOpen(false);
    }
    TempFolder m_Folder;
};

// The part of a type tree node worth comparing, so that a whole level can be written as a literal
// list and checked in one expectation.
struct Node
{
    std::string name;
    std::string type;
    uint32_t flags;
};

// Lists direct children only, in stored order. The alignment bits are masked out so that the
// expected flags are the field's own; a test that cares about alignment must look at the tree node
// itself.
std::vector<Node> Children(const TypeTree& node)
{
    std::vector<Node> nodes;
    for (const TypeTree& child : node.m_Children)
        nodes.push_back(
            {child.m_Name, child.m_Type, child.m_MetaFlag & ~(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)});
    return nodes;
}

// Lets vectors of nodes be compared by EXPECT_EQ; order counts, so a field that moved fails as
// surely as a renamed one.
bool operator==(const Node& a, const Node& b)
{
    return a.name == b.name && a.type == b.type && a.flags == b.flags;
}

// Found by GoogleTest through the argument's namespace when it reports a mismatch. Flags are
// printed in hex to match the literals in the expected lists.
void PrintTo(const Node& node, std::ostream* out)
{
    *out << node.name << ":" << node.type << ":" << std::hex << node.flags;
}

// Notes each ID it is offered and answers with the ID plus 1000, so a test can see both which
// references were visited and that the answer was stored. Zero stays zero, keeping an empty
// reference empty.
class AnimationFileRecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags) override
    {
        seen.push_back(instanceID);
        return instanceID == 0 ? 0 : instanceID + 1000;
    }
    std::vector<int32_t> seen;
};

TEST_F(AnimationFileTest, TypeTreeNamesTheFieldsInOrder)
{
    auto* animation = static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, 0));
    TypeTree tree;
    GenerateTypeTreeForObject(*animation, &tree);
    // The tree does not depend on the object once generated, so the object can go before a failed
    // assertion gets a chance to leave it behind.
    Object::Destroy(animation);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Animation");
    EXPECT_EQ(tree.m_Version, 3);
    const std::vector<Node> expected = {{"m_GameObject", "PPtr<GameObject>", 0x10061},
                                        {"m_Enabled", "UInt8", 0x101},
                                        {"m_Animation", "PPtr<AnimationClip>", 0x800},
                                        {"m_Animations", "vector", 0x800},
                                        {"m_WrapMode", "SInt32", 0},
                                        {"m_PlayAutomatically", "bool", 0x800},
                                        {"m_AnimatePhysics", "bool", 0},
                                        {"m_CullingType", "SInt32", 0},
                                        {"m_UserAABB", "AABB", 1}};
    EXPECT_EQ(Children(tree), expected);
    const TypeTree* element = TypeTree::FindByPath(tree, "m_Animations.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "PPtr<AnimationClip>");
    // The list's 0x800 shows up here combined with the reference fields' own 0x1.
    EXPECT_EQ(Children(*element), (std::vector<Node>{{"m_FileID", "SInt32", 0x801}, {"m_PathID", "SInt32", 0x801}}))
        << "the list's flag reaches its elements";
    const TypeTree* physics = TypeTree::FindByPath(tree, "m_AnimatePhysics");
    ASSERT_NE(physics, nullptr);
    // Read from the node directly because Children strips this bit. Without the padding after the
    // two bools, the integer that follows would be read from the wrong place.
    EXPECT_TRUE(physics->m_MetaFlag & kAlignBytesFlag) << "the two bools are followed by alignment";
    const TypeTree* box = TypeTree::FindByPath(tree, "m_UserAABB");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Children(*box)[0].name, "m_Center");
    EXPECT_EQ(Children(*box)[1].name, "m_Extent");
}

TEST_F(AnimationFileTest, TheRemapperSeesTheDefaultClipAndEachListedClip)
{
    auto* animation = static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, 0));
    animation->GetClipReferenceInternal().SetInstanceID(11);
    // A reference holds just an instance ID here, so no clips with these IDs need to exist.
    for (int32_t id : {21, 22, 23})
    {
        animation->GetClipsInternal().emplace_back();
        animation->GetClipsInternal().back().SetInstanceID(id);
    }
    AnimationFileRecordingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    animation->VirtualRemapReferences(remapper);
    // The first reference is the component part's game object (none here).
    EXPECT_EQ(functor.seen, (std::vector<int32_t>{0, 11, 21, 22, 23}));
    // 11 + 1000: the remapper writes the functor's answer back into the component, not merely
    // reads the reference.
    EXPECT_EQ(animation->GetClipReferenceInternal().GetInstanceID(), 1011);
    EXPECT_EQ(animation->GetClips()[2].GetInstanceID(), 1023);
    Object::Destroy(animation);
}

TEST_F(AnimationFileTest, BuilderWrittenAnimatedObjectLoadsAndDumps)
{
    const std::string path = m_Folder / "animated.assets";
    {
        AnimationClip* idle = BuildSampleAnimationClip("idle", false);
        AnimationClip* run = BuildSampleAnimationClip("run", false);
        // Run gets its own wrap mode and idle is left with none, so that the states built after
        // loading show both the clip's mode and the component's.
        run->SetWrapMode(kWrapModeLoop);
        AnimationComponentSettings settings;
        settings.clips = {idle, run};
        settings.defaultClip = run;
        settings.wrapMode = kWrapModePingPong;
        settings.playAutomatically = false;
        settings.animatePhysics = true;
        settings.cullingType = 3;
        settings.userBounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
        ASSERT_TRUE(WriteAnimatedObjectFile(path, "Walker", settings));
        // With the sources gone, the clips found after loading must come from the file.
        Object::Destroy(run);
        Object::Destroy(idle);
    }

    {
        auto manager = std::make_unique<PathNamePersistentManager>(0, 2);
        manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
        // Loading only prepares the objects; the lookup by instance ID below depends on this step
        // having finished them.
        manager->IntegrateAllLoadedObjects();
        auto* animation =
            dynamic_cast<Animation*>(Object::LookupInstanceID(manager->GetInstanceIDForFileObject(path, 5)));
        ASSERT_NE(animation, nullptr);
        ASSERT_NE(animation->GetGameObject(), nullptr);
        EXPECT_STREQ(animation->GetGameObject()->GetName(), "Walker");
        ASSERT_NE(animation->GetClip(), nullptr);
        EXPECT_STREQ(animation->GetClip()->GetName(), "run");
        ASSERT_EQ(animation->GetClips().size(), 2u);
        EXPECT_STREQ(animation->GetClips()[0]->GetName(), "idle");
        EXPECT_EQ(animation->GetWrapMode(), kWrapModePingPong);
        EXPECT_FALSE(animation->GetPlayAutomatically());
        EXPECT_TRUE(animation->GetAnimatePhysics());
        EXPECT_EQ(animation->GetCullingType(), 3);
        EXPECT_EQ(animation->GetUserAABB().m_Extent.y, 5.0f);
        // One state per listed clip, in list order: index 0 is idle and index 1 is run.
        ASSERT_EQ(animation->GetStateCount(), 2);
        EXPECT_EQ(animation->GetStateAtIndex(0)->GetWrapMode(), kWrapModePingPong) << "the clip's mode 0 defers";
        EXPECT_EQ(animation->GetStateAtIndex(1)->GetWrapMode(), kWrapModeLoop);
        const int32_t clipIDs[] = {manager->GetInstanceIDForFileObject(path, 1),
                                   manager->GetInstanceIDForFileObject(path, 2)};
        // The clips are separate objects that the game object does not own, so destroying the
        // hierarchy leaves them to be destroyed by ID.
        DestroyGameObjectHierarchy(*animation->GetGameObject());
        for (int32_t id : clipIDs)
            Object::Destroy(Object::LookupInstanceID(id));
    }

    InstallAnimationDescriber();
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ASSERT_EQ(DumpSerializedFile(path, out), 0);
    // The memory stream's buffer and size are reliable only after a flush or close, so the text is
    // taken after this. The buffer then belongs to the caller, who has to free it.
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    // The describer is registered globally per class, so it is taken out again to keep it from
    // affecting other tests.
    SetObjectContentDescriber(CLASS_Animation, nullptr);
    // The size adds up from the fields: 8 for the game object, 4 for the enabled byte with
    // padding, 8 for the default clip, 4 + 2 * 8 for the list, 4 for the wrap mode, 4 for two
    // bools with padding, 4 for the culling type and 24 for the box, 76 in total. A new stored
    // field changes it.
    EXPECT_NE(text.find("object 5 class 111 Animation size 76\n"), std::string::npos) << text;
    EXPECT_NE(text.find("contents 5\n  animation clips 2 wrapMode 4 playAutomatically 0 animatePhysics 1 "
                        "cullingType 3 center 1 2 3 extent 4 5 6\n"),
              std::string::npos)
        << text;
}
// A file with a resource image (as one holding clips whose keys go there has)
// keeps the component's clip list in the object's own stream: it reads back
// whole and in order, and so does the rest of the component after it.
TEST_F(AnimationFileTest, AComponentInAFileWithAResourceImageReadsBackItsClipsInOrder)
{
    const std::string path = m_Folder / "imaged.assets";
    // The order is neither alphabetical nor led by the default clip, so a sorted or reshuffled
    // list would be noticed.
    const char* const names[] = {"walk", "idle", "run"};
    {
        AnimationComponentSettings settings;
        for (const char* name : names)
            settings.clips.push_back(BuildSampleAnimationClip(name, false));
        settings.defaultClip = settings.clips[2];
        settings.cullingType = 2;
        settings.resourceImage = true;
        ASSERT_TRUE(WriteAnimatedObjectFile(path, "Imaged", settings));
        for (AnimationClip* clip : settings.clips)
            Object::Destroy(clip);
    }
    // Without the image on disk the rest would pass while testing an ordinary file.
    ASSERT_TRUE(IsFileCreated(path + ".resourceImage"));

    auto manager = std::make_unique<PathNamePersistentManager>(0, 2);
    manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
    manager->IntegrateAllLoadedObjects();
    // Three clips hold IDs 1 to 3, which moves the component to 6.
    auto* animation = dynamic_cast<Animation*>(Object::LookupInstanceID(manager->GetInstanceIDForFileObject(path, 6)));
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->GetClips().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(animation->GetClips()[i], nullptr) << i;
        EXPECT_STREQ(animation->GetClips()[i]->GetName(), names[i]);
        // The clips' keys came back from the image.
        ASSERT_EQ(animation->GetClips()[i]->GetRotationCurves().size(), 2u) << names[i];
        EXPECT_EQ(animation->GetClips()[i]->GetRotationCurves()[0].curve.GetKeyCount(), 5) << names[i];
    }
    ASSERT_NE(animation->GetClip(), nullptr);
    EXPECT_STREQ(animation->GetClip()->GetName(), "run");
    // Stored after the clip list, so a wrong value here would point to the reader having lost its
    // place in the list. Play automatically was not set above and comes from the settings'
    // default.
    EXPECT_EQ(animation->GetCullingType(), 2);
    EXPECT_TRUE(animation->GetPlayAutomatically());
    DestroyGameObjectHierarchy(*animation->GetGameObject());
    // Path IDs 1 to 3 are the clips, which survive the destruction of the game object.
    for (int32_t pathID = 1; pathID <= 3; ++pathID)
        Object::Destroy(Object::LookupInstanceID(manager->GetInstanceIDForFileObject(path, pathID)));
}
} // namespace
