// Animation events delivered to real scripts on the running managed runtime:
// the windows each wrap mode passes, the argument of each parameter kind,
// several scripts, refused signatures, exceptions, coroutines and callbacks
// that re-enter the animation, disable a component the manager is walking or
// try to destroy what it is walking. Also curves on script fields, which live
// in the managed instance.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Plays clips on real Animation components, steps them by hand with UpdateAnimation(now), and
// compares the text that script callbacks leave behind. Scripts reach native code through the
// probe functions, which are registered as internal calls while the runtime starts. Probes and
// tests share file-level globals: the record of lines, the component to replay and the components
// to disable. SetUp resets these before a test, so the order is to build objects, play, update,
// then Take() the lines since the previous check. The last two tests leave events aside and read
// script fields straight from the managed instance.
typedef std::vector<std::string> Lines;

namespace
{
// Set once by StartScriptingEngine and then shared by the tests; AddScript needs it to find script
// classes by name.
MonoManager* gManager = nullptr;
Lines gRecord;
// Not owned. While it is null ProbeReplay does nothing, so a test that wants the replay must set
// it before updating.
Animation* gReplayTarget = nullptr;
// Maps the label a script passes to the component it should disable. The pointers are not owned,
// so the map is emptied before the objects are destroyed.
std::map<std::string, Animation*> gDisableTargets;

// Gets from a managed event object to its native record by reading the pointer stored in the
// managed m_Ptr field. Null means either no object or an object that is no longer linked to a
// record.
AnimationEvent* RecordOf(MonoObject* managed)
{
    if (!managed)
        return nullptr;
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(managed), "m_Ptr");
    AnimationEvent* record = nullptr;
    // Mono copies the raw field value to the given address, so the destination must be
    // pointer-sized, as this local is.
    mono_field_get_value(managed, field, static_cast<void*>(&record));
    return record;
}

void ProbeRecord(MonoString* line)
{
    gRecord.push_back(ScriptingStringToStdString(line));
}

// True while the record is linked and has a sender set. A null object or a cut link gives false
// rather than a failed read.
mono_bool ProbeIsFiring(MonoObject* managed)
{
    const AnimationEvent* record = RecordOf(managed);
    return record && record->stateSender;
}

mono_bool ProbeIsLinked(MonoObject* managed)
{
    return RecordOf(managed) != nullptr;
}

// Restarts a state from inside an event call, while the update that fired the event is still on
// the stack.
void ProbeReplay(MonoString* name)
{
    const std::string stateName = ScriptingStringToStdString(name);
    // A missing target and a null state both end here, so a script may call this in tests that did
    // not set up a replay.
    if (AnimationState* state = gReplayTarget ? gReplayTarget->GetState(stateName) : nullptr)
    {
        state->Stop();
        gReplayTarget->PlayByName(stateName, 0);
    }
}

// A label that is not in the map is ignored. Disabling happens inside the event call, so it can
// change the manager's list during the manager's own pass.
void ProbeDisable(MonoString* label)
{
    const auto it = gDisableTargets.find(ScriptingStringToStdString(label));
    if (it != gDisableTargets.end())
        it->second->SetEnabled(false);
}

// Mono matches these strings to the extern methods by class and method name, so renaming a method
// on either side breaks the link. They must be registered before a script first calls them.
void RegisterProbeCalls()
{
    mono_add_internal_call("AnimationEventProbe::Disable", reinterpret_cast<const void*>(&ProbeDisable));
    mono_add_internal_call("AnimationEventProbe::Record", reinterpret_cast<const void*>(&ProbeRecord));
    mono_add_internal_call("AnimationEventProbe::IsFiring", reinterpret_cast<const void*>(&ProbeIsFiring));
    mono_add_internal_call("AnimationEventProbe::IsLinked", reinterpret_cast<const void*>(&ProbeIsLinked));
    mono_add_internal_call("AnimationEventProbe::Replay", reinterpret_cast<const void*>(&ProbeReplay));
}

