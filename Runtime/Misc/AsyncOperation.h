#pragma once
// An operation that finishes later: scripts poll it (done, progress) or yield
// it from a coroutine, which resumes when the operation completes. Reference
// counted across threads; the last Release deletes it.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/RefCounter.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>

class Object;

class AsyncOperation : private NonCopyable
{
public:
    // Resumes the coroutine that yielded the operation, with the behaviour
    // running it.
    typedef void (*CoroutineCallback)(Object* behaviour, void* userData);
    // Releases what the user data holds.
    typedef void (*CoroutineCleanup)(void* userData);

    AsyncOperation() = default;

    virtual bool IsDone() = 0;
    // 0 to 1.
    virtual float GetProgress() = 0;
    virtual int32_t GetPriority() { return 0; }
    virtual void SetPriority(int32_t) {}

    void Retain() { m_RefCounter.Retain(); }
    // Deletes the operation when this was the last reference.
    void Release();
    int32_t GetRefCount() { return m_RefCounter.GetCount(); }

    // Main thread. One slot: the coroutine code refuses a second yield while
    // HasCoroutineCallback and takes its own reference on the operation.
    void SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData, CoroutineCleanup cleanup);
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    // Main thread, when the operation completes: resumes the coroutine if its
    // behaviour still exists; the clean-up runs either way.
    void InvokeCoroutine();
    // Main thread, when the operation is dropped: the clean-up only.
    void CleanupCoroutine();

protected:
    virtual ~AsyncOperation() = default;

private:
    RefCounter m_RefCounter;
    CoroutineCallback m_CoroutineCallback = nullptr;
    CoroutineCleanup m_CoroutineCleanup = nullptr;
    void* m_CoroutineUserData = nullptr;
    PPtr<Object> m_CoroutineBehaviour;
};
