// Behaviours: the stored form, the enable state machine, and the update lists
// of the four behaviour managers.
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/BehaviourTestClasses.h"
#include "Tests/Common/ObjectStream.h"

#include <cstring>

namespace behaviour_tests
{
VELTO_IMPLEMENT_CLASS(TestBehaviour)
} // namespace behaviour_tests

using namespace behaviour_tests;
typedef std::vector<std::string> Strings;

namespace
{
class Behaviours : public BehaviourFixture
{
};
} // namespace

// ---- Stored form

TEST_F(Behaviours, StoredFormIsTheComponentPartThenTheSwitchAsAnAlignedByte)
{
    TestBehaviour* behaviour = NewBehaviour("b");
    TypeTree tree;
    GenerateTypeTreeForObject(*behaviour, &tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Behaviour");
    EXPECT_EQ(tree.m_MetaFlag, TransferMetaFlags(kAnyChildUsesAlignBytesFlag));
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_GameObject");
    const TypeTree& enabled = tree.m_Children.back();
    EXPECT_EQ(enabled.m_Name, "m_Enabled");
    EXPECT_EQ(enabled.m_Type, "UInt8");
    EXPECT_EQ(enabled.m_ByteSize, 1);
    EXPECT_EQ(enabled.m_MetaFlag, TransferMetaFlags(0x101 | kAlignBytesFlag));

    // Written enabled, then disabled: the switch is the byte after the
    // reference, padded to 4.
    const std::vector<uint8_t> on = WriteObject(*behaviour);
    behaviour->SetEnabledInternal(false);
    const std::vector<uint8_t> off = WriteObject(*behaviour);
    ASSERT_EQ(on.size(), off.size());
    ASSERT_GE(on.size(), 4u);
    const size_t at = on.size() - 4;
    EXPECT_EQ(std::vector<uint8_t>(on.begin() + at, on.end()), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(off.begin() + at, off.end()), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Reading stores the switch and nothing else: joining the managers waits for AfterLoad.
    TestBehaviour* copy = NewBehaviour("copy");
    EXPECT_EQ(ReadObject(*copy, off), off.size());
    EXPECT_FALSE(copy->GetEnabled());
    EXPECT_EQ(ReadObject(*copy, on), on.size());
    EXPECT_TRUE(copy->GetEnabled());
    EXPECT_FALSE(copy->IsAddedToManager());
    EXPECT_TRUE(TakeLog().empty());
}

// ---- Enable state machine

TEST_F(Behaviours, JoinsTheManagersExactlyWhileEnabledOnAnActiveGameObject)
{
    Velto::GameObject* go = NewGameObject(false);
    TestBehaviour* b = AddBehaviour(go, "b");
    EXPECT_FALSE(b->IsAddedToManager());
    EXPECT_TRUE(TakeLog().empty());

    // Enabling on an inactive game object only stores the switch.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_TRUE(TakeLog().empty());

    go->Activate();
    EXPECT_TRUE(b->IsAddedToManager());
    EXPECT_EQ(TakeLog(), Strings{"b add"});

    // The same value again does nothing.
    b->SetEnabled(true);
    EXPECT_TRUE(TakeLog().empty());

    b->SetEnabled(false);
    EXPECT_EQ(TakeLog(), Strings{"b remove"});
    b->SetEnabled(true);
    EXPECT_EQ(TakeLog(), Strings{"b add"});

    go->Deactivate(Velto::kNormalDeactivate);
    EXPECT_FALSE(b->IsAddedToManager());
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_EQ(TakeLog(), Strings{"b remove"});

    // An after-load that finds the game object inactive leaves it out; one
    // that finds it active brings it in.
    b->AfterLoad(kAfterLoadFromFile);
    EXPECT_TRUE(TakeLog().empty());
    go->SetIsActiveInternal(true);
    b->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(TakeLog(), Strings{"b add"});
    go->SetIsActiveInternal(false);
    b->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(TakeLog(), Strings{"b remove"});
    go->SetIsActiveInternal(true);
    go->Deactivate(Velto::kNormalDeactivate);

    // Destroying the game object takes it out.
    go->Activate();
    TakeLog();
    go->WillDestroy();
    EXPECT_EQ(TakeLog(), Strings{"b remove"});
    EXPECT_FALSE(b->IsAddedToManager());
}

TEST_F(Behaviours, TheAddedFlagChangesBeforeTheManagersAreTold)
{
    Velto::GameObject* go = NewGameObject();
    TestBehaviour* b = AddBehaviour(go, "b", 0, false);
    // Re-entering from AddToManager with the value the switch already has does nothing.
    int reentries = 0;
    b->onAdd = [&] {
        ++reentries;
        b->SetEnabled(true);
    };
    b->SetEnabled(true);
    EXPECT_EQ(reentries, 1);
    EXPECT_EQ(TakeLog(), Strings{"b add"}); // not "(flag still clear)"

    // Switching off from inside AddToManager leaves it out at the end.
    b->SetEnabled(false);
    b->onAdd = [&] { b->SetEnabled(false); };
    b->SetEnabled(true);
    EXPECT_EQ(TakeLog(), (Strings{"b remove", "b add", "b remove"}));
    EXPECT_FALSE(b->IsAddedToManager());
    EXPECT_FALSE(b->GetEnabled());
    BehaviourManager::Get().RunCalls();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(Behaviours, PlaceholderBehaviourClassesSwitchButJoinNothing)
{
    Velto::GameObject* go = NewGameObject();
    Object* light = Object::CreateByClassID(CLASS_Light, 0, nullptr, kCreateObjectDefault);
    ASSERT_NE(light, nullptr);
    Behaviour* behaviour = dynamic_cast<Behaviour*>(light);
    ASSERT_NE(behaviour, nullptr);
    go->AddComponentInternal(behaviour);
    EXPECT_TRUE(behaviour->IsAddedToManager());
    behaviour->SetEnabled(false);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_EQ(BehaviourManager::Get().GetMemberCount(), 0);
}

// ---- Update lists

TEST_F(Behaviours, PassesRunInKeyOrderThenJoinOrder)
{
    Velto::GameObject* go = NewGameObject();
    AddBehaviour(go, "a0", 0);
    AddBehaviour(go, "b100", 100);
    AddBehaviour(go, "c-1", -1);
    AddBehaviour(go, "d0", 0);
    AddBehaviour(go, "e-5", -5);
    TakeLog();
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"e-5 Update", "c-1 Update", "a0 Update", "d0 Update", "b100 Update"}));
    // Order is stable from pass to pass.
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"e-5 Update", "c-1 Update", "a0 Update", "d0 Update", "b100 Update"}));
}

