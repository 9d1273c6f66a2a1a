/*
 * Turns host touch and accelerometer events into state that is read one input frame later, and
 * into an emulated mouse. ProcessTouchEvents finds a slot for each changed touch, and ApplyTouch
 * merges the event and stamps the slot with gInputFrame. AdvanceInputFrame then settles the slots
 * that got no event, raises gInputFrame and updates the mouse. GetTouch and GetTouchCount look for
 * the stamp one below gInputFrame, so a touch becomes readable only after the advance.
 * InitializeInput must come first, as it gives the slots their finger ids.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"

#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int kMaxTouches = 16;
constexpr int32_t kFirstMouseKey = 323;
constexpr int kEmulatedMouseButtons = 3;
// Buttons 0 and 1 report down and up to the GUI; button 2 only sets its key.
constexpr int kReportedMouseButtons = 2;

struct TouchSlot
{
    Touch touch;
    // The host touch this slot follows; 0: the slot is free.
    uint64_t nativeTouch;
    // The input frame in which the slot was last updated.
    uint32_t frame;
    // Of the slot's last event. Kept in double: host timestamps count from
    // boot, and a float would round the per-event intervals to milliseconds
    // within a day of uptime.
    double timestamp;
    // Ended or canceled in the input frame in which it began: shown next frame.
    int32_t pendingPhase;
};

TouchSlot gSlots[kMaxTouches];
// Starts at 1 so that a reset slot, whose stamp is 0, counts as belonging to an earlier frame.
uint32_t gInputFrame = 1;

Vector3f gAcceleration(0.0f, 0.0f, 0.0f);
double gLastAccelerationTimestamp = 0.0;
uint32_t gLastAccelerationFrame = 0;
std::vector<AccelerationEvent> gAccelerationEvents;

int gPreviousLiveTouchCount = 0;
Vector2f gLastMousePosition(0.0f, 0.0f);
bool gReportedMouseButtonDown[kReportedMouseButtons] = {};

int gDeviceOrientation = 1;
float gScreenScale = 1.0f;

bool IsFinished(int32_t phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

// Holds a touch that has neither ended nor been canceled, nor waits to.
bool IsOpenTouch(const TouchSlot& slot)
{
    return slot.nativeTouch != 0 && !IsFinished(slot.touch.phase) && !IsFinished(slot.pendingPhase);
}

bool IsActive(const TouchSlot& slot)
{
    // A slot stamped 7 is readable while gInputFrame is 8. If it is not stamped again, it drops
    // out at the next advance.
    return slot.nativeTouch != 0 && slot.frame + 1 == gInputFrame;
}

void ResetTouchSlots()
{
    for (int i = 0; i < kMaxTouches; ++i)
    {
        TouchSlot& slot = gSlots[i];
        slot = TouchSlot{};
        slot.touch.fingerId = i;
        // A free slot rests in a finished phase, so checks on the phase alone do not take it for a
        // running touch.
        slot.touch.phase = kTouchCanceled;
    }
}

void ClearAccelerationEvents()
{
    gAccelerationEvents.clear();
    gAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
}

float ScreenHeight()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? static_cast<float>(screen->GetHeight()) : 0.0f;
}

// View points (origin top left) to screen pixels (origin bottom left).
Vector2f ScreenPointFromViewPoint(float x, float y)
{
    // With a scale of 2 and a screen height of 960, the view point (10, 30) becomes the pixel (20,
    // 900).
    return Vector2f(x * gScreenScale, ScreenHeight() - y * gScreenScale);
}

// Returns the slot already following this identity, or else claims the first free one. A slot
// whose touch has ended in this frame, or waits to end, is passed over, so a new touch with the
// same identity gets its own slot and the ending is still shown. Null means that all slots are
// taken.
TouchSlot* FindSlot(uint64_t identity)
{
    for (TouchSlot& slot : gSlots)
    {
        if (slot.nativeTouch != identity)
            continue;
        const bool updatedThisFrame = slot.frame == gInputFrame;
        const bool open = updatedThisFrame ? !IsFinished(slot.touch.phase) && !IsFinished(slot.pendingPhase)
                                           : !IsFinished(slot.pendingPhase);
        if (open)
            return &slot;
    }
    for (TouchSlot& slot : gSlots)
    {
        if (slot.nativeTouch == 0)
        {
            slot.nativeTouch = identity;
            return &slot;
        }
    }
    return nullptr;
}

void ApplyTouch(TouchSlot& slot, const NativeTouch& t)
{
    const int32_t phase = t.phase;
    // The first event of an input frame starts the movement and time sums afresh; later events in
    // the same frame add to them. A touch that begins also takes its own timestamp as the base, so
    // its first interval is 0.
    if (phase == kTouchBegan || slot.frame < gInputFrame)
    {
        if (phase == kTouchBegan)
            slot.timestamp = t.timestamp;
        slot.touch.deltaPosition = Vector2f(0.0f, 0.0f);
        slot.touch.deltaTime = 0.0f;
        slot.touch.tapCount = 0;
        slot.touch.phase = phase;
        slot.pendingPhase = 0;
    }
    else if (IsFinished(phase))
    {
        // A touch that began in this same frame keeps the began phase and its end is put off.
        // Otherwise a quick tap would reach scripts without a beginning.
        if (slot.touch.phase == kTouchBegan)
            slot.pendingPhase = phase;
        else
            slot.touch.phase = phase;
    }
    else if (phase == kTouchMoved && slot.touch.phase == kTouchStationary)
    {
        // Movement replaces only the stationary phase. A touch that began in this frame still
        // reads as began, although its position and delta are updated below.
        slot.touch.phase = kTouchMoved;
    }

    const Vector2f location = ScreenPointFromViewPoint(t.x, t.y);
    const Vector2f previous = ScreenPointFromViewPoint(t.previousX, t.previousY);
    slot.touch.position = location;
    // Two moves of 3 and 4 pixels to the right within one input frame add up to a delta of 7.
    slot.touch.deltaPosition += location - previous;

    slot.touch.tapCount = t.tapCount;
    // A timestamp older than the slot's last one counts as no time passed. With the last event at
    // 10.00 in an earlier frame and new ones at 10.01 and 10.03, deltaTime becomes 0.01 + 0.02 =
    // 0.03.
    const double interval = std::max(0.0, t.timestamp - slot.timestamp);
    slot.touch.deltaTime = std::max(0.0f, slot.touch.deltaTime + static_cast<float>(interval));
    // Stamped after the tests above, which need the frame of the previous event.
    slot.frame = gInputFrame;
    slot.timestamp = std::max(0.0, t.timestamp);
}

bool ListsTouch(const NativeTouch* all, size_t allCount, uint64_t identity)
{
    for (size_t i = 0; i < allCount; ++i)
    {
        if (all[i].identity == identity)
            return true;
    }
    return false;
}

InputEvent MakeMouseEventFromTouches(const InputManager& input)
{
    InputEvent event;
    const Vector2f& mouse = input.GetMousePosition();
    // Flips y back to a top-left origin for the GUI: at a height of 960, a mouse y of 900 becomes
    // 60.
    event.mousePosition = Vector2f(mouse.x, ScreenHeight() - mouse.y);
    event.pressure = 1.0f;
    event.clickCount = 1;
    const int live = GetLiveTouchCount();
    Touch touch;
    // The click count is the largest tap count, and at least 1. GetTouch can end the loop early,
    // because live touches and active slots are counted by different rules.
    for (int i = 0; i < live && GetTouch(i, touch); ++i)
        event.clickCount = std::max(event.clickCount, touch.tapCount);
    return event;
}

void QueueMouseEventsFromTouches(const InputManager& input)
{
    const Vector3f& delta = input.GetMouseDelta();
    // The limit applies to the squared length, so movement of up to 0.001 pixel sends no event.
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z > 1e-6f)
    {
        InputEvent event = MakeMouseEventFromTouches(input);
        event.type = InputEvent::kMouseMove;
        event.button = 0;
        if (input.GetKey(kFirstMouseKey))
            event.type = InputEvent::kMouseDrag;
        if (input.GetKey(kFirstMouseKey + 1))
        {
            // With the second key down the drag reports button 1, even when the first key is down
            // too.
            event.type = InputEvent::kMouseDrag;
            event.button |= 1;
        }
        GetGUIEventQueue().QueueEvent(event);
    }
    for (int button = 0; button < kReportedMouseButtons; ++button)
    {
        // Compared with the state last reported, so a held button queues one down event and not
        // one per frame.
        const bool down = input.GetKey(kFirstMouseKey + button);
        if (down == gReportedMouseButtonDown[button])
            continue;
        InputEvent event = MakeMouseEventFromTouches(input);
        event.type = down ? InputEvent::kMouseDown : InputEvent::kMouseUp;
        event.button = button;
        GetGUIEventQueue().QueueEvent(event);
        gReportedMouseButtonDown[button] = down;
    }
}
} // namespace

void InitializeInput()
{
    // The counter and the slot stamps are reset together. A stamp left above a restarted counter
    // would make ApplyTouch merge new events into old sums. The screen scale and the device
    // orientation keep their values.
    gInputFrame = 1;
    ResetTouchSlots();
    ClearAccelerationEvents();
    gLastAccelerationTimestamp = 0.0;
    gLastAccelerationFrame = 0;
    gPreviousLiveTouchCount = 0;
    gLastMousePosition = Vector2f(0.0f, 0.0f);
    std::fill(std::begin(gReportedMouseButtonDown), std::end(gReportedMouseButtonDown), false);
}

void CleanupInput()
{
    ResetTouchSlots();
    ClearAccelerationEvents();
}

void ProcessTouchEvents(const NativeTouch* changed, size_t changedCount, const NativeTouch* all, size_t allCount)
{
    for (TouchSlot& slot : gSlots)
    {
        // Slots finished in an earlier frame are freed here and not at the advance, which leaves
        // an ended touch readable after the advance. A slot that finished in the current frame has
        // not been shown yet and keeps its identity.
        if (slot.frame < gInputFrame && (slot.nativeTouch == 0 || IsFinished(slot.touch.phase)))
            slot.nativeTouch = 0;
    }

    for (size_t i = 0; i < changedCount; ++i)
    {
        const NativeTouch& t = changed[i];
        // Identity 0 marks a free slot, and a phase outside the five is no
        // touch state: such a record follows nothing.
        if (t.identity == 0 || t.phase < kTouchBegan || t.phase > kTouchCanceled)
            continue;
        // With all 16 slots taken, FindSlot returns null and the additional touch is ignored.
        if (TouchSlot* slot = FindSlot(t.identity))
            ApplyTouch(*slot, t);
    }

    for (TouchSlot& slot : gSlots)
    {
        // Runs after the changes are applied, so a touch that ended in this very event is already
        // closed and is not taken for a stale one.
        if (!IsOpenTouch(slot) || ListsTouch(all, allCount, slot.nativeTouch))
            continue;
        slot.touch.phase = kTouchCanceled;
        LogMessage("Stale touch detected!", 0, "PlatformDependent/iPhonePlayer/iPhoneInputImpl", __LINE__,
                   kLogEngineError, 0, 0);
    }
}

void AdvanceInputFrame()
{
    for (TouchSlot& slot : gSlots)
    {
        // Slots updated in this frame already hold their state. Finished ones are not stamped
        // again, so they are readable for one frame only.
        if (slot.frame >= gInputFrame || slot.nativeTouch == 0 || IsFinished(slot.touch.phase))
            continue;
        // A tap that begins and ends in frame 5 reads as began while the counter is 6. The next
        // advance moves the waiting end into the phase and stamps the slot 6, so it reads as ended
        // while the counter is 7.
        if (IsFinished(slot.pendingPhase))
        {
            slot.touch.phase = slot.pendingPhase;
            slot.pendingPhase = 0;
        }
        else
        {
            slot.touch.phase = kTouchStationary;
        }
        slot.frame = gInputFrame;
        slot.touch.deltaPosition = Vector2f(0.0f, 0.0f);
    }
    // Raised before the mouse update, because GetTouch and GetTouchCount find the frame just
    // finished by its stamp being one below the counter.
    ++gInputFrame;
    UpdateMouseFromTouches();
}

int GetTouchCount()
{
    int count = 0;
    for (const TouchSlot& slot : gSlots)
        count += IsActive(slot);
    return count;
}

// The index counts active slots only, so a finger's index can change when another one lifts. The
// fingerId inside the result stays the same.
bool GetTouch(int index, Touch& out)
{
    if (index < 0)
        return false;
    for (const TouchSlot& slot : gSlots)
    {
        if (!IsActive(slot))
            continue;
        if (index == 0)
        {
            out = slot.touch;
            return true;
        }
        --index;
    }
    return false;
}

int GetLiveTouchCount()
{
    int count = 0;
    // A touch whose end is still pending counts as live, so a quick tap holds the emulated button
    // down for a frame.
    for (const TouchSlot& slot : gSlots)
        count += slot.nativeTouch != 0 && !IsFinished(slot.touch.phase);
    return count;
}

void AddAccelerationSample(float x, float y, float z, double timestamp)
{
    // The first sample of a new input frame drops the list of the older one.
    if (gLastAccelerationFrame != gInputFrame)
        ClearAccelerationEvents();
    // Subtracted in double and narrowed afterwards, so large timestamps do not cost precision. A
    // stored timestamp of 0 means there was no earlier sample.
    const double deltaTime = gLastAccelerationTimestamp > 0.0 ? timestamp - gLastAccelerationTimestamp : 0.0;
    gAccelerationEvents.push_back(AccelerationEvent{x, y, z, static_cast<float>(deltaTime)});
    gAcceleration = Vector3f(x, y, z);
    gLastAccelerationTimestamp = timestamp;
    gLastAccelerationFrame = gInputFrame;
}

Vector3f GetAcceleration()
{
    // Unlike the event list, the latest sample is readable at once, without waiting for the
    // advance.
    return gAcceleration;
}

int GetAccelerationEventCount()
{
    if (gLastAccelerationFrame + 1 != gInputFrame)
        return 0;
    return static_cast<int>(gAccelerationEvents.size());
}

bool GetAccelerationEvent(int index, AccelerationEvent& out)
{
    if (index < 0 || index >= GetAccelerationEventCount())
        return false;
    out = gAccelerationEvents[static_cast<size_t>(index)];
    return true;
}

int GetDeviceOrientation()
{
    return gDeviceOrientation;
}

void SetHostDeviceOrientation(int orientation)
{
    gDeviceOrientation = orientation;
}

float GetScreenScale()
{
    return gScreenScale;
}

void SetScreenScale(float scale)
{
    gScreenScale = scale;
}

void UpdateMouseFromTouches()
{
    InputManager* input = GetInputManager();
    const int live = GetLiveTouchCount();
    if (input)
    {
        for (int button = 0; button < kEmulatedMouseButtons; ++button)
        {
            // Going from three live touches to one keeps key 323 down and releases 324 and 325.
            // Keys beyond both the present and the previous count are left alone.
            if (button < live)
                input->SetKeyState(kFirstMouseKey + button, true);
            else if (button < gPreviousLiveTouchCount)
                input->SetKeyState(kFirstMouseKey + button, false);
        }
    }
    gPreviousLiveTouchCount = live;
    if (!input)
        return;

    // Counts active slots and not live ones, so the mouse still follows a finger in the frame that
    // shows its end. With none active the position stays, and the division below is never by zero.
    const int count = GetTouchCount();
    if (count > 0)
    {
        Vector2f sum(0.0f, 0.0f);
        Touch touch;
        for (int i = 0; i < count && GetTouch(i, touch); ++i)
            sum += touch.position;
        // Touches at (100, 200) and (300, 400) put the mouse at (200, 300).
        const Vector2f average(sum.x / static_cast<float>(count), sum.y / static_cast<float>(count));
        input->SetMousePosition(average);
        input->SetMouseDelta(Vector3f(average.x - gLastMousePosition.x, average.y - gLastMousePosition.y, 0.0f));
        gLastMousePosition = average;
    }
    // Comes last because the events are built from the keys, position and delta set above.
    QueueMouseEventsFromTouches(*input);
}
