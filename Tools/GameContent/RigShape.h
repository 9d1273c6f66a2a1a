#pragma once
// The rig's shape: the bike's wheels and frame, and where the rider's parts
// start and end, in the rig root's space (the bike moves along +Z, seen from
// +X; the rider's right is +X). GameRig makes the rig from these; the course
// reasons with the wheels' size, and the tests hold the shape to its
// symmetry without an engine.
#include "Runtime/Math/Vector3.h"

constexpr float kRigWheelRadius = 0.35f;
constexpr float kRigWheelBase = 0.7f; // each wheel's distance from the frame's centre along Z
constexpr float kRigFrameHeight = 0.75f; // the frame's centre above the ground

// The torso stands on its lean hinge at its foot, kRiderTorsoLength / 2
// below its centre; the hinge turns about X.
constexpr Vector3f kRiderTorso(0.0f, 1.3f, -0.2f);
constexpr float kRiderTorsoRadius = 0.15f, kRiderTorsoLength = 0.6f;
constexpr float kRiderArmMass = 1.0f;
constexpr float kRiderLegMass = 1.5f;

// The torso turns on its lean hinge about the seat point (its foot); the
// limbs must leave it that one freedom. A leg runs from a hip on the hinge's
// axis to its peg, so it stays put on the bike and its hip joint turns by
// exactly the torso's lean. An arm hangs from the shoulder to an elbow beside
// the seat and reaches forward to its grip: the elbow opens and closes as the
// torso leans while the shoulder barely turns.
struct RiderLimb
{
    const char* name;
    Vector3f from, to;
    float radius, mass;
};
struct RiderLimbChain
{
    RiderLimb upper, lower; // a lower part without a name: the upper part reaches the grip
    bool hip; // joined to the torso at the hip (twists with the lean) or at the shoulder (bends)
};
constexpr Vector3f kRiderLeftHip(-0.25f, 1.0f, -0.2f), kRiderRightHip(0.25f, 1.0f, -0.2f);
constexpr Vector3f kRiderLeftShoulder(-0.22f, 1.52f, -0.15f), kRiderRightShoulder(0.22f, 1.52f, -0.15f);
constexpr Vector3f kRiderLeftElbow(-0.22f, 1.02f, -0.14f), kRiderRightElbow(0.22f, 1.02f, -0.14f);
constexpr Vector3f kRiderLeftGrip(-0.22f, 1.1f, 0.45f), kRiderRightGrip(0.22f, 1.1f, 0.45f);
constexpr Vector3f kRiderLeftPeg(-0.25f, 0.5f, 0.0f), kRiderRightPeg(0.25f, 0.5f, 0.0f);
constexpr float kRiderArmRadius = 0.06f, kRiderLegRadius = 0.07f;
constexpr RiderLimbChain kRiderLimbs[] = {
    {{"Left Upper Arm", kRiderLeftShoulder, kRiderLeftElbow, kRiderArmRadius, kRiderArmMass * 0.5f},
     {"Left Forearm", kRiderLeftElbow, kRiderLeftGrip, kRiderArmRadius, kRiderArmMass * 0.5f},
     false},
    {{"Right Upper Arm", kRiderRightShoulder, kRiderRightElbow, kRiderArmRadius, kRiderArmMass * 0.5f},
     {"Right Forearm", kRiderRightElbow, kRiderRightGrip, kRiderArmRadius, kRiderArmMass * 0.5f},
     false},
    {{"Left Leg", kRiderLeftHip, kRiderLeftPeg, kRiderLegRadius, kRiderLegMass}, {}, true},
    {{"Right Leg", kRiderRightHip, kRiderRightPeg, kRiderLegRadius, kRiderLegMass}, {}, true},
};
