// Game objects and components built in code: component queries, activation
// and deactivation, "OnDidAddComponent", the supported-message mask, layers,
// tags and the active lists, dispatch, and the repair of loaded game objects.
#include "Runtime/BaseClasses/ComponentCreator.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Tests/BaseClasses/GameObjectTestClasses.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace game_object_tests;
using Velto::Component;
using Velto::GameObject;

namespace
{
// Compared as a whole, so the order and number of events matter as much as their text.
typedef std::vector<std::string> Strings;

// Gives each test an empty event log and destroys the objects it tracked. Objects are remembered
// by instance identifier because some tests destroy theirs before teardown.
class GameObjects : public testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineForGameObjectTests();
        // The log outlives a single test, so lines left by an earlier one would otherwise show up
        // in the first comparison.
        Events().clear();
    }

    void TearDown() override
    {
        // Goes backwards, so the newest object is destroyed first. An object that the test has
        // already destroyed is no longer found by its identifier, and no stale pointer is used.
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            Object::Destroy(Object::LookupInstanceID(*it));
    }

    // As the game-object utility makes one: reset, named, woken, optionally activated.
    GameObject* NewGameObject(const char* name, bool active = true)
    {
        GameObject* go = static_cast<GameObject*>(
            Track(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault)));
        go->ResetToDefaults();
        go->SetName(name);
        // Waking comes before activation, so at this point the game object is inactive and its
        // message mask stays at -1. With active false the caller gets it in exactly that state.
        go->AfterLoad(kAfterLoadCreatedAtRuntime);
        if (active)
            go->Activate();
        return go;
    }

    // Makes a tracked component that belongs to no game object yet.
    Component* New(int32_t classID, const std::string& label, int32_t mask = 0)
    {
        return static_cast<Component*>(Track(NewComponent(classID, label, mask)));
    }

    // Joining records events at once, so a test that cares only about later ones empties the log
    // after calling this.
    Component* Add(GameObject* go, int32_t classID, const std::string& label, int32_t mask = 0)
    {
        Component* component = New(classID, label, mask);
        go->AddComponentInternal(component);
        return component;
    }

    // Returns its argument so that a creation call can be wrapped in place. The object must not be
    // null, as its identifier is read here.
    Object* Track(Object* object)
    {
        m_Created.push_back(object->GetInstanceID());
        return object;
    }

    // Swapping empties the shared log, so the next comparison sees only what happened since this
    // call. Tests also call it just to discard events.
    static Strings TakeEvents()
    {
        Strings events;
        events.swap(Events());
        return events;
    }

private:
    std::vector<int32_t> m_Created;
};

// Walks the nodes from begin to the end marker and compares the game object each one carries.
bool InList(GameObject::ActiveList& list, GameObject* go)
{
    for (ListNode<GameObject>* node = list.begin(); node != list.end(); node = node->GetNext())
    {
        if (node->GetData() == go)
            return true;
    }
    return false;
}

// Which active list holds the game object: "tagged", "untagged" or "none".
std::string Membership(GameObject* go)
{
    GameObject::ActiveLists& lists = GameObject::ActiveObjectLists();
    const bool tagged = InList(lists.tagged, go);
    // Both lists are searched even after a hit, so a game object that joined one list without
    // leaving the other shows up as "both" and fails the comparison.
    const bool untagged = InList(lists.untagged, go);
    if (tagged && untagged)
        return "both";
    return tagged ? "tagged" : untagged ? "untagged" : "none";
}
} // namespace

