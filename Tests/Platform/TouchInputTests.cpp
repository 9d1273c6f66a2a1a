// Touch input through an injector that plays the host: touch phases across
// input frames, merged events, stale and surplus touches, coordinates, the
// emulated mouse with its GUI events, and accelerometer samples.
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// Keeps a copy of each GUI event in order of arrival. Nothing here empties the list by itself, so
// a test clears it between frames when it wants to see one frame's events alone.
class RecordingGUIQueue : public GUIEventQueue
{
public:
    void QueueEvent(const InputEvent& event) override { events.push_back(event); }
    std::vector<InputEvent> events;
};

// Plays the host: keeps the touches that are down and reports each change
// with the event's full touch list, as the system does.
class TouchInjector : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterPlayerClasses);
        m_Input =
            static_cast<InputManager*>(Object::CreateByClassID(CLASS_InputManager, 0, nullptr, kCreateObjectDefault));
        m_Input->ResetToDefaults();
        ManagerTable::Set(kInputManager, m_Input);
        CreateScreenManager();
        // At 320 by 480 and scale 1 a view point is one pixel, so the tests expect a touch at view
        // y to be reported at 480 - y.
        GetScreenManager().SetScreenSize(320, 480);
        SetScreenScale(1.0f);
        InitializeInput();
        SetGUIEventQueue(&m_Queue);
    }
    void TearDown() override
    {
        // The queue is a member of the fixture, so the input code must let go of it before the
        // fixture is destroyed.
        SetGUIEventQueue(nullptr);
        CleanupInput();
        ReleaseScreenManager();
        // The table entry is cleared before the manager is destroyed, so a lookup cannot return a
        // dead object.
        ManagerTable::Set(kInputManager, nullptr);
        Object::Destroy(m_Input);
    }

    // Puts a new finger down and leaves it in m_Down, so the events of other fingers go on listing
    // it. The previous position equals the current one, which gives the touch no movement at its
    // start.
    uint64_t Down(float x, float y, double time, int32_t tapCount = 1)
    {
        const uint64_t id = m_NextIdentity++;
        m_Down[id] = NativeTouch{id, x, y, x, y, tapCount, kTouchBegan, time};
        Send({m_Down[id]});
        return id;
    }
    void Move(uint64_t id, float x, float y, double time)
    {
        NativeTouch& t = m_Down.at(id);
        // The new value is built completely before it is assigned, so t.x and t.y on the right are
        // still the old position and become the previous one.
        t = NativeTouch{id, x, y, t.x, t.y, t.tapCount, kTouchMoved, time};
        Send({t});
    }
    void Up(uint64_t id, double time)
    {
        NativeTouch& t = m_Down.at(id);
        t = NativeTouch{id, t.x, t.y, t.x, t.y, t.tapCount, kTouchEnded, time};
        Send({t});
        // The finger is erased after sending, so its own end event still lists it among all
        // touches and the next event no longer does.
        m_Down.erase(id);
    }
    // The full list is rebuilt from m_Down for each event and comes out in order of identity.
    // Erasing an entry without sending an event therefore looks to the input code like a finger
    // that vanished.
    void Send(const std::vector<NativeTouch>& changed)
    {
        std::vector<NativeTouch> all;
        for (const auto& entry : m_Down)
            all.push_back(entry.second);
        ProcessTouchEvents(changed.data(), changed.size(), all.data(), all.size());
    }
    // The end of one engine frame and the tick of the next.
    void NextFrame()
    {
        m_Input->InputEndFrame();
        AdvanceInputFrame();
    }
    // Reads the touches of the current frame by index and also checks that the first index past
    // the count is refused.
    std::vector<Touch> Touches()
    {
        std::vector<Touch> touches(static_cast<size_t>(GetTouchCount()));
        for (size_t i = 0; i < touches.size(); ++i)
            EXPECT_TRUE(GetTouch(static_cast<int>(i), touches[i]));
        Touch beyond;
        EXPECT_FALSE(GetTouch(static_cast<int>(touches.size()), beyond));
        return touches;
    }

    InputManager* m_Input = nullptr;
    RecordingGUIQueue m_Queue;
    std::map<uint64_t, NativeTouch> m_Down;
    // Each test gets a new fixture, so its first finger has the identity 100 and the following
    // ones count up from there.
    uint64_t m_NextIdentity = 100;
};

struct ExpectedEvent
{
    int32_t type;
    int32_t button;
};

