#pragma once
// Shared by the persistent-manager tests: two recording classes (an asset and
// a component) that note every wake and repair, a gate that can hold the
// loading thread inside a threaded wake, and a builder of test files.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The mode a RepairAfterLoad is recorded with.
constexpr int32_t kRepairRecord = -2;

struct WakeRecord
{
    int32_t instanceID;
    int32_t mode; // -1 for the threaded wake, kRepairRecord for the repair
};

// Every wake of a recording object, in order; usable from any thread.
class WakeLog
{
public:
    static WakeLog& Get();
    void Add(int32_t instanceID, int32_t mode);
    std::vector<WakeRecord> Take();
    // Runs on every main-thread wake and repair (after it is recorded), e.g.
    // to load more.
    void SetHook(std::function<void(int32_t instanceID, int32_t mode)> hook);

private:
    std::function<void(int32_t, int32_t)> m_Hook;
    std::mutex m_Mutex;
    std::vector<WakeRecord> m_Records;
};

// While closed, a threaded wake of an object whose value is kGatedValue waits.
class ThreadedWakeGate
{
public:
    static constexpr int32_t kGatedValue = 4242;
    static ThreadedWakeGate& Get();
    void Close();
    void Open();
    // The loading thread has reached the gate.
    void WaitUntilReached();
    void Pass();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Closed = false;
    bool m_Reached = false;
};

#define RECORDING_CLASS_BODY                                                                                           \
public:                                                                                                                \
    void AfterLoad(int32_t mode) override                                                                              \
    {                                                                                                                  \
        Super::AfterLoad(mode);                                                                                        \
        WakeLog::Get().Add(GetInstanceID(), mode);                                                                     \
    }                                                                                                                  \
    void AfterLoadThreaded() override                                                                                  \
    {                                                                                                                  \
        if (m_Value == ThreadedWakeGate::kGatedValue)                                                                  \
            ThreadedWakeGate::Get().Pass();                                                                            \
        WakeLog::Get().Add(GetInstanceID(), -1);                                                                       \
    }                                                                                                                  \
    void RepairAfterLoad() override                                                                                    \
    {                                                                                                                  \
        Super::RepairAfterLoad();                                                                                      \
        WakeLog::Get().Add(GetInstanceID(), kRepairRecord);                                                            \
    }                                                                                                                  \
    int32_t m_Value = 0;                                                                                               \
    PPtr<Object> m_Strong;                                                                                             \
    PPtr<Object> m_Weak;

class RecordingAsset : public EditorExtension
{
    VELTO_DECLARE_CLASS_WITH_ID(RecordingAsset, EditorExtension, 197, false)
    VELTO_DECLARE_TRANSFER(RecordingAsset)
public:
    RecordingAsset(BaseAllocator* allocator, int32_t mode) : EditorExtension(allocator, mode) {}
    RECORDING_CLASS_BODY
};

class RecordingComponent : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(RecordingComponent, Velto::Component, 198, false)
    VELTO_DECLARE_TRANSFER(RecordingComponent)
public:
    RecordingComponent(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    RECORDING_CLASS_BODY
};

// The recording classes after the registration of the highest engine library
// the test program links.
void InitializePersistentManagerTestClasses(EngineRegistration registerLibraryClasses);

// Destroys every object still alive: a fixture's tear-down after tests that
// load files, so nothing leaks into the next test.
void DestroyAllLiveObjects();

template <class T>
T* CreateRuntime(int32_t value = 0)
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    object->m_Value = value;
    return object;
}
