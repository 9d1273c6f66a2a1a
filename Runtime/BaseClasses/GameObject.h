#pragma once
// Game objects and components. A game object is a named container of
// components with a layer, a tag and an active flag; its components talk to
// each other through engine messages, which GameObject::DispatchMessage hands
// to the components whose class handles them (one bit test per component).
//
// Each component entry keeps the component's class identifier beside the
// reference, so class queries and dispatch never resolve a component that
// does not match. For loaded game objects RepairAfterLoad makes sure every
// entry's identifier is its component's real class.
//
// Active game objects are members of one of two process-wide lists (tagged
// and untagged). Everything here runs on the main thread.

#include "Runtime/BaseClasses/AllocatorString.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/AllocatorVector.h"
#include "Runtime/Utilities/LinkedList.h"

#include <utility>

namespace Velto
{
class GameObject;

// Codes passed to Component::Deactivate.
enum DeactivateOperation : int32_t
{
    kNormalDeactivate = 0,
    // An object that survives a level load, while the load runs; scripts keep their coroutines.
    kDeactivateForLevelLoad = 1,
    // One component of an active game object is being destroyed on its own.
    kWillDestroySingleComponentDeactivate = 2,
    kWillDestroyGameObjectDeactivate = 3,
};

// Bits of the supported-message mask: which messages someone on the game
// object wants, so physics and rendering can ask without dispatching.
enum SupportedMessageBits : int32_t
{
    kHasCollisionStay = 1,
    kHasCollisionEnterExit = 2,
    kTransformChangedMessage = 8,
    kOnWillRenderObject = 16,
};

class Component : public EditorExtension
{
    VELTO_DECLARE_CLASS(Component, EditorExtension)
    VELTO_DECLARE_TRANSFER(Component)
public:
    Component(BaseAllocator* allocator, int32_t mode);
    // Posts "OnDestroyedComponent" for this component to the notification manager.
    ~Component() override;

    // The bits of the game object's supported-message mask this component contributes.
    virtual int32_t GetMessageMask();
    // The game object's mask changed.
    virtual void MessageMaskChanged(int32_t mask);
    // The game object is about to be destroyed (it was deactivated before).
    virtual void WillDestroyGameObject();
    // The game object is being deactivated (DeactivateOperation).
    virtual void Deactivate(int32_t operation);

    // The game object's name, or the registered class name without one.
    const char* GetName() const override;
    // Renames the game object; nothing without one.
    void SetName(const char* name) override;

    // The game object, or null while the component belongs to none.
    GameObject* GetGameObject() const;
    int32_t GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    // The game object exists and is active.
    bool IsActive() const;

    // Sends the message to every component of the game object; nothing without one.
    void DispatchMessage(const MessageIdentifier& message, MessageData& data);

    // The serialized reference to the game object, for the transfer functions.
    CachedPPtr<GameObject>& GetGameObjectReference() { return m_GameObject; }
    const CachedPPtr<GameObject>& GetGameObjectReference() const { return m_GameObject; }

private:
    friend class GameObject;

    CachedPPtr<GameObject> m_GameObject;
};

class GameObject : public EditorExtension
{
    VELTO_DECLARE_CLASS(GameObject, EditorExtension)
    VELTO_DECLARE_TRANSFER(GameObject)
public:
    // (class identifier, component): serialized as "first" and "second".
    typedef std::pair<int32_t, CachedPPtr<Component>> ComponentPair;
    typedef AllocatorVector<ComponentPair> Container;
    typedef List<GameObject> ActiveList;

    struct ActiveLists
    {
        ActiveList tagged;
        ActiveList untagged;
    };

    GameObject(BaseAllocator* allocator, int32_t mode);
    // Leaves its active list and releases the name and the component list; the
    // components themselves are not destroyed.
    ~GameObject() override;

    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    // Layer 0, tag 0.
    void ResetToDefaults() override;
    // Recomputes the message mask and the active-list membership.
    void AfterLoad(int32_t mode) override;
    // Drops entries whose component is missing, belongs elsewhere or is not of
    // the entry's class, adds a missing Transform, and recomputes the mask.
    void RepairAfterLoad() override;
    // Stores the flags and gives them to every component.
    void SetObjectFlags(int32_t flags) override;

    // ---- Components

