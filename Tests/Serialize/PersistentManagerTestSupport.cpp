/*
 * Defines what the recording classes transfer, and the process-wide log and gate through which
 * tests watch and hold up loading. Wakes and repairs reach WakeLog::Add from any thread, and a
 * test collects them with Take. To stop a loading thread inside a threaded wake, a test calls
 * Close before the load, then WaitUntilReached, and finally Open, which lets Pass return.
 */
#include "Tests/Serialize/PersistentManagerTestSupport.h"

#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

VELTO_IMPLEMENT_CLASS(RecordingAsset)
VELTO_IMPLEMENT_TRANSFER(RecordingAsset)
VELTO_IMPLEMENT_CLASS(RecordingComponent)
VELTO_IMPLEMENT_TRANSFER(RecordingComponent)

template <class TransferFunction>
void RecordingAsset::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Value);
    TRANSFER_WITH_FLAGS(m_Strong, kStrongReferenceFlag);
    TRANSFER(m_Weak);
}

template <class TransferFunction>
void RecordingComponent::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Value);
    TRANSFER_WITH_FLAGS(m_Strong, kStrongReferenceFlag);
    TRANSFER(m_Weak);
}

WakeLog& WakeLog::Get()
{
    static WakeLog log;
    return log;
}

void WakeLog::Add(int32_t instanceID, int32_t mode)
{
    // The hook is copied under the lock and called after its release. It may load more objects,
    // whose wakes call Add again and would deadlock on the held mutex.
    std::function<void(int32_t, int32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Records.push_back({instanceID, mode});
        if (mode != -1)
            hook = m_Hook;
    }
    if (hook)
        hook(instanceID, mode);
}

void WakeLog::SetHook(std::function<void(int32_t, int32_t)> hook)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Hook = std::move(hook);
}

std::vector<WakeRecord> WakeLog::Take()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<WakeRecord> records;
    records.swap(m_Records);
    return records;
}

ThreadedWakeGate& ThreadedWakeGate::Get()
{
    static ThreadedWakeGate gate;
    return gate;
}

void ThreadedWakeGate::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Closed = true;
    // Forgets an earlier arrival, so the next WaitUntilReached waits for a new one.
    m_Reached = false;
}

void ThreadedWakeGate::Open()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Closed = false;
    m_Changed.notify_all();
}

void ThreadedWakeGate::WaitUntilReached()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Reached; });
}

void ThreadedWakeGate::Pass()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Reached = true;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return !m_Closed; });
}

void InitializePersistentManagerTestClasses(EngineRegistration registerLibraryClasses)
{
    InitializeEngineClassesForTests(registerLibraryClasses, [] {
        RecordingAsset::DeclareClass();
        RecordingComponent::DeclareClass();
    });
}

void DestroyAllLiveObjects()
{
    std::vector<int32_t> live;
    Object::FindAllDerivedObjects(0, &live, false);
    // Each identifier is looked up again, since destroying one object may already have taken
    // others in the list with it.
    for (int32_t instanceID : live)
    {
        if (Object* object = Object::LookupInstanceID(instanceID))
            Object::Destroy(object);
    }
}
