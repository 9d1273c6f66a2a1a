// The game-object utility: requirement tables, adding components (also by
// name and for scripts through a scripting double), removal checks, immediate
// destruction and its guards, finding by tag, the main camera, broadcasting,
// names and primitives.
#include "Runtime/BaseClasses/ComponentCreator.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Tests/BaseClasses/UtilityTestClasses.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

using namespace utility_tests;
using Velto::Component;
using Velto::GameObject;

namespace
{
// These tests build small game objects through the fixture's helpers, run one utility call and
// compare what changed: the component class names in container order, the error text, the captured
// log lines or the events recorded by probes. Probe events gather in a shared log that TakeLog
// returns and empties, so a test calls it just before the step it measures to drop events from
// setup. Instance identifiers are saved before a destruction, because the pointers must not be
// used afterwards. The script tests derive from the same fixture and put a scripting double behind
// the utility, so script classes, their states and their requirements come from tables the tests
// fill.
class GameObjectUtility : public UtilityFixture
{
};

// Log counts compare against this exact text, both for a component the scripting double reports as
// being destroyed and for objects destroyed again from within their own destruction.
constexpr const char* kMultipleDestroyText =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
// The same text is expected in two places: as the error CanRemoveComponent returns for a Transform
// and as the line DestroyObjectChecked logs when it refuses one.
constexpr const char* kTransformText =
    "Can't destroy Transform component. If you want to destroy the game object please call 'Destroy' on the game "
    "object instead. Destroying the transform component is not allowed.";
} // namespace

// ---- Tables

TEST_F(GameObjectUtility, RequirementRowsCoverDerivedClassesAndSkipUnregisteredNames)
{
    // Each row holds the full list expected for one class. An empty list means that nothing is
    // required, which is also the answer for the probe class, so a lookup without a requirement
    // must give an empty list and not fail.
    struct Case
    {
        int32_t classID;
        std::vector<int32_t> required;
    } cases[] = {
        {CLASS_BoxCollider, {CLASS_Transform}},
        {CLASS_SphereCollider, {CLASS_Transform}},
        {CLASS_CapsuleCollider, {CLASS_Transform}},
        {CLASS_MeshCollider, {CLASS_Transform}},
        {CLASS_CharacterController, {CLASS_Transform}},
        {CLASS_Collider, {CLASS_Transform}},
        {CLASS_HingeJoint, {CLASS_Rigidbody}},
        {CLASS_ConfigurableJoint, {CLASS_Rigidbody}},
        {CLASS_SkinnedMeshRenderer, {CLASS_Transform}},
        {CLASS_GUIText, {CLASS_Transform}},
        {CLASS_FlareLayer, {CLASS_Camera}},
        {CLASS_AudioSource, {CLASS_Transform}},
        {CLASS_Transform, {}},
        {CLASS_Animation, {}},
        {kProbeClassID, {}},
    };
    // Whole vectors are compared, so an additional, missing or reordered requirement fails the
    // row. The class name is streamed in because the identifiers alone would say little in a
    // failure.
    for (const Case& c : cases)
        EXPECT_EQ(GetRequiredComponents(c.classID), c.required) << Object::ClassNameForID(c.classID);
    // Only direct requirements count here. The HingeJoint row holds just Rigidbody, so asking
    // about Transform gives false, even though adding a Rigidbody to an object without a Transform
    // brings one in.
    EXPECT_TRUE(DoesComponentRequire(CLASS_HingeJoint, CLASS_Rigidbody));
    EXPECT_FALSE(DoesComponentRequire(CLASS_HingeJoint, CLASS_Transform));

    // Exactly the listed classes, not their bases or relatives.
    for (int32_t classID : {CLASS_HingeJoint, CLASS_CharacterJoint, CLASS_ConfigurableJoint, CLASS_AudioSource,
                            CLASS_MonoBehaviour, CLASS_NetworkView})
        EXPECT_TRUE(IsMultipleComponentAllowed(classID)) << Object::ClassNameForID(classID);
    // Joint stands here although HingeJoint, CharacterJoint and ConfigurableJoint are allowed
    // above: the permission belongs to the concrete classes and does not reach up to their base.
    for (int32_t classID : {CLASS_Joint, CLASS_Rigidbody, CLASS_Transform, CLASS_AudioListener, CLASS_BoxCollider})
        EXPECT_FALSE(IsMultipleComponentAllowed(classID)) << Object::ClassNameForID(classID);
}

// ---- Adding

