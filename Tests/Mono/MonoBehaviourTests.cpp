// Script assets and script components on the running managed runtime: the
// method table and its signature checks, binding, the life cycle through the
// behaviour managers and delayed calls of a simulated frame, messages with
// each kind of argument, the message mask, the script lookup cache, and a
// builder-made level holding a script component loaded through the
// persistent manager.

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Velto::GameObject;
// Script output in printing order, one element per line, which the behaviour tests compare whole.
// The fixture builds scripts and components, RunFrame or a direct dispatch drives them, and
// TakeLines hands over what was printed since the last take, so a test places its takes around the
// step it examines.
typedef std::vector<std::string> Lines;

namespace
{
// One manager serves the whole process. It is null until StartScriptingEngine has run, so
// TestClass can be used only after SetUp.
MonoManager* gManager = nullptr;

// The static local makes the first call do the work; later calls only check the stored result
// again. A failed assembly load therefore fails every later test of the fixture too, not just the
// first.
void StartScriptingEngine()
{
    static const bool started = [] {
        StartMonoRuntimeForTests();
        // Message identifiers, class tables and post-initializers are set up before the manager is
        // created and scripts are loaded, because script method tables are indexed by message
        // identifier.
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        SetBaseFolder(TestDataFolder());
        gManager = CreateTestMonoManager();
        const bool loaded =
            gManager->ReloadAssemblies(gManager->GetAvailableAssemblyMask()) == MonoManager::kEverythingLoaded;
        CallStaticMethodByNameLogged("ScriptRuntimeInitializer", "Init", nullptr);
        return loaded;
    }();
    ASSERT_TRUE(started);
}

MonoClass* TestClass(const char* name)
{
    return gManager->FindClass("", name);
}

// The "[probe] ..." lines scripts printed, without the prefix.
Lines ProbeLines(const std::string& output)
{
    Lines lines;
    std::istringstream in(output);
    std::string line;
    const std::string prefix = "[probe] ";
    while (std::getline(in, line))
    {
        // A match such as "[probe] probe Awake" is stored as "probe Awake". A line shorter than
        // the prefix compares unequal and is passed on. It goes to stderr because TakeLines has
        // already started a new stdout capture, which would otherwise pick the line up again.
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
        else
            std::cerr << line << '\n'; // test failures and engine log lines stay visible
    }
    return lines;
}

// Gives each test fresh time and delayed call managers on the shared scripting engine, with stdout
// captured. Script and NewGameObject record what they create in m_Objects for TearDown; a test
// that creates other objects directly has to record or destroy them itself. The members are public
// because the case lambdas of LifecycleTest reach them through a reference.
class ScriptComponentTest : public testing::Test
{
public:
    void SetUp() override
    {
        StartScriptingEngine();
        const ScriptFrameManagersForTests managers = CreateScriptFrameManagersForTests();
        m_Time = managers.time;
        m_Calls = managers.calls;
        testing::internal::CaptureStdout();
        m_Capturing = true;
    }
    void TearDown() override
    {
        TakeLines();
        // TakeLines starts a new capture each time, so one is still open here and has to be ended:
        // gtest allows a single stdout capture at a time, and the next SetUp begins another. What
        // scripts print while being destroyed below is thus not taken into a later test's lines.
        if (m_Capturing)
            ProbeLines(testing::internal::GetCapturedStdout());
        m_Capturing = false;
        // Objects go before the managers: releasing a script component can take its queued Start
        // out of the delayed call manager, which must still exist then.
        DestroyTestObjects(m_Objects);
        Object::Destroy(m_Calls);
        Object::Destroy(m_Time);
    }

    // What scripts printed since the last call.
    Lines TakeLines()
    {
        // Without an open capture there is nothing to read, for example if SetUp stopped early.
        if (!m_Capturing)
            return {};
        const std::string output = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return ProbeLines(output);
    }