// Checks the events of one frame, which all share one position. guiY counts from the top of the
// screen, while the mouse position of the input manager counts from the bottom: view y 80 is 80
// here and 400 there.
void ExpectEvents(const std::vector<InputEvent>& events, const std::vector<ExpectedEvent>& expected, float x,
                  float guiY)
{
    // A wrong count returns from this helper at once, so the loop cannot index past the end of the
    // expected list.
    ASSERT_EQ(expected.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(expected[i].type, events[i].type) << "event " << i;
        EXPECT_EQ(expected[i].button, events[i].button) << "event " << i;
        EXPECT_EQ(x, events[i].mousePosition.x) << "event " << i;
        EXPECT_EQ(guiY, events[i].mousePosition.y) << "event " << i;
        EXPECT_EQ(1.0f, events[i].pressure);
    }
}
} // namespace

TEST_F(TouchInjector, TapBetweenTwoFramesIsBeganThenEndedThenGone)
{
    Down(100.0f, 40.0f, 1.0);
    // Both events arrive before the frame advances. The touch still shows as began for one frame,
    // and its end is held back until the next one. 100 is the identity that Down has just given
    // out.
    Up(100, 1.05);
    NextFrame();
    std::vector<Touch> touches = Touches();
    ASSERT_EQ(1u, touches.size());
    EXPECT_EQ(kTouchBegan, touches[0].phase);
    EXPECT_EQ(0, touches[0].fingerId);
    EXPECT_EQ(Vector2f(100.0f, 440.0f), touches[0].position);

    NextFrame();
    touches = Touches();
    ASSERT_EQ(1u, touches.size());
    EXPECT_EQ(kTouchEnded, touches[0].phase);
    // Up repeats the last position, so the end brings no movement.
    EXPECT_EQ(Vector2f(0.0f, 0.0f), touches[0].deltaPosition);

    NextFrame();
    EXPECT_EQ(0, GetTouchCount());
    EXPECT_EQ(0, GetLiveTouchCount());
}

TEST_F(TouchInjector, MovesBetweenFramesAddUpAndAStillFingerIsStationary)
{
    const uint64_t finger = Down(10.0f, 10.0f, 1.0);
    NextFrame();
    Move(finger, 15.0f, 10.0f, 1.1);
    Move(finger, 15.0f, 30.0f, 1.25);
    NextFrame();
    std::vector<Touch> touches = Touches();
    ASSERT_EQ(1u, touches.size());
    EXPECT_EQ(kTouchMoved, touches[0].phase);
    // The two moves add up to 10 to 15 in x and 10 to 30 in view y. The y axis is flipped, so 20
    // points down the screen become -20. The time runs from the touch at 1.0 to the last move at
    // 1.25.
    EXPECT_EQ(Vector2f(5.0f, -20.0f), touches[0].deltaPosition);
    EXPECT_NEAR(0.25f, touches[0].deltaTime, 1e-6f);
    EXPECT_EQ(Vector2f(15.0f, 450.0f), touches[0].position);

    for (int frame = 0; frame < 2; ++frame)
    {
        NextFrame();
        touches = Touches();
        ASSERT_EQ(1u, touches.size());
        EXPECT_EQ(kTouchStationary, touches[0].phase);
        EXPECT_EQ(Vector2f(0.0f, 0.0f), touches[0].deltaPosition);
        // A still frame clears the movement but keeps the last interval of 0.25.
        EXPECT_NEAR(0.25f, touches[0].deltaTime, 1e-6f);
    }

    // The next move in a later frame starts its delta and interval afresh.
    Move(finger, 16.0f, 30.0f, 1.5);
    NextFrame();
    touches = Touches();
    ASSERT_EQ(1u, touches.size());
    EXPECT_EQ(kTouchMoved, touches[0].phase);
    EXPECT_EQ(Vector2f(1.0f, 0.0f), touches[0].deltaPosition);
    // The interval runs from the previous move at 1.25 to 1.5; the still frames between them do
    // not shorten it.
    EXPECT_NEAR(0.25f, touches[0].deltaTime, 1e-6f);
}

