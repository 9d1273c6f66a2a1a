/*
 * Engine callbacks on the test components append lines to one shared log, and a test drains it
 * with TakeLog to compare the exact order of events. The scripting double answers the utility
 * code's questions from plain maps that a test fills beforehand, keyed by instance ID, native
 * class ID or class handle. The fixture starts the engine and empties the log before a test.
 * Afterwards it unhooks the double and the primitive resources first, and only then destroys the
 * remaining objects, so that destruction no longer reaches anything the test body owned.
 */
#pragma once
// Classes of our own for the game-object utility and cloning tests, a
// scripting double standing in for the scripting layer, and a fixture that
// starts the engine and destroys whatever a test left alive.
//
// Probe: a component with a serialized value and five references, one per
// kind of meta flag cloning treats differently; it logs its life (resets,
// wake-ups, deactivation, destruction, transform changes, "OnApplicationQuit")
// to one shared log, tagged with its value, and can run an action at each step.
// ProbeBehaviour: a behaviour that logs joining and leaving its managers.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace utility_tests
{
constexpr int32_t kProbeClassID = 161;
constexpr int32_t kProbeBehaviourClassID = 162;

typedef std::vector<std::string> Strings;

inline Strings& Log()
{
    // A static inside an inline function is one object for the whole program, so probes and tests
    // in different source files share this log.
    static Strings log;
    return log;
}

inline Strings TakeLog()
{
    Strings log;
    // The swap leaves the shared log empty, so the next call returns only what was recorded in
    // between.
    log.swap(Log());
    return log;
}

class Probe : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(Probe, Velto::Component, kProbeClassID, false)
    VELTO_DECLARE_TRANSFER(Probe)
public:
    Probe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    // Members still exist while the destructor body runs, so the entry carries the probe's last
    // value.
    ~Probe() override { Record("destroyed"); }

    static void PostInitializeClass();

    void ResetToDefaults() override { Record("Reset"); }
    void ResetFromContext() override { Record("ResetFromContext"); }
    void AfterLoad(int32_t mode) override { Record("AfterLoad " + std::to_string(mode)); }
    // The entry is logged before the action runs, because the action may delete this probe.
    // Nothing after Run may touch a member; the same order holds in WillDestroyGameObject and
    // ApplicationQuit.
    void Deactivate(int32_t operation) override
    {
        Record("Deactivate " + std::to_string(operation));
        Run(onDeactivate);
    }
    void WillDestroyGameObject() override
    {
        Record("WillDestroyGameObject");
        Run(onWillDestroy);
    }

    void TransformChanged(int32_t mask) { Record("TransformChanged " + std::to_string(mask)); }
    void ApplicationQuit()
    {
        Record("OnApplicationQuit");
        Run(onQuit);
    }

    // Serialized.
    int32_t m_Value = 0;
    PPtr<Object> m_Plain; // rewired when its target is copied, kept otherwise
    PPtr<Object> m_Cleared; // meta flag 0x4: always cleared
    PPtr<Object> m_Untouched; // meta flag 0x2: never rewired
    PPtr<Object> m_InsideOnly; // meta flag 0x80: cleared unless its target is copied

    // An action left set can still run while the fixture destroys leftovers, after the test body's
    // locals are gone. Whatever it captures has to live that long, or the action must be reset
    // first.
    std::function<void()> onDeactivate;
    std::function<void()> onWillDestroy;
    std::function<void()> onQuit;

private:
    // With m_Value 7, Deactivate(2) logs "7 Deactivate 2". The value is read at the time of the
    // call, so changing it retags later entries only.
    void Record(const std::string& what) { Log().push_back(std::to_string(m_Value) + " " + what); }
    // Static, so that it holds no pointer to the probe. The parameter refers to a member that dies
    // with the probe, and an empty action is skipped.
    static void Run(const std::function<void()>& action)
    {
        // A copy: the action may destroy this probe.
        if (const std::function<void()> run = action)
            run();
    }
};

