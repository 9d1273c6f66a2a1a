// The GUI manager's dispatch on a recording double of the managed calls:
// which behaviours see an event, in which order and with which windows flag,
// keyboard focus, the used and mouse-used tests, the queue's rules, and
// behaviours that go away while an event is being dispatched. Behaviours are
// script components without scripts; the double decides what each call does.
// Through the engine's registration the manager is also the platform input
// layer's queue, so a tap injected as the host reports it reaches the double.
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GUI/GUIManagedCalls.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Records every managed call as a word: "W<type>" for the windows, the
// behaviour's name and the event type for a GUI call, "~" for a call without
// layout, "!" for endWindows; "K<id>" for the keyboard control, "T<dir>" for
// the end of a tab search.
class RecordingGUICalls final : public GUIManagedCalls
{
public:
    bool DoGUI(MonoBehaviour& behaviour, const InputEvent& event, bool useLayout, bool performLayout, bool endWindows,
               int32_t skinMode) override
    {
        EXPECT_EQ(useLayout, performLayout);
        EXPECT_EQ(0, skinMode);
        const int32_t id = behaviour.GetInstanceID();
        trace.push_back(names[id] + std::to_string(event.type) + (useLayout ? "" : "~") + (endWindows ? "!" : ""));
        events.push_back(event);
        auto found = onGUI.find(id);
        return found != onGUI.end() && found->second(event);
    }
    bool DoWindowsGUI(const InputEvent& event) override
    {
        trace.push_back("W" + std::to_string(event.type));
        return windowsUse && windowsUse(event);
    }
    bool HasTabControlSearch() override { return hasTabSearch; }
    void BeginTabControlSearch() override { trace.push_back("B"); }
    void EndTabControlSearch(int32_t direction) override { trace.push_back("T" + std::to_string(direction)); }
    void SetKeyboardControl(int32_t id) override { trace.push_back("K" + std::to_string(id)); }

    std::string Trace()
    {
        std::string text;
        for (const std::string& word : trace)
            text += (text.empty() ? "" : " ") + word;
        trace.clear();
        return text;
    }

    std::map<int32_t, std::string> names;
    // What a behaviour's GUI call does; its result is whether it used the event.
    std::map<int32_t, std::function<bool(const InputEvent&)>> onGUI;
    std::function<bool(const InputEvent&)> windowsUse;
    bool hasTabSearch = true;
    std::vector<std::string> trace;
    std::vector<InputEvent> events;
};

// A script behaviour in the GUI list through a node of the test's own (a
// behaviour without a script never joins by itself).
struct TestBehaviour
{
    MonoBehaviour* behaviour = nullptr;
    int32_t instanceID = 0;
    std::unique_ptr<ListNode<MonoBehaviour>> node;
};

InputEvent MakeEvent(int32_t type, float x = 0.0f, float y = 0.0f)
{
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    return event;
}

class GUIManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterEngineModules);
        SetClockSource(&clock);
        time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0));
        ManagerTable::Set(kTimeManager, time);
        time->ResetTime();
        input = static_cast<InputManager*>(Object::CreateByClassID(CLASS_InputManager, 0, nullptr, 0));
        input->ResetToDefaults();
        ManagerTable::Set(kInputManager, input);
        GetFrameHooks<GUIFrameHooks>().InitializeGUI();
        ASSERT_NE(nullptr, GetGUIManagerPtr());
        SetGUIManagedCalls(&calls);
    }
    void TearDown() override
    {
        SetGUIManagedCalls(nullptr);
        for (TestBehaviour& b : behaviours)
            Destroy(b);
        GetFrameHooks<GUIFrameHooks>().CleanupGUI();
        ManagerTable::Set(kInputManager, nullptr);
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(input);
        Object::Destroy(time);
        SetClockSource(nullptr);
    }

    // A behaviour joining the GUI list; useLayout false: called once per event, outside depth order.
    TestBehaviour& Add(const std::string& name, bool useLayout = true, int32_t depth = 1)
    {
        TestBehaviour b;
        b.behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
        b.behaviour->SetUseGUILayout(useLayout);
        b.instanceID = b.behaviour->GetInstanceID();
        b.node = std::make_unique<ListNode<MonoBehaviour>>(b.behaviour);
        calls.names[b.instanceID] = name;
        if (depth != 1)
            SetDepthOnLayout(b, depth);
        GetGUIManager().AddBehaviour(*b.node);
        behaviours.push_back(std::move(b));
        return behaviours.back();
    }
    // The script sets its GUI depth while it lays out.
    void SetDepthOnLayout(const TestBehaviour& b, int32_t depth)
    {
        calls.onGUI[b.instanceID] = [depth](const InputEvent& event) {
            if (event.type == InputEvent::kLayout)
                GetGUIManager().SetDepth(depth);
            return false;
        };
    }
    // Gone as a destroyed behaviour goes: out of the list, then deleted.
    void Destroy(TestBehaviour& b)
    {
        if (!b.behaviour)
            return;
        b.node->RemoveFromList();
        Object::Destroy(b.behaviour);
        b.behaviour = nullptr;
    }
    std::string Dispatch(const InputEvent& event)
    {
        GetGUIManager().QueueEvent(event);
        GetGUIManager().ProcessInputEvents();
        return calls.Trace();
    }
    std::string Repaint()
    {
        GetFrameHooks<GUIFrameHooks>().Repaint();
        return calls.Trace();
    }

    SteppedClockSource clock{0.25};
    TimeManager* time = nullptr;
    InputManager* input = nullptr;
    RecordingGUICalls calls;
    // A deque: references to earlier behaviours stay valid as more are added.
    std::deque<TestBehaviour> behaviours;
};
} // namespace

TEST_F(GUIManagerTest, WithoutOnGUIBehavioursAPassOnlyClearsMouseUsed)
{
    input->SetTextFieldInput(true);
    GUIManager& gui = GetGUIManager();
    EXPECT_EQ("", Dispatch(MakeEvent(InputEvent::kMouseDown)));
    EXPECT_FALSE(gui.GetMouseUsed());
    EXPECT_EQ("", Repaint());
    EXPECT_FALSE(input->GetTextFieldInput()) << "the repaint clears the text-field flag first";
    EXPECT_FALSE(gui.GetMouseUsed());
    EXPECT_EQ(0u, gui.GetQueuedEventCount());
}

// The order of the calls and who draws the windows, by the behaviours' depths.
TEST_F(GUIManagerTest, DepthsOrderTheWalksAndPlaceTheWindows)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> depths; // of a, b, c in enable order
        const char* input; // the trace of a mouse down nobody uses
        const char* repaint;
    };
    const Case cases[] = {
        {"default depths", {1, 1}, "W8 a8 b8! W0 a0! b0 K0", "W8 a8 b8! W7 b7 a7!"},
        {"depths -1 and 0", {-1, 0}, "W8 a8 b8! a0 W0 b0! K0", "W8 a8 b8! W7 b7! a7"},
        {"equal depths keep enable order", {2, 1, 2}, "W8 a8 b8 c8! W0 b0! a0 c0 K0", "W8 a8 b8 c8! W7 c7 a7 b7!"},
        {"all at 0 or less", {0, -2}, "W8 a8 b8! b0 W0 a0! K0", "W8 a8 b8! W7 a7! b7"},
        {"0 in front of 1", {0, 1}, "W8 a8 b8! a0 W0 b0! K0", "W8 a8 b8! W7 b7! a7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* names[] = {"a", "b", "c"};
        for (size_t i = 0; i < c.depths.size(); ++i)
            Add(names[i], true, c.depths[i]);
        EXPECT_EQ(c.input, Dispatch(MakeEvent(InputEvent::kMouseDown)));
        EXPECT_EQ(c.repaint, Repaint());
        for (TestBehaviour& b : behaviours)
            Destroy(b);
        behaviours.clear();
        calls.onGUI.clear();
    }
}

