#pragma once
// Wakes a batch of objects that became live together (a loading batch being
// integrated, the copies of one clone) in an order each class can rely on:
// assets first, then rigid bodies, then game objects and components, then
// class 156, and script behaviours last. Holds identifiers, so an object
// destroyed before waking is skipped. Main thread only.

#include "Runtime/Utilities/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Object;

class AfterLoadQueue : private NonCopyable
{
public:
    struct Item
    {
        int32_t instanceID = 0;
        int32_t classID = 0;
        // The object when it was added live; waking uses it only while no
        // object at all has been destroyed since (else it resolves the identifier).
        Object* object = nullptr;
        // Kept for the caller; waking does not read them.
        intptr_t userData0 = 0;
        intptr_t userData1 = 0;
    };

    enum Group
    {
        kAssetsAndOthers = 0,
        kRigidbodies,
        kGameObjectsAndComponents,
        kClass156,
        kScriptBehaviours,
        kGroupCount
    };

    AfterLoadQueue() = default;

    // Room for count entries in each list, so filling does not reallocate.
    void Reserve(size_t count);
    // Empties the lists, keeping their room for the next batch.
    void Clear();
    void AddObject(Object& object, intptr_t userData0 = 0, intptr_t userData1 = 0);
    // The same for an object known by its identifier and class identifier.
    void AddObject(int32_t instanceID, int32_t classID, intptr_t userData0 = 0, intptr_t userData1 = 0);
    // Every list in wake order, each in insertion order.
    void AwakeAll(int32_t mode);
    // The same, each list sorted by ascending identifier when its turn comes.
    void AwakeAllSorted(int32_t mode);

    const std::vector<Item>* GetQueues() const { return m_Queues; }
    static Group GroupOfClass(int32_t classID);

private:
    void AwakeList(std::vector<Item>& list, int32_t mode);

    std::vector<Item> m_Queues[kGroupCount];
    // Object::GetDestroyedObjectCount when the first object pointer was kept.
    uint64_t m_DestroyedCountAtFirstPointer = 0;
    bool m_HasPointers = false;
};
