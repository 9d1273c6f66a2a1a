/*
 * Supplies components whose callbacks append text to one process-wide log, so that a test can
 * compare the exact order of calls across several objects. A test makes instances by class
 * identifier through NewComponent, attaches them to a game object and then reads the log. The
 * classes have to be declared before the class initialisers run, and the handlers registered
 * before the message tables are built. StartEngineForGameObjectTests keeps that order by handing
 * the declaring function to the shared start-up.
 */
#pragma once
// Components of our own for game-object tests: they record what they hear in
// one shared event log. TestListener handles "OnDidAddComponent",
// "OnLayersChanged" and "OnTransformChanged"; TestQuiet handles nothing;
// TestDerivedListener inherits TestListener's handlers; TestSpawner adds a
// TestListener to its game object on the first "OnTransformChanged" it hears;
// TestScript has only a generic handler, like a script component.
// Engine start-up for such a test program: StartEngineForGameObjectTests.

#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <set>
#include <string>
#include <vector>

namespace game_object_tests
{
// Identifiers no engine class uses.
constexpr int32_t kTestListenerClassID = 7;
constexpr int32_t kTestQuietClassID = 10;
constexpr int32_t kTestDerivedListenerClassID = 14;
constexpr int32_t kTestSpawnerClassID = 16;
constexpr int32_t kTestScriptClassID = 17;

// A function-local static in an inline function is one object for the whole program. Callers get a
// reference, so they can clear it or swap it out.
inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Not registered itself: the test classes below derive from it.
class RecordingComponent : public Velto::Component
{
public:
    RecordingComponent(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}

    // The label is read at the time of the call: label "a" and text "AfterLoad 8" give "a
    // AfterLoad 8". A component not yet labelled logs a line that starts with a space.
    void Record(const std::string& what) { Events().push_back(label + " " + what); }

    // These overrides only record; none of them forwards to the version in Velto::Component.
    void AfterLoad(int32_t mode) override { Record("AfterLoad " + std::to_string(mode)); }
    void Deactivate(int32_t operation) override { Record("Deactivate " + std::to_string(operation)); }
    void WillDestroyGameObject() override { Record("WillDestroyGameObject"); }
    // Returns the plain field, so a test decides which bits this component adds to its game
    // object's mask.
    int32_t GetMessageMask() override { return mask; }
    void MessageMaskChanged(int32_t newMask) override { Record("MessageMaskChanged " + std::to_string(newMask)); }

    std::string label;
    int32_t mask = 0;
};

class TestListener : public RecordingComponent
{
    VELTO_DECLARE_CLASS_WITH_ID(TestListener, RecordingComponent, kTestListenerClassID, false)
public:
    TestListener(BaseAllocator* allocator, int32_t mode) : RecordingComponent(allocator, mode) {}

    // Has to run after message numbering and before the message tables are built. TransformChanged
    // is virtual, so the pointer registered here also reaches TestSpawner's override.
    static void PostInitializeClass()
    {
        RegisterMessageHandler<TestListener, &TestListener::DidAddComponent>(kOnDidAddComponent);
        RegisterMessageHandler<TestListener, &TestListener::LayersChanged>(kOnLayersChanged);
        RegisterMessageHandler<TestListener, &TestListener::TransformChanged>(kOnTransformChanged);
        RegisterMessageHandler<TestListener, &TestListener::ForceRecreateCollider>(kForceRecreateCollider);
    }

