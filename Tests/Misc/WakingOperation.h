#pragma once
// A preload operation that integrates on the main thread as a level load does:
// what it integrated wakes through a delayed call (as "Awake" of a scene's
// scripts does), run by a frame's delayed-call pass. Its events, in the order
// they happen: "<name> integrated", "<name> awake", "<name> resumed" (the
// coroutine waiting on it).
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Misc/PreloadManager.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class WakingOperation : public PreloadManagerOperation
{
public:
    // onPerform runs on the loading thread before the operation's read.
    WakingOperation(std::string name, Object& target, std::vector<std::string>& events,
                    std::function<void()> onPerform = {})
        : m_Name(std::move(name)), m_Target(target.GetInstanceID()), m_Events(events), m_OnPerform(std::move(onPerform))
    {
        SetCoroutineCallback(&Resume, &target, this, nullptr);
    }
    void Perform() override
    {
        if (m_OnPerform)
            m_OnPerform();
        SetProgress(0.9f);
    }
    bool HasIntegrateMainThread() override { return true; }
    void IntegrateMainThread() override
    {
        m_Events.push_back(m_Name + " integrated");
        DelayedCallManager::Get()->ScheduleCall(&Wake, m_Target, -1000.0f, this, 0.0f, nullptr,
                                                DelayedCallManager::kRunFixedFrameRate |
                                                    DelayedCallManager::kRunDynamicFrameRate |
                                                    DelayedCallManager::kRunStartupFrame);
        SetProgress(1.0f);
        SetDone();
    }

    // This operation's events.
    std::vector<std::string> OwnEvents() const
    {
        std::vector<std::string> own;
        for (const std::string& event : m_Events)
            if (event.compare(0, m_Name.size() + 1, m_Name + " ") == 0)
                own.push_back(event);
        return own;
    }
    std::vector<std::string> ExpectedEvents() const
    {
        return {m_Name + " integrated", m_Name + " awake", m_Name + " resumed"};
    }

private:
    static void Wake(Object*, void* userData)
    {
        WakingOperation* operation = static_cast<WakingOperation*>(userData);
        operation->m_Events.push_back(operation->m_Name + " awake");
    }
    static void Resume(Object*, void* userData)
    {
        WakingOperation* operation = static_cast<WakingOperation*>(userData);
        operation->m_Events.push_back(operation->m_Name + " resumed");
    }

    std::string m_Name;
    int32_t m_Target;
    std::vector<std::string>& m_Events;
    std::function<void()> m_OnPerform;
};