// The runtime is started once per process: the static's initializer runs on the first call, and
// later calls reuse its result. A failed start is remembered as well, so every later test fails
// here instead of trying again.
void StartScriptingEngine()
{
    static const bool started = [] {
        // The runtime comes first because the assembly load at the end needs it; the probe
        // registration is handed in so that it is done as part of the start.
        StartMonoRuntimeForTests(&RegisterProbeCalls);
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        SetBaseFolder(TestDataFolder());
        gManager = CreateTestMonoManager({"VeltoEngine.dll", "VeltoEditorOnly.dll", "VeltoAnimationTestScripts.dll"});
        // Counts as started only if the reload reports everything loaded for the available
        // assemblies; a partial load gives false.
        return gManager->ReloadAssemblies(gManager->GetAvailableAssemblyMask()) == MonoManager::kEverythingLoaded;
    }();
    ASSERT_TRUE(started);
}

// Gives a test its time and delayed-call managers, an empty record and helpers for building
// scripted objects. Objects whose IDs are put in the inherited m_Objects are cleaned up by
// DestroyAll in TearDown.
class AnimationEventTest : public testing::Test, protected AnimationObjects
{
protected:
    void SetUp() override
    {
        StartScriptingEngine();
        const ScriptFrameManagersForTests managers = CreateScriptFrameManagersForTests();
        m_Time = managers.time;
        m_Calls = managers.calls;
        // States played right after this start at time 0, so the times passed to UpdateAnimation
        // can be read as time since the start of play.
        m_Time->SetTime(0.0);
        gRecord.clear();
        gReplayTarget = nullptr;
        gDisableTargets.clear();
    }
    // The globals are cleared before the objects they point to are destroyed. The delayed-call
    // manager goes last because coroutines of the scripts are resumed through it.
    void TearDown() override
    {
        gReplayTarget = nullptr;
        gDisableTargets.clear();
        DestroyAll();
        Object::Destroy(m_Calls);
    }

    // Creates the script asset for a managed class, adds it as a component and optionally sets its
    // "label" field. The label is the prefix seen in recorded lines; leave it null for classes
    // that have no such field, since the field is then never looked up.
    MonoBehaviour* AddScript(Velto::GameObject& go, const char* className, const char* label = nullptr)
    {
        MonoScript* script = CreateScriptForClass(gManager->FindClass("", className));
        EXPECT_NE(script, nullptr) << className;
        // The script asset is an object separate from the component, so it has to be listed for
        // cleanup itself.
        m_Objects.push_back(script->GetInstanceID());
        std::string error;
        auto* behaviour =
            static_cast<MonoBehaviour*>(AddComponentWithRequirements(go, CLASS_MonoBehaviour, script, &error));
        EXPECT_NE(behaviour, nullptr) << error;
        if (behaviour && label)
        {
            MonoObject* instance = behaviour->GetInstance();
            MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), "label");
            // For a field of reference type Mono expects the object itself here, not the address
            // of a variable holding it, unlike mono_field_get_value.
            mono_field_set_value(instance, field, CreateScriptingStringFromStdString(label));
        }
        return behaviour;
    }

    // An Animation playing `clip` on a new game object with an EventReceiver labelled "a".
    Animation* Playing(AnimationClip* clip, Velto::GameObject** gameObject = nullptr)
    {
        Velto::GameObject* go = NewGameObject();
        AddScript(*go, "EventReceiver", "a");
        Animation* animation = Component({clip}, go);
        animation->PlayByName(clip->GetName(), 0);
        if (gameObject)
            *gameObject = go;
        return animation;
    }

    // Swapping empties the shared record as it is read, so an expectation covers just the lines
    // since the last call. Skipping a call would let old lines leak into the next check.
    static Lines Take()
    {
        Lines lines;
        lines.swap(gRecord);
        return lines;
    }

    // Created anew in SetUp and destroyed in TearDown; a test must call its Update itself for
    // coroutines to advance.
    DelayedCallManager* m_Calls = nullptr;
};

// The steps cover 0 to 0.4, 0.4 to 0.8 and 0.8 to 1.2. The last one overshoots the clip's end at
// 1.0, yet the event placed exactly there must still fire.
TEST_F(AnimationEventTest, OnceClipPassesEventsUpToThePlayTime)
{
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeOnce, {{0.5f, "Step"}, {1.0f, "Land"}}));
    animation->UpdateAnimation(0.4);
    EXPECT_EQ(Take(), Lines{});
    animation->UpdateAnimation(0.8);
    EXPECT_EQ(Take(), Lines{"a Step"});
    animation->UpdateAnimation(1.2);
    EXPECT_EQ(Take(), Lines{"a Land"});
}