TEST_F(GameObjects, ComponentQueriesTestTheEntryClassBeforeResolving)
{
    GameObject* go = NewGameObject("Player");
    Component* transform =
        static_cast<Component*>(Track(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault)));
    Component* renderer =
        static_cast<Component*>(Track(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, kCreateObjectDefault)));
    // Confirms that the class registry made a real component, which the unchecked downcast above
    // takes for granted.
    ASSERT_NE(dynamic_cast<Component*>(static_cast<Object*>(transform)), nullptr);
    go->AddComponentInternal(transform);
    go->AddComponentInternal(renderer);
    Component* listener = Add(go, kTestListenerClassID, "listener");
    Component* derived = Add(go, kTestDerivedListenerClassID, "derived");

    // The container now holds transform, renderer, listener and derived at indexes 0 to 3.
    // Searches return the first match in that order, which is why asking for CLASS_Component gives
    // the transform.
    EXPECT_EQ(go->GetComponentCount(), 4);
    EXPECT_EQ(go->FindComponentOfClass(CLASS_Renderer), renderer); // MeshRenderer derives from Renderer
    EXPECT_EQ(go->FindComponentOfClass(CLASS_Transform), transform);
    EXPECT_EQ(go->FindComponentOfClass(CLASS_Component), transform);
    EXPECT_EQ(go->FindComponentOfClass(kTestListenerClassID), listener);
    // A query accepts subclasses but not base classes, so the plain listener at index 2 is passed
    // over.
    EXPECT_EQ(go->FindComponentOfClass(kTestDerivedListenerClassID), derived);
    EXPECT_EQ(go->FindComponentOfClass(CLASS_Collider), nullptr);
    EXPECT_EQ(go->QueryComponent<TestListener>(), listener);
    EXPECT_EQ(go->CountComponentsOfClass(CLASS_Component), 4);
    // Counts the listener and the derived listener, since a query for a base class also matches
    // classes derived from it.
    EXPECT_EQ(go->CountComponentsOfClass(kTestListenerClassID), 2);
    EXPECT_EQ(go->CountComponentsOfClass(CLASS_Renderer), 1);
    EXPECT_EQ(go->CountComponentsOfClass(CLASS_Rigidbody), 0);

    EXPECT_EQ(go->GetComponentIndex(derived), 3);
    EXPECT_EQ(go->GetComponentIndex(New(kTestQuietClassID, "elsewhere")), -1);
    EXPECT_EQ(go->GetComponentAtIndex(1), renderer);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(1), CLASS_MeshRenderer);
    // With four components, 4 is the first index past the end and -1 lies just below the start.
    for (int32_t outside : {4, -1})
    {
        EXPECT_EQ(go->GetComponentAtIndex(outside), nullptr);
        EXPECT_EQ(go->GetComponentClassIDAtIndex(outside), -1);
    }
    EXPECT_EQ(renderer->GetGameObject(), go);
    EXPECT_TRUE(renderer->IsActive());

    // An entry that no query matches is never resolved.
    GameObject::Container& entries = go->GetComponentContainerInternal();
    // The extra entry goes to the front, so the searches below meet it before the renderer. Its
    // identifier belongs to no object made here; trying to resolve it before testing the class
    // would be wasted work.
    entries.insert(entries.begin(), GameObject::ComponentPair(CLASS_Light, CachedPPtr<Component>()));
    entries.front().second.SetUnresolvedInstanceID(40001);
    EXPECT_EQ(go->FindComponentOfClass(CLASS_Renderer), renderer);
    EXPECT_EQ(go->CountComponentsOfClass(CLASS_Renderer), 1);
    // Dispatch has to apply the same rule: the entry's class has no handler for this message, so
    // its component is left unresolved.
    go->DispatchMessage(kOnLayersChanged);
    EXPECT_FALSE(entries.front().second.IsResolved());
    // Taken out again so that destroying the game object does not meet an entry without a
    // component.
    entries.erase(entries.begin());
}

TEST_F(GameObjects, AddingWakesWithTheActivityModeAndAnnouncesToEveryHandler)
{
    GameObject* go = NewGameObject("Box", false);
    go->SetObjectFlags(2);
    Component* a = Add(go, kTestListenerClassID, "a");
    // An inactive game object wakes its new component with mode 0. The component is already a
    // member when the announcement goes out, so it hears about itself.
    EXPECT_EQ(TakeEvents(), (Strings{"a AfterLoad 0", "a DidAddComponent a"}));
    // The flags set on the game object before the component was added have been copied to it.
    EXPECT_EQ(a->GetObjectFlags(), 2);
    EXPECT_EQ(a->GetGameObject(), go);
    EXPECT_FALSE(a->IsActive());

    go->Activate();
    // Activation wakes the component again, now with mode 8, but makes no second announcement. No
    // mask change is reported either, so the mask is still -1 when the next component arrives.
    EXPECT_EQ(TakeEvents(), (Strings{"a AfterLoad 8"}));
    EXPECT_TRUE(a->IsActive());

    // The first mask computed on an active game object differs from the stale -1.
    Component* q = Add(go, kTestQuietClassID, "q");
    EXPECT_EQ(TakeEvents(),
              (Strings{"q AfterLoad 8", "a DidAddComponent q", "a MessageMaskChanged 0", "q MessageMaskChanged 0"}));
    Add(go, kTestListenerClassID, "b");
    // b adds no bits, so the mask stays 0 and no MessageMaskChanged appears. q is missing from the
    // announcements because it has no handler.
    EXPECT_EQ(TakeEvents(), (Strings{"b AfterLoad 8", "a DidAddComponent b", "b DidAddComponent b"}));

    // Activating an active game object does nothing; the same holds below for deactivating an
    // inactive one.
    go->Activate();
    EXPECT_EQ(TakeEvents(), Strings{});

    go->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(TakeEvents(), (Strings{"a Deactivate 0", "q Deactivate 0", "b Deactivate 0"}));
    EXPECT_FALSE(go->IsActive());
    go->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(TakeEvents(), Strings{});

    go->Activate();
    EXPECT_EQ(TakeEvents(), (Strings{"a AfterLoad 8", "q AfterLoad 8", "b AfterLoad 8"}));

    // Unlike the earlier case, the components are already attached here, so the new flags have to
    // be passed on to them.
    go->SetObjectFlags(5);
    EXPECT_EQ(go->GetObjectFlags(), 5);
    EXPECT_EQ(q->GetObjectFlags(), 5);
}

