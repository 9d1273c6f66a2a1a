/*
 * Sorts queued objects into one list per group and wakes the lists in the order of the enum.
 * Waking leaves the lists filled, so Clear has to come before the next batch. One destroyed-object
 * count, taken when the first pointer is queued, decides for the whole batch whether stored
 * pointers may still be used.
 */
#include "Runtime/Serialize/AfterLoadQueue.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"

#include <algorithm>

AfterLoadQueue::Group AfterLoadQueue::GroupOfClass(int32_t classID)
{
    switch (classID)
    {
    case CLASS_Rigidbody: return kRigidbodies;
    case CLASS_MonoBehaviour: return kScriptBehaviours;
    case 156: return kClass156;
    case CLASS_GameObject: return kGameObjectsAndComponents;
    default:
        // Reached only by classes without a case above, so a component class named there keeps its
        // own place in the wake order.
        return Object::IsDerivedFromClassID(classID, CLASS_Component) ? kGameObjectsAndComponents : kAssetsAndOthers;
    }
}

void AfterLoadQueue::Reserve(size_t count)
{
    for (std::vector<Item>& list : m_Queues)
        list.reserve(count);
}

void AfterLoadQueue::Clear()
{
    for (std::vector<Item>& list : m_Queues)
        list.clear();
    // Makes the next live object take a new count; with the old one, any destruction between
    // batches would force a lookup for every entry.
    m_HasPointers = false;
}

void AfterLoadQueue::AddObject(Object& object, intptr_t userData0, intptr_t userData1)
{
    if (!m_HasPointers)
    {
        // Taken once, before the first pointer is stored, so a destruction between two later adds
        // is noticed as well.
        m_DestroyedCountAtFirstPointer = Object::GetDestroyedObjectCount();
        m_HasPointers = true;
    }
    Item item;
    item.instanceID = object.GetInstanceID();
    item.classID = object.GetClassID();
    item.object = &object;
    item.userData0 = userData0;
    item.userData1 = userData1;
    m_Queues[GroupOfClass(item.classID)].push_back(item);
}

void AfterLoadQueue::AddObject(int32_t instanceID, int32_t classID, intptr_t userData0, intptr_t userData1)
{
    // The object pointer stays null, which makes AwakeList resolve the identifier.
    Item item;
    item.instanceID = instanceID;
    item.classID = classID;
    item.userData0 = userData0;
    item.userData1 = userData1;
    m_Queues[GroupOfClass(item.classID)].push_back(item);
}

void AfterLoadQueue::AwakeList(std::vector<Item>& list, int32_t mode)
{
    // Objects woken may add nothing here (the lists are not touched by AfterLoad),
    // so indexing stays valid.
    for (size_t i = 0; i < list.size(); ++i)
    {
        // A wake may destroy objects still queued; from then on each is looked up.
        Object* object = list[i].object;
        // With a count of 40 at the first add, a wake that destroys one object makes it 41, and
        // every later entry is looked up; those that resolve to null are skipped.
        if (!object || Object::GetDestroyedObjectCount() != m_DestroyedCountAtFirstPointer)
            object = PPtr<Object>(list[i].instanceID).Get();
        if (object)
            object->AfterLoad(mode);
    }
}

void AfterLoadQueue::AwakeAll(int32_t mode)
{
    for (std::vector<Item>& list : m_Queues)
        AwakeList(list, mode);
}

void AfterLoadQueue::AwakeAllSorted(int32_t mode)
{
    for (std::vector<Item>& list : m_Queues)
    {
        // The comparison is signed, so negative identifiers wake first: -4, 2, 6.
        const auto byInstanceID = [](const Item& a, const Item& b) { return a.instanceID < b.instanceID; };
        // Batches are mostly queued in identifier order already.
        if (!std::is_sorted(list.begin(), list.end(), byInstanceID))
            std::sort(list.begin(), list.end(), byInstanceID);
        AwakeList(list, mode);
    }
}
