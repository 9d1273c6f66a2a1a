/*
 * Keeps one multimap of observers per notification name and calls those registered for a given
 * target. The constructor turns each name into an index, stored in messageID, and FindMap uses
 * that index to pick the map for adding, notifying and removing. Callbacks may add, remove or
 * notify again: a depth counter makes removals during a notification mark entries only, and the
 * outermost notification erases them when it finishes.
 */
#include "Runtime/BaseClasses/NotificationManager.h"

#include <iterator>
#include <string>

VELTO_IMPLEMENT_CLASS(NotificationManager)

NotificationManager::NotificationManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    const std::map<std::string, MessageIdentifier> sorted = MessageIdentifier::GetSortedByName(true);
    m_Observers.resize(sorted.size());
    // Every identifier of a notification name carries that name's position.
    for (MessageIdentifier* identifier : MessageIdentifier::GetRegisteredIdentifiers())
    {
        if ((identifier->options & MessageIdentifier::kUseNotificationManager) == 0 || !identifier->messageName)
            continue;
        const auto found = sorted.find(identifier->messageName);
        // The position in name order becomes the index into m_Observers: of two names "A" and "B",
        // "A" gets 0 and "B" gets 1.
        if (found != sorted.end())
            identifier->messageID = static_cast<int32_t>(std::distance(sorted.begin(), found));
    }
}

NotificationManager::~NotificationManager() = default;

NotificationManager::ObserverMap* NotificationManager::FindMap(const MessageIdentifier& message)
{
    if ((message.options & MessageIdentifier::kUseNotificationManager) == 0)
        return nullptr;
    // As unsigned, a negative ID becomes huge (-1 turns into 4294967295), so the single comparison
    // below rejects it along with IDs past the end.
    const uint32_t index = static_cast<uint32_t>(message.messageID);
    return index < m_Observers.size() ? &m_Observers[index] : nullptr;
}

void NotificationManager::AddObserver(const MessageIdentifier& message, NotificationCallback callback, void* userData,
                                      Object* target)
{
    ObserverMap* observers = FindMap(message);
    if (!observers || !callback)
        return;
    // A multimap inserts behind the entries with an equal key.
    observers->emplace(target ? target->GetInstanceID() : 0, Observer{callback, userData, false});
}

void NotificationManager::NotifyObject(const MessageIdentifier& message, Object* target)
{
    ObserverMap* observers = FindMap(message);
    if (!observers)
        return;
    const int32_t key = target ? target->GetInstanceID() : 0;
    const ObserverMap::iterator first = observers->lower_bound(key);
    // Nothing is erased while callbacks run, and observers added meanwhile go
    // behind the ones present now, so the first `count` entries are the ones to call.
    const size_t count = static_cast<size_t>(std::distance(first, observers->upper_bound(key)));
    if (count == 0)
        return;

    // A callback may call NotifyObject itself, so this counts nested calls; a plain flag would be
    // cleared by the inner call while the outer loop still holds its iterator.
    ++m_NotifyDepth;
    ObserverMap::iterator it = first;
    for (size_t i = 0; i < count; ++i, ++it)
    {
        if (!it->second.removed)
            it->second.callback(target, it->second.userData);
    }
    if (--m_NotifyDepth == 0 && m_HasRemovedObservers)
        EraseRemovedObservers();
}

bool NotificationManager::RemoveObserverByUserData(const MessageIdentifier& message, void* userData)
{
    ObserverMap* observers = FindMap(message);
    if (!observers)
        return false;
    bool removedAny = false;
    for (ObserverMap::iterator it = observers->begin(); it != observers->end();)
    {
        // Entries already marked are skipped, so removing the same observer twice during one
        // notification returns false the second time.
        if (it->second.removed || it->second.userData != userData)
        {
            ++it;
            continue;
        }
        removedAny = true;
        if (m_NotifyDepth > 0)
        {
            // A notification may be walking this map: mark now, erase when it ends.
            it->second.removed = true;
            m_HasRemovedObservers = true;
            ++it;
        }
        else
        {
            it = observers->erase(it);
        }
    }
    return removedAny;
}

void NotificationManager::EraseRemovedObservers()
{
    // Visits every map, because a callback may have removed observers of a message other than the
    // one being sent.
    for (ObserverMap& observers : m_Observers)
    {
        for (ObserverMap::iterator it = observers.begin(); it != observers.end();)
            it = it->second.removed ? observers.erase(it) : std::next(it);
    }
    m_HasRemovedObservers = false;
}