TEST_F(Behaviours, EachManagerCallsItsOwnSlot)
{
    Velto::GameObject* go = NewGameObject();
    AddBehaviour(go, "x");
    TakeLog();
    const struct
    {
        BaseBehaviourManager* manager;
        const char* expected;
    } cases[] = {
        {&BehaviourManager::Get(), "x Update"},
        {&FixedBehaviourManager::Get(), "x FixedUpdate"},
        {&LateBehaviourManager::Get(), "x LateUpdate"},
        {&UpdateManager::Get(), "x Update"},
    };
    for (const auto& c : cases)
    {
        c.manager->RunCalls();
        EXPECT_EQ(TakeLog(), Strings{c.expected});
    }
}

TEST_F(Behaviours, DisablingALaterMemberSkipsItAndReEnablingWaitsForTheNextPass)
{
    Velto::GameObject* go = NewGameObject();
    TestBehaviour* first = AddBehaviour(go, "first");
    TestBehaviour* second = AddBehaviour(go, "second");
    TestBehaviour* third = AddBehaviour(go, "third");
    TakeLog();

    first->onUpdate = [&] { second->SetEnabled(false); };
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"first Update", "second remove", "third Update"}));

    first->onUpdate = [&] {
        second->SetEnabled(true);
        third->SetEnabled(false);
        third->SetEnabled(true);
    };
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"first Update", "second add", "third remove", "third add"}));

    first->onUpdate = nullptr;
    BehaviourManager::Get().RunCalls();
    // Both joined again during the last pass, in that order.
    EXPECT_EQ(TakeLog(), (Strings{"first Update", "second Update", "third Update"}));
}

TEST_F(Behaviours, AMemberEnabledDuringAPassIsFirstCalledInTheNextOne)
{
    Velto::GameObject* go = NewGameObject();
    TestBehaviour* early = AddBehaviour(go, "early", -1);
    TestBehaviour* late = AddBehaviour(go, "late", 100, false);
    TestBehaviour* same = AddBehaviour(go, "same", -1, false);
    TakeLog();
    // A member of a later queue and one of the running queue, both enabled
    // before their turn would come.
    early->onUpdate = [&] {
        late->SetEnabled(true);
        same->SetEnabled(true);
    };
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"early Update", "late add", "same add"}));
    early->onUpdate = nullptr;
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"early Update", "same Update", "late Update"}));

    // A new queue key made during a pass also waits.
    TestBehaviour* fresh = AddBehaviour(go, "fresh", 50, false);
    early->onUpdate = [&] { fresh->SetEnabled(true); };
    TakeLog();
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"early Update", "fresh add", "same Update", "late Update"}));
}

TEST_F(Behaviours, MembersMayLeaveOrBeDestroyedWhileAPassRuns)
{
    Velto::GameObject* go = NewGameObject();
    TestBehaviour* a = AddBehaviour(go, "a");
    TestBehaviour* b = AddBehaviour(go, "b");
    TestBehaviour* c = AddBehaviour(go, "c");
    AddBehaviour(go, "d");
    TakeLog();

    // a removes itself while running, b destroys c before its turn.
    a->onUpdate = [&] { a->SetEnabled(false); };
    b->onUpdate = [&] { DestroyComponent(c); };
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"a Update", "a remove", "b Update", "c remove", "d Update"}));

    // b destroys itself while running.
    b->onUpdate = [&] { DestroyComponent(b); };
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), (Strings{"b Update", "b remove", "d Update"}));
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLog(), Strings{"d Update"});
}

TEST_F(Behaviours, AddingMovesANodeAndDestroyingAManagerUnlinksItsMembers)
{
    TestBehaviour* owner = NewBehaviour("n");
    BehaviourListNode node(owner);
    BehaviourManager& manager = BehaviourManager::Get();
    manager.AddBehaviour(node, 3);
    manager.AddBehaviour(node, 7); // moves, not duplicates
    EXPECT_EQ(manager.GetMemberCount(), 1);
    manager.RunCalls();
    EXPECT_EQ(TakeLog(), Strings{"n Update"});
    BaseBehaviourManager::RemoveBehaviour(node);
    BaseBehaviourManager::RemoveBehaviour(node); // not linked: nothing
    EXPECT_EQ(manager.GetMemberCount(), 0);

    manager.AddBehaviour(node, 1);
    DestroyBehaviourManagers();
    EXPECT_FALSE(node.IsInList());
    CreateBehaviourManagers();
    BehaviourManager::Get().RunCalls();
    EXPECT_TRUE(TakeLog().empty());
}
