// The manager table and the manager base classes, the notification manager,
// the tag and layer registry with the TagManager's stored form, and named objects.
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Exercises process-wide engine state through one fixture. Managers creates objects by class
// identifier, remembers their instance identifiers, and on teardown empties the manager table
// before destroying what is left; TagsAndLayers adds a reset of the tag and layer registry before
// each test. The notification test passes Observed records as user data to Observe, which writes
// to a shared log and may change the observer list during a notification, so the log shows who was
// called and in what order. The registry tests compare lookups and captured log lines, as
// conflicts show up there.
typedef std::vector<std::string> Strings;

class Managers : public testing::Test
{
protected:
    void SetUp() override { InitializeEngineClassesForTests(&RegisterCoreClasses); }
    void TearDown() override
    {
        for (GameManager*& slot : ManagerTable::Slots())
            slot = nullptr;
        // Newest first. Looking each object up by identifier yields null for one the test has
        // already destroyed, where a stored pointer would dangle.
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            Object::Destroy(Object::LookupInstanceID(*it));
    }

    // T is not checked: the caller pairs it with a class identifier whose objects really are of
    // that type. The class must also be concrete, as the factory returns null for an abstract one
    // and the result is dereferenced at once.
    template <class T = GameManager>
    T* New(int32_t classID)
    {
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        m_Created.push_back(object->GetInstanceID());
        return static_cast<T*>(object);
    }

private:
    std::vector<int32_t> m_Created;
};
} // namespace

TEST_F(Managers, SlotClassIdentifiersAreUnsetUntilInitialised)
{
    // Runs from one below the first slot to one past the last. These checks hold only while
    // InitClassIDs has not run, so they stay above the call.
    for (int32_t slot = -1; slot <= kManagerCount; ++slot)
        EXPECT_EQ(ManagerTable::ClassIDOfSlot(slot), -1) << slot;
    ManagerTable::InitClassIDs();
    EXPECT_EQ(ManagerTable::ClassIDOfSlot(kScene), CLASS_Scene);
    EXPECT_EQ(ManagerTable::ClassIDOfSlot(kNotificationManager), CLASS_NotificationManager);
    // Listed in slot order, so a slot inserted in the middle moves every later entry. The array is
    // sized by kManagerCount: a slot appended without an entry here would be compared with 0, the
    // value C++ gives missing initialisers.
    const int32_t expected[kManagerCount] = {129, 13, 78, 11,  94,  116, 30, 5,   71,  98, 55,
                                             141, 52, 47, 147, 149, 155, 29, 104, 127, 157};
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
        EXPECT_EQ(ManagerTable::ClassIDOfSlot(slot), expected[slot]) << ManagerTable::ClassNameOfSlot(slot);
    EXPECT_EQ(ManagerTable::ClassIDOfSlot(kManagerCount), -1);
}

// The physics manager sits in two slots, so clearing just the first slot that matches a destroyed
// manager would leave the other one dangling.
TEST_F(Managers, DestroyingAManagerEmptiesEverySlotHoldingIt)
{
    GameManager* time = New(CLASS_TimeManager);
    GameManager* physics = New(CLASS_PhysicsManager);
    ManagerTable::Set(kTimeManager, time);
    ManagerTable::Set(kPhysicsManager, physics);
    ManagerTable::Set(kAudioManager, physics); // wrongly in two slots
    EXPECT_EQ(GetManagerOrNull(kTimeManager), time);

    Object::Destroy(time);
    EXPECT_EQ(ManagerTable::Get(kTimeManager), nullptr);
    EXPECT_EQ(ManagerTable::Get(kPhysicsManager), physics);
    Object::Destroy(physics);
    EXPECT_EQ(ManagerTable::Get(kPhysicsManager), nullptr);
    EXPECT_EQ(ManagerTable::Get(kAudioManager), nullptr);
    for (GameManager* slot : ManagerTable::Slots())
        EXPECT_EQ(slot, nullptr);
}

