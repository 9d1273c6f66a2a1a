// Cloning: what is copied, how references are rewired by their meta flags,
// names, placement, and waking.
#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/BaseClasses/UtilityTestClasses.h"

#include <gtest/gtest.h>

using namespace utility_tests;
using Velto::Component;
using Velto::GameObject;

namespace
{
// Road (outside) and Bike with the children Wheel and Frame, each with a probe:
// the wheel's probe points into the bike, the bike's probe out to the road.
class Cloning : public UtilityFixture
{
protected:
    void SetUp() override
    {
        UtilityFixture::SetUp();
        road = NewGameObject("Road");
        // The probe values double as names: the waking test looks for log lines such as "1
        // AfterLoad 4", where 1 is the bike's probe, 2 the wheel's and 3 the frame's.
        roadProbe = AddProbe(road, 100);
        bike = NewGameObject("Bike");
        bikeProbe = AddProbe(bike, 1);
        wheel = NewGameObject("Wheel");
        wheelProbe = AddProbe(wheel, 2);
        frame = NewGameObject("Frame");
        frameProbe = AddProbe(frame, 3);
        // The order of these two calls fixes the child indices, Wheel at 0 and Frame at 1, which
        // the tests use to find the copies.
        TransformOf(wheel)->SetParent(TransformOf(bike), kLocalValuesStay);
        TransformOf(frame)->SetParent(TransformOf(bike), kLocalValuesStay);
        TransformOf(bike)->SetLocalPosition(Vector3f(1, 2, 3));
        TransformOf(wheel)->SetLocalPosition(Vector3f(0, -1, 0));

        // The four fields differ in how cloning treats them, and each is filled once with a target
        // inside the bike and once with one outside it. That gives every combination of flag and
        // direction in a single clone. When the wheel is cloned alone, its targets become outside
        // ones.
        wheelProbe->m_Plain = frameProbe;
        wheelProbe->m_Cleared = frameProbe;
        wheelProbe->m_Untouched = frameProbe;
        wheelProbe->m_InsideOnly = bikeProbe;
        bikeProbe->m_Plain = roadProbe;
        bikeProbe->m_Cleared = roadProbe;
        bikeProbe->m_Untouched = road;
        bikeProbe->m_InsideOnly = roadProbe;
        // Building the hierarchy may log messages of its own; they are dropped so that a test sees
        // just what cloning causes.
        TakeLog();
    }

    // The cast rests on the lookup by kProbeClassID, which must be the identifier of Probe.
    static Probe* ProbeOf(GameObject* gameObject)
    {
        return static_cast<Probe*>(gameObject->FindComponentOfClass(kProbeClassID));
    }
    static GameObject* Child(GameObject* gameObject, int32_t index)
    {
        Transform* child = TransformOf(gameObject)->GetChild(index);
        return child ? child->GetGameObject() : nullptr;
    }

    GameObject* road = nullptr;
    GameObject* bike = nullptr;
    GameObject* wheel = nullptr;
    GameObject* frame = nullptr;
    Probe* roadProbe = nullptr;
    Probe* bikeProbe = nullptr;
    Probe* wheelProbe = nullptr;
    Probe* frameProbe = nullptr;
};
} // namespace