    void DidAddComponent(Velto::Component* added)
    {
        // Engine components have no label, so the cast yields null for them and the class name is
        // logged instead.
        const RecordingComponent* recording = dynamic_cast<RecordingComponent*>(added);
        Record("DidAddComponent " + (recording ? recording->label : Object::ClassNameOf(added)));
    }
    void LayersChanged() { Record("LayersChanged"); }
    void ForceRecreateCollider() { Record("ForceRecreateCollider"); }
    virtual void TransformChanged(int32_t mask) { Record("TransformChanged " + std::to_string(mask)); }
};

class TestQuiet : public RecordingComponent
{
    VELTO_DECLARE_CLASS_WITH_ID(TestQuiet, RecordingComponent, kTestQuietClassID, false)
public:
    TestQuiet(BaseAllocator* allocator, int32_t mode) : RecordingComponent(allocator, mode) {}
};

class TestDerivedListener : public TestListener
{
    VELTO_DECLARE_CLASS_WITH_ID(TestDerivedListener, TestListener, kTestDerivedListenerClassID, false)
public:
    TestDerivedListener(BaseAllocator* allocator, int32_t mode) : TestListener(allocator, mode) {}
};

// Sets label and mask after construction but before the component joins a game object, so the
// events of joining already carry the label. For a class not derived from RecordingComponent both
// arguments are ignored.
inline Velto::Component* NewComponent(int32_t classID, const std::string& label, int32_t mask = 0)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (RecordingComponent* recording = dynamic_cast<RecordingComponent*>(object))
    {
        recording->label = label;
        recording->mask = mask;
    }
    return static_cast<Velto::Component*>(object);
}

class TestSpawner : public TestListener
{
    VELTO_DECLARE_CLASS_WITH_ID(TestSpawner, TestListener, kTestSpawnerClassID, false)
public:
    TestSpawner(BaseAllocator* allocator, int32_t mode) : TestListener(allocator, mode) {}

    void TransformChanged(int32_t mask) override
    {
        TestListener::TransformChanged(mask);
        // Without this guard each later transform message would add one more listener.
        if (spawned)
            return;
        spawned = NewComponent(kTestListenerClassID, "spawned");
        // Runs while the game object is still dispatching, so its component container grows in the
        // middle of that walk.
        GetGameObject()->AddComponentInternal(spawned);
    }

    Velto::Component* spawned = nullptr;
};

class TestScript : public RecordingComponent
{
    VELTO_DECLARE_CLASS_WITH_ID(TestScript, RecordingComponent, kTestScriptClassID, false)
public:
    TestScript(BaseAllocator* allocator, int32_t mode) : RecordingComponent(allocator, mode) {}

    // Generic receives the messages, while HasMethod answers whether this one instance has a
    // method for a message. Both are registered for TestScript's own identifier, which is what
    // makes their static_casts valid.
    static void PostInitializeClass() { GetMessageHandler().SetGenericCallback(kClassID, &Generic, &HasMethod); }
    static void Generic(Object* receiver, int32_t messageID, MessageData&)
    {
        // With the label "script" the line reads "script script OnCollisionEnter": first the
        // label, then this prefix and the message name.
        static_cast<TestScript*>(receiver)->Record(std::string("script ") +
                                                   GetMessageHandler().GetMessageName(messageID));
    }
    static bool HasMethod(Object* receiver, int32_t messageID, MessageData&)
    {
        return static_cast<TestScript*>(receiver)->methods.count(GetMessageHandler().GetMessageName(messageID)) != 0;
    }

    // Names of the messages this instance claims to handle. Only HasMethod consults it; Generic
    // records a message whether its name is listed or not.
    std::set<std::string> methods;
};

// Base classes are declared before those derived from them. The start-up compares this function's
// address on later calls, so fixtures sharing a process must all pass this same function.
inline void DeclareGameObjectTestClasses()
{
    TestListener::DeclareClass();
    TestQuiet::DeclareClass();
    TestDerivedListener::DeclareClass();
    TestSpawner::DeclareClass();
    TestScript::DeclareClass();
}

// Class registry, message numbering, manager slots' class identifiers,
// handlers and message tables, once per process.
inline void StartEngineForGameObjectTests()
{
    StartObjectModelForTests(&RegisterCoreClasses, &DeclareGameObjectTestClasses);
}
} // namespace game_object_tests
