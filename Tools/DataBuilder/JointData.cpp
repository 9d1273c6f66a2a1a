/*
 * Creates physics joints and hangs them on an existing game object. One template does the shared
 * part: registration, creation, defaults, linking and the common joint fields; the hinge and
 * character functions then add the settings of their own type. Nothing is written to a level here,
 * and the new joint is reachable through the returned pointer and the game object's component
 * list.
 */
#include "Tools/DataBuilder/JointData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"

namespace
{
template <class T>
T* AttachNew(Velto::GameObject& gameObject, const JointDescription& description)
{
    // Has to run before the creation by class ID. The public functions all pass through here, so
    // their callers need not register the physics classes first.
    InitializeDataBuilderEngine(&RegisterPhysicsClasses);
    T* joint = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    // Returns before linking, so a failed creation leaves the game object unchanged.
    if (!joint)
        return nullptr;
    // Comes before the setters, since a later reset would overwrite the description's values.
    joint->ResetToDefaults();
    joint->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(T::kClassID, CachedPPtr<Velto::Component>(joint)));
    // No kit joint exists here: the setters only store their fields.
    joint->GetConnectedBodyInternal() = description.connectedBody;
    joint->SetAnchor(description.anchor);
    joint->SetAxis(description.axis);
    joint->SetBreakForce(description.breakForce);
    joint->SetBreakTorque(description.breakTorque);
    return joint;
}
} // namespace

Velto::HingeJoint* AddHingeJoint(Velto::GameObject& gameObject, const JointDescription& joint,
                                 const HingeJointDescription& hinge)
{
    Velto::HingeJoint* component = AttachNew<Velto::HingeJoint>(gameObject, joint);
    if (!component)
        return nullptr;
    // These follow AttachNew because the reset inside it would undo them.
    component->SetUseSpring(hinge.useSpring);
    component->SetSpring(hinge.spring);
    component->SetUseMotor(hinge.useMotor);
    component->SetMotor(hinge.motor);
    component->SetUseLimits(hinge.useLimits);
    component->SetLimits(hinge.limits);
    return component;
}

Velto::CharacterJoint* AddCharacterJoint(Velto::GameObject& gameObject, const JointDescription& joint,
                                         const CharacterJointDescription& character)
{
    Velto::CharacterJoint* component = AttachNew<Velto::CharacterJoint>(gameObject, joint);
    if (!component)
        return nullptr;
    component->SetSwingAxis(character.swingAxis);
    component->SetLowTwistLimit(character.lowTwistLimit);
    component->SetHighTwistLimit(character.highTwistLimit);
    component->SetSwing1Limit(character.swing1Limit);
    component->SetSwing2Limit(character.swing2Limit);
    return component;
}

Velto::ConfigurableJoint* AddConfigurableJoint(Velto::GameObject& gameObject, const JointDescription& joint)
{
    // Only the shared fields are set; what is specific to this joint type keeps its defaults.
    return AttachNew<Velto::ConfigurableJoint>(gameObject, joint);
}