TEST_F(Managers, SetReplacesSilentlyAndOutOfRangeSlotsAreEmpty)
{
    GameManager* first = New(CLASS_RenderManager);
    GameManager* second = New(CLASS_RenderManager);
    ManagerTable::Set(kRenderManager, first);
    ManagerTable::Set(kRenderManager, second);
    EXPECT_EQ(ManagerTable::GetOrNull(kRenderManager), second);
    ManagerTable::Set(kManagerCount, first);
    ManagerTable::Set(-1, first);
    EXPECT_EQ(ManagerTable::Get(kManagerCount), nullptr);
    EXPECT_EQ(ManagerTable::Get(-1), nullptr);

    // Typed accessors answer only for their own class.
    ManagerTable::Set(kNotificationManager, first);
    // The slot holds a render manager here. The accessor answers null for it, where a plain cast
    // would hand out a pointer of the wrong type.
    EXPECT_EQ(GetNotificationManager(), nullptr);
    NotificationManager* notifications = New<NotificationManager>(CLASS_NotificationManager);
    ManagerTable::Set(kNotificationManager, notifications);
    EXPECT_EQ(GetNotificationManager(), notifications);
    EXPECT_EQ(GetTagManagerOrNull(), nullptr);
}

TEST_F(Managers, FillingThePlayerSettingsSlotOpensTheConsole)
{
    // The fixture does not reset the console flag, so the test sets its own starting point. Null
    // in the right slot and a manager in another slot both leave the console closed; it takes a
    // manager in kPlayerSettings to open it.
    SetConsoleOpen(false);
    ManagerTable::Set(kPlayerSettings, nullptr);
    EXPECT_FALSE(IsConsoleOpen());
    ManagerTable::Set(kInputManager, New(CLASS_InputManager));
    EXPECT_FALSE(IsConsoleOpen());
    ManagerTable::Set(kPlayerSettings, New(CLASS_PlayerSettings));
    EXPECT_TRUE(IsConsoleOpen());
}

TEST_F(Managers, ManagerBasesNameTheClassAndHooksDoNothing)
{
    GameManager* time = New(CLASS_TimeManager); // a placeholder built on GlobalGameManager
    GameManager* halo = New(CLASS_HaloManager); // a placeholder built on LevelGameManager
    TagManager* tags = New<TagManager>(CLASS_TagManager);
    EXPECT_NE(dynamic_cast<GlobalGameManager*>(time), nullptr);
    EXPECT_NE(dynamic_cast<LevelGameManager*>(halo), nullptr);
    EXPECT_STREQ(time->GetName(), "TimeManager");
    EXPECT_STREQ(halo->GetName(), "HaloManager");
    EXPECT_STREQ(tags->GetName(), "TagManager");
    EXPECT_TRUE(Object::IsDerivedFrom(tags, CLASS_GlobalGameManager));
    EXPECT_EQ(Object::ClassNameForID(Object::BaseClassIDOf(CLASS_GlobalGameManager)), "GameManager");
    EXPECT_EQ(Object::CreateByClassID(CLASS_GlobalGameManager, 0, nullptr, kCreateObjectDefault), nullptr);
    EXPECT_EQ(Object::CreateByClassID(CLASS_GameManager, 0, nullptr, kCreateObjectDefault), nullptr);
    EXPECT_TRUE(IsWorldRunning());
}

// ---- Notification manager

namespace
{
// Handed to the manager as an untyped pointer, so a record has to stay at its address for as long
// as it is registered. A record with removes or adds also needs its manager set before it is
// called.
struct Observed
{
    std::vector<std::string>* log;
    std::string name;
    // Called with this observer: remove the observers with these user data.
    std::vector<const Observed*> removes = {};
    NotificationManager* manager = nullptr;
    const Observed* adds = nullptr;
    Object* addsFor = nullptr;
};

void Observe(Object* target, void* userData)
{
    Observed* observed = static_cast<Observed*>(userData);
    observed->log->push_back(observed->name + (target ? "" : " (no target)"));
    for (const Observed* other : observed->removes)
        observed->manager->RemoveObserverByUserData(kOnDestroyedComponent, const_cast<Observed*>(other));
    if (observed->adds)
    {
        observed->manager->AddObserver(kOnDestroyedComponent, &Observe, const_cast<Observed*>(observed->adds),
                                       observed->addsFor);
        // Cleared after use, otherwise each later notification would register the same observer
        // again.
        observed->adds = nullptr;
    }
}
} // namespace