// Its entries carry no value, so two of these behaviours cannot be told apart in the log. Neither
// override calls the base class.
class ProbeBehaviour final : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(ProbeBehaviour, Behaviour, kProbeBehaviourClassID, false)
public:
    ProbeBehaviour(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode) {}
    void AddToManager() override { Log().push_back("behaviour AddToManager"); }
    void RemoveFromManager() override { Log().push_back("behaviour RemoveFromManager"); }
};

// ---- Scripting double

// A managed class as the double sees it.
struct FakeClass
{
    std::string nameSpace;
    std::string name;
    // Null ends the chain that IsSubclassOf walks.
    const FakeClass* base = nullptr;
};

// The handle is simply the address of the FakeClass. The object must therefore outlive the handles
// made from it, and two classes with equal names are still different classes.
inline ScriptingClassPtr AsClass(const FakeClass& fake)
{
    return reinterpret_cast<ScriptingClassPtr>(const_cast<FakeClass*>(&fake));
}

// A null handle comes back as a null pointer, which GetScriptFullClassName relies on.
inline const FakeClass* FromClass(ScriptingClassPtr klass)
{
    return reinterpret_cast<const FakeClass*>(klass);
}

class FakeScripting : public GameObjectScriptingQueries
{
public:
    // A script that was never put into states gets a default ScriptState instead of an error.
    ScriptState GetScriptState(Object& script) override
    {
        const auto found = states.find(script.GetInstanceID());
        return found == states.end() ? ScriptState() : found->second;
    }
    void GetRequiredComponentTypes(ScriptingClassPtr scriptClass, std::vector<ScriptingClassPtr>& out) override
    {
        const auto found = required.find(scriptClass);
        // Without an entry the caller's vector stays as it was; with one, its old contents are
        // replaced.
        if (found != required.end())
            out = found->second;
    }
    std::string GetClassNamespace(ScriptingClassPtr klass) override { return FromClass(klass)->nameSpace; }
    std::string GetClassName(ScriptingClassPtr klass) override { return FromClass(klass)->name; }
    // A class counts as a subclass of itself, since the walk starts at klass. With C deriving from
    // B and B from A, asking for C and A compares C, B, then A and returns true. A null klass
    // gives false.
    bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base) override
    {
        for (const FakeClass* at = FromClass(klass); at; at = at->base)
        {
            if (at == FromClass(base))
                return true;
        }
        return false;
    }
    Object* FindScriptByClass(ScriptingClassPtr klass) override
    {
        // The map is ordered by instance ID, so if two scripts share a class the lowest ID wins.
        for (const auto& [instanceID, state] : states)
        {
            if (state.scriptClass == klass)
                return Object::LookupInstanceID(instanceID);
        }
        return nullptr;
    }
    Object* FindScriptByClassName(const char* name) override
    {
        for (const auto& [instanceID, state] : states)
        {
            // The class is tested first because FromClass would hand back null for a state without
            // one. Only the short name is compared, not the namespace.
            if (state.scriptClass && FromClass(state.scriptClass)->name == name)
                return Object::LookupInstanceID(instanceID);
        }
        return nullptr;
    }
    ScriptingClassPtr GetComponentManagedClass(Velto::Component& component) override
    {
        // A scripted component takes its class from its script; others are looked up by native
        // class ID, and null means the test gave none.
        if (component.GetClassID() == CLASS_MonoBehaviour)
            return GetInstanceClass(component);
        const auto found = nativeClasses.find(component.GetClassID());
        return found == nativeClasses.end() ? nullptr : found->second;
    }
    // Goes in two steps, from component to script asset through scripts, then from asset to class
    // through states. A gap at the first step gives null.
    ScriptingClassPtr GetInstanceClass(Velto::Component& component) override
    {
        Object* script = GetScript(component);
        return script ? GetScriptState(*script).scriptClass : nullptr;
    }
    Object* GetScript(Velto::Component& component) override
    {
        const auto found = scripts.find(component.GetInstanceID());
        return found == scripts.end() ? nullptr : Object::LookupInstanceID(found->second);
    }
    void SetScript(Velto::Component& component, Object* script) override
    {
        Log().push_back("SetScript " + std::string(script ? script->GetName() : "none"));
        // Clearing the script keeps the entry and stores 0 as its ID.
        scripts[component.GetInstanceID()] = script ? script->GetInstanceID() : 0;
    }
    std::string GetScriptFullClassName(Velto::Component& component) override
    {
        const FakeClass* klass = FromClass(GetInstanceClass(component));
        return klass ? klass->nameSpace + "." + klass->name : std::string();
    }
    bool IsBeingDestroyed(Velto::Component& component) override
    {
        return beingDestroyed.count(component.GetInstanceID()) != 0;
    }

    // Script asset instance identifier -> its state.
    std::map<int32_t, ScriptState> states;
    std::map<ScriptingClassPtr, std::vector<ScriptingClassPtr>> required;
    // Native class identifier -> its managed class.
    std::map<int32_t, ScriptingClassPtr> nativeClasses;
    // Script component -> script asset.
    std::map<int32_t, int32_t> scripts;
    // Instance IDs of components that IsBeingDestroyed reports as going away; tests fill it by
    // hand.
    std::set<int32_t> beingDestroyed;
};

