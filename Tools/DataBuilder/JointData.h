#pragma once
// The data builder's joints: hinge, character and configurable joints on game
// objects made for writing (beside their Rigidbody, PhysicsData.h). Like the
// other physics components they are linked to the game object without being
// woken; the player builds their kit joints when it loads them.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Math/Vector3.h"

#include <limits>

class Rigidbody;
namespace Velto
{
class GameObject;
}

// What every joint holds.
struct JointDescription
{
    PPtr<Rigidbody> connectedBody; // none: the world
    Vector3f anchor = Vector3f(0, 0, 0);
    Vector3f axis = Vector3f(1, 0, 0);
    float breakForce = std::numeric_limits<float>::infinity();
    float breakTorque = std::numeric_limits<float>::infinity();
};

struct HingeJointDescription
{
    bool useSpring = false;
    JointSpring spring;
    bool useMotor = false;
    JointMotor motor;
    bool useLimits = false;
    JointLimits limits;
};

struct CharacterJointDescription
{
    Vector3f swingAxis = Vector3f(0, 1, 0);
    SoftJointLimit lowTwistLimit{-20, 0, 0, 0};
    SoftJointLimit highTwistLimit{70, 0, 0, 0};
    SoftJointLimit swing1Limit{40, 0, 0, 0};
    SoftJointLimit swing2Limit{0, 0, 0, 0};
};

Velto::HingeJoint* AddHingeJoint(Velto::GameObject& gameObject, const JointDescription& joint,
                                 const HingeJointDescription& hinge);
Velto::CharacterJoint* AddCharacterJoint(Velto::GameObject& gameObject, const JointDescription& joint,
                                         const CharacterJointDescription& character);
// At the reset values (everything free, no drive); the caller sets the kind's fields.
Velto::ConfigurableJoint* AddConfigurableJoint(Velto::GameObject& gameObject, const JointDescription& joint);
