#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/ComponentCreator.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>

namespace
{
// Object flags of a component that a loaded game object names but that belongs elsewhere.
constexpr int32_t kStrayComponentObjectFlags = 13;

InstalledInterface<ComponentCreator> gComponentCreator(&GetDefaultComponentCreator);

// Notifications are numbered apart by the notification manager: their numbers
// name other messages in the message tables.
bool IsNotification(const MessageIdentifier& message)
{
    return (message.options & MessageIdentifier::kUseNotificationManager) != 0;
}

// The one message handler, without a call per dispatch.
const MessageHandler& Messages()
{
    static const MessageHandler& handler = GetMessageHandler();
    return handler;
}
} // namespace

void SetComponentCreator(ComponentCreator* creator)
{
    gComponentCreator.Install(creator);
}

ComponentCreator& GetComponentCreator()
{
    return gComponentCreator.Get();
}

namespace Velto
{
VELTO_IMPLEMENT_CLASS(Component)
VELTO_IMPLEMENT_CLASS(GameObject)
VELTO_IMPLEMENT_TRANSFER(Component)
VELTO_IMPLEMENT_TRANSFER(GameObject)

// Meta flags of the references between a game object and its components.
constexpr TransferMetaFlags kGameObjectComponentLinkFlags = 0x10061;

template <class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_GameObject, kGameObjectComponentLinkFlags);
}

// Reading stores the fields as they are: list membership, the message mask and
// the components' own links are settled when the object is woken and repaired.
template <class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    TRANSFER_WITH_FLAGS(m_Component, kGameObjectComponentLinkFlags);
    transfer.TransferWithTypeName(m_Layer, "m_Layer", "UInt32");
    if constexpr (TransferFunction::kIsReading)
    {
        // Layers become mask bits (1 << layer) everywhere: a stored layer outside
        // 0..31 is refused as SetLayer refuses it, leaving the default layer.
        if (static_cast<uint32_t>(m_Layer) >= 32u)
        {
            LogMessage("A game object can only be in one layer. The layer needs to be in the range [0...31]", 0,
                       __FILE__, __LINE__, kLogEngineError, GetInstanceID(), 0);
            m_Layer = 0;
        }
    }
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(m_Tag);
    transfer.TransferWithTypeName(m_IsActive, "m_IsActive", "UInt8", kHideInEditorFlag);
}

// ---- Component

Component::Component(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode)
{
}

Component::~Component()
{
    // Observers belong to the main thread; a component destroyed elsewhere was
    // never integrated, so nobody observes it.
    if (CurrentThreadIsMainThread())
    {
        if (NotificationManager* notifications = GetNotificationManager())
            notifications->NotifyObject(kOnDestroyedComponent, this);
    }
}

int32_t Component::GetMessageMask()
{
    return 0;
}

void Component::MessageMaskChanged(int32_t /*mask*/)
{
}
void Component::WillDestroyGameObject()
{
}
void Component::Deactivate(int32_t /*operation*/)
{
}

const char* Component::GetName() const
{
    if (const GameObject* gameObject = m_GameObject.Get())
        return gameObject->GetName();
    return Object::ClassNameOf(this).c_str();
}

void Component::SetName(const char* name)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SetName(name);
}

void Component::DispatchMessage(const MessageIdentifier& message, MessageData& data)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->DispatchMessage(message, data);
}

// ---- GameObject

GameObject::GameObject(BaseAllocator* allocator, int32_t mode)
    : EditorExtension(allocator, mode), m_Component(VeltoAllocatorAdapter<ComponentPair>(allocator)),
      m_Name(VeltoAllocatorAdapter<char>(allocator)), m_ActiveGONode(this)
{
}

GameObject::~GameObject()
{
    m_ActiveGONode.RemoveFromList();
}

void GameObject::SetName(const char* name)
{
    m_Name.assign(name ? name : "");
}

void GameObject::ResetToDefaults()
{
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::AfterLoad(int32_t /*mode*/)
{
    ApplyMessageMask();
    UpdateActiveListMembership();
}

void GameObject::SetObjectFlags(int32_t flags)
{
    EditorExtension::SetObjectFlags(flags);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].second.Get())
            component->SetObjectFlags(flags);
    }
}

// ---- Components

Component* GameObject::GetComponentAtIndex(int32_t index) const
{
    if (static_cast<uint32_t>(index) >= m_Component.size())
        return nullptr;
    return m_Component[static_cast<size_t>(index)].second.Get();
}