TEST_F(TouchInjector, OneFingerDrivesMouseButtonZeroAndItsGUIEvents)
{
    // The tap count of 2 comes back below as the click count of the press.
    const uint64_t finger = Down(100.0f, 80.0f, 1.0, 2);
    NextFrame();
    EXPECT_TRUE(m_Input->GetKey(323));
    EXPECT_FALSE(m_Input->GetKey(324));
    EXPECT_EQ(Vector2f(100.0f, 400.0f), m_Input->GetMousePosition());
    // The first position moves the mouse from the origin: a drag, then the press.
    ExpectEvents(m_Queue.events, {{InputEvent::kMouseDrag, 0}, {InputEvent::kMouseDown, 0}}, 100.0f, 80.0f);
    EXPECT_EQ(2, m_Queue.events[1].clickCount);

    m_Queue.events.clear();
    Move(finger, 110.0f, 70.0f, 1.1);
    NextFrame();
    // The finger goes 10 points up the screen, from view y 80 to 70, so the mouse rises from 400
    // to 410 and both deltas are positive.
    EXPECT_EQ(Vector3f(10.0f, 10.0f, 0.0f), m_Input->GetMouseDelta());
    ExpectEvents(m_Queue.events, {{InputEvent::kMouseDrag, 0}}, 110.0f, 70.0f);

    m_Queue.events.clear();
    NextFrame();
    EXPECT_TRUE(m_Queue.events.empty()) << "a still finger sends nothing";

    Up(finger, 1.3);
    NextFrame();
    EXPECT_FALSE(m_Input->GetKey(323));
    // The release comes at the last position, so no drag goes before it.
    ExpectEvents(m_Queue.events, {{InputEvent::kMouseUp, 0}}, 110.0f, 70.0f);
}

TEST_F(TouchInjector, TwoFingersHoldBothButtonsAndPutTheMouseAtTheirMidpoint)
{
    const uint64_t first = Down(100.0f, 100.0f, 1.0);
    const uint64_t second = Down(200.0f, 300.0f, 1.0);
    NextFrame();
    EXPECT_TRUE(m_Input->GetKey(323));
    EXPECT_TRUE(m_Input->GetKey(324));
    EXPECT_FALSE(m_Input->GetKey(325));
    // The midpoint is 150 in x and 200 in view y, which is 480 - 200 = 280 from the bottom.
    EXPECT_EQ(Vector2f(150.0f, 280.0f), m_Input->GetMousePosition());
    // Two fingers make a single drag, which carries button 1, and then one press per button in
    // button order.
    ExpectEvents(m_Queue.events,
                 {{InputEvent::kMouseDrag, 1}, {InputEvent::kMouseDown, 0}, {InputEvent::kMouseDown, 1}}, 150.0f,
                 200.0f);

    m_Queue.events.clear();
    Up(first, 1.2);
    Up(second, 1.2);
    NextFrame();
    EXPECT_FALSE(m_Input->GetKey(323));
    EXPECT_FALSE(m_Input->GetKey(324));
    ExpectEvents(m_Queue.events, {{InputEvent::kMouseUp, 0}, {InputEvent::kMouseUp, 1}}, 150.0f, 200.0f);
}

TEST_F(TouchInjector, ATouchTheHostStopsListingIsCanceledAsStale)
{
    Down(10.0f, 10.0f, 1.0);
    NextFrame();
    // The first finger vanished without an end event.
    m_Down.clear();
    LogCapture log;
    Down(50.0f, 50.0f, 1.1);
    ASSERT_EQ(1u, log.Size());
    // The first 21 characters are exactly the fixed text; whatever follows it in the message is
    // not compared.
    EXPECT_EQ("Stale touch detected!", log.Entries()[0].message.substr(0, 21));
    EXPECT_EQ(kLogTypeError, log.Entries()[0].type);
    EXPECT_EQ(1, GetLiveTouchCount());

    NextFrame();
    const std::vector<Touch> touches = Touches();
    ASSERT_EQ(1u, touches.size());
    // The new finger gets ID 1 because the canceled touch still held 0 when it arrived. The
    // canceled touch itself does not show up in this frame.
    EXPECT_EQ(1, touches[0].fingerId);
    EXPECT_EQ(kTouchBegan, touches[0].phase);
    EXPECT_EQ(1, log.Count("Stale touch detected!"));
}