TEST_F(GUIManagerTest, TabAndBackTabEndTheSearchUnlessUsedOrMissing)
{
    TestBehaviour& a = Add("a");
    bool use = false;
    calls.onGUI[a.instanceID] = [&use](const InputEvent& event) { return use && event.type == InputEvent::kKeyDown; };
    struct Case
    {
        uint16_t character;
        int32_t modifiers;
        bool used;
        bool hasSearch;
        const char* trace;
    };
    for (const Case& c : {Case{25, 0, false, true, "B W8 a8! W4 a4! T1"},
                          Case{9, InputEvent::kShift, false, true, "B W8 a8! W4 a4! T-1"},
                          Case{9, 0, false, true, "B W8 a8! W4 a4! T1"}, Case{9, 0, true, true, "B W8 a8! W4 a4!"},
                          Case{25, 0, false, false, "W8 a8! W4 a4!"}, Case{'x', 0, false, true, "W8 a8! W4 a4!"}})
    {
        use = c.used;
        calls.hasTabSearch = c.hasSearch;
        InputEvent key = MakeEvent(InputEvent::kKeyDown);
        key.character = c.character;
        key.modifiers = c.modifiers;
        EXPECT_EQ(c.trace, Dispatch(key)) << "character " << c.character;
    }
}

TEST_F(GUIManagerTest, MouseUsedFollowsMouseDownsAndUpsAndIsSetOnlyInRepaint)
{
    TestBehaviour& a = Add("a");
    bool useInput = false;
    calls.onGUI[a.instanceID] = [&useInput](const InputEvent& event) {
        GetGUIManager().SetMouseUsed(true);
        return useInput && event.type != InputEvent::kLayout;
    };
    GUIManager& gui = GetGUIManager();
    EXPECT_EQ("W8 a8! W3 a3!", Dispatch(MakeEvent(InputEvent::kMouseDrag)));
    EXPECT_FALSE(gui.GetMouseUsed()) << "SetMouseUsed outside the repaint is ignored";
    EXPECT_EQ("W8 a8! W0 a0! K0", Dispatch(MakeEvent(InputEvent::kMouseDown)));
    EXPECT_FALSE(gui.GetMouseUsed());

    Repaint();
    EXPECT_TRUE(gui.GetMouseUsed()) << "stored during the repaint";
    EXPECT_EQ("W8 a8! W0 a0! K0", Dispatch(MakeEvent(InputEvent::kMouseDown)));
    EXPECT_TRUE(gui.GetMouseUsed()) << "a mouse down nobody used leaves the repaint's value";

    useInput = true;
    Repaint();
    calls.onGUI[a.instanceID] = [](const InputEvent& event) { return event.type == InputEvent::kMouseUp; };
    Repaint();
    calls.Trace();
    EXPECT_FALSE(gui.GetMouseUsed());
    EXPECT_EQ("W8 a8! W1 a1!", Dispatch(MakeEvent(InputEvent::kMouseUp)));
    EXPECT_TRUE(gui.GetMouseUsed()) << "a used mouse up";

    calls.windowsUse = [](const InputEvent& event) { return event.type == InputEvent::kMouseDown; };
    EXPECT_EQ("W8 a8! W0", Dispatch(MakeEvent(InputEvent::kMouseDown))) << "windows that use the event end the walk";
}

TEST_F(GUIManagerTest, MovesOnlyUpdateTheLastEventAndIgnoredEventsChangeNothing)
{
    Add("a");
    GUIManager& gui = GetGUIManager();
    EXPECT_EQ("", Dispatch(MakeEvent(InputEvent::kMouseMove, 30.0f, 40.0f)));
    EXPECT_EQ(Vector2f(30.0f, 40.0f), gui.GetLastEvent().mousePosition);
    EXPECT_EQ("", Dispatch(MakeEvent(InputEvent::kIgnore, 70.0f, 80.0f)));
    EXPECT_EQ(InputEvent::kMouseMove, gui.GetLastEvent().type);
    EXPECT_EQ(Vector2f(30.0f, 40.0f), gui.GetLastEvent().mousePosition);

    calls.events.clear();
    EXPECT_EQ("W8 a8! W7 a7!", Repaint());
    ASSERT_EQ(2u, calls.events.size());
    EXPECT_EQ(Vector2f(30.0f, 40.0f), calls.events[1].mousePosition) << "the repaint carries the move's position";
}