TEST_F(GameObjectUtility, AJointBringsItsRigidbodyAndOnlyJointsMayRepeat)
{
    GameObject* go = NewGameObject("Bike");
    std::string error;
    // Requirements are appended before the component that needs them. The object starts with a
    // Transform, then gets Rigidbody, then HingeJoint, and the returned pointer is the requested
    // hinge, not the component added on its behalf.
    Component* hinge = AddComponentWithRequirements(*go, CLASS_HingeJoint, nullptr, &error);
    ASSERT_NE(hinge, nullptr) << error;
    EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "HingeJoint"}));
    EXPECT_EQ(hinge->GetGameObject(), go);

    // The second hinge finds the Rigidbody already there, so the list grows from three entries to
    // four with no second Rigidbody. Asking for a Rigidbody directly is refused as a duplicate.
    EXPECT_NE(AddComponentWithRequirements(*go, CLASS_HingeJoint, nullptr, &error), nullptr);
    EXPECT_EQ(AddComponentWithRequirements(*go, CLASS_Rigidbody, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component 'Rigidbody' to Bike because such a component is already added to the game "
                     "object!");
    EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "HingeJoint", "HingeJoint"}));

    // A requirement may bring its own: the flare layer brings a camera.
    GameObject* camera = NewGameObject("Camera");
    ASSERT_NE(AddComponentWithRequirements(*camera, CLASS_FlareLayer, nullptr, &error), nullptr);
    EXPECT_EQ(ComponentClassNames(camera), (Strings{"Transform", "Camera", "FlareLayer"}));
    // ...and a component that needs a Transform gets one.
    GameObject* bare = static_cast<GameObject*>(NewLoose(CLASS_GameObject));
    // InitGameObject gives the loose object a name but no Transform, unlike the objects from
    // NewGameObject. That makes the Transform in the expected list the work of the BoxCollider's
    // requirement.
    InitGameObject(*bare, "Bare");
    ASSERT_NE(AddComponentWithRequirements(*bare, CLASS_BoxCollider, nullptr, &error), nullptr);
    EXPECT_EQ(ComponentClassNames(bare), (Strings{"Transform", "BoxCollider"}));
}

// The rows cover three kinds of refusal: a class that is not a component, a duplicate of a class
// that may not repeat, and an abstract class. The component list is checked after each row, so a
// refusal that had already added something would show at once.
TEST_F(GameObjectUtility, RefusalsLeaveTheGameObjectUnchangedAndSayWhy)
{
    GameObject* go = NewGameObject("Bike");
    struct Case
    {
        int32_t classID;
        std::string text;
    } cases[] = {
        {CLASS_Material, "Can't add component because 'Material' is not derived from Component."},
        {CLASS_Transform,
         "Can't add component 'Transform' to Bike because such a component is already added to the game object!"},
        {CLASS_Collider, "Cannot add component of type 'Collider' because it is abstract. Add component of type that "
                         "is derived from 'Collider' instead."},
        {CLASS_Renderer, "Cannot add component of type 'Renderer' because it is abstract. Add component of type that "
                         "is derived from 'Renderer' instead."},
    };
    for (const Case& c : cases)
    {
        // A fresh string for each row keeps a text left by the row before from satisfying the
        // comparison.
        std::string error;
        EXPECT_EQ(AddComponentWithRequirements(*go, c.classID, nullptr, &error), nullptr);
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(ComponentClassNames(go), Strings{"Transform"});
    }

    std::string error;
    // Bike holds just a Transform. Collider is abstract and cannot be created to fill the gap, so
    // the check fails and names the concrete classes that would do. BoxCollider passes although
    // the object has none, since it is not abstract.
    EXPECT_FALSE(CheckRequiredComponentsAvailable(*go, CLASS_Collider, &error));
    EXPECT_EQ(error, "Adding component failed. Add required component of type 'MeshCollider' or 'BoxCollider' or "
                     "'SphereCollider' or 'CapsuleCollider' or 'CharacterController' to the game object 'Bike' first.");
    EXPECT_TRUE(CheckRequiredComponentsAvailable(*go, CLASS_BoxCollider, &error));
}

// The leading 0 is the probe's value, which nothing has set yet. The probe is reset and sees
// AfterLoad once on creation, then is reset again, gets ResetFromContext and sees a second
// AfterLoad with a different argument. A change that merges the two rounds or swaps their steps
// breaks the expected list.
TEST_F(GameObjectUtility, CreateAndAddComponentResetsAttachesAndWakesInOrder)
{
    GameObject* go = NewGameObject("Bike");
    TakeLog();
    ASSERT_NE(CreateAndAddComponent(*go, kProbeClassID, nullptr, nullptr), nullptr);
    EXPECT_EQ(TakeLog(), (Strings{"0 Reset", "0 AfterLoad 8", "0 Reset", "0 ResetFromContext", "0 AfterLoad 4"}));
}

// Names resolve with the engine prefix or without it. The object starts without a Transform, so
// the prefixed Rigidbody brings one, and the hinge then reuses that Rigidbody.
TEST_F(GameObjectUtility, AddComponentByNameTakesEngineNamesWithOrWithoutPrefix)
{
    GameObject* go = static_cast<GameObject*>(NewLoose(CLASS_GameObject));
    InitGameObject(*go, "Bike");
    std::string error;
    EXPECT_NE(AddComponentByName(*go, "VeltoEngine.Rigidbody", &error), nullptr) << error;
    EXPECT_NE(AddComponentByName(*go, "HingeJoint", &error), nullptr) << error;
    EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "HingeJoint"}));

    // The prefix is stripped before the message is built, so the text names 'Bicycle' alone. Mesh
    // does exist as a class, and is therefore refused for its type and not as unknown.
    EXPECT_EQ(AddComponentByName(*go, "VeltoEngine.Bicycle", &error), nullptr);
    EXPECT_EQ(error, "Can't add component because class 'Bicycle' doesn't exist!");
    EXPECT_EQ(AddComponentByName(*go, "Mesh", &error), nullptr);
    EXPECT_EQ(error, "Can't add component because 'Mesh' is not derived from Component.");

    // The list form logs each failure and goes on.
    LogCapture log;
    // The null entry ends the list. Bicycle comes before Light so that the test can tell going on
    // after a failure from stopping at it.
    const char* const names[] = {"Bicycle", "Light", nullptr};
    AddComponentsByName(*go, names);
    EXPECT_EQ(log.Count("Can't add component because class 'Bicycle' doesn't exist!"), 1);
    EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "HingeJoint", "Light"}));
}

