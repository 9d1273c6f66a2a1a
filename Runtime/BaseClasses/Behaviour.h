#pragma once
// Behaviour: a component that can be switched on and off. While it is enabled
// and its game object is active it is "added to its managers": each concrete
// kind decides what that means in AddToManager and RemoveFromManager (a script
// joins the update lists, a camera the render manager, and so on).
//
// The enable state machine: the behaviour is in its managers exactly when
// m_Enabled and the game object's active state are both true, re-checked at
// SetEnabled, at every AfterLoad (loading, cloning, activation) and at
// Deactivate. The added flag changes before AddToManager / RemoveFromManager
// runs, so code they call that re-enters the state machine sees the new state.
// Main thread only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

class Behaviour : public Velto::Component
{
    VELTO_DECLARE_ABSTRACT_CLASS(Behaviour, Velto::Component)
    VELTO_DECLARE_TRANSFER(Behaviour)
public:
    // Enabled, not added.
    Behaviour(BaseAllocator* allocator, int32_t mode);

    // The component part, then joins or leaves the managers as enabled-and-active says.
    void AfterLoad(int32_t mode) override;
    // The game object is being deactivated or destroyed: leaves the managers.
    void Deactivate(int32_t operation) override;

    // The slots the behaviour managers call; by default they do nothing.
    virtual void Update();
    virtual void FixedUpdate();
    virtual void LateUpdate();

    // Nothing when the value is the current one; otherwise stores it and joins
    // or leaves the managers with the game object's active state.
    virtual void SetEnabled(bool enabled);
    // Called when the behaviour becomes enabled on an active game object...
    virtual void AddToManager() = 0;
    // ...and when that ends (disabled, deactivated, destroyed).
    virtual void RemoveFromManager() = 0;

    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsAddedToManager() const { return m_IsAdded; }

    // should = active && enabled; when it differs from the added flag, sets the
    // flag first and then runs AddToManager or RemoveFromManager.
    void UpdateEnabledState(bool active);

    // For loaders and tools: stores the switch without touching the managers.
    void SetEnabledInternal(bool enabled) { m_Enabled = enabled ? 1 : 0; }

private:
    uint8_t m_Enabled;
    bool m_IsAdded;
};