    int32_t GetComponentCount() const { return static_cast<int32_t>(m_Component.size()); }
    // Resolved component of the entry; null for an index out of range.
    Component* GetComponentAtIndex(int32_t index) const;
    // The entry's class identifier; -1 for an index out of range.
    int32_t GetComponentClassIDAtIndex(int32_t index) const;
    // The first index holding the component, -1 when none.
    int32_t GetComponentIndex(const Component* component) const;
    // The first component whose class derives from classID, or null.
    Component* FindComponentOfClass(int32_t classID) const;
    template <class T>
    T* QueryComponent() const
    {
        return static_cast<T*>(FindComponentOfClass(T::kClassID));
    }
    // The number of components whose class derives from classID.
    int32_t CountComponentsOfClass(int32_t classID) const;

    // Attaches the component: appended with its class, given the game object's
    // flags, woken (AfterLoad 8 when active, else 0), announced with
    // "OnDidAddComponent", mask recomputed. Callers outside the object model
    // use the game-object utility, which adds requirement checks.
    void AddComponentInternal(Component* component);
    // Detaches the entry's component (neither deactivated nor destroyed).
    void RemoveComponentAtIndex(int32_t index);

    // ---- Activation

    void Activate();
    void Deactivate(int32_t operation);
    // Marks the game object as being destroyed, deactivates it (operation 3)
    // and tells every component. The caller then destroys them.
    void WillDestroy();
    bool IsActive() const { return m_IsActive; }
    bool IsDestroying() const { return m_IsDestroying; }

    // ---- Layer and tag

    // Refuses layers outside 0..31 with a message.
    void SetLayer(int32_t layer);
    int32_t GetLayer() const { return m_Layer; }
    // Layer as a bit mask; 0 for a layer outside 0..31 (only a read can store one).
    uint32_t GetLayerMask() const
    {
        const uint32_t layer = static_cast<uint32_t>(m_Layer);
        return layer < 32u ? 1u << layer : 0u;
    }
    void SetTag(uint16_t tag);
    uint16_t GetTag() const { return m_Tag; }

    bool IsStatic() const { return false; }
    void SetStatic(bool /*isStatic*/) {}

    // ---- Messages

    // Sets the stored mask to the OR of the components' contributions and returns it.
    int32_t ComputeMessageMask();
    // Recomputes the mask (left at -1 while inactive or being destroyed) and
    // tells the components when it changed.
    void ApplyMessageMask();
    // The stored mask; -1 when stale (users then call ComputeMessageMask).
    int32_t GetSupportedMessageMask() const { return m_SupportedMessages; }
    // Some component handles the message (a script only when it defines the method).
    bool HasMessageReceiver(const MessageIdentifier& message) const;

    // Sends the message to every component whose class handles it, in list
    // order; the count is read again before each entry, so components added by
    // a handler are visited too.
    void DispatchMessage(const MessageIdentifier& message, MessageData& data);
    void DispatchMessage(const MessageIdentifier& message);
    // Sends the message to one object when its class handles it.
    static void DispatchMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data);

    // ---- Active lists

    // The two process-wide lists of active game objects.
    static ActiveLists& ActiveObjectLists();
    // Leaves the current list; when active joins the tagged or untagged list at the end.
    void UpdateActiveListMembership();

    // ---- Serialized fields, for the transfer functions and loaders

    Container& GetComponentContainerInternal() { return m_Component; }
    const Container& GetComponentContainerInternal() const { return m_Component; }
    AllocatorString& GetNameString() { return m_Name; }
    const AllocatorString& GetNameString() const { return m_Name; }
    // Stored as read: no message, no list change.
    void SetLayerInternal(int32_t layer) { m_Layer = layer; }
    void SetTagInternal(uint16_t tag) { m_Tag = tag; }
    void SetIsActiveInternal(bool isActive) { m_IsActive = isActive; }

private:
    bool EntryBelongsHere(const ComponentPair& entry, Component* component) const;
    // Repair's fast path: true, with the references resolved, when every
    // entry's component is live, belongs here and is of the entry's class.
    bool ResolveLiveEntries();
    // Repair's general path: drops entries naming components that cannot be
    // loaded, do not belong here or are of another class.
    void RepairEntries();

    Container m_Component;
    int32_t m_Layer = 0;
    uint16_t m_Tag = 0;
    bool m_IsActive = false;
    bool m_IsDestroying = false;
    int32_t m_SupportedMessages = 0;
    AllocatorString m_Name;
    ListNode<GameObject> m_ActiveGONode;
};

inline GameObject* Component::GetGameObject() const
{
    return m_GameObject.Get();
}

inline bool Component::IsActive() const
{
    const GameObject* gameObject = m_GameObject.Get();
    return gameObject && gameObject->IsActive();
}

} // namespace Velto