// ---- Scripts, through the scripting double

namespace
{
// Runs the utility against a scripting double. The base SetUp comes first, then the native class
// table is filled so that a script-side class such as Rigidbody can be matched to its engine class
// identifier.
class ScriptComponents : public GameObjectUtility
{
protected:
    void SetUp() override
    {
        GameObjectUtility::SetUp();
        m_Scripting.nativeClasses[CLASS_Rigidbody] = AsClass(m_RigidbodyType);
        m_Scripting.nativeClasses[CLASS_BoxCollider] = AsClass(m_BoxColliderType);
        SetGameObjectScriptingQueries(&m_Scripting);
    }

    // The state is stored under the instance identifier, not the name, so several scripts called
    // BikeControl can exist side by side with different states. The name is what the error texts
    // quote.
    Object* NewScript(const char* name, GameObjectScriptingQueries::ScriptState state)
    {
        Object* script = NewLoose(CLASS_MonoScript);
        script->SetName(name);
        m_Scripting.states[script->GetInstanceID()] = state;
        return script;
    }
    // Sets nothing but the class and leaves the other fields at their defaults, which is enough
    // for a script to be accepted.
    GameObjectScriptingQueries::ScriptState Usable(const FakeClass& klass)
    {
        GameObjectScriptingQueries::ScriptState state;
        state.scriptClass = AsClass(klass);
        return state;
    }

    FakeScripting m_Scripting;
    FakeClass m_ComponentType{"VeltoEngine", "Component"};
    FakeClass m_RigidbodyType{"VeltoEngine", "Rigidbody", &m_ComponentType};
    // This class has no entry in the native class table and its namespace is in lower case, yet a
    // script that requires it must still get the engine's message about the abstract Collider.
    FakeClass m_ColliderType{"veltoengine", "Collider", &m_ComponentType};
    FakeClass m_BoxColliderType{"VeltoEngine", "BoxCollider", &m_ColliderType};
    // Both script classes below derive from this one, so a lookup by it matches either of them,
    // while a lookup by one of their own types tells them apart.
    FakeClass m_BehaviourType{"VeltoEngine", "MonoBehaviour", &m_ComponentType};
    FakeClass m_RiderType{"Game", "Rider", &m_BehaviourType};
    FakeClass m_ControlType{"Game", "BikeControl", &m_BehaviourType};
};
} // namespace