    // One frame of the player loop, reduced to time, behaviours and delayed calls.
    void RunFrame()
    {
        m_Clock.Step();
        m_Time->Update();
        // Startup calls come first, so a delayed Awake or Start runs ahead of this frame's
        // FixedUpdate and Update.
        m_Calls->Update(DelayedCallManager::kRunStartupFrame);
        // Runs as many fixed steps as the elapsed time holds, possibly none. With the 0.02 second
        // clock step the lifecycle cases expect exactly one per frame.
        while (m_Time->StepFixedTime())
        {
            FixedBehaviourManager::Get().RunCalls();
            m_Calls->Update(DelayedCallManager::kRunFixedFrameRate);
        }
        BehaviourManager::Get().RunCalls();
        // Dynamic calls are run after Update and again after LateUpdate, so a call queued in
        // either pass need not wait for the next frame.
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        LateBehaviourManager::Get().RunCalls();
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    // Makes a new script asset on each call, even for a class that already has one; the lookup
    // cache test relies on that. A null result fails the test but is still returned to the caller.
    MonoScript* Script(const char* className)
    {
        MonoScript* script = CreateScriptForClass(TestClass(className));
        EXPECT_NE(script, nullptr) << className;
        if (script)
            m_Objects.push_back(script->GetInstanceID());
        return script;
    }

    // The Transform is attached before activation, so the object is complete when it becomes
    // active. Pass false to decide the active state later, as SceneBehaviour does.
    GameObject* NewGameObject(bool active)
    {
        auto* go = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        m_Objects.push_back(go->GetInstanceID());
        go->AddComponentInternal(
            static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0)));
        if (active)
            go->Activate();
        return go;
    }

    // As a scene load leaves it: read (bound while reading), then woken from file.
    MonoBehaviour* SceneBehaviour(const char* className, bool active = true, bool enabled = true)
    {
        GameObject* go = NewGameObject(false);
        auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
        behaviour->SetEnabledInternal(enabled);
        // Both directions of the link are written by hand, component to game object and back, so
        // that nothing is woken by the act of adding.
        behaviour->GetGameObjectReference() = go;
        go->GetComponentContainerInternal().push_back(
            GameObject::ComponentPair(CLASS_MonoBehaviour, CachedPPtr<Velto::Component>(behaviour)));
        // Binding comes before any waking, since AfterLoad can call the script's Awake and
        // OnEnable and needs the managed instance for that.
        behaviour->SetScript(PPtr<MonoScript>(Script(className)));
        // Only the state is set here; the AfterLoad calls below do the waking. With active false,
        // the lifecycle case for inactive objects expects no callback at all.
        go->SetIsActiveInternal(active);
        go->AfterLoad(kAfterLoadFromFile);
        behaviour->AfterLoad(kAfterLoadFromFile);
        return behaviour;
    }

    // Adds the component the way running code does, so Awake has already run on an active object
    // when this returns. It always makes its own script asset. A test that needs a prepared one,
    // such as a script with a changed execution order, calls AddComponentWithRequirements
    // directly.
    MonoBehaviour* RuntimeBehaviour(const char* className, GameObject* go = nullptr)
    {
        std::string error;
        Velto::Component* component = AddComponentWithRequirements(go ? *go : *NewGameObject(true), CLASS_MonoBehaviour,
                                                                   Script(className), &error);
        EXPECT_NE(component, nullptr) << error;
        return static_cast<MonoBehaviour*>(component);
    }

    // Sends through the game object instead of calling the script method, so the message tables
    // and the check for enabled behaviours take part.
    void Dispatch(MonoBehaviour& behaviour, const MessageIdentifier& message, MessageData data)
    {
        behaviour.GetGameObject()->DispatchMessage(message, data);
    }

    // Each Step advances time by 0.02 seconds, independent of the real clock. It must be declared
    // before m_ScopedClock, which refers to it: members are built in declaration order and
    // destroyed in reverse.
    SteppedClockSource m_Clock{0.02};
    ScopedClockSource m_ScopedClock{m_Clock};
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    // Instance identifiers, not pointers, because a test may destroy an object before TearDown
    // gets to the list.
    std::vector<int32_t> m_Objects;
    bool m_Capturing = false;
};

// What LifecycleProbe prints in one frame once its Start has run, given a single fixed step.
const Lines kFrame = {"probe FixedUpdate", "probe Update", "probe LateUpdate"};