TEST_F(Cloning, AHierarchyIsCopiedWithInnerReferencesRewiredByTheirFlags)
{
    GameObject* clone = DynamicCastToGameObject(CloneObject(bike));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, bike);
    // The suffix goes to the root of the copy alone; Wheel and Frame keep their plain names.
    EXPECT_STREQ(clone->GetName(), "Bike(Clone)");
    EXPECT_EQ(TransformOf(clone)->GetParent(), nullptr);
    EXPECT_EQ(TransformOf(clone)->GetLocalPosition(), Vector3f(1, 2, 3));
    ASSERT_EQ(TransformOf(clone)->GetChildrenCount(), 2);
    GameObject* cloneWheel = Child(clone, 0);
    GameObject* cloneFrame = Child(clone, 1);
    ASSERT_NE(cloneWheel, nullptr);
    ASSERT_NE(cloneFrame, nullptr);
    EXPECT_NE(cloneWheel, wheel);
    EXPECT_NE(cloneFrame, frame);
    EXPECT_STREQ(cloneWheel->GetName(), "Wheel");
    EXPECT_STREQ(cloneFrame->GetName(), "Frame");
    EXPECT_EQ(TransformOf(cloneWheel)->GetParent(), TransformOf(clone));
    // The position in the world follows from both copied local positions: (1, 2, 3) plus (0, -1,
    // 0) gives (1, 1, 3).
    EXPECT_EQ(TransformOf(cloneWheel)->GetPosition(), Vector3f(1, 1, 3));
    for (GameObject* go : {clone, cloneWheel, cloneFrame})
    {
        // Two components are the transform and the probe. Each must point back to the game object
        // that holds it, because a back reference left on the source would tie the copy to the
        // original.
        ASSERT_EQ(go->GetComponentCount(), 2);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(go->GetComponentAtIndex(i)->GetGameObject(), go);
    }

    Probe* cloneBikeProbe = ProbeOf(clone);
    Probe* cloneWheelProbe = ProbeOf(cloneWheel);
    EXPECT_EQ(cloneBikeProbe->m_Value, 1);
    EXPECT_EQ(cloneWheelProbe->m_Value, 2);
    // Inside references name the copies, unless flagged 0x4 (cleared) or 0x2 (left alone).
    EXPECT_EQ(cloneWheelProbe->m_Plain.Get(), ProbeOf(cloneFrame));
    // The frame's probe was copied too, so a target to rewire to exists; the flag clears the
    // reference all the same.
    EXPECT_TRUE(cloneWheelProbe->m_Cleared.IsNull());
    EXPECT_EQ(cloneWheelProbe->m_Untouched.Get(), frameProbe);
    // The same field is cleared on the bike's copy below. Here it survives because its target, the
    // bike's probe, belongs to what was copied.
    EXPECT_EQ(cloneWheelProbe->m_InsideOnly.Get(), cloneBikeProbe);
    // Outside references stay, unless flagged 0x4 or 0x80.
    EXPECT_EQ(cloneBikeProbe->m_Plain.Get(), roadProbe);
    EXPECT_TRUE(cloneBikeProbe->m_Cleared.IsNull());
    EXPECT_EQ(cloneBikeProbe->m_Untouched.Get(), road);
    EXPECT_TRUE(cloneBikeProbe->m_InsideOnly.IsNull());

    // The source is untouched.
    EXPECT_STREQ(bike->GetName(), "Bike");
    ASSERT_EQ(TransformOf(bike)->GetChildrenCount(), 2);
    EXPECT_EQ(Child(bike, 0), wheel);
    EXPECT_EQ(Child(bike, 1), frame);
    EXPECT_EQ(wheelProbe->m_Plain.Get(), frameProbe);
    EXPECT_EQ(wheelProbe->m_Cleared.Get(), frameProbe);
    EXPECT_EQ(TransformOf(road)->GetChildrenCount(), 0);
}

TEST_F(Cloning, AChildOrAComponentCopiesFromItsGameObjectDown)
{
    GameObject* cloneWheel = DynamicCastToGameObject(CloneObject(wheel));
    ASSERT_NE(cloneWheel, nullptr);
    EXPECT_STREQ(cloneWheel->GetName(), "Wheel(Clone)");
    EXPECT_EQ(TransformOf(cloneWheel)->GetParent(), nullptr);
    EXPECT_EQ(TransformOf(cloneWheel)->GetChildrenCount(), 0);
    // The local position is copied but the parent is not, so this copy sits at (0, -1, 0) in the
    // world while the original is at (1, 1, 3).
    EXPECT_EQ(TransformOf(cloneWheel)->GetLocalPosition(), Vector3f(0, -1, 0));
    // Frame and Bike were not copied: the plain reference stays, the 0x80 one is cleared.
    EXPECT_EQ(ProbeOf(cloneWheel)->m_Plain.Get(), frameProbe);
    EXPECT_TRUE(ProbeOf(cloneWheel)->m_InsideOnly.IsNull());
    // The copy is not added as a sibling of its source: the bike still has its two children.
    EXPECT_EQ(TransformOf(bike)->GetChildrenCount(), 2);

    // Cloning the bike's probe copies the whole bike and returns the probe's copy.
    Component* cloneProbe = DynamicCastToComponent(CloneObject(bikeProbe));
    ASSERT_NE(cloneProbe, nullptr);
    ASSERT_NE(cloneProbe, bikeProbe);
    EXPECT_EQ(cloneProbe->GetClassID(), kProbeClassID);
    // The caller gets the component that corresponds to the one passed in, and reaches the rest of
    // the copied bike through its game object.
    GameObject* cloneBike = cloneProbe->GetGameObject();
    ASSERT_NE(cloneBike, nullptr);
    EXPECT_STREQ(cloneBike->GetName(), "Bike(Clone)");
    EXPECT_EQ(TransformOf(cloneBike)->GetChildrenCount(), 2);
}

TEST_F(Cloning, AnObjectOutsideAGameObjectIsCopiedAloneAndPlacedNowhere)
{
    Probe* loose = static_cast<Probe*>(NewLoose(kProbeClassID));
    loose->m_Value = 7;
    loose->m_Plain = roadProbe;
    CloneRemapTable remap = MakeCloneRemapTable();
    // The position has nothing to act on, since a probe without a game object has no transform.
    // Such an object must come through without a crash and be the single entry of the table,
    // source identifier first, then the copy's.
    Probe* clone = static_cast<Probe*>(CloneObjectAt(loose, Vector3f(5, 5, 5), Quaternionf::identity(), remap));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(remap.size(), 1u);
    EXPECT_EQ(remap[0], CloneRemapEntry(loose->GetInstanceID(), clone->GetInstanceID()));
    EXPECT_EQ(clone->m_Value, 7);
    EXPECT_EQ(clone->m_Plain.Get(), roadProbe);
    EXPECT_EQ(clone->GetGameObject(), nullptr);
    AwakeClonedObjects(remap);
    // No game object holds this copy, so the test destroys it directly.
    Object::Destroy(clone);
    EXPECT_EQ(CloneObject(nullptr), nullptr);
}