// Each script problem has its own text, and when several flags are set the order of the checks
// decides which one is reported. None of the refusals may leave a component behind, which the last
// line confirms after the eight rows and the null script.
TEST_F(ScriptComponents, ScriptProblemsAreRefusedWithTheirTexts)
{
    typedef GameObjectScriptingQueries::ScriptState State;
    // A false hasClass leaves the class pointer null. With status 0 this gives the text about
    // deriving from MonoBehaviour with the name in quotes, while status 2 gives the same reason
    // without quotes.
    auto state = [&](int32_t status, bool hasClass, bool generic, bool editor, bool interface) {
        State s;
        s.status = status;
        s.scriptClass = hasClass ? AsClass(m_ControlType) : nullptr;
        s.isGeneric = generic;
        s.isEditorScript = editor;
        s.isInterface = interface;
        return s;
    };
    // Some rows set two conditions at once to fix the precedence. Status 4 with the editor flag
    // reports the file name mismatch, not the editor script, and status 5 reports an interface
    // when that flag is set and an abstract class otherwise.
    struct Case
    {
        State state;
        std::string text;
    } cases[] = {
        {state(4, true, false, true, false), "Can't add script behaviour BikeControl. The scripts file name does not "
                                             "match the name of the class defined in the script!"},
        {state(3, true, false, true, false), "Can't add script behaviour BikeControl because it is an editor script. "
                                             "To attach a script it needs to be outside the 'Editor' folder."},
        {state(-1, true, false, false, false), "Script BikeControl has not finished compilation yet. Please wait "
                                               "until compilation of the script has finished and try again."},
        {state(5, true, false, false, false), "Can't add script behaviour BikeControl. The script class can't be "
                                              "abstract!"},
        {state(5, true, false, false, true), "Can't add script behaviour BikeControl. The script can't be an "
                                             "interface!"},
        {state(2, true, false, false, false), "Can't add script behaviour BikeControl. The script needs to derive "
                                              "from MonoBehaviour!"},
        {state(0, false, false, false, false), "Can't add script behaviour 'BikeControl'. The script needs to derive "
                                               "from MonoBehaviour!"},
        {state(0, true, true, false, false), "Can't add script behaviour 'BikeControl'. Generic MonoBehaviours are not "
                                             "supported."},
    };
    GameObject* go = NewGameObject("Bike");
    for (const Case& c : cases)
    {
        std::string error;
        // A new script object is made for each row, so the state under test is the one just
        // registered.
        EXPECT_EQ(AddComponentWithRequirements(*go, CLASS_MonoBehaviour, NewScript("BikeControl", c.state), &error),
                  nullptr);
        EXPECT_EQ(error, c.text);
    }
    std::string error;
    EXPECT_EQ(AddComponentWithRequirements(*go, CLASS_MonoBehaviour, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add script behaviour because the script couldn't be found.");
    EXPECT_EQ(ComponentClassNames(go), Strings{"Transform"});
}

// Requirements are handled in their declared order. Rigidbody is created, Collider cannot be and
// is logged, Rider is added as a script, and BikeControl follows last. The unmet Collider does not
// stop the add, unlike an abstract class requested directly.
TEST_F(ScriptComponents, DeclaredRequirementsAreAddedFirstAndAbstractOnesAreLogged)
{
    Object* rider = NewScript("Rider", Usable(m_RiderType));
    Object* control = NewScript("BikeControl", Usable(m_ControlType));
    // Rigidbody: an engine class; Collider: abstract; Rider: another script.
    m_Scripting.required[AsClass(m_ControlType)] = {AsClass(m_RigidbodyType), AsClass(m_ColliderType),
                                                    AsClass(m_RiderType)};
    GameObject* go = NewGameObject("Bike");
    TakeLog();

    LogCapture log;
    std::string error;
    Component* script = AddComponentWithRequirements(*go, CLASS_MonoBehaviour, control, &error);
    ASSERT_NE(script, nullptr) << error;
    // Class names cannot tell the two scripts apart, so the next checks ask the double which
    // script sits behind each component: index 2 is Rider and the returned component is
    // BikeControl.
    EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "MonoBehaviour", "MonoBehaviour"}));
    EXPECT_EQ(m_Scripting.GetScript(*go->GetComponentAtIndex(2)), rider);
    EXPECT_EQ(m_Scripting.GetScript(*script), control);
    EXPECT_EQ(TakeLog(), (Strings{"SetScript Rider", "SetScript BikeControl"}));
    EXPECT_EQ(log.Count("Adding component failed. Add required component of type 'MeshCollider' or 'BoxCollider' or "
                        "'SphereCollider' or 'CapsuleCollider' or 'CharacterController' to the game object 'Bike' "
                        "first."),
              1);

    // A second one finds its requirements met; a box collider now stands for Collider.
    ASSERT_NE(AddComponentWithRequirements(*go, CLASS_BoxCollider, nullptr, &error), nullptr);
    // The script is found by its name this time. Six entries are expected, with just one more
    // MonoBehaviour after the BoxCollider, because Rigidbody, Rider and a class derived from
    // Collider are already present.
    ASSERT_NE(AddComponentByName(*go, "BikeControl", &error), nullptr) << error;
    EXPECT_EQ(ComponentClassNames(go),
              (Strings{"Transform", "Rigidbody", "MonoBehaviour", "MonoBehaviour", "BoxCollider", "MonoBehaviour"}));

    // For a script the display name is the script's name with a suffix, while the description uses
    // the object's name and the full class name with its namespace. An engine component shows its
    // plain class name.
    EXPECT_EQ(GetComponentDisplayName(*script), "BikeControl (Script)");
    EXPECT_EQ(GetComponentDisplayName(*go->GetComponentAtIndex(1)), "Rigidbody");
    EXPECT_EQ(GetObjectDescription(script), "Bike (Game.BikeControl)");
    // The first match in container order wins. BikeControl's own class gives index 3, but the
    // shared behaviour class also fits Rider, which stands earlier at index 2.
    EXPECT_EQ(GetComponentByClass(*go, CLASS_MonoBehaviour, AsClass(m_ControlType)), script);
    EXPECT_EQ(GetComponentByClass(*go, CLASS_MonoBehaviour, AsClass(m_BehaviourType)), go->GetComponentAtIndex(2));
    // MonoBehaviour without a script class matches nothing, even though three of them are
    // attached. For an engine class the null is fine, and Collider finds the derived BoxCollider
    // at index 4.
    EXPECT_EQ(GetComponentByClass(*go, CLASS_MonoBehaviour, nullptr), nullptr);
    EXPECT_EQ(GetComponentByClass(*go, CLASS_Collider, nullptr), go->GetComponentAtIndex(4));
    EXPECT_EQ(ToMonoBehaviour(script), script);
    EXPECT_EQ(ToMonoBehaviour(go), nullptr);
}