// Flattens the parts in order, so one-off lines and whole frames can be mixed: Join({{"probe
// Start"}, kFrame}) gives four lines.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The run function gets the base fixture, as LifecycleTest is not declared yet; each case casts it
// back. The expected list holds both script lines and "-- " marks.
struct LifecycleCase
{
    const char* name;
    std::function<void(ScriptComponentTest&)> run;
    Lines expected;
};

// Each case drives behaviours and marks points with "--" lines of its own.
class LifecycleTest : public ScriptComponentTest
{
public:
    // Writes straight to m_Lines, while script output waits in the capture until Collect. Call
    // Collect first, or the mark lands ahead of lines that were printed before it.
    void Mark(const std::string& what) { m_Lines.push_back("-- " + what); }
    void Collect()
    {
        const Lines lines = TakeLines();
        m_Lines.insert(m_Lines.end(), lines.begin(), lines.end());
    }
    Lines m_Lines;
};

TEST_F(LifecycleTest, CallbacksComeInTheirOrderForEachWayOfLife)
{
    // The first Collect fixes earlier output in front of the label; the second takes in what the
    // frame itself printed.
    auto frame = [](LifecycleTest& t, const char* label) {
        t.Collect();
        t.Mark(label);
        t.RunFrame();
        t.Collect();
    };
    const std::vector<LifecycleCase> cases = {
        {"loaded from a scene: Awake and OnEnable at load, Start before the first frame's calls",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             l.SceneBehaviour("LifecycleProbe");
             frame(l, "frame 1");
             frame(l, "frame 2");
         },
         Join({{"probe Awake", "probe OnEnable", "-- frame 1", "probe Start"}, kFrame, {"-- frame 2"}, kFrame})},
        {"loaded from a scene without OnEnable: Awake from the delayed call, before Start",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             // Nothing is expected ahead of the frame mark: without OnEnable the load only queues
             // Awake, and the startup calls of the frame then run it, followed by Start.
             l.SceneBehaviour("NoEnableProbe");
             frame(l, "frame 1");
         },
         {"-- frame 1", "quiet Awake", "quiet Start", "quiet Update"}},
        {"added at run time: Awake and OnEnable during the add",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             l.RuntimeBehaviour("LifecycleProbe");
             frame(l, "frame 1");
         },
         Join({{"probe Awake", "probe OnEnable", "-- frame 1", "probe Start"}, kFrame})},
        {"added at run time without OnEnable: Awake during the add",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             l.RuntimeBehaviour("NoEnableProbe");
             // Collecting ahead of the mark proves that Awake ran during the add and not in the
             // frame.
             l.Collect();
             l.Mark("added");
             frame(l, "frame 1");
         },
         {"quiet Awake", "-- added", "-- frame 1", "quiet Start", "quiet Update"}},
        {"the first Update comes before the delayed Start call: Start runs first, once",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             l.RuntimeBehaviour("LifecycleProbe");
             l.Collect();
             l.Mark("update pass");
             // Runs the update pass by hand while Start is still queued. The behaviour has to
             // start itself before its Update, and the frame that follows must not show a second
             // Start.
             BehaviourManager::Get().RunCalls();
             frame(l, "frame 1");
         },
         Join({{"probe Awake", "probe OnEnable", "-- update pass", "probe Start", "probe Update", "-- frame 1"},
               kFrame})},
        {"disabled before Start: Start waits for the enable and runs once",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             MonoBehaviour* behaviour = l.SceneBehaviour("LifecycleProbe");
             // Start is still pending at this point, so the disabled frame must stay silent.
             // Enabling again prints OnEnable at once, but Start waits for the next frame. The
             // later off and on toggle gives OnDisable and OnEnable without another Start.
             behaviour->SetEnabled(false);
             frame(l, "frame 1 disabled");
             behaviour->SetEnabled(true);
             frame(l, "frame 2");
             behaviour->SetEnabled(false);
             behaviour->SetEnabled(true);
             frame(l, "frame 3");
         },
         Join({{"probe Awake", "probe OnEnable", "probe OnDisable", "-- frame 1 disabled", "probe OnEnable",
                "-- frame 2", "probe Start"},
               kFrame,
               {"probe OnDisable", "probe OnEnable", "-- frame 3"},
               kFrame})},
        {"inactive game object: no Awake, so no OnDisable and no OnDestroy",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             MonoBehaviour* behaviour = l.SceneBehaviour("LifecycleProbe", false);
             frame(l, "frame 1");
             // Awake never ran, so destruction has to be silent as well; any callback would show
             // up as an extra line.
             DestroyGameObjectHierarchy(*behaviour->GetGameObject());
             l.Collect();
         },
         {"-- frame 1"}},
        {"destroyed after Awake: OnDisable, then OnDestroy",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             MonoBehaviour* behaviour = l.RuntimeBehaviour("LifecycleProbe");
             frame(l, "frame 1");
             l.Mark("destroy");
             DestroyObjectChecked(behaviour);
             l.Collect();
         },
         Join({{"probe Awake", "probe OnEnable", "-- frame 1", "probe Start"},
               kFrame,
               {"-- destroy", "probe OnDisable", "probe OnDestroy"}})},
        {"a script object: OnEnable, then Awake, when woken",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             auto* object = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
             // This object has no game object to be destroyed with, so it needs its own entry for
             // TearDown.
             l.m_Objects.push_back(object->GetInstanceID());
             object->SetScript(PPtr<MonoScript>(l.Script("DataScript")));
             object->AfterLoad(kAfterLoadCreatedAtRuntime);
             frame(l, "frame 1");
         },
         {"data OnEnable", "data Awake", "-- frame 1"}},
        {"a base class's methods serve the derived script; a redeclared one wins",
         [&](ScriptComponentTest& t) {
             auto& l = static_cast<LifecycleTest&>(t);
             l.RuntimeBehaviour("DerivedScript");
             frame(l, "frame 1");
         },
         {"derived Awake", "-- frame 1", "base Update"}},
    };

    for (const LifecycleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once, so each round first closes the running fixture and
        // then opens a new one with an empty call queue. The SetUp of the last round is matched by
        // gtest's own TearDown. Both lists are emptied so that no identifier or line carries over
        // into the next case.
        TearDown();
        m_Objects.clear();
        m_Lines.clear();
        SetUp();
        c.run(*this);
        // Picks up anything printed after the case's last Collect, so stray output fails the
        // comparison.
        Collect();
        EXPECT_EQ(m_Lines, c.expected);
    }
}