// Going from 0.8 to 1.1 in a clip of length 1 is checked as 0.8 to 1.0 and then 0 to 0.1, so the
// event at 0.9 is found although the wrapped time went down from 0.8 to 0.1.
TEST_F(AnimationEventTest, LoopClipSplitsTheWindowAtItsEnd)
{
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.9f, "Step"}}));
    animation->UpdateAnimation(0.8);
    EXPECT_EQ(Take(), Lines{});
    animation->UpdateAnimation(1.1);
    EXPECT_EQ(Take(), Lines{"a Step"});
    EXPECT_NEAR(animation->GetState("walk")->GetWrappedTime(), 0.1f, 1e-5f);
    animation->UpdateAnimation(1.5);
    EXPECT_EQ(Take(), Lines{});

    // A second object with its own state, starting again from 0. On the wrap the order matters:
    // Step at 0.9 lies before the end, Land at 0.0 after it.
    Animation* both = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.0f, "Land"}, {0.9f, "Step"}}));
    both->UpdateAnimation(0.8);
    EXPECT_EQ(Take(), Lines{"a Land"}) << "the event at the start fires on the first pass";
    both->UpdateAnimation(1.1);
    EXPECT_EQ(Take(), (Lines{"a Step", "a Land"}));
}

// Time folds back at the ends: 1.2 reads as 0.8 going down, 2.2 as 0.2 going up, 3.2 as 0.8 going
// down. The play head touches an end from both sides in one step, so a careless split into two
// windows would fire the event there twice.
TEST_F(AnimationEventTest, PingPongFiresEachTurningPointOncePerBounce)
{
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModePingPong, {{0.0f, "Land"}, {1.0f, "Step"}}));
    Lines all;
    for (double now : {0.4, 0.8, 1.2, 1.6, 2.2, 2.6, 3.2})
    {
        animation->UpdateAnimation(now);
        // Tags a line with the update that produced it; to_string gives "0.400000" and the first
        // three characters keep "0.4".
        for (const std::string& line : Take())
            all.push_back(line + " @" + std::to_string(now).substr(0, 3));
    }
    EXPECT_EQ(all, (Lines{"a Land @0.4", "a Step @1.2", "a Land @2.2", "a Step @3.2"}));
}

// With start and end both 0.5 there is no range to fold time into, so the wrapped time stays at
// 0.5. The event fires on the first update, even though 0.4 is less than 0.5, and must not repeat
// on the later ones.
TEST_F(AnimationEventTest, APingPongClipOfLengthZeroNeverBouncesAndFiresItsEventOnce)
{
    Animation* animation = Playing(Clip("pose", 0.5f, 0.5f, kWrapModePingPong, {{0.5f, "Step"}}));
    Lines all;
    for (double now : {0.4, 0.8, 1.2, 1.6})
    {
        animation->UpdateAnimation(now);
        for (const std::string& line : Take())
            all.push_back(line + " @" + std::to_string(now).substr(0, 3));
    }
    EXPECT_EQ(all, Lines{"a Step @0.4"});
    EXPECT_EQ(animation->GetState("pose")->GetWrappedTime(), 0.5f);
}

TEST_F(AnimationEventTest, EachParameterKindGetsItsArgument)
{
    AnimationClip* clip = Clip("walk", 0, 1, kWrapModeLoop,
                               {{0.1f, "Weigh"},
                                {0.2f, "Count"},
                                {0.3f, "Say"},
                                {0.4f, "Turn"},
                                {0.5f, "Aim"},
                                {0.6f, "Aim"},
                                {0.7f, "Step"}});
    // Every event carries all the values at once, so the recorded argument shows that the method's
    // parameter type, not the event's content, decides which value is passed.
    for (AnimationEvent& event : clip->GetEvents())
    {
        event.floatParameter = 1.5f;
        event.intParameter = 2;
        event.data = "hello";
    }
    // Index 4 is the first of the two Aim events. The second keeps an empty reference and is
    // expected to arrive as "none".
    clip->GetEvents()[4].objectReferenceParameter = clip;
    Animation* animation = Playing(clip);
    animation->UpdateAnimation(0.75);
    EXPECT_EQ(Take(), (Lines{"a Weigh 1.5", "a Count 2", "a Say hello", "a Turn Back", "a Aim AnimationClip",
                             "a Aim none", "a Step"}));
}