TEST_F(Managers, NotificationsReachTheTargetsObserversInOrderWhileTheyChange)
{
    NotificationManager* manager = New<NotificationManager>(CLASS_NotificationManager);
    EXPECT_EQ(manager->GetNotificationCount(), 1);
    EXPECT_EQ(kOnDestroyedComponent.messageID, 0);
    Object* target = New(CLASS_TimeManager);
    Object* other = New(CLASS_InputManager);

    Strings log;
    Observed first{&log, "first"}, second{&log, "second"}, third{&log, "third"}, late{&log, "late"},
        untargeted{&log, "untargeted"};
    for (Observed* o : {&first, &second, &third, &late})
        o->manager = manager;
    manager->AddObserver(kOnDestroyedComponent, &Observe, &first, target);
    manager->AddObserver(kOnDestroyedComponent, &Observe, &second, target);
    manager->AddObserver(kOnDestroyedComponent, &Observe, &third, target);
    // A null target is not a wildcard: this observer hears notifications sent with null and stays
    // silent when target is notified.
    manager->AddObserver(kOnDestroyedComponent, &Observe, &untargeted, nullptr);

    manager->NotifyObject(kOnDestroyedComponent, other);
    EXPECT_EQ(log, Strings{});
    manager->NotifyObject(kOnDestroyedComponent, nullptr);
    EXPECT_EQ(log, Strings{"untargeted (no target)"});
    log.clear();

    // The first removes itself and the third; an observer added meanwhile waits.
    first.removes = {&first, &third};
    first.adds = &late;
    first.addsFor = target;
    // The observers stand as first, second, third. The first logs its name, removes itself and
    // third, and adds late. The second still gets its turn, third is skipped although it was
    // registered when the round began, and late has to wait. The next round therefore logs second
    // and late.
    manager->NotifyObject(kOnDestroyedComponent, target);
    EXPECT_EQ(log, (Strings{"first", "second"}));
    log.clear();
    manager->NotifyObject(kOnDestroyedComponent, target);
    EXPECT_EQ(log, (Strings{"second", "late"}));

    EXPECT_FALSE(manager->RemoveObserverByUserData(kOnDestroyedComponent, &third));
    EXPECT_TRUE(manager->RemoveObserverByUserData(kOnDestroyedComponent, &second));
    log.clear();
    manager->NotifyObject(kOnDestroyedComponent, target);
    EXPECT_EQ(log, Strings{"late"});

    // Messages that are not notifications have no observers.
    EXPECT_FALSE(manager->RemoveObserverByUserData(kOnLayersChanged, &late));
    // Accepted without effect: late stays registered for kOnDestroyedComponent, and notifying
    // kOnLayersChanged logs nothing.
    manager->AddObserver(kOnLayersChanged, &Observe, &late, target);
    log.clear();
    manager->NotifyObject(kOnLayersChanged, target);
    EXPECT_EQ(log, Strings{});
}

// ---- Tags and layers

namespace
{
class TagsAndLayers : public Managers
{
protected:
    void SetUp() override
    {
        // GoogleTest calls just this override, so the base set-up has to be called by hand for the
        // classes to be registered.
        Managers::SetUp();
        ResetTagsAndLayers();
    }
};

// Returns the text of the whole capture in order and fails on an entry of another type, so
// comparing the result also rules out extra messages.
Strings Messages(LogCapture& log, LogType type)
{
    Strings messages;
    for (const LogCapture::Entry& entry : log.Entries())
    {
        EXPECT_EQ(entry.type, type) << entry.message;
        messages.push_back(entry.message);
    }
    return messages;
}
} // namespace