TEST_F(ScriptComponentTest, MethodTableChecksSignaturesAndReportsEachProblemOnce)
{
    struct SignatureCase
    {
        const char* message;
        int count;
    };
    // Must exist before the script does, because the signature errors are logged while the script
    // is being created.
    LogCapture log;
    MonoScript* bad = Script("BadSignatures");
    const SignatureCase cases[] = {
        {"Script error: Update() can not take parameters.", 1},
        {"Script error: LateUpdate() can not be a coroutine.", 1},
        {"Script error: OnCollisionEnter\nThis message parameter has to be of type: Collision\nThe message will be "
         "ignored.",
         1},
        {"Script error: OnLevelWasLoaded\nThis message parameter has to be of type: int\n", 1},
        {"Script error: OnTriggerEnter\nThe message must have 0 or 1 parameters.\nThe message will be ignored.", 1},
        {"Script error: OnBecameVisible\nThe message may not have any parameters.\nThe message will be ignored.", 1},
        {"Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored.",
         1},
        {"Script error: OnNetworkInstantiate.\nThe function parameter has to be of type: NetworkMessageInfo\nThe "
         "function will be ignored.",
         1},
        {"Start", 0},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(log.Count(c.message), c.count) << c.message;

    const ScriptMethodTable& table = bad->GetMethodTable();
    const int32_t messages = GetMessageHandler().GetMessageCount();
    // Fixed methods fill the first kScriptFixedMethodCount slots and engine messages follow. The
    // slot of a message is therefore kScriptFixedMethodCount plus its messageID, as the checks
    // below compute it.
    EXPECT_EQ(table.methods.size(), static_cast<size_t>(kScriptFixedMethodCount + messages));
    EXPECT_FALSE(table.Has(kScriptUpdate));
    EXPECT_FALSE(table.Has(kScriptLateUpdate));
    EXPECT_FALSE(table.Has(kScriptStartNotCoroutine));
    EXPECT_TRUE(table.Has(kScriptStart)); // a coroutine Start is the entry the engine calls
    EXPECT_FALSE(table.Has(kScriptOnRenderImage));
    EXPECT_FALSE(table.Has(kScriptFixedMethodCount + kOnCollisionEnter.messageID));
    EXPECT_FALSE(table.Has(kScriptFixedMethodCount + kOnLevelWasLoaded.messageID));
    EXPECT_NE(bad->FindMethod("Update"), nullptr); // still in the name map

    // The same capture already holds the errors of the bad script, so an unchanged count is what
    // shows that the good one logged nothing.
    const size_t errorsBefore = log.Size();
    MonoScript* good = Script("GoodSignatures");
    EXPECT_EQ(log.Size(), errorsBefore);
    const ScriptMethodTable& goodTable = good->GetMethodTable();
    EXPECT_TRUE(goodTable.Has(kScriptFixedMethodCount + kOnCollisionExit.messageID));
    EXPECT_TRUE(goodTable.Has(kScriptFixedMethodCount + kOnLevelWasLoaded.messageID));
    EXPECT_TRUE(goodTable.Has(kScriptFixedMethodCount + kOnTriggerEnter.messageID));
    EXPECT_TRUE(goodTable.Has(kScriptFixedMethodCount + kOnParticleCollision.messageID));
    EXPECT_TRUE(goodTable.Has(kScriptOnRenderImage));
    EXPECT_FALSE(goodTable.Has(kScriptFixedMethodCount + kOnTransformChanged.messageID)); // not for scripts
}

TEST_F(ScriptComponentTest, ScriptKindsAndTheWarningsOfComponentsThatCannotBind)
{
    struct KindCase
    {
        const char* className;
        int32_t kind;
        const char* warning;
    };
    const KindCase cases[] = {
        {"LifecycleProbe", MonoScript::kBehaviourScript, nullptr},
        {"DataScript", MonoScript::kScriptableObjectScript, nullptr},
        {"NotAScript", MonoScript::kInvalidScriptClass,
         "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!"},
        {"AbstractScript", MonoScript::kAbstractScriptClass,
         "The class in script file named 'AbstractScript' is abstract. Change script to be not abstract!"},
    };
    for (const KindCase& c : cases)
    {
        SCOPED_TRACE(c.className);
        MonoScript* script = Script(c.className);
        EXPECT_EQ(script->GetScriptKind(), c.kind);
        EXPECT_EQ(script->GetScriptClassName(), c.className);
        // The two valid kinds are only classified here; binding is tried just for the classes that
        // must be refused.
        if (!c.warning)
            continue;
        // Starts after the script was made, so only messages from binding are counted.
        LogCapture log;
        auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
        m_Objects.push_back(behaviour->GetInstanceID());
        behaviour->SetScript(PPtr<MonoScript>(script));
        EXPECT_EQ(log.Count(c.warning), 1);
        // A refused script leaves the native component in place, without a managed instance and
        // with no messages announced.
        EXPECT_EQ(behaviour->GetInstance(), nullptr);
        EXPECT_EQ(behaviour->GetMessageMask(), 0);
    }

    // A script whose class is gone.
    auto* missing = static_cast<MonoScript*>(Object::CreateByClassID(CLASS_MonoScript, 0, nullptr, 0));
    m_Objects.push_back(missing->GetInstanceID());
    // The asset name differs from the class name on purpose: the warning has to quote "Renamed",
    // not "NoSuchClass".
    missing->SetName("Renamed");
    missing->InitFromClass("NoSuchClass", "", "VeltoTestScripts.dll", 0, false);
    missing->AfterLoad(kAfterLoadCreatedAtRuntime);
    EXPECT_EQ(missing->GetScriptKind(), MonoScript::kScriptClassNotFound);
    LogCapture log;
    auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
    m_Objects.push_back(behaviour->GetInstanceID());
    behaviour->SetScript(PPtr<MonoScript>(missing));
    EXPECT_EQ(log.Count("The class defined in script file named 'Renamed' does not match the file name!"), 1);
    // Setting the empty reference a second time is not skipped as unchanged; each call logs its
    // own warning, which makes two.
    behaviour->SetScript(PPtr<MonoScript>());
    behaviour->SetScript(PPtr<MonoScript>());
    EXPECT_EQ(log.Count("The referenced script on this Behaviour is missing!"), 2);
}

TEST_F(ScriptComponentTest, MessagesReachScriptsWithEachKindOfArgument)
{
    MonoBehaviour* probe = RuntimeBehaviour("MessageArgumentProbe");
    // Drops the lines printed while the component was added, so only message output is compared.
    TakeLines();
    Dispatch(*probe, kOnLevelWasLoaded, MessageData::FromInt(7));
    Dispatch(*probe, kOnApplicationPause, MessageData::FromBool(true));
    Dispatch(*probe, kOnJointBreak, MessageData::FromFloat(2.5f));
    Dispatch(*probe, kOnParticleCollision, MessageData::FromObject(probe->GetGameObject(), CLASS_GameObject));
    Dispatch(*probe, kSetLightmapIndex, MessageData::FromInt(3));
    EXPECT_EQ(TakeLines(), (Lines{"message level 7", "message pause True", "message break 2.5", "message particle True",
                                  "message boxed 3"}));

    // Messages for enabled behaviours only skip a disabled one.
    MonoBehaviour* render = RuntimeBehaviour("RenderAndCollisionProbe");
    // OnWillRenderObject is held back while OnBecameVisible still arrives, which shows that the
    // enabled check depends on the message and not on the component alone.
    render->SetEnabled(false);
    TakeLines();
    Dispatch(*render, kOnWillRenderObject, MessageData());
    Dispatch(*render, kOnBecameVisible, MessageData());
    EXPECT_EQ(TakeLines(), (Lines{"render OnBecameVisible"}));
}

TEST_F(ScriptComponentTest, MessageMaskNamesTheCollisionAndRenderMessagesTheScriptHandles)
{
    EXPECT_EQ(RuntimeBehaviour("CollisionStayOnly")->GetMessageMask(), Velto::kHasCollisionStay);
    MonoBehaviour* both = RuntimeBehaviour("RenderAndCollisionProbe");
    EXPECT_EQ(both->GetMessageMask(), Velto::kHasCollisionEnterExit | Velto::kOnWillRenderObject);
    // The game object's mask is limited to these bits first, so other bits it may carry do not
    // disturb the comparison.
    EXPECT_EQ(both->GetGameObject()->GetSupportedMessageMask() & 0x13,
              Velto::kHasCollisionEnterExit | Velto::kOnWillRenderObject);
    // Handling Update, Awake and the like adds nothing: the mask covers only collision and render
    // messages, so this script has zero.
    EXPECT_EQ(RuntimeBehaviour("LifecycleProbe")->GetMessageMask(), 0);
}

TEST_F(ScriptComponentTest, ExceptionsAreLoggedAndTheNextBehaviourStillRuns)
{
    // The throwing script is added first, so its exception is the one that could cut off the
    // second behaviour's Update.
    RuntimeBehaviour("ThrowingUpdate");
    RuntimeBehaviour("ExecutionOrderProbe");
    LogCapture log;
    TakeLines();
    RunFrame();
    EXPECT_EQ(log.Count("thrown by Update"), 1);
    EXPECT_EQ(TakeLines(), (Lines{"order Update"}));
}

TEST_F(ScriptComponentTest, ExecutionOrderSortsTheUpdatePass)
{
    MonoScript* early = Script("ExecutionOrderProbe");
    // The lower number has to win over the order of creation: BaseScript is added first with its
    // order left alone, yet its Update is expected last.
    early->SetExecutionOrder(-5);
    RuntimeBehaviour("BaseScript");
    std::string error;
    // Uses this very script asset; RuntimeBehaviour would make a new one without the changed
    // order.
    ASSERT_NE(AddComponentWithRequirements(*NewGameObject(true), CLASS_MonoBehaviour, early, &error), nullptr);
    TakeLines();
    BehaviourManager::Get().RunCalls();
    EXPECT_EQ(TakeLines(), (Lines{"order Update", "base Update"}));
}

TEST_F(ScriptComponentTest, DestroyingTheScriptReleasesItsComponents)
{
    MonoBehaviour* behaviour = RuntimeBehaviour("LifecycleProbe");
    MonoScript* script = behaviour->GetScript();
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 1); // its Start
    // The native component outlives its script but loses its managed instance. The queued Start
    // has to go at the same moment, or the next frame would call into an instance that is gone.
    Object::Destroy(script);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);
    TakeLines();
    RunFrame();
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ScriptComponentTest, LookupCacheFindsByNameClassAndFullNameAndDropsDeadReferences)
{
    // Two assets of one class give every matching lookup two candidates to choose from.
    MonoScript* first = Script("LifecycleProbe");
    MonoScript* second = Script("LifecycleProbe");
    // Run-time scripts count down: the newer one has the smaller identifier and is found first.
    EXPECT_EQ(ScriptLookupCache::FindByClassName("LifecycleProbe"), second);
    EXPECT_EQ(ScriptLookupCache::FindByClass(TestClass("LifecycleProbe")), second);
    EXPECT_EQ(ScriptLookupCache::FindByAssemblyNamespaceClass("VeltoTestScripts.dll", "", "LifecycleProbe"), second);
    EXPECT_EQ(ScriptLookupCache::FindByAssemblyNamespaceClass("Other.dll", "", "LifecycleProbe"), nullptr);
    EXPECT_EQ(ScriptLookupCache::FindByClassName("NoSuchScript"), nullptr);

    // Read before the destruction, as the pointer is not usable afterwards.
    const int32_t secondID = second->GetInstanceID();
    Object::Destroy(second);
    // Destroying a script leaves its entry in the manager's set. The next lookup meets the dead
    // reference, removes it and goes on to the remaining script, so the count falls from 1 to 0
    // across that call. The order of these three checks matters.
    EXPECT_EQ(gManager->GetScripts().count(MonoScriptPPtr(secondID)), 1u);
    EXPECT_EQ(ScriptLookupCache::FindByClassName("LifecycleProbe"), first);
    EXPECT_EQ(gManager->GetScripts().count(MonoScriptPPtr(secondID)), 0u);

    // Adding by name goes through the cache.
    std::string error;
    Velto::Component* added = AddComponentByName(*NewGameObject(true), "LifecycleProbe", &error);
    ASSERT_NE(added, nullptr) << error;
    // The dead entry is gone by now, so adding by name must pick the surviving script.
    EXPECT_EQ(static_cast<MonoBehaviour*>(added)->GetScript(), first);
    EXPECT_EQ(GetComponentDisplayName(*added), std::string(first->GetName()) + " (Script)");
}