// Seen checks the link during its own call, After at a later event of the same update. "linked
// False" means RecordOf found no record by then, so a script cannot reach the native event through
// an argument it kept.
TEST_F(AnimationEventTest, AnAnimationEventArgumentRefersToTheRecordOnlyDuringTheCall)
{
    AnimationClip* clip = Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Seen"}, {0.4f, "After"}});
    Animation* animation = Playing(clip);
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), (Lines{"a Seen firing True", "a After linked False"}));
    // The sender is written into the clip's own event for the call, so it has to be reset there
    // afterwards.
    EXPECT_EQ(clip->GetEvents()[0].stateSender, nullptr);
}

// One event goes to all receivers before the next event starts, hence three Step lines before
// Pair. Pair is refused by both EventReceivers with one log line apiece, while OtherReceiver
// accepts it and gets the int 2.
TEST_F(AnimationEventTest, EveryScriptWithTheMethodIsCalledInComponentOrder)
{
    Velto::GameObject* go = nullptr;
    AnimationClip* clip = Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Step"}, {0.3f, "Pair"}});
    clip->GetEvents()[1].intParameter = 2;
    Animation* animation = Playing(clip, &go);
    AddScript(*go, "OtherReceiver");
    MonoBehaviour* second = AddScript(*go, "EventReceiver", "b");
    AnimationLogLines log;
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), (Lines{"a Step", "other Step", "b Step", "other Pair 2"}))
        << "a two-parameter method is refused for its script alone";
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    const std::string refused = "Failed to call AnimationEvent Pair of class EventReceiver.\nThe function must have "
                                "either 0 or 1 parameters and the parameter can only be: string, float, int, enum, "
                                "Object and AnimationEvent.";
    EXPECT_EQ(lines[0].message, refused);
    EXPECT_EQ(lines[0].file, "Runtime/Animation/AnimationEvent");
    EXPECT_EQ(lines[0].line, 117);
    EXPECT_EQ(lines[0].mode, 1u);
    // Playing does not hand out the first receiver, so its line is recognised by not being the
    // second one's; the log context is the script that refused.
    EXPECT_NE(lines[0].context, second->GetInstanceID());
    EXPECT_EQ(lines[1].context, second->GetInstanceID());
}

TEST_F(AnimationEventTest, OtherParameterTypesAreRefused)
{
    AnimationClip* clip = Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Wide"}});
    Animation* animation = Playing(clip);
    AnimationLogLines log;
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), Lines{});
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The same reported line as for the two-parameter method, so both kinds of refusal go through
    // one message.
    EXPECT_EQ(lines[0].line, 117);
}

// The Throw event adds no line for "a", but "other" still receives it, and the later Step reaches
// both. The exception therefore ends one call, not the event or the window.
TEST_F(AnimationEventTest, AnExceptionIsLoggedAndTheNextScriptStillRuns)
{
    Velto::GameObject* go = nullptr;
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Throw"}, {0.3f, "Step"}}), &go);
    AddScript(*go, "OtherReceiver");
    AnimationLogLines log;
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), (Lines{"other Throw", "a Step", "other Step"}));
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("thrown by an animation event"), std::string::npos) << lines[0].message;
}

// The window from 0.1 to 0.5 holds both events. Rewind at 0.2 puts the state back to 0, which
// makes the rest of the window stale, so Step at 0.3 must not fire.
TEST_F(AnimationEventTest, ACallbackThatReplaysTheStateDropsTheRestOfTheWindow)
{
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Rewind"}, {0.3f, "Step"}}));
    gReplayTarget = animation;
    animation->UpdateAnimation(0.1);
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), Lines{"a Rewind"});
    const AnimationState* state = animation->GetState("walk");
    EXPECT_TRUE(state->GetEnabled());
    // Had the update stored its own result after the callbacks, this would read 0.5 instead of the
    // replayed 0.
    EXPECT_EQ(state->GetTime(), 0.0);
    EXPECT_EQ(state->GetWrappedTime(), 0.0f) << "the callback's time is kept";
}