// The needs form a chain: Rider needs BikeControl, and BikeControl needs Rigidbody. The hinge
// added last needs the same Rigidbody, which gives it one dependent known from a script
// declaration and one from the engine's table.
TEST_F(ScriptComponents, WhatScriptsNeedStaysUnlessAnotherOfItsClassIsThere)
{
    Object* control = NewScript("BikeControl", Usable(m_ControlType));
    Object* rider = NewScript("Rider", Usable(m_RiderType));
    m_Scripting.required[AsClass(m_ControlType)] = {AsClass(m_RigidbodyType)};
    m_Scripting.required[AsClass(m_RiderType)] = {AsClass(m_ControlType)};
    GameObject* go = NewGameObject("Bike");
    std::string error;
    Component* first = AddComponentWithRequirements(*go, CLASS_MonoBehaviour, control, &error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_NE(AddComponentWithRequirements(*go, CLASS_MonoBehaviour, rider, &error), nullptr) << error;
    ASSERT_NE(AddComponentWithRequirements(*go, CLASS_HingeJoint, nullptr, &error), nullptr) << error;
    EXPECT_EQ(ComponentClassNames(go),
              (Strings{"Transform", "Rigidbody", "MonoBehaviour", "MonoBehaviour", "HingeJoint"}));
    Component* rigidbody = go->FindComponentOfClass(CLASS_Rigidbody);

    // Dependents are listed in container order, separated by commas, with scripts under their
    // display names. Rider is absent from the Rigidbody's text because it needs BikeControl, not
    // the Rigidbody itself.
    EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because BikeControl (Script), HingeJoint depends on it");
    EXPECT_FALSE(CanRemoveComponent(*first, &error));
    EXPECT_EQ(error, "Can't remove BikeControl (Script) because Rider (Script) depends on it");
    // With a second script of its class, one may go.
    Component* second = AddComponentWithRequirements(*go, CLASS_MonoBehaviour, control, &error);
    ASSERT_NE(second, nullptr) << error;
    // Rider's need is still met by the second BikeControl, so the first may go. Success also
    // empties the error string, which held the refusal from the check above.
    EXPECT_TRUE(CanRemoveComponent(*first, &error));
    EXPECT_EQ(error, "");

    // A script already being destroyed cannot be destroyed again.
    m_Scripting.beingDestroyed.insert(second->GetInstanceID());
    LogCapture log;
    EXPECT_FALSE(DestroyObjectChecked(second));
    EXPECT_EQ(log.Count(kMultipleDestroyText), 1);
    EXPECT_TRUE(IsAlive(second->GetInstanceID()));
}

// ---- Removing and destroying

TEST_F(GameObjectUtility, ComponentsThatOthersNeedCannotBeRemoved)
{
    GameObject* go = NewGameObject("Bike");
    std::string error;
    Component* hinge = AddComponentWithRequirements(*go, CLASS_HingeJoint, nullptr, &error);
    Component* rigidbody = go->FindComponentOfClass(CLASS_Rigidbody);
    Component* transform = TransformOf(go);

    // CanRemoveComponent only answers and explains, it removes nothing. The hinge is free to go
    // because nothing here needs it, whereas the Transform is refused with its own text.
    EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because HingeJoint depends on it");
    EXPECT_TRUE(CanRemoveComponent(*hinge, &error));
    EXPECT_FALSE(CanRemoveComponent(*transform, &error));
    EXPECT_EQ(error, kTransformText);
    // A component that belongs to no game object cannot be removed from one, so the answer is
    // false here too.
    Component* loose = static_cast<Component*>(NewLoose(CLASS_Rigidbody));
    EXPECT_FALSE(CanRemoveComponent(*loose, &error));

    {
        LogCapture log;
        // DestroyObjectChecked asks the same question first and logs the reason as an error line.
        // The component list afterwards shows that both refusals came before any part of the
        // destruction.
        EXPECT_FALSE(DestroyObjectChecked(rigidbody));
        EXPECT_FALSE(DestroyObjectChecked(transform));
        EXPECT_EQ(log.Count("Can't remove Rigidbody because HingeJoint depends on it"), 1);
        EXPECT_EQ(log.Count(kTransformText), 1);
        EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "Rigidbody", "HingeJoint"}));
    }
    // Delayed destruction goes through the same check.
    {
        LogCapture log;
        GetDelayedObjectDestroyer().DestroyObjectChecked(rigidbody);
        EXPECT_EQ(log.Count("Can't remove Rigidbody because HingeJoint depends on it"), 1);
        EXPECT_EQ(go->GetComponentCount(), 3);
    }
    // Forced, or once nothing depends on it, it goes.
    const int32_t hingeID = hinge->GetInstanceID();
    // With no delay given the hinge is already gone when the call returns. That lifts the
    // dependency, so the same Rigidbody that was refused twice above can now be destroyed
    // directly.
    GetDelayedObjectDestroyer().DestroyObjectChecked(hinge);
    EXPECT_FALSE(IsAlive(hingeID));
    EXPECT_TRUE(DestroyObjectChecked(rigidbody));
    EXPECT_EQ(ComponentClassNames(go), Strings{"Transform"});
}