TEST_F(GameObjects, MessageMaskIsTheOrOfTheComponentsAndStaleWhileInactive)
{
    GameObject* go = NewGameObject("Masked");
    EXPECT_EQ(go->GetSupportedMessageMask(), -1); // woken while inactive

    Component* a = Add(go, kTestQuietClassID, "a", Velto::kTransformChangedMessage);
    EXPECT_EQ(go->GetSupportedMessageMask(), 8);
    Add(go, kTestQuietClassID, "b", 0);
    Component* c = Add(go, kTestQuietClassID, "c", Velto::kOnWillRenderObject);
    // 24 is 8 from a, 0 from b and 16 from c.
    EXPECT_EQ(go->GetSupportedMessageMask(), 24);
    go->RemoveComponentAtIndex(2);
    // Removal only detaches the component: c is still alive and has lost its game object.
    EXPECT_EQ(c->GetGameObject(), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetSupportedMessageMask(), 8);

    // Only changes are announced.
    const Strings changes = {"a AfterLoad 8",           "a MessageMaskChanged 8",  "b AfterLoad 8",
                             "c AfterLoad 8",           "a MessageMaskChanged 24", "b MessageMaskChanged 24",
                             "c MessageMaskChanged 24", "a MessageMaskChanged 8",  "b MessageMaskChanged 8"};
    // Adding b leaves the mask at 8 | 0 = 8, so nobody is told. Adding c makes it 24, which all
    // three hear. Removing c brings it back to 8, which reaches only a and b; c records nothing
    // about its own removal.
    EXPECT_EQ(TakeEvents(), changes);

    go->Deactivate(Velto::kNormalDeactivate);
    TakeEvents();
    // On an inactive game object this puts the mask back to -1 and tells no component.
    go->ApplyMessageMask();
    EXPECT_EQ(go->GetSupportedMessageMask(), -1);
    EXPECT_EQ(TakeEvents(), Strings{});
    // Computing works regardless of activity, and it stores the result as well as returning it, as
    // the next line shows.
    EXPECT_EQ(go->ComputeMessageMask(), 8);
    EXPECT_EQ(go->GetSupportedMessageMask(), 8);
    EXPECT_EQ(a->GetGameObject(), go);
}

TEST_F(GameObjects, LayersOutsideTheRangeAreRefused)
{
    GameObject* go = NewGameObject("Layered");
    Add(go, kTestListenerClassID, "l");
    // The cases run in order on the same game object, so a refused layer leaves the value of the
    // last accepted case: 32 and -1 still read 31, and 1 << 30 reads 0.
    struct Case
    {
        int32_t layer;
        int32_t expected;
        bool accepted;
    } cases[] = {{31, 31, true}, {32, 31, false}, {-1, 31, false}, {0, 0, true}, {1 << 30, 0, false}};
    for (const Case& c : cases)
    {
        // Drops the events of adding the listener in the first round and keeps the cases apart in
        // later ones.
        TakeEvents();
        LogCapture log;
        go->SetLayer(c.layer);
        EXPECT_EQ(go->GetLayer(), c.expected) << c.layer;
        EXPECT_EQ(TakeEvents(), c.accepted ? Strings{"l LayersChanged"} : Strings{}) << c.layer;
        EXPECT_EQ(log.Count("A game object can only be in one layer. The layer needs to be in the range [0...31]"),
                  c.accepted ? 0 : 1)
            << c.layer;
    }
    // Layer 0 was the last one accepted, and its mask is 1 << 0 = 1.
    EXPECT_EQ(go->GetLayerMask(), 1u);
    go->SetLayerInternal(40); // as a corrupt file could store it
    // The internal setter does no range check, so the mask has to cope with 40 itself. Shifting a
    // 32-bit value by 40 is undefined in C++, and an empty mask is expected instead.
    EXPECT_EQ(go->GetLayerMask(), 0u);
}

TEST_F(GameObjects, TagsMoveActiveGameObjectsBetweenTheLists)
{
    GameObject* go = NewGameObject("Tagged");
    Add(go, kTestListenerClassID, "l");
    TakeEvents();
    // A new game object has tag 0, which puts it in the untagged list once active.
    EXPECT_EQ(Membership(go), "untagged");

    go->SetTag(5);
    EXPECT_EQ(Membership(go), "tagged");
    // A tag change is announced with the same message as a layer change.
    EXPECT_EQ(TakeEvents(), Strings{"l LayersChanged"});
    go->SetTag(0);
    EXPECT_EQ(Membership(go), "untagged");
    go->SetTag(5);

    go->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(Membership(go), "none");
    go->SetTag(6); // inactive: joins no list
    EXPECT_EQ(Membership(go), "none");
    // The list is chosen from the tag at the moment of activation, so the 6 set while inactive
    // counts now.
    go->Activate();
    EXPECT_EQ(Membership(go), "tagged");

    // New members go to the end of their list.
    GameObject* second = NewGameObject("Second");
    second->SetTag(7);
    // The first game object, with tag 6, was already in this list, so second being last shows that
    // it was appended.
    EXPECT_EQ(GameObject::ActiveObjectLists().tagged.last()->GetData(), second);

    // A loaded game object joins its list when woken.
    GameObject* loaded = NewGameObject("Loaded", false);
    // The internal setters write the fields alone, as reading a file would. The game object then
    // counts as active yet is in no list until AfterLoad links it.
    loaded->SetTagInternal(3);
    loaded->SetIsActiveInternal(true);
    EXPECT_EQ(Membership(loaded), "none");
    loaded->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(Membership(loaded), "tagged");

    // The identifier is saved first because the pointer is no use after Destroy. The tagged list
    // reads go, second, loaded here, so the middle node is the one unlinked.
    const int32_t id = second->GetInstanceID();
    Object::Destroy(second);
    ASSERT_EQ(Object::LookupInstanceID(id), nullptr);
    EXPECT_EQ(GameObject::ActiveObjectLists().tagged.last()->GetData(), loaded);
}