TEST_F(GUIManagerTest, ABehaviourWithoutLayoutIsCalledOnceAheadOfTheLayoutOnes)
{
    Add("a");
    Add("n", false);
    EXPECT_EQ("n0~ W8 a8! W0 a0! K0", Dispatch(MakeEvent(InputEvent::kMouseDown)));
    EXPECT_EQ("n7~ W8 a8! W7 a7!", Repaint());
    EXPECT_EQ(1u, GetGUIManager().GetSortedBehaviours().size()) << "it takes no part in depth order";
}

TEST_F(GUIManagerTest, ABehaviourDestroyedBeforeTheLayoutPassIsSkipped)
{
    // n comes after b in the list: b is already on the work list when n destroys it.
    TestBehaviour& b = Add("b");
    Add("a");
    TestBehaviour& n = Add("n", false);
    calls.onGUI[n.instanceID] = [this, &b](const InputEvent&) {
        Destroy(b);
        return false;
    };
    EXPECT_EQ("n0~ W8 a8 W0 a0! K0", Dispatch(MakeEvent(InputEvent::kMouseDown)))
        << "b is skipped and not counted, so a, second of the work list, is not its last";
    EXPECT_EQ(nullptr, b.behaviour);
    ASSERT_EQ(1u, GetGUIManager().GetSortedBehaviours().size());
}

// An OnGUI that destroys another behaviour at once leaves its sorted entry
// behind; the walks must not call it, and the focus test must not read it.
TEST_F(GUIManagerTest, AnEntryWhoseBehaviourWasDestroyedDuringTheWalkIsSkipped)
{
    TestBehaviour& a = Add("a");
    Add("b");
    Add("c");
    calls.onGUI[a.instanceID] = [this](const InputEvent& event) {
        if (event.type != InputEvent::kLayout)
            Destroy(behaviours[1]);
        return false;
    };
    EXPECT_EQ("W8 a8 b8 c8! W0 a0! c0 K0", Dispatch(MakeEvent(InputEvent::kMouseDown)));

    // c is the current behaviour and holds focus; once it is gone nothing does.
    TestBehaviour& c = behaviours[2];
    GetGUIManager().SetKeyboardScriptInstanceID(c.instanceID);
    EXPECT_TRUE(GetGUIManager().CurrentScriptHasKeyboardFocus());
    Destroy(c);
    EXPECT_FALSE(GetGUIManager().CurrentScriptHasKeyboardFocus());
    EXPECT_EQ(nullptr, GetGUIManager().GetCurrentBehaviour());
}

TEST_F(GUIManagerTest, TheRepaintWalkSkipsAnEntryDestroyedOnTheWayAndPassesOnTheWindows)
{
    Add("a", true, 0);
    Add("b", true, 2);
    TestBehaviour& c = Add("c", true, 3);
    EXPECT_EQ("W8 a8 b8 c8! W7 c7 b7! a7", Repaint()) << "b draws the windows before a at depth 0 draws";
    // c draws first and destroys b, which was to draw the windows.
    calls.onGUI[c.instanceID] = [this](const InputEvent& event) {
        if (event.type == InputEvent::kLayout)
            GetGUIManager().SetDepth(3);
        if (event.type == InputEvent::kRepaint)
            Destroy(behaviours[1]);
        return false;
    };
    EXPECT_EQ("W8 a8 b8 c8! W7 c7 a7!", Repaint()) << "the next one drawn takes the windows";
}

TEST_F(GUIManagerTest, KeyboardFocusStaysWithItsHolderAndMovesToTheLowestDepthWhenItLeaves)
{
    TestBehaviour& a = Add("a", true, 2);
    TestBehaviour& b = Add("b", true, 1);
    GUIManager& gui = GetGUIManager();
    Dispatch(MakeEvent(InputEvent::kKeyDown));
    EXPECT_EQ(b.instanceID, gui.GetKeyboardScriptInstanceID()) << "nobody held it: the lowest depth";

    gui.SetKeyboardScriptInstanceID(a.instanceID);
    Dispatch(MakeEvent(InputEvent::kKeyDown));
    EXPECT_EQ(a.instanceID, gui.GetKeyboardScriptInstanceID());

    a.node->RemoveFromList(); // disabled: alive but out of the GUI list
    Dispatch(MakeEvent(InputEvent::kKeyDown));
    EXPECT_EQ(b.instanceID, gui.GetKeyboardScriptInstanceID());

    gui.SetKeyboardScriptInstanceID(a.instanceID);
    Destroy(a);
    Dispatch(MakeEvent(InputEvent::kKeyDown));
    EXPECT_EQ(b.instanceID, gui.GetKeyboardScriptInstanceID());
}