int32_t GameObject::GetComponentClassIDAtIndex(int32_t index) const
{
    if (static_cast<uint32_t>(index) >= m_Component.size())
        return CLASS_Undefined;
    return m_Component[static_cast<size_t>(index)].first;
}

int32_t GameObject::GetComponentIndex(const Component* component) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (m_Component[i].second.Get() == component)
            return static_cast<int32_t>(i);
    }
    return -1;
}

Component* GameObject::FindComponentOfClass(int32_t classID) const
{
    for (const ComponentPair& entry : m_Component)
    {
        if (Object::IsDerivedFromClassID(entry.first, classID))
            return entry.second.Get();
    }
    return nullptr;
}

int32_t GameObject::CountComponentsOfClass(int32_t classID) const
{
    int32_t count = 0;
    for (const ComponentPair& entry : m_Component)
        count += Object::IsDerivedFromClassID(entry.first, classID) ? 1 : 0;
    return count;
}

void GameObject::AddComponentInternal(Component* component)
{
    if (!component)
        return;
    m_Component.emplace_back(component->GetClassID(), CachedPPtr<Component>(component));
    component->SetObjectFlags(GetObjectFlags());
    component->m_GameObject = this;
    component->AfterLoad(m_IsActive ? kAfterLoadActivated : kAfterLoadAttachedInactive);

    MessageData data = MessageData::FromObject(component, CLASS_Component);
    DispatchMessage(kOnDidAddComponent, data);
    ApplyMessageMask();
}

void GameObject::RemoveComponentAtIndex(int32_t index)
{
    if (static_cast<uint32_t>(index) >= m_Component.size())
        return;
    const Container::iterator entry = m_Component.begin() + index;
    Component* component = entry->second.Get();
    m_Component.erase(entry);
    if (component)
        component->m_GameObject = nullptr;
    ApplyMessageMask();
}

// ---- Activation

void GameObject::Activate()
{
    if (m_IsActive)
        return;
    ErrorReturnIf(IsPrefab(), FormatString("Prefab GameObject's can not be made active! (%s)", GetName()));
    m_IsActive = true;
    // Waking a component may add components; they are woken in turn.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        Component* component = m_Component[i].second.Get();
        if (!component)
            continue;
        component->m_GameObject = this;
        component->AfterLoad(kAfterLoadActivated);
    }
    UpdateActiveListMembership();
}

void GameObject::Deactivate(int32_t operation)
{
    if (!m_IsActive)
        return;
    m_IsActive = false;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].second.Get())
            component->Deactivate(operation);
    }
    m_ActiveGONode.RemoveFromList();
}

void GameObject::WillDestroy()
{
    m_IsDestroying = true;
    Deactivate(kWillDestroyGameObjectDeactivate);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].second.Get())
            component->WillDestroyGameObject();
    }
}

// ---- Layer and tag

void GameObject::SetLayer(int32_t layer)
{
    ErrorReturnIf(static_cast<uint32_t>(layer) >= 32u,
                  "A game object can only be in one layer. The layer needs to be in the range [0...31]");
    m_Layer = layer;
    DispatchMessage(kOnLayersChanged);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    UpdateActiveListMembership();
    DispatchMessage(kOnLayersChanged);
}

// ---- Messages

int32_t GameObject::ComputeMessageMask()
{
    m_SupportedMessages = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].second.Get())
            m_SupportedMessages |= component->GetMessageMask();
    }
    return m_SupportedMessages;
}

void GameObject::ApplyMessageMask()
{
    const int32_t oldMask = m_SupportedMessages;
    m_SupportedMessages = -1;
    if (m_IsDestroying || !m_IsActive)
        return;
    const int32_t newMask = ComputeMessageMask();
    if (newMask == oldMask)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].second.Get())
            component->MessageMaskChanged(newMask);
    }
}

bool GameObject::HasMessageReceiver(const MessageIdentifier& message) const
{
    if (IsNotification(message))
        return false;
    const MessageHandler& handler = Messages();
    for (const ComponentPair& entry : m_Component)
    {
        if (!handler.HasClassSupport(entry.first, message.messageID))
            continue;
        Component* component = entry.second.Get();
        if (component && handler.CanHandleMessage(component, entry.first, message.messageID))
            return true;
    }
    return false;
}

void GameObject::DispatchMessage(const MessageIdentifier& message, MessageData& data)
{
    if (IsNotification(message))
        return;
    const int32_t messageID = message.messageID;
    // The tables are read-only once built, so the row stays valid while handlers run.
    const MessageHandler::MessageRow row = Messages().GetMessageRow(messageID);
    // Indexed, with the size read each time: handlers may add components.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const MessageCallback callback = row.SupportedCallback(m_Component[i].first);
        if (!callback)
            continue;
        if (Component* component = m_Component[i].second.Get())
            callback(component, messageID, data);
    }
}