TEST_F(GameObjects, WillDestroyDeactivatesEveryComponentBeforeTellingAny)
{
    GameObject* go = NewGameObject("Doomed");
    Add(go, kTestQuietClassID, "a", 8);
    Add(go, kTestListenerClassID, "b");
    TakeEvents();
    go->WillDestroy();
    // Two passes over the components: when a hears WillDestroyGameObject, b has already been
    // deactivated. The deactivation carries operation 3 here, not the 0 of a normal one.
    EXPECT_EQ(TakeEvents(),
              (Strings{"a Deactivate 3", "b Deactivate 3", "a WillDestroyGameObject", "b WillDestroyGameObject"}));
    EXPECT_TRUE(go->IsDestroying());
    EXPECT_FALSE(go->IsActive());
    EXPECT_EQ(Membership(go), "none");
    go->Activate(); // reactivating is possible, but the mask stays stale
    go->ApplyMessageMask();
    // Component a contributes 8, so a mask that was really recomputed would read 8.
    EXPECT_EQ(go->GetSupportedMessageMask(), -1);
}

TEST_F(GameObjects, DispatchReachesHandlersInOrderIncludingComponentsAddedMeanwhile)
{
    // The components sit in the order s, q, l. The spawner's new listener is appended behind l
    // while the first message is still on its way.
    GameObject* go = NewGameObject("Dispatch");
    Add(go, kTestSpawnerClassID, "s");
    Add(go, kTestQuietClassID, "q");
    Add(go, kTestListenerClassID, "l");
    TakeEvents();

    MessageData data = MessageData::FromInt(8);
    go->DispatchMessage(kOnTransformChanged, data);
    // s records the message and then adds the new listener, whose wake-up and announcements are
    // nested inside that handler. Only afterwards does dispatch go on to q, which has no handler,
    // then l, and finally the newcomer at the end of the container.
    EXPECT_EQ(TakeEvents(), (Strings{"s TransformChanged 8", "spawned AfterLoad 8", "s DidAddComponent spawned",
                                     "l DidAddComponent spawned", "spawned DidAddComponent spawned",
                                     "l TransformChanged 8", "spawned TransformChanged 8"}));

    // Nobody handles it: nothing happens. Inactive game objects still receive messages.
    MessageData force = MessageData::FromFloat(1.0f);
    // None of the components present has a handler for this message.
    go->DispatchMessage(kOnJointBreak, force);
    EXPECT_EQ(TakeEvents(), Strings{});
    go->Deactivate(Velto::kNormalDeactivate);
    TakeEvents();
    go->DispatchMessage(kOnLayersChanged);
    EXPECT_EQ(TakeEvents(), (Strings{"s LayersChanged", "l LayersChanged", "spawned LayersChanged"}));

    // A component sends through its game object; without one, nowhere.
    Component* loose = New(kTestListenerClassID, "loose");
    MessageData none;
    loose->DispatchMessage(kOnLayersChanged, none);
    EXPECT_EQ(TakeEvents(), Strings{});
    go->GetComponentAtIndex(1)->DispatchMessage(kOnLayersChanged, none);
    // Index 1 is q, which handles nothing itself. Its call still goes to the whole game object, so
    // s, l and spawned each record one line.
    EXPECT_EQ(TakeEvents().size(), 3u);
}

TEST_F(GameObjects, ReceiversAndSendingToOneObject)
{
    GameObject* go = NewGameObject("Receivers");
    Add(go, kTestQuietClassID, "q");
    TestScript* script = static_cast<TestScript*>(Add(go, kTestScriptClassID, "script"));
    script->methods = {"OnCollisionEnter"};

    // The answer needs two steps: the class must have a handler for the message, and for the
    // generic handler the instance must also confirm it through HasMethod.
    EXPECT_TRUE(go->HasMessageReceiver(kOnCollisionEnter));
    EXPECT_FALSE(go->HasMessageReceiver(kOnCollisionExit)); // the class could, this script cannot
    EXPECT_FALSE(go->HasMessageReceiver(kOnTransformChanged)); // not a message scripts receive
    Add(go, kTestDerivedListenerClassID, "derived");
    // TestDerivedListener registers nothing of its own; the handler inherited from TestListener is
    // enough.
    EXPECT_TRUE(go->HasMessageReceiver(kOnTransformChanged));
    TakeEvents();

    MessageData none;
    Component* loose = New(kTestListenerClassID, "loose");
    // Sending to one object needs no game object, so even the loose listener is reached.
    GameObject::DispatchMessageToObject(loose, kOnLayersChanged, none);
    GameObject::DispatchMessageToObject(go->GetComponentAtIndex(0), kOnLayersChanged, none);
    // A null receiver is accepted and ignored.
    GameObject::DispatchMessageToObject(nullptr, kOnLayersChanged, none);
    GameObject::DispatchMessageToObject(go, kOnLayersChanged, none); // game objects handle nothing
    GameObject::DispatchMessageToObject(script, kOnCollisionEnter, none);
    // Of the five sends, those to the quiet component, to null and to the game object leave no
    // trace.
    EXPECT_EQ(TakeEvents(), (Strings{"loose LayersChanged", "script script OnCollisionEnter"}));

    // Dispatch hands script messages to the generic handler, which picks the method itself.
    go->DispatchMessage(kOnCollisionExit, none);
    go->DispatchMessage(kOnTransformChanged, none);
    // OnCollisionExit is not among the script's methods, yet dispatch delivers it, because
    // HasMethod is consulted for HasMessageReceiver only. The transform message skips the script,
    // and the empty data reads as 0 in the listener.
    EXPECT_EQ(TakeEvents(), (Strings{"script script OnCollisionExit", "derived TransformChanged 0"}));
}