TEST_F(ScriptComponentTest, SerializedFormHoldsTheBehaviourPartScriptAndName)
{
    MonoBehaviour* behaviour = RuntimeBehaviour("LifecycleProbe");
    TypeTree tree;
    GenerateTypeTreeForObject(*behaviour, &tree);
    EXPECT_EQ(tree.m_Type, "MonoBehaviour");
    std::vector<std::string> names;
    std::vector<uint32_t> flags;
    for (const TypeTree& child : tree.m_Children)
    {
        names.push_back(child.m_Name);
        flags.push_back(child.m_MetaFlag);
    }
    // The script's own fields follow the native part.
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Script", "m_Name", "label"}));
    // Flags run parallel to the names: entry 0 is m_GameObject, 2 is m_Script and 3 is m_Name. For
    // m_Name only the lowest bit is checked.
    EXPECT_EQ(flags[0], 0x10061u);
    EXPECT_EQ(flags[2], 0x22u);
    EXPECT_EQ(flags[3] & 1u, 1u);

    MonoScript* script = behaviour->GetScript();
    TypeTree scriptTree;
    GenerateTypeTreeForObject(*script, &scriptTree);
    EXPECT_EQ(scriptTree.m_Version, 4);
    names.clear();
    for (const TypeTree& child : scriptTree.m_Children)
        names.push_back(child.m_Name);
    // The order counts as well as the names, so adding, removing or moving a serialized field of
    // the script asset has to be matched here.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_ExecutionOrder", "m_PropertiesHash", "m_ClassName",
                                               "m_Namespace", "m_AssemblyName", "m_IsEditorScript"}));
}