void GameObject::DispatchMessage(const MessageIdentifier& message)
{
    MessageData none;
    DispatchMessage(message, none);
}

void GameObject::DispatchMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data)
{
    if (!object || IsNotification(message))
        return;
    const MessageHandler& handler = Messages();
    const int32_t classID = object->GetClassID();
    if (handler.HasClassSupport(classID, message.messageID))
        handler.HandleMessage(object, classID, message.messageID, data);
}

// ---- Active lists

GameObject::ActiveLists& GameObject::ActiveObjectLists()
{
    // Never torn down: game objects destroyed at exit still unlink from them.
    static ActiveLists* lists = new ActiveLists;
    return *lists;
}

void GameObject::UpdateActiveListMembership()
{
    m_ActiveGONode.RemoveFromList();
    if (!m_IsActive)
        return;
    ActiveLists& lists = ActiveObjectLists();
    (m_Tag != 0 ? lists.tagged : lists.untagged).PushBack(m_ActiveGONode);
}

// ---- Repair after loading

bool GameObject::EntryBelongsHere(const ComponentPair& entry, Component* component) const
{
    // The entry's class picks the component's message handlers, so it must be the component's own.
    return component && component->m_GameObject.Get() == this && entry.first == component->GetClassID();
}

bool GameObject::ResolveLiveEntries()
{
    // One lookup per entry, kept in the entry as resolving it would. Owner
    // and class are compared without resolving the component's own
    // reference: this object is registered under its identifier, so the
    // identifiers agree exactly when the pointers would.
    const int32_t instanceID = GetInstanceID();
    for (ComponentPair& entry : m_Component)
    {
        if (!entry.second.IsResolved())
        {
            Object* live = Object::LookupInstanceID(entry.second.GetInstanceID());
            if (!live || !Object::IsDerivedFrom(live, CLASS_Component))
                return false;
            entry.second = static_cast<Component*>(live);
        }
        Component* component = entry.second.Get();
        if (!component || component->m_GameObject.GetInstanceID() != instanceID ||
            entry.first != component->GetClassID())
            return false;
        component->m_GameObject = this;
    }
    return true;
}

void GameObject::RepairAfterLoad()
{
    // The usual loaded game object: every component is live, names it and
    // has its entry's class. Anything else takes the general path below.
    if (!ResolveLiveEntries())
        RepairEntries();

    bool hasTransform = false;
    for (const ComponentPair& entry : m_Component)
        hasTransform = hasTransform || entry.first == CLASS_Transform;
    if (!hasTransform)
    {
        ErrorString("Transform component could not be found on game object. Adding one!");
        GetComponentCreator().CreateAndAddComponent(*this, CLASS_Transform, nullptr, nullptr);
    }

    ApplyMessageMask();
}

void GameObject::RepairEntries()
{
    // Entries naming components that no file can provide.
    for (size_t i = 0; i < m_Component.size();)
    {
        if (Object::IsAvailable(m_Component[i].second.GetInstanceID()))
        {
            ++i;
            continue;
        }
        LogMessageString(FormatString("Component %s could not be loaded when loading game object. Cleaning up!",
                                      Object::ClassNameForID(m_Component[i].first).c_str()),
                         0, __FILE__, __LINE__, kLogEngineError, GetInstanceID(), 0);
        m_Component.erase(m_Component.begin() + static_cast<ptrdiff_t>(i));
    }

    // Loads the components not loaded yet.
    for (size_t i = 0; i < m_Component.size(); ++i)
        m_Component[i].second.Get();

    // Entries whose component failed to load, belongs to another game object,
    // or is of another class than the entry says.
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = m_Component[i].second.Get();
        if (EntryBelongsHere(m_Component[i], component))
        {
            ++i;
            continue;
        }
        const std::string& className =
            component ? Object::ClassNameOf(component) : Object::ClassNameForID(m_Component[i].first);
        LogMessageString("Failed to load component (" + className + ")! Removing it!", 0, __FILE__, __LINE__,
                         kLogEngineError, GetInstanceID(), 0);
        m_Component.erase(m_Component.begin() + static_cast<ptrdiff_t>(i));
        if (component)
        {
            component->SetObjectFlags(kStrayComponentObjectFlags);
            // It is no longer listed here, so it does not belong here either.
            if (component->m_GameObject.Get() == this)
                component->m_GameObject = nullptr;
        }
    }
}

} // namespace Velto
