#pragma once
// Touch and motion input: the host's touch events become a fixed table of 16
// touch slots that scripts read one input frame at a time, the accelerometer's
// latest sample is kept, the device orientation is answered, and a mouse is
// emulated from the touches (mouse-button keys 323..325 in the input manager,
// the mouse position and delta, and mouse events for the GUI).
//
// The app shell delivers touch events and accelerometer samples as they
// arrive and calls AdvanceInputFrame once per frame tick, before the engine
// frame, while the player runs. Everything here is main thread only.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>
#include <cstdint>

enum TouchPhase : int32_t
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4,
};

// What scripts receive; this is also the managed value layout.
struct Touch
{
    // The slot, 0..15; fixed per slot.
    int32_t fingerId;
    // Pixels, origin at the bottom left of the screen.
    Vector2f position;
    // Movement since the previous input frame, in pixels.
    Vector2f deltaPosition;
    // Seconds covered by this touch's events since the previous input frame.
    float deltaTime;
    int32_t tapCount;
    // TouchPhase.
    int32_t phase;
};
static_assert(sizeof(Touch) == 32);

// One touch as the host reports it in an event.
struct NativeTouch
{
    // Non-zero and stable for the touch's life; slots follow touches by it.
    uint64_t identity;
    // Location and previous location in the view, in points, origin top left.
    float x, y;
    float previousX, previousY;
    int32_t tapCount;
    // TouchPhase.
    int32_t phase;
    // Seconds.
    double timestamp;
};

// One accelerometer sample of the current input frame.
struct AccelerationEvent
{
    float x, y, z;
    // Seconds since the previous sample (0 for the first).
    float deltaTime;
};

// Input frame 1, every slot free, no acceleration events.
void InitializeInput();
// Slots reset, acceleration events cleared.
void CleanupInput();

// One touch event: the touches that changed, and every touch the event knows
// of (a touch that is no longer among them has gone stale and is canceled).
void ProcessTouchEvents(const NativeTouch* changed, size_t changedCount, const NativeTouch* all, size_t allCount);
// Ends the input frame: pending ends take effect, untouched fingers become
// stationary, the frame number grows and the mouse follows the touches.
void AdvanceInputFrame();

// The slots active in the current input frame.
int GetTouchCount();
// The index-th active slot in slot order; false when there are fewer.
bool GetTouch(int index, Touch& out);
// The slots holding a touch that has neither ended nor been canceled.
int GetLiveTouchCount();

// x, y, z in g as the accelerometer reports them; timestamp in seconds.
void AddAccelerationSample(float x, float y, float z, double timestamp);
// The latest sample; (0, 0, 0) before any.
Vector3f GetAcceleration();
// The samples delivered in the input frame that just ended (what the engine
// frame running now sees); none when that frame had no sample.
int GetAccelerationEventCount();
bool GetAccelerationEvent(int index, AccelerationEvent& out);

// The device orientation (0 unknown, 1 portrait, 2 portrait upside down,
// 3 landscape left, 4 landscape right, 5 face up, 6 face down). The host has
// no orientation sensor: it answers what the shell set, portrait at start.
int GetDeviceOrientation();
void SetHostDeviceOrientation(int orientation);

// Pixels per point of the view; 1 until the shell sets the screen's scale.
float GetScreenScale();
void SetScreenScale(float scale);

// Mouse emulation from the touches; run at the end of AdvanceInputFrame.
void UpdateMouseFromTouches();