// ---- Fixture

inline void StartEngineForUtilityTests()
{
    StartObjectModelForTests(&RegisterCoreClasses, [] {
        // Probe has to be declared before AddProbe can create it by class ID.
        Probe::DeclareClass();
        ProbeBehaviour::DeclareClass();
    });
}

class UtilityFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        StartEngineForUtilityTests();
        // Cleared after the start, so that nothing logged earlier shows up in the test.
        Log().clear();
    }

    void TearDown() override
    {
        // The test body has returned by now, and a double that was a local there no longer exists.
        // Destroying objects below must not call into it.
        SetGameObjectScriptingQueries(nullptr);
        SetPrimitiveResources(nullptr);
        // A test may have left the ban on, which would get in the way of the destruction below.
        Object::SetImmediateDestroyForbidden(false);
        // Instance IDs are gathered instead of pointers because destroying one hierarchy also
        // destroys children that come later in the list. Their lookup then gives null and they are
        // skipped.
        std::vector<int32_t> gameObjects;
        Object::FindAllDerivedObjects(CLASS_GameObject, &gameObjects, true);
        for (int32_t instanceID : gameObjects)
        {
            if (Object* object = Object::LookupInstanceID(instanceID))
                DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
        }
        for (int32_t instanceID : m_Loose)
            Object::Destroy(Object::LookupInstanceID(instanceID));
        // Probes destroyed above have logged their own end.
        Log().clear();
    }

    // A new active game object with a Transform.
    static Velto::GameObject* NewGameObject(const char* name)
    {
        const char* const components[] = {"Transform", nullptr};
        return CreateGameObjectWithComponents(name, components);
    }

    static Transform* TransformOf(Velto::GameObject* gameObject) { return gameObject->QueryComponent<Transform>(); }

    // The value is set only after creation, so entries made while the component is being added are
    // tagged 0.
    static Probe* AddProbe(Velto::GameObject* gameObject, int32_t value)
    {
        Probe* probe = static_cast<Probe*>(CreateAndAddComponent(*gameObject, kProbeClassID, nullptr, nullptr));
        probe->m_Value = value;
        return probe;
    }

    // An object that belongs to no game object, destroyed at tear-down.
    Object* NewLoose(int32_t classID)
    {
        Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
        m_Loose.push_back(object->GetInstanceID());
        return object;
    }

    // Takes an ID because a pointer to a destroyed object could not be asked. Save the ID before
    // the step that may destroy it.
    static bool IsAlive(int32_t instanceID) { return Object::LookupInstanceID(instanceID) != nullptr; }

    // Names come in component order, so a test can check order as well as presence.
    static Strings ComponentClassNames(Velto::GameObject* gameObject)
    {
        Strings names;
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
            names.push_back(Object::ClassNameForID(gameObject->GetComponentClassIDAtIndex(i)));
        return names;
    }

private:
    std::vector<int32_t> m_Loose;
};
} // namespace utility_tests