// Dispatch reads a message's row of handlers instead of the bit table: the
// two must agree everywhere, out-of-range identifiers included.
TEST_F(GameObjects, MessageRowsAgreeWithTheClassByMessageBits)
{
    const MessageHandler& handler = GetMessageHandler();
    int supported = 0;
    // Both loops start at -1 and include the count itself, so one identifier below and one above
    // the valid range are compared too.
    for (int32_t messageID = -1; messageID <= handler.GetMessageCount(); ++messageID)
    {
        const MessageHandler::MessageRow row = handler.GetMessageRow(messageID);
        for (int32_t classID = -1; classID <= handler.GetClassCount(); ++classID)
        {
            const bool hasCallback = row.SupportedCallback(classID) != nullptr;
            // A fatal assertion stops at the first mismatch, which names the class and message,
            // instead of repeating the failure for the rest of the table.
            ASSERT_EQ(hasCallback, handler.HasClassSupport(classID, messageID)) << classID << " " << messageID;
            supported += hasCallback ? 1 : 0;
        }
    }
    // Two empty tables would also agree, so at least one supported pair is required.
    EXPECT_GT(supported, 0);
}

TEST_F(GameObjects, ComponentNamesFollowTheGameObject)
{
    Component* loose = New(kTestQuietClassID, "loose");
    // Without a game object the name is that of the class, and setting one has no effect.
    EXPECT_STREQ(loose->GetName(), "TestQuiet");
    loose->SetName("ignored");
    EXPECT_STREQ(loose->GetName(), "TestQuiet");

    GameObject* go = NewGameObject("Named");
    go->AddComponentInternal(loose);
    EXPECT_STREQ(loose->GetName(), "Named");
    // Once attached, both calls go through to the game object, so renaming the component renames
    // its owner.
    loose->SetName("Renamed");
    EXPECT_STREQ(go->GetName(), "Renamed");
    // A null name is stored as an empty string, so GetName does not return null afterwards.
    go->SetName(nullptr);
    EXPECT_STREQ(loose->GetName(), "");
    EXPECT_FALSE(go->IsStatic());
}

namespace
{
// A game object that reports itself as a prefab and is otherwise unchanged. It has no class
// identifier of its own, so CreateByClassID cannot make one.
class PrefabGameObject : public GameObject
{
public:
    using GameObject::GameObject;
    bool IsPrefab() const override { return true; }
};
} // namespace

TEST_F(GameObjects, PrefabsAreNotActivated)
{
    // Produces the object directly and then assigns an instance identifier, which Track and the
    // lookup in teardown depend on.
    GameObject* prefab = static_cast<GameObject*>(
        Object::AssignNewInstanceID(ProduceObject<PrefabGameObject>(&GetDefaultAllocator(), kCreateObjectDefault)));
    Track(prefab);
    prefab->SetName("Crate");
    LogCapture log;
    prefab->Activate();
    // Activation is refused before anything changes: the object stays inactive, joins no list, and
    // one message with its name is logged.
    EXPECT_FALSE(prefab->IsActive());
    EXPECT_EQ(log.Count("Prefab GameObject's can not be made active! (Crate)"), 1);
    EXPECT_EQ(Membership(prefab), "none");
}

namespace
{
struct DestroyedRecord
{
    // By the time a test reads these the objects are gone, so the pointers serve only for
    // comparing addresses.
    std::vector<Object*> targets;
};

// The observer callback gets back the userData given to AddObserver, here the address of the
// test's record.
void RecordDestroyed(Object* target, void* userData)
{
    static_cast<DestroyedRecord*>(userData)->targets.push_back(target);
}
} // namespace