TEST_F(GUIManagerTest, KeyboardControlTakenDuringLayoutIsRecordedPerEntry)
{
    TestBehaviour& a = Add("a");
    Add("b");
    calls.onGUI[a.instanceID] = [](const InputEvent& event) {
        if (event.type == InputEvent::kLayout)
            GetGUIManager().SetHasKeyboardControl(false);
        return false;
    };
    Dispatch(MakeEvent(InputEvent::kKeyDown));
    const std::vector<GUIBehaviourEntry>& sorted = GetGUIManager().GetSortedBehaviours();
    ASSERT_EQ(2u, sorted.size());
    EXPECT_TRUE(sorted[0].hadKeyboardControl) << "set to true whatever the argument";
    EXPECT_FALSE(sorted[1].hadKeyboardControl) << "cleared before every call";
}

TEST_F(GUIManagerTest, LastInputTimeFollowsTheClockForDownsUpsAndKeyDownsOnly)
{
    GUIManager& gui = GetGUIManager();
    float expected = 0.0f;
    for (int32_t type = 0; type <= 12; ++type)
    {
        clock.Step();
        gui.QueueEvent(MakeEvent(type));
        if (type == InputEvent::kMouseDown || type == InputEvent::kMouseUp || type == InputEvent::kKeyDown)
            expected = static_cast<float>(time->GetRealtimeSinceStartup());
        EXPECT_EQ(expected, gui.GetLastInputTime()) << "type " << type;
    }
    EXPECT_EQ(1.25f, expected);
    gui.ProcessInputEvents();
    EXPECT_EQ(0u, gui.GetQueuedEventCount());
}

// The platform input layer queues mouse events made from touches through
// the queue the GUI's registration installed.
TEST_F(GUIManagerTest, AOneFingerTapReachesTheBehavioursAsAMouseDownThenUp)
{
    Add("n", false);
    CreateScreenManager();
    GetScreenManager().SetScreenSize(320, 480);
    SetScreenScale(1.0f);
    InitializeInput();
    NativeTouch down{7, 100.0f, 50.0f, 100.0f, 50.0f, 1, kTouchBegan, 1.0};
    ProcessTouchEvents(&down, 1, &down, 1);
    input->InputEndFrame();
    AdvanceInputFrame();
    GetFrameHooks<GUIFrameHooks>().ProcessInputEvents();
    NativeTouch up{7, 100.0f, 50.0f, 100.0f, 50.0f, 1, kTouchEnded, 1.1};
    ProcessTouchEvents(&up, 1, nullptr, 0);
    input->InputEndFrame();
    AdvanceInputFrame();
    GetFrameHooks<GUIFrameHooks>().ProcessInputEvents();
    CleanupInput();
    ReleaseScreenManager();

    EXPECT_EQ("n3~ n0~ n1~", calls.Trace()) << "the first touch drags the mouse from the origin";
    ASSERT_EQ(3u, calls.events.size());
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(Vector2f(100.0f, 50.0f), calls.events[i].mousePosition) << i;
        EXPECT_EQ(1.0f, calls.events[i].pressure) << i;
        EXPECT_EQ(1, calls.events[i].clickCount) << i;
        EXPECT_EQ(0, calls.events[i].button) << i;
    }
}

// A script component with "OnGUI" joins through the engine's neighbours seam.
TEST_F(GUIManagerTest, TheEngineSeamAddsBehavioursToTheGUIList)
{
    auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0));
    behaviour->SetUseGUILayout(false);
    calls.names[behaviour->GetInstanceID()] = "s";
    ListNode<MonoBehaviour> node(behaviour);
    GetMonoBehaviourNeighbours().AddToGUIList(node);
    EXPECT_EQ("s0~", Dispatch(MakeEvent(InputEvent::kMouseDown)));
    node.RemoveFromList();
    Object::Destroy(behaviour);
}
