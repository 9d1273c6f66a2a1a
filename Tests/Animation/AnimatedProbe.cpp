/*
 * Hooks the probe into the object model: declaring the class lets PostInitializeClass route
 * kOnTransformChanged to TransformChanged.
 */
#include "Tests/Animation/AnimatedProbe.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace animation_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(AnimatedProbe, nullptr, &AnimatedProbe::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(AnimatedProbe)

void AnimatedProbe::PostInitializeClass()
{
    RegisterMessageHandler<AnimatedProbe, &AnimatedProbe::TransformChanged>(kOnTransformChanged);
}

template <class TransferFunction>
void AnimatedProbe::Transfer(TransferFunction& transfer)
{
    // These names are the attributes curves bind to; the test counters stay out of the transfer.
    TRANSFER(m_A);
    TRANSFER(m_B);
    TRANSFER(m_C);
}

void DeclareAnimationTestClasses()
{
    AnimatedProbe::DeclareClass();
}
} // namespace animation_tests