TEST_F(GameObjects, DestroyingAComponentPostsOnDestroyedComponent)
{
    // Not tracked by the fixture; the test destroys the manager itself at its end.
    NotificationManager* notifications = static_cast<NotificationManager*>(
        Object::CreateByClassID(CLASS_NotificationManager, 0, nullptr, kCreateObjectDefault));
    // Destroyed components find the manager through this slot, so creating it alone would not be
    // enough.
    ManagerTable::Set(kNotificationManager, notifications);
    ASSERT_EQ(GetNotificationManager(), notifications);

    Component* watched = New(kTestQuietClassID, "watched");
    Component* other = New(kTestQuietClassID, "other");
    Component* offThread = New(kTestQuietClassID, "destroyed on another thread");
    Component* unslotted = New(kTestQuietClassID, "destroyed with the manager out of its slot");
    DestroyedRecord record;
    for (Component* observed : {watched, offThread, unslotted})
        notifications->AddObserver(kOnDestroyedComponent, &RecordDestroyed, &record, observed);
    // No observer watches this one, so its destruction must not reach the record.
    Object::Destroy(other);
    EXPECT_TRUE(record.targets.empty());
    Object::Destroy(watched);
    EXPECT_EQ(record.targets, std::vector<Object*>{watched});

    // Observers belong to the main thread: a component destroyed elsewhere posts nothing.
    std::thread([offThread] { Object::Destroy(offThread); }).join();
    // The thread has been joined, so the destruction is complete and the record can be read
    // without a race.
    EXPECT_EQ(record.targets, std::vector<Object*>{watched});
    // Only the manager in its slot is told, even while the one taken out still lives.
    ManagerTable::Set(kNotificationManager, nullptr);
    Object::Destroy(unslotted);
    // Put back before comparing, as the last check of this test needs the manager to be in its
    // slot when it is destroyed.
    ManagerTable::Set(kNotificationManager, notifications);
    EXPECT_EQ(record.targets, std::vector<Object*>{watched});

    // Notifications share no numbers with messages: the first notification
    // is number 0, and so is "ForceRecreateCollider", which listeners handle.
    GameObject* go = NewGameObject("Go");
    Add(go, kTestListenerClassID, "l");
    TakeEvents();
    // Establishes the premise: with different numbers the checks below would prove nothing.
    ASSERT_EQ(kOnDestroyedComponent.messageID, kForceRecreateCollider.messageID);
    // If dispatch went by the number alone, the listener would record ForceRecreateCollider here.
    go->DispatchMessage(kOnDestroyedComponent);
    MessageData none;
    GameObject::DispatchMessageToObject(go->GetComponentAtIndex(0), kOnDestroyedComponent, none);
    EXPECT_FALSE(go->HasMessageReceiver(kOnDestroyedComponent));
    EXPECT_EQ(TakeEvents(), Strings{});
    // Sending the real message shows that the handler works, so the silence above was not due to a
    // missing one.
    go->DispatchMessage(kForceRecreateCollider);
    EXPECT_EQ(TakeEvents(), Strings{"l ForceRecreateCollider"});

    // A destroyed manager leaves its slot.
    Object::Destroy(notifications);
    EXPECT_EQ(ManagerTable::Get(kNotificationManager), nullptr);
}

// ---- Repair after loading

namespace
{
// Stands in for the persistent manager: identifiers that files hold, and how to load each.
class FakeFiles : public PersistentObjectProvider
{
public:
    // Availability is kept apart from the loaders, so an identifier can be listed as present in a
    // file and still fail to load.
    bool IsObjectAvailable(int32_t instanceID) override { return available.count(instanceID) != 0; }
    Object* LoadObjectNow(int32_t instanceID) override
    {
        auto found = loaders.find(instanceID);
        // An identifier without a loader gives null, which stands for a failed load.
        return found == loaders.end() ? nullptr : found->second(instanceID);
    }

    std::set<int32_t> available;
    std::map<int32_t, std::function<Object*(int32_t)>> loaders;
};

// Stands in for the game-object utility's CreateAndAddComponent.
class AddingCreator : public ComponentCreator
{
public:
    // Notes the request, makes a component of the class asked for and attaches it, so a test can
    // check both what was asked and what came of it.
    Component* CreateAndAddComponent(GameObject& gameObject, int32_t classID, Object* script,
                                     std::string* /*error*/) override
    {
        requests.push_back({&gameObject, classID, script});
        Component* component =
            static_cast<Component*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
        gameObject.AddComponentInternal(component);
        // The fixture's Track does not see these components, so their identifiers are kept for
        // RepairAfterLoad's TearDown.
        created.push_back(component->GetInstanceID());
        return component;
    }

    struct Request
    {
        GameObject* gameObject;
        int32_t classID;
        Object* script;
    };
    std::vector<Request> requests;
    std::vector<int32_t> created;
};

// Adds a fake source of loadable objects to the game-object fixture. The component creator is left
// to each test, since one of them also covers running without it.
class RepairAfterLoad : public GameObjects
{
protected:
    void SetUp() override
    {
        GameObjects::SetUp();
        SetPersistentObjectProvider(&m_Files);
    }
    void TearDown() override
    {
        // The creator and the provider are members of this fixture, so the engine must let go of
        // both before the fixture is destroyed.
        SetComponentCreator(nullptr);
        SetPersistentObjectProvider(nullptr);
        // Components made by the creator go first, while the game objects they were added to still
        // exist.
        for (int32_t id : m_Creator.created)
            Object::Destroy(Object::LookupInstanceID(id));
        GameObjects::TearDown();
    }

