/*
 * Passes four stored vectors to the Rigidbody of the same game object at each FixedUpdate.
 * AddToManager and RemoveFromManager link and unlink one list node for the fixed-step manager, and
 * the vectors are read anew on each call, so a changed value counts from the next one.
 */
#include "Runtime/Dynamics/ConstantForce.h"

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/TransferFunctions.h"

VELTO_IMPLEMENT_CLASS(ConstantForce)
VELTO_IMPLEMENT_TRANSFER(ConstantForce)

template <class TransferFunction>
void ConstantForce::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Force);
    TRANSFER(m_RelativeForce);
    TRANSFER(m_Torque);
    TRANSFER(m_RelativeTorque);
}

ConstantForce::ConstantForce(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

ConstantForce::~ConstantForce()
{
    // The node is a member of this object, so it must leave the list before the object's memory
    // goes.
    m_FixedUpdateNode.RemoveFromList();
}

void ConstantForce::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_Force = Vector3f(0, 0, 0);
    m_RelativeForce = Vector3f(0, 0, 0);
    m_Torque = Vector3f(0, 0, 0);
    m_RelativeTorque = Vector3f(0, 0, 0);
}

void ConstantForce::FixedUpdate()
{
    Velto::GameObject* gameObject = GetGameObject();
    // Looked up on each call, so no body pointer can go stale between steps.
    Rigidbody* body = gameObject ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    if (!body)
        return;
    // Mode 0 is the plain force; the body itself ignores forces while kinematic.
    body->AddForce(m_Force, 0);
    body->AddRelativeForce(m_RelativeForce, 0);
    body->AddTorque(m_Torque, 0);
    body->AddRelativeTorque(m_RelativeTorque, 0);
}

void ConstantForce::AddToManager()
{
    FixedBehaviourManager::Get().AddBehaviour(m_FixedUpdateNode, kExecutionOrder);
}

void ConstantForce::RemoveFromManager()
{
    BaseBehaviourManager::RemoveBehaviour(m_FixedUpdateNode);
}
