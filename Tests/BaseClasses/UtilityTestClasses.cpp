/*
 * Ties both test classes into the engine's class system: a class callback hooks Probe up to two
 * messages, and its transfer lists the fields that serialization and cloning carry, each with its
 * meta flag.
 */
#include "Tests/BaseClasses/UtilityTestClasses.h"

#include "Runtime/Serialize/TransferFunctions.h"

namespace utility_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Probe, nullptr, &Probe::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Probe)
VELTO_IMPLEMENT_CLASS(ProbeBehaviour)

void Probe::PostInitializeClass()
{
    RegisterMessageHandler<Probe, &Probe::TransformChanged>(kOnTransformChanged);
    RegisterMessageHandler<Probe, &Probe::ApplicationQuit>(kOnApplicationQuit);
}

template <class TransferFunction>
void Probe::Transfer(TransferFunction& transfer)
{
    // The three actions are not listed, so this transfer does not carry them.
    TRANSFER(m_Value);
    TRANSFER(m_Plain);
    TRANSFER_WITH_FLAGS(m_Cleared, 0x4);
    TRANSFER_WITH_FLAGS(m_Untouched, 0x2);
    TRANSFER_WITH_FLAGS(m_InsideOnly, 0x80);
}
} // namespace utility_tests