// Fixes the order for a single component: deactivation, then the warning, then destruction.
// Deactivate carries 2 in this case, while destroying the whole game object gives 3 in the
// hierarchy test.
TEST_F(GameObjectUtility, DestroyingAComponentDeactivatesWarnsAndDetachesIt)
{
    GameObject* go = NewGameObject("Bike");
    Probe* active = AddProbe(go, 1);
    TakeLog();
    EXPECT_TRUE(DestroyObjectChecked(active));
    EXPECT_EQ(TakeLog(), (Strings{"1 Deactivate 2", "1 WillDestroyGameObject", "1 destroyed"}));
    EXPECT_EQ(ComponentClassNames(go), Strings{"Transform"});

    // On an inactive game object nothing is deactivated.
    Probe* inactive = AddProbe(go, 2);
    go->Deactivate(Velto::kNormalDeactivate);
    // Emptied after the game object was deactivated, so the probe's event from that step is not
    // mistaken for one caused by the destruction.
    TakeLog();
    EXPECT_TRUE(DestroyObjectChecked(inactive));
    EXPECT_EQ(TakeLog(), (Strings{"2 WillDestroyGameObject", "2 destroyed"}));

    // A component that destroys itself while being deactivated is destroyed once.
    go->Activate();
    Probe* selfish = AddProbe(go, 3);
    selfish->onDeactivate = [selfish] {
        selfish->onDeactivate = nullptr;
        DestroyObjectChecked(selfish);
    };
    TakeLog();
    // The inner call, made during deactivation, runs the destruction to its end. The outer call
    // then finds the component gone and returns false. The log shows this as two deactivations but
    // a single warning and a single destruction.
    EXPECT_FALSE(DestroyObjectChecked(selfish));
    EXPECT_EQ(TakeLog(), (Strings{"3 Deactivate 2", "3 Deactivate 2", "3 WillDestroyGameObject", "3 destroyed"}));
    EXPECT_EQ(ComponentClassNames(go), Strings{"Transform"});

    // Without a game object: warned, then destroyed.
    Probe* loose = static_cast<Probe*>(Object::CreateByClassID(kProbeClassID, 0, nullptr, kCreateObjectDefault));
    loose->m_Value = 4;
    EXPECT_TRUE(DestroyObjectChecked(loose));
    EXPECT_EQ(TakeLog(), (Strings{"4 WillDestroyGameObject", "4 destroyed"}));
    EXPECT_FALSE(DestroyObjectChecked(nullptr));
}

// The ban is a global switch, so it has to be lifted again before the asset can be destroyed and
// before later tests run.
TEST_F(GameObjectUtility, ImmediateDestructionIsRefusedInPhysicsCallbacks)
{
    GameObject* go = NewGameObject("Bike");
    Object* asset = NewLoose(CLASS_Mesh);
    Object::SetImmediateDestroyForbidden(true);
    LogCapture log;
    // A game object, a component and an asset are each refused with the same text. The Transform
    // gets this message too and not its own, which shows that the ban is checked before the
    // removal rules.
    for (Object* object : {static_cast<Object*>(go), static_cast<Object*>(TransformOf(go)), asset})
        EXPECT_FALSE(DestroyObjectChecked(object, true));
    EXPECT_EQ(log.Count("Destroying object immediately is not permitted during physics trigger and contact callbacks. "
                        "You must use Destroy instead."),
              3);
    EXPECT_TRUE(IsAlive(go->GetInstanceID()));
    EXPECT_TRUE(IsAlive(asset->GetInstanceID()));
    Object::SetImmediateDestroyForbidden(false);
    const int32_t assetID = asset->GetInstanceID();
    EXPECT_TRUE(DestroyObjectChecked(asset));
    EXPECT_FALSE(IsAlive(assetID));
}

TEST_F(GameObjectUtility, HierarchiesAreMarkedFirstThenDestroyedChildrenFirst)
{
    // The tree is Road with the child Bike, which has the children Wheel and Frame, and Spoke sits
    // under Wheel. Road stays outside the destroyed part so that the detaching can be checked at
    // the end.
    GameObject* road = NewGameObject("Road");
    GameObject* bike = NewGameObject("Bike");
    GameObject* wheel = NewGameObject("Wheel");
    GameObject* spoke = NewGameObject("Spoke");
    GameObject* frame = NewGameObject("Frame");
    TransformOf(bike)->SetParent(TransformOf(road), kWorldPositionStays);
    TransformOf(wheel)->SetParent(TransformOf(bike), kWorldPositionStays);
    TransformOf(spoke)->SetParent(TransformOf(wheel), kWorldPositionStays);
    TransformOf(frame)->SetParent(TransformOf(bike), kWorldPositionStays);
    AddProbe(bike, 1);
    AddProbe(wheel, 2);
    AddProbe(spoke, 3);
    AddProbe(frame, 4);
    // The hook writes to the same log as the probes, which makes its place relative to their
    // events visible.
    SetGameObjectDestroyHook(
        [](GameObject& gameObject) { Log().push_back(std::string("hook ") + gameObject.GetName()); });
    const std::vector<int32_t> ids = {bike->GetInstanceID(), wheel->GetInstanceID(), spoke->GetInstanceID(),
                                      frame->GetInstanceID()};
    TakeLog();

    EXPECT_TRUE(DestroyObjectChecked(bike));
    SetGameObjectDestroyHook(nullptr);
    // Two passes show here. The first goes parent before child, and runs hook, deactivation and
    // warning for Bike, Wheel, Spoke and Frame. The second frees children before their parents,
    // giving 3, 2, 4, 1, so no object is freed before it has been warned.
    EXPECT_EQ(TakeLog(), (Strings{"hook Bike", "1 Deactivate 3", "1 WillDestroyGameObject", "hook Wheel",
                                  "2 Deactivate 3", "2 WillDestroyGameObject", "hook Spoke", "3 Deactivate 3",
                                  "3 WillDestroyGameObject", "hook Frame", "4 Deactivate 3", "4 WillDestroyGameObject",
                                  "3 destroyed", "2 destroyed", "4 destroyed", "1 destroyed"}));
    for (int32_t id : ids)
        EXPECT_FALSE(IsAlive(id));
    EXPECT_EQ(TransformOf(road)->GetChildrenCount(), 0);
}

