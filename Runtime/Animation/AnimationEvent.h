#pragma once
// Delivery of a clip's timed events to the scripts of the animated game
// object: the named method is called on every script component that has it,
// with the argument its one parameter asks for. Main thread only.

#include <cstdint>

class Animation;
class AnimationState;
struct AnimationEvent;

namespace AnimationEventDelivery
{
// Where the parameter-mismatch line says it comes from.
constexpr const char* kSourceFile = "Runtime/Animation/AnimationEvent";
constexpr int32_t kParameterMismatchLine = 117;
} // namespace AnimationEventDelivery

// Calls the event's method on the receiver's scripts, in component order;
// nothing when the game object is inactive or there is no receiver. The calls
// run with immediate destruction forbidden: the animation update is still
// walking the state, its component and its clip.
void FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* receiver);
