#pragma once
// The behaviour managers: ordered update lists that the player loop runs.
//
//   BehaviourManager       Behaviour::Update       once per frame (the update pass)
//   FixedBehaviourManager  Behaviour::FixedUpdate  once per fixed step
//   LateBehaviourManager   Behaviour::LateUpdate   once per frame (the late-update pass)
//   UpdateManager          Behaviour::Update       once per frame, after native messages
//
// Members are the list nodes that behaviours embed (the node's data names the
// behaviour). Each manager keeps one queue per signed key (a script's
// execution order); queues run in ascending key order and members of a queue
// in the order they joined. A member that joins goes to its queue's pending
// list and is first called in the manager's next pass, so a behaviour enabled
// inside another one's update waits for the next frame. A member that leaves
// before its turn is not called; leaving while running is safe.
//
// The player loop calls, e.g., BehaviourManager::Get().RunCalls(). One
// instance of each exists from class post-initialisation (CreateBehaviourManagers)
// to class clean-up (DestroyBehaviourManagers). Main thread only.

#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <map>

class Behaviour;

typedef ListNode<Behaviour> BehaviourListNode;

class BaseBehaviourManager : private NonCopyable
{
public:
    BaseBehaviourManager() = default;
    // Unlinks every member (their nodes stay valid, out of any list) and frees the queues.
    virtual ~BaseBehaviourManager();

    // One pass: pending members join, then every member is called once.
    virtual void RunCalls() = 0;

    // Appends the node to the pending list of the key's queue (made on first
    // use), taking it out of any list it is in first.
    void AddBehaviour(BehaviourListNode& node, int32_t queueKey);
    // Unlinks the node; nothing when it is not linked.
    static void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }
    // For each queue in key order, moves its pending members, in order, to the end of its active list.
    void IntegratePending();

    // Members waiting for the next pass plus members called in passes (for diagnostics and tests).
    int32_t GetMemberCount() const;

protected:
    // One pass calling `slot` on every member.
    template <void (Behaviour::*kSlot)()>
    void CommonUpdate();

private:
    typedef List<Behaviour> BehaviourList;
    struct Queue
    {
        BehaviourList active;
        BehaviourList pending;
    };
    // Heads are allocated once per key and live until the manager goes.
    typedef std::map<int32_t, Queue*> QueueMap;

    QueueMap m_Queues;
};

class BehaviourManager final : public BaseBehaviourManager
{
public:
    void RunCalls() override;
    static BehaviourManager& Get();
};

class FixedBehaviourManager final : public BaseBehaviourManager
{
public:
    void RunCalls() override;
    static FixedBehaviourManager& Get();
};

class LateBehaviourManager final : public BaseBehaviourManager
{
public:
    void RunCalls() override;
    static LateBehaviourManager& Get();
};

// A per-frame update list run after native messages are delivered.
class UpdateManager final : public BaseBehaviourManager
{
public:
    void RunCalls() override;
    static UpdateManager& Get();
};

// Creates the four managers (those that do not exist yet), in the order above.
void CreateBehaviourManagers();
// Destroys them in the same order. A Get afterwards makes a fresh empty manager.
void DestroyBehaviourManagers();