// The part before the first yield runs inside the event call, giving "Walk 1" at once. The rest
// needs frames: the delayed-call manager resumes it later.
TEST_F(AnimationEventTest, AnEventMethodReturningAnEnumeratorRunsAsACoroutine)
{
    SteppedClockSource clock(0.02);
    ScopedClockSource scopedClock(clock);
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Walk"}}));
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), Lines{"a Walk 1"});
    for (int frame = 0; frame < 2; ++frame)
    {
        // The order matters: the clock moves, the time manager reads it, and then delayed calls
        // run against the new time. Two frames pass but one more line is expected, so the second
        // part runs exactly once.
        clock.Step();
        m_Time->Update();
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
    EXPECT_EQ(Take(), Lines{"a Walk 2"});
}

TEST_F(AnimationEventTest, ImmediateDestructionIsRefusedDuringEventCalls)
{
    Velto::GameObject* go = nullptr;
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Kill"}, {0.3f, "Step"}}), &go);
    // The ID is kept because the pointer would dangle if the destruction went through; a lookup by
    // ID can then tell.
    const int32_t goID = go->GetInstanceID();
    AnimationLogLines log;
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), (Lines{"a Kill", "a Step"}));
    EXPECT_NE(Object::LookupInstanceID(goID), nullptr);
    const std::vector<AnimationLogLines::Line> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("Destroying object immediately is not permitted"), std::string::npos);
    EXPECT_FALSE(Object::IsImmediateDestroyForbidden()) << "the permission is restored after the calls";
}

// UpdateAnimation is called directly, so the silence cannot come from a manager leaving the
// component out of its pass.
TEST_F(AnimationEventTest, AnInactiveGameObjectGetsNoEvents)
{
    Velto::GameObject* go = nullptr;
    Animation* animation = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "Step"}}), &go);
    go->SetIsActiveInternal(false);
    animation->UpdateAnimation(0.5);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(AnimationEventTest, AComponentDisabledByAnEventDuringThePassLeavesItWhileLaterOnesUpdate)
{
    // The manager must be in place before the components are created, so that they can join its
    // list.
    auto* manager = static_cast<AnimationManager*>(Object::CreateByClassID(CLASS_AnimationManager, 0, nullptr, 0));
    ManagerTable::Set(kAnimationManager, manager);
    Animation* a = Playing(Clip("walk", 0, 1, kWrapModeLoop, {{0.2f, "DisableB"}}));
    Animation* b = Component({Clip("idle", 0, 10, kWrapModeLoop)});
    Animation* c = Component({Clip("idle", 0, 10, kWrapModeLoop)});
    for (Animation* animation : {b, c})
        animation->PlayByName("idle", 0);
    gDisableTargets["b"] = b;
    ASSERT_TRUE(b->IsInManagerList());

    // One pass from 0 to 0.5 visits a, b and c in turn. The event of a at 0.2 disables b before
    // its turn, so b stays at 0 while c reaches 0.5; a walk that lost its place on removal would
    // miss c.
    m_Time->SetTime(0.5);
    manager->Update();
    EXPECT_EQ(Take(), Lines{"a DisableB"});
    EXPECT_FALSE(b->IsInManagerList());
    EXPECT_DOUBLE_EQ(b->GetState("idle")->GetTime(), 0.0) << "left the pass before its turn";
    EXPECT_DOUBLE_EQ(c->GetState("idle")->GetTime(), 0.5) << "later components still update";
    EXPECT_DOUBLE_EQ(a->GetState("walk")->GetTime(), 0.5);

    // The global slot is emptied so that later tests find no manager there. The components go
    // before the manager because its list refers to them.
    ManagerTable::Set(kAnimationManager, nullptr);
    DestroyAll();
    Object::Destroy(manager);
}

// Reads a field of the behaviour's current instance.
template <class T>
T ScriptField(MonoBehaviour& behaviour, const char* name)
{
    // Fetched anew on every read, since setting up the script class again replaces the instance.
    MonoObject* instance = behaviour.GetInstance();
    T value{};
    // The raw bytes are copied, so T must be as wide as the managed field; a bool is read as
    // uint8_t for that reason.
    mono_field_get_value(instance, mono_class_get_field_from_name(mono_object_get_class(instance), name), &value);
    return value;
}