    // A live "file" component with a positive identifier.
    RecordingComponent* FileComponent(int32_t classID, int32_t instanceID, const std::string& label, GameObject* owner)
    {
        // Created under the given identifier, so an unresolved entry holding the same number can
        // find it.
        RecordingComponent* component = static_cast<RecordingComponent*>(
            Track(Object::CreateByClassID(classID, instanceID, nullptr, kCreateObjectDefault)));
        component->label = label;
        // Sets only the component's link to its owner. The owner's container is left alone and no
        // event is recorded; the other direction comes from AddReadEntry. Tests can therefore make
        // the two sides disagree.
        component->GetGameObjectReference() = owner;
        return component;
    }

    // An entry as a read leaves it: the file's class identifier, the component unresolved.
    static void AddReadEntry(GameObject* go, int32_t classID, int32_t instanceID)
    {
        // The class identifier is stored as given and not checked against any object, so an entry
        // can claim a class its component does not have.
        GameObject::ComponentPair entry(classID, CachedPPtr<Component>());
        entry.second.SetUnresolvedInstanceID(instanceID);
        go->GetComponentContainerInternal().push_back(entry);
    }

    FakeFiles m_Files;
    AddingCreator m_Creator;
};
} // namespace

TEST_F(RepairAfterLoad, KeepsOnlyComponentsThatLoadBelongHereAndAreOfTheEntryClass)
{
    SetComponentCreator(&m_Creator);
    GameObject* go = NewGameObject("Loaded", false);
    // Marks the game object active without waking it, the state in which a read leaves it.
    go->SetIsActiveInternal(true);
    GameObject* elsewhere = NewGameObject("Elsewhere");

    RecordingComponent* kept = FileComponent(kTestListenerClassID, 20002, "kept", go);
    RecordingComponent* stray = FileComponent(kTestQuietClassID, 20008, "stray", elsewhere);
    // The file claims a listener, but the object is a quiet component: its
    // handlers must never run on it.
    RecordingComponent* impostor = FileComponent(kTestQuietClassID, 20010, "impostor", go);
    // Filled in by the loader below, so a value still null after the repair means that the load
    // was never asked for.
    RecordingComponent* late = nullptr;
    // 20006 is available but has no loader, so its load fails; 20012 has both. 20004 is in neither
    // set, which is the case of a component found in no file.
    m_Files.available = {20006, 20012};
    // Creates the component only when the repair asks for it, under the identifier requested and
    // with the right owner.
    m_Files.loaders[20012] = [&](int32_t id) {
        late = FileComponent(kTestListenerClassID, id, "late", go);
        return late;
    };

    AddReadEntry(go, kTestListenerClassID, 20002);
    AddReadEntry(go, kTestQuietClassID, 20004); // in no file
    AddReadEntry(go, kTestListenerClassID, 20006); // in a file, but its load fails
    AddReadEntry(go, kTestQuietClassID, 20008); // belongs to another game object
    AddReadEntry(go, kTestListenerClassID, 20010); // of another class than the entry says
    AddReadEntry(go, kTestListenerClassID, 20012); // loaded on first use

    LogCapture log;
    go->RepairAfterLoad();
    const std::vector<LogCapture::Entry> entries = log.Entries();
    std::vector<std::string> messages;
    for (const LogCapture::Entry& entry : entries)
        messages.push_back(entry.message);
    // The lines follow the entries 20004, 20006, 20008 and 20010; 20002 and 20012 cause none. For
    // 20006 there is no object, so the entry's class is named. For 20010 the message names
    // TestQuiet, the object's real class, and not the listener its entry claims.
    EXPECT_EQ(messages, (Strings{"Component TestQuiet could not be loaded when loading game object. Cleaning up!",
                                 "Failed to load component (TestListener)! Removing it!",
                                 "Failed to load component (TestQuiet)! Removing it!",
                                 "Failed to load component (TestQuiet)! Removing it!",
                                 "Transform component could not be found on game object. Adding one!"}));
    for (const LogCapture::Entry& entry : entries)
        EXPECT_EQ(entry.type, kLogTypeError);

    ASSERT_NE(late, nullptr);
    // Six entries less four dropped, plus the added Transform, make three.
    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->GetComponentAtIndex(0), kept);
    EXPECT_EQ(go->GetComponentAtIndex(1), late);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(2), CLASS_Transform); // appended last
    ASSERT_EQ(m_Creator.requests.size(), 1u);
    EXPECT_EQ(m_Creator.requests[0].gameObject, go);
    EXPECT_EQ(m_Creator.requests[0].classID, CLASS_Transform);
    EXPECT_EQ(m_Creator.requests[0].script, nullptr);

    // Components dropped for belonging elsewhere stay alive, marked, and keep their own game object.
    EXPECT_EQ(stray->GetObjectFlags(), 13);
    EXPECT_EQ(stray->GetGameObject(), elsewhere);
    EXPECT_EQ(impostor->GetObjectFlags(), 13);
    // The impostor named this game object as its owner, and being dropped clears that link. The
    // stray's owner is another game object, so its link is left as it was.
    EXPECT_EQ(impostor->GetGameObject(), nullptr);
    EXPECT_EQ(kept->GetObjectFlags(), 0);

    // Discards whatever the repair recorded, so that only the dispatch below is compared.
    Events().clear();
    MessageData data = MessageData::FromInt(1);
    go->DispatchMessage(kOnTransformChanged, data);
    // Neither the stray nor the impostor hears the message, while the listener loaded during the
    // repair does.
    EXPECT_EQ(TakeEvents(), (Strings{"kept TransformChanged 1", "late TransformChanged 1"}));
    // Applied (the game object is active): the added Transform reports that the listeners handle the change message.
    EXPECT_EQ(go->GetSupportedMessageMask(), Velto::kTransformChangedMessage);
}

