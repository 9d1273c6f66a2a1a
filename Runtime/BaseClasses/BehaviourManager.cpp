/*
 * Runs behaviours' update slots in key order. AddBehaviour puts a behaviour's node on the pending
 * list of its key's queue; RunCalls goes through CommonUpdate, which first moves pending nodes to
 * the active lists and then walks those lists, calling the slot chosen at compile time. The
 * concrete managers differ in that slot and in their global instance, which Get makes on demand.
 */
#include "Runtime/BaseClasses/BehaviourManager.h"

#include "Runtime/BaseClasses/Behaviour.h"

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (QueueMap::value_type& entry : m_Queues)
    {
        // The nodes are embedded in behaviours that may outlive the manager, so they are unlinked
        // before the list heads they point to are freed.
        entry.second->active.Clear();
        entry.second->pending.Clear();
        delete entry.second;
    }
    m_Queues.clear();
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int32_t queueKey)
{
    // operator[] inserts a null pointer for a new key, so null here means the queue has yet to be
    // made.
    Queue*& queue = m_Queues[queueKey];
    if (!queue)
        queue = new Queue;
    queue->pending.PushBack(node);
}

void BaseBehaviourManager::IntegratePending()
{
    for (QueueMap::value_type& entry : m_Queues)
        entry.second->active.Append(entry.second->pending);
}

int32_t BaseBehaviourManager::GetMemberCount() const
{
    int32_t count = 0;
    for (const QueueMap::value_type& entry : m_Queues)
        count += entry.second->active.Size() + entry.second->pending.Size();
    return count;
}

template <void (Behaviour::*kSlot)()>
void BaseBehaviourManager::CommonUpdate()
{
    IntegratePending();
    // Queues made during the pass (a member joining with a new key) do not
    // disturb the walk: map iterators stay valid, and new members are pending.
    for (QueueMap::iterator entry = m_Queues.begin(); entry != m_Queues.end(); ++entry)
    {
        // Plain iteration would break when a called member removes itself or a neighbour from the
        // list. If a member of key 0 joins another under new key 5, the walk still reaches queue
        // 5, but its active list is empty until the next pass.
        SafeListIterator<Behaviour> members(entry->second->active);
        while (members.Next())
            ((*members).*kSlot)();
    }
}

void BehaviourManager::RunCalls()
{
    CommonUpdate<&Behaviour::Update>();
}

void FixedBehaviourManager::RunCalls()
{
    CommonUpdate<&Behaviour::FixedUpdate>();
}

void LateBehaviourManager::RunCalls()
{
    CommonUpdate<&Behaviour::LateUpdate>();
}

void UpdateManager::RunCalls()
{
    CommonUpdate<&Behaviour::Update>();
}

namespace
{
BehaviourManager* gBehaviourManager = nullptr;
FixedBehaviourManager* gFixedBehaviourManager = nullptr;
LateBehaviourManager* gLateBehaviourManager = nullptr;
UpdateManager* gUpdateManager = nullptr;

template <class T>
T& GetOrCreate(T*& instance)
{
    if (!instance)
        instance = new T;
    return *instance;
}

template <class T>
void DestroyManager(T*& instance)
{
    delete instance;
    // Resetting the pointer lets a later Get build a new manager instead of returning a freed one.
    instance = nullptr;
}
} // namespace

BehaviourManager& BehaviourManager::Get()
{
    return GetOrCreate(gBehaviourManager);
}

FixedBehaviourManager& FixedBehaviourManager::Get()
{
    return GetOrCreate(gFixedBehaviourManager);
}

LateBehaviourManager& LateBehaviourManager::Get()
{
    return GetOrCreate(gLateBehaviourManager);
}

UpdateManager& UpdateManager::Get()
{
    return GetOrCreate(gUpdateManager);
}

void CreateBehaviourManagers()
{
    GetOrCreate(gBehaviourManager);
    GetOrCreate(gFixedBehaviourManager);
    GetOrCreate(gLateBehaviourManager);
    GetOrCreate(gUpdateManager);
}

void DestroyBehaviourManagers()
{
    DestroyManager(gBehaviourManager);
    DestroyManager(gFixedBehaviourManager);
    DestroyManager(gLateBehaviourManager);
    DestroyManager(gUpdateManager);
}