// The probe's warning arrives while the destruction of its game object is under way, and it tries
// to destroy both again. Each attempt is refused and logged, hence the count of 2, and the outer
// destruction still completes.
TEST_F(GameObjectUtility, DestroyingWhatIsAlreadyBeingDestroyedIsRefused)
{
    GameObject* bike = NewGameObject("Bike");
    Probe* probe = AddProbe(bike, 1);
    const int32_t bikeID = bike->GetInstanceID();
    // Both flags start as true, so the test also fails if the callback is never reached.
    bool again = true;
    bool componentAgain = true;
    probe->onWillDestroy = [&] {
        again = DestroyObjectChecked(bike);
        componentAgain = DestroyObjectChecked(probe);
    };
    LogCapture log;
    EXPECT_TRUE(DestroyObjectChecked(bike));
    EXPECT_FALSE(again);
    EXPECT_FALSE(componentAgain);
    EXPECT_EQ(log.Count(kMultipleDestroyText), 2);
    EXPECT_FALSE(IsAlive(bikeID));
}

// The direct delete gives the probe no deactivation and no warning, just its destruction.
TEST_F(GameObjectUtility, DeletingSkipsNotificationsAndEntriesNamingNothing)
{
    GameObject* bike = NewGameObject("Bike");
    AddProbe(bike, 1);
    const int32_t transformID = TransformOf(bike)->GetInstanceID();
    // An entry whose component was never loaded and is not alive.
    GameObject::ComponentPair missing(kProbeClassID, CachedPPtr<Component>());
    // The identifier belongs to no living object, so the entry resolves to nothing. The delete has
    // to pass over it and still free the probe, the Transform and the game object.
    missing.second.SetUnresolvedInstanceID(987650);
    bike->GetComponentContainerInternal().push_back(missing);
    const int32_t bikeID = bike->GetInstanceID();
    TakeLog();
    DeleteGameObjectAndComponents(bike);
    EXPECT_EQ(TakeLog(), Strings{"1 destroyed"});
    EXPECT_FALSE(IsAlive(bikeID));
    EXPECT_FALSE(IsAlive(transformID));
}

// ---- Finding and broadcasting

TEST_F(GameObjectUtility, TagsAndTheMainCameraAreFoundAmongActiveGameObjects)
{
    GameObject* noCamera = NewGameObject("Tagged, no camera");
    GameObject* disabled = NewGameObject("Disabled camera");
    GameObject* inactive = NewGameObject("Inactive camera");
    GameObject* main = NewGameObject("Main camera");
    GameObject* later = NewGameObject("Later camera");
    std::string error;
    for (GameObject* go : {disabled, inactive, main, later})
        ASSERT_NE(AddComponentWithRequirements(*go, CLASS_Camera, nullptr, &error), nullptr);
    // All five carry the tag, so what separates them is the camera: missing, disabled, or on an
    // inactive object. The first that passes these tests is main, with later as the next
    // candidate.
    for (GameObject* go : {noCamera, disabled, inactive, main, later})
        go->SetTag(kMainCameraTag);
    static_cast<Behaviour*>(disabled->FindComponentOfClass(CLASS_Camera))->SetEnabled(false);
    inactive->Deactivate(Velto::kNormalDeactivate);

    EXPECT_EQ(FindMainCamera(), main->FindComponentOfClass(CLASS_Camera));
    EXPECT_EQ(FindGameObjectWithTag(kMainCameraTag), noCamera);
    std::vector<GameObject*> found;
    FindGameObjectsWithTag(kMainCameraTag, found);
    // A disabled camera does not hide its game object from a search by tag, so disabled is in the
    // list. Just the inactive object is left out, and the rest come in the order they were tagged.
    EXPECT_EQ(found, (std::vector<GameObject*>{noCamera, disabled, main, later}));
    EXPECT_EQ(FindGameObjectWithTag(kFirstUserTag), nullptr);

    // Losing the tag passes the role on to the later camera. Once that one is inactive, the two
    // other tagged active objects have no usable camera, and the result is null.
    main->SetTag(kUntaggedTag);
    EXPECT_EQ(FindMainCamera(), later->FindComponentOfClass(CLASS_Camera));
    later->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(FindMainCamera(), nullptr);
}