// Every entry's component is live, so nothing has to load: the usual loaded
// game object, checked entry by entry for owner and class all the same.
TEST_F(RepairAfterLoad, LiveComponentsOfAnotherGameObjectOrClassAreDropped)
{
    SetComponentCreator(&m_Creator);
    // In each case exactly one condition is broken, so the owner check and the class check are
    // tested separately.
    const struct
    {
        const char* name;
        bool ownedElsewhere; // else: owned here, of another class than the entry says
    } cases[] = {{"owned by another game object", true}, {"of another class", false}};
    // Each round uses two identifiers and moves on by four: 21002 and 21004, then 21006 and 21008.
    // The first round's components live until teardown, so no number may be used twice.
    int32_t nextID = 21002;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = NewGameObject("Loaded", false);
        go->SetIsActiveInternal(true);
        GameObject* elsewhere = NewGameObject("Elsewhere");
        RecordingComponent* kept = FileComponent(kTestListenerClassID, nextID, "kept", go);
        RecordingComponent* odd =
            FileComponent(kTestQuietClassID, nextID + 2, "odd", c.ownedElsewhere ? elsewhere : go);
        AddReadEntry(go, kTestListenerClassID, nextID);
        // When the owner is wrong the entry names the true class; when the owner is right it
        // claims a listener for a quiet component.
        AddReadEntry(go, c.ownedElsewhere ? kTestQuietClassID : kTestListenerClassID, nextID + 2);
        nextID += 4;

        LogCapture log;
        go->RepairAfterLoad();
        EXPECT_EQ(log.Count("Failed to load component (TestQuiet)! Removing it!"), 1);
        // The kept listener and the added Transform; the odd component's entry is gone.
        ASSERT_EQ(go->GetComponentCount(), 2);
        EXPECT_EQ(go->GetComponentAtIndex(0), kept);
        EXPECT_EQ(go->GetComponentClassIDAtIndex(1), CLASS_Transform);
        EXPECT_EQ(kept->GetGameObject(), go);
        EXPECT_EQ(odd->GetObjectFlags(), 13);
        // A wrong owner is left in place, while a link to this game object is cleared on dropping.
        EXPECT_EQ(odd->GetGameObject(), c.ownedElsewhere ? elsewhere : nullptr);
    }
}

TEST_F(RepairAfterLoad, TransformIsAddedOnlyWhenMissingThroughTheCreator)
{
    struct Case
    {
        const char* name;
        bool hasTransform;
        bool creatorInstalled;
        int expectedMessages;
        int expectedCount;
    } cases[] = {
        {"complete", true, true, 0, 2},
        {"no transform", false, true, 1, 2},
        {"no transform, the game-object utility's creator", false, false, 1, 2},
    };
    int32_t nextID = 30002;
    for (const Case& c : cases)
    {
        // With null installed a Transform is still expected to appear, but it must not come from
        // m_Creator.
        SetComponentCreator(c.creatorInstalled ? &m_Creator : nullptr);
        // Only the requests are reset. The list of created identifiers has to survive the loop,
        // because teardown destroys from it.
        m_Creator.requests.clear();
        GameObject* go = NewGameObject("Loaded", false);
        FileComponent(kTestQuietClassID, nextID, "quiet", go);
        AddReadEntry(go, kTestQuietClassID, nextID);
        nextID += 2;
        if (c.hasTransform)
        {
            Component* transform = static_cast<Component*>(
                Track(Object::CreateByClassID(CLASS_Transform, nextID, nullptr, kCreateObjectDefault)));
            transform->GetGameObjectReference() = go;
            AddReadEntry(go, CLASS_Transform, nextID);
            nextID += 2;
        }
        LogCapture log;
        go->RepairAfterLoad();
        EXPECT_EQ(log.Count("Transform component could not be found on game object. Adding one!"), c.expectedMessages)
            << c.name;
        // The total is compared as well, so an unexpected message of another kind also fails the
        // case.
        EXPECT_EQ(static_cast<int>(log.Size()), c.expectedMessages) << c.name;
        EXPECT_EQ(go->GetComponentCount(), c.expectedCount) << c.name;
        EXPECT_EQ(m_Creator.requests.size(), c.creatorInstalled && !c.hasTransform ? 1u : 0u) << c.name;
        // Holds in all three cases: a Transform already present was entered after the quiet
        // component, and an added one is appended.
        EXPECT_EQ(go->GetComponentClassIDAtIndex(go->GetComponentCount() - 1), CLASS_Transform) << c.name;
        EXPECT_EQ(go->GetSupportedMessageMask(), -1) << c.name; // inactive
        // This Transform was not made by m_Creator, so its identifier is in neither list yet.
        // Tracking it here gets it destroyed in teardown.
        if (!c.creatorInstalled && !c.hasTransform)
            Track(go->GetComponentAtIndex(go->GetComponentCount() - 1));
    }
}