// A binding holds an offset into the managed instance instead of an address, because the instance
// can be replaced or missing. The test runs the same bindings through all three cases: first
// instance, new instance, none.
TEST_F(AnimationEventTest, ScriptFieldsAreWrittenIntoTheCurrentInstance)
{
    Velto::GameObject* go = NewGameObject();
    MonoBehaviour* fields = AddScript(*go, "AnimatedFields");
    ASSERT_NE(fields, nullptr);
    AnimationClip* clip = Clip("fields", 0, 1, kWrapModeLoop);
    // Leaves just the curves added below, so that the count of bound curves means something.
    clip->GetFloatCurves().clear();
    auto addCurve = [&](const char* attribute, float from, float to) {
        FloatCurve curve;
        curve.classID = CLASS_MonoBehaviour;
        curve.attribute = attribute;
        // The class ID is the same for every script component, so the curve also names the script
        // it belongs to.
        curve.script = fields->GetScriptReference();
        const Keyframe<float> keys[2] = {Keyframe<float>(0.0f, from), Keyframe<float>(1.0f, to)};
        curve.curve.Assign(keys, keys + 2);
        clip->GetFloatCurves().push_back(curve);
    };
    addCurve("speed", 0.0f, 4.0f);
    addCurve("lit", 1.0f, 1.0f);
    addCurve("count", 2.0f, 2.0f);
    Animation* animation = Component({clip}, go);
    animation->PlayByName("fields", 0);

    animation->UpdateAnimation(0.5);
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u) << "the int field does not bind";
    for (const BoundCurve& binding : animation->GetBoundCurves())
    {
        EXPECT_EQ(binding.target, nullptr) << "no address is kept";
        EXPECT_GE(binding.instanceOffset, 0);
    }
    EXPECT_EQ(BindingKind(animation->GetBoundCurves()[1].kindWord), kBindBool);
    EXPECT_FLOAT_EQ(ScriptField<float>(*fields, "speed"), 2.0f);
    EXPECT_EQ(ScriptField<uint8_t>(*fields, "lit"), 1);
    // Its curve is a constant 2, so a 0 here shows that nothing was written.
    EXPECT_EQ(ScriptField<int32_t>(*fields, "count"), 0);

    // A new instance (as after a reload): the same bindings write into it.
    fields->SetupScriptClass(nullptr);
    ASSERT_NE(fields->GetInstance(), nullptr);
    // The fresh instance starts from 0, which proves that the 2.0 below is a new write. Time 1.5
    // wraps to 0.5, halfway between 0 and 4.
    ASSERT_EQ(ScriptField<float>(*fields, "speed"), 0.0f);
    animation->UpdateAnimation(1.5);
    EXPECT_FLOAT_EQ(ScriptField<float>(*fields, "speed"), 2.0f);
    EXPECT_EQ(ScriptField<uint8_t>(*fields, "lit"), 1);

    // Without an instance the write is skipped.
    fields->ReleaseScriptInstance();
    // Besides not failing, the update must not create an instance just to have something to write
    // to.
    animation->UpdateAnimation(0.9);
    EXPECT_EQ(fields->GetInstance(), nullptr);
}

// Curve binding relies on these offsets. The expected value is Mono's own field offset, counted
// from the start of the managed object, while -1 marks a node that has no place in that kind of
// memory, as with the root.
TEST_F(AnimationEventTest, ScriptFieldNodesCarryTheirOffsetInTheInstance)
{
    Velto::GameObject* go = NewGameObject();
    MonoBehaviour* fields = AddScript(*go, "AnimatedFields");
    ASSERT_NE(fields, nullptr);
    TypeTree tree;
    GenerateTypeTreeForObject(*fields, &tree);
    MonoObject* instance = fields->GetInstance();
    MonoClass* klass = mono_object_get_class(instance);
    for (const char* name : {"speed", "lit", "count"})
    {
        SCOPED_TRACE(name);
        const TypeTree* node = TypeTree::FindByPath(tree, name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_ByteOffset, -1) << "not inside the native component";
        EXPECT_EQ(node->m_InstanceOffset,
                  static_cast<int32_t>(mono_field_get_offset(mono_class_get_field_from_name(klass, name))));
    }
    EXPECT_EQ(tree.m_InstanceOffset, -1);
}
} // namespace