// The receivers are gathered before the first message goes out, and each is checked again when its
// turn comes. That is why handlers can destroy, deactivate or wake other objects in the middle of
// a broadcast.
TEST_F(GameObjectUtility, BroadcastGoesInIdentifierOrderAndSkipsWhatItsReceiversRemoved)
{
    // Run-time identifiers count down, so the last made comes first.
    GameObject* fifth = NewGameObject("e");
    GameObject* fourth = NewGameObject("d");
    GameObject* third = NewGameObject("c");
    GameObject* second = NewGameObject("b");
    GameObject* first = NewGameObject("a");
    GameObject* inactive = NewGameObject("inactive");
    inactive->Deactivate(Velto::kNormalDeactivate);
    inactive->SetTag(kMainCameraTag);
    fourth->SetTag(kMainCameraTag); // tagged and untagged lists alike
    // The values follow the expected order of delivery: first gets 1, fifth gets 5, and the
    // inactive object gets 6.
    int32_t value = 1;
    for (GameObject* go : {first, second, third, fourth, fifth, inactive})
        AddProbe(go, value++);
    // The first receiver destroys 3 and deactivates 4 before their turns, covering both ways in
    // which a gathered object can drop out.
    static_cast<Probe*>(first->FindComponentOfClass(kProbeClassID))->onQuit = [&] {
        DestroyObjectChecked(third);
        fourth->Deactivate(Velto::kNormalDeactivate);
    };
    // A receiver may also wake one that was inactive; it was not gathered.
    static_cast<Probe*>(second->FindComponentOfClass(kProbeClassID))->onQuit = [&] { inactive->Activate(); };
    TakeLog();

    MessageData none;
    SendMessageToAllGameObjects(kOnApplicationQuit, none);
    Strings received;
    for (const std::string& line : TakeLog())
    {
        // Destroying and deactivating objects in the handlers writes other probe events to the
        // log, so just the quit messages are kept. Of 1 to 6, the numbers 3, 4 and 6 must be
        // missing.
        if (line.find("OnApplicationQuit") != std::string::npos)
            received.push_back(line);
    }
    EXPECT_EQ(received, (Strings{"1 OnApplicationQuit", "2 OnApplicationQuit", "5 OnApplicationQuit"}));
}

// ---- Names and primitives

TEST_F(GameObjectUtility, DescriptionsNameTheEngineType)
{
    GameObject* go = NewGameObject("Bike");
    // A component is described with the name of its game object and its own engine type. A null
    // object gives the text "null" instead of failing.
    EXPECT_EQ(GetObjectDescription(go), "Bike (VeltoEngine.GameObject)");
    EXPECT_EQ(GetObjectDescription(TransformOf(go)), "Bike (VeltoEngine.Transform)");
    EXPECT_EQ(GetObjectDescription(nullptr), "null");
    EXPECT_EQ(GetComponentDisplayName(*TransformOf(go)), "Transform");
}

namespace
{
// Stands in for the real resources and only notes which component was given which name, so
// primitives can be checked without loading a mesh or material.
class RecordingResources : public PrimitiveResources
{
public:
    void SetBuiltinMesh(Component& meshFilter, const char* meshName) override
    {
        calls.push_back(Object::ClassNameOf(&meshFilter) + " " + meshName);
    }
    void SetBuiltinMaterial(Component& renderer, const char* materialName) override
    {
        calls.push_back(Object::ClassNameOf(&renderer) + " " + materialName);
    }
    Strings calls;
};
} // namespace

TEST_F(GameObjectUtility, PrimitivesHaveTheirShapesComponentsAndBuiltinResources)
{
    // The collider does not always share the shape's name: the cylinder uses a CapsuleCollider and
    // the plane a MeshCollider. The mesh names differ in form too, as Cube.fbx has no prefix.
    struct Case
    {
        int32_t type;
        const char* name;
        const char* collider;
        const char* mesh;
    } cases[] = {
        {kPrimitiveSphere, "Sphere", "SphereCollider", "New-Sphere.fbx"},
        {kPrimitiveCapsule, "Capsule", "CapsuleCollider", "New-Capsule.fbx"},
        {kPrimitiveCylinder, "Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
        {kPrimitiveCube, "Cube", "BoxCollider", "Cube.fbx"},
        {kPrimitivePlane, "Plane", "MeshCollider", "New-Plane.fbx"},
    };
    RecordingResources resources;
    SetPrimitiveResources(&resources);
    for (const Case& c : cases)
    {
        // Cleared for each shape, so the list compared below holds the calls of one primitive: the
        // mesh first, then the material that the five shapes share.
        resources.calls.clear();
        LogCapture log;
        GameObject* go = CreatePrimitive(c.type);
        ASSERT_NE(go, nullptr) << c.name;
        EXPECT_EQ(log.Size(), 0u) << c.name;
        EXPECT_STREQ(go->GetName(), c.name);
        EXPECT_TRUE(go->IsActive());
        // The collider is added between the filter and the renderer. For the cylinder this gives
        // Transform, MeshFilter, CapsuleCollider, MeshRenderer.
        EXPECT_EQ(ComponentClassNames(go), (Strings{"Transform", "MeshFilter", c.collider, "MeshRenderer"}));
        EXPECT_EQ(resources.calls, (Strings{std::string("MeshFilter ") + c.mesh, "MeshRenderer Default-Diffuse.mat"}));
    }
    // Values on either side of the known shapes give null and no game object.
    EXPECT_EQ(CreatePrimitive(5), nullptr);
    EXPECT_EQ(CreatePrimitive(-1), nullptr);
}
