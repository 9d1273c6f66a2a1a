#pragma once
// What a network view sends of the component it observes: a rigid body, a
// transform, an animation or a script. Each writes or reads through the
// packer, by the packer's mode, and answers the packer's changed flag.
//
// Reading applies what arrived. A transform or body value that is not finite
// is refused before anything is applied: the component stays as it was and
// the packer is marked refused (and not ok), so the caller drops the update.

#include "Runtime/Network/Kit/NetworkIdentifiers.h"

class Animation;
class MonoBehaviour;
class Rigidbody;
class StatePacker;
class Transform;

// Position (0.00001), rotation (0.0001), velocity and angular velocity
// (0.00001); read back, all four are applied in that order after the last is read.
bool SerializeRigidbodyState(Rigidbody& body, StatePacker& packer);
// Local position (0.00001), rotation (0.0001) and scale (0.00001), applied as one change.
bool SerializeTransformState(Transform& transform, StatePacker& packer);
// The states are built first; then per state: enabled, weight (0.01), time (0.01).
bool SerializeAnimationState(Animation& animation, StatePacker& packer);
// The script's "OnSerializeNetworkView", on an active object with an
// instance, gets a managed BitStream driving this packer for the call and,
// when it takes two parameters, the message info: the packet's `info` when
// reading; when writing, time stamp -1 and sender -1 with `info`'s view ID.
// Only where the managed runtime is built.
bool SerializeScriptState(MonoBehaviour& behaviour, StatePacker& packer, const NetworkMessageInfo& info);