TEST_F(TagsAndLayers, BuiltInTagsAndLayers)
{
    EXPECT_EQ(TagNameToID("Untagged"), 0);
    EXPECT_EQ(TagNameToID("MainCamera"), 5);
    EXPECT_EQ(TagNameToID("Player"), 6);
    EXPECT_EQ(TagNameToID("GameController"), 7);
    EXPECT_EQ(TagNameToID("player"), -1);
    EXPECT_EQ(TagNameToID(""), -1);
    EXPECT_EQ(TagIDToName(3), "EditorOnly");
    EXPECT_EQ(TagIDToName(4), "");
    EXPECT_EQ(TagIDToName(20000), "");
    EXPECT_EQ(LayerIndexToName(0), "Default");
    EXPECT_EQ(LayerIndexToName(2), "Ignore Raycast");
    EXPECT_EQ(LayerIndexToName(3), "");
    EXPECT_EQ(LayerIndexToName(4), "Water");
    EXPECT_EQ(LayerIndexToName(31), "");

    LogCapture log;
    EXPECT_EQ(LayerIndexToName(32), "");
    // This is what -1 becomes as an unsigned index. Out of range gives the same empty name as an
    // unnamed layer, but logs one error per call.
    EXPECT_EQ(LayerIndexToName(0xFFFFFFFFu), "");
    EXPECT_EQ(Messages(log, kLogTypeError), (Strings{"Layer index out of bounds", "Layer index out of bounds"}));
}

TEST_F(TagsAndLayers, NamesGivenTwiceKeepTheFirstAndAreReportedAsLogLines)
{
    LogCapture log;
    // Names to identifiers and identifiers to names are two separate directions, and each keeps
    // its own first entry. Tag 8 is therefore named Player while Player still means 6, and
    // Spectator means 5 while 5 is still named MainCamera.
    AddTag(8, "Player"); // the name is taken
    AddTag(5, "Spectator"); // the identifier is taken
    AddTag(9, ""); // empty names are not reported by name
    AddTag(10, "");
    SetLayerName(9, "Ground");
    SetLayerName(10, "Ground"); // the name is taken: both layers get it
    SetLayerName(4, "Lava"); // the layer is named
    // Seven calls give four lines, in call order. The plain wording means that the name was taken,
    // the "for name" wording that the number was.
    EXPECT_EQ(Messages(log, kLogTypeLog), (Strings{"Default GameObject Tag: Player already registered",
                                                   "Default GameObject Tag for name: Spectator already registered",
                                                   "Default GameObject BitMask: Ground already registered",
                                                   "Default GameObject BitMask for name: Lava already registered"}));
    EXPECT_EQ(TagNameToID("Player"), 6);
    EXPECT_EQ(TagIDToName(8), "Player");
    EXPECT_EQ(TagIDToName(5), "MainCamera");
    EXPECT_EQ(TagNameToID("Spectator"), 5); // the name entered, pointing at the taken identifier
    EXPECT_EQ(TagNameToID(""), 9);
    EXPECT_EQ(LayerIndexToName(9), "Ground");
    EXPECT_EQ(LayerIndexToName(10), "Ground");
    EXPECT_EQ(LayerIndexToName(4), "Water");

    ResetTagsAndLayers();
    EXPECT_EQ(TagIDToName(8), "");
    EXPECT_EQ(LayerIndexToName(9), "");
}