TEST_F(Cloning, ClonesWakeOnlyWhenAskedAndAnInactiveSourceGivesAnActiveCopy)
{
    ProbeBehaviour* behaviour =
        static_cast<ProbeBehaviour*>(CreateAndAddComponent(*wheel, kProbeBehaviourClassID, nullptr, nullptr));
    ASSERT_NE(behaviour, nullptr);
    // Bike and wheel are switched off and the frame is left on, so the copy of the wheel has an
    // inactive source of its own and not just an inactive parent.
    bike->Deactivate(Velto::kNormalDeactivate);
    wheel->Deactivate(Velto::kNormalDeactivate);
    TakeLog();

    CloneRemapTable remap = MakeCloneRemapTable();
    GameObject* clone =
        DynamicCastToGameObject(CloneObjectAt(bike, Vector3f(10, 0, 0), Quaternionf(0, 0, 0, 1), remap));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "Bike(Clone)");
    EXPECT_EQ(TransformOf(clone)->GetPosition(), Vector3f(10, 0, 0));
    // Three game objects with two components each, and the behaviour.
    EXPECT_EQ(remap.size(), 10u);
    EXPECT_TRUE(std::is_sorted(remap.begin(), remap.end()));
    GameObject* cloneWheel = Child(clone, 0);
    ASSERT_NE(cloneWheel, nullptr);
    // The copy already reports itself active before it is woken; what is still outstanding is
    // joining managers and active lists, which AwakeClonedObjects brings about.
    EXPECT_TRUE(cloneWheel->IsActive());
    ProbeBehaviour* cloneBehaviour =
        static_cast<ProbeBehaviour*>(cloneWheel->FindComponentOfClass(kProbeBehaviourClassID));
    ASSERT_NE(cloneBehaviour, nullptr);
    // Not woken yet: no messages, not in the managers, in no active list.
    EXPECT_FALSE(cloneBehaviour->IsAddedToManager());
    EXPECT_EQ(TakeLog(), Strings{});

    AwakeClonedObjects(remap);
    EXPECT_TRUE(cloneBehaviour->IsAddedToManager());
    // Waking reaches the copies and leaves the sources alone, so the original behaviour and wheel
    // stay off.
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_FALSE(wheel->IsActive());
    std::vector<GameObject*> active;
    for (auto* node = GameObject::ActiveObjectLists().untagged.begin();
         node != GameObject::ActiveObjectLists().untagged.end(); node = node->GetNext())
        active.push_back(node->GetData());
    EXPECT_NE(std::find(active.begin(), active.end(), cloneWheel), active.end());
    EXPECT_EQ(std::find(active.begin(), active.end(), wheel), active.end());

    // Every clone woke once with mode 4, and each transform announced itself with mask 11.
    const Strings log = TakeLog();
    for (const char* line : {"1 AfterLoad 4", "2 AfterLoad 4", "3 AfterLoad 4", "behaviour AddToManager"})
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    // A transform may announce its change more than once, so at least one line is asked for here,
    // where the waking messages above must occur exactly once.
    for (const char* line : {"1 TransformChanged 11", "2 TransformChanged 11", "3 TransformChanged 11"})
        EXPECT_GE(std::count(log.begin(), log.end(), line), 1) << line;
}

TEST_F(Cloning, WorkingMemoryIsTheFramesTemporaryMemory)
{
    CloneRemapTable remap = MakeCloneRemapTable();
    EXPECT_NE(dynamic_cast<TemporaryAllocator*>(remap.get_allocator().GetAllocator()), nullptr);
    // This is the number of bytes used in the last block, or 0 while there is no block yet, since
    // back() on an empty list is not allowed.
    const size_t before = GetFrameTempBlockList().GetBlocks().empty()
                              ? 0
                              : static_cast<size_t>(GetFrameTempBlockList().GetBlocks().back().current -
                                                    GetFrameTempBlockList().GetBlocks().back().begin);
    ASSERT_NE(CloneObjectHierarchy(bike, remap), nullptr);
    ASSERT_FALSE(GetFrameTempBlockList().GetBlocks().empty());
    const TempBlockList::Block& block = GetFrameTempBlockList().GetBlocks().back();
    // Growth of the last block shows that cloning drew on this memory. The two figures are
    // comparable as long as the clone fits into the block that was last before.
    EXPECT_GT(static_cast<size_t>(block.current - block.begin), before);
    AwakeClonedObjects(remap);
}