// A level made by the data builder: a script asset and a game object with a
// Transform and a script component, loaded and integrated as a scene load
// does it, then driven through frames. The builder binds the component and
// writes its script fields: the label it holds then is the one the loaded
// script prints.
TEST_F(ScriptComponentTest, BuilderMadeLevelWithAScriptComponentLoadsWakesAndUpdates)
{
    TempFolder folder;
    const std::string path = folder / "level1";
    {
        ScriptAssetDescription description;
        description.name = "LifecycleProbe";
        description.className = "LifecycleProbe";
        description.assemblyName = "VeltoTestScripts.dll";
        description.executionOrder = 3;
        MonoScript* script = CreateScriptAsset(description);
        auto* go = static_cast<GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
        go->ResetToDefaults();
        go->GetNameString() = "Scripted";
        go->SetIsActiveInternal(true);
        auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
        transform->ResetToDefaults();
        transform->GetGameObjectReference() = go;
        go->GetComponentContainerInternal().push_back(
            GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
        MonoBehaviour* behaviour = AddScriptComponent(*go, *script);
        ASSERT_NE(behaviour, nullptr);
        MonoObject* instance = behaviour->GetInstance();
        ASSERT_NE(instance, nullptr);
        // The value is set on the managed instance before the component is handed to the writer,
        // so "built" can only reach the loaded script through the file.
        mono_field_set_value(instance, mono_class_get_field_from_name(mono_object_get_class(instance), "label"),
                             mono_string_new(mono_domain_get(), "built"));

        SerializedFileWriter writer(path);
        // The numbers are the identifiers within the file. The loading part below asks for 1, 2
        // and 4 to find the script, the game object and the behaviour, so both places have to
        // agree.
        ASSERT_TRUE(writer.AddObject(*script, 1));
        ASSERT_TRUE(writer.AddObject(*go, 2));
        ASSERT_TRUE(writer.AddObject(*transform, 3));
        ASSERT_TRUE(writer.AddObject(*behaviour, 4));
        ASSERT_TRUE(writer.WriteToFile(path));
        // The originals are removed before loading, so what wakes and prints later comes from the
        // file. The component goes before its script, since destroying a script releases the
        // components bound to it.
        Object::Destroy(behaviour);
        Object::Destroy(transform);
        Object::Destroy(go);
        Object::Destroy(script);
    }

    auto manager = std::make_unique<PathNamePersistentManager>(0, 2);
    manager->LoadObjectsThreaded(path, nullptr, nullptr, -1, false);
    // Loading and integrating are separate steps; the objects are looked up only once both are
    // done.
    manager->IntegrateAllLoadedObjects();
    const int32_t behaviourID = manager->GetInstanceIDForFileObject(path, 4);
    const int32_t goID = manager->GetInstanceIDForFileObject(path, 2);
    const int32_t scriptID = manager->GetInstanceIDForFileObject(path, 1);
    // Recorded before the first ASSERT below, so TearDown still cleans up if the test ends early.
    m_Objects.push_back(scriptID);
    m_Objects.push_back(goID);

    auto* behaviour = dynamic_cast<MonoBehaviour*>(Object::LookupInstanceID(behaviourID));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(behaviour->GetScript()->GetExecutionOrder(), 3);
    EXPECT_EQ(behaviour->GetScriptFullClassName(), "LifecycleProbe");
    // The component's name is that of its game object, not of the script asset.
    EXPECT_STREQ(behaviour->GetName(), "Scripted");
    // The managed object carries the native instance identifier, which ties the two halves
    // together.
    EXPECT_EQ(AsManagedEngineObject(behaviour->GetInstance())->instanceID, behaviourID);

    RunFrame();
    RunFrame();
    const Lines builtFrame = {"built FixedUpdate", "built Update", "built LateUpdate"};
    // One take covers loading and both frames: Awake and OnEnable come from integration, Start
    // from the first frame's startup calls, and the second frame adds no further Start.
    EXPECT_EQ(TakeLines(), Join({{"built Awake", "built OnEnable", "built Start"}, builtFrame, builtFrame}));

    DestroyGameObjectHierarchy(*static_cast<GameObject*>(Object::LookupInstanceID(goID)));
    EXPECT_EQ(TakeLines(), (Lines{"built OnDisable", "built OnDestroy"}));
    // The script goes after the components that use it, and the persistent manager after all the
    // objects loaded through it.
    Object::Destroy(Object::LookupInstanceID(scriptID));
    manager.reset();
}
} // namespace
