#pragma once
// Observers of notification messages (messages with the notification option,
// such as "OnDestroyedComponent", which every component posts from its
// destructor). An observer asks to be told when a given object, or no object
// in particular, receives a notification; whoever registered an observer
// removes it (by its user data) before the user data dies. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <map>
#include <vector>

typedef void (*NotificationCallback)(Object* target, void* userData);

class NotificationManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(NotificationManager, GlobalGameManager)
public:
    // Numbers the notification messages by name and makes one observer map for each.
    NotificationManager(BaseAllocator* allocator, int32_t mode);
    ~NotificationManager() override;

    // Adds an observer of the message for the target (null: no target), after
    // the observers already registered for that target.
    void AddObserver(const MessageIdentifier& message, NotificationCallback callback, void* userData, Object* target);
    // Calls the observers of the message registered for the target (null: no
    // target) in registration order. Observers removed by a callback are not
    // called afterwards; observers added during the call wait for the next one.
    void NotifyObject(const MessageIdentifier& message, Object* target);
    // Removes every observer of the message with this user data, whatever its
    // target; whether any was removed.
    bool RemoveObserverByUserData(const MessageIdentifier& message, void* userData);

    // The number of notification messages (observer maps).
    int32_t GetNotificationCount() const { return static_cast<int32_t>(m_Observers.size()); }

private:
    struct Observer
    {
        NotificationCallback callback;
        void* userData;
        // Removed while a notification was running; erased when the last one ends.
        bool removed;
    };
    // Target instance identifier (0: none) to observers; equal keys keep registration order.
    typedef std::multimap<int32_t, Observer> ObserverMap;

    ObserverMap* FindMap(const MessageIdentifier& message);
    void EraseRemovedObservers();

    std::vector<ObserverMap> m_Observers;
    int32_t m_NotifyDepth = 0;
    bool m_HasRemovedObservers = false;
};
