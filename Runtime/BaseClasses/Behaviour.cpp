#include "Runtime/BaseClasses/Behaviour.h"

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// The C++ base of placeholders for behaviour classes that are not built yet
// (cameras, lights, ... until their subsystems land): they can be enabled and
// disabled like any behaviour, but joining their managers means nothing yet.
class UnbuiltBehaviour : public Behaviour
{
public:
    UnbuiltBehaviour(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

void InitializeBehaviourClass()
{
    SetPlaceholderProducer(CLASS_Behaviour, &ProducePlaceholderOn<UnbuiltBehaviour>);
}
} // namespace

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Behaviour, &InitializeBehaviourClass, &CreateBehaviourManagers,
                                     &DestroyBehaviourManagers)
VELTO_IMPLEMENT_TRANSFER(Behaviour)

// Meta flags of the stored switch.
constexpr TransferMetaFlags kEnabledFlags = 0x101;

template <class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Enabled, "m_Enabled", kEnabledFlags);
    transfer.Align();
}

Behaviour::Behaviour(BaseAllocator* allocator, int32_t mode)
    : Velto::Component(allocator, mode), m_Enabled(1), m_IsAdded(false)
{
}

void Behaviour::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    UpdateEnabledState(IsActive());
}

void Behaviour::Deactivate(int32_t operation)
{
    Velto::Component::Deactivate(operation);
    UpdateEnabledState(false);
}

void Behaviour::Update()
{
}
void Behaviour::FixedUpdate()
{
}
void Behaviour::LateUpdate()
{
}

void Behaviour::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateEnabledState(IsActive());
}

void Behaviour::UpdateEnabledState(bool active)
{
    const bool should = active && GetEnabled();
    if (should == m_IsAdded)
        return;
    m_IsAdded = should;
    if (should)
        AddToManager();
    else
        RemoveFromManager();
}