TEST_F(TagsAndLayers, StoredTagsAndLayersRoundTrip)
{
    TagManager* manager = New<TagManager>(CLASS_TagManager);
    LayerNames layers;
    layers[4] = "Lava"; // built-in layers keep their names
    layers[8] = "Ground";
    layers[9] = "Ground";
    layers[31] = "Top";

    AddTag(20005, "Stale"); // the read replaces the whole registry
    {
        LogCapture log;
        manager->ApplyStoredTagsAndLayers({"Enemy", "Pickup", ""}, layers);
        // Lava for layer 4 is passed over without a line, unlike in a direct SetLayerName call, so
        // the repeated Ground is the sole message.
        EXPECT_EQ(Messages(log, kLogTypeLog), Strings{"Default GameObject BitMask: Ground already registered"});
    }
    // Identifiers follow the position in the stored list: 20000 for Enemy, 20001 for Pickup, and
    // the empty name takes 20002 like any other.
    EXPECT_EQ(TagNameToID("Enemy"), 20000);
    EXPECT_EQ(TagNameToID("Pickup"), 20001);
    EXPECT_EQ(TagNameToID(""), 20002);
    EXPECT_EQ(TagIDToName(20005), "");
    EXPECT_EQ(TagNameToID("MainCamera"), 5);
    EXPECT_EQ(LayerIndexToName(4), "Water");
    EXPECT_EQ(LayerIndexToName(8), "Ground");
    EXPECT_EQ(LayerIndexToName(9), "Ground");
    EXPECT_EQ(LayerIndexToName(31), "Top");

    // Written back, the trailing empty name is not doubled.
    EXPECT_EQ(CollectStoredTags(), (Strings{"Enemy", "Pickup", ""}));
    const LayerNames written = CollectLayerNames();
    EXPECT_EQ(written[0], "Default");
    EXPECT_EQ(written[4], "Water");
    EXPECT_EQ(written[9], "Ground");

    // The collected list ends in one empty name whether or not the input did: Enemy alone gives
    // Enemy and an empty name, and no tags give just the empty name.
    manager->ApplyStoredTagsAndLayers({"Enemy"}, LayerNames());
    EXPECT_EQ(CollectStoredTags(), (Strings{"Enemy", ""}));
    manager->ApplyStoredTagsAndLayers({}, LayerNames());
    EXPECT_EQ(CollectStoredTags(), Strings{""});

    // Only identifiers 20000 to 30000 are the game's own.
    AddTag(30000, "Last");
    AddTag(30001, "Beyond");
    AddTag(19999, "Before");
    // The upper bound is inclusive. The list carries names without identifiers, so Last, held at
    // 30000 here, would come back as 20000 if this list were applied.
    EXPECT_EQ(CollectStoredTags(), (Strings{"Last", ""}));

    // A stored tag named like a built-in one.
    LogCapture player;
    manager->ApplyStoredTagsAndLayers({"Player"}, LayerNames());
    EXPECT_EQ(Messages(player, kLogTypeLog), Strings{"Default GameObject Tag: Player already registered"});
    EXPECT_EQ(TagNameToID("Player"), 6);
    EXPECT_EQ(TagIDToName(20000), "Player");
}

// ---- Named objects

TEST_F(Managers, NamedObjectsKeepTheirName)
{
    // Material is built on NamedObject until its own class exists.
    NamedObject* material = New<NamedObject>(CLASS_Material);
    // New casts without a check. Going back through Object makes the dynamic_cast test the real
    // run-time type; applied to a NamedObject pointer directly it would test nothing.
    ASSERT_NE(dynamic_cast<NamedObject*>(static_cast<Object*>(material)), nullptr);
    EXPECT_STREQ(material->GetName(), "");
    const std::string longName = "Default-Diffuse material with a name longer than any short buffer";
    material->SetName(longName.c_str());
    EXPECT_EQ(material->GetName(), longName);
    // The temporary dies at the end of this statement, so the next comparison relies on SetName
    // having copied the text.
    material->SetName(std::string(longName).c_str());
    EXPECT_EQ(material->GetName(), longName);
    material->SetName(nullptr);
    EXPECT_STREQ(material->GetName(), "");
    // The string has to draw on the same allocator as the object that owns it, not on a default
    // one.
    EXPECT_EQ(material->GetNameString().get_allocator().GetAllocator(), material->GetAllocator());
}