TEST_F(TouchInjector, ASeventeenthFingerIsIgnoredUntilASlotFrees)
{
    std::vector<uint64_t> fingers;
    // Each finger's x is its index, so the positions below show which finger got which slot. The
    // last one, at x 16, finds all 16 slots taken.
    for (int i = 0; i < 17; ++i)
        fingers.push_back(Down(static_cast<float>(i), 0.0f, 1.0));
    NextFrame();
    std::vector<Touch> touches = Touches();
    ASSERT_EQ(16u, touches.size());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(i, touches[static_cast<size_t>(i)].fingerId);
        EXPECT_EQ(static_cast<float>(i), touches[static_cast<size_t>(i)].position.x);
    }
    EXPECT_EQ(16, GetLiveTouchCount());

    // Slot 3 ends; once its end has been seen, a new finger takes it.
    Up(fingers[3], 1.1);
    // The first frame reports the end of the touch and the second lets go of its slot.
    NextFrame();
    NextFrame();
    Down(99.0f, 0.0f, 1.2);
    NextFrame();
    touches = Touches();
    ASSERT_EQ(16u, touches.size());
    EXPECT_EQ(3, touches[3].fingerId);
    // The slot goes to the new finger at x 99, not to the surplus one, although that one is still
    // down and listed in each event.
    EXPECT_EQ(99.0f, touches[3].position.x);
    EXPECT_EQ(kTouchBegan, touches[3].phase);
}

TEST_F(TouchInjector, PositionsArePixelsWithTheOriginAtTheBottomLeft)
{
    // In the scaled row, x 10 moves to 15, which is 20 to 30 pixels and a delta of 10, and y 20
    // becomes 960 - 40 = 920. The second row moves nowhere and must give a delta of 0.
    const struct
    {
        float scale;
        int32_t width, height;
        float viewX, viewY, moveX;
        Vector2f position;
        float deltaX;
    } cases[] = {
        {1.0f, 320, 480, 0.0f, 0.0f, 5.0f, Vector2f(5.0f, 480.0f), 5.0f}, // top edge: the screen height
        {1.0f, 320, 480, 7.0f, 480.0f, 7.0f, Vector2f(7.0f, 0.0f), 0.0f}, // bottom edge
        {2.0f, 640, 960, 10.0f, 20.0f, 15.0f, Vector2f(30.0f, 920.0f), 10.0f}, // points times the scale
    };
    for (const auto& c : cases)
    {
        // The previous row's finger left m_Down without an end event, so input starts over before
        // the next row puts its own finger down.
        InitializeInput();
        SetScreenScale(c.scale);
        GetScreenManager().SetScreenSize(c.width, c.height);
        const uint64_t finger = Down(c.viewX, c.viewY, 1.0);
        NextFrame();
        Move(finger, c.moveX, c.viewY, 1.1);
        NextFrame();
        const std::vector<Touch> touches = Touches();
        ASSERT_EQ(1u, touches.size());
        EXPECT_EQ(c.position, touches[0].position) << "scale " << c.scale << " y " << c.viewY;
        EXPECT_EQ(c.deltaX, touches[0].deltaPosition.x) << "scale " << c.scale << " y " << c.viewY;
        m_Down.clear();
    }
}

TEST_F(TouchInjector, AccelerometerSamplesAndTheirEventsPerFrame)
{
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), GetAcceleration());
    // Both samples fall into one frame: the acceleration is that of the later one, while the event
    // list keeps the two in order.
    AddAccelerationSample(0.1f, 0.2f, -1.0f, 5.0);
    AddAccelerationSample(0.3f, 0.2f, -1.0f, 5.25);
    NextFrame();
    EXPECT_EQ(Vector3f(0.3f, 0.2f, -1.0f), GetAcceleration());
    ASSERT_EQ(2, GetAccelerationEventCount());
    AccelerationEvent event;
    ASSERT_TRUE(GetAccelerationEvent(0, event));
    EXPECT_EQ(0.0f, event.deltaTime) << "the first sample after start";
    ASSERT_TRUE(GetAccelerationEvent(1, event));
    EXPECT_EQ(0.25f, event.deltaTime);
    EXPECT_EQ(0.3f, event.x);
    EXPECT_FALSE(GetAccelerationEvent(2, event));

    // A frame without samples keeps the acceleration but has no events.
    NextFrame();
    EXPECT_EQ(0, GetAccelerationEventCount());
    EXPECT_EQ(Vector3f(0.3f, 0.2f, -1.0f), GetAcceleration());

    // A sample in a later frame starts the list afresh.
    AddAccelerationSample(0.0f, 1.0f, 0.0f, 5.5);
    NextFrame();
    ASSERT_EQ(1, GetAccelerationEventCount());
    ASSERT_TRUE(GetAccelerationEvent(0, event));
    // The interval is measured from the last sample at 5.25, across the frame that had none.
    EXPECT_EQ(0.25f, event.deltaTime);
}
